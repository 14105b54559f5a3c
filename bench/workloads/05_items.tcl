proc main {} {
    set t ""
    for {set i 1} {$i <= 200000} {incr i} {
        append t "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc\n"
    }
    set total 0
    foreach l [split [string range $t 0 end-1] "\n"] {
        set items [split $l ,]
        incr total [lindex $items 2]
        incr total [string length [lindex [split [lindex $items 3] " "] 1]]
    }
    puts $total
}
main

proc main {} {
    set t ""
    for {set i 1} {$i <= 200000} {incr i} {
        append t "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc\n"
    }
    set lines [split [string range $t 0 end-1] "\n"]
    set total 0
    for {set j 2000} {$j >= 1} {incr j -1} {
        incr total [string length [lindex $lines [expr {$j * 100 - 1}]]]
    }
    puts $total
}
main

proc main {} {
    set t ""
    for {set i 1} {$i <= 200000} {incr i} {
        append t "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc\n"
    }
    set lines [split [string range $t 0 end-1] "\n"]
    set total 0
    for {set j 1} {$j <= 2000} {incr j} {
        incr total [string length [lindex $lines [expr {$j * 7919 % 200000}]]]
    }
    for {set i 0} {$i < 200000} {incr i} {
        incr total [string length [lindex $lines $i]]
    }
    puts $total
}
main

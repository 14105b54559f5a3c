proc main {} {
    set total 0
    for {set i 1} {$i <= 10000000} {incr i} {
        set total [expr {$total + $i % 7}]
    }
    puts $total
}
main

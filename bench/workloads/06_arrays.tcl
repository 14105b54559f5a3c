proc main {} {
    for {set i 1} {$i <= 1000000} {incr i} {
        set a(k$i) $i
    }
    set total 0
    for {set i 1} {$i <= 1000000} {incr i} {
        incr total $a(k$i)
    }
    puts $total
}
main

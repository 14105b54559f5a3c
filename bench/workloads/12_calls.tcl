proc pick {a b c} {
    return $c
}
proc main {} {
    set total 0
    for {set i 1} {$i <= 1000000} {incr i} {
        set total [expr {$total + [pick $i 2 3]}]
    }
    puts $total
}
main

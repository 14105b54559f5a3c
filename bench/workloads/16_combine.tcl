proc main {} {
    for {set i 1} {$i <= 1000000} {incr i} {
        set a(k$i) $i
    }
    set out {}
    foreach {k v} [array get a] {
        lappend out "$k,$v"
    }
    puts [string length [join $out "\n"]]
}
main

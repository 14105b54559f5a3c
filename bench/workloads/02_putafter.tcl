proc main {} {
    set t ""
    for {set i 1} {$i <= 1000000} {incr i} {
        append t "$i,the quick brown fox\n"
    }
    puts [string length $t]
}
main

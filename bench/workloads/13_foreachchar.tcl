proc main {} {
    set t ""
    for {set i 1} {$i <= 44000} {incr i} {
        append t "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc\n"
    }
    set n 0
    foreach c [split $t ""] {
        if {$c eq "7"} { incr n }
    }
    puts "[string length $t] $n"
}
main

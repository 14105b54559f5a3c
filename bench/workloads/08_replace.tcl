proc main {} {
    set t ""
    for {set i 1} {$i <= 200000} {incr i} {
        append t "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc\n"
    }
    set t [string map [list fox wolverine , \t] $t]
    puts "[string length $t] [expr {[string first \t $t] + 1}]"
}
main

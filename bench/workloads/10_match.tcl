proc main {} {
    set t ""
    for {set i 1} {$i <= 200000} {incr i} {
        append t "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc\n"
    }
    set n 0
    foreach l [split [string range $t 0 end-1] "\n"] {
        if {[regexp {^[0-9]+,w[0-9]*7[0-9]*,} $l]} { incr n }
    }
    puts $n
}
main

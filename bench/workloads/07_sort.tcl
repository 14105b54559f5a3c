proc main {} {
    set lines {}
    for {set i 1} {$i <= 200000} {incr i} {
        lappend lines "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc"
    }
    set lines [lsort $lines]
    set check "[lindex $lines 0]|[lindex $lines end]"
    set keyed {}
    foreach l $lines { lappend keyed [list [lindex [split $l ,] 2] $l] }
    set lines {}
    foreach p [lsort -integer -index 0 $keyed] { lappend lines [lindex $p 1] }
    puts "$check|[lindex $lines 0]|[lindex $lines end]"
}
main

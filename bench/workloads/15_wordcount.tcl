proc main {} {
    set t ""
    for {set i 1} {$i <= 200000} {incr i} {
        append t "w[expr {$i * 7919 % 100003}] v[expr {$i % 1000}] x$i the fox\n"
    }
    foreach w [split [string range $t 0 end-1] " \n"] {
        incr counts($w)
    }
    set keys [lsort [array names counts]]
    puts "[llength $keys]|[lindex $keys 0]|[lindex $keys end]|$counts(the)|$counts(v7)"
}
main

# Version 2 of tcllib's md5 runs in C when tcllibc (Debian's tcllib-critcl)
# is installed.
package require md5 2
proc main {} {
    set t ""
    for {set i 1} {$i <= 200000} {incr i} {
        append t "$i,w[expr {$i * 7919 % 100003}],[expr {$i * 31 % 1000}],the quick brown fox $i-abc\n"
    }
    set h [string tolower [md5::md5 -hex $t]]
    set z [zlib gzip $t]
    puts "$h [expr {[zlib gunzip $z] eq $t ? "true" : "false"}]"
}
main

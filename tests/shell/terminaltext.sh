#!/usr/bin/env bash
# What the engine writes to the terminal follows the locale's character set:
# UTF-8 when the first of LC_ALL, LC_CTYPE and LANG that is set and not
# empty names UTF-8, the engine's own bytes otherwise. Standard output and
# error reports are converted alike; files keep the engine's bytes.
set -u
engine=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
ln -s "$(readlink -f "$engine")" "$dir/bin/wintermoot"
export PATH="$dir/bin:$PATH" WM_TESTDIR="$dir"
cd "$dir"
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}

# The engine's character 142 is "é" (UTF-8 c3 a9), 165 the bullet (e2 80 a2).
cat >out.ks <<'EOF'
on startUp
  put numToChar(142) & numToChar(165)
  put numToChar(142) & numToChar(165) into url ("binfile:" & $WM_TESTDIR & "/file")
  get value(numToChar(142) && "+")
end startUp
EOF

# LC_ALL LC_CTYPE LANG (- unset, = empty) and the bytes of "é•" on the terminal
while read -r all ctype lang want; do
    envs=(env -u LC_ALL -u LC_CTYPE -u LANG)
    for pair in "LC_ALL=$all" "LC_CTYPE=$ctype" "LANG=$lang"; do
        case ${pair#*=} in
        -) ;;
        =) envs+=("${pair%%=*}=") ;;
        *) envs+=("$pair") ;;
        esac
    done
    rm -f file
    got=$("${envs[@]}" wintermoot -ui out.ks 2>err | od -An -tx1 | tr -d ' \n')
    case=" LC_ALL $all, LC_CTYPE $ctype, LANG $lang"
    check "standard output,$case" "$got" "${want}0a"
    errbytes=$(od -An -tx1 <err | tr -d ' \n')
    case $want in
    c3a9*) [[ $errbytes == *c3a9* ]] || check "standard error in UTF-8,$case" "$errbytes" "... c3a9 ..." ;;
    *) [[ $errbytes == *8e* && $errbytes != *c3a9* ]] || check "standard error as it is,$case" "$errbytes" "... 8e ..." ;;
    esac
    check "the file,$case" "$(od -An -tx1 <file | tr -d ' \n')" "8ea5"
done <<'EOF'
- - - 8ea5
- - C 8ea5
- - C.UTF-8 c3a9e280a2
- - en_US.utf8 c3a9e280a2
- - de_DE.ISO-8859-1 8ea5
- C.UTF-8 C c3a9e280a2
C - C.UTF-8 8ea5
= - C.UTF-8 c3a9e280a2
= POSIX C.UTF-8 8ea5
C.UTF-8 C C c3a9e280a2
EOF
exit $status

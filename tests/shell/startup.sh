#!/usr/bin/env bash
# What the platform's start-up settles before any script runs: the current
# folder of an engine started in "/", numbers under a locale with a decimal
# comma, the HTTP proxy from the environment, and the input -i names.
set -u
engine=$(readlink -f "$1")
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$dir"' EXIT
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}

# ---- the current folder ----
printf 'on startUp\n  put the defaultFolder\nend startUp\n' >"$dir/folder.ks"
check "started in /" "$(cd / && "$engine" -ui "$dir/folder.ks")" "$(dirname "$engine")"
mkdir "$dir/elsewhere"
check "started elsewhere" "$(cd "$dir/elsewhere" && "$engine" -ui "$dir/folder.ks")" "$dir/elsewhere"

# ---- numbers under a German locale ----
# The locale is made here from the system's locale sources.
if ! localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" >/dev/null 2>&1; then
    echo "localedef cannot make de_DE.UTF-8 (the locales package has the sources)"
    exit 1
fi
cat >"$dir/numbers.ks" <<'EOF'
on startUp
  put 1.5 + 1
  put "2,5" is a number
  put "2.5" * 2
  set the numberFormat to "0.00"
  put 1/3
  set the useSystemDate to true
  put the long date
end startUp
EOF
got=$(cd "$dir" && LOCPATH="$dir" LC_ALL=de_DE.UTF-8 "$engine" -ui numbers.ks)
check "numbers" "$(echo "$got" | head -n 4)" "$(printf '2.5\nfalse\n5\n0.33')"
# The locale is in force all the same: dates speak German.
weekday=$(LOCPATH="$dir" LC_ALL=de_DE.UTF-8 date +%A)
case "$(echo "$got" | tail -n 1)" in
*"$weekday"*) ;;
*) check "the system date" "$(echo "$got" | tail -n 1)" "a date with $weekday" ;;
esac

# ---- the HTTP proxy ----
printf 'on startUp\n  put "[" & the httpProxy & "]"\nend startUp\n' >"$dir/proxy.ks"
while IFS='|' read -r lower upper want; do
    check "http_proxy=$lower HTTP_PROXY=$upper" \
        "$(cd "$dir" && env http_proxy="$lower" HTTP_PROXY="$upper" "$engine" -ui proxy.ks)" "$want"
done <<'EOF'
http://u:p@proxy.test:3128/||[proxy.test:3128]
||[]
|proxy2.test|[proxy2.test:80]
http://first.test:8080|http://second.test:9090|[first.test:8080]
http://proxy.test:notaport||[]
EOF

# ---- the input named by -i ----
# A descriptor number or a named pipe is taken; a name that is no pipe, or
# names nothing, ends the engine before any script runs.
printf 'on startUp\n  put "ran"\nend startUp\n' >"$dir/ran.ks"
mkfifo "$dir/commands"
: >"$dir/plain"
while IFS='|' read -r input want wantstatus; do
    got=$(cd "$dir" && "$engine" -ui -i "$input" ran.ks 2>&1)
    st=$?
    check "-i $input" "$got" "${want//NAME/$engine}"
    check "-i $input status" "$st" "$wantstatus"
done <<'EOF'
0|ran|0
commands|ran|0
missing|NAME: bad input file descriptor/name missing|255
plain|NAME: bad input file descriptor/name plain|255
EOF

exit $status

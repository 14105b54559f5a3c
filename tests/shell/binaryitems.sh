#!/usr/bin/env bash
# Binary items against Python's struct module: the bytes the engine writes
# for each unit are struct.pack's (integers big-endian, wrapped to their
# width; reals in the machine's order), and what struct.pack wrote the engine
# reads back as the same numbers. Also standard input through a pipe.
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

# unit, struct format, the numbers written (as the script gives them)
cat >cases <<'EOF'
int1 >b 1,-1,127,-128,300,-129,2.9,-2.9
uint1 >B 0,1,255,256,300,-1
int2 >h 1,-1,32767,-32768,70000,-70000
uint2 >H 0,65535,65536,-1
int4 >i 1,-1,2147483647,-2147483648,2147483648,4294967297
uint4 >I 0,4294967295,4294967296,-1
int8 >q -1,5000000000,-5000000000,9223372036854775807,9223372036854775808,1e20,-1e20
uint8 >Q 0,18446744073709551615,-1,5000000000,1e20
real4 =f 1.5,-0.25,3.4e38,1e-30,0
real8 =d 1.5,-0.25,1e300,-1e-300,0.1
EOF

{
    echo 'on startUp'
    while read -r unit format values; do
        echo "  open file \"$unit.bin\" for binary write"
        echo "  write \"$values\" to file \"$unit.bin\" as $unit"
        echo "  close file \"$unit.bin\""
        echo "  open file \"py-$unit.bin\" for binary read"
        echo "  read from file \"py-$unit.bin\" for 100 $unit"
        echo "  put \"$unit\" && it"
        echo "  close file \"py-$unit.bin\""
    done <cases
    echo 'end startUp'
} >items.ks

# struct cannot pack what is out of range: the engine's wrap (truncate toward
# zero, keep the low bits) is applied first, in Python's exact integers.
python3 - <<'EOF'
import math, struct
for line in open("cases"):
    unit, fmt, values = line.split()
    numbers = [float(v) for v in values.split(",")]
    if fmt[1] in "fd":
        packed = numbers
    else:
        width = struct.calcsize(fmt) * 8
        packed = []
        for n in numbers:
            v = math.trunc(n) % (1 << width)
            if fmt[1].islower() and v >= 1 << (width - 1):
                v -= 1 << width
            packed.append(v)
    with open("want-" + unit + ".bin", "wb") as f:
        for v in packed:
            f.write(struct.pack(fmt, v))
    with open("py-" + unit + ".bin", "wb") as f:
        for v in packed:
            f.write(struct.pack(fmt, v))
    # What the engine prints for each read: integers in decimal, reals
    # under the default numberFormat (6 digits after the point, trailing
    # zeros dropped).
    if fmt[1] in "fd":
        texts = []
        for v in packed:
            if fmt[1] == "f":
                v = struct.unpack(fmt, struct.pack(fmt, v))[0]
            t = "%08.6f" % v
            t = t.rstrip("0").rstrip(".") if "." in t else t
            if t == "-0":  # a tiny negative number prints as 0
                t = "0"
            texts.append(t)
    else:
        texts = [str(v) for v in packed]
    with open("want-read", "a") as f:
        f.write(unit + " " + ",".join(texts) + "\n")
EOF

wintermoot -ui items.ks >got-read 2>err
check "items.ks status" "$?" 0
check "items.ks standard error" "$(cat err)" ""
check "read back" "$(cat got-read)" "$(cat want-read)"
while read -r unit format values; do
    check "$unit bytes" "$(od -An -tx1 "$unit.bin" 2>&1)" "$(od -An -tx1 "want-$unit.bin")"
done <cases

# Standard input through a pipe: a line ending in CR LF keeps its CR
# (standard input has no text mode) and the LF is taken with it; after a lone
# CR the byte looked at is given back to the pipe; words keep their blanks;
# the rest comes at once with "eof".
cat >stdin.ks <<'EOF'
on startUp
  read from stdin for 1 line
  put length(it) & ":" & the result
  read from stdin for 1 line
  put length(it) & ":" & the result
  read from stdin for 1 line
  put length(it) & ":" & the result
  read from stdin for 2 words
  put "[" & it & "]"
  read from stdin until numtochar(4)
  put it & "|" & the result
end startUp
EOF
got=$(printf 'abc\r\nx\ry\n  one two three\nend' | wintermoot -ui stdin.ks 2>&1)
check "standard input" "$got" "$(printf '4:\n2:\n2:\n[  one two ]\nthree\nend|eof')"
exit $status

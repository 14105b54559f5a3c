#!/usr/bin/env bash
# Print jobs end to end: cards laid out by the print settings on pages of
# the paper size, written as a PDF and piped to the print command. The PDFs
# are read back with poppler's pdfinfo and pdftoppm and checked with qpdf.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
ln -s "$(readlink -f "$engine")" "$dir/bin/wintermoot"
export PATH="$dir/bin:$PATH"
cd "$dir"
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}
# The page count and size pdfinfo reads, "2 612x792".
pages() { pdfinfo "$1" | awk '/^Pages:/ {n=$2} /^Page size:/ {w=$3; h=$5} END {print n " " w "x" h}'; }
# The dark rows and columns of each page at 72 dpi, as runs:
# "1: 72-371,408-707 / 72-471" for page 1, one line a page.
marks() {
    rm -f page-*.pgm
    pdftoppm -r 72 -aa no -aaVector no -gray "$1" page
    python3 - page-*.pgm <<'EOF'
import sys
def runs(v):
    out, start, last = [], None, None
    for i in v:
        if start is None: start = i
        elif i != last + 1: out.append((start, last)); start = i
        last = i
    if start is not None: out.append((start, last))
    return ",".join("%d-%d" % r for r in out)
for n, name in enumerate(sorted(sys.argv[1:], key=lambda s: int(s.split("-")[1].split(".")[0])), 1):
    data = open(name, "rb").read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    w, h = map(int, size.split())
    dark = [[pixels[y * w + x] < 128 for x in range(w)] for y in range(h)]
    rows = [y for y in range(h) if any(dark[y])]
    cols = [x for x in range(w) if any(dark[y][x] for y in range(h))]
    print("%d: %s / %s" % (n, runs(rows), runs(cols)))
EOF
}
valid() {  # file
    if ! qpdf --check "$1" >qpdf.out 2>&1; then
        echo "$1 fails qpdf --check:"; cat qpdf.out; status=1
    fi
}

# A stack of COUNT black cards of WIDTH x HEIGHT, printed with SETTINGS
# (lines of script) into $OUT.
cat >cards.ks <<'EOF'
on startUp
  go to this stack
  set the rect of this stack to 100, 100, 100 + $WIDTH, 100 + $HEIGHT
  set the backgroundColor of this stack to "black"
  repeat $COUNT - 1
    create card
  end repeat
  do $SETTINGS
  set the printCommand to "cat >" && $OUT
  print all cards
  put the result
end startUp
EOF
printcards() {  # out width height count settings
    OUT=$1 WIDTH=$2 HEIGHT=$3 COUNT=$4 SETTINGS=$5 wintermoot -ui cards.ks
}

# ---- layout -------------------------------------------------------------------------

# Letter paper, the default margins and gutters: one 400 x 300 card a row,
# the third on a new page.
check "letter job" "$(PAPERSIZE=letter printcards letter.pdf 400 300 3 "")" ""
check "letter pages" "$(pages letter.pdf)" "2 612x792"
check "letter marks" "$(marks letter.pdf)" "1: 72-371,408-707 / 72-471
2: 72-371 / 72-471"
valid letter.pdf

# The fourth card starts a second row on the second page below the third,
# not over it.
PAPERSIZE=letter printcards four.pdf 400 300 4 "" >/dev/null
check "four marks" "$(marks four.pdf)" "1: 72-371,408-707 / 72-471
2: 72-371,408-707 / 72-471"
valid four.pdf

# Rotated, rows are laid out 792 points wide on landscape pages: two
# 300 x 200 cards fit side by side.
PAPERSIZE=letter printcards rotated.pdf 300 200 2 "set the printRotated to true" >/dev/null
check "rotated pages" "$(pages rotated.pdf)" "1 792x612"
check "rotated marks" "$(marks rotated.pdf)" "1: 72-271 / 72-371,408-707"
valid rotated.pdf

# Columns first: down, then to the right.
PAPERSIZE=letter printcards columns.pdf 200 300 3 "set the printRowsFirst to false" >/dev/null
check "columns marks" "$(marks columns.pdf)" "1: 72-371,408-707 / 72-271,308-507"
valid columns.pdf

# A4 from the environment, half scale, no gutters.
PAPERSIZE=a4 printcards a4.pdf 400 300 2 $'set the printScale to 0.5\nset the printGutters to 0,0' >/dev/null
check "a4 pages" "$(pages a4.pdf)" "1 595x842"
check "a4 marks" "$(marks a4.pdf)" "1: 72-221 / 72-471"
valid a4.pdf

# Into a rectangle: the part of the card, scaled, exactly there.
cat >into.ks <<'EOF'
on startUp
  go to this stack
  set the rect of this stack to 100, 100, 500, 400
  set the backgroundColor of this stack to "black"
  create card
  set the printCommand to "cat > into.pdf"
  print this card from 0,0 to 99,49 into 100,200,300,300
  put the result
end startUp
EOF
check "into job" "$(PAPERSIZE=letter wintermoot -ui into.ks)" ""
check "into marks" "$(marks into.pdf)" "1: 200-299 / 100-299"
valid into.pdf

# Rectangles empty, tiny, upside down or off the page: each card covers at
# least a point where its rectangle starts (off the page, nothing shows), and
# the job ends normally.
cat >tiny.ks <<'EOF'
on startUp
  go to this stack
  set the rect of this stack to 100, 100, 650, 800
  set the backgroundColor of this stack to "black"
  put 0 into n
  repeat for each line r in "0,0,0,0" & lf & "0,0,1,1" & lf & "100,200,102,202" & lf & "300,300,200,200" & lf & "-5,-5,-10,-10"
    add 1 to n
    set the printCommand to "cat > tiny" & n & ".pdf"
    print this card into r
    put r && "[" & the result & "]"
  end repeat
end startUp
EOF
check "tiny jobs" "$(PAPERSIZE=letter wintermoot -ui tiny.ks 2>&1; echo "status $?")" "0,0,0,0 []
0,0,1,1 []
100,200,102,202 []
300,300,200,200 []
-5,-5,-10,-10 []
status 0"
check "tiny marks" "$(for n in 1 2 3 4 5; do marks tiny$n.pdf; done)" "1: 0-0 / 0-0
1: 0-0 / 0-0
1: 200-201 / 100-101
1: 300-300 / 300-300
1:  / "
for n in 1 2 3 4 5; do valid tiny$n.pdf; done

# A job that prints no card sends nothing: no count of cards, a page break
# alone, or open and close printing with nothing between.
cat >nothing.ks <<'EOF'
on startUp
  go to this stack
  set the printCommand to "cat > nothing.pdf"
  print -1 cards
  put "[" & the result & "]"
  print 0 cards
  print break
  open printing
  close printing
  put "[" & the result & "]"
end startUp
EOF
check "no cards" "$(PAPERSIZE=letter wintermoot -ui nothing.ks)" "[]
[]"
check "no cards: nothing sent" "$([ -e nothing.pdf ] && echo sent || echo none)" none

# Each of more than 255 objects prints once: 300 small cards, 10 a row and
# 14 rows a page, make 300 squares on three pages.
PAPERSIZE=letter printcards many.pdf 10 10 300 "" >/dev/null
check "many pages" "$(pages many.pdf)" "3 612x792"
squares=$(pdftoppm -r 72 -aa no -aaVector no -gray many.pdf sq && python3 - sq-*.pgm <<'EOF'
import sys
total = 0
for name in sys.argv[1:]:
    data = open(name, "rb").read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    w, h = map(int, size.split())
    dark = lambda x, y: 0 <= x < w and 0 <= y < h and pixels[y * w + x] < 128
    # a square's top-left corner: dark, with light to its left and above
    total += sum(1 for y in range(h) for x in range(w) if dark(x, y) and not dark(x - 1, y) and not dark(x, y - 1))
print(total)
EOF
)
check "many squares" "$squares" 300
valid many.pdf

# ---- jobs ---------------------------------------------------------------------------

# A print inside open printing only adds to the job; close printing prints
# it all at once.
cat >job.ks <<'EOF'
on startUp
  go to this stack
  set the rect of this stack to 100, 100, 500, 400
  set the backgroundColor of this stack to "black"
  -- a new card takes the stack's size
  create card
  set the printCommand to "cat > job.pdf"
  open printing
  print this card
  print this card
  put there is a file "job.pdf"
  close printing
  put there is a file "job.pdf" && the result
  -- no job open: nothing happens
  close printing
  put "[" & the result & "]"
end startUp
EOF
check "open printing" "$(PAPERSIZE=letter wintermoot -ui job.ks)" "false
true 
[]"
check "open printing pages" "$(pages job.pdf)" "1 612x792"
check "open printing marks" "$(marks job.pdf)" "1: 72-371,408-707 / 72-471"
valid job.pdf

# The job's name, the stack's title, goes into the document as UTF-8,
# whatever characters it holds.
cat >title.ks <<'EOF'
on startUp
  go to this stack
  set the title of this stack to "Sales (1\2) " & numToChar(142) & "t" & numToChar(142)
  set the printCommand to "cat > title.pdf"
  print this card
end startUp
EOF
wintermoot -ui title.ks
check "title" "$(pdfinfo title.pdf | sed -n 's/^Title: *//p')" 'Sales (1\2) été'
valid title.pdf

# A command that fails: the result says the document could not be ended.
cat >failing.ks <<'EOF'
on startUp
  go to this stack
  set the printCommand to "cat > /dev/null; exit 3"
  print this card
  put the result
end startUp
EOF
check "failing command" "$(wintermoot -ui failing.ks)" "can't end document"

# A command that neither reads nor ends does not hold the engine: an
# interrupt still ends it, and the command with everything it started.
cat >hang.ks <<'EOF'
on startUp
  go to this stack
  set the printCommand to "sleep 30 & echo $! > child.pid; wait"
  put "ready" into url ("file:" & $WM_TESTDIR & "/ready")
  print this card
  put "printed"
end startUp
EOF
rm -f ready
WM_TESTDIR=$dir wintermoot -ui hang.ks >hang.out 2>hang.err &
pid=$!
# The command has started its child: the print is under way.
wm_file ready
wm_filled child.pid
kill -s INT $pid
wait $pid
check "interrupted: status" "$?" 130
check "interrupted: output" "$(cat hang.out)" ""
# (ended: gone, or a zombie waiting for its new parent)
running() { ps -o stat= -p "$(cat child.pid)" | grep -v '^Z'; }
childgone() { [ -z "$(running)" ]; }
wm_until childgone
check "interrupted: the command's own child" "$(running)" ""

# With no print command, no spooler and no file chosen in the print dialog
# a job cannot start. The dialog form could still choose a file, but there
# is no dialog to show without a display: it is cancelled.
cat >nowhere.ks <<'EOF'
on startUp
  go to this stack
  print this card
  put the result
  open printing with dialog
  put the result
  set the printCommand to "cat > dialog.pdf"
  open printing with dialog
  put the result
  close printing
  put there is a file "dialog.pdf"
end startUp
EOF
check "nowhere" "$(PATH="$dir/bin" wintermoot -ui nowhere.ks)" "can't create printer session
Cancel
Cancel
false"

# With file and process access off (-f, or secureMode) no job reaches the
# spooler on the PATH either: print is refused as open printing is.
mkdir spool
cat >spool/lp <<'EOF'
#!/bin/sh
cat > /dev/null
echo ran > "$(dirname "$0")/ran"
EOF
chmod +x spool/lp
cat >spooled.ks <<'EOF'
on startUp
  go to this stack
  if $1 is "secure" then set the secureMode to true
  try
    print this card
    put "printed"
  catch e
    put "refused" && item 1 of line 1 of e
  end try
end startUp
EOF
spooled() {  # mode
    PATH="$dir/spool:$PATH" wintermoot -ui ${2-} spooled.ks "$1"
    [ -e spool/ran ] && echo ran
    rm -f spool/ran
}
check "spooler, plain" "$(spooled plain)" "printed
ran"
check "spooler, -f" "$(spooled plain -f)" "refused 369"
check "spooler, secureMode" "$(spooled secure)" "refused 369"

exit $status

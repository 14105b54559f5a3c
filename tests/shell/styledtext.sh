#!/usr/bin/env bash
# Styled text against outside readers: Python's html.parser reads the
# htmlText the engine writes as balanced elements with the field's text;
# Python's codecs give the unicodeText's bytes; where unrtf and pandoc are
# installed they read the rtfText as the field's text.
set -u
engine=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
ln -s "$(readlink -f "$engine")" "$dir/bin/wintermoot"
export PATH="$dir/bin:$PATH" WM_TESTDIR="$dir"
cd "$dir"
status=0

cat >write.ks <<'EOF'
on startUp
  create field "f"
  set the htmlText of field "f" to "Hello <b>bold</b><font size=" & quote & "12" & quote & " color=" & quote & "#FF0000" & quote & ">red</font>"
  put the rtfText of field "f" into url ("binfile:" & $WM_TESTDIR & "/plain.rtf")
  set the htmlText of field "f" to "<b><i><u>biu</u></i></b> <strike><b>s</b>t</strike> <a href=" & quote & "x&quot;y" & quote & ">l</a><sub>2</sub><font color=" & quote & "blue" & quote & "><box>c</box></font> &lt;&amp;&gt; caf&eacute; &#937;&#128512;"
  put the htmlText of field "f" into url ("binfile:" & $WM_TESTDIR & "/styled.html")
  set the unicodeText of field "f" to url ("binfile:" & $WM_TESTDIR & "/omega.utf16")
  put the unicodeText of field "f" into url ("binfile:" & $WM_TESTDIR & "/omega.out")
  put the htmlText of field "f"
end startUp
EOF
python3 -c 'import sys; sys.stdout.buffer.write("Ωmega\nb".encode("utf-16-le"))' >omega.utf16
got=$(wintermoot -ui write.ks 2>&1)
want='<p><font lang="el">&#937;</font>mega</p>
<p>b</p>'
[ "$got" = "$want" ] || { echo "unicodeText as htmlText: [$got]"; status=1; }
cmp -s omega.utf16 omega.out || { echo "unicodeText does not read back as it was set"; status=1; }

python3 - styled.html <<'EOF' || status=1
import sys
from html.parser import HTMLParser

class Balance(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.text, self.attrs = [], "", []
    def handle_starttag(self, tag, attrs):
        self.open.append(tag)
        self.attrs += attrs
    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            sys.exit(f"unbalanced </{tag}> with {self.open} open")
        self.open.pop()
    def handle_data(self, data):
        self.text += data

p = Balance()
p.feed(open(sys.argv[1], encoding="latin-1").read())
p.close()
if p.open:
    sys.exit(f"left open: {p.open}")
want = "biu st l2c <&> caf\u00e9 \u03a9\U0001F600"
if p.text != want:
    sys.exit(f"text {p.text!r}, expected {want!r}")
if ("href", 'x"y') not in p.attrs or ("color", "#0000FF") not in p.attrs:
    sys.exit(f"attributes {p.attrs}")
EOF

if command -v unrtf >/dev/null; then
    got=$(unrtf --text plain.rtf 2>/dev/null | grep -v '^###' | grep -v '^-*$' | tr -d '\n')
    [ "$got" = "Hello boldred" ] || { echo "unrtf read [$got]"; status=1; }
fi
if command -v pandoc >/dev/null; then
    got=$(pandoc -f rtf -t plain plain.rtf)
    [ "$got" = "Hello boldred" ] || { echo "pandoc read [$got]"; status=1; }
fi
exit $status

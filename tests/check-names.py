#!/usr/bin/env python3
"""Guards the rule that error codes and command, function and property ids
are written by name, never as bare numbers, outside the generated files.

    check-names.py SRC          checks every .cpp and .h under SRC (engine/src)
    check-names.py --self-test  checks the checker against a table of cases
    check-names.py --generated ROOT
                                regenerates the tables from tools/ into a
                                temporary folder and compares them with the
                                checked-in ones

What counts as a bare number:
  - an integer other than 0 where an error call takes its code (0 is "no
    code" where a helper allows one);
  - a name of an error code or id given a value outside the generated
    headers (a per-file copy);
  - an integer case label other than 0 in a switch over an id (a switch on
    id, which, f, function or the property or function number of a KSProperty);
  - an integer from 9 up compared with such an id (below 9 are the modifiers
    and the mouse buttons that share the name "which").
"""

import filecmp
import os
import re
import subprocess
import sys
import tempfile

GENERATED = {"errorcodes.h", "errortexts.cpp", "keywordids.h", "keywordtables.cpp"}

# Error calls and which of their arguments is the code: an index, -1 for the
# last, or "any" for every argument (helpers that take no other number).
CODE_ARGUMENTS = {
    "add": 0, "addpos": 0, "addsp": 0,
    "getint4": -1, "getuint4": -1, "getuint2": -1, "getreal8": -1, "getboolean": -1,
    "getu16": 2, "getu32": 2, "geti32": 2,
    "ksevalcontrol": -1, "ksrunchain": -1, "kscallhandler": -2,
    "fail": "any", "failat": "any", "failvalue": "any", "failed": "any", "failtoken": "any",
    "failwith": "any", "failnumber": "any", "ksparseerror": "any", "kstraceerror": "any",
    "parsebinary": "any", "parsekey": "any",
    "KSTextUnary": "any", "KSOneTextFunction": "any", "KSMathFunction": "any",
    "KSStatistic": "any",
}
# Only KSError's add: other classes have add operations that take numbers.
MEMBER_ONLY = {"add", "addpos", "addsp"}

# A name of the generated headers given a value of its own.
COPY = re.compile(r"\b(?:PE|EE|P|FN|CMD)_[A-Z0-9_]+\s*=\s*-?\d")

ID_SWITCH = re.compile(
    r"^(?:id|which|f|function|p\.getwhich\(\)|p\.getfunction\(\)|te->which)$")
ID_COMPARISON = re.compile(
    r"(?:\b(?:id|which|f)|\bp\.getwhich\(\)|\bp\.getfunction\(\)|(?:->|\.)(?:which|function))"
    r"\s*(?:==|!=|<=|>=|<|>)\s*([0-9]+)\b")

# Deliberate exceptions: (file, text of the line), each with its reason.
EXCEPTIONS = {
    # Mouse buttons, numbered 1 to 16, share the name "which" with ids.
    ("cardevents.cpp",
     "return which >= 1 && which <= 16 && (KSbuttonstate & (1u << (which - 1))) != 0;"),
    # Image ids of cursors, paint shapes and patterns: numbers of the stack's
    # images and of the built-in ones, not keyword ids.
    ("globalproperties.cpp", "if (id != 29) {"),
    ("globalproperties.cpp", "ep.setuint(id <= 135 ? id - 100 : id);"),
    ("globalproperties.cpp", "ep.setuint(id >= 137 && id <= 299 ? id - 136 : id);"),
    ("objectprops.cpp",
     "uint32_t patternnumber(uint32_t id) { return id > 136 && id < 300 ? id - 136 : id; }"),
    # A stack's alternate id, an object id of 16 bits.
    ("chunkobjects.cpp", "if (id > 65535) return true;"),
}

INTEGER = re.compile(r"^[1-9][0-9]*[uU]?$")


def strip_comments_and_strings(text):
    """The text with comments and string and character literals blanked,
    line breaks kept, so that positions and line numbers stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_arguments(text, start):
    """The arguments of the call whose "(" is at start, and the end position."""
    depth, args, begin = 0, [], start + 1
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[begin:i].strip())
                return args, i
        elif c == "," and depth == 1:
            args.append(text[begin:i].strip())
            begin = i + 1
    return None, len(text)


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def bare_codes(name, args):
    """The arguments of an error call that are bare numbers."""
    which = CODE_ARGUMENTS[name]
    if which == "any":
        picked = args
    elif -len(args) <= which < len(args):
        picked = [args[which]]
    else:
        picked = []
    found = []
    for a in picked:
        # The alternatives of a choice count one by one.
        for part in re.split(r"[?:]", a):
            if INTEGER.match(part.strip()):
                found.append(part.strip())
    return found


def switch_ranges(text):
    """(start, end, expression) of every switch body."""
    ranges = []
    for m in re.finditer(r"\bswitch\s*\(", text):
        args, close = split_arguments(text, m.end() - 1)
        if args is None:
            continue
        body = text.find("{", close)
        if body < 0:
            continue
        depth = 0
        for i in range(body, len(text)):
            if text[i] == "{":
                depth += 1
            elif text[i] == "}":
                depth -= 1
                if depth == 0:
                    ranges.append((body, i, ",".join(args).strip()))
                    break
    return ranges


def check_text(path, raw):
    """Findings in one file: (path, line, what)."""
    text = strip_comments_and_strings(raw)
    lines = raw.split("\n")
    findings = []

    def report(pos, what):
        ln = line_of(text, pos)
        if (os.path.basename(path), lines[ln - 1].strip()) in EXCEPTIONS:
            return
        findings.append((path, ln, what))

    for m in re.finditer(r"(->|\.)?\b(" + "|".join(CODE_ARGUMENTS) + r")\s*\(", text):
        name = m.group(2)
        if name in MEMBER_ONLY and not m.group(1):
            continue
        args, _ = split_arguments(text, m.end() - 1)
        if args is None:
            continue
        for number in bare_codes(name, args):
            report(m.start(2), f"bare error code {number} in {name}(...)")
    for m in COPY.finditer(text):
        report(m.start(), "a copy of a generated name: " + m.group(0))
    for m in ID_COMPARISON.finditer(text):
        if int(m.group(1)) >= 9:
            report(m.start(), "bare id compared: " + " ".join(m.group(0).split()))
    switches = switch_ranges(text)
    for m in re.finditer(r"\bcase\s+([0-9]+)[uU]?\s*:", text):
        if m.group(1) == "0":
            continue
        inner = [r for r in switches if r[0] < m.start() < r[1]]
        if not inner:
            continue
        expression = max(inner, key=lambda r: r[0])[2]
        if ID_SWITCH.match(expression):
            report(m.start(), f"bare id {m.group(1)} as a case label of switch ({expression})")
    return findings


def check_tree(src):
    findings = []
    for folder, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".cpp", ".h")) or f in GENERATED:
                continue
            path = os.path.join(folder, f)
            with open(path, encoding="utf-8", errors="replace") as fh:
                findings += check_text(os.path.relpath(path, src), fh.read())
    for path, ln, what in findings:
        print(f"{path}:{ln}: {what}")
    if findings:
        print(f"{len(findings)} bare number(s): use the names of errorcodes.h and keywordids.h "
              "(tools/errors.txt, tools/keywords.txt)")
    return 1 if findings else 0


# (source, number of findings the checker must report)
SELF_TESTS = [
    ("return fail(112);", 1),
    ("KSeerror->addpos(347, line, column);", 1),
    ("KSperror->addsp(175, sp);", 1),
    ("KSeerror->add(241, s->line, s->column, name);", 1),
    ("return ksparseerror(sp, 30);", 1),
    ("return ksparseerror(sp, factor ? 336 : PE_X);", 1),
    ("if (!ep.getint4(n, line, column, 218)) return ES_ERROR;", 1),
    ("kstraceerror(ep, s->line, s->column, 241);", 1),
    ("KSAbs::KSAbs() : KSMathFunction(3, 3, 3, false, f) {}", 3),
    ("constexpr uint16_t EE_CANTDELETE = 347;", 1),
    ("enum : int32_t { CMD_MOVE = 61, CMD_STOP = 109 };", 2),
    ("switch (which) {\ncase 43: break;\ncase P_ID: break;\n}", 1),
    ("switch (id) {\ncase 107: return new KSMatchChunk();\n}", 1),
    ("switch (p.getfunction()) {\ncase 171: break;\n}", 1),
    ("if (id <= 0 || id == 83 || id > 127) return new KSStatement();", 2),
    ("if (chunk.function == 63) {", 1),
    ("colornames.erase(which == 233 ? 232 : 243);", 1),
    # Names, "no code" zeros and numbers that are no ids pass.
    ("return fail(EE_X);", 0),
    ("KSeerror->addpos(EE_X, 0, 0);", 0),
    ("ksrunchain(s, ep, line, column, 0);", 0),
    ("KSselected->add(o); KSsiguser1.fetch_add(1);", 0),
    ("add(1, 2);", 0),
    ("switch (which) {\ncase P_TEXT_FONT: break;\n}", 0),
    ("switch (layout) {\ncase 1: break;\n}", 0),
    ("if (which == 2 || which == 3) return;", 0),
    ("switch (which) {\ncase P_X: switch (layout) { case 2: break; }\n}", 0),
    ("// fail(112) in a comment", 0),
    ('puts("fail(112)");', 0),
]


def self_test():
    failures = 0
    for source, expected in SELF_TESTS:
        got = len(check_text("sample.cpp", source))
        if got != expected:
            print(f"expected {expected} finding(s), got {got}: {source!r}")
            failures += 1
    return 1 if failures else 0


def check_generated(root):
    """The generated files match what the generators make of tools/."""
    src = os.path.join(root, "engine", "src", "script")
    with tempfile.TemporaryDirectory() as tmp:
        runs = [
            ("genkeywords.py", "keywords.txt", ["keywordtables.cpp", "keywordids.h"]),
            ("generrors.py", "errors.txt", ["errorcodes.h", "errortexts.cpp"]),
        ]
        stale = []
        for script, data, outputs in runs:
            subprocess.run([sys.executable, os.path.join(root, "tools", script),
                            os.path.join(root, "tools", data)] +
                           [os.path.join(tmp, o) for o in outputs], check=True)
            stale += [o for o in outputs
                      if not filecmp.cmp(os.path.join(tmp, o), os.path.join(src, o), shallow=False)]
    for o in stale:
        print(f"engine/src/script/{o} is not what tools/ generates: regenerate it")
    return 1 if stale else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) == 3 and argv[1] == "--generated":
        return check_generated(argv[2])
    if len(argv) == 2:
        return check_tree(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Guards the rule that error codes and command, function and property ids
are written by name, never as bare numbers, outside the generated files.

    check-names.py SRC          checks every .cpp and .h under SRC (engine/src)
    check-names.py --warnings SRC
                                the same, listing each finding of the
                                report-only rules too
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
    and the mouse buttons that share the name "which");
  - an integer case label other than 0 in a switch over a tool, a record
    tag, a plug-in request code, a kind or a character set (a switch on
    tool, KScurtool, tag, request, kind or a name ending in charset), and an
    integer other than 0 compared with a tool, a tag or a request code;
  - a constant name given a value in two files (enum members and constexpr
    names in capitals): one definition, in the header of its table.

  - a property id leading two rows of one table;
  - a "#define TRY" outside TRY_HOME;
  - a "case P_" label outside a row function (a function whose name holds
    "row").

Report-only rules (printed as warnings, not failures, until the work they
guard has landed; move a rule's name into FAILING to make it fail): none now.
"""

import filecmp
import os
import re
import subprocess
import sys
import tempfile

GENERATED = {"errorcodes.h", "errortexts.cpp", "keywordids.h", "keywordtables.cpp", "recordtags.h"}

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
    # The format tag of a sound file's header (1 plain samples, 0xFFFE
    # extensible), not a record tag.
    ("soundfile.cpp", "if (tag != 1 && tag != 0xFFFE) return false;"),
    # The theme library's support queries, numbered by that library.
    ("nativetheme.cpp", "case 3: return KSthemegetproperty(0);"),
    ("nativetheme.cpp", "case 2: return KSthemegetproperty(1);"),
    ("nativetheme.cpp", "case 4: return KSthemegetproperty(2);"),
    # A stack's alternate id, an object id of 16 bits.
    ("chunkobjects.cpp", "if (id > 65535) return true;"),
}

INTEGER = re.compile(r"^[1-9][0-9]*[uU]?$")

# Switches over tools, record tags, plug-in request codes, kinds and
# character sets: their case labels are names (keywordids.h, recordtags.h,
# resourceexternals.h and the kinds' own enums).
KIND_SWITCH = re.compile(
    r"^(?:tool|KScurtool|tag|request|kind|\w*charset|\w+(?:->|\.)(?:request|tool|kind))$")
KIND_COMPARISON = re.compile(
    r"(?:\b(?:tool|KScurtool|tag)|(?:->|\.)request)\s*(?:==|!=)\s*([0-9]+|0x[0-9a-fA-F]+)\b")

# A name in capitals given a number: an enum member or a constexpr.
CONSTANT = re.compile(r"\b([A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9])\s*=\s*-?(?:0x[0-9a-fA-F]+|[0-9]+)")

# The rules that fail the check; the others only warn.
RULES = {"bare", "twice", "case-p", "property-twice", "define-try"}
FAILING = {"bare", "twice", "define-try", "property-twice", "case-p"}
# The one file that defines the stream status TRY.
TRY_HOME = "object/stream.h"
# A function of property rows: its name holds "row".
ROW_FUNCTION = re.compile(r"row", re.IGNORECASE)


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

    def report(pos, what, rule="bare"):
        ln = line_of(text, pos)
        if (os.path.basename(path), lines[ln - 1].strip()) in EXCEPTIONS:
            return
        findings.append((path, ln, what, rule))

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
        elif KIND_SWITCH.match(expression):
            report(m.start(), f"bare number {m.group(1)} as a case label of switch ({expression})")
    for m in KIND_COMPARISON.finditer(text):
        if int(m.group(1), 0) != 0:
            report(m.start(), "bare number compared: " + " ".join(m.group(0).split()))
    for m in re.finditer(r"^\s*#\s*define\s+TRY\b", text, re.M):
        if not path.replace(os.sep, "/").endswith(TRY_HOME):
            report(m.start(), "a #define TRY outside " + TRY_HOME, "define-try")
    functions = function_ranges(text)
    for m in re.finditer(r"\bcase\s+P_[A-Z0-9_]+\s*:", text):
        name = next((f[2] for f in functions if f[0] < m.start() < f[1]), "")
        if not ROW_FUNCTION.search(name):
            report(m.start(), f"a case P_ label outside a row function (in {name or 'no function'})", "case-p")
    for table, ident, pos in property_rows(text):
        report(pos, f"property {ident} leads two rows of table {table}", "property-twice")
    return findings


def function_ranges(text):
    """(start, end, name) of every brace block at the outermost level of a
    file or of a namespace or class: the bodies of functions."""
    ranges = []
    depth, stack = 0, []
    for m in re.finditer(r"[{}]", text):
        if m.group(0) == "{":
            head = text[max(0, m.start() - 300):m.start()]
            call = re.search(r"([A-Za-z_][\w:~]*)\s*\([^()]*(?:\([^()]*\)[^()]*)*\)[^;{}()]*$", head)
            inner = re.search(r"\b(?:namespace|class|struct|enum|union)\b[^;{}()]*$", head)
            stack.append((m.start(), call.group(1) if call and not inner else None, bool(inner)))
        elif stack:
            start, name, container = stack.pop()
            if name and all(c for _, _, c in stack):
                ranges.append((start, m.start(), name))
    return ranges


def property_rows(text):
    """(table, property, position) of each property id that leads a second
    row of one table: an array initialiser whose rows start with P_."""
    found = []
    for m in re.finditer(r"\b(\w+)\s*\[\s*\w*\s*\]\s*=\s*\{", text):
        args, _ = split_arguments(text, m.end() - 1)
        if not args:
            continue
        seen = set()
        offset = m.end()
        for row in args:
            lead = re.match(r"\s*\{\s*(P_[A-Z0-9_]+)\b", row)
            if lead:
                ident = lead.group(1)
                if ident in seen:
                    found.append((m.group(1), ident, text.find(row, offset)))
                seen.add(ident)
            offset = max(offset, text.find(row, offset) + len(row))
    return found


def constant_definitions(text):
    """The constant names a file gives a value, outside the generated headers."""
    text = strip_comments_and_strings(text)
    names = set()
    for m in CONSTANT.finditer(text):
        # An indented "static constexpr" is a class's own member.
        start = text.rfind("\n", 0, m.start()) + 1
        if not re.match(r"\s+static\s+constexpr\b", text[start:m.start()]):
            names.add(m.group(1))
    return names


def defined_twice(files):
    """(name, [paths]) of each constant name defined in more than one file."""
    where = {}
    for path, text in files.items():
        for name in constant_definitions(text):
            where.setdefault(name, []).append(path)
    return sorted((n, sorted(p)) for n, p in where.items() if len(p) > 1)


def check_tree(src, verbose=False):
    findings = []
    texts = {}
    headers = {}  # the generated headers: a name of theirs given a value elsewhere is a copy
    for folder, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, f)
            if f in GENERATED and not f.endswith(".h"):
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                (headers if f in GENERATED else texts)[os.path.relpath(path, src)] = fh.read()
    for path in sorted(texts):
        findings += check_text(path, texts[path])
    for name, paths in defined_twice({**texts, **headers}):
        findings.append((paths[0], 0, f"constant {name} defined in {len(paths)} files: " + ", ".join(paths),
                         "twice"))
    failing = [f for f in findings if f[3] in FAILING]
    for path, ln, what, rule in findings:
        if rule in FAILING or verbose:
            print(f"{path}:{ln}: {'' if rule in FAILING else 'warning: '}{what}")
    for rule in sorted(RULES - FAILING):
        count = sum(1 for f in findings if f[3] == rule)
        if count:
            print(f"warning: {count} finding(s) of the report-only rule {rule} (--warnings lists them)")
    if failing:
        print(f"{len(failing)} finding(s): use the names of errorcodes.h, keywordids.h and recordtags.h "
              "(tools/errors.txt, tools/keywords.txt, tools/recordtags.txt), one definition a name")
    return 1 if failing else 0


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


# (file name, source, number of findings of the rule): the rules read one file
# at a time.
RULE_TESTS = [
    # A tool, a record tag, a request code, a kind and a character set.
    ("sample.cpp", "switch (tool) {\ncase 10: return true;\ncase TOOL_BROWSE: break;\n}", "bare", 1),
    ("sample.cpp", "switch (KScurtool) {\ncase 1: case 16: break;\n}", "bare", 2),
    ("sample.cpp", "switch (tag) {\ncase 20: o->appendto(aclips); break;\n}", "bare", 1),
    ("sample.cpp", "switch (pb->request) {\ncase 259: break;\ncase XREQ_STATUS: break;\n}", "bare", 1),
    ("sample.cpp", "switch (kind) {\ncase 5: return DK_FILE;\n}", "bare", 1),
    ("sample.cpp", "switch (charset) {\ncase 2: case 3: return true;\n}", "bare", 2),
    ("sample.cpp", "if (tag == 20) o->appendto(aclips);\nelse if (tag == 21) x();", "bare", 2),
    ("sample.cpp", "if (KScurtool == 10 || tool != 1) return;", "bare", 2),
    ("sample.cpp", "if (pb->request == 14) f();", "bare", 1),
    ("sample.cpp", "switch (tool) {\ncase TOOL_HELP: case 0: break;\n}", "bare", 0),
    ("sample.cpp", "if (tag == TAG_CARD || tag != 0) return;", "bare", 0),
    ("sample.cpp", "switch (layer) {\ncase 2: break;\n}", "bare", 0),
    # A case P_ outside a row function; inside one it passes.
    ("sample.cpp", "void KSButton::setprop(KSProperty& p) {\n switch (p.getwhich()) {\n case P_TEXT: break;\n }\n}",
     "case-p", 1),
    ("sample.cpp", "namespace {\nbool textrow(uint32_t which) {\n switch (which) {\n case P_TEXT: return 1;\n }\n}\n}",
     "case-p", 0),
    # A property leading two rows of one table; two tables may share one.
    ("sample.cpp", "const KSPropRow buttonrows[] = {\n {P_NAME, 1},\n {P_ID, 2},\n {P_NAME, 3},\n};", "property-twice", 1),
    ("sample.cpp", "const KSPropRow arows[] = {{P_NAME, 1}};\nconst KSPropRow brows[] = {{P_NAME, 1}};", "property-twice", 0),
    # A TRY of its own; the one home passes.
    ("controls/sample.cpp", "#define TRY(expr) do { if ((expr) != IO_NORMAL) return; } while (0)", "define-try", 1),
    ("object/stream.h", "#define TRY(expr) do { if ((expr) != IO_NORMAL) return; } while (0)", "define-try", 0),
]

# (files, names the checker must find defined twice)
TWICE_TESTS = [
    ({"a.cpp": "enum : uint32_t { TOOL_HELP = 10 };", "b.cpp": "constexpr uint32_t TOOL_HELP = 10;"}, ["TOOL_HELP"]),
    ({"a.h": "constexpr uint8_t TAG_CARD = 4;", "b.cpp": "enum { X_ONE = 1, TAG_CARD = 4 };",
      "c.cpp": "if (t == TAG_CARD) return; // TAG_CARD = 4"}, ["TAG_CARD"]),
    ({"a.cpp": "enum { KIND_FILE = 3 };", "b.cpp": "enum { KIND_FOLDER = 1 };"}, []),
    ({"script/keywordids.h": "enum KSToolId : uint32_t {\n    TOOL_HELP = 10, // help\n};",
      "controls/x.cpp": "namespace {\nenum : uint32_t { TOOL_HELP = 10 };\n}"}, ["TOOL_HELP"]),
    ({"a.h": "class A {\n    static constexpr uint32_t TIME_SCALE = 600;\n};",
      "b.h": "class B {\n    static constexpr uint32_t TIME_SCALE = 600;\n};"}, []),
]


def self_test():
    failures = 0
    for source, expected in SELF_TESTS:
        got = len([f for f in check_text("sample.cpp", source) if f[3] == "bare"])
        if got != expected:
            print(f"expected {expected} finding(s), got {got}: {source!r}")
            failures += 1
    for path, source, rule, expected in RULE_TESTS:
        got = len([f for f in check_text(path, source) if f[3] == rule])
        if got != expected:
            print(f"expected {expected} {rule} finding(s), got {got}: {source!r}")
            failures += 1
    for files, expected in TWICE_TESTS:
        got = [name for name, _ in defined_twice(files)]
        if got != expected:
            print(f"expected {expected} defined twice, got {got}: {files!r}")
            failures += 1
    return 1 if failures else 0


def check_generated(root):
    """The generated files match what the generators make of tools/."""
    src = os.path.join(root, "engine", "src")
    with tempfile.TemporaryDirectory() as tmp:
        runs = [
            ("genkeywords.py", "keywords.txt", ["script/keywordtables.cpp", "script/keywordids.h"]),
            ("generrors.py", "errors.txt", ["script/errorcodes.h", "script/errortexts.cpp"]),
            ("gentags.py", "recordtags.txt", ["object/recordtags.h"]),
        ]
        stale = []
        for script, data, outputs in runs:
            made = [os.path.join(tmp, os.path.basename(o)) for o in outputs]
            subprocess.run([sys.executable, os.path.join(root, "tools", script),
                            os.path.join(root, "tools", data)] + made, check=True)
            stale += [o for o, m in zip(outputs, made)
                      if not filecmp.cmp(m, os.path.join(src, o), shallow=False)]
    for o in stale:
        print(f"engine/src/{o} is not what tools/ generates: regenerate it")
    return 1 if stale else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) == 3 and argv[1] == "--generated":
        return check_generated(argv[2])
    if len(argv) == 2:
        return check_tree(argv[1])
    if len(argv) == 3 and argv[1] == "--warnings":
        return check_tree(argv[2], verbose=True)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

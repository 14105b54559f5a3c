#!/usr/bin/env python3
"""Generates the keyword tables, the built-in constants and the id names.

Reads tools/keywords.txt (format described at its top) and writes
engine/src/script/keywordtables.cpp and engine/src/script/keywordids.h. Every
table is sorted by the byte values of its names, the order the reader's
binary search (strcmp) expects, so the three operator signs above 0x7F sort
last. The header names the ids of every table's words (each table, and each
token type of the two big tables, with its own prefix). A name that appears twice in one table, an id without
its one name, a name given twice, an unknown directive or a malformed line
stops the generator.

Usage, from the project root:
    python3 tools/genkeywords.py [keywords.txt [keywordtables.cpp [keywordids.h]]]
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_INPUT = os.path.join(ROOT, "tools", "keywords.txt")
DEFAULT_OUTPUT = os.path.join(ROOT, "engine", "src", "script", "keywordtables.cpp")
DEFAULT_IDS = os.path.join(ROOT, "engine", "src", "script", "keywordids.h")

# Table kinds in the order of KSTableKind (keywords.h); the array of tables is
# indexed by kind.
KINDS = [
    "KT_ACCEPT", "KT_APPLEEVENT", "KT_DIALOG", "KT_COMMAND", "KT_CONVERT",
    "KT_CIPHER", "KT_EXIT", "KT_EXPORT", "KT_FACTOR", "KT_FIND", "KT_FLIP",
    "KT_GO", "KT_HANDLER", "KT_INSERT", "KT_LOCK", "KT_MARK", "KT_OPEN_MODE",
    "KT_MOVE", "KT_OPEN", "KT_PLAY", "KT_RECORD", "KT_REPEAT", "KT_RESET",
    "KT_SHOW", "KT_SORT", "KT_SSL", "KT_START", "KT_MESSAGE_WORD", "KT_THERE",
    "KT_TOOL", "KT_UNIT", "KT_VALUE_TYPE", "KT_VISUAL",
]

# Tables other code refers to by name; the rest are reached through
# KStokentables only.
PUBLIC_NAMES = {"KT_COMMAND": "KScommandtable", "KT_FACTOR": "KSfactortable"}

TOKEN_TYPES = {
    "TT_UNDEFINED", "TT_HANDLER", "TT_COMMAND", "TT_CASE", "TT_CATCH",
    "TT_DEFAULT", "TT_THEN", "TT_ELSE", "TT_END", "TT_THE", "TT_CHUNK",
    "TT_FINALLY", "TT_FUNCTION", "TT_TOOL", "TT_UNOP", "TT_BINOP", "TT_MINUS",
    "TT_LPAREN", "TT_RPAREN", "TT_PROPERTY", "TT_PREP", "TT_OF", "TT_IN",
    "TT_TO", "TT_FROM", "TT_CLASS", "TT_VARIABLE", "TT_VISUAL",
}


# The rows whose ids get names: (table, token type) -> (name prefix, enum,
# underlying type, what the enum holds, the name of its highest id or None).
NAMED = {
    ("KT_COMMAND", "TT_COMMAND"): (
        "CMD_", "KSCommandId", "int32_t",
        "Statement ids: the ids of the command words, as the statement factory takes them.",
        "CMD_LAST"),
    ("KT_FACTOR", "TT_FUNCTION"): (
        "FN_", "KSFunctionId", "int32_t",
        "Function ids: the ids of the function words, as the function factory takes them.",
        "FN_LAST"),
    ("KT_FACTOR", "TT_PROPERTY"): (
        "P_", "KSPropertyNumber", "uint32_t",
        "Property numbers: the ids of the property words. 1 to 8 are the modifiers.",
        None),
    ("KT_GO", "TT_CHUNK"): (
        "GO_", "KSGoWord", "uint32_t",
        "Direction words of go: where in the recent cards, or which stack.",
        None),
    ("KT_VISUAL", "TT_VISUAL"): (
        "VE_", "KSVisualWord", "uint32_t",
        "Visual-effect words: the effect, direction, speed and end-image ids of the visual command.",
        None),
    ("KT_ACCEPT", "TT_UNDEFINED"): (
        "SOCKET_", "KSSocketWord", "uint32_t", "Socket words of accept and open.", None),
    ("KT_APPLEEVENT", "TT_UNDEFINED"): (
        "AE_ITEM_", "KSRequestItem", "uint32_t",
        "The items of the event being handled that request reads.", None),
    ("KT_DIALOG", "TT_UNDEFINED"): (
        "DK_", "KSDialogKind", "uint32_t", "The kinds of answer and ask.", None),
    ("KT_CONVERT", "TT_CHUNK"): (
        "CF_", "KSConvertForm", "uint32_t",
        "Date and time forms of convert. A form is its base word's id plus its modifier, or plus 1\n"
        "// without one, plus the offset of english or system.", None),
    ("KT_CIPHER", "TT_UNDEFINED"): (
        "CW_", "KSCipherWord", "uint32_t", "Options of encrypt, decrypt and the rsa commands.", None),
    ("KT_EXIT", "TT_UNDEFINED"): (
        "EXIT_", "KSExitTarget", "uint32_t", "Targets of exit and next.", None),
    ("KT_EXPORT", "TT_UNDEFINED"): (
        "EK_", "KSExportKind", "uint32_t", "Formats of export and import.", None),
    ("KT_FIND", "TT_CHUNK"): (
        "FIND_", "KSFindMode", "uint32_t", "The ways find and mark match their text.", None),
    ("KT_FLIP", "TT_UNDEFINED"): (
        "FLIP_", "KSFlipDirection", "uint32_t", "Flip directions.", None),
    ("KT_HANDLER", "TT_HANDLER"): (
        "HT_", "KSHandlerKind", "uint8_t", "Handler kinds: the words that start a handler.", None),
    ("KT_INSERT", "TT_UNDEFINED"): (
        "IW_", "KSInsertWord", "uint32_t", "Where insert puts a script.", None),
    ("KT_LOCK", "TT_UNDEFINED"): (
        "LW_", "KSLockWord", "uint32_t", "Lock and unlock targets.", None),
    ("KT_MARK", "TT_UNDEFINED"): (
        "MARK_", "KSMarkWord", "uint32_t", "Mark, unmark and remove forms.", None),
    ("KT_OPEN_MODE", "TT_UNDEFINED"): (
        "MODE_", "KSFileMode", "uint32_t", "Open-file modes.", None),
    ("KT_MOVE", "TT_UNDEFINED"): (
        "MOVE_", "KSMoveOption", "uint32_t", "Options of wait, move, call and send.", None),
    ("KT_OPEN", "TT_UNDEFINED"): (
        "KIND_", "KSOpenKind", "uint32_t",
        "Objects of open, close, read, write, seek, kill, import and export.", None),
    ("KT_PLAY", "TT_UNDEFINED"): (
        "PW_", "KSPlayWord", "uint32_t", "Play options.", None),
    ("KT_RECORD", "TT_UNDEFINED"): (
        "REC_", "KSRecordWord", "uint32_t", "Record options.", None),
    ("KT_REPEAT", "TT_UNDEFINED"): (
        "RF_", "KSRepeatForm", "uint32_t", "Repeat forms, and the \"with\" read by many commands.", None),
    ("KT_RESET", "TT_UNDEFINED"): (
        "RW_", "KSResetWord", "uint32_t", "Reset targets.", None),
    ("KT_SHOW", "TT_UNDEFINED"): (
        "SW_", "KSShowWord", "uint32_t", "Targets of show, hide, close, print, play, put and read.", None),
    ("KT_SORT", "TT_UNDEFINED"): (
        "SORT_", "KSSortWord", "uint32_t", "Sort options: what, by, direction and type.", None),
    ("KT_SSL", "TT_UNDEFINED"): (
        "SSL_", "KSSslWord", "uint32_t", "Secure-socket options of accept and open.", None),
    ("KT_START", "TT_UNDEFINED"): (
        "SM_", "KSStartMode", "uint32_t", "The words after start and stop.", None),
    ("KT_MESSAGE_WORD", "TT_CHUNK"): (
        "MSGW_", "KSMessageWord", "uint32_t", "The words before a callback message: all one id.", None),
    ("KT_THERE", "TT_UNDEFINED"): (
        "THERE_", "KSThereKind", "uint32_t",
        "Object kinds of create, delete, rename, record and \"there is a\".", None),
    ("KT_TOOL", "TT_TOOL"): (
        "TOOL_", "KSToolId", "uint32_t", "Tools: the ids of the tool words. 0 is no tool.", "TOOL_LAST"),
    ("KT_UNIT", "TT_UNDEFINED"): (
        "UNIT_", "KSUnit", "uint32_t", "Units of binary read and write and of repeat for each.", None),
    ("KT_VALUE_TYPE", "TT_UNDEFINED"): (
        "VT_", "KSValueType", "uint32_t", "Type words of \"is a\" and \"there is a\".", None),
}


class DataError(Exception):
    pass


def decode_name(text, where):
    """A row name: plain bytes, with \\xHH for one byte."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\":
            m = re.match(r"\\x([0-9a-fA-F]{2})", text[i:])
            if not m:
                raise DataError(f"{where}: bad escape in name {text!r}")
            out.append(int(m.group(1), 16))
            i += 4
        else:
            out += text[i].encode("ascii")
            i += 1
    if not out or 0 in out:
        raise DataError(f"{where}: empty name or NUL byte in {text!r}")
    if out != out.lower():
        raise DataError(f"{where}: name {text!r} is not lower case")
    return bytes(out)


def decode_text(text, where):
    """A constant's text: double-quoted, with \\\\ \\" \\n \\r \\t \\xHH."""
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise DataError(f"{where}: constant text must be in double quotes")
    body = text[1:-1]
    out = bytearray()
    simple = {"\\": 0x5C, '"': 0x22, "n": 0x0A, "r": 0x0D, "t": 0x09}
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 < len(body) and body[i + 1] in simple:
                out.append(simple[body[i + 1]])
                i += 2
                continue
            m = re.match(r"\\x([0-9a-fA-F]{2})", body[i:])
            if not m:
                raise DataError(f"{where}: bad escape in {text}")
            out.append(int(m.group(1), 16))
            i += 4
        elif c == '"':
            raise DataError(f"{where}: unescaped quote in {text}")
        else:
            out += c.encode("ascii")
            i += 1
    return bytes(out)


def split_constant(rest, where):
    # name "text" number -- the text may hold spaces, so split around it.
    m = re.match(r'(\S+)\s+("(?:[^"\\]|\\.)*")\s+(\S+)$', rest)
    if not m:
        raise DataError(f"{where}: expected .constant name \"text\" number")
    return m.group(1), m.group(2), m.group(3)


def check_idname(kind, toktype, ident, where):
    group = NAMED.get((kind, toktype))
    if group is None:
        raise DataError(f"{where}: the ids of {kind} {toktype} take no name")
    prefix = group[0]
    if not re.fullmatch(re.escape(prefix) + r"[A-Z0-9_]+", ident):
        raise DataError(f"{where}: name {ident!r} must be {prefix} and capitals, digits or _")
    return (kind, toktype)


def parse(path):
    tables = {}  # kind -> list of (name bytes, type, id)
    constants = []  # (name bytes, text bytes, number literal or None)
    idnames = {group: [] for group in NAMED}  # group -> [(name, id, where, has row)]
    kind = None
    toktype = "TT_UNDEFINED"
    with open(path, encoding="ascii") as f:
        for lineno, raw in enumerate(f, 1):
            where = f"{path}:{lineno}"
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("."):
                directive, _, rest = line.partition(" ")
                rest = rest.strip()
                if directive == ".table":
                    if rest not in KINDS:
                        raise DataError(f"{where}: unknown table kind {rest!r}")
                    if rest in tables:
                        raise DataError(f"{where}: table {rest} given twice")
                    expected = KINDS[len(tables)]
                    if rest != expected:
                        raise DataError(f"{where}: table {rest} out of order, expected {expected}")
                    kind = rest
                    tables[kind] = []
                    toktype = "TT_UNDEFINED"
                elif directive == ".type":
                    if kind is None:
                        raise DataError(f"{where}: .type outside a table")
                    if rest not in TOKEN_TYPES:
                        raise DataError(f"{where}: unknown token type {rest!r}")
                    toktype = rest
                elif directive == ".name":
                    fields = rest.split()
                    if kind is None or len(fields) != 2 or not re.fullmatch(r"\d+", fields[0]):
                        raise DataError(f"{where}: expected .name id NAME inside a table")
                    group = check_idname(kind, toktype, fields[1], where)
                    idnames[group].append((fields[1], int(fields[0]), where, False))
                elif directive == ".constant":
                    name, text, number = split_constant(rest, where)
                    if number == "-":
                        number = None
                    else:
                        try:
                            float(number)
                        except ValueError:
                            raise DataError(f"{where}: bad number {number!r}") from None
                    constants.append((decode_name(name, where), decode_text(text, where), number))
                else:
                    raise DataError(f"{where}: unknown directive {directive!r}")
                continue
            if kind is None:
                raise DataError(f"{where}: row outside a table")
            fields = line.split()
            if len(fields) not in (2, 3) or not re.fullmatch(r"\d+", fields[1]):
                raise DataError(f"{where}: expected 'name id' or 'name id NAME'")
            ident = int(fields[1])
            if ident > 0xFFFFFFFF:
                raise DataError(f"{where}: id out of range")
            tables[kind].append((decode_name(fields[0], where), toktype, ident))
            if len(fields) == 3:
                group = check_idname(kind, toktype, fields[2], where)
                idnames[group].append((fields[2], ident, where, True))
    if len(tables) != len(KINDS):
        raise DataError(f"{path}: {len(KINDS) - len(tables)} table(s) missing")
    for kind, rows in tables.items():
        check_unique(kind, [r[0] for r in rows])
        if len(rows) > 0xFFFF:
            raise DataError(f"{kind}: too many rows for a 16-bit count")
    check_unique("constants", [c[0] for c in constants])
    return tables, constants, check_idnames(tables, idnames)


def check_idnames(tables, idnames):
    """Every id of a named group's rows has exactly one name; a .name names an
    id without rows. Returns group -> sorted [(id, name, words)]."""
    result = {}
    for (kind, toktype), names in idnames.items():
        words = {}
        for name, toktype_, ident in tables[kind]:
            if toktype_ == toktype:
                words.setdefault(ident, []).append(name.decode("latin-1"))
        byid = {}
        seen = set()
        for name, ident, where, hasrow in names:
            if hasrow == (ident not in words):
                raise DataError(f"{where}: .name is for ids without a row; a row names its own id")
            if ident in byid:
                raise DataError(f"{where}: id {ident} already named {byid[ident]}")
            if name in seen:
                raise DataError(f"{where}: name {name} given twice")
            byid[ident] = name
            seen.add(name)
        missing = sorted(set(words) - set(byid))
        if missing:
            raise DataError(f"{kind} {toktype}: id(s) {missing} have no name")
        result[(kind, toktype)] = [(i, byid[i], words.get(i, [])) for i in sorted(byid)]
    return result


def check_unique(what, names):
    seen = set()
    for n in names:
        if n in seen:
            raise DataError(f"{what}: name {n.decode('latin-1')!r} appears twice")
        seen.add(n)


def c_string(data):
    """A C string literal; bytes outside printable ASCII as 3-digit octal."""
    out = ['"']
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    out.append('"')
    return "".join(out)


def generate(tables, constants):
    out = []
    w = out.append
    w("// Generated by tools/genkeywords.py from tools/keywords.txt: do not edit.")
    w("// To regenerate, run from the project root:  python3 tools/genkeywords.py")
    w("")
    w("#include <iterator>")
    w("")
    w('#include "keywords.h"')
    w("")
    symbols = {}
    for kind in KINDS:
        public = PUBLIC_NAMES.get(kind)
        symbol = public or kind.lower()[3:].replace("_", "") + "rows"
        symbols[kind] = symbol
        rows = sorted(tables[kind], key=lambda r: r[0])
        # The public tables are declared extern in keywords.h.
        prefix = "const KSToken" if public else "static const KSToken"
        w(f"{prefix} {symbol}[] = {{")
        for name, toktype, ident in rows:
            w(f"    {{{c_string(name)}, {toktype}, {ident}}},")
        w("};")
        w("")
    w("const KSTokenTable KStokentables[KT_COUNT] = {")
    for kind in KINDS:
        w(f"    {{{symbols[kind]}, uint16_t(std::size({symbols[kind]}))}},")
    w("};")
    w("")
    for i, kind in enumerate(KINDS):
        w(f"static_assert({kind} == {i});")
    w("")
    w("const KSConstant KSconstants[] = {")
    for name, text, number in sorted(constants, key=lambda c: c[0]):
        num = "0, false" if number is None else f"{number}, true"
        w(f"    {{{c_string(name)}, {c_string(text)}, {len(text)}, {num}}},")
    w("};")
    w("")
    w(f"static_assert(KS_CONSTANT_COUNT == {len(constants)});")
    return "\n".join(out) + "\n"


def generate_ids(idnames):
    out = []
    w = out.append
    w("// Generated by tools/genkeywords.py from tools/keywords.txt: do not edit.")
    w("// To regenerate, run from the project root:  python3 tools/genkeywords.py")
    w("//")
    w("// Names for the ids of the keyword words, one enum per table (and per token")
    w("// type of the command and factor tables); each comment lists the words that")
    w("// carry the id.")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    for group, (prefix, enum, base, what, last) in NAMED.items():
        rows = idnames[group]
        w("")
        w(f"// {what}")
        w(f"enum {enum} : {base} {{")
        for ident, name, words in rows:
            comment = ", ".join(words) if words else "(no word)"
            w(f"    {name} = {ident}, // {comment}")
        if last:
            w(f"    {last} = {rows[-1][0]}, // the highest id")
        w("};")
    return "\n".join(out) + "\n"


def main(argv):
    src = argv[1] if len(argv) > 1 else DEFAULT_INPUT
    dst = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    ids = argv[3] if len(argv) > 3 else DEFAULT_IDS
    try:
        tables, constants, idnames = parse(src)
    except (DataError, UnicodeDecodeError) as e:
        print(f"genkeywords: {e}", file=sys.stderr)
        return 1
    for path, text in ((dst, generate(tables, constants)), (ids, generate_ids(idnames))):
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

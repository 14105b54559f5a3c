#include "scriptreader.h"

#include <cstring>
#include <vector>

#include "error.h"
#include "expression.h"
#include "handler.h"

namespace {

// The token buffer grows in steps of this many bytes.
constexpr size_t TOKEN_BUFFER_STEP = 64;

bool isnumberbyte(unsigned char c) {
    if ((c >= '0' && c <= '9') || c == '.') return true;
    unsigned char l = c | 0x20; // folds A-F and X only for letters
    return (l >= 'a' && l <= 'f') || l == 'x';
}

// The keyword tables and the constants are found by hashing the lowered
// word: compiling a script asks for nearly every word it reads, often in
// several tables, and a binary search costs a string comparison a step.
uint32_t wordhash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ uint8_t(*s)) * 16777619u;
    return h;
}

// Open addressing over the row numbers (plus one; 0 is a free slot), with
// at least twice as many slots as rows.
struct WordIndex {
    std::vector<uint16_t> slots;
    uint32_t mask = 0;

    template <typename Row> void build(const Row* rows, uint32_t count) {
        uint32_t size = 16;
        while (size < count * 2) size <<= 1;
        slots.assign(size, 0);
        mask = size - 1;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t at = wordhash(rows[i].name) & mask;
            while (slots[at]) at = (at + 1) & mask;
            slots[at] = uint16_t(i + 1);
        }
    }
    template <typename Row> const Row* find(const Row* rows, const char* name) const {
        for (uint32_t at = wordhash(name) & mask; slots[at]; at = (at + 1) & mask) {
            const Row& r = rows[slots[at] - 1];
            if (r.name[0] == name[0] && std::strcmp(r.name, name) == 0) return &r;
        }
        return nullptr;
    }
};

struct WordIndexes {
    WordIndex tables[KT_COUNT];
    WordIndex constants;
    WordIndexes() {
        for (uint32_t k = 0; k < KT_COUNT; k++) tables[k].build(KStokentables[k].rows, KStokentables[k].count);
        constants.build(KSconstants, KS_CONSTANT_COUNT);
    }
};

const WordIndexes& wordindexes() {
    static const WordIndexes indexes;
    return indexes;
}

} // namespace

const KSToken* kslookuptoken(KSTableKind kind, const char* name) {
    if (kind >= KT_COUNT || name == nullptr) return nullptr;
    return wordindexes().tables[kind].find(KStokentables[kind].rows, name);
}

const KSConstant* ksfindconstant(const char* name) {
    if (name == nullptr) return nullptr;
    return wordindexes().constants.find(KSconstants, name);
}

std::string kslistconstants() {
    std::string s;
    for (const KSConstant& c : KSconstants) {
        if (!s.empty()) s.push_back('\n');
        s.append(c.name);
    }
    return s;
}

std::string kslistfactornames(uint32_t type) {
    std::string s;
    bool first = true;
    const KSTokenTable& t = KStokentables[KT_FACTOR];
    for (uint32_t i = 0; i < t.count; ++i) {
        if (t.rows[i].type != type) continue;
        if (!first) s.push_back('\n');
        s.append(t.rows[i].name);
        first = false;
    }
    return s;
}

std::string kslistcommandnames() {
    std::string s;
    bool first = true;
    const KSTokenTable& t = KStokentables[KT_COMMAND];
    for (uint32_t i = 0; i < t.count; ++i) {
        if (t.rows[i].type != TT_COMMAND) continue;
        if (!first) s.push_back('\n');
        s.append(t.rows[i].name);
        first = false;
    }
    return s;
}

void KSError::addsp(uint16_t code, KSScriptReader& sp) {
    add(code, sp.getline(), sp.getcolumn(), sp.gettoken());
}

KSScriptReader::KSScriptReader(KSString script, KSObject* obj, KSHandlerlist* list)
    : object(obj), hlist(list), line(1), column(1) {
    const char* text = script.ptr ? script.ptr : "";
    end = text + (script.ptr ? script.length : 0);
    current = tokenstart = prevstart = text;
    token = KSString(text, 0);
}

KSScriptReader::KSScriptReader(KSString text) : scriptcopy(new char[text.length + 1]) {
    if (text.length) std::memcpy(scriptcopy.get(), text.ptr, text.length);
    scriptcopy[text.length] = '\0';
    current = tokenstart = prevstart = scriptcopy.get();
    end = current + text.length;
    token = KSString(current, 0);
}

KSScriptReader::KSScriptReader(const KSScriptReader& other)
    : object(other.object), hlist(other.hlist), handler(other.handler), end(other.end),
      current(other.current), tokenstart(other.tokenstart), prevstart(other.prevstart),
      token(other.token), line(other.line), column(other.column), tokenclass(other.tokenclass),
      escapes(other.escapes), literalnames(other.literalnames) {}

uint32_t KSScriptReader::getcolumn() const {
    // The column counts modulo 2^32 (stepping back across a line can take it
    // below zero), so read it as signed.
    int64_t c = int64_t(int32_t(column)) - (current - prevstart);
    return c > 0 ? uint32_t(c) : 1;
}

void KSScriptReader::reserve(size_t n) {
    if (n < buffersize) return;
    size_t size = (n / TOKEN_BUFFER_STEP + 1) * TOKEN_BUFFER_STEP;
    // Every copy rewrites the buffer from its start, so nothing is kept.
    tokenbuffer.reset(new char[size]);
    buffersize = size;
}

KSReaderStatus KSScriptReader::skipcomment() {
    const char* p = current;
    while (p < end && *p != '\n' && *p != '\0')
        ++p;
    column += uint32_t(p - current);
    current = p;
    return p < end && *p == '\n' ? PS_EOL : PS_EOF;
}

KSReaderStatus KSScriptReader::skipspace() {
    for (;;) {
        switch (classat(current)) {
        case CC_SPACE:
            ++current;
            ++column;
            break;
        case CC_EOF:
            return PS_EOF;
        case CC_EOL:
        case CC_SEMICOLON:
            return PS_EOL;
        case CC_COMMENT:
            return skipcomment();
        case CC_MINUS:
            if (current + 1 < end && current[1] == '-') return skipcomment();
            return PS_NORMAL;
        case CC_OPERATOR: {
            if (*current != '/' || current + 1 >= end) return PS_NORMAL;
            if (current[1] == '/') return skipcomment();
            if (current[1] != '*') return PS_NORMAL;
            // A block comment. The search for "*/" starts at the "*" of the
            // opening pair, so "/*/" is a whole comment.
            const char* p = current + 1;
            uint32_t l = line, c = column + 1;
            for (;;) {
                if (p >= end || *p == '\0') return PS_ERROR; // position left at "/*"
                if (*p == '*' && p + 1 < end && p[1] == '/') break;
                if (*p == '\n') {
                    ++l;
                    c = 1;
                } else {
                    ++c;
                }
                ++p;
            }
            current = p + 2;
            line = l;
            column = c + 2;
            break;
        }
        case CC_CONTINUATION: {
            // The rest of the line is dropped and the next line joins this one.
            const char* p = current;
            while (p < end && *p != '\n' && *p != '\0')
                ++p;
            if (p >= end || *p == '\0') {
                column += uint32_t(p - current);
                current = p;
                return PS_EOF;
            }
            current = p + 1;
            ++line;
            column = 1;
            break;
        }
        default:
            return PS_NORMAL;
        }
    }
}

KSReaderStatus KSScriptReader::next(KSCharClass& type) {
    token.length = 0;
    KSReaderStatus status = skipspace();
    if (status != PS_NORMAL) {
        token.ptr = current;
        if (status == PS_ERROR && KSperror) KSperror->addsp(PE_BLOCK_COMMENT, *this);
        return status;
    }
    const char* start = current;
    KSCharClass cls = classat(start);
    if (start != tokenstart) {
        prevstart = tokenstart;
        tokenstart = start;
    }
    tokenclass = cls;
    type = cls;
    if (!tokenbuffer) {
        reserve(0);
        tokenbuffer[0] = '\0';
    }

    const char* p = start;
    switch (cls) {
    case CC_OPERATOR: {
        while (classat(p) == CC_OPERATOR)
            ++p;
        size_t n = size_t(p - start);
        reserve(n);
        std::memcpy(tokenbuffer.get(), start, n);
        tokenbuffer[n] = '\0';
        break;
    }
    case CC_WORD: {
        for (KSCharClass c = cls; c == CC_WORD || c == CC_NUMBER; c = classat(p))
            ++p;
        size_t n = size_t(p - start);
        reserve(n);
        char* out = tokenbuffer.get();
        for (size_t i = 0; i < n; ++i)
            out[i] = char(kstolower((unsigned char)start[i]));
        out[n] = '\0';
        break;
    }
    case CC_NUMBER:
        // Hex digits and "x" belong to the number, and one sign after an
        // exponent: 0x1F, 1e+5 and 12abc are single tokens.
        while (p < end && isnumberbyte((unsigned char)*p)) {
            char c = *p++;
            if ((c == 'e' || c == 'E') && p < end && (*p == '+' || *p == '-')) ++p;
        }
        break;
    case CC_QUOTE: {
        ++p;
        token.ptr = p;
        for (;;) {
            // A literal holds any byte but the quote and the line feed, a
            // NUL too: texts are counted.
            if (p >= end || *p == '\n') {
                // The literal ends with its line: the position stays there.
                column += uint32_t(p - start);
                current = p;
                if (KSperror) KSperror->addsp(PE_QUOTE, *this);
                return PS_ERROR;
            }
            if (*p == '"') break;
            // An escape takes the next byte into the literal, but never the
            // line feed or the end: a literal does not run on to the next line.
            if (escapes && KScharclasses[(unsigned char)*p] == CC_CONTINUATION && p + 1 < end &&
                p[1] != '\n')
                p += 2;
            else
                ++p;
        }
        token.length = uint32_t(p - token.ptr);
        current = p + 1;
        column += uint32_t(current - start);
        return PS_NORMAL;
    }
    default: // "-", parentheses, brackets and the comma: one byte
        ++p;
        reserve(1);
        tokenbuffer[0] = *start;
        tokenbuffer[1] = '\0';
        break;
    }
    token = KSString(start, uint32_t(p - start));
    current = p;
    column += uint32_t(p - start);
    return PS_NORMAL;
}

KSReaderStatus KSScriptReader::skipline() {
    bool inquote = false;
    const char* p = current;
    for (; p < end && (*p != '\0' || inquote); ++p) {
        if (*p == '\n') {
            current = tokenstart = p + 1;
            // Stepping back never crosses into the line before: the line
            // count would not follow.
            prevstart = current;
            ++line;
            column = 1;
            return PS_NORMAL;
        }
        if (*p == '"') {
            inquote = !inquote;
        } else if (*p == ';' && !inquote) {
            column += uint32_t(p + 1 - current);
            current = p + 1;
            return PS_NORMAL;
        }
    }
    column += uint32_t(p - current);
    current = p;
    return PS_EOF;
}

KSReaderStatus KSScriptReader::skipeol(KSCharClass& type) {
    KSReaderStatus status;
    while ((status = next(type)) == PS_EOL)
        skipline();
    return status;
}

KSReaderStatus KSScriptReader::lookup(KSTableKind kind, const KSToken*& row) const {
    row = nullptr;
    if (token.length == 0 || !tokenbuffer) return PS_NO_MATCH;
    row = kslookuptoken(kind, tokenbuffer.get());
    return row ? PS_NORMAL : PS_NO_MATCH;
}

KSReaderStatus KSScriptReader::skiptoken(KSTableKind kind, KSTokenType type, uint32_t which) {
    KSCharClass cls;
    KSReaderStatus status = next(cls);
    if (status != PS_NORMAL) return status;
    switch (cls) {
    case CC_OPERATOR:
    case CC_MINUS:
    case CC_LPAREN:
    case CC_RPAREN:
    case CC_WORD: {
        const KSToken* row;
        if (lookup(kind, row) == PS_NORMAL && row->type == type &&
            (which == 0 || uint16_t(row->which) == uint16_t(which)))
            return PS_NORMAL;
        break;
    }
    default:
        break;
    }
    backup();
    return PS_NO_MATCH;
}

void KSScriptReader::backup() {
    if (current != tokenstart) {
        column -= uint32_t(current - tokenstart);
        current = tokenstart;
    } else {
        column -= uint32_t(tokenstart - prevstart);
        current = prevstart;
    }
    token.length = 0;
}

const KSConstant* KSScriptReader::findconstant() const {
    return tokenbuffer ? ksfindconstant(tokenbuffer.get()) : nullptr;
}

KSReaderStatus KSScriptReader::lookupconstant(KSExpression** e) {
    *e = nullptr;
    if (tokenclass != CC_WORD || token.length == 0) return PS_NO_MATCH;
    if (handler) {
        if (handler->findconstant(token, e) == PS_NORMAL) return PS_NORMAL;
    } else if (hlist) {
        if (hlist->findconstant(token, e) == PS_NORMAL) return PS_NORMAL;
    }
    const KSConstant* c = findconstant();
    if (!c) return PS_NO_MATCH;
    // The table lives for the whole run, so literals share its text.
    KSString text(c->text, c->length);
    *e = c->hasnumber ? new KSLiteral(text, c->number, true) : KSLiteral::textonly(text, true);
    return PS_NORMAL;
}

bool KSScriptReader::skipword(const char* word) {
    // Anything else leaves the reader exactly where it was, line ends included.
    KSReaderPosition pos = getposition();
    KSCharClass type;
    if (next(type) == PS_NORMAL && type == CC_WORD && std::strcmp(gettokenbuffer(), word) == 0)
        return true;
    setposition(pos);
    return false;
}

#include "commands/filtercmd.h"

#include <cstring>

#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"

namespace {

inline uint8_t fold(uint8_t c) { return kslowerchar(c); }

// The bytes before the first NUL.
KSString uptonul(KSString s) {
    const void* nul = s.length ? std::memchr(s.ptr, 0, s.length) : nullptr;
    return nul ? KSString(s.ptr, uint32_t(static_cast<const char*>(nul) - s.ptr)) : s;
}

}  // namespace

// ---- the wildcard pattern ----------------------------------------------------------

KSWildcard::KSWildcard(KSString text, bool cs) : casesensitive(cs) {
    KSString p = uptonul(text);
    const auto* b = reinterpret_cast<const uint8_t*>(p.ptr);
    uint32_t n = p.length;
    for (uint32_t i = 0; i < n;) {
        uint8_t c = b[i++];
        if (c == '*') {
            // A run of stars is one star.
            if (elements.empty() || elements.back().kind != W_STAR) elements.push_back({W_STAR, 0, 0});
        } else if (c == '?') {
            elements.push_back({W_ANY, 0, 0});
        } else if (c == '[') {
            std::bitset<256> members;
            bool negated = i < n && b[i] == '!';
            if (negated) i++;
            bool first = true;
            bool closed = false;
            bool haveprevious = false;
            uint8_t previous = 0;
            while (i < n) {
                uint8_t m = b[i];
                if (m == ']' && !first) {
                    i++;
                    closed = true;
                    break;
                }
                if (m == '-' && haveprevious && i + 1 < n && b[i + 1] != ']') {
                    // A range; the member before it stays the start of any
                    // further hyphen.
                    for (unsigned v = previous; v <= b[i + 1]; v++) members.set(v);
                    i += 2;
                } else {
                    members.set(m);
                    previous = m;
                    haveprevious = true;
                    i++;
                }
                first = false;
            }
            if (!closed) {
                valid = false;
                return;
            }
            if (negated) members.flip();
            elements.push_back({W_SET, 0, uint32_t(sets.size())});
            sets.push_back(members);
        } else {
            elements.push_back({W_BYTE, casesensitive ? c : fold(c), 0});
        }
    }
}

bool KSWildcard::matches(const Element& e, uint8_t c) const {
    switch (e.kind) {
    case W_ANY: return true;
    case W_SET: return sets[e.set].test(c);
    case W_BYTE: return e.byte == (casesensitive ? c : fold(c));
    case W_STAR: break;
    }
    return false;
}

bool KSWildcard::match(KSString text) const {
    if (!valid) return false;
    KSString line = uptonul(text);
    const auto* b = reinterpret_cast<const uint8_t*>(line.ptr);
    size_t n = line.length;
    size_t m = elements.size();
    size_t i = 0, j = 0;
    // Where the last star stands, and where in the line its run now ends.
    // A later star makes the earlier ones irrelevant: whatever they could
    // still take, the later one can take too.
    size_t star = SIZE_MAX, resume = 0;
    while (j < n) {
        if (i < m && elements[i].kind == W_STAR) {
            star = i++;
            resume = j;
            if (i == m) return true;  // a star at the end takes the rest
            continue;
        }
        if (i < m && matches(elements[i], b[j])) {
            i++;
            j++;
            continue;
        }
        if (star == SIZE_MAX) return false;
        // The star takes one byte more, up to the next place the element
        // after it can match.
        i = star + 1;
        j = ++resume;
        while (j < n && !matches(elements[i], b[j])) j = ++resume;
    }
    while (i < m && elements[i].kind == W_STAR) i++;
    return i == m;
}

// ---- filter ------------------------------------------------------------------------

KSFilter::~KSFilter() {
    delete container;
    delete pattern;
}

KSReaderStatus KSFilter::parse(KSScriptReader& sp) {
    initpoint(sp);
    container = new KSChunk(true);
    if (container->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_FILTER_CONTAINER);
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return ksparseerror(sp, PE_FILTER_WITH);
    if (st == PS_NORMAL && type == CC_WORD && std::strcmp(sp.gettokenbuffer(), "without") == 0) without = true;
    else if (!(st == PS_NORMAL && type == CC_WORD && std::strcmp(sp.gettokenbuffer(), "with") == 0))
        sp.setposition(pos);
    if (ksparseexpression(sp, false, true, pattern) != PS_NORMAL) return ksparseerror(sp, PE_FILTER_PATTERN);
    return PS_NORMAL;
}

KSExecStatus KSFilter::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (container->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_FILTER_CONTAINER, line, column);
        return ES_ERROR;
    }
    KSExecContext pc(ep);
    if (pattern->eval(pc) != ES_NORMAL) {
        KSeerror->addpos(EE_FILTER_PATTERN, line, column);
        return ES_ERROR;
    }
    KSWildcard wildcard(pc.gettext(), ep.casesensitive);
    KSString text = ctx.gettext();
    KSValue result;
    char* start = result.newtext(text.length);
    char* out = start;
    // Runs of line feeds are one separator: empty lines never reach the
    // output, which has no line feed after its last line.
    for (uint32_t at = 0; at < text.length;) {
        const void* lf = std::memchr(text.ptr + at, '\n', text.length - at);
        uint32_t end = lf ? uint32_t(static_cast<const char*>(lf) - text.ptr) : text.length;
        KSString lineof(text.ptr + at, end - at);
        if (lineof.length && wildcard.match(lineof) != without) {
            if (out != start) *out++ = '\n';
            std::memcpy(out, lineof.ptr, lineof.length);
            out += lineof.length;
        }
        at = end + 1;
    }
    result.narrow(0, uint32_t(out - start));
    ctx.setvalue(std::move(result));
    if (container->set(ctx, PT_INTO) != ES_NORMAL) {
        KSeerror->addpos(EE_FILTER_STORE, line, column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

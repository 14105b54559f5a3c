#include "commands/replacecmd.h"

#include <cstring>

#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/textconvert.h"

namespace {

// Whether a text holds a letter that has another case.
bool hascase(KSString s) {
    for (uint32_t i = 0; i < s.length; i++)
        if (KSothercase[(unsigned char)s.ptr[i]] != (unsigned char)s.ptr[i]) return true;
    return false;
}

// Finds the next occurrence of a non-empty needle in hay from `from`; the
// offset, or hay.length when there is none. Without case, the letters of
// the engine's set match in either case; the next place of each case of the
// first byte is remembered, so that a whole scan stays linear.
class Finder {
public:
    Finder(KSString hay, KSString needle, bool casesensitive)
        : hay(hay), needle(needle), exact(casesensitive || !hascase(needle)) {
        if (!exact) {
            unsigned char c = (unsigned char)needle.ptr[0];
            lower = char(c);
            upper = char(KSothercase[c]);
            nextlower = find(lower, 0);
            nextupper = upper == lower ? hay.length : find(upper, 0);
        }
        last = hay.length - needle.length;  // the last place a match can start
    }

    uint32_t next(uint32_t from) {
        if (exact) {
            if (from > last) return hay.length;
            const void* hit = memmem(hay.ptr + from, hay.length - from, needle.ptr, needle.length);
            return hit ? uint32_t(static_cast<const char*>(hit) - hay.ptr) : hay.length;
        }
        for (;;) {
            if (from > last) return hay.length;
            if (nextlower < from) nextlower = find(lower, from);
            if (nextupper < from) nextupper = upper == lower ? hay.length : find(upper, from);
            uint32_t at = nextlower < nextupper ? nextlower : nextupper;
            if (at > last) return hay.length;
            if (kscomparetextnocase(hay.ptr + at + 1, needle.ptr + 1, needle.length - 1) == 0) return at;
            from = at + 1;
        }
    }

    // The number of bytes that could start an occurrence (an upper bound of
    // the number of occurrences).
    uint32_t countstarts() const {
        uint32_t n = count(exact ? needle.ptr[0] : lower);
        if (!exact && upper != lower) n += count(upper);
        return n;
    }

private:
    uint32_t find(char c, uint32_t from) const {
        const void* hit = std::memchr(hay.ptr + from, c, hay.length - from);
        return hit ? uint32_t(static_cast<const char*>(hit) - hay.ptr) : hay.length;
    }
    uint32_t count(char c) const {
        uint32_t n = 0;
        for (uint32_t at = find(c, 0); at < hay.length; at = find(c, at + 1)) n++;
        return n;
    }

    KSString hay;
    KSString needle;
    bool exact;
    char lower = 0;
    char upper = 0;
    uint32_t last = 0;
    uint32_t nextlower = 0;
    uint32_t nextupper = 0;
};

}  // namespace

KSReplace::~KSReplace() {
    delete oldtext;
    delete newtext;
    delete container;
}

KSReaderStatus KSReplace::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, oldtext) != PS_NORMAL) return ksparseerror(sp, PE_REPLACE_TEXT);
    sp.skipword("with");
    if (ksparseexpression(sp, false, true, newtext) != PS_NORMAL) return ksparseerror(sp, PE_REPLACE_TEXT);
    sp.skipword("in");
    container = new KSChunk(true);
    if (container->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_REPLACE_CONTAINER);
    return PS_NORMAL;
}

KSExecStatus KSReplace::exec(KSExecContext& ep) {
    KSExecContext oc(ep);
    if (oldtext->eval(oc) != ES_NORMAL || oc.gettext().empty()) {
        KSeerror->addpos(EE_REPLACE_OLD, line, column);
        return ES_ERROR;
    }
    KSExecContext nc(ep);
    if (newtext->eval(nc) != ES_NORMAL) {
        KSeerror->addpos(EE_REPLACE_NEW, line, column);
        return ES_ERROR;
    }
    KSExecContext ctx(ep);
    if (container->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_REPLACE_CONTAINER, line, column);
        return ES_ERROR;
    }
    KSString from = oc.gettext();
    KSString to = nc.gettext();
    KSString text = ctx.gettext();
    if (from.length > text.length) return ES_NORMAL;

    if (from.length == 1 && to.length == 1) {
        // One byte for another: the text keeps its length, made in one pass.
        auto f = (unsigned char)from.ptr[0];
        char a = char(f), b = char(ep.casesensitive ? f : KSothercase[f]);
        if (std::memchr(text.ptr, a, text.length) || (b != a && std::memchr(text.ptr, b, text.length))) {
            KSValue result;
            ksmapbyte(text.ptr, result.newtext(text.length), text.length, a, b, to.ptr[0]);
            ctx.value = std::move(result);
        }
        return store(ctx);
    }
    Finder finder(text, from, ep.casesensitive);
    uint32_t at = finder.next(0);
    if (at < text.length) {
        // Room for the result: the text itself when it does not grow,
        // otherwise the growth for every byte that could start a match.
        uint64_t size = text.length;
        if (to.length > from.length) {
            const uint64_t growth = to.length - from.length;
            size += uint64_t(finder.countstarts()) * growth;
            if (size > KStextlimit) {
                // The starts may count far more than match: count the
                // matches themselves (a finder of its own, as one only
                // moves forward).
                Finder counter(text, from, ep.casesensitive);
                uint64_t matches = 0;
                for (uint32_t m = at; m < text.length; m = counter.next(m + from.length)) matches++;
                size = text.length + matches * growth;
            }
        }
        if (size > KStextlimit) {  // the container is left as it was
            KSeerror->addpos(EE_TEXT_TOO_LONG, line, column);
            KSeerror->addpos(EE_REPLACE_STORE, line, column);
            return ES_ERROR;
        }
        KSValue result;
        char* start = result.newtext(uint32_t(size));
        char* dst = start;
        uint32_t done = 0;
        while (at < text.length) {
            std::memcpy(dst, text.ptr + done, at - done);
            dst += at - done;
            if (to.length) std::memcpy(dst, to.ptr, to.length);
            dst += to.length;
            done = at + from.length;
            at = finder.next(done);
        }
        std::memcpy(dst, text.ptr + done, text.length - done);
        dst += text.length - done;
        result.narrow(0, uint32_t(dst - start));
        ctx.value = std::move(result);
    }
    return store(ctx);
}

KSExecStatus KSReplace::store(KSExecContext& ctx) {
    if (container->set(ctx, PT_INTO) != ES_NORMAL) {
        KSeerror->addpos(EE_REPLACE_STORE, line, column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

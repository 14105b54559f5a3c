#include "object/sortkeys.h"

#include <cfloat>
#include <cstring>

#include "object/dates.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/kstring.h"
#include "script/textconvert.h"
#include "script/variable.h"

namespace {

// The numeric key of a text: its leading run of digits, points and signs;
// the lowest value when that is no number.
double numerickey(KSString s) {
    uint32_t n = 0;
    while (n < s.length && ((s.ptr[n] >= '0' && s.ptr[n] <= '9') || s.ptr[n] == '.' || s.ptr[n] == '-' ||
                            s.ptr[n] == '+'))
        n++;
    double d;
    if (n == 0 || !ksstringtonumber(KSString(s.ptr, n), d)) return -DBL_MAX;
    return d;
}

// The date key of a value: its seconds; the lowest value when it is no date.
double datekey(const KSExecContext& ep, const KSValue& v) {
    double seconds;
    return ksdatesortkey(ep, v, seconds) ? seconds : -DBL_MAX;
}

}  // namespace

namespace {

// The chunk a key expression is when it picks fixed parts of "each".
bool directkey(KSExpression* key, KSExecContext& ep, KSFixedParts& parts) {
    auto* chunk = dynamic_cast<KSChunk*>(key);
    return chunk && KSeachvar && chunk->fixedparts(KSeachvar, ep, parts);
}

// Lower-cases n bytes by the case pairs of the engine's set: eight ASCII
// bytes at a step while none has its top bit set, the others one by one.
void foldtext(const char* from, char* to, uint32_t n) {
    constexpr uint64_t HIGH = 0x8080808080808080ull;
    uint32_t j = 0;
    for (; n - j >= 8; j += 8) {
        uint64_t w;
        std::memcpy(&w, from + j, 8);
        if (w & HIGH) {
            for (uint32_t k = 0; k < 8; k++) to[j + k] = char(kslowerchar((unsigned char)from[j + k]));
            continue;
        }
        // Top bit of each byte: at least 'A', and more than 'Z'.
        uint64_t atleasta = w + 0x3F3F3F3F3F3F3F3Full;
        uint64_t abovez = w + 0x2525252525252525ull;
        w |= ((atleasta & ~abovez) & HIGH) >> 2;
        std::memcpy(to + j, &w, 8);
    }
    for (; j < n; j++) to[j] = char(kslowerchar((unsigned char)from[j]));
}

}  // namespace

bool KSSortKeys::build(KSExecContext& ep, const KSValue& text, const KSSortSpan* spans, uint32_t count,
                       uint32_t sorttype, KSExpression* key) {
    type = sorttype;
    records.assign(count, KSSortRecord{});
    bool textual = type == SORT_TEXT || type == SORT_INTERNATIONAL;
    keys.clear();
    KSFixedParts parts;
    bool direct = key && directkey(key, ep, parts);
    bool evaluated = key && !direct;
    if (textual && evaluated) keys.resize(count);
    const char* base = text.hastext() ? text.textptr() : "";
    for (uint32_t i = 0; i < count; i++) {
        KSSortRecord& r = records[i];
        r.item = i;
        KSString piece(base + spans[i].start, spans[i].length);
        if (direct) piece = KSChunk::pickpiece(ep, piece, parts);
        KSValue value;
        if (evaluated) {
            value = text;
            value.narrow(spans[i].start, spans[i].start + spans[i].length);
            if (KSeachvar) KSeachvar->settextref(value);
            KSExecContext kc(ep);
            KSExecStatus st = key->eval(kc);
            if (st != ES_NORMAL) {
                if (KSeachvar) KSeachvar->clear();
                return false;
            }
            if (type == SORT_DATETIME) {
                r.number = datekey(ep, kc.value);
                continue;
            }
            if (!textual && kc.value.hasnumber()) {
                r.number = kc.value.number();
                continue;
            }
            kc.gettext();
            value = std::move(kc.value);
            if (!value.hastext()) value.setempty();
            if (textual) {
                keys[i] = std::move(value);
                piece = keys[i].hastext() ? keys[i].textview() : KSString();
            } else {
                piece = value.textview();
            }
        }
        if (textual) {
            r.text = piece.ptr;
            r.length = piece.length;
        } else if (type == SORT_DATETIME) {
            // A slice of the element, as a key expression would give it.
            if (!evaluated) {
                value = text;
                uint32_t at = uint32_t(piece.ptr - base);
                value.narrow(at, at + piece.length);
            }
            r.number = datekey(ep, value);
        } else {
            r.number = numerickey(piece);
        }
    }
    if (key && KSeachvar) KSeachvar->clear();

    // Without caseSensitive, text keys compare in lower case: one folded copy
    // of all the keys, the records pointing into it.
    folded.reset();
    if (textual && !ep.casesensitive) {
        size_t total = 0;
        for (const KSSortRecord& r : records) total += r.length;
        folded.reset(new char[total ? total : 1]);
        char* p = folded.get();
        for (KSSortRecord& r : records) {
            foldtext(r.text, p, r.length);
            r.text = p;
            p += r.length;
        }
    }
    return true;
}

void KSSortKeys::sort(uint32_t direction) { kssortrecords(records.data(), uint32_t(records.size()), direction, type); }

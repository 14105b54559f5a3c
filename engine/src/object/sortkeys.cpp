#include "object/sortkeys.h"

#include <cfloat>

#include "object/dates.h"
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

void KSSortKeys::build(KSExecContext& ep, uint32_t count, uint32_t sorttype, KSExpression* key,
                       const std::function<KSValue(uint32_t)>& element) {
    type = sorttype;
    records.assign(count, KSSortRecord{});
    bool textual = type == SORT_TEXT || type == SORT_INTERNATIONAL;
    keys.clear();
    if (textual) keys.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        KSSortRecord& r = records[i];
        r.item = i;
        KSValue value = element(i);
        if (key) {
            if (KSeachvar) KSeachvar->settextref(value);
            KSExecContext kc(ep);
            KSerrorlock++;
            KSExecStatus st = key->eval(kc);
            KSerrorlock--;
            if (st != ES_NORMAL) kc.clear();
            if (type == SORT_DATETIME) {
                r.number = datekey(ep, kc.value);
                continue;
            }
            if (!textual && st == ES_NORMAL && kc.value.hasnumber()) {
                r.number = kc.value.number();
                continue;
            }
            kc.gettext();
            value = std::move(kc.value);
            if (!value.hastext()) value.setempty();
        }
        if (textual) {
            keys[i] = std::move(value);
            KSString k = keys[i].hastext() ? keys[i].textview() : KSString();
            r.text = k.ptr;
            r.length = k.length;
        } else if (type == SORT_DATETIME) {
            r.number = datekey(ep, value);
        } else {
            r.number = numerickey(value.hastext() ? value.textview() : KSString());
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
        bool international = type == SORT_INTERNATIONAL;
        for (KSSortRecord& r : records) {
            for (uint32_t j = 0; j < r.length; j++) {
                unsigned char c = (unsigned char)r.text[j];
                p[j] = char(international ? ksromanlower(c) : kstolower(c));
            }
            r.text = p;
            p += r.length;
        }
    }
}

void KSSortKeys::sort(uint32_t direction) { kssortrecords(records.data(), uint32_t(records.size()), direction, type); }

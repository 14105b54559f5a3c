/*
 * Sorts the cards of a stack, or the lines or items of a container, by their text or by a key
 * expression. KSSort::parse gathers what to sort, the container, the order and the type in free
 * order until "by" or a foreign token ends the statement. exec then takes one of three ways: cards
 * are sorted by their stack, a field by the field service when one is installed, and other
 * containers by being evaluated, sorted in sorttext and set again. sorttext is static and takes
 * its settings as arguments, so it depends on no statement.
 */
#include "commands/sortcmd.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "object/sortkeys.h"
#include "object/control.h"
#include "object/fieldservices.h"
#include "object/object.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "object/stack.h"

namespace {

// What is sorted (chunk type ids).
constexpr int32_t WHAT_NOTHING = 57;
// These numbers have to agree with the header, where what starts as a plain 57.
constexpr int32_t WHAT_LINES = 58;
constexpr int32_t WHAT_ITEMS = 59;
constexpr int32_t WHAT_CARDS = 44;
constexpr int32_t WHAT_MARKED = 45;

}  // namespace

KSSort::~KSSort() {
    delete container;
    delete key;
}

KSReaderStatus KSSort::parse(KSScriptReader& sp) {
    initpoint(sp);
    for (;;) {
        KSCharClass ctype;
        KSReaderStatus st = sp.next(ctype);
        if (st == PS_ERROR) return PS_ERROR;
        if (st != PS_NORMAL) break;
        const KSToken* te = nullptr;
        // te is filled only when the lookup succeeds, so the tests below read it only after
        // sortword has been found true.
        bool sortword = ctype == CC_WORD && sp.lookup(KT_SORT, te) == PS_NORMAL;
        if (!sortword || te->which == SORT_OF) {
            if (!sortword) {
                if (container) {
                    sp.backup();  // not ours: the statement ends here
                    break;
                }
                sp.backup();
            }
            // A later "of" replaces the container read before, so the earlier one is freed first.
            delete container;
            container = new KSChunk(true);
            if (container->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_SORT_CONTAINER);
            continue;
        }
        switch (te->which) {
        case SORT_BY:
            // "sort by" with neither a container nor a kind means the cards of the default stack.
            // With a container the kind stays open, and exec then treats it as lines.
            if (what == WHAT_NOTHING && !container) what = WHAT_CARDS;
            // The key is the last part of the statement: words after it are not read as sort
            // options.
            if (ksparseexpression(sp, false, true, key) != PS_NORMAL) return ksparseerror(sp, PE_SORT_KEY);
            return PS_NORMAL;
        case SORT_LINES:
            what = WHAT_LINES;
            break;
        case SORT_ITEMS:
            what = WHAT_ITEMS;
            break;
        case SORT_MARKED:
            what = WHAT_MARKED;
            break;
        case SORT_CARDS:
            // In "marked cards" the first word has set 45, which the second must not turn back
            // into 44.
            if (what != WHAT_MARKED) what = WHAT_CARDS;
            break;
        case SORT_TEXT:
        case SORT_NUMERIC:
        case SORT_INTERNATIONAL:
        case SORT_DATETIME:
            type = te->which;
            break;
        case SORT_ASCENDING:
        case SORT_DESCENDING:
            direction = te->which;
            break;
        default:
            break;
        }
    }
    if (!container && what == WHAT_NOTHING) return ksparseerror(sp, PE_SORT_NOTHING);
    return PS_NORMAL;
}

bool KSSort::sorttext(KSExecContext& ep, const KSValue& text, bool items, uint32_t direction, uint32_t type,
                      KSExpression* key, KSValue& out) {
    char delimiter = items ? ep.itemdelimiter : ep.linedelimiter;
    // The spans built below point into this text, so out has to be a different value: it is filled
    // while the text is still being read.
    const char* base = text.textptr();
    uint32_t length = text.textlength();
    // Without a delimiter there are no elements to reorder, and the text is copied as it is.
    if (delimiter == '\0') {
        out = text;
        return true;
    }

    // The elements, pointing into the text.
    std::vector<KSSortSpan> spans;
    {
        // A first pass counts the delimiters so that the vector is allocated once: n delimiters
        // make n + 1 elements.
        size_t n = 1;
        for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, delimiter, length - (p - base))));
             p++)
            n++;
        spans.reserve(n);
    }
    // With commas, "b,a," gives the spans 0+1, 2+1 and 4+0, so a trailing delimiter makes an empty
    // last element. An empty text gives one empty span.
    for (uint32_t at = 0;;) {
        const void* hit = std::memchr(base + at, delimiter, length - at);
        uint32_t end = hit ? uint32_t(static_cast<const char*>(hit) - base) : length;
        spans.push_back({at, end - at});
        if (!hit) break;
        at = end + 1;
    }
    // An empty last line stays last.
    bool keeplast = !items && spans.back().length == 0;
    // For the lines b and a, each with a line end, there are three spans; the empty last one is
    // left out and two are sorted.
    uint32_t count = uint32_t(spans.size()) - (keeplast ? 1 : 0);

    KSSortKeys keys;
    if (!keys.build(ep, text, spans.data(), count, type, key)) return false;
    keys.sort(direction);
    const std::vector<KSSortRecord>& records = keys.records;

    // The elements in their new order, joined by the delimiter: the length
    // stays the same.
    char* dst = out.newtext(length);
    for (uint32_t i = 0; i < count; i++) {
        if (i) *dst++ = delimiter;
        // A record's item is the element's index before sorting, which leads back to its span in
        // the old text.
        const KSSortSpan& s = spans[records[i].item];
        std::memcpy(dst, base + s.start, s.length);
        dst += s.length;
    }
    // Puts back the delimiter in front of the empty last line that was kept out of the sort. An
    // empty text has a count of 0 and gets none, which keeps the length right.
    if (keeplast && count) *dst++ = delimiter;
    return true;
}

KSExecStatus KSSort::exec(KSExecContext& ep) {
    if (!container && what == WHAT_NOTHING) {
        KSeerror->addpos(EE_SORT_NOTHING, line, column);
        return ES_ERROR;
    }
    int32_t sorting = what;
    KSObject* obj = nullptr;
    uint32_t partid = 0;
    if (container) {
        // Only a chunk that can name an object is tried as one: a variable or
        // expression is never resolved again here.
        if (container->hasobjectparts() || container->desttype >= CD_ME) {
            // Failing to find an object is no error at this point, since the container can still
            // be evaluated as a value. The lock is lowered again before the result is looked at.
            KSerrorlock++;
            bool found = container->getobj(ep, obj, partid, false);
            KSerrorlock--;
            // A button is handled by its value like a variable, so it is dropped as an object.
            if (!found || (obj && obj->gettype() == OT_BUTTON)) obj = nullptr;
        }
        if (obj && obj->gettype() >= OT_GROUP && (sorting == WHAT_CARDS || sorting == WHAT_MARKED))
            sorting = WHAT_LINES;
    }
    if (!container) obj = KSdefaultstack;
    if (sorting == WHAT_CARDS || sorting == WHAT_MARKED) {
        // stack stays null for a missing object or one of another type, and both then end in the
        // same error.
        auto* stack = obj && obj->gettype() == OT_STACK ? static_cast<KSStack*>(obj) : nullptr;
        if (!stack || !stack->sortcards(ep, direction, type, key, sorting == WHAT_MARKED)) {
            KSeerror->addpos(EE_SORT_FAILED, line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (!container) {
        // Lines or items of no container: nothing can hold them.
        KSeerror->addpos(EE_SORT_FAILED, line, column);
        return ES_ERROR;
    }
    // An object must be a field, and the whole of it: a part of a field's text is refused here
    // before the field service or the value path is tried.
    if (obj && (obj->gettype() != OT_FIELD || container->hastextparts())) {
        KSeerror->addpos(EE_SORT_FAILED, line, column);
        return ES_ERROR;
    }
    // A field sorts its own text: its lines keep their styles.
    if (obj && KSfieldservices.sort) {
        if (!KSfieldservices.sort(static_cast<KSControl*>(obj), ep, partid, sorting == WHAT_ITEMS, direction, type,
                                  key)) {
            KSeerror->addpos(EE_SORT_FAILED, line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    // Without the field class a field's text is sorted as a value and
    // stored back as plain text.
    KSExecContext ctx(ep);
    if (container->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_SORT_CONTAINER, line, column);
        return ES_ERROR;
    }
    // Called for its effect: it turns the value into text inside ctx before that value is copied.
    ctx.gettext();
    KSValue text = ctx.value;
    if (!text.hastext()) text.setempty();
    KSValue sorted;
    if (!sorttext(ctx, text, sorting == WHAT_ITEMS, direction, type, key, sorted)) {
        KSeerror->addpos(EE_SORT_FAILED, line, column);
        return ES_ERROR;
    }
    // The unsorted copy is no longer needed, so its text is let go before the sorted one is
    // stored.
    text.clear();
    ctx.value = std::move(sorted);
    // PT_INTO replaces the container's whole contents with the sorted text.
    if (container->set(ctx, PT_INTO) != ES_NORMAL) {
        KSeerror->addpos(EE_SORT_FAILED, line, column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

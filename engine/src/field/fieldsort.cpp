// Sorting the lines or items of a field's text by the sort command.
#include <string>
#include <vector>

#include "field.h"
#include "object/cardlist.h"
#include "object/fieldservices.h"
#include "object/sortkeys.h"
#include "script/execcontext.h"
#include "script/value.h"

namespace {

// The pieces of a text between the delimiters.
std::vector<KSSortSpan> split(const std::string& text, char delimiter) {
    std::vector<KSSortSpan> out;
    uint32_t at = 0;
    for (;;) {
        size_t hit = text.find(delimiter, at);
        uint32_t end = hit == std::string::npos ? uint32_t(text.size()) : uint32_t(hit);
        out.push_back({at, end - at});
        if (hit == std::string::npos) return out;
        at = end + 1;
    }
}

}  // namespace

bool KSField::sort(KSExecContext& ep, uint32_t cardid, bool items, uint32_t direction, uint32_t type,
                   KSExpression* key) {
    if (items && ep.itemdelimiter == '\0') return true;
    // The key expression may run scripts: the field is not deleted under
    // the sort, and a text changed meanwhile is left as the script made it.
    KSValue text = KSValue::text(KSString(gettext(cardid)));
    const std::string whole(text.textview().view());
    std::vector<KSSortSpan> spans = split(whole, items ? ep.itemdelimiter : '\n');
    // A last empty line stays last.
    bool keeplast = !items && spans.size() > 1 && spans.back().length == 0;
    uint32_t count = uint32_t(spans.size()) - (keeplast ? 1 : 0);
    KSSortKeys keys;
    running++;
    bool built = keys.build(ep, text, spans.data(), count, type, key);
    running--;
    // A key that failed leaves the text as it was.
    if (!built) return false;
    if (gettext(cardid) != whole) return true;
    keys.sort(direction);

    if (items) {
        std::string out;
        out.reserve(whole.size());
        for (uint32_t i = 0; i < count; i++) {
            if (i) out += ep.itemdelimiter;
            const KSSortSpan& s = spans[keys.records[i].item];
            out.append(whole, s.start, s.length);
        }
        settext(cardid, KSString(out), false, false);
        return true;
    }

    // Lines: the paragraphs themselves change places, runs and all.
    KSParagraph* r = gettextparagraphs(cardid);
    if (!r) return true;
    std::vector<KSParagraph*> old = ksringsnapshot(r);
    if (old.size() != spans.size()) return true;
    bool shown = r == paragraphs;
    KSCdata* d = nullptr;
    if (!shown) {
        d = getcarddata(cardtexts, cardid == 0 ? textcardid() : cardid, false);
        if (!d || ring(d->getparagraphs()) != r) return true;
        d->takeparagraphs();
    } else {
        if (KSactivefield == this) unselect();
        if (KSfoundfield == this) ksclearfound();
        dropfieldundo();
        removecursor();
    }
    for (KSParagraph* p : old) p->remove(r);
    // Paragraphs that change places move every place remembered in the ring.
    KSparagraphedits++;
    KSParagraph* sorted = nullptr;
    for (uint32_t i = 0; i < count; i++) old[keys.records[i].item]->appendto(sorted);
    if (keeplast) old.back()->appendto(sorted);
    if (!shown) {
        d->setparagraphs(sorted);
        return true;
    }
    paragraphs = sorted;
    firstvisible = focused = nullptr;
    resetscroll();
    recompute();
    redraw(rect);
    return true;
}

// A field's styled-text properties: htmlText, rtfText and unicodeText of a
// card's text, read through the exporters and set through the importers.
#include <algorithm>
#include <iterator>

#include "field/field.h"
#include "field/textformats.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "object/fieldservices.h"
#include "object/propertytable.h"
#include "object/undo.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/variable.h"

KSParagraph* KSField::gettextparagraphs(uint32_t cardid) {
    if (isshown(cardid)) return paragraphs;
    cardid = textkey(cardid);
    KSCdata* d = getcarddata(cardtexts, cardid, false);
    if (!d) return nullptr;
    if (d->isstring() || !d->getparagraphs()) d->setparagraphs(kstexttoparagraphs(KSString(d->gettext()), this));
    return ring(d->getparagraphs());
}

namespace {

// A styled-text format: how paragraphs are written out in it and how a text
// in it is read (an HTML title into the label).
struct StyledFormat {
    uint16_t which;
    void (*exporter)(KSParagraph* ring, std::string& out);
    KSParagraph* (*importer)(KSString text, KSField& f, std::string* label);
};

constexpr StyledFormat styledformats[] = {
    {P_HTML_TEXT, [](KSParagraph* r, std::string& out) { ksexporthtml(r, nullptr, out); },
     [](KSString t, KSField& f, std::string* label) { return ksimporthtml(t, &f, label); }},
    {P_RTF_TEXT, [](KSParagraph* r, std::string& out) { ksexportrtf(r, nullptr, out); },
     [](KSString t, KSField& f, std::string*) { return ksimportrtf(t, &f); }},
    {P_UNICODE_TEXT, [](KSParagraph* r, std::string& out) { ksexporttext(r, nullptr, true, out); },
     [](KSString t, KSField& f, std::string*) { return kstexttoparagraphs(t, &f, true); }},
};
constexpr KSPropertyTable<StyledFormat> styledtable(styledformats);

// The format of a property: unicodeText's for one that has none.
const StyledFormat& styledformat(uint32_t which) {
    const StyledFormat* f = styledtable.find(which);
    return f ? *f : styledformats[std::size(styledformats) - 1];
}

}  // namespace

void KSField::gettextprop(uint32_t cardid, uint32_t which, KSExecContext& ep) {
    std::string out;
    KSParagraph* ring = gettextparagraphs(cardid);
    KSParagraph* own = nullptr;
    // A card without text reads as one empty paragraph.
    if (!ring) ring = own = new KSParagraph(this);
    styledformat(which).exporter(ring, out);
    delete own;
    ep.copysvalue(KSString(out));
}

void KSField::setparagraphs(uint32_t cardid, KSParagraph* ring) {
    setparagraphs(ring, cardid);
    state &= ~FS_CHANGED;
}

namespace {

// Refused while another import into the field runs (its images loading or
// its scripts running).
bool importbusy(KSField& f) {
    if (!(f.getstate() & FS_IMPORTING)) return false;
    if (KSresultvar) KSresultvar->copytext(KSString("can't set HTMLtext while images are loading"));
    return true;
}

}  // namespace

namespace {

// Whether an imported ring, in place of removed of a text's count lines,
// leaves no more lines than a field holds; when not it is deleted and the
// error added.
bool fits(KSParagraph*& imported, uint64_t count, uint64_t removed) {
    uint64_t n = 0;
    if (KSParagraph* p = imported) {
        do {
            n++;
            p = p->getnext();
        } while (p != imported);
    }
    if (count - removed + n <= KSField::maxlines() + uint64_t(count > 0)) return true;
    ksdeleteparagraphs(imported);
    KSeerror->addpos(EE_TEXT_TOO_LONG, 0, 0);
    return false;
}

}  // namespace

bool KSField::setstyledtext(uint32_t cardid, uint32_t which, KSString text) {
    if (importbusy(*this)) return true;
    // UTF-16 text is looked at before it is read: each line feed makes a
    // paragraph.
    if (which == P_UNICODE_TEXT && linefeeds(text, true) >= maxlines()) {
        KSeerror->addpos(EE_TEXT_TOO_LONG, 0, 0);
        return false;
    }
    state |= FS_IMPORTING;
    KSParagraph* ring = styledformat(which).importer(text, *this, &label);
    state &= ~FS_IMPORTING;
    if (!fits(ring, 0, 0)) return false;
    state |= FS_IMPORTING;
    setparagraphs(cardid, ring);
    state &= ~FS_IMPORTING;
    return true;
}

// ---- ranges -------------------------------------------------------------------------

void KSField::getrangetext(KSParagraph* r, uint32_t which, KSExecContext& ep, uint32_t si, uint32_t ei) {
    // The range is exported from copies of its share of each paragraph, so
    // the text itself is never cut apart.
    KSTextIndex::Mark since = KSTextIndex::begin();
    KSParagraph* copy = copyrange(r, si, ei);
    std::string out;
    styledformat(which).exporter(copy, out);
    ksdeleteparagraphs(copy);
    KSTextIndex::copiesonly(since);
    ep.copysvalue(KSString(out));
}

bool KSField::setrangetext(uint32_t cardid, uint32_t which, KSString text, uint32_t si, uint32_t ei) {
    if (importbusy(*this)) return true;
    if (which == P_UNICODE_TEXT && linefeeds(text, true) >= maxlines()) {
        KSeerror->addpos(EE_TEXT_TOO_LONG, 0, 0);
        return false;
    }
    state |= FS_IMPORTING;
    KSParagraph* imported = styledformat(which).importer(text, *this, &label);
    state &= ~FS_IMPORTING;
    if (KSundos) KSundos->freestate();
    bool shown = isshown(cardid);
    KSCdata* d = nullptr;
    KSParagraph* local = nullptr;
    if (shown) {
        if (KSfoundfield == this) ksclearfound();
        if (KSactivefield == this) unselect();
        removecursor();
    } else {
        d = storedtext(cardid);
        local = ring(d->takeparagraphs());
    }
    KSParagraph*& r = shown ? paragraphs : local;
    uint32_t total = gettextlength(r) - 1;
    si = alignindex(r, std::min(si, total));
    ei = alignindex(r, std::clamp(ei, si, total));
    uint32_t removed = textindex.byindex(r, ei).number - textindex.byindex(r, si).number;
    if (!fits(imported, textindex.count(r), removed)) {
        if (!shown) d->setparagraphs(local);
        return false;
    }
    if (si != ei) deleterange(r, si, ei);
    // The first imported paragraph continues the text before the range and
    // the last is continued by the text after it.
    insertparagraphs(r, imported, si);
    // Runs alike on either side of a seam become one.
    for (KSParagraph* p : ksringsnapshot(r)) p->mergeblocks();
    state &= ~FS_CHANGED;
    if (!shown) {
        d->setparagraphs(local);
        return true;
    }
    resetscroll();
    recompute();
    redraw(rect);
    if (state & CS_KFOCUSED) replacecursor(false);
    return true;
}

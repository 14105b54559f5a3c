// A field's styled-text properties: htmlText, rtfText and unicodeText of a
// card's text, read through the exporters and set through the importers.
#include "field/field.h"
#include "field/textformats.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/variable.h"

KSParagraph* KSField::gettextparagraphs(uint32_t cardid) {
    if (cardid == 0 || getflag(FF_SHARED_TEXT)) cardid = textcardid();
    if (paragraphs && cardid == textcardid()) return paragraphs;
    KSCdata* d = getcarddata(cardtexts, cardid, false);
    if (!d) return nullptr;
    if (d->isstring() || !d->getparagraphs()) d->setparagraphs(kstexttoparagraphs(KSString(d->gettext()), this));
    return ring(d->getparagraphs());
}

void KSField::gettextprop(uint32_t cardid, uint32_t which, KSExecContext& ep) {
    std::string out;
    KSParagraph* ring = gettextparagraphs(cardid);
    KSParagraph* own = nullptr;
    // A card without text reads as one empty paragraph.
    if (!ring) ring = own = new KSParagraph(this);
    switch (which) {
    case P_HTML_TEXT: ksexporthtml(ring, nullptr, out); break;
    case P_RTF_TEXT: ksexportrtf(ring, nullptr, out); break;
    default: ksexporttext(ring, nullptr, true, out); break;
    }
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

bool KSField::sethtmltext(uint32_t cardid, KSString text) {
    if (importbusy(*this)) return false;
    state |= FS_IMPORTING;
    KSParagraph* ring = ksimporthtml(text, this, &label);
    setparagraphs(cardid, ring);
    state &= ~FS_IMPORTING;
    return true;
}

bool KSField::setrtftext(uint32_t cardid, KSString text) {
    if (importbusy(*this)) return false;
    state |= FS_IMPORTING;
    setparagraphs(cardid, ksimportrtf(text, this));
    state &= ~FS_IMPORTING;
    return true;
}

bool KSField::setunicodetext(uint32_t cardid, KSString text) {
    if (importbusy(*this)) return false;
    state |= FS_IMPORTING;
    setparagraphs(cardid, kstexttoparagraphs(text, this, true));
    state &= ~FS_IMPORTING;
    return true;
}

bool KSField::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    switch (which) {
    case P_HTML_TEXT:
    case P_RTF_TEXT:
    case P_UNICODE_TEXT: gettextprop(partid, which, ep); return true;
    case P_TEXT: ep.copysvalue(KSString(gettext(partid))); return true;
    case P_FORMATTED_TEXT: ep.copysvalue(KSString(getformattedtext())); return true;
    case P_HILITED_LINES: ep.copysvalue(KSString(gethilitedlines())); return true;
    default: return KSControl::getprop(partid, which, ep, key, effective);
    }
}

bool KSField::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                      bool effective) {
    switch (which) {
    case P_HTML_TEXT: sethtmltext(partid, ep.gettext()); return true;
    case P_RTF_TEXT: setrtftext(partid, ep.gettext()); return true;
    case P_UNICODE_TEXT: setunicodetext(partid, ep.gettext()); return true;
    case P_TEXT:
    case P_FORMATTED_TEXT:
        if (!ep.num2str()) return false;
        settext(partid, ep.gettext(), which == P_FORMATTED_TEXT, false);
        return true;
    case P_HILITED_LINES: return sethilitedlines(ep.gettext(), true);
    default: return KSControl::setprop(partid, which, ep, name, key, effective);
    }
}

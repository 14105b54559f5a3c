// Inline input: text an input method is still composing sits in the field
// as ordinary (UTF-16) text that is replaced on every update until the
// input method commits it; drawing underlines it and its converted clause.
// One composition exists at a time, in the field with the keyboard focus.
#include <algorithm>
#include <cstring>
#include <string>

#include "field.h"
#include "field/block.h"
#include "object/fieldservices.h"
#include "object/screen.h"
#include "object/stack.h"
#include "script/textconvert.h"

namespace {

struct Composition {
    KSField* field = nullptr;
    bool composing = false;
    uint32_t start = 0;      // index of the uncommitted text in the whole text
    uint16_t length = 0;     // its bytes
    uint16_t caret = 0;      // the caret's offset in it, in characters
    uint16_t clausefrom = 0;  // the clause being converted, in characters
    uint16_t clauseto = 0;
};
Composition composition;

}  // namespace

bool KSField::iscomposing() const { return composition.composing && composition.field == this; }

void KSField::startcomposition() {
    if (composition.composing && composition.field == this) return;
    if (composition.composing && composition.field) composition.field->stopcomposition(false, false);
    composition = {};
    composition.field = this;
    composition.composing = true;
    composition.start = getfocusindex();
}

void KSField::notecomposition(uint32_t at, uint32_t length) {
    if (!iscomposing()) return;
    composition.start = at;
    composition.length = uint16_t(std::min<uint32_t>(length, UINT16_MAX));
    composition.caret = std::min<uint16_t>(composition.caret, composition.length);
}

void KSField::setcompositioncursor(uint16_t offset) {
    if (!iscomposing()) return;
    composition.caret = offset;
    redraw(rect);
}

void KSField::setcompositionhilite(uint16_t start, uint16_t end) {
    if (!iscomposing()) return;
    if (start > end) std::swap(start, end);
    composition.clausefrom = start;
    composition.clauseto = end;
    redraw(rect);
}

void KSField::deletecomposition() {
    if (!iscomposing() || composition.length == 0 || !paragraphs) return;
    // The range stays inside the paragraph that holds its start, whatever
    // the text went through since.
    uint16_t offset = 0;
    KSParagraph* p = locate(std::min(composition.start, gettextlength()), offset);
    uint32_t length = composition.length;
    composition.length = 0;
    if (!p) return;
    uint16_t end = uint16_t(std::min<uint32_t>(uint32_t(offset) + length, p->gettextlength()));
    p->deletestring(offset, end);
    p->setfocusindex(offset);
    focused = p;
    focusedy = paragraphtoy(p);
    markchanged();
}

void KSField::stopcomposition(bool del, bool fix) {
    if (!iscomposing()) return;
    if (fix && KSscreen) {
        KSscreen->fixinputmethod();
        // Committing may have ended the composition already.
        if (!iscomposing()) return;
    }
    if (del && opened && paragraphs) {
        removecursor();
        deletecomposition();
        if (focused) updateparagraph(true, true, focused);
        replacecursor(true);
    }
    composition = {};
}

bool KSField::getcompositionpoint(KSPoint& point, uint16_t offset) {
    if (!iscomposing() || !paragraphs) return false;
    uint16_t start = 0;
    KSParagraph* p = locate(std::min(composition.start, gettextlength()), start);
    if (!p) return false;
    uint16_t at = p->getfocus();
    if (composition.length) {
        uint16_t size = p->indextoblock(start, false)->getcharsize();
        uint16_t chars = uint16_t(composition.length / size);
        if (offset == UINT16_MAX) offset = std::min(composition.caret, chars);
        if (offset > chars) return false;
        at = uint16_t(std::min<uint32_t>(uint32_t(start) + uint32_t(offset) * size, p->gettextlength()));
    }
    KSRectangle loc = p->indextoloc(at, alignment(), fixedheight(), fieldfont());
    int32_t x = textleft() + getalignoffset() - hscroll_ + borderwidth - 2 + loc.x;
    int32_t y = texttop() + paragraphtoy(p) + borderwidth - 6 + loc.y;
    point.x = int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
    point.y = int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX));
    return true;
}

KSParagraph* KSField::compositionmarks(KSParagraphMarks& marks) {
    if (!iscomposing() || composition.length == 0 || !paragraphs) return nullptr;
    uint16_t from = 0;
    KSParagraph* p = locate(std::min(composition.start, gettextlength()), from);
    if (!p) return nullptr;
    uint16_t to = uint16_t(std::min<uint32_t>(uint32_t(from) + composition.length, p->gettextlength()));
    marks.compfrom = from;
    marks.compto = to;
    if (composition.clauseto > composition.clausefrom) {
        uint16_t size = p->indextoblock(from, false)->getcharsize();
        marks.clausefrom = uint16_t(std::min<uint32_t>(from + uint32_t(composition.clausefrom) * size, to));
        marks.clauseto = uint16_t(std::min<uint32_t>(from + uint32_t(composition.clauseto) * size, to));
    }
    return p;
}

void KSField::setkeyboardscript() {
    if (!KSscreen) return;
    const char* wanted = nullptr;
    if (focused) {
        KSRangeAtts atts;
        const char* name;
        uint16_t size, style;
        KSFont* f;
        getfontattrs(name, size, style, f);
        atts.name = name ? name : "";
        uint16_t at = focused->getfocus();
        focused->getatts(at > 0 ? uint16_t(at - 1) : at, at, atts);
        wanted = KSscreen->fontnametoscript(atts.name.c_str());
    }
    if (!wanted) wanted = kscharsettoname(0);
    const char* current = KSscreen->getkeyboardscript();
    if (current && wanted && kscharsetfromname(KSString(current)) == kscharsetfromname(KSString(wanted))) return;
    if (!current && kscharsetfromname(KSString(wanted)) == 0) return;
    stopcomposition(false, true);
    KSscreen->setkeyboardscript(wanted);
}

// ---- the platform's input method -------------------------------------------------------------

namespace {

// The field composing takes the input: the one with the insertion point,
// while it has the keyboard focus and takes typing.
KSField* composingfield() {
    KSField* f = KSactivefield;
    if (!f || !f->getopened() || !f->getstate(CS_KFOCUSED) || f->getflag(FF_LOCK_TEXT)) return nullptr;
    return f;
}

// The charset committed text is for: that of its first character.
uint8_t charsetof(KSString units) {
    if (units.length < 2) return 0;
    uint16_t first;
    std::memcpy(&first, units.ptr, 2);
    uint8_t set = kscharsetofchar(first);
    return set ? set : uint8_t(CHARSET_UNICODE);
}

void compose(uint32_t step, KSString units, uint16_t caret, uint16_t clausefrom, uint16_t clauseto) {
    KSField* f = composingfield();
    if (!f) return;
    switch (step) {
    case CI_START:
        f->startcomposition();
        break;
    case CI_UPDATE:
        // An empty update after the end (a reset's echo) starts nothing.
        if (!f->iscomposing() && units.length < 2) return;
        f->startcomposition();
        if (units.length >= 2) {
            f->inserttext(KA_INSERT_UNICODE, units, charsetof(units));
        } else {
            f->stopcomposition(true, false);
            f->startcomposition();
        }
        f->setcompositioncursor(caret);
        f->setcompositionhilite(clausefrom, clauseto);
        break;
    case CI_DONE:
        f->stopcomposition(true, false);
        break;
    case CI_COMMIT:
        // The uncommitted text gives way to the committed, typed as keys are.
        f->stopcomposition(true, false);
        if (units.length >= 2) f->inserttext(KA_INSERT_UNICODE, units, charsetof(units));
        break;
    default:
        break;
    }
}

bool compositionpoint(int16_t& x, int16_t& y) {
    KSField* f = composingfield();
    KSPoint p{};
    if (!f || !f->getcompositionpoint(p, UINT16_MAX)) return false;
    x = p.x;
    y = p.y;
    return true;
}

}  // namespace

void ksinstallcompositionservices() {
    KSfieldservices.compose = compose;
    KSfieldservices.compositionpoint = compositionpoint;
}

/*
 * Handles one run of a paragraph: a range of its bytes that shares a font, colours, shift, link or
 * image. The setters keep a flag bit and a field of the optional attribute record in step, and
 * readers trust a field only when its bit is set. Layout calls fit, which measures characters and
 * cuts the run where the line breaks; draw then measures again and paints text, selection, lines
 * and boxes. Opening is counted: the first open takes colours and image, the last close gives them
 * back, and the two-byte flag is worked out only while open. The cached width uses zero for
 * unknown, so whatever changes text, font or image must reset it.
 */
#include "block.h"

#include <algorithm>
#include <cstring>

#include "field/paragraph.h"
#include "field/textowner.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/stack.h"
#include "object/theme.h"
#include "object/textattrs.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {

using KSTextAttrs::STYLE_LINK;
using KSTextAttrs::STYLE_STRIKEOUT;
using KSTextAttrs::STYLE_UNDERLINE;

// Style-word bits a run draws itself.
constexpr uint16_t STYLE_BOX = 0x400;
constexpr uint16_t STYLE_3D_BOX = 0x800;

// The look and feel whose selected text keeps its colour.
constexpr uint16_t LOOK_NATIVE = 4;

constexpr uint16_t TAB = '\t';
constexpr uint16_t SPACE = ' ';

// Tab advances stay within what a line can hold.
constexpr int64_t MAX_ADVANCE = 65535;

// Reads a font out of the stack's table by index. Without a stack, or with an index past the
// table's end, the fallback font is given, so the outputs are filled in every case.
void tablefont(KSStack* stack, uint16_t index, std::string& name, uint16_t& size, uint16_t& style) {
    if (stack && index < stack->getfonts().size()) {
        const KSStackFont& f = stack->getfonts()[index];
        name = f.name;
        size = f.size;
        style = f.style;
        return;
    }
    name = FALLBACK_FONT_NAME;
    size = FALLBACK_FONT_SIZE;
    style = FALLBACK_FONT_STYLE;
}

bool samecolor(const KSColor& a, const KSColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Coordinates are held at the edge instead of wrapping: 40000 becomes 32767, where a plain cast
// would give -25536 and draw on the other side.
int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }
uint16_t clampu16(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, 65535)); }

bool nativelook() {
    return KSlookandfeel == LOOK_NATIVE || (KStheme && KStheme->getlookandfeel() == LOOK_NATIVE);
}

}  // namespace

// ---- life cycle ---------------------------------------------------------------------

KSBlock::KSBlock(KSParagraph* p) : paragraph(p) {}

// The open count and the cached width are not taken from the source, so a copy of an open run has
// to be opened by its maker, as cut does.
KSBlock::KSBlock(const KSBlock& o)
    : KSDLlist(o), paragraph(o.paragraph), flags(o.flags), font(o.font), index(o.index), length(o.length) {
    if (o.atts) {
        atts = std::make_unique<KSBlockAtts>(*o.atts);
        // The image was opened for the other run; this one must ask the owner for its own, or it
        // would be closed twice.
        atts->image = nullptr;
        if (!(flags & BF_TEXT_COLOR_NAME)) atts->textcolorname.clear();
        if (!(flags & BF_BACK_COLOR_NAME)) atts->backcolorname.clear();
    }
}

// Closes as often as the run was opened, so colours and image are given back. The owner is reached
// through the paragraph, which must therefore still exist here.
KSBlock::~KSBlock() {
    while (opened) close();
    freeatts();
}

KSTextOwner* KSBlock::getowner() const { return paragraph ? paragraph->getowner() : nullptr; }

// Makes the record on first need but sets no flag; the caller sets the bit of the field it fills.
KSBlockAtts& KSBlock::makeatts() {
    if (!atts) atts = std::make_unique<KSBlockAtts>();
    return *atts;
}

void KSBlock::open() {
    // At its highest value the count stops, since wrapping to zero would make an open run look
    // closed.
    if (opened == UINT16_MAX) return;
    if (opened++ != 0) return;
    if (flags & BF_FONT) loadfont();
    // Comes after the font is loaded and the count raised: it reads the charset from that font,
    // and does nothing on a closed run.
    setunicodefrom(nullptr);
    if (atts && KSscreen) {
        if (flags & BF_TEXT_COLOR) KSscreen->alloccolor(atts->textcolor, false);
        if (flags & BF_BACK_COLOR) KSscreen->alloccolor(atts->backcolor, false);
    }
    openimage();
    width = 0;
}

// Mirrors open and acts only when the count reaches zero. The font is not released, because the
// font list keeps it.
void KSBlock::close() {
    if (opened == 0 || --opened != 0) return;
    if (atts && KSscreen) {
        if (flags & BF_TEXT_COLOR) KSscreen->freecolor(atts->textcolor);
        if (flags & BF_BACK_COLOR) KSscreen->freecolor(atts->backcolor);
    }
    closeimage();
}

void KSBlock::openimage() {
    // An image already held is not opened again, so every open at the owner has one close.
    if (!(flags & BF_IMAGE_SOURCE) || !atts || atts->image) return;
    if (KSTextOwner* o = getowner()) atts->image = o->openimage(KSString(atts->imagesource), *this);
}

void KSBlock::closeimage() {
    if (!atts || !atts->image) return;
    KSObject* image = atts->image;
    // Cleared before the owner is told, so a call back into this run finds no image and cannot
    // close it a second time.
    atts->image = nullptr;
    if (KSTextOwner* o = getowner()) o->closeimage(image, *this);
}

void KSBlock::touch() {
    if (!atts || !atts->image) return;
    KSTextOwner* o = getowner();
    if (!o) return;
    const KSRectangle& r = atts->image->getrect();
    // The stored y is the image's bottom edge, so the height is taken off: y 100 and height 30
    // redraw from 70 to 100.
    o->redrawrect(KSRectangle{atts->imagex, clamp16(int32_t(atts->imagey) - r.height), r.width, r.height});
}

// Drops the pointer without calling the owner's closeimage; a run that shows another image is not
// affected.
void KSBlock::forget(void* image) {
    if (atts && atts->image == image) atts->image = nullptr;
}

void KSBlock::loadfont() {
    if (!atts) return;
    KSTextOwner* o = getowner();
    // With a stack, the table entry at fontindex overwrites the run's own name, size and style, so
    // the index must be right before this is called. Without one, the stored values are used as
    // they are.
    if (KSStack* s = o ? o->getstack() : nullptr)
        tablefont(s, atts->fontindex, atts->fontname, atts->fontsize, atts->fontstyle);
    font = KSobjecthooks.loadfont ? KSobjecthooks.loadfont(atts->fontname.c_str(), atts->fontsize, atts->fontstyle)
                                  : nullptr;
}

// ---- attributes ---------------------------------------------------------------------

void KSBlock::setlinktext(KSString value) {
    if (atts) atts->linktext.clear();
    if (value.length == 0) {
        flags &= ~BF_LINK_TEXT;
    } else {
        makeatts().linktext.assign(value.ptr, value.length);
        flags |= BF_LINK_TEXT;
    }
}

void KSBlock::setimagesource(KSString value) {
    if (flags & BF_IMAGE_SOURCE) {
        // The old image is closed while the run still has its source, before the new text replaces
        // it.
        closeimage();
        atts->imagesource.clear();
    }
    if (value.length == 0) {
        flags &= ~BF_IMAGE_SOURCE;
    } else {
        KSBlockAtts& a = makeatts();
        a.imagesource.assign(value.ptr, value.length);
        a.image = nullptr;
        // An image run keeps no colour names.
        a.textcolorname.clear();
        a.backcolorname.clear();
        flags = (flags | BF_IMAGE_SOURCE) & ~(BF_TEXT_COLOR_NAME | BF_BACK_COLOR_NAME);
        // A closed run waits: its image is fetched at the first open.
        if (opened) openimage();
    }
    width = 0;
}

// Gives the run a font of its own and applies one change to it. The first time, it starts from the
// owner's font, so with an owner at 12 bold, setting the size to 18 gives 18 bold in the same
// family and not a fallback.
template <class Change> void KSBlock::changefont(Change change) {
    const char* ownername = FALLBACK_FONT_NAME;
    uint16_t ownsize = FALLBACK_FONT_SIZE, ownstyle = FALLBACK_FONT_STYLE;
    KSFont* ownfont = nullptr;
    KSTextOwner* o = getowner();
    if (o) o->getfontattrs(ownername, ownsize, ownstyle, ownfont);
    KSBlockAtts& a = makeatts();
    if (!(flags & BF_FONT)) {
        a.fontname = ownername ? ownername : "";
        a.fontsize = ownsize;
        a.fontstyle = ownstyle;
        flags |= BF_FONT;
    }
    change(a, ownsize, ownstyle);
    // The index is looked up before loadfont, which reads the font back from the table; with the
    // old index it would undo the change just made.
    if (KSStack* s = o ? o->getstack() : nullptr) a.fontindex = s->getfontindex(a.fontname, a.fontsize, a.fontstyle);
    if (opened) loadfont();
}

void KSBlock::setfontname(KSString name) {
    if (name.length == 0) {
        // The run follows the owner's font again; what it had stays in the
        // record.
        flags &= ~BF_FONT;
        width = 0;
        return;
    }
    changefont([name](KSBlockAtts& a, uint16_t, uint16_t) { a.fontname.assign(name.ptr, name.length); });
    setunicodefrom(nullptr);
    // Follows setunicodefrom, because the search for tabs goes by one or two bytes depending on
    // the flag set there.
    settabflag(paragraph ? paragraph->getstring() : KSString());
    width = 0;
}

void KSBlock::setfontsize(uint16_t size) {
    // Zero asks for the owner's size, but the run still keeps a font of its own.
    changefont([size](KSBlockAtts& a, uint16_t ownsize, uint16_t) { a.fontsize = size ? size : ownsize; });
    width = 0;
}

void KSBlock::setfontstyle(uint16_t style) {
    changefont([style](KSBlockAtts& a, uint16_t, uint16_t ownstyle) { a.fontstyle = style ? style : ownstyle; });
    width = 0;
}

void KSBlock::setcolor(const KSColor* c, KSString name) {
    // The old colour is freed before it is overwritten. Only an open run holds an allocated
    // colour, so a closed one has nothing to free.
    if (atts && (flags & BF_TEXT_COLOR) && opened && KSscreen) KSscreen->freecolor(atts->textcolor);
    if (!c) {
        if (atts) atts->textcolorname.clear();
        flags &= ~(BF_TEXT_COLOR | BF_TEXT_COLOR_NAME);
        return;
    }
    KSBlockAtts& a = makeatts();
    a.textcolor = *c;
    a.textcolorname.clear();
    flags = (flags | BF_TEXT_COLOR) & ~BF_TEXT_COLOR_NAME;
    // The name is optional and is stored only for text runs, as image runs keep none.
    if (name.length != 0 && !(flags & BF_IMAGE_SOURCE)) {
        a.textcolorname.assign(name.ptr, name.length);
        flags |= BF_TEXT_COLOR_NAME;
    }
    if (opened && KSscreen) KSscreen->alloccolor(a.textcolor, false);
}

void KSBlock::setbackcolor(const KSColor* c, KSString name) {
    // Same order as for the text colour: free, overwrite, allocate. That leaves one allocation per
    // open run for close to free.
    if (atts && (flags & BF_BACK_COLOR) && opened && KSscreen) KSscreen->freecolor(atts->backcolor);
    if (!c) {
        if (atts) atts->backcolorname.clear();
        flags &= ~(BF_BACK_COLOR | BF_BACK_COLOR_NAME);
        return;
    }
    KSBlockAtts& a = makeatts();
    a.backcolor = *c;
    a.backcolorname.clear();
    flags = (flags | BF_BACK_COLOR) & ~BF_BACK_COLOR_NAME;
    if (name.length != 0 && !(flags & BF_IMAGE_SOURCE)) {
        a.backcolorname.assign(name.ptr, name.length);
        flags |= BF_BACK_COLOR_NAME;
    }
    if (opened && KSscreen) KSscreen->alloccolor(a.backcolor, false);
}

// A shift moves the run up or down and leaves its width alone, so the cached width stays valid.
void KSBlock::setshift(int16_t s) {
    if (s != 0) {
        makeatts().shift = s;
        flags |= BF_SHIFT;
    } else {
        if (atts) atts->shift = 0;
        flags &= ~BF_SHIFT;
    }
}

void KSBlock::clearrefs() {
    // Must come first, as the image is reached through the record and belongs to the source
    // cleared below.
    closeimage();
    if (atts) {
        atts->linktext.clear();
        atts->imagesource.clear();
    }
    flags &= ~(BF_LINK_TEXT | BF_IMAGE_SOURCE);
}

void KSBlock::freeatts() {
    clearrefs();
    // When the destructor gets here the run is closed and close has already freed the colours; the
    // test on opened keeps them from being freed twice.
    if (atts && opened && KSscreen) {
        if (flags & BF_TEXT_COLOR) KSscreen->freecolor(atts->textcolor);
        if (flags & BF_BACK_COLOR) KSscreen->freecolor(atts->backcolor);
    }
    atts.reset();
    flags &= ~BF_ATTRIBUTES;
    width = 0;
}

void KSBlock::changestack(KSStack* oldstack) {
    if (!(flags & BF_FONT) || !atts) return;
    // A run made outside any stack (text imported for the clipboard or a
    // drag) has no table entry yet: its name, size and style are its font.
    if (oldstack) tablefont(oldstack, atts->fontindex, atts->fontname, atts->fontsize, atts->fontstyle);
    KSTextOwner* o = getowner();
    if (KSStack* s = o ? o->getstack() : nullptr)
        atts->fontindex = s->getfontindex(atts->fontname, atts->fontsize, atts->fontstyle);
    if (opened) loadfont();
    setunicodefrom(nullptr);
    width = 0;
}

bool KSBlock::sameattributes(const KSBlock& o) const {
    // Image runs are never equal, not even with the same source, as each stands for an image of
    // its own.
    if ((flags | o.flags) & BF_IMAGE_SOURCE) return false;
    // Whether the text holds a tab is no attribute.
    if ((flags ^ o.flags) & ~BF_HAS_TAB) return false;
    if (!(flags & BF_ATTRIBUTES)) return true;
    if (!atts || !o.atts) return false;
    const KSBlockAtts& a = *atts;
    const KSBlockAtts& b = *o.atts;
    if ((flags & BF_FONT) && (a.fontsize != b.fontsize || a.fontstyle != b.fontstyle ||
                              !KSString(a.fontname).equalsnocase(KSString(b.fontname))))
        return false;
    if ((flags & BF_TEXT_COLOR) && !samecolor(a.textcolor, b.textcolor)) return false;
    if ((flags & BF_BACK_COLOR) && !samecolor(a.backcolor, b.backcolor)) return false;
    if ((flags & BF_TEXT_COLOR_NAME) && a.textcolorname != b.textcolorname) return false;
    if ((flags & BF_BACK_COLOR_NAME) && a.backcolorname != b.backcolorname) return false;
    if ((flags & BF_SHIFT) && a.shift != b.shift) return false;
    // Two links next to each other stay two.
    if ((flags & BF_LINK_TEXT) && a.linktext != b.linktext) return false;
    return true;
}

// The name points into the run's record and holds only until the font changes or the attributes
// are freed. When false is returned the outputs are untouched.
bool KSBlock::getfont(const char*& name, uint16_t& size, uint16_t& style) const {
    if (!(flags & BF_FONT) || !atts) return false;
    name = atts->fontname.c_str();
    size = atts->fontsize;
    style = atts->fontstyle;
    return true;
}

bool KSBlock::getshift(int16_t& s) const {
    if (!(flags & BF_SHIFT) || !atts) return false;
    s = atts->shift;
    return true;
}

bool KSBlock::getcolor(KSColor& c) const {
    if (!(flags & BF_TEXT_COLOR) || !atts) return false;
    c = atts->textcolor;
    return true;
}

bool KSBlock::getbackcolor(KSColor& c) const {
    if (!(flags & BF_BACK_COLOR) || !atts) return false;
    c = atts->backcolor;
    return true;
}

const char* KSBlock::getcolorname() const {
    return (flags & BF_TEXT_COLOR_NAME) && atts ? atts->textcolorname.c_str() : nullptr;
}

const char* KSBlock::getbackcolorname() const {
    return (flags & BF_BACK_COLOR_NAME) && atts ? atts->backcolorname.c_str() : nullptr;
}

const std::string* KSBlock::getlinktext() const {
    return (flags & BF_LINK_TEXT) && atts ? &atts->linktext : nullptr;
}

const std::string* KSBlock::getimagesource() const {
    return (flags & BF_IMAGE_SOURCE) && atts ? &atts->imagesource : nullptr;
}

KSFont* KSBlock::getfontstruct(KSFont* parentfont) {
    if (flags & BF_FONT) {
        // Fonts are loaded once and kept by the font list, so an own font
        // first asked for while closed can be loaded now.
        if (!font) loadfont();
        return font;
    }
    // The parent's font is remembered in the same field, so a filled font does not mean that the
    // run has its own; only BF_FONT tells that.
    font = parentfont;
    return font;
}

KSFont* KSBlock::usefont(KSFont* parentfont) {
    KSFont* f = getfontstruct(parentfont);
    // A run without its own font changes between one and two bytes with its parent, so the flag is
    // brought up to date before anything is measured.
    if (!(flags & BF_FONT)) setunicodefrom(f);
    return f;
}

void KSBlock::setunicodefrom(KSFont* f) {
    if (!opened) return;
    uint32_t was = flags & BF_UNICODE;
    if (getcharset(f) == 1) flags |= BF_UNICODE;
    else flags &= ~BF_UNICODE;
    // The same bytes now make other characters, so the old width no longer holds.
    if ((flags & BF_UNICODE) != was) width = 0;
}

void KSBlock::sethilite(bool on) {
    if (on) flags |= BF_LINK_PRESSED;
    else flags &= ~BF_LINK_PRESSED;
}

void KSBlock::setvisited(bool on) {
    if (on) flags |= BF_VISITED;
    else flags &= ~BF_VISITED;
}

// Gives 1 for a two-byte font, 2 for a one-byte font with a nonzero charset, else 0; a closed run
// gives 0. The font is the one passed, then the run's own, then the owner's.
uint8_t KSBlock::getcharset(KSFont* f) const {
    if (!opened) return 0;
    if (!f && (flags & BF_FONT)) f = font;
    if (!f) {
        if (KSTextOwner* o = getowner()) {
            const char* name;
            uint16_t size, style;
            o->getfontattrs(name, size, style, f);
        }
    }
    if (ksfonttwobyte(f)) return 1;
    return ksfontcharset(f) != 0 ? 2 : 0;
}

// ---- the range ----------------------------------------------------------------------

const char* KSBlock::gettext() const { return paragraph ? paragraph->gettext() : ""; }

uint16_t KSBlock::getend() const {
    uint32_t end = uint32_t(index) + length;
    uint32_t available = paragraph ? paragraph->gettextlength() : 0;
    // The end stays within the paragraph's text but never falls before the start, so end minus
    // index cannot go negative.
    end = std::max<uint32_t>(std::min(end, available), index);
    // Half a character at the end is left out: index 10 and length 7 in two-byte text end at 16,
    // not 17.
    if (isunicode()) end = index + ((end - index) & ~1u);
    return uint16_t(end);
}

void KSBlock::settabflag(KSString text) {
    uint32_t end = std::min<uint32_t>(uint32_t(index) + length, text.length);
    bool tab = false;
    if (end > index) {
        if (isunicode()) {
            // Steps in whole units from the run's start, so a byte of 9 that is half of another
            // character is not taken for a tab.
            for (uint32_t i = index; i + 2 <= end && !tab; i += 2) {
                uint16_t u;
                std::memcpy(&u, text.ptr + i, 2);
                tab = u == TAB;
            }
        } else {
            tab = std::memchr(text.ptr + index, TAB, end - index) != nullptr;
        }
    }
    if (tab) flags |= BF_HAS_TAB;
    else flags &= ~BF_HAS_TAB;
}

void KSBlock::setindex(KSString text, uint16_t newindex, uint16_t newlength) {
    index = newindex;
    length = newlength;
    width = 0;
    settabflag(text);
    // An image run that lost its last character gives up its image and all other attributes, and
    // goes on as a plain empty run.
    if (length == 0 && (flags & BF_IMAGE_SOURCE)) freeatts();
}

void KSBlock::moveindex(KSString text, int32_t dindex, int32_t dlength) {
    // The sums are made in 64 bits and then held to 0 to 65535, so a large negative move stops at
    // zero instead of wrapping.
    index = clampu16(int64_t(index) + dindex);
    length = clampu16(int64_t(length) + dlength);
    width = 0;
    settabflag(text);
    if (length == 0 && (flags & BF_IMAGE_SOURCE)) freeatts();
}

uint16_t KSBlock::getlength() const { return isunicode() ? length / 2 : length; }

uint32_t KSBlock::bytecountat(uint16_t at, uint32_t n) const {
    // The character before the run's start is the previous run's, unless
    // this is the first run.
    if (at == index && paragraph && paragraph->getblocks() != this) return prevof<KSBlock>()->bytecount(n);
    return bytecount(n);
}

uint16_t KSBlock::alignindex(uint16_t i) const {
    // Moves a position inside a two-byte character back to its start: with index 10, 13 becomes 12
    // and 14 stays.
    if (isunicode() && i > index && ((i - index) & 1)) return uint16_t(i - 1);
    return i;
}

KSBlock* KSBlock::split(uint16_t at) { return cut(at, false); }

// Cuts the run at a byte position, keeps the front part here and returns the rest as a new run.
// Both parts must have text, so a cut at or outside either end gives null. Without keeprefs the
// new part loses its link text and image source.
KSBlock* KSBlock::cut(uint16_t at, bool keeprefs) {
    at = alignindex(at);
    uint32_t end = uint32_t(index) + length;
    if (at <= index || at >= end) return nullptr;
    auto* piece = new KSBlock(*this);
    if (!keeprefs) piece->clearrefs();
    piece->index = at;
    piece->length = uint16_t(end - at);
    length = uint16_t(at - index);
    KSString text = paragraph ? paragraph->getstring() : KSString();
    settabflag(text);
    piece->settabflag(text);
    width = 0;
    piece->insertto(next());
    // Opened as often as this run, since later closes come to both parts alike and their counts
    // must reach zero together.
    for (uint16_t i = 0; i < opened; i++) piece->open();
    return piece;
}

// ---- characters ---------------------------------------------------------------------

uint16_t KSBlock::unitat(uint16_t at) const {
    uint16_t u;
    std::memcpy(&u, gettext() + at, 2);
    return u;
}

uint16_t KSBlock::charbytes(uint16_t at) const {
    if (!isunicode()) return 1;
    uint16_t u = unitat(at);
    // A high and a low surrogate together are one character of 4 bytes, provided that both lie
    // inside the run; a lone half counts as 2, so callers always move forward.
    if (u >= 0xD800 && u < 0xDC00 && uint32_t(at) + 4 <= getend()) {
        uint16_t low = unitat(uint16_t(at + 2));
        if (low >= 0xDC00 && low < 0xE000) return 4;
    }
    return 2;
}

bool KSBlock::isspace(uint16_t at) const {
    // Positions outside the run are no space, which lets the loops in fit test a position without
    // checking it first.
    if (at < index || at >= getend()) return false;
    if (isunicode()) return ((at - index) & 1) == 0 && unitat(at) == SPACE;
    return ksisspace(static_cast<unsigned char>(gettext()[at]));
}

bool KSBlock::iswordbreak(uint16_t at) const {
    if (at < index || at >= getend()) return false;
    if (isunicode()) {
        if ((at - index) & 1) return false;
        // Wide text is read as code points: only ASCII signs break words
        // there, whatever the locale; the apostrophe stays in its word.
        uint16_t c = unitat(at);
        return c < 0x80 && c != '\'' && ksispunct(static_cast<unsigned char>(c));
    }
    // The 8-bit set's own classes, so an 8-bit locale cannot move the breaks;
    // the apostrophe and the curly single quotes belong to their words.
    return ksiswordbreak(static_cast<unsigned char>(gettext()[at]));
}

bool KSBlock::ischar(uint16_t at, uint16_t c) const {
    if (at < index || at >= getend()) return false;
    if (isunicode()) return ((at - index) & 1) == 0 && unitat(at) == c;
    return static_cast<unsigned char>(gettext()[at]) == c;
}

uint16_t KSBlock::findtab(uint16_t from, uint16_t to) const {
    uint16_t end = std::min(to, getend());
    if (from < index) from = index;
    // Without a tab the result is the caller's own limit, not the run's end, so callers compare it
    // with the limit they passed.
    if (from >= end) return to;
    if (isunicode()) {
        for (uint32_t i = from; i + 2 <= end; i += 2)
            if (unitat(uint16_t(i)) == TAB) return uint16_t(i);
        return to;
    }
    const char* t = gettext();
    const void* hit = std::memchr(t + from, TAB, end - from);
    return hit ? uint16_t(static_cast<const char*>(hit) - t) : to;
}

uint32_t KSBlock::counttabs(uint16_t from, uint16_t to) const {
    uint16_t end = std::min(to, getend());
    if (from < index) from = index;
    if (from >= end) return 0;
    if (isunicode()) {
        uint32_t n = 0;
        for (uint32_t i = from; i + 2 <= end; i += 2) n += unitat(uint16_t(i)) == TAB;
        return n;
    }
    const char* t = gettext();
    return uint32_t(std::count(t + from, t + end, char(TAB)));
}

// ---- measuring ----------------------------------------------------------------------

uint32_t KSBlock::measure(KSContext* dc, KSFont* f, uint16_t from, uint16_t count) const {
    if (count == 0) return 0;
    const char* t = gettext() + from;
    // A printer measures text with its own metrics; other contexts, and no context at all, use the
    // font's.
    if (dc && dc->gettype() == CONTEXT_PRINTER) return dc->textwidth(f, t, count);
    return kstextwidth(f, t, count);
}

// Counts from the paragraph's first run, not from this one, because columns go on across runs. It
// stops at the run that reaches the position, or after one turn of the ring.
int32_t KSBlock::tabsbefore(uint16_t at) const {
    KSBlock* head = paragraph ? paragraph->getblocks() : nullptr;
    if (!head) return int32_t(counttabs(index, at));
    uint32_t n = 0;
    const KSBlock* b = head;
    do {
        n += b->counttabs(b->index, at);
        if (uint32_t(b->index) + b->length >= at) break;
        b = b->nextof<KSBlock>();
    } while (b != head);
    return int32_t(n);
}

// Works out how far a tab at x moves. Column is -1 while unknown and is used only with vgrid; a
// caller that passes several tabs keeps the variable, so the paragraph is counted once.
int32_t KSBlock::tabadvance(int32_t x, uint16_t at, int32_t& column) {
    KSTextOwner* o = getowner();
    const uint16_t* stops = nullptr;
    uint16_t count = 0;
    bool vgrid = false;
    if (o) o->gettabs(stops, count, vgrid);
    // The owner's font gives the default stop; it is asked for only when
    // the stops do not do.
    auto defaultstop = [this, o] {
        KSFont* f = font;
        if (o) {
            const char* name;
            uint16_t size, style;
            o->getfontattrs(name, size, style, f);
        }
        return ksdefaulttabstop(f);
    };
    uint16_t single;
    if (!stops || count == 0) {
        single = defaultstop();
        stops = &single;
        count = 1;
    }
    int64_t last = stops[count - 1];
    int64_t interval = count >= 2 ? last - stops[count - 2] : last;
    // Equal, falling or zero stops (a record may hold them, a font may have
    // no space width) repeat at the default interval instead.
    if (interval <= 0) interval = std::max<int64_t>(1, defaultstop());
    int64_t target = -1;
    if (!vgrid) {
        for (uint16_t i = 0; i < count; i++)
            if (stops[i] > x) {
                target = stops[i];
                break;
            }
        // Past the last stop the last interval repeats: stops 100 and 200 with x 250 give 200 +
        // 100 * (0 + 1) = 300, an advance of 50.
        if (target < 0) target = last + interval * ((x - last) / interval + 1);
    } else {
        if (column < 0) column = tabsbefore(at);
        // Here the number of earlier tabs picks the stop, whatever x is. With stops 100 and 200,
        // column 0 goes to 100, column 2 to 300 and column 3 to 400.
        target = column < count ? int64_t(stops[column]) : last + interval * (int64_t(column) - count + 1);
        column++;
    }
    int64_t advance = target - x;
    // Only the vgrid branch can give zero or less, when the text already reaches its column. A
    // negative advance is kept and steps back to the column.
    if (advance == 0) advance = 1;
    return int32_t(std::clamp(advance, -MAX_ADVANCE, MAX_ADVANCE));
}

int32_t KSBlock::gettabwidth(int32_t x, uint16_t at) {
    int32_t column = -1;
    return tabadvance(x, at, column);
}

int32_t KSBlock::getascent(KSFont* parentfont) {
    int32_t s = (flags & BF_SHIFT) && atts ? atts->shift : 0;
    if (isimagerun()) return std::max(0, int32_t(atts->image->getrect().height) - s);
    KSFont* f = usefont(parentfont);
    // A positive shift lowers the run, so it takes from the ascent and adds to the descent. Ascent
    // 12, descent 3 and shift -4 give 16 - 3 + 4 = 17 above the baseline and, below it, -1 held to
    // 0.
    return std::max<int32_t>(0, int32_t(ksfontascent(f)) * 4 / 3 - int32_t(ksfontdescent(f)) - s);
}

int32_t KSBlock::getdescent(KSFont* parentfont) {
    int32_t s = (flags & BF_SHIFT) && atts ? atts->shift : 0;
    if (isimagerun()) return std::max(0, s);
    KSFont* f = usefont(parentfont);
    return std::max<int32_t>(0, int32_t(ksfontdescent(f)) + s);
}

// Measures part of the run. Here x is the place on the line where that part begins; it matters
// only for tabs, whose width depends on where they start.
int32_t KSBlock::getsubwidth(KSContext* dc, int32_t x, uint16_t from, uint16_t count, KSFont* parentfont) {
    if (count == 0) return 0;
    if (isimagerun()) return atts->image->getrect().width;
    KSFont* f = usefont(parentfont);
    uint16_t start = std::max(from, index);
    uint16_t end = uint16_t(std::min<uint32_t>(uint32_t(from) + count, getend()));
    if (start >= end) return 0;
    if (!(flags & BF_HAS_TAB)) return int32_t(measure(dc, f, start, uint16_t(end - start)));
    int64_t total = 0;
    int32_t column = -1;
    uint16_t step = getcharsize();
    for (uint16_t p = start; p < end;) {
        uint16_t t = findtab(p, end);
        total += measure(dc, f, p, uint16_t(t - p));
        if (t >= end) break;
        // The tab starts after all that was measured so far, so x plus the running total goes in,
        // and column carries over to the next tab.
        total += tabadvance(int32_t(std::clamp<int64_t>(x + total, INT32_MIN, INT32_MAX)), t, column);
        p = uint16_t(t + step);
    }
    return int32_t(std::clamp<int64_t>(total, -MAX_ADVANCE * 2, MAX_ADVANCE * 2));
}

uint16_t KSBlock::getwidth(KSContext* dc, int32_t x, KSFont* parentfont) {
    if (isimagerun()) return atts->image->getrect().width;
    bool printing = dc && dc->gettype() == CONTEXT_PRINTER;
    // A width with tabs depends on x, and a printer's differs from the screen's, so neither is
    // answered from the cache.
    if (!printing && width != 0 && !(flags & BF_HAS_TAB)) {
        // Called for its effect: the run must hold the current parent font even when nothing is
        // measured.
        getfontstruct(parentfont);
        return width;
    }
    uint16_t w = clampu16(getsubwidth(dc, x, index, length, parentfont));
    if (!printing) width = w;
    return w;
}

int32_t KSBlock::getcursorx(int32_t x, uint16_t at, KSFont* parentfont) {
    // A position before the run counts as its start and one past it as its end.
    uint16_t n = at > index ? std::min<uint16_t>(uint16_t(at - index), length) : 0;
    return getsubwidth(nullptr, x, index, n, parentfont);
}

uint16_t KSBlock::getcursorindex(int32_t cx, int32_t x, bool charmode, bool lastinline, KSFont* parentfont) {
    if (isimagerun()) {
        // In charmode the image itself is meant, so its index is given; otherwise the right half
        // puts the cursor after it.
        bool after = !charmode && x >= atts->image->getrect().width / 2;
        return after ? uint16_t(index + getcharsize()) : index;
    }
    KSFont* f = usefont(parentfont);
    uint16_t end = getend();
    int32_t column = -1;
    for (uint16_t p = index; p < end;) {
        uint16_t n = charbytes(p);
        int32_t w = ischar(p, TAB) ? tabadvance(cx, p, column) : int32_t(measure(nullptr, f, p, n));
        // In charmode the result is the character under x, otherwise the nearest gap between two.
        // For a character 10 wide, x 4 gives the place before it and x 5 the place after.
        if (charmode ? x < w : x < w / 2) return p;
        // From here x is relative to the next character, while cx stays a place on the line for
        // the tab stops.
        x -= w;
        cx += w;
        p = uint16_t(p + n);
    }
    // Past the last run of a wrapped line: before the character the line
    // broke at.
    if (lastinline && end > index && paragraph && end != paragraph->gettextlength() && getcharset(f) == 0)
        return uint16_t(end - 1);
    return end;
}

// Lays the run on a line with maxwidth left. False means that nothing of it goes on this line;
// true with split false that all of it does; true with split set that the rest is now a new run.
// The first run on a line takes at least one character, so layout moves on.
bool KSBlock::fit(int32_t x, int32_t maxwidth, bool firstonline, KSFont* parentfont, bool& split) {
    split = false;
    KSFont* f = usefont(parentfont);
    uint16_t start = index;
    uint16_t end = getend();
    if (end <= start) return false;
    // An image cannot be divided, so one that is tested here stays only if it starts the line.
    if (isimagerun()) return firstonline;

    // The characters that fit; b2 is the one that reached or passed the
    // limit (the last one when they all fit).
    int64_t sum = 0;
    int32_t column = -1;
    uint16_t b2 = start;
    uint16_t p = start;
    while (p < end && sum < maxwidth) {
        uint16_t n = charbytes(p);
        sum += ischar(p, TAB) ? tabadvance(int32_t(std::clamp<int64_t>(x + sum, INT32_MIN, INT32_MAX)), p, column)
                              : int64_t(measure(nullptr, f, p, n));
        b2 = p;
        p = uint16_t(p + n);
    }
    // With characters 10 wide and a limit of 35 the sum stops at 40, and b2 is the fourth
    // character, where the break is first tried. Reaching the limit exactly is handled the same
    // way.
    uint16_t b = sum < maxwidth ? end : b2;

    if (b < end) {
        if (isspace(b)) {
            // Trailing spaces may hang past the edge.
            while (b < end && isspace(b)) b = uint16_t(b + charbytes(b));
        } else {
            uint16_t step = getcharsize();
            // Goes back to just after the last space: in "ab cd" with b at the "d", q stops at the
            // "c", so "ab " stays and "cd" moves on.
            uint16_t q = b;
            while (q > start && !isspace(uint16_t(q - step))) q = uint16_t(q - step);
            if (q > start) {
                b = q;
            } else if (firstonline) {
                // A word longer than the line stays whole, with the spaces
                // after it.
                b = b2;
                while (b < end && !isspace(b)) b = uint16_t(b + charbytes(b));
                while (b < end && isspace(b)) b = uint16_t(b + charbytes(b));
            } else {
                // Other runs are on the line already, so the whole word goes to the next one.
                b = start;
            }
        }
    }

    // East Asian text breaks between any two characters: after the last
    // one that fits, or before the one that passed the limit (a line keeps
    // at least one).
    uint8_t charset = ksfontcharset(f);
    if (isunicode() && charset != CHARSET_RUSSIAN) {
        bool wide = b < end && unitat(b) > 0x7F;
        if (wide || charset == CHARSET_JAPANESE || charset == CHARSET_KOREAN || charset == CHARSET_ARABIC ||
            charset == CHARSET_SIMPLE_CHINESE || charset == CHARSET_THAI) {
            bool over = sum > maxwidth && !isspace(b2);
            // When all the characters fit, b2 is the last of them, so the other branch ends at the
            // run's end and nothing is cut.
            if (over && (b2 > start || !firstonline)) b = b2;
            else b = uint16_t(b2 + charbytes(b2));
        }
    }

    if (b <= start) {
        if (!firstonline) return false;
        b = uint16_t(start + charbytes(start));
    }
    if (b >= end) return true;
    // The rest keeps its link text and image source, because wrapping a line must not end a link.
    cut(b, true);
    split = true;
    return true;
}

// ---- drawing ------------------------------------------------------------------------

void KSBlock::drawstring(KSContext& dc, int32_t x, int32_t cx, int16_t y, uint16_t from, uint16_t count, KSFont* f,
                         bool fillback) {
    // Only bytes inside the run are drawn. The x of this method is where to paint and cx the place
    // on the line that tabs are measured from; both grow by the same steps.
    uint16_t end = uint16_t(std::min<uint32_t>(uint32_t(from) + count, getend()));
    if (from < index) from = index;
    if (from >= end) return;
    const char* text = gettext();
    uint8_t image = fillback ? 1 : 0;
    if (!(flags & BF_HAS_TAB)) {
        dc.drawtext(clamp16(x), y, text + from, uint16_t(end - from), f, image);
        return;
    }
    KSTextOwner* o = getowner();
    const uint16_t* stops = nullptr;
    uint16_t nstops = 0;
    bool vgrid = false;
    if (o) o->gettabs(stops, nstops, vgrid);
    KSRectangle oldclip = dc.getclip();
    bool clipped = false;
    int32_t column = -1;
    uint16_t step = getcharsize();
    uint16_t p = from;
    while (p < end) {
        uint16_t t = findtab(p, end);
        if (t >= end) break;
        int32_t w = int32_t(measure(&dc, f, p, uint16_t(t - p)));
        // The advance starts from the end of the text before the tab, hence cx + w.
        int32_t advance = tabadvance(cx + w, t, column);
        if (vgrid) {
            // The column's text is clipped at the next column.
            int32_t cw = w + advance - (o ? o->getleftmargin() : 0) + 2;
            KSRectangle column{clamp16(x), oldclip.y, clampu16(cw), oldclip.height};
            // Each column is cut against the clip found on entry, not the previous column's, so
            // one column cannot narrow the next and none paints outside it.
            dc.setclip(ksintersectrect(column, oldclip));
            clipped = true;
        }
        if (t > p) dc.drawtext(clamp16(x), y, text + p, uint16_t(t - p), f, image);
        x += w + advance;
        cx += w + advance;
        p = uint16_t(t + step);
    }
    // Put back before the text after the last tab, which has no next column to stop at, and so
    // that the caller's clip is unchanged.
    if (clipped) dc.setclip(oldclip);
    if (p < end) dc.drawtext(clamp16(x), y, text + p, uint16_t(end - p), f, image);
}

void KSBlock::draw(KSContext& dc, int16_t x, int16_t cx, int16_t y, uint16_t selstart, uint16_t selend,
                   const char* parentname, uint16_t parentsize, uint16_t parentstyle, KSFont* parentfont) {
    if ((flags & BF_SHIFT) && atts) y = clamp16(int32_t(y) + atts->shift);
    KSTextOwner* o = getowner();

    if (isimagerun()) {
        // An image run keeps where it was drawn, for redrawing it when its
        // image changes; the colour names' place is not needed.
        atts->textcolorname.clear();
        atts->backcolorname.clear();
        flags &= ~(BF_TEXT_COLOR_NAME | BF_BACK_COLOR_NAME);
        atts->imagex = x;
        atts->imagey = y;
        const KSRectangle& r = atts->image->getrect();
        // The owner is given the image's centre: its left edge is at x and its bottom on the
        // baseline y.
        if (o) o->drawimage(dc, atts->image, clamp16(int32_t(x) + r.width / 2), clamp16(int32_t(y) - r.height / 2));
        return;
    }

    KSFont* f;
    uint16_t style;
    bool ownfont = (flags & BF_FONT) && atts;
    if (ownfont) {
        f = getfontstruct(parentfont);
        style = atts->fontstyle;
        dc.setfont(atts->fontname.c_str(), atts->fontsize, style, f);
    } else {
        // The parent's font may change the run between one and two bytes, so usefont is needed
        // here; an own font settled that when it was opened or set.
        f = usefont(parentfont);
        style = parentstyle;
    }

    // The colour of the text: the link colour, the run's own, else the
    // owner's foreground (already on the context).
    bool owntext = (flags & BF_TEXT_COLOR) && atts;
    bool ownback = (flags & BF_BACK_COLOR) && atts;
    bool link = (style & STYLE_LINK) != 0;
    bool underlinelinks = false;
    KSColor linkcolor;
    if (link && o) {
        const KSLinkatts& la = o->getlinkatts();
        // Pressed comes before visited, so a visited link still shows that it is being clicked.
        linkcolor = (flags & BF_LINK_PRESSED) ? la.hilitecolor : (flags & BF_VISITED) ? la.visitedcolor : la.color;
        underlinelinks = la.underline != 0;
        dc.setforeground(linkcolor);
    }
    // Set after the link colour on purpose: a run's own colour wins over it.
    if (owntext) dc.setforeground(atts->textcolor);
    if (ownback) dc.setbackground(atts->backcolor);

    bool underline = (style & STYLE_UNDERLINE) || (link && underlinelinks);
    bool strikeout = (style & STYLE_STRIKEOUT) != 0;
    int32_t ascent = ksfontascent(f);
    int32_t descent = int32_t(ksfontdescent(f));
    auto lines = [&](int32_t px, int32_t w) {
        if (w <= 0) return;
        // The end point is part of the line, so w - 1 is added: x 10 and width 5 run from 10 to
        // 14.
        if (underline) dc.drawline(clamp16(px), clamp16(y + 1), clamp16(px + w - 1), clamp16(y + 1));
        if (strikeout) {
            int16_t sy = clamp16(y - ascent / 2);
            dc.drawline(clamp16(px), sy, clamp16(px + w - 1), sy);
        }
    };

    uint16_t start = index;
    uint16_t end = getend();
    int32_t width = getwidth(&dc, cx, parentfont);
    // Both ranges leave out their end, so a selection that only touches the run, or is empty,
    // takes the plain path below.
    if (selstart < end && selend > start && selstart < selend) {
        // Before, inside and after the selection, each with its own lines.
        uint16_t a = alignindex(std::max(selstart, start));
        uint16_t b = alignindex(std::min(selend, end));
        int32_t wa = getsubwidth(&dc, cx, start, uint16_t(a - start), parentfont);
        // Each part is measured from where the one before ended, so its tabs land on the same
        // stops as in the undivided run.
        int32_t wb = getsubwidth(&dc, cx + wa, a, uint16_t(b - a), parentfont);
        int32_t wc = getsubwidth(&dc, cx + wa + wb, b, uint16_t(end - b), parentfont);
        if (a > start) {
            drawstring(dc, x, cx, y, start, uint16_t(a - start), f, ownback);
            lines(x, wa);
        }
        if (b > a) {
            // A run with its own colour keeps it when selected. The native look keeps the text
            // colour too, unless the owner arms by itself or its foreground equals the hilite
            // colour, which would hide the text.
            bool recolour = !owntext && o &&
                            (!nativelook() || o->getautoarm() ||
                             samecolor(o->getcolor(CR_FOREGROUND), o->getcolor(CR_HILITE)));
            if (recolour) o->setforeground(dc, CR_BACKGROUND);
            drawstring(dc, x + wa, cx + wa, y, a, uint16_t(b - a), f, ownback);
            lines(x + wa, wb);
            // The text after the selection takes the run's colour again: a
            // link's, else the owner's.
            if (recolour) {
                if (link) dc.setforeground(linkcolor);
                else o->setforeground(dc, CR_FOREGROUND);
            }
        }
        if (end > b) {
            drawstring(dc, x + wa + wb, cx + wa + wb, y, b, uint16_t(end - b), f, ownback);
            lines(x + wa + wb, wc);
        }
    } else {
        drawstring(dc, x, cx, y, start, uint16_t(end - start), f, ownback);
        lines(x, width);
    }

    bool boxed = false;
    if ((style & STYLE_BOX) && o) {
        o->setforeground(dc, CR_BORDER);
        // The box begins one pixel left of the text and spans the font's ascent and descent around
        // the shifted baseline.
        dc.drawrect(KSRectangle{clamp16(int32_t(x) - 1), clamp16(y - ascent), clampu16(width + 3),
                                clampu16(ascent + descent)});
        boxed = true;
    }
    if ((style & STYLE_3D_BOX) && o) {
        o->draw3d(dc, KSRectangle{clamp16(int32_t(x) - 1), clamp16(y - ascent), clampu16(width + 2),
                                  clampu16(ascent + descent)});
        boxed = true;
    }

    // What the next run expects on the context.
    if (ownback) dc.setbackground(dc.getwhite());
    if (ownfont) dc.setfont(parentname, parentsize, parentstyle, parentfont);
    // A box counts too, since drawing it left the border colour as foreground.
    if ((owntext || link || boxed) && o) o->setforeground(dc, CR_FOREGROUND);
}

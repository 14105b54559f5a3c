// Character attributes of a range of a field's text: set run by run, read
// back as one value or "mixed", and the laid-out geometry of the range.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "field.h"
#include "field/block.h"
#include "object/cardlist.h"
#include "object/colornames.h"
#include "object/propertytable.h"
#include "object/textattrs.h"
#include "script/error.h"
#include "script/numbers.h"

namespace {

// One paragraph's share of a range: [from, to) inside it.
struct Part {
    KSParagraph* p;
    uint16_t from;
    uint16_t to;
};

// The paragraphs of a ring a range [si, ei) touches, from the one at the
// place given (the one holding si); a range ending right after a line feed
// leaves out the empty start of the next one.
std::vector<Part> parts(KSParagraph* first, const KSTextPlace& at, uint32_t si, uint32_t ei) {
    std::vector<Part> out;
    uint32_t base = at.start;
    KSParagraph* p = at.p;
    if (!p) return out;
    do {
        uint32_t end = base + p->gettextlength();
        if (ei < base || (ei == base && !out.empty())) break;
        if (si <= end) {
            uint16_t f = uint16_t(si > base ? si - base : 0);
            uint16_t t = uint16_t(std::min(ei, end) - base);
            out.push_back({p, f, t});
        }
        base = end + 1;
        p = p->getnext();
    } while (p != first);
    return out;
}

// Where a write reaches: the whole range, the share of the paragraph that
// holds its start, or only its first character.
enum KSChunkReach : uint8_t { CR_RANGE, CR_PARAGRAPH, CR_CHARACTER };

bool samecolor(const KSColor& x, const KSColor& y) { return x.red == y.red && x.green == y.green && x.blue == y.blue; }

// A read of an attribute of a range: aligned, not empty, and the
// paragraphs it touches.
struct KSChunkRead {
    KSField& f;
    uint32_t which;
    KSExecContext& ep;
    bool effective;
    bool shown;
    uint32_t si;
    uint32_t ei;
    KSParagraph* ring;
    std::vector<Part>& ps;
    bool result = true; // what a read answered before its end returns
};

// A write of an attribute of a range: the value, and what it gives each run
// of the range (or, without a run setter, each paragraph's visited marks).
struct KSChunkWrite {
    KSField& f;
    uint32_t cardid;
    uint32_t which;
    KSString value;
    uint32_t si;
    uint32_t ei;
    KSRunAttr run;
    KSColor color; // what run.color points at
    std::string colorname;
    bool visited = false;
    KSChunkReach reach = CR_RANGE;
    bool done = false; // the write is complete
};

// An attribute of a chunk of a field's text: how it is read, and how a value
// is checked and what it gives the text; a null function refuses.
struct KSChunkRow {
    uint16_t which = 0;
    uint8_t span = 1;
    bool (*get)(KSChunkRead& c) = nullptr;
    bool (*set)(KSChunkWrite& c) = nullptr;
    bool measures = false; // the text measures differently: its layout is kept in place
};

}  // namespace

// The functions of the rows.
struct KSFieldChunks {
    static const KSPropertyTable<KSChunkRow>& rows();

    // ---- reading ----

    static bool getstyledtext(KSChunkRead& c) {
        c.f.getrangetext(c.ring, c.which, c.ep, c.si, c.ei);
        return true;
    }
    static bool getvisited(KSChunkRead& c) {
        const Part& first = c.ps.front();
        c.ep.setstaticcstring(first.p->getvisited(first.from) ? "true" : "false");
        return true;
    }
    static bool showtext(KSChunkRead& c, const std::string* t) {
        if (t) c.ep.copysvalue(KSString(*t));
        else c.ep.clear();
        return true;
    }
    static bool getlinktext(KSChunkRead& c) {
        return showtext(c, c.ps.front().p->getlinktext(c.ps.front().from));
    }
    static bool getimagesource(KSChunkRead& c) {
        return showtext(c, c.ps.front().p->getimagesource(c.ps.front().from));
    }
    // formattedLeft, Top, Width, Height and Rect: where the range is laid
    // out; zero while the text is not shown.
    static bool getformatted(KSChunkRead& c);

    // Gathers the attributes of the range's runs into all, the field's own
    // font where a run has none. False once the read has answered instead:
    // "mixed" when the runs differ in what bit covers, or, no run having
    // attributes of its own, empty or (the effective one) the field's value.
    static bool gather(KSChunkRead& c, uint8_t bit, KSRangeAtts& all);
    static bool getfontpart(KSChunkRead& c, uint8_t bit) {
        KSRangeAtts all;
        if (!gather(c, bit, all)) return c.result;
        KSTextAttrs::unparse(c.which, c.ep, 0, all.name, 0, all.size, all.style);
        return true;
    }
    static bool getfont(KSChunkRead& c) { return getfontpart(c, RM_NAME); }
    static bool getsize(KSChunkRead& c) { return getfontpart(c, RM_SIZE); }
    static bool getstyle(KSChunkRead& c) { return getfontpart(c, RM_STYLE); }
    static bool getshift(KSChunkRead& c) {
        KSRangeAtts all;
        if (!gather(c, RM_SHIFT, all)) return c.result;
        c.ep.setint(all.shift);
        return true;
    }
    static bool showcolor(KSChunkRead& c, bool has, const KSColor& color) {
        if (!has) {
            c.ep.clear();
            return true;
        }
        char buf[48];
        std::snprintf(buf, sizeof buf, "%d,%d,%d", color.red >> 8, color.green >> 8, color.blue >> 8);
        c.ep.copysvalue(KSString(buf));
        return true;
    }
    static bool getforecolor(KSChunkRead& c) {
        KSRangeAtts all;
        if (!gather(c, RM_COLOR, all)) return c.result;
        return showcolor(c, all.hascolor, all.color);
    }
    static bool getbackcolor(KSChunkRead& c) {
        KSRangeAtts all;
        if (!gather(c, RM_COLOR, all)) return c.result;
        return showcolor(c, all.hasbackcolor, all.backcolor);
    }

    // ---- writing ----

    // A refused import puts its reason into the result, as for the whole
    // text.
    static bool setstyledtext(KSChunkWrite& c) {
        c.f.setrangetext(c.cardid, c.which, c.value, c.si, c.ei);
        c.done = true;
        return true;
    }
    static bool setvisited(KSChunkWrite& c) {
        if (!ksstringtoboolean(c.value, c.visited)) {
            KSeerror->add(EE_OBJECT_BOOLEAN, 0, 0, c.value);
            return false;
        }
        c.reach = CR_PARAGRAPH;
        return true;
    }
    static bool setlinktext(KSChunkWrite& c) {
        c.run.text = c.value;
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setlinktext(a.text); };
        return true;
    }
    static bool setimagesource(KSChunkWrite& c) {
        c.run.text = c.value;
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setimagesource(a.text); };
        c.run.image = true;
        c.reach = CR_CHARACTER;
        return true;
    }
    static bool setshift(KSChunkWrite& c) {
        int32_t n = 0;
        if (!ksstringtointeger(c.value, n) || n < INT16_MIN || n > INT16_MAX) {
            KSeerror->add(EE_TEXT_SHIFT, 0, 0, c.value);
            return false;
        }
        c.run.shift = int16_t(n);
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setshift(a.shift); };
        return true;
    }
    // Empty removes the colour.
    static bool parsecolor(KSChunkWrite& c) {
        if (c.value.length) {
            if (!ksparsecolor(c.value, c.color, c.colorname)) {
                KSeerror->add(EE_COLOR, 0, 0, c.value);
                return false;
            }
            c.run.color = &c.color;
            c.run.colorname = KSString(c.colorname);
        }
        return true;
    }
    static bool setforecolor(KSChunkWrite& c) {
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setcolor(a.color, a.colorname); };
        return parsecolor(c);
    }
    static bool setbackcolor(KSChunkWrite& c) {
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setbackcolor(a.color, a.colorname); };
        return parsecolor(c);
    }
    static bool parsefontpart(KSChunkWrite& c) {
        uint32_t flagsword = 0;
        uint16_t height = 0;
        std::string fontname;
        return KSTextAttrs::parse(c.which, c.value, flagsword, fontname, height, c.run.size, c.run.style);
    }
    static bool setfont(KSChunkWrite& c) {
        c.run.text = c.value;
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setfontname(a.text); };
        return parsefontpart(c);
    }
    static bool setsize(KSChunkWrite& c) {
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setfontsize(a.size); };
        return parsefontpart(c);
    }
    static bool setstyle(KSChunkWrite& c) {
        c.run.apply = [](KSBlock& b, const KSRunAttr& a) { b.setfontstyle(a.style); };
        return parsefontpart(c);
    }
};

const KSPropertyTable<KSChunkRow>& KSFieldChunks::rows() {
    using C = KSFieldChunks;
    static constexpr KSChunkRow rows[] = {
        {P_HTML_TEXT, 3, C::getstyledtext, C::setstyledtext}, // htmlText, rtfText, unicodeText
        {P_VISITED, 1, C::getvisited, C::setvisited},
        {P_LINK_TEXT, 1, C::getlinktext, C::setlinktext},
        {P_IMAGE_SOURCE, 1, C::getimagesource, C::setimagesource, true},
        {P_FORMATTED_LEFT, 5, C::getformatted, nullptr}, // to formattedRect
        {P_TEXT_FONT, 1, C::getfont, C::setfont, true},
        {P_TEXT_SIZE, 1, C::getsize, C::setsize, true},
        {P_TEXT_STYLE, 1, C::getstyle, C::setstyle, true},
        {P_TEXT_SHIFT, 1, C::getshift, C::setshift, true},
        {P_FIRST_COLOR, 1, C::getforecolor, C::setforecolor},
        {P_SECOND_COLOR, 1, C::getbackcolor, C::setbackcolor},
    };
    static constexpr KSPropertyTable<KSChunkRow> table(rows);
    return table;
}

bool KSField::settextatts(uint32_t cardid, uint32_t which, KSExecContext& ep, uint32_t si, uint32_t ei) {
    KSString value = ep.gettext();
    const KSChunkRow* row = KSFieldChunks::rows().find(which);
    if (!row || !row->set) {
        KSeerror->addpos(EE_FIELD_RANGE_PROPERTY, 0, 0);
        return false;
    }
    KSChunkWrite w{*this, cardid, which, value, si, ei, KSRunAttr(), KSColor(), std::string()};
    if (!row->set(w)) return false;
    if (w.done) return true;

    bool shown = isshown(cardid);
    KSCdata* d = nullptr;
    KSParagraph* local = nullptr;
    if (!shown) {
        d = storedtext(cardid);
        local = ring(d->takeparagraphs());
    }
    KSParagraph* r = shown ? paragraphs : local;
    uint32_t total = textindex.length(r);
    si = alignindex(r, std::min(si, total));
    ei = alignindex(r, std::clamp(ei, si, total));
    uint32_t from = 0, to = 0;
    bool reselect = shown && KSactivefield == this && getselection(from, to);

    // The paragraphs the change touches, with their sizes before it.
    std::vector<Part> ps = parts(r, textindex.byindex(r, si), si, ei);
    if (w.reach != CR_RANGE) {
        // Only the paragraph that holds the start.
        if (ps.size() > 1) ps.erase(ps.begin() + 1, ps.end());
        if (w.reach == CR_CHARACTER && (si >= ei || (!ps.empty() && ps.front().from >= ps.front().p->gettextlength())))
            ps.clear();
    }
    std::vector<KSParagraph*> touched;
    touched.reserve(ps.size());
    for (Part& pt : ps) touched.push_back(pt.p);
    std::vector<LaidOut> changed = shown ? beforechange(touched) : std::vector<LaidOut>();
    for (Part& pt : ps) {
        if (!w.run.apply) {
            pt.p->setvisited(pt.from, std::max(pt.to, pt.from), w.visited);
        } else if (w.reach == CR_CHARACTER) {
            // One character: the first of the range.
            KSBlock* b = pt.p->indextoblock(pt.from, false);
            uint16_t n = b ? b->getcharsize() : 1;
            pt.p->setatts(pt.from, uint16_t(pt.from + n), w.run);
        } else {
            pt.p->setatts(pt.from, pt.to, w.run);
        }
    }

    if (!shown) {
        d->setparagraphs(local);
        return true;
    }
    // Only the changed paragraphs are laid out again; the text's size
    // follows from their old and new sizes.
    auto layout = [&] { relayoutparagraphs(changed); };
    if (row->measures) {
        int32_t h = hscroll_, v = vscroll_;
        layout();
        hscroll(h - hscroll_, false);
        vscroll(v - vscroll_, false);
        resetscrollbars(true);
    } else {
        layout();
    }
    if (reselect) setselection(from, to);
    redraw(rect);
    return true;
}

bool KSField::gettextatts(uint32_t cardid, uint32_t which, KSExecContext& ep, bool effective, uint32_t si,
                          uint32_t ei) {
    bool shown = isshown(cardid);
    KSParagraph* r = paragraphs;
    if (!shown) {
        r = ring(storedtext(cardid)->getparagraphs());
    }
    uint32_t total = textindex.length(r);
    si = alignindex(r, std::min(si, total));
    ei = alignindex(r, std::clamp(ei, si, total));
    if (si == ei) {
        ep.clear();
        return true;
    }
    std::vector<Part> ps = parts(r, textindex.byindex(r, si), si, ei);
    if (ps.empty()) {
        ep.clear();
        return true;
    }
    const KSChunkRow* row = KSFieldChunks::rows().find(which);
    if (!row || !row->get) {
        KSeerror->addpos(EE_FIELD_RANGE_PROPERTY, 0, 0);
        return false;
    }
    KSChunkRead c{*this, which, ep, effective, shown, si, ei, r, ps};
    return row->get(c);
}

bool KSFieldChunks::getformatted(KSChunkRead& c) {
    KSField& f = c.f;
    if (!f.opened || !c.shown) {
        if (c.which == P_FORMATTED_RECT) c.ep.setstaticcstring("0,0,0,0");
        else c.ep.setint(0);
        return true;
    }
    const Part& first = c.ps.front();
    f.recompute();
    KSFont* font = f.fieldfont();
    uint16_t fixed = f.fixedheight();
    int32_t left = INT32_MAX, right = INT32_MIN;
    int32_t from = first.from;
    int32_t to = int32_t(c.ei - c.si) + first.from;
    for (KSParagraph* p = first.p;;) {
        p->getxextents(from, to, left, right, f.alignment(), font);
        p = p->getnext();
        if (to <= 0 || p == f.paragraphs) break;
    }
    if (left > right) left = right = 0;
    int32_t lx = 0, ly = 0;
    first.p->indextoline(first.from, f.alignment(), fixed, lx, ly, font);
    int32_t ptop = f.paragraphtoy(first.p);
    int32_t top = f.texttop() + ptop + ly - 6;
    // The height: from the top of the line holding the start to the
    // bottom of the line holding the end.
    int32_t bottom = 0;
    int32_t remaining = int32_t(c.ei - c.si) + first.from;
    int32_t y = 0;
    for (KSParagraph* p = first.p;;) {
        int32_t n = p->gettextlength() + 1;
        if (remaining <= n) {
            bottom = y + p->getybottom(uint16_t(std::max(remaining - 1, 0)), fixed);
            break;
        }
        y += p->getheight(fixed);
        remaining -= n;
        p = p->getnext();
        if (p == f.paragraphs) {
            bottom = y;
            break;
        }
    }
    int32_t height = bottom - ly + 1;
    int32_t base = f.textleft() + f.getalignoffset() - f.hscroll_;
    if (c.which == P_FORMATTED_RECT) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", base + left, top, base + right, top + height);
        c.ep.copysvalue(KSString(buf));
    } else {
        // formattedLeft, Top, Width and Height in the order of their ids.
        const int32_t value[] = {base + left, top, right - left, height};
        c.ep.setint(value[c.which - P_FORMATTED_LEFT]);
    }
    return true;
}

bool KSFieldChunks::gather(KSChunkRead& c, uint8_t bit, KSRangeAtts& all) {
    const char* ownname;
    uint16_t ownsize, ownstyle;
    KSFont* font;
    c.f.getfontattrs(ownname, ownsize, ownstyle, font);
    bool any = false, have = false;
    uint8_t mixed = 0;
    for (const Part& pt : c.ps) {
        // An empty share of a paragraph (a range ending at its start) has
        // no characters to report.
        if (pt.from == pt.to && c.ps.size() > 1) continue;
        KSRangeAtts a;
        a.name = ownname ? ownname : "";
        a.size = ownsize;
        a.style = ownstyle;
        any = pt.p->getatts(pt.from, pt.to, a) || any;
        if (!have) {
            all = a;
            have = true;
            mixed = a.mixed;
            continue;
        }
        mixed |= a.mixed;
        if (!KSString(a.name).equalsnocase(KSString(all.name))) mixed |= RM_NAME;
        if (a.size != all.size) mixed |= RM_SIZE;
        if (a.style != all.style) mixed |= RM_STYLE;
        if (a.shift != all.shift) mixed |= RM_SHIFT;
        if (a.hascolor != all.hascolor || a.hasbackcolor != all.hasbackcolor ||
            (a.hascolor && !samecolor(a.color, all.color)) || (a.hasbackcolor && !samecolor(a.backcolor, all.backcolor)))
            mixed |= RM_COLOR;
    }
    if (!any) {
        if (c.effective) c.result = c.f.getprop(0, c.which, c.ep, KSString(), true);
        else c.ep.clear();
        return false;
    }
    if (mixed & bit) {
        c.ep.setstaticcstring("mixed");
        return false;
    }
    return true;
}

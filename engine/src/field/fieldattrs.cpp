// Character attributes of a range of a field's text: set run by run, read
// back as one value or "mixed", and the laid-out geometry of the range.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "field.h"
#include "field/block.h"
#include "object/cardlist.h"
#include "object/colornames.h"
#include "object/textattrs.h"
#include "script/error.h"
#include "script/numbers.h"

namespace {


// Properties that change how the text measures: the whole text is laid out
// again.
bool changesmetrics(uint32_t which) {
    return which == P_TEXT_FONT || which == P_TEXT_SIZE || which == P_TEXT_STYLE || which == P_TEXT_SHIFT ||
           which == P_IMAGE_SOURCE;
}

bool isstyledtext(uint32_t which) { return which == P_HTML_TEXT || which == P_RTF_TEXT || which == P_UNICODE_TEXT; }

// One paragraph's share of a range: [from, to) inside it.
struct Part {
    KSParagraph* p;
    uint16_t from;
    uint16_t to;
};

// The paragraphs a range [si, ei) touches, from the first; a range ending
// right after a line feed leaves out the empty start of the next one.
std::vector<Part> parts(KSParagraph* first, uint32_t si, uint32_t ei) {
    std::vector<Part> out;
    uint32_t base = 0;
    KSParagraph* p = first;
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

}  // namespace

bool KSField::settextatts(uint32_t cardid, uint32_t which, KSExecContext& ep, uint32_t si, uint32_t ei) {
    KSString value = ep.gettext();
    if (isstyledtext(which)) {
        // A refused import puts its reason into the result, as for the
        // whole text.
        setrangetext(cardid, which, value, si, ei);
        return true;
    }
    bool visited = false;
    int16_t shift = 0;
    KSColor color;
    std::string colorname;
    const KSColor* colorp = nullptr;
    std::string fontname;
    uint16_t height = 0, size = 0, style = 0;
    switch (which) {
    case P_VISITED:
        if (!ksstringtoboolean(value, visited)) {
            KSeerror->add(EE_OBJECT_BOOLEAN, 0, 0, value);
            return false;
        }
        break;
    case P_LINK_TEXT:
    case P_IMAGE_SOURCE:
        break;
    case P_TEXT_SHIFT: {
        int32_t n = 0;
        if (!ksstringtointeger(value, n) || n < INT16_MIN || n > INT16_MAX) {
            KSeerror->add(EE_TEXT_SHIFT, 0, 0, value);
            return false;
        }
        shift = int16_t(n);
        break;
    }
    case P_FIRST_COLOR:
    case P_SECOND_COLOR:
        if (value.length) {
            if (!ksparsecolor(value, color, colorname)) {
                KSeerror->add(EE_COLOR, 0, 0, value);
                return false;
            }
            colorp = &color;
        }
        break;
    case P_TEXT_FONT:
    case P_TEXT_SIZE:
    case P_TEXT_STYLE: {
        uint32_t flagsword = 0;
        if (!KSTextAttrs::parse(which, value, flagsword, fontname, height, size, style)) return false;
        if (which == P_TEXT_FONT) value = KSString(fontname);
        break;
    }
    default:
        KSeerror->addpos(EE_FIELD_RANGE_PROPERTY, 0, 0);
        return false;
    }

    bool shown = isshown(cardid);
    KSCdata* d = nullptr;
    KSParagraph* local = nullptr;
    if (!shown) {
        d = storedtext(cardid);
        local = ring(d->takeparagraphs());
    }
    KSParagraph* r = shown ? paragraphs : local;
    uint32_t total = gettextlength(r) - 1;
    si = alignindex(r, std::min(si, total));
    ei = alignindex(r, std::clamp(ei, si, total));
    uint32_t from = 0, to = 0;
    bool reselect = shown && KSactivefield == this && getselection(from, to);

    // The paragraphs the change touches, with their sizes before it.
    std::vector<Part> ps = parts(r, si, ei);
    if (which == P_VISITED || which == P_IMAGE_SOURCE) {
        // Only the paragraph that holds the start.
        if (ps.size() > 1) ps.erase(ps.begin() + 1, ps.end());
        if (which == P_IMAGE_SOURCE && (si >= ei || (!ps.empty() && ps.front().from >= ps.front().p->gettextlength())))
            ps.clear();
    }
    std::vector<KSParagraph*> touched;
    touched.reserve(ps.size());
    for (Part& pt : ps) touched.push_back(pt.p);
    std::vector<LaidOut> changed = shown ? beforechange(touched) : std::vector<LaidOut>();
    if (which == P_VISITED) {
        if (!ps.empty()) {
            Part& pt = ps.front();
            pt.p->setvisited(pt.from, std::max(pt.to, pt.from), visited);
        }
    } else if (which == P_IMAGE_SOURCE) {
        // One character: the first of the range.
        if (!ps.empty()) {
            Part& pt = ps.front();
            KSBlock* b = pt.p->indextoblock(pt.from, false);
            uint16_t n = b ? b->getcharsize() : 1;
            pt.p->setatts(pt.from, uint16_t(pt.from + n), which, value, size, style, colorp, KSString(colorname),
                          shift);
        }
    } else {
        for (Part& pt : ps)
            pt.p->setatts(pt.from, pt.to, which, value, size, style, colorp, KSString(colorname), shift);
    }

    if (!shown) {
        d->setparagraphs(local);
        return true;
    }
    // Only the changed paragraphs are laid out again; the text's size
    // follows from their old and new sizes.
    auto layout = [&] { relayoutparagraphs(changed); };
    if (changesmetrics(which)) {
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
    uint32_t total = gettextlength(r) - 1;
    si = alignindex(r, std::min(si, total));
    ei = alignindex(r, std::clamp(ei, si, total));
    if (si == ei) {
        ep.clear();
        return true;
    }
    std::vector<Part> ps = parts(r, si, ei);
    if (ps.empty()) {
        ep.clear();
        return true;
    }
    Part& first = ps.front();

    if (isstyledtext(which)) {
        getrangetext(r, which, ep, si, ei);
        return true;
    }
    switch (which) {
    case P_VISITED:
        ep.setstaticcstring(first.p->getvisited(first.from) ? "true" : "false");
        return true;
    case P_LINK_TEXT:
    case P_IMAGE_SOURCE: {
        const std::string* t =
            which == P_LINK_TEXT ? first.p->getlinktext(first.from) : first.p->getimagesource(first.from);
        if (t) ep.copysvalue(KSString(*t));
        else ep.clear();
        return true;
    }
    case P_FORMATTED_LEFT:
    case P_FORMATTED_TOP:
    case P_FORMATTED_WIDTH:
    case P_FORMATTED_HEIGHT:
    case P_FORMATTED_RECT: {
        if (!opened || !shown) {
            if (which == P_FORMATTED_RECT) ep.setstaticcstring("0,0,0,0");
            else ep.setint(0);
            return true;
        }
        recompute();
        KSFont* font = fieldfont();
        uint16_t fixed = fixedheight();
        int32_t left = INT32_MAX, right = INT32_MIN;
        int32_t from = first.from;
        int32_t to = int32_t(ei - si) + first.from;
        for (KSParagraph* p = first.p;;) {
            p->getxextents(from, to, left, right, alignment(), font);
            p = p->getnext();
            if (to <= 0 || p == paragraphs) break;
        }
        if (left > right) left = right = 0;
        int32_t lx = 0, ly = 0;
        first.p->indextoline(first.from, alignment(), fixed, lx, ly, font);
        int32_t ptop = paragraphtoy(first.p);
        int32_t top = texttop() + ptop + ly - 6;
        // The height: from the top of the line holding the start to the
        // bottom of the line holding the end.
        int32_t bottom = 0;
        int32_t remaining = int32_t(ei - si) + first.from;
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
            if (p == paragraphs) {
                bottom = y;
                break;
            }
        }
        int32_t height = bottom - ly + 1;
        int32_t base = textleft() + getalignoffset() - hscroll_;
        switch (which) {
        case P_FORMATTED_LEFT: ep.setint(base + left); break;
        case P_FORMATTED_TOP: ep.setint(top); break;
        case P_FORMATTED_WIDTH: ep.setint(right - left); break;
        case P_FORMATTED_HEIGHT: ep.setint(height); break;
        default: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", base + left, top, base + right, top + height);
            ep.copysvalue(KSString(buf));
            break;
        }
        }
        return true;
    }
    case P_TEXT_FONT:
    case P_TEXT_SIZE:
    case P_TEXT_STYLE:
    case P_TEXT_SHIFT:
    case P_FIRST_COLOR:
    case P_SECOND_COLOR:
        break;
    default:
        KSeerror->addpos(EE_FIELD_RANGE_PROPERTY, 0, 0);
        return false;
    }

    const char* ownname;
    uint16_t ownsize, ownstyle;
    KSFont* font;
    getfontattrs(ownname, ownsize, ownstyle, font);
    KSRangeAtts all;
    bool any = false, have = false;
    uint8_t mixed = 0;
    auto samecolor = [](const KSColor& x, const KSColor& y) {
        return x.red == y.red && x.green == y.green && x.blue == y.blue;
    };
    for (const Part& pt : ps) {
        // An empty share of a paragraph (a range ending at its start) has
        // no characters to report.
        if (pt.from == pt.to && ps.size() > 1) continue;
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
        if (!effective) {
            ep.clear();
            return true;
        }
        return getprop(0, which, ep, KSString(), true);
    }
    uint8_t bit = which == P_TEXT_FONT    ? RM_NAME
                  : which == P_TEXT_SIZE  ? RM_SIZE
                  : which == P_TEXT_STYLE ? RM_STYLE
                  : which == P_TEXT_SHIFT ? RM_SHIFT
                                          : RM_COLOR;
    if (mixed & bit) {
        ep.setstaticcstring("mixed");
        return true;
    }
    switch (which) {
    case P_TEXT_SHIFT: ep.setint(all.shift); return true;
    case P_FIRST_COLOR:
    case P_SECOND_COLOR: {
        bool has = which == P_FIRST_COLOR ? all.hascolor : all.hasbackcolor;
        const KSColor& c = which == P_FIRST_COLOR ? all.color : all.backcolor;
        if (!has) {
            ep.clear();
            return true;
        }
        char buf[48];
        std::snprintf(buf, sizeof buf, "%d,%d,%d", c.red >> 8, c.green >> 8, c.blue >> 8);
        ep.copysvalue(KSString(buf));
        return true;
    }
    default:
        KSTextAttrs::unparse(which, ep, 0, all.name, 0, all.size, all.style);
        return true;
    }
}

// The group's properties, its radio behaviour and the hilited button.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "buttonservices.h"
#include "card.h"
#include "enginestate.h"
#include "group.h"
#include "propertytable.h"
#include "scrollbarservices.h"
#include "stack.h"
#include "script/error.h"
#include "script/numbers.h"
#include "script/property.h"

namespace {

constexpr uint8_t STYLE_RADIO = 4;

void putbool(KSExecContext& ep, bool b) { ep.setstaticcstring(b ? "true" : "false"); }

// "true" or "false" (any case); other texts are EE_OBJECT_BOOLEAN with the value.
bool parsebool(KSString v, bool& out) {
    if (v.equalsnocase(KSString("true"))) out = true;
    else if (v.equalsnocase(KSString("false"))) out = false;
    else {
        KSeerror->add(EE_OBJECT_BOOLEAN, 0, 0, v);
        return false;
    }
    return true;
}

// Whole numbers separated by commas, exactly count of them.
bool parseints(KSString v, int32_t* out, size_t count) {
    std::string_view t = v.view();
    for (size_t i = 0; i < count; i++) {
        size_t end = i + 1 < count ? t.find(',') : t.size();
        if (end == std::string_view::npos) return false;
        if (!ksstringtointeger(KSString(t.substr(0, end)), out[i])) return false;
        t = i + 1 < count ? t.substr(end + 1) : t;
    }
    return true;
}

std::string rectext(int32_t l, int32_t t, int32_t r, int32_t b) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

bool isbutton(KSControl* c) { return c->gettype() == OT_BUTTON; }

bool hilited(KSControl* b, uint32_t cardid) {
    return KSbuttonservices.gethilite && KSbuttonservices.gethilite(b, cardid);
}

void sethilite(KSControl* b, uint32_t cardid, bool on) {
    if (KSbuttonservices.sethilite) KSbuttonservices.sethilite(b, cardid, on);
}

} // namespace

// ---- radio behaviour and the hilited button ----------------------------------------------

void KSGroup::radio(uint32_t cardid, KSControl* child) {
    if (!getflag(F_RADIO_BEHAVIOR) || !child || !isbutton(child)) return;
    if (!KSbuttonservices.getstyle || KSbuttonservices.getstyle(child) != STYLE_RADIO) return;
    bool pressed = child->getstate(CS_MOUSE_DOWN) && kspointinrect(child->getrect(), mx, my);
    if (!pressed && !hilited(child, cardid)) return;
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        if (b != child) sethilite(b, cardid, false);
}

uint16_t KSGroup::gethilitedbutton(uint32_t cardid) {
    uint16_t n = 0;
    for (KSControl* b : ksringsnapshot(controls, isbutton)) {
        n++;
        // The button being pressed right now does not count yet.
        if (!b->getstate(CS_MOUSE_DOWN) && hilited(b, cardid)) return n;
    }
    return 0;
}

uint32_t KSGroup::gethilitedbuttonid(uint32_t cardid) {
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        if (!b->getstate(CS_MOUSE_DOWN) && hilited(b, cardid)) return b->getid();
    return 0;
}

std::string KSGroup::gethilitedbuttonname(uint32_t cardid) {
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        if (!b->getstate(CS_MOUSE_DOWN) && hilited(b, cardid)) return b->getname().str();
    return std::string();
}

void KSGroup::sethilitedbutton(uint32_t cardid, uint16_t number) {
    uint16_t n = 0;
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        sethilite(b, cardid, ++n == number);
}

void KSGroup::sethilitedbuttonid(uint32_t cardid, uint32_t buttonid) {
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        sethilite(b, cardid, b->getid() == buttonid);
}

void KSGroup::sethilitedbuttonname(uint32_t cardid, KSString buttonname) {
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        sethilite(b, cardid, b->getname().equalsnocase(buttonname));
}

void KSGroup::setchildprop(uint32_t which, KSString value) {
    KSControl* head = controls;
    if (!head) return;
    KSControl* c = head;
    do {
        c->setsprop(which, value);
        c = c->nextof<KSControl>();
    } while (c != head);
}

// ---- the scroll properties ---------------------------------------------------------------

bool KSGroup::setsbprop(uint32_t which, KSString v, bool& changed) {
    changed = false;
    switch (which) {
    case P_HSCROLL:
    case P_VSCROLL: {
        double d;
        if (!ksstringtonumber(v, d) || d < 0 || d > 4294967295.0) return false;
        if (opened) {
            int64_t delta = int64_t(std::floor(d)) - int64_t(which == P_HSCROLL ? scrollx : scrolly);
            delta = std::clamp<int64_t>(delta, INT32_MIN, INT32_MAX);
            if (which == P_HSCROLL) hscroll(int32_t(delta), true);
            else vscroll(int32_t(delta), true);
            resetscrollbars();
        }
        return true;
    }
    case P_HSCROLLBAR:
    case P_VSCROLLBAR: {
        bool on;
        if (!parsebool(v, on)) return false;
        uint32_t bit = which == P_HSCROLLBAR ? F_HSCROLLBAR : F_VSCROLLBAR;
        if (on == getflag(bit)) return true;
        setflag(on, bit);
        KSControl*& bar = which == P_HSCROLLBAR ? hscrollbar : vscrollbar;
        if (!on) {
            if (bar) ksdropscrollbar(bar);
            bar = nullptr;
        } else if (!bar && KSscrollbarservices.makeembedded) {
            bar = KSscrollbarservices.makeembedded(this);
            if (bar) {
                bar->setstate(true, CS_NO_MESSAGES);
                for (uint16_t i = 0; i < opened; i++) bar->open();
            }
        }
        changed = true;
        setsbrects();
        return true;
    }
    case P_SCROLLBAR_WIDTH: {
        int32_t w;
        if (!ksstringtointeger(v, w) || w < -32768 || w > 32767) {
            KSeerror->add(EE_SCROLLBAR_WIDTH, 0, 0, v);
            return false;
        }
        if (uint16_t(w) != scrollbarwidth) {
            scrollbarwidth = uint16_t(w);
            changed = true;
            setsbrects();
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- the rows ----------------------------------------------------------------------------

const KSPropertyTable<KSPropRow<KSGroup>>& KSGroup::proprows() {
    using R = KSPropRow<KSGroup>;
    // The name takes room at the top: the group is measured again.
    constexpr R::Written shownamewritten = [](KSGroup& g, bool changed) {
        if (!changed) return;
        KSRectangle old = g.rect;
        g.computeminrect(false);
        g.redraw(ksunionrect(old, g.rect));
    };
    static constexpr R rows[] = {
        R::flag(P_CANT_DELETE, F_GROUP_CANT_DELETE, PO_NO_REDRAW).named("cantDelete"),
        R::flag(P_TAB_GROUP_BEHAVIOR, F_TAB_GROUP_BEHAVIOR, PO_NO_REDRAW).named("tabGroupBehavior"),
        R::flag(P_DONT_SEARCH, F_GROUP_DONT_SEARCH, PO_NO_REDRAW).named("dontSearch"),
        R::flag(P_BACKGROUND_BEHAVIOR, F_GROUP_NOT_BACKGROUND, PO_NEGATE | PO_NO_REDRAW).named("backgroundBehavior"),
        R::answer(P_SHOW_PICT, "true"),
        R::flag(P_SHOW_NAME, F_GROUP_SHOW_NAME).then(shownamewritten).named("showName"),
        // Listed; answered by the code below or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_BOUNDING_RECT, "boundingRect"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_DISABLED, "disabled"),
        R::inherited(P_HILITED_BUTTON, "hilitedButton"),
        R::inherited(P_HSCROLL, "hScroll"),
        R::inherited(P_HSCROLLBAR, "hScrollbar"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LABEL, "label"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_MARGINS, "margins"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_RADIO_BEHAVIOR, "radioBehavior"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_SCROLLBAR_WIDTH, "scrollbarWidth"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::inherited(P_VSCROLL, "vScroll"),
        R::inherited(P_VSCROLLBAR, "vScrollbar"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSGroup::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

// ---- get ---------------------------------------------------------------------------------

bool KSGroup::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSGroup>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    uint32_t cardid = partid ? partid : currentcardid();
    switch (which) {
    case P_CARD_NAMES: {
        std::string out;
        KSStack* s = getstack();
        if (KSCard* head = s ? s->getcards() : nullptr) {
            KSCard* c = head;
            do {
                if (c->hasobjectid(id)) {
                    KSExecContext nc(ep);
                    c->names(P_NAME + P_SHORT, nc);
                    if (!out.empty()) out += '\n';
                    out += nc.gettext().view();
                }
                c = c->nextof<KSCard>();
            } while (c != head);
        }
        ep.copysvalue(KSString(out));
        return true;
    }
    case P_RADIO_BEHAVIOR:
        putbool(ep, getflag(F_RADIO_BEHAVIOR));
        return true;
    case P_HILITED_BUTTON:
        ep.setuint(gethilitedbutton(cardid));
        return true;
    case P_HILITED_BUTTON_ID:
        ep.setuint(gethilitedbuttonid(cardid));
        return true;
    case P_HILITED_BUTTON_NAME:
        ep.copysvalue(KSString(gethilitedbuttonname(cardid)));
        return true;
    case P_BACK_SIZE:
        ep.copysvalue(KSString(std::to_string(rect.width) + "," + std::to_string(rect.height)));
        return true;
    case P_BOUNDING_RECT:
        if (getflag(F_BOUNDING_RECT))
            ep.copysvalue(KSString(rectext(minrect.x, minrect.y, minrect.right(), minrect.bottom())));
        else
            ep.setstaticcstring("");
        return true;
    case P_LABEL:
        if (label) ep.copysvalue(KSString(*label));
        else ep.setstaticcstring("");
        return true;
    case P_FORMATTED_LEFT:
        ep.setint(minrect.x);
        return true;
    case P_FORMATTED_TOP:
        ep.setint(minrect.y);
        return true;
    case P_FORMATTED_WIDTH:
        ep.setuint(minrect.width);
        return true;
    case P_FORMATTED_HEIGHT:
        ep.setuint(minrect.height);
        return true;
    case P_FORMATTED_RECT:
        ep.copysvalue(KSString(rectext(minrect.x, minrect.y, minrect.right(), minrect.bottom())));
        return true;
    case P_HSCROLL:
        ep.setuint(scrollx);
        return true;
    case P_VSCROLL:
        ep.setuint(scrolly);
        return true;
    case P_HSCROLLBAR:
        putbool(ep, getflag(F_HSCROLLBAR));
        return true;
    case P_VSCROLLBAR:
        putbool(ep, getflag(F_VSCROLLBAR));
        return true;
    case P_SCROLLBAR_WIDTH:
        ep.setuint(scrollbarwidth);
        return true;
    default:
        return KSControl::getprop(partid, which, ep, key, effective);
    }
}

// ---- set ---------------------------------------------------------------------------------

bool KSGroup::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                      bool effective) {
    if (const KSPropRow<KSGroup>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    KSString v = ep.gettext();
    KSRectangle oldrect = rect;
    uint32_t cardid = partid ? partid : currentcardid();
    auto boolflag = [&](uint32_t bit, bool inverted) {
        bool on;
        if (!parsebool(v, on)) return false;
        setflag(on != inverted, bit);
        return true;
    };
    switch (which) {
    case P_RADIO_BEHAVIOR:
        if (!boolflag(F_RADIO_BEHAVIOR, false)) return false;
        if (getflag(F_RADIO_BEHAVIOR)) {
            setflag(true, F_TAB_GROUP_BEHAVIOR);
            radio(cardid, kfocused);
            radio(cardid, mfocused);
        }
        return true;
    case P_DISABLED:
    case P_ENABLED: {
        bool was = isdisabled();
        if (!boolflag(F_DISABLED, which == P_ENABLED)) return false;
        if (was == isdisabled()) return true;
        KSlockscreen++;
        KSerrorlock++;
        setchildprop(which, v);
        KSerrorlock--;
        KSlockscreen--;
        for (KSControl* bar : {hscrollbar, vscrollbar})
            if (bar) {
                bar->setflag(getflag(F_3D), F_3D);
                bar->setflag(getflag(F_OPAQUE), F_OPAQUE);
                bar->setflag(isdisabled(), F_DISABLED);
            }
        redraw(rect);
        return true;
    }
    case P_SHOW_BORDER:
    case P_BORDER_WIDTH:
    case P_TEXT_SIZE:
        if (!KSControl::setprop(partid, which, ep, pname, key, effective)) return false;
        computeminrect(false);
        redraw(ksunionrect(oldrect, rect));
        return true;
    case P_TEXT_HEIGHT:
        if (!KSControl::setprop(partid, which, ep, pname, key, effective)) return false;
        resetscrollbars();
        return true;
    case P_MARGINS:
    case P_LEFT_MARGIN:
    case P_RIGHT_MARGIN:
    case P_TOP_MARGIN:
    case P_BOTTOM_MARGIN:
        if (!KSControl::setprop(partid, which, ep, pname, key, effective)) return false;
        setflag(leftmargin != KSdefaultmargins || rightmargin != KSdefaultmargins || topmargin != KSdefaultmargins ||
                    bottommargin != KSdefaultmargins,
                F_GROUP_MARGINS);
        computeminrect(false);
        redraw(ksunionrect(oldrect, rect));
        resetscrollbars();
        return true;
    case P_BACK_SIZE: {
        int32_t size[2];
        if (!parseints(v, size, 2) || size[0] < 0 || size[0] > 65535 || size[1] < 0 || size[1] > 65535) {
            KSeerror->add(EE_BACK_SIZE, 0, 0, v);
            return false;
        }
        setrect(KSRectangle{rect.x, rect.y, uint16_t(size[0]), uint16_t(size[1])});
        redraw(ksunionrect(oldrect, rect));
        return true;
    }
    case P_BOUNDING_RECT: {
        if (v.length == 0) {
            setflag(false, F_BOUNDING_RECT);
            computeminrect(false);
            return true;
        }
        int32_t e[4];
        if (!parseints(v, e, 4) || e[0] < -32768 || e[0] > 32767 || e[1] < -32768 || e[1] > 32767) {
            KSeerror->add(EE_OBJECT_RECT, 0, 0, v);
            return false;
        }
        int64_t w = std::clamp<int64_t>(int64_t(e[2]) - e[0], 1, 65535);
        int64_t h = std::clamp<int64_t>(int64_t(e[3]) - e[1], 1, 65535);
        minrect = KSRectangle{int16_t(e[0]), int16_t(e[1]), uint16_t(w), uint16_t(h)};
        resetscrollbars();
        setflag(true, F_BOUNDING_RECT);
        return true;
    }
    case P_LABEL:
        if (label && v == KSString(*label)) return true;
        if (v.length == 0) label.reset();
        else label = v.str();
        setflag(label.has_value(), F_GROUP_LABEL);
        redraw(rect);
        return true;
    case P_HSCROLL:
    case P_VSCROLL:
    case P_HSCROLLBAR:
    case P_VSCROLLBAR:
    case P_SCROLLBAR_WIDTH: {
        bool changed;
        if (!setsbprop(which, v, changed)) return false;
        boundcontrols();
        redraw(rect);
        return true;
    }
    case P_HILITED_BUTTON: {
        uint32_t n;
        if (!ksstringtouinteger(v, n) || n > 65535) {
            KSeerror->add(EE_HILITED_BUTTON, 0, 0, v);
            return false;
        }
        sethilitedbutton(cardid, uint16_t(n));
        return true;
    }
    case P_HILITED_BUTTON_ID: {
        int32_t n;
        if (!ksstringtointeger(v, n)) {
            KSeerror->add(EE_HILITED_BUTTON, 0, 0, v);
            return false;
        }
        sethilitedbuttonid(cardid, uint32_t(n));
        return true;
    }
    case P_HILITED_BUTTON_NAME:
        sethilitedbuttonname(cardid, v);
        return true;
    default:
        return KSControl::setprop(partid, which, ep, pname, key, effective);
    }
}

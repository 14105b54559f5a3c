// The object base's property operations: the name and id forms, the owner,
// the rectangle and its derived forms, flags, colours and patterns, ink,
// text attributes, the script, and custom properties with their property
// sets and the getprop and setprop handlers that scripts write for them.
#include <algorithm>
#include <cstring>
#include <string>

#include "card.h"
#include "chunkobjects.h"
#include "colornames.h"
#include "colors.h"
#include "control.h"
#include "enginestate.h"
#include "stack.h"
#include "textattrs.h"
#include "dispatch.h"
#include "globalproperties.h"
#include "object.h"
#include "propertytable.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/property.h"
#include "script/statement.h"
#include "script/variable.h"

namespace {

// Extra flags the base answers for.
constexpr uint8_t EF_HIDE_FOCUS_BORDER = 0x4;

std::string quoted(const char* type, KSString name) {
    std::string s = type;
    s += " \"";
    s.append(name.ptr ? name.ptr : "", name.length);
    s += '"';
    return s;
}

// The owner whose name follows "of" in long forms: none for a main stack.
KSObject* ownerof(const KSObject* o) {
    KSObject* p = o->getparent();
    return p && p != KSdispatcher ? p : nullptr;
}

// A custom property name that is a property keyword names that property.
uint32_t propertyword(KSString name) {
    if (name.length == 0 || name.length > 64) return 0;
    char lower[65];
    for (uint32_t i = 0; i < name.length; i++)
        lower[i] = char(kstolower((unsigned char)name.ptr[i]));
    lower[name.length] = '\0';
    const KSToken* t = kslookuptoken(KT_FACTOR, lower);
    return t && t->type == TT_PROPERTY ? t->which : 0;
}

// "name[key]" into its two parts; false for a plain name.
bool splitkey(KSString text, KSString& name, KSString& key) {
    if (text.length < 3 || text.ptr[text.length - 1] != ']') return false;
    const char* open = static_cast<const char*>(std::memchr(text.ptr, '[', text.length));
    if (!open || open == text.ptr) return false;
    name = KSString(text.ptr, uint32_t(open - text.ptr));
    key = KSString(open + 1, uint32_t(text.ptr + text.length - 1 - open - 1));
    return true;
}

} // namespace

KSObject* KSObject::getchild(uint32_t, KSString, uint32_t, uint32_t) {
    return nullptr;
}

bool KSObject::count(uint32_t, uint32_t, KSObject*, uint32_t& n) {
    n = 0;
    return false;
}

// ---- names ----------------------------------------------------------------------

bool KSObject::names(uint32_t which, KSExecContext& ep) {
    KSObject* owner = ownerof(this);
    std::string typeword = gettypestring();
    uint32_t t = gettype();
    if (t >= OT_GROUP && t != OT_BACKGROUND && t != OT_CARD && parent) {
        KSStack* s = getstack();
        uint32_t pt = parent->gettype();
        // Card and background objects are told apart as in the stacks this
        // addressing comes from.
        if (s && s->gethcaddressing() && (pt == OT_GROUP || pt == OT_CARD))
            typeword = (pt == OT_GROUP ? "bkgnd " : "card ") + typeword;
        else if (t == OT_GROUP && parent->gettype() == OT_STACK &&
                 (which == P_NAME + P_LONG || which == P_ID + P_LONG))
            typeword = "bkgnd";
    }
    const char* type = typeword.c_str();
    auto put = [&ep](const std::string& s) { ep.copysvalue(KSString(s)); };
    if (gettype() == OT_STACK && !owner && parent && (which == P_NAME + P_LONG || which == P_ID + P_LONG)) {
        // A main stack goes by its file, or by its name before it has one.
        auto* s = static_cast<KSStack*>(this);
        if (!s->getfilename().empty())
            put(quoted(type, KSString(s->getfilename())));
        else if (hasaname)
            put(quoted(type, getname()));
        else
            ep.clear();
        return true;
    }
    switch (which) {
    case P_NAME:
    case P_NAME + P_ABBREVIATED:
        if (!hasaname) return names(P_ID + P_ABBREVIATED, ep);
        put(quoted(type, getname()));
        return true;
    case P_NAME + P_SHORT:
        if (!hasaname) return names(P_ID + P_ABBREVIATED, ep);
        ep.copysvalue(getname());
        return true;
    case P_NAME + P_LONG: {
        if (!hasaname) return names(P_ID + P_LONG, ep);
        std::string s = quoted(type, getname());
        if (owner) {
            KSExecContext oc(ep);
            owner->names(P_NAME + P_LONG, oc);
            s += " of ";
            s += oc.gettext().view();
        }
        put(s);
        return true;
    }
    case P_ID:
    case P_ID + P_SHORT:
        ep.setuint(id);
        return true;
    case P_ID + P_ABBREVIATED:
        put(std::string(type) + " id " + std::to_string(id));
        return true;
    case P_ID + P_LONG: {
        if (!parent) {
            // Only the template objects have no owner at all.
            std::string s = std::string("the template") + type;
            s[12] = char(s[12] >= 'a' && s[12] <= 'z' ? s[12] - 32 : s[12]);
            put(s);
            return true;
        }
        std::string s = std::string(type) + " id " + std::to_string(id);
        if (owner) {
            // The owner's own long id: a substack goes by its name in its
            // main stack, which is what a reference can find again.
            KSExecContext oc(ep);
            if (!owner->getprop(0, P_ID + P_LONG, oc, KSString(), false) || oc.value.isempty())
                owner->names(P_ID + P_LONG, oc);
            s += " of ";
            s += oc.gettext().view();
        }
        put(s);
        return true;
    }
    default:
        return false;
    }
}

// ---- the base's property operations -------------------------------------------

namespace {

std::string pointtext(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

std::string recttext(const KSRectangle& r) {
    return pointtext(r.x, r.y) + "," + pointtext(r.right(), r.bottom());
}

void putbool(KSExecContext& ep, bool b) { ep.setboolean(b); }

bool getbool(KSExecContext& ep, bool& b) { return ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN); }

bool getnumber(KSExecContext& ep, int32_t& n) { return ep.getint4(n, 0, 0, EE_OBJECT_NUMBER); }

// A stack locked by its password shows no script.
bool scriptlocked(KSObject* o) {
    KSStack* s = o->getstack();
    return s && s->haspassword() && !s->getstate(CS_UNLOCKED);
}

// A 16-bit pattern id as the script sees it: the built-in patterns count
// from 1.
uint32_t patternnumber(uint32_t id) { return id > 136 && id < 300 ? id - 136 : id; }

// Each line of a list, in order.
template <class F> void eachline(KSString text, F f) {
    const char* p = text.ptr;
    const char* end = text.ptr + text.length;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!f(KSString(p, uint32_t((nl ? nl : end) - p)))) return;
        p = nl ? nl + 1 : end;
    }
}

} // namespace

const KSPropertyTable<KSPropRow<KSObject>>& KSObject::proprows() {
    using R = KSPropRow<KSObject>;
    // Wider borders than the field holds are drawn at its widest.
    constexpr int32_t WIDEST_BORDER = 255;
    // A disabled control gives up the keyboard focus.
    constexpr R::Written disabledwritten = [](KSObject& o, bool changed) {
        if ((o.flags & F_DISABLED) && (o.state & CS_KFOCUSED)) o.dropkeyboardfocus();
        if (changed && o.opened) o.redraw(o.rect);
    };
    // Showing or hiding frees the keyboard focus, resizes a group that holds
    // the object and hands the pointer to what is under it now.
    constexpr R::Written visiblewritten = [](KSObject& o, bool changed) {
        if (!changed) return;
        if (o.state & CS_KFOCUSED) o.dropkeyboardfocus();
        o.resizeparent();
        if (!o.opened) return;
        bool shown = (o.flags & F_VISIBLE) != 0;
        bool under = kspointinrect(o.rect, KSmousex, KSmousey);
        if ((shown && under) || static_cast<KSObject*>(KSmfocused) == &o) o.refocuspointer();
        o.redraw(o.rect);
    };
    constexpr R::Written traversalwritten = [](KSObject& o, bool changed) {
        if (!(o.flags & F_TRAVERSAL_ON)) o.state &= ~CS_KFOCUSED;
        if (changed && o.opened) o.redraw(o.rect);
    };
    static constexpr R rows[] = {
        R::u8(P_PEN_WIDTH, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u8(P_PEN_HEIGHT, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u8(P_BORDER_WIDTH, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u8(P_LINE_SIZE, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u16(P_ALT_ID, &KSObject::altid).with(PO_NO_REDRAW),
        R::flag(P_SHOW_BORDER, F_SHOW_BORDER),
        R::flag(P_LOCK_LOC, F_LOCK_LOCATION),
        R::flag(P_OPAQUE, F_OPAQUE),
        R::flag(P_FILLED, F_OPAQUE),
        R::i8(P_SHADOW_OFFSET, &KSObject::shadowoffset),
        R::flag(P_THREE_D, F_3D),
        R::answer(P_FILL_BACK),
        R::answer(P_PEN_BACK),
        R::extraflag(P_CANT_SELECT, EF_CANT_SELECT),
        R::extraflag(P_SHOW_FOCUS_BORDER, EF_HIDE_FOCUS_BORDER, PO_NEGATE),
        R::flag(P_DISABLED, F_DISABLED).then(disabledwritten),
        R::flag(P_ENABLED, F_DISABLED, PO_NEGATE).then(disabledwritten),
        R::flag(P_VISIBLE, F_VISIBLE).then(visiblewritten),
        R::flag(P_INVISIBLE, F_VISIBLE, PO_NEGATE).then(visiblewritten),
        R::flag(P_TRAVERSAL_ON, F_TRAVERSAL_ON).then(traversalwritten),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

bool KSObject::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (which >= P_NAME && which <= P_ID + P_LONG) return names(which, ep);
    if (which >= P_OWNER && which <= P_OWNER + P_LONG) {
        KSObject* owner = ownerof(this);
        if (!owner)
            ep.clear();
        else
            owner->names(which - P_OWNER + P_NAME, ep);
        return true;
    }
    if (which >= P_CUSTOM && which <= P_CUSTOM_PROPERTY_SETS)
        return getcustomprop(which, ep, key, effective);
    if (const KSPropRow<KSObject>* row = ksreadrow(proprows(), which)) return ksgetproprow(*this, *row, ep);

    // The plain rectangle forms leave out the inset; the effective ones
    // give the stored rectangle.
    const KSRectangle r = effective ? rect : ksreducerect(rect, getinset());
    auto putstring = [&ep](const std::string& s) { ep.copysvalue(KSString(s)); };
    switch (which) {
    case P_NUMBER: {
        uint32_t n = 0;
        if (parent) parent->count(gettype(), 0, this, n);
        ep.setuint(n);
        return true;
    }
    case P_BOTTOM: ep.setint(r.bottom()); return true;
    case P_HEIGHT: ep.setuint(r.height); return true;
    case P_LEFT: ep.setint(r.x); return true;
    case P_RIGHT: ep.setint(r.right()); return true;
    case P_TOP: ep.setint(r.y); return true;
    case P_WIDTH: ep.setuint(r.width); return true;
    case P_BOTTOM_LEFT: putstring(pointtext(r.x, r.bottom())); return true;
    case P_BOTTOM_RIGHT: putstring(pointtext(r.right(), r.bottom())); return true;
    case P_TOP_LEFT: putstring(pointtext(r.x, r.y)); return true;
    case P_TOP_RIGHT: putstring(pointtext(r.right(), r.y)); return true;
    case P_LOCATION: putstring(pointtext(rect.x + (rect.width >> 1), rect.y + (rect.height >> 1))); return true;
    case P_RECT: putstring(recttext(r)); return true;
    case P_FIRST_PIXEL: case P_FIRST_PIXEL + 1: case P_FIRST_PIXEL + 2: case P_FIRST_PIXEL + 3:
    case P_FIRST_PIXEL + 4: case P_FIRST_PIXEL + 5: case P_FIRST_PIXEL + 6: case P_FIRST_PIXEL + 7: {
        uint16_t role = uint16_t(which - P_FIRST_PIXEL);
        uint16_t pos;
        if (opened && getcindex(role, pos) && pos < colors.size())
            ep.setuint(colors[pos].pixel & 0xFFFFFF);
        else if (!effective)
            ep.clear();
        else if (KSObject* owner = ownerof(this))
            return owner->getprop(0, which, ep, key, true);
        else
            ep.setuint(ksdefaultcolor(role).pixel & 0xFFFFFF);
        return true;
    }
    case P_FIRST_COLOR: case P_FIRST_COLOR + 1: case P_FIRST_COLOR + 2: case P_FIRST_COLOR + 3:
    case P_FIRST_COLOR + 4: case P_FIRST_COLOR + 5: case P_FIRST_COLOR + 6: case P_FIRST_COLOR + 7:
        ksgetcolorprop(this, uint16_t(which - P_FIRST_COLOR), effective, ep);
        return true;
    case P_PEN_COLOR: ksgetcolorprop(this, CR_FOREGROUND, effective, ep); return true;
    case P_BRUSH_COLOR: ksgetcolorprop(this, CR_BACKGROUND, effective, ep); return true;
    case P_COLORS: {
        std::string out;
        for (uint16_t role = 0; role < 8; role++) {
            KSExecContext c(ep);
            ksgetcolorprop(this, role, effective, c);
            if (role) out += '\n';
            out += c.gettext().view();
        }
        putstring(out);
        return true;
    }
    case P_FIRST_PATTERN: case P_FIRST_PATTERN + 1: case P_FIRST_PATTERN + 2: case P_FIRST_PATTERN + 3:
    case P_FIRST_PATTERN + 4: case P_FIRST_PATTERN + 5: case P_FIRST_PATTERN + 6: case P_FIRST_PATTERN + 7: {
        uint16_t role = uint16_t(which - P_FIRST_PATTERN);
        const KSObject* source = kscolorsource(this, role, true, effective);
        uint16_t pos;
        if (source && source->getpindex(role, pos) && pos < source->getpatterns().size())
            ep.setuint(patternnumber(source->getpatterns()[pos]));
        else
            ep.clear();
        return true;
    }
    case P_PEN_PATTERN:
    case P_BRUSH_PATTERN:
        ep.clear();
        return true;
    case P_PATTERNS: {
        std::string out;
        for (uint32_t role = 0; role < 8; role++) {
            KSExecContext c(ep);
            getprop(partid, P_FIRST_PATTERN + role, c, key, effective);
            if (role) out += '\n';
            out += c.gettext().view();
        }
        putstring(out);
        return true;
    }
    case P_SHADOW: putbool(ep, flags & F_SHADOW); return true;
    case P_SELECTED: putbool(ep, state & CS_SELECTED); return true;
    case P_INK:
        if (ink < KS_NINKS)
            ep.setstaticcstring(KSinknames[ink]);
        else
            ep.setuint(ink);
        return true;
    case P_TEXT_ALIGN: case P_TEXT_FONT: case P_TEXT_HEIGHT: case P_TEXT_SIZE: case P_TEXT_STYLE: {
        if (which != P_TEXT_ALIGN && !(flags & F_FONT) && !effective) {
            ep.clear();
            return true;
        }
        const char* fontname;
        uint16_t height, size, style;
        KSFont* font;
        getfontattrs(fontname, height, size, style, font);
        KSTextAttrs::unparse(which, ep, flags, fontname, height, size, style);
        return true;
    }
    case P_SCRIPT:
        if (scriptlocked(this)) {
            KSeerror->addpos(EE_PASSWORD_LOCKED, 0, 0);
            return false;
        }
        ep.copysvalue(KSString(script));
        return true;
    case P_PROPERTIES: getproperties(ep); return true;
    case P_LAYER: {
        uint32_t n = 0;
        if (parent) parent->count(OT_CONTROL, 0, this, n);
        ep.setuint(n);
        return true;
    }
    case P_BLEND_LEVEL: ep.setuint(100u - opacity); return true;
    default:
        KSeerror->addpos(EE_NO_PROPERTY, 0, 0);
        return false;
    }
}

bool KSObject::setprop(uint32_t, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                       bool effective) {
    if (which >= P_CUSTOM && which <= P_CUSTOM_PROPERTY_SETS)
        return setcustomprop(which, ep, name, key, effective);
    if (const KSPropRow<KSObject>* row = proprows().find(which)) return kswriteproprow(*this, *row, ep);

    const uint16_t inset = effective ? 0 : getinset();
    KSRectangle r = ksreducerect(rect, inset);
    const KSRectangle before = r;
    // True when a write left everything as it was: nothing to redraw.
    bool unchanged = false;
    auto number = [&](int32_t& n) { return getnumber(ep, n); };
    auto point = [&](int32_t& x, int32_t& y) {
        if (ksstringtopoint(ep.gettext(), x, y)) return true;
        KSeerror->add(EE_OBJECT_POINT, 0, 0, ep.gettext());
        return false;
    };

    switch (which) {
    case P_NAME: {
        KSString text = ep.gettext();
        if (hasaname && getname().view() == text.view()) return true;
        std::string oldname = hasaname ? this->name : std::string();
        if (text.length == 0) {
            clearname();
        } else {
            std::string n(text.ptr, text.length);
            for (char& c : n)
                if (c == '\n') c = '_';
            setname(KSString(n));
        }
        // The window title shows a stack's name.
        if (gettype() == OT_STACK) static_cast<KSStack*>(this)->updatetitle();
        message_with("nameChanged", KSString(oldname), getname());
        return true;
    }
    case P_BOTTOM: case P_HEIGHT: case P_LEFT: case P_RIGHT: case P_TOP: case P_WIDTH: {
        int32_t n;
        if (!number(n)) return false;
        switch (which) {
        case P_LEFT: r.x = int16_t(n); break;
        case P_TOP: r.y = int16_t(n); break;
        case P_RIGHT: r.x = int16_t(n - r.width); break;
        case P_BOTTOM: r.y = int16_t(n - r.height); break;
        case P_WIDTH: {
            uint16_t w = uint16_t(std::clamp(n, 1, 65535));
            if (!(flags & F_LOCK_LOCATION)) r.x = int16_t(r.x + ((int32_t(r.width) - int32_t(w)) >> 1));
            r.width = w;
            break;
        }
        default: {
            uint16_t h = uint16_t(std::clamp(n, 1, 65535));
            if (!(flags & F_LOCK_LOCATION)) r.y = int16_t(r.y + ((int32_t(r.height) - int32_t(h)) >> 1));
            r.height = h;
            break;
        }
        }
        break;
    }
    case P_BOTTOM_LEFT: case P_BOTTOM_RIGHT: case P_LOCATION: case P_TOP_LEFT: case P_TOP_RIGHT: {
        int32_t x, y;
        if (!point(x, y)) return false;
        switch (which) {
        case P_BOTTOM_LEFT: r.x = int16_t(x); r.y = int16_t(y - r.height); break;
        case P_BOTTOM_RIGHT: r.x = int16_t(x - r.width); r.y = int16_t(y - r.height); break;
        case P_TOP_LEFT: r.x = int16_t(x); r.y = int16_t(y); break;
        case P_TOP_RIGHT: r.x = int16_t(x - r.width); r.y = int16_t(y); break;
        default:
            r.x = int16_t(x - (rect.width >> 1) + inset);
            r.y = int16_t(y - (rect.height >> 1) + inset);
            break;
        }
        if (r == before) return true;
        break;
    }
    case P_RECT: {
        int32_t left, top, right, bottom;
        if (!ksstringtorect(ep.gettext(), left, top, right, bottom)) {
            KSeerror->add(EE_OBJECT_RECT, 0, 0, ep.gettext());
            return false;
        }
        // Places and sizes saturate at the record's limits rather than wrap.
        r = KSRectangle{int16_t(std::clamp(left, -32768, 32767)), int16_t(std::clamp(top, -32768, 32767)),
                        uint16_t(std::clamp(int64_t(right) - left, int64_t(1), int64_t(65535))),
                        uint16_t(std::clamp(int64_t(bottom) - top, int64_t(1), int64_t(65535)))};
        if (r == before) return true;
        break;
    }
    case P_FIRST_PIXEL: case P_FIRST_PIXEL + 1: case P_FIRST_PIXEL + 2: case P_FIRST_PIXEL + 3:
    case P_FIRST_PIXEL + 4: case P_FIRST_PIXEL + 5: case P_FIRST_PIXEL + 6: case P_FIRST_PIXEL + 7: {
        uint32_t pixel;
        if (!ep.getuint4(pixel, 0, 0, EE_PIXEL)) return false;
        uint16_t role = uint16_t(which - P_FIRST_PIXEL);
        uint16_t pos = addcolorslot(role);
        colors[pos].pixel = pixel;
        if (KSscreen) KSscreen->querycolor(colors[pos]);
        colornames[pos].clear();
        break;
    }
    case P_FIRST_COLOR: case P_FIRST_COLOR + 1: case P_FIRST_COLOR + 2: case P_FIRST_COLOR + 3:
    case P_FIRST_COLOR + 4: case P_FIRST_COLOR + 5: case P_FIRST_COLOR + 6: case P_FIRST_COLOR + 7:
        if (!setcolor(uint16_t(which - P_FIRST_COLOR), ep.gettext())) return false;
        break;
    case P_PEN_COLOR: if (!setcolor(CR_FOREGROUND, ep.gettext())) return false; break;
    case P_BRUSH_COLOR: if (!setcolor(CR_BACKGROUND, ep.gettext())) return false; break;
    case P_COLORS: if (!setcolors(ep.gettext())) return false; break;
    case P_FIRST_PATTERN: case P_FIRST_PATTERN + 1: case P_FIRST_PATTERN + 2: case P_FIRST_PATTERN + 3:
    case P_FIRST_PATTERN + 4: case P_FIRST_PATTERN + 5: case P_FIRST_PATTERN + 6: case P_FIRST_PATTERN + 7:
        if (!setpattern(uint16_t(which - P_FIRST_PATTERN), ep.gettext())) return false;
        break;
    case P_PEN_PATTERN: if (!setpattern(CR_FOREGROUND, ep.gettext())) return false; break;
    case P_BRUSH_PATTERN: if (!setpattern(CR_BACKGROUND, ep.gettext())) return false; break;
    case P_PATTERNS: if (!setpatterns(ep.gettext())) return false; break;
    case P_SHADOW: {
        bool b;
        int32_t n;
        KSString text = ep.gettext();
        KSerrorlock++;
        bool isbool = ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN);
        bool isnumber = !isbool && ep.getint4(n, 0, 0, EE_OBJECT_BOOLEAN);
        KSerrorlock--;
        if (isbool) {
            unchanged = b == ((flags & F_SHADOW) != 0);
            setflag(b, F_SHADOW);
        } else if (isnumber) {
            shadowoffset = int8_t(std::clamp<int32_t>(n, -128, 127));
            flags |= F_SHADOW;
        } else {
            KSeerror->add(EE_OBJECT_BOOLEAN, 0, 0, text);
            return false;
        }
        break;
    }
    case P_SELECTED: {
        bool b;
        if (!getbool(ep, b)) return false;
        if (b != ((state & CS_SELECTED) != 0)) {
            if (b)
                select();
            else
                leaveselection();
        }
        return true;
    }
    case P_INK: {
        KSString text = ep.gettext();
        for (uint32_t i = 0; i < KS_NINKS; i++)
            if (text.equalsnocase(KSString(KSinknames[i]))) {
                unchanged = ink == i;
                ink = uint8_t(i);
                break;
            }
        break;
    }
    case P_TEXT_ALIGN: case P_TEXT_FONT: case P_TEXT_HEIGHT: case P_TEXT_SIZE: case P_TEXT_STYLE:
        if (!settextattr(which, ep.gettext())) return false;
        break;
    case P_SCRIPT: return setscriptprop(ep.gettext());
    case P_PROPERTIES:
        if (ep.value.isarray()) {
            KSVariable v;
            v.value = ep.value;
            v.setprops(ep, this);
        }
        return true;
    case P_LAYER: {
        KSString text = ep.gettext();
        int32_t n;
        if (!text.equalsnocase(KSString("top")) && !text.equalsnocase(KSString("bottom"))) {
            if (!ep.getint4(n, 0, 0, EE_LAYER_NUMBER)) return false;
        }
        // Only controls have layers; they answer this themselves.
        KSeerror->addpos(EE_LAYER_CANT, 0, 0);
        return false;
    }
    case P_BLEND_LEVEL: {
        uint16_t level;
        if (!ep.getuint2(level, 0, 0, EE_OBJECT_NUMBER)) return false;
        level = std::min<uint16_t>(level, 100);
        unchanged = opacity == 100 - level;
        opacity = uint8_t(100 - level);
        break;
    }
    default:
        KSeerror->addpos(EE_NOT_SETTABLE, 0, 0);
        return false;
    }

    if (unchanged) return true;
    if (r != before) {
        KSRectangle oldrect = rect;
        KSRectangle newrect = ksreducerect(r, -int32_t(inset));
        setrect(newrect);
        if (opened) {
            bool hasfocus = static_cast<KSObject*>(KSmfocused) == this;
            bool wasunder = kspointinrect(oldrect, KSmousex, KSmousey);
            bool under = kspointinrect(rect, KSmousex, KSmousey);
            if ((hasfocus && wasunder && !under) || (!hasfocus && !wasunder && under)) refocuspointer();
        }
        if (!resizeparent() && opened) redraw(ksunionrect(oldrect, rect));
    } else if (opened) {
        redraw(rect);
    }
    return true;
}

void KSObject::dropkeyboardfocus() {
    // The card forgets its focused control when it next looks; the control
    // itself stops drawing as focused now.
    state &= ~CS_KFOCUSED;
    focusout();
}

void KSObject::refocuspointer() {
    if (!KSmousestack || KSmousestack != getstack()) return;
    if (KSCard* card = getcard()) card->mfocus(KSmousex, KSmousey);
}

bool KSObject::setsprop(uint32_t which, KSString text) {
    KSExecContext ep;
    ep.copysvalue(text);
    return setprop(0, which, ep, KSString(), KSString(), false);
}

// ---- colours and patterns ---------------------------------------------------------

bool KSObject::setcolor(uint16_t role, KSString value) {
    uint16_t pos;
    if (value.length == 0) {
        if (getcindex(role, pos)) {
            if (opened && KSscreen && pos < colors.size()) KSscreen->freecolor(colors[pos]);
            removecolorslot(role, pos);
        }
        return true;
    }
    // A value that does not parse leaves the role as it was.
    KSColor color;
    std::string colorname;
    if (!ksparsecolor(value, color, colorname)) {
        KSeerror->add(EE_OBJECT_COLOR, 0, 0, value);
        return false;
    }
    removepattern(role);
    bool had = getcindex(role, pos);
    pos = addcolorslot(role);
    if (had && opened && KSscreen) KSscreen->freecolor(colors[pos]);
    colors[pos] = color;
    colornames[pos] = colorname;
    if (opened && KSscreen) KSscreen->alloccolor(colors[pos], false);
    return true;
}

bool KSObject::setcolors(KSString value) {
    KSColor parsed[8];
    std::string parsednames[8];
    if (!ksparsecolors(value, parsed, parsednames, 8)) {
        KSeerror->add(EE_OBJECT_COLORS, 0, 0, value);
        return false;
    }
    for (uint16_t role = 0; role < 8; role++) {
        removepattern(role);
        uint16_t pos;
        bool had = getcindex(role, pos);
        if (had && opened && KSscreen && pos < colors.size()) KSscreen->freecolor(colors[pos]);
        if (parsed[role].flags == 0) {
            if (had) removecolorslot(role, pos);
            continue;
        }
        pos = addcolorslot(role);
        colors[pos] = parsed[role];
        colornames[pos] = parsednames[role];
        if (opened && KSscreen) KSscreen->alloccolor(colors[pos], false);
    }
    return true;
}

void KSObject::removepattern(uint16_t role) {
    uint16_t pos;
    if (!getpindex(role, pos)) return;
    if (pos < patternpixmaps.size()) {
        if (patternpixmaps[pos] && KSobjecthooks.releasepattern) KSobjecthooks.releasepattern(patternpixmaps[pos]);
        patternpixmaps.erase(patternpixmaps.begin() + pos);
    }
    removepatternslot(role, pos);
}

bool KSObject::setpattern(uint16_t role, KSString value) {
    if (value.length == 0) {
        removepattern(role);
        return true;
    }
    int32_t n;
    if (!ksstringtointeger(value, n) || n < 0) {
        KSeerror->add(EE_PATTERN, 0, 0, value);
        return false;
    }
    uint32_t id = uint32_t(n) < 136 ? uint32_t(n) + 136 : uint32_t(n);
    uint16_t pos;
    if (getcindex(role, pos)) {
        if (opened && KSscreen && pos < colors.size()) KSscreen->freecolor(colors[pos]);
        removecolorslot(role, pos);
    }
    bool had = getpindex(role, pos);
    pos = addpatternslot(role);
    patterns[pos] = id;
    if (opened) {
        if (!had || pos >= patternpixmaps.size())
            patternpixmaps.insert(patternpixmaps.begin() + std::min<size_t>(pos, patternpixmaps.size()), nullptr);
        KSPixmap& p = patternpixmaps[pos];
        if (p && KSobjecthooks.releasepattern) KSobjecthooks.releasepattern(p);
        p = KSobjecthooks.takepattern ? KSobjecthooks.takepattern(id, this) : nullptr;
    }
    return true;
}

bool KSObject::setpatterns(KSString value) {
    uint16_t role = 0;
    bool ok = true;
    eachline(value, [&](KSString line) {
        if (role >= 8) return false;
        ok = setpattern(role++, line);
        return ok;
    });
    while (ok && role < 8) removepattern(role++);
    return ok;
}

// ---- text attributes and the script -------------------------------------------------

bool KSObject::settextattr(uint32_t which, KSString value) {
    const char* resolvedname;
    uint16_t height, size, style;
    KSFont* font;
    if (value.length != 0 || which == P_TEXT_ALIGN) {
        getfontattrs(resolvedname, height, size, style, font);
        std::string fontname = resolvedname;
        uint32_t newflags = flags;
        if (!KSTextAttrs::parse(which, value, newflags, fontname, height, size, style)) return false;
        flags = newflags;
        if (which == P_TEXT_ALIGN) return true;
        if (which == P_TEXT_SIZE) height = uint16_t(uint32_t(size) * 4 / 3);
        flags |= F_FONT;
        textheight = height;
        if (KSStack* s = getstack()) fontindex = s->getfontindex(fontname, size, style);
        recompute();
        return true;
    }
    // An empty value gives the attribute back to the owner.
    // What the object shows without a font of its own is its owner's.
    const char* ownname;
    uint16_t ownheight, ownsize, ownstyle;
    uint32_t ownflags = flags;
    flags &= ~F_FONT;
    getfontattrs(ownname, ownheight, ownsize, ownstyle, font);
    flags = ownflags;
    getfontattrs(resolvedname, height, size, style, font);
    std::string fontname = resolvedname;
    switch (which) {
    case P_TEXT_HEIGHT: height = uint16_t(uint32_t(ownsize) * 4 / 3); break;
    case P_TEXT_SIZE: size = ownsize; break;
    case P_TEXT_STYLE: style = ownstyle; break;
    default:
        flags &= ~F_FONT;
        textheight = 0;
        break;
    }
    if (flags & F_FONT) {
        textheight = height;
        if (KSStack* s = getstack()) fontindex = s->getfontindex(fontname, size, style);
    }
    recompute();
    return true;
}

bool KSObject::setscriptprop(KSString text) {
    if (scriptlocked(this)) {
        KSeerror->addpos(EE_PASSWORD_LOCKED, 0, 0);
        return false;
    }
    if (running) {
        KSeerror->addpos(EE_SCRIPT_RUNNING, 0, 0);
        return false;
    }
    if (text.length == 0) {
        script.clear();
        delete handlers;
        handlers = nullptr;
        flags &= ~F_SCRIPT;
        handlerbits = 0;
        return true;
    }
    script.assign(text.ptr, text.length);
    if (script.back() != '\n') script += '\n';
    flags |= F_SCRIPT;
    if (id == 0) return true;
    handlerbits = 0;
    KSperror->clear();
    parsescript(false, true);
    KSString errors = KSperror->getsvalue();
    if (KSresultvar) {
        if (errors.length)
            KSresultvar->copytext(errors);
        else
            KSresultvar->clear();
    }
    KSperror->clear();
    return true;
}

// ---- the properties property -------------------------------------------------------

namespace {

const char* const stackprops[] = {
    "altId", "alwaysBuffer", "blendLevel", "cantAbort", "cantDelete", "cantModify", "colors", "decorations",
    "destroyStack", "destroyWindow", "dynamicPaths", "formatForPrinting", "hcAddressing", "icon", "iconic", "id",
    "linkColor", "linkHiliteColor", "linkVisitedColor", "liveresizing", "maxHeight", "maxWidth", "menubar",
    "metal", "minHeight", "minWidth", "name", "passkey", "password", "patterns", "rect", "resizable", "scroll",
    "shadow", "startUpIconic", "style", "textFont", "textSize", "textStyle", "title", "underlineLinks",
    "visible", "windowManagerPlace", "windowShape", nullptr};
const char* const audioprops[] = {"altID", "id", "name", "playLoudness", "size", nullptr};
const char* const videoprops[] = {"altID", "dontRefresh", "frameRate", "id", "name", "playLoudness", "scale",
                                  "size", nullptr};
const char* const cardprops[] = {"altId", "borderWidth", "blendLevel", "cantDelete", "colors", "defaultButton",
                                 "dontSearch", "id", "ink", "layer", "mark", "name", "patterns", "rect",
                                 "showBorder", "textFont", "textSize", "textStyle", "threeD", nullptr};
const char* const groupprops[] = {
    "altId", "backgroundBehavior", "blendLevel", "borderWidth", "boundingRect", "cantDelete", "cantSelect",
    "colors", "disabled", "dontSearch", "hilitedButton", "hScroll", "hScrollbar", "id", "ink", "label", "layer",
    "lockLoc", "margins", "name", "opaque", "patterns", "radioBehavior", "rect", "scrollbarWidth", "showBorder",
    "showName", "tabGroupBehavior", "textFont", "textSize", "textStyle", "threeD", "toolTip", "traversalOn",
    "visible", "vScroll", "vScrollbar", nullptr};
const char* const buttonprops[] = {
    "accelKey", "accelMods", "accelText", "altId", "armed", "armedIcon", "armBorder", "armFill", "autoArm",
    "autoHilite", "blendLevel", "borderWidth", "cantSelect", "colors", "default", "disabled", "disabledIcon",
    "family", "hilited", "hiliteBorder", "hiliteFill", "hiliteIcon", "icon", "id", "ink", "label", "labelWidth",
    "layer", "lockLoc", "margins", "menuHistory", "menuLines", "menuMouseButton", "menuMode", "menuName",
    "mnemonic", "name", "opaque", "patterns", "rect", "shadow", "shadowOffset", "sharedHilite", "showBorder",
    "showFocusBorder", "showHilite", "showIcon", "showName", "style", "text", "textAlign", "textFont", "textSize",
    "textStyle", "threeD", "toolTip", "traversalOn", "visible", "visited", "visitedIcon", nullptr};
const char* const scrollbarprops[] = {
    "altId", "blendLevel", "borderWidth", "cantSelect", "colors", "disabled", "endValue", "id", "ink", "layer",
    "lineInc", "lockLoc", "name", "numberFormat", "opaque", "orientation", "pageInc", "patterns", "rect",
    "showBorder", "showFocusBorder", "showValue", "startValue", "style", "textFont", "textSize", "textStyle",
    "threeD", "thumbPosition", "toolTip", "traversalOn", "visible", "thumbSize", nullptr};
const char* const playerprops[] = {
    "altId", "alwaysBuffer", "blendLevel", "borderWidth", "callbacks", "cantSelect", "colors", "disabled",
    "endTime", "fileName", "id", "ink", "layer", "lockLoc", "looping", "name", "opaque", "patterns", "playRate",
    "playSelection", "rect", "showBadge", "showBorder", "showController", "showFocusBorder", "showSelection",
    "startTime", "textFont", "textSize", "textStyle", "threeD", "toolTip", "traversalOn", "visible", nullptr};
const char* const imageprops[] = {
    "altId", "angle", "alwaysBuffer", "blendLevel", "borderWidth", "cantSelect", "colors", "constantMask",
    "currentFrame", "disabled", "dontDither", "fileName", "frameCount", "hotSpot", "id", "ink", "layer",
    "lockLoc", "name", "opaque", "palindromeFrames", "rect", "repeatCount", "showBorder", "showFocusBorder",
    "size", "threeD", "toolTip", "traversalOn", "visible", "xHot", "yHot", nullptr};
const char* const graphicprops[] = {
    "altId", "angle", "antiAliased", "arcAngle", "arrowSize", "blendLevel", "borderWidth", "cantSelect",
    "colors", "dashes", "disabled", "dontResize", "endArrow", "filled", "id", "ink", "label", "layer",
    "lineSize", "lockLoc", "margins", "markerDrawn", "markerFilled", "markerPoints", "name", "points",
    "polySides", "opaque", "patterns", "rect", "roundEnds", "roundRadius", "showBorder", "showFocusBorder",
    "showName", "startArrow", "style", "textFont", "textSize", "textStyle", "threeD", "toolTip", "traversalOn",
    "visible", "markerLineSize", "startAngle", nullptr};
const char* const epsprops[] = {
    "altId", "blendLevel", "borderWidth", "boundingBox", "cantSelect", "colors", "currentPage", "disabled", "id",
    "ink", "layer", "lockLoc", "name", "opaque", "pageCount", "patterns", "postScript", "prolog", "rect",
    "retainImage", "retainPostScript", "scale", "scaleIndependently", "showBorder", "showFocusBorder", "threeD",
    "toolTip", "traversalOn", "visible", "xExtent", "xOffset", "xScale", "yExtent", "yOffset", "yScale",
    nullptr};
const char* const paletteprops[] = {"name", "id", "selectedColor", "rect", nullptr};
const char* const fieldprops[] = {
    "altId", "autoHilite", "autoTab", "blendLevel", "borderWidth", "cantSelect", "colors", "disabled",
    "dontSearch", "dontWrap", "firstIndent", "fixedLineHeight", "hGrid", "hilitedLines", "hScroll",
    "hScrollbar", "htmlText", "id", "ink", "layer", "listBehavior", "lockLoc", "lockText", "margins",
    "multipleHilites", "name", "noncontiguousHilites", "opaque", "patterns", "rect", "scroll", "scrollbarWidth",
    "shadow", "shadowOffset", "sharedText", "showBorder", "showFocusBorder", "showLines", "style", "tabStops",
    "textAlign", "textFont", "textHeight", "textSize", "textStyle", "threeD", "threeDHilite", "toggleHilites",
    "toolTip", "traversalOn", "vGrid", "visible", "vScroll", "vScrollbar", nullptr};

const char* const* propertytable(uint32_t type) {
    switch (type) {
    case OT_STACK: return stackprops;
    case OT_AUDIO_CLIP: return audioprops;
    case OT_VIDEO_CLIP: return videoprops;
    case OT_CARD: return cardprops;
    case OT_GROUP: return groupprops;
    case OT_BUTTON: return buttonprops;
    case OT_SCROLLBAR: return scrollbarprops;
    case OT_PLAYER: return playerprops;
    case OT_IMAGE: return imageprops;
    case OT_GRAPHIC: return graphicprops;
    case OT_EPS: return epsprops;
    case OT_COLORS: return paletteprops;
    case OT_FIELD: return fieldprops;
    default: return nullptr;
    }
}

} // namespace

bool kssetobjectprop(KSObject* o, uint32_t which, KSExecContext& value) {
    KSlockmessages++;
    bool ok = o->setprop(0, which, value, KSString(), KSString(), false);
    KSlockmessages--;
    return ok;
}

void KSObject::getproperties(KSExecContext& ep) {
    const char* const* table = propertytable(gettype());
    ep.clear();
    if (!table) return;
    size_t n = 0;
    while (table[n]) n++;
    bool clip = gettype() == OT_AUDIO_CLIP || gettype() == OT_VIDEO_CLIP;
    KSVariable out;
    out.makearray(64);
    KSerrorlock++;
    for (size_t i = n; i-- > 0;) {
        uint32_t which = propertyword(KSString(table[i]));
        if (which == P_NAME && !clip) which = P_NAME + P_SHORT;
        KSExecContext c(ep);
        if (!which || !getprop(0, which, c, KSString(), false)) c.clear();
        out.findelement(KSString(table[i]), false, true)->value = c.value;
    }
    KSerrorlock--;
    ep.value = out.value;
}

// ---- property sets ---------------------------------------------------------------

KSVariable* KSObject::findpropset(KSString name) const {
    for (KSVariable* v = propsets; v; v = v->next)
        if (v->name.length == name.length && (name.length == 0 || v->name.equalsnocase(name)))
            return v;
    return nullptr;
}

KSVariable* KSObject::makepropset(KSString name) {
    if (KSVariable* v = findpropset(name)) return v;
    auto* v = new KSVariable();
    v->setownedname(name);
    if (name.length == 0) {
        v->next = propsets;
        propsets = v;
        return v;
    }
    if (!propsets) makepropset(KSString()); // the unnamed set stays the current one
    v->next = propsets->next;
    propsets->next = v;
    return v;
}

KSExecStatus KSObject::sendpropmessage(uint8_t kind, KSString message, KSParameter* params,
                                       KSExecContext& ep) {
    KSStack* olddefault = KSdefaultstack;
    KSObject* oldtarget = KStargetobject;
    KSdefaultstack = getstack();
    KStargetobject = this;
    bool pushed = KSndebugcontexts < 100;
    if (pushed) KSdebugcontexts[KSndebugcontexts++] = &ep;
    KSExecStatus stat = kssendinserted(kind, message, params);
    if (stat == ES_NOT_HANDLED || stat == ES_PASS) {
        uint32_t t = gettype();
        bool throughcard =
            t == OT_CARD || (t != OT_GROUP && parent && parent->gettype() == OT_CARD);
        stat = handle(kind, message, params, true, throughcard);
    }
    if (pushed) KSndebugcontexts--;
    KSdefaultstack = olddefault;
    KStargetobject = oldtarget;
    return stat;
}

// True while a getprop or setprop handler of that name runs: the handler's
// own reads and writes reach the stored property instead of itself again.
static bool inprophandler(const KSExecContext& ep, KSString message) {
    return ep.handler &&
           (ep.handler->getkind() == HT_GETPROP || ep.handler->getkind() == HT_SETPROP) &&
           ep.handler->getname().equalsnocase(message);
}

bool KSObject::getcustomprop(uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    switch (which) {
    case P_CUSTOM_KEYS: {
        KSVariable* set = key.length ? findpropset(key) : propsets;
        if (set)
            set->getkeys(ep);
        else
            ep.clear();
        return true;
    }
    case P_CUSTOM_PROPERTIES: {
        KSVariable* set = key.length ? findpropset(key) : propsets;
        if (set && set->isarray())
            ep.value = set->value;
        else
            ep.clear();
        return true;
    }
    case P_CUSTOM_PROPERTY_SET:
        if (propsets)
            ep.copysvalue(propsets->name);
        else
            ep.clear();
        return true;
    case P_CUSTOM_PROPERTY_SETS: {
        ep.clear();
        bool first = true;
        for (KSVariable* v = propsets; v; v = v->next) {
            if (v->name.length == 0) continue;
            ep.concat(v->name, EC_RETURN, first);
            first = false;
        }
        return true;
    }
    default:
        break;
    }

    // 308 and 309: the name is the context's text.
    KSValue namevalue = ep.value;
    KSExecContext nc(ep);
    nc.value = namevalue;
    KSString name = nc.gettext();
    if (which == P_CUSTOM_VAR) {
        if (uint32_t p = propertyword(name)) return getprop(0, p, ep, KSString(), effective);
        KSString n, k;
        if (key.length == 0 && splitkey(name, n, k)) {
            name = n;
            key = k;
        }
    }

    bool named = propsets && propsets->name.length != 0 && key.length == 0;
    KSString message = named ? propsets->name : name;
    bool own = ep.object == this && inprophandler(ep, message);
    if (!KSlockmessages && !own) {
        KSParameter param(named ? name : key);
        KSExecStatus stat = sendpropmessage(HT_GETPROP, message, &param, ep);
        if (stat == ES_ERROR) return false;
        if (stat != ES_PASS && stat != ES_NOT_HANDLED) {
            ep.value = KSresultvar->value;
            if (ep.value.format() == VF_UNDEFINED) ep.value.setempty();
            return true;
        }
    }

    KSVariable* set = key.length ? findpropset(name) : propsets;
    KSArrayElement* e = set ? set->findelement(key.length ? key : name, false, false) : nullptr;
    if (e && e->value.format() != VF_UNDEFINED)
        ep.value = e->value;
    else
        ep.clear();
    return true;
}

bool KSObject::setcustomprop(uint32_t which, KSExecContext& ep, KSString name, KSString key,
                             bool effective) {
    KSString setname = key.length ? key : name;
    switch (which) {
    case P_CUSTOM_KEYS: {
        KSVariable* set = makepropset(setname);
        KSString text = ep.gettext();
        if (text.length == 0) {
            set->clear();
            return true;
        }
        KSVariable rebuilt;
        rebuilt.makearray(8);
        const char* p = text.ptr;
        const char* end = text.ptr + text.length;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            KSString line(p, uint32_t((nl ? nl : end) - p));
            KSArrayElement* old = set->findelement(line, false, false);
            KSArrayElement* made = rebuilt.findelement(line, false, true);
            if (old)
                made->value = old->value;
            else
                made->value.setempty();
            p = nl ? nl + 1 : end;
        }
        set->value = rebuilt.value;
        return true;
    }
    case P_CUSTOM_PROPERTIES: {
        if (ep.value.isarray()) {
            makepropset(setname)->value = ep.value;
        } else if (KSVariable* set = setname.length ? findpropset(setname) : propsets) {
            set->clear();
        }
        return true;
    }
    case P_CUSTOM_PROPERTY_SET: {
        KSString n = ep.gettext();
        if (propsets && propsets->name.length == n.length &&
            (n.length == 0 || propsets->name.equalsnocase(n)))
            return true;
        KSVariable* set = findpropset(n);
        if (set) {
            KSVariable** link = &propsets;
            while (*link != set)
                link = &(*link)->next;
            *link = set->next;
        } else {
            set = new KSVariable();
            set->setownedname(n);
        }
        set->next = propsets;
        propsets = set;
        return true;
    }
    case P_CUSTOM_PROPERTY_SETS: {
        KSString text = ep.gettext();
        KSVariable* unnamed = findpropset(KSString());
        if (!unnamed) {
            unnamed = new KSVariable();
            unnamed->setownedname(KSString());
        } else {
            KSVariable** link = &propsets;
            while (*link != unnamed)
                link = &(*link)->next;
            *link = unnamed->next;
        }
        KSVariable* old = propsets;
        propsets = unnamed;
        unnamed->next = nullptr;
        KSVariable* last = unnamed;
        const char* p = text.ptr;
        const char* end = text.ptr + text.length;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            KSString line(p, uint32_t((nl ? nl : end) - p));
            p = nl ? nl + 1 : end;
            if (line.length == 0 || findpropset(line)) continue;
            KSVariable* set = nullptr;
            for (KSVariable** link = &old; *link; link = &(*link)->next)
                if ((*link)->name.length == line.length && (*link)->name.equalsnocase(line)) {
                    set = *link;
                    *link = set->next;
                    break;
                }
            if (!set) {
                set = new KSVariable();
                set->setownedname(line);
            }
            set->next = nullptr;
            last->next = set;
            last = set;
        }
        while (old) {
            KSVariable* n = old->next;
            delete old;
            old = n;
        }
        return true;
    }
    default:
        break;
    }

    if (which == P_CUSTOM_VAR) {
        if (uint32_t p = propertyword(name))
            return setprop(0, p, ep, KSString(), KSString(), effective);
        KSString n, k;
        if (key.length == 0 && splitkey(name, n, k)) {
            name = n;
            key = k;
        }
    }

    bool named = propsets && propsets->name.length != 0 && key.length == 0;
    KSString message = named ? propsets->name : name;
    bool own = ep.object == this && inprophandler(ep, message);
    if (!KSlockmessages && !own) {
        KSParameter first(named ? name : key);
        KSParameter value(ep.value);
        first.next = &value;
        KSExecStatus stat = sendpropmessage(HT_SETPROP, message, &first, ep);
        first.next = nullptr;
        if (stat == ES_ERROR) return false;
        if (stat != ES_PASS && stat != ES_NOT_HANDLED) return true;
    }

    KSVariable* set = key.length ? makepropset(name)
                      : propsets ? propsets
                                 : makepropset(KSString());
    KSExecContext vc(ep);
    return set->store(vc, key.length ? key : name, true, false, false);
}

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

// ---- the base's property operations -------------------------------------------

namespace {

std::string pointtext(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

std::string recttext(const KSRectangle& r) {
    return pointtext(r.x, r.y) + "," + pointtext(r.right(), r.bottom());
}

bool getbool(KSExecContext& ep, bool& b) { return ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN); }

bool getnumber(KSExecContext& ep, int32_t& n) { return ep.getint4(n, 0, 0, EE_OBJECT_NUMBER); }

// A place past the record's range stops at its edge, as the rect does,
// rather than wrapping round to the other side.
int16_t toplace(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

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

// The functions of the base's rows: the names, the place, colours and
// patterns, the look, the script and the custom properties.
struct KSObjectProps {
    static void put(KSExecContext& ep, const std::string& s) { ep.copysvalue(KSString(s)); }

    // A write that changed what shows redraws an open object.
    static bool shown(KSObject& o, bool changed = true) {
        if (changed && o.opened) o.redraw(o.rect);
        return true;
    }

    // ---- names and the owner ----

    static bool namesrow(KSObject& o, uint32_t which, KSExecContext& ep);
    static std::string typewordof(KSObject& o, uint32_t which);
    static std::string longidof(KSObject& o, const char* type, KSExecContext& ep);
    static bool getnames(KSObject& o, KSPropCall& c) { return namesrow(o, c.which, c.ep); }

    static bool setname(KSObject& o, KSPropCall& c) {
        KSString text = c.ep.gettext();
        if (o.hasaname && o.getname().view() == text.view()) return true;
        std::string oldname = o.hasaname ? o.name : std::string();
        if (text.length == 0) {
            o.clearname();
        } else {
            std::string n(text.ptr, text.length);
            for (char& ch : n)
                if (ch == '\n') ch = '_';
            o.setname(KSString(n));
        }
        // The window title shows a stack's name.
        if (o.gettype() == OT_STACK) static_cast<KSStack*>(&o)->updatetitle();
        o.message_with("nameChanged", KSString(oldname), o.getname());
        return true;
    }

    static bool getowner(KSObject& o, KSPropCall& c) {
        KSObject* owner = ownerof(&o);
        if (!owner) c.ep.clear();
        else owner->names(c.which - P_OWNER + P_NAME, c.ep);
        return true;
    }

    // The property sets, each a row of its own.
    static bool getcustomkeys(KSObject& o, KSPropCall& c);
    static bool setcustomkeys(KSObject& o, KSPropCall& c);
    static bool getcustomproperties(KSObject& o, KSPropCall& c);
    static bool setcustomproperties(KSObject& o, KSPropCall& c);
    static bool getpropertyset(KSObject& o, KSPropCall& c);
    static bool setpropertyset(KSObject& o, KSPropCall& c);
    static bool getpropertysets(KSObject& o, KSPropCall& c);
    static bool setpropertysets(KSObject& o, KSPropCall& c);

    static bool getcustom(KSObject& o, KSPropCall& c) { return o.getcustomprop(c.which, c.ep, c.key, c.effective); }
    static bool setcustom(KSObject& o, KSPropCall& c) {
        return o.setcustomprop(c.which, c.ep, c.name, c.key, c.effective);
    }

    static bool getnumberof(KSObject& o, KSPropCall& c) {
        uint32_t n = 0;
        if (o.parent) o.parent->count(o.gettype(), 0, &o, n);
        c.ep.setuint(n);
        return true;
    }

    // ---- the place ----

    // The plain forms leave out the inset; the effective ones give the
    // stored rectangle.
    static KSRectangle placeof(KSObject& o, bool effective) {
        return effective ? o.rect : ksreducerect(o.rect, o.getinset());
    }

    // Takes the rectangle r (inset by inset), hands the pointer to what is
    // under it now and redraws.
    static bool moveto(KSObject& o, const KSRectangle& r, uint16_t inset) {
        if (r == ksreducerect(o.rect, inset)) return shown(o);
        KSRectangle oldrect = o.rect;
        o.setrect(ksreducerect(r, -int32_t(inset)));
        if (o.opened) {
            bool hasfocus = static_cast<KSObject*>(KSmfocused) == &o;
            bool wasunder = kspointinrect(oldrect, KSmousex, KSmousey);
            bool under = kspointinrect(o.rect, KSmousex, KSmousey);
            if ((hasfocus && wasunder && !under) || (!hasfocus && !wasunder && under)) o.refocuspointer();
        }
        if (!o.resizeparent() && o.opened) o.redraw(ksunionrect(oldrect, o.rect));
        return true;
    }

    static bool getedgerow(KSObject& o, KSPropCall& c) {
        const KSRectangle r = placeof(o, c.effective);
        switch (c.which) {
        case P_BOTTOM: c.ep.setint(r.bottom()); break;
        case P_HEIGHT: c.ep.setuint(r.height); break;
        case P_LEFT: c.ep.setint(r.x); break;
        case P_RIGHT: c.ep.setint(r.right()); break;
        case P_TOP: c.ep.setint(r.y); break;
        default: c.ep.setuint(r.width); break;
        }
        return true;
    }

    static bool setedgerow(KSObject& o, KSPropCall& c) {
        int32_t n;
        if (!getnumber(c.ep, n)) return false;
        const uint16_t inset = c.effective ? 0 : o.getinset();
        KSRectangle r = ksreducerect(o.rect, inset);
        const bool locked = (o.flags & F_LOCK_LOCATION) != 0;
        switch (c.which) {
        case P_LEFT: r.x = toplace(n); break;
        case P_TOP: r.y = toplace(n); break;
        case P_RIGHT: r.x = toplace(int64_t(n) - r.width); break;
        case P_BOTTOM: r.y = toplace(int64_t(n) - r.height); break;
        case P_WIDTH: {
            // Resized about the centre unless the location is locked.
            uint16_t w = uint16_t(std::clamp(n, 1, 65535));
            if (!locked) r.x = toplace(r.x + ((int32_t(r.width) - int32_t(w)) >> 1));
            r.width = w;
            break;
        }
        default: {
            uint16_t h = uint16_t(std::clamp(n, 1, 65535));
            if (!locked) r.y = toplace(r.y + ((int32_t(r.height) - int32_t(h)) >> 1));
            r.height = h;
            break;
        }
        }
        return moveto(o, r, inset);
    }

    static bool getcornerrow(KSObject& o, KSPropCall& c) {
        const KSRectangle r = placeof(o, c.effective);
        switch (c.which) {
        case P_BOTTOM_LEFT: put(c.ep, pointtext(r.x, r.bottom())); break;
        case P_BOTTOM_RIGHT: put(c.ep, pointtext(r.right(), r.bottom())); break;
        case P_TOP_LEFT: put(c.ep, pointtext(r.x, r.y)); break;
        case P_TOP_RIGHT: put(c.ep, pointtext(r.right(), r.y)); break;
        default: put(c.ep, pointtext(o.rect.x + (o.rect.width >> 1), o.rect.y + (o.rect.height >> 1))); break;
        }
        return true;
    }

    static bool setcornerrow(KSObject& o, KSPropCall& c) {
        int32_t x, y;
        if (!ksstringtopoint(c.ep.gettext(), x, y)) {
            KSeerror->add(EE_OBJECT_POINT, 0, 0, c.ep.gettext());
            return false;
        }
        const uint16_t inset = c.effective ? 0 : o.getinset();
        KSRectangle r = ksreducerect(o.rect, inset);
        const KSRectangle before = r;
        switch (c.which) {
        case P_BOTTOM_LEFT: r.x = toplace(x); r.y = toplace(int64_t(y) - r.height); break;
        case P_BOTTOM_RIGHT: r.x = toplace(int64_t(x) - r.width); r.y = toplace(int64_t(y) - r.height); break;
        case P_TOP_LEFT: r.x = toplace(x); r.y = toplace(y); break;
        case P_TOP_RIGHT: r.x = toplace(int64_t(x) - r.width); r.y = toplace(y); break;
        default:
            r.x = toplace(int64_t(x) - (o.rect.width >> 1) + inset);
            r.y = toplace(int64_t(y) - (o.rect.height >> 1) + inset);
            break;
        }
        return r == before || moveto(o, r, inset);
    }

    static bool getrect(KSObject& o, KSPropCall& c) {
        put(c.ep, recttext(placeof(o, c.effective)));
        return true;
    }

    static bool setrect(KSObject& o, KSPropCall& c) {
        int32_t left, top, right, bottom;
        if (!ksstringtorect(c.ep.gettext(), left, top, right, bottom)) {
            KSeerror->add(EE_OBJECT_RECT, 0, 0, c.ep.gettext());
            return false;
        }
        const uint16_t inset = c.effective ? 0 : o.getinset();
        // Places and sizes saturate at the record's limits rather than wrap.
        KSRectangle r{int16_t(std::clamp(left, -32768, 32767)), int16_t(std::clamp(top, -32768, 32767)),
                      uint16_t(std::clamp(int64_t(right) - left, int64_t(1), int64_t(65535))),
                      uint16_t(std::clamp(int64_t(bottom) - top, int64_t(1), int64_t(65535)))};
        return r == ksreducerect(o.rect, inset) || moveto(o, r, inset);
    }

    // ---- colours and patterns, by role ----

    static bool getpixel(KSObject& o, KSPropCall& c) {
        uint16_t role = uint16_t(c.which - P_FIRST_PIXEL);
        uint16_t pos;
        if (o.opened && o.getcindex(role, pos) && pos < o.colors.size())
            c.ep.setuint(o.colors[pos].pixel & 0xFFFFFF);
        else if (!c.effective)
            c.ep.clear();
        else if (KSObject* owner = ownerof(&o))
            return owner->getprop(0, c.which, c.ep, c.key, true);
        else
            c.ep.setuint(ksdefaultcolor(role).pixel & 0xFFFFFF);
        return true;
    }

    static bool setpixel(KSObject& o, KSPropCall& c) {
        uint32_t pixel;
        if (!c.ep.getuint4(pixel, 0, 0, EE_PIXEL)) return false;
        uint16_t pos = o.addcolorslot(uint16_t(c.which - P_FIRST_PIXEL));
        o.colors[pos].pixel = pixel;
        if (KSscreen) KSscreen->querycolor(o.colors[pos]);
        o.colornames[pos].clear();
        return shown(o);
    }

    static uint16_t colorrole(uint32_t which) {
        return which == P_PEN_COLOR || which == P_PEN_PATTERN ? uint16_t(CR_FOREGROUND)
               : which == P_BRUSH_COLOR || which == P_BRUSH_PATTERN ? uint16_t(CR_BACKGROUND)
               : which >= P_FIRST_PATTERN ? uint16_t(which - P_FIRST_PATTERN)
                                          : uint16_t(which - P_FIRST_COLOR);
    }

    static bool getcolor(KSObject& o, KSPropCall& c) {
        ksgetcolorprop(&o, colorrole(c.which), c.effective, c.ep);
        return true;
    }
    static bool setcolor(KSObject& o, KSPropCall& c) {
        return o.setcolor(colorrole(c.which), c.ep.gettext()) && shown(o);
    }

    static bool getcolors(KSObject& o, KSPropCall& c) {
        std::string out;
        for (uint16_t role = 0; role < 8; role++) {
            KSExecContext one(c.ep);
            ksgetcolorprop(&o, role, c.effective, one);
            if (role) out += '\n';
            // A colour name is kept as it was written, line feeds and all;
            // in the list, where each role is a line, they would shift the
            // roles after it. Names are looked up without their white
            // space, so the line without them names the same colour.
            for (char ch : one.gettext().view())
                if (ch != '\n') out += ch;
        }
        put(c.ep, out);
        return true;
    }
    static bool setcolors(KSObject& o, KSPropCall& c) { return o.setcolors(c.ep.gettext()) && shown(o); }

    static bool getpattern(KSObject& o, KSPropCall& c) {
        uint16_t role = colorrole(c.which);
        const KSObject* source = kscolorsource(&o, role, true, c.effective);
        uint16_t pos;
        if (source && source->getpindex(role, pos) && pos < source->getpatterns().size())
            c.ep.setuint(patternnumber(source->getpatterns()[pos]));
        else
            c.ep.clear();
        return true;
    }
    // The pen and brush patterns read empty.
    static bool getnothing(KSObject&, KSPropCall& c) {
        c.ep.clear();
        return true;
    }
    static bool setpattern(KSObject& o, KSPropCall& c) {
        return o.setpattern(colorrole(c.which), c.ep.gettext()) && shown(o);
    }

    static bool getpatterns(KSObject& o, KSPropCall& c) {
        std::string out;
        for (uint32_t role = 0; role < 8; role++) {
            KSExecContext one(c.ep);
            o.getprop(c.partid, P_FIRST_PATTERN + role, one, c.key, c.effective);
            if (role) out += '\n';
            // A colour name is kept as it was written, line feeds and all;
            // in the list, where each role is a line, they would shift the
            // roles after it. Names are looked up without their white
            // space, so the line without them names the same colour.
            for (char ch : one.gettext().view())
                if (ch != '\n') out += ch;
        }
        put(c.ep, out);
        return true;
    }
    static bool setpatterns(KSObject& o, KSPropCall& c) { return o.setpatterns(c.ep.gettext()) && shown(o); }

    // ---- the look ----

    static bool getshadow(KSObject& o, KSPropCall& c) {
        c.ep.setboolean(o.flags & F_SHADOW);
        return true;
    }

    // A boolean shows or hides the shadow; a number is its offset and shows it.
    static bool setshadow(KSObject& o, KSPropCall& c) {
        bool b;
        int32_t n;
        KSString text = c.ep.gettext();
        KSerrorlock++;
        bool isbool = c.ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN);
        bool isnumber = !isbool && c.ep.getint4(n, 0, 0, EE_OBJECT_BOOLEAN);
        KSerrorlock--;
        if (isbool) {
            bool unchanged = b == ((o.flags & F_SHADOW) != 0);
            o.setflag(b, F_SHADOW);
            return shown(o, !unchanged);
        }
        if (!isnumber) {
            KSeerror->add(EE_OBJECT_BOOLEAN, 0, 0, text);
            return false;
        }
        // An offset the record cannot hold is refused, not cut.
        int64_t offset;
        if (!c.ep.getwithin(offset, -128, 127, 0, 0, EE_OBJECT_NUMBER)) return false;
        o.shadowoffset = int8_t(offset);
        o.flags |= F_SHADOW;
        return shown(o);
    }

    static bool getselected(KSObject& o, KSPropCall& c) {
        c.ep.setboolean(o.state & CS_SELECTED);
        return true;
    }
    static bool setselected(KSObject& o, KSPropCall& c) {
        bool b;
        if (!getbool(c.ep, b)) return false;
        if (b != ((o.state & CS_SELECTED) != 0)) {
            if (b) o.select();
            else o.leaveselection();
        }
        return true;
    }

    static bool getink(KSObject& o, KSPropCall& c) {
        if (o.ink < KS_NINKS) c.ep.setstaticcstring(KSinknames[o.ink]);
        else c.ep.setuint(o.ink);
        return true;
    }
    // A name no ink has leaves the ink as it is.
    static bool setink(KSObject& o, KSPropCall& c) {
        KSString text = c.ep.gettext();
        for (uint32_t i = 0; i < KS_NINKS; i++)
            if (text.equalsnocase(KSString(KSinknames[i]))) {
                bool unchanged = o.ink == i;
                o.ink = uint8_t(i);
                return shown(o, !unchanged);
            }
        return shown(o);
    }

    static bool getblendlevel(KSObject& o, KSPropCall& c) {
        c.ep.setuint(100u - o.opacity);
        return true;
    }
    static bool setblendlevel(KSObject& o, KSPropCall& c) {
        // An unsigned 16-bit number, at most 100.
        int64_t within;
        if (!c.ep.getwithin(within, 0, 65535, 0, 0, EE_OBJECT_NUMBER)) return false;
        uint16_t level = uint16_t(std::min<int64_t>(within, 100));
        bool unchanged = o.opacity == 100 - level;
        o.opacity = uint8_t(100 - level);
        return shown(o, !unchanged);
    }

    // Without a font of its own an object's attributes read empty; the
    // effective ones are those it draws with.
    static bool gettextattr(KSObject& o, KSPropCall& c) {
        if (c.which != P_TEXT_ALIGN && !(o.flags & F_FONT) && !c.effective) {
            c.ep.clear();
            return true;
        }
        const char* fontname;
        uint16_t height, size, style;
        KSFont* font;
        o.getfontattrs(fontname, height, size, style, font);
        KSTextAttrs::unparse(c.which, c.ep, o.flags, fontname, height, size, style);
        return true;
    }
    static bool settextattrrow(KSObject& o, KSPropCall& c);

    // ---- the script, the properties array and the layer ----

    static bool getscript(KSObject& o, KSPropCall& c) {
        if (scriptlocked(&o)) {
            KSeerror->addpos(EE_PASSWORD_LOCKED, 0, 0);
            return false;
        }
        c.ep.copysvalue(KSString(o.script));
        return true;
    }
    static bool setscript(KSObject& o, KSPropCall& c) { return o.setscriptprop(c.ep.gettext()); }

    static bool getproperties(KSObject& o, KSPropCall& c) {
        o.getproperties(c.ep);
        return true;
    }
    // Each element of an array sets the property of its name.
    static bool setproperties(KSObject& o, KSPropCall& c) {
        if (c.ep.value.isarray()) {
            KSVariable v;
            v.value = c.ep.value;
            v.setprops(c.ep, &o);
        }
        return true;
    }

    static bool getlayer(KSObject& o, KSPropCall& c) {
        uint32_t n = 0;
        if (o.parent) o.parent->count(OT_CONTROL, 0, &o, n);
        c.ep.setuint(n);
        return true;
    }
    // Only controls have layers; they answer this themselves.
    static bool setlayer(KSObject&, KSPropCall& c) {
        KSString text = c.ep.gettext();
        int32_t n;
        if (!text.equalsnocase(KSString("top")) && !text.equalsnocase(KSString("bottom")) &&
            !c.ep.getint4(n, 0, 0, EE_LAYER_NUMBER))
            return false;
        KSeerror->addpos(EE_LAYER_CANT, 0, 0);
        return false;
    }

    // ---- what writes of flags trigger ----

    // A disabled control gives up the keyboard focus.
    static void disabledwritten(KSObject& o, bool changed) {
        if ((o.flags & F_DISABLED) && (o.state & CS_KFOCUSED)) o.dropkeyboardfocus();
        shown(o, changed);
    }
    // Showing or hiding frees the keyboard focus, resizes a group that holds
    // the object and hands the pointer to what is under it now.
    static void visiblewritten(KSObject& o, bool changed) {
        if (!changed) return;
        if (o.state & CS_KFOCUSED) o.dropkeyboardfocus();
        o.resizeparent();
        if (!o.opened) return;
        bool visible = (o.flags & F_VISIBLE) != 0;
        bool under = kspointinrect(o.rect, KSmousex, KSmousey);
        if ((visible && under) || static_cast<KSObject*>(KSmfocused) == &o) o.refocuspointer();
        o.redraw(o.rect);
    }
    static void traversalwritten(KSObject& o, bool changed) {
        if (!(o.flags & F_TRAVERSAL_ON)) o.state &= ~CS_KFOCUSED;
        shown(o, changed);
    }
};

// The word naming the object's type in the given form of its name or id.
std::string KSObjectProps::typewordof(KSObject& o, uint32_t which) {
    std::string typeword = o.gettypestring();
    uint32_t t = o.gettype();
    if (t >= OT_GROUP && t != OT_BACKGROUND && t != OT_CARD && o.parent) {
        KSStack* s = o.getstack();
        uint32_t pt = o.parent->gettype();
        // Card and background objects are told apart as in the stacks this
        // addressing comes from.
        if (s && s->gethcaddressing() && (pt == OT_GROUP || pt == OT_CARD))
            typeword = (pt == OT_GROUP ? "bkgnd " : "card ") + typeword;
        else if (t == OT_GROUP && o.parent->gettype() == OT_STACK &&
                 (which == P_NAME + P_LONG || which == P_ID + P_LONG))
            typeword = "bkgnd";
    }
    return typeword;
}

// The long id: the type and id, then "of" and the owner's long id.
std::string KSObjectProps::longidof(KSObject& o, const char* type, KSExecContext& ep) {
    if (!o.parent) {
        // Only the template objects have no owner at all.
        std::string s = std::string("the template") + type;
        s[12] = char(s[12] >= 'a' && s[12] <= 'z' ? s[12] - 32 : s[12]);
        return s;
    }
    std::string s = std::string(type) + " id " + std::to_string(o.id);
    if (KSObject* owner = ownerof(&o)) {
        // The owner's own long id: a substack goes by its name in its
        // main stack, which is what a reference can find again.
        KSExecContext oc(ep);
        if (!owner->getprop(0, P_ID + P_LONG, oc, KSString(), false) || oc.value.isempty())
            owner->names(P_ID + P_LONG, oc);
        s += " of ";
        s += oc.gettext().view();
    }
    return s;
}

// The name and id forms of an object (the rows of P_NAME to P_ID + P_LONG).
bool KSObjectProps::namesrow(KSObject& o, uint32_t which, KSExecContext& ep) {
    KSObject* owner = ownerof(&o);
    const std::string typeword = typewordof(o, which);
    const char* type = typeword.c_str();
    auto put = [&ep](const std::string& s) { ep.copysvalue(KSString(s)); };
    if (o.gettype() == OT_STACK && !owner && o.parent && (which == P_NAME + P_LONG || which == P_ID + P_LONG)) {
        // A main stack goes by its file, or by its name before it has one.
        auto* s = static_cast<KSStack*>(&o);
        if (!s->getfilename().empty())
            put(quoted(type, KSString(s->getfilename())));
        else if (o.hasaname)
            put(quoted(type, o.getname()));
        else
            ep.clear();
        return true;
    }
    switch (which) {
    case P_NAME:
    case P_NAME + P_ABBREVIATED:
        if (!o.hasaname) return namesrow(o, P_ID + P_ABBREVIATED, ep);
        put(quoted(type, o.getname()));
        return true;
    case P_NAME + P_SHORT:
        if (!o.hasaname) return namesrow(o, P_ID + P_ABBREVIATED, ep);
        ep.copysvalue(o.getname());
        return true;
    case P_NAME + P_LONG: {
        if (!o.hasaname) return namesrow(o, P_ID + P_LONG, ep);
        std::string s = quoted(type, o.getname());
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
        ep.setuint(o.id);
        return true;
    case P_ID + P_ABBREVIATED:
        put(std::string(type) + " id " + std::to_string(o.id));
        return true;
    case P_ID + P_LONG:
        put(longidof(o, type, ep));
        return true;
    default:
        return false;
    }
}

bool KSObject::names(uint32_t which, KSExecContext& ep) { return KSObjectProps::namesrow(*this, which, ep); }

const KSPropertyTable<KSPropRow<KSObject>>& KSObject::proprows() {
    using R = KSPropRow<KSObject>;
    using P = KSObjectProps;
    // Wider borders than the field holds are drawn at its widest.
    constexpr int32_t WIDEST_BORDER = 255;
    static constexpr R rows[] = {
        // Names, the owner and the custom properties.
        R::call(P_NAME, P::getnames, P::setname),
        R::call(P_NAME + P_SHORT, P::getnames).spanning(P_ID + P_LONG - P_NAME),
        R::call(P_OWNER, P::getowner).spanning(P_LONG + 1),
        R::call(P_CUSTOM, P::getcustom, P::setcustom).spanning(P_CUSTOM_VAR - P_CUSTOM + 1),
        R::call(P_CUSTOM_KEYS, P::getcustomkeys, P::setcustomkeys),
        R::call(P_CUSTOM_PROPERTIES, P::getcustomproperties, P::setcustomproperties),
        R::call(P_CUSTOM_PROPERTY_SET, P::getpropertyset, P::setpropertyset),
        R::call(P_CUSTOM_PROPERTY_SETS, P::getpropertysets, P::setpropertysets),
        R::call(P_NUMBER, P::getnumberof),
        R::call(P_LAYER, P::getlayer, P::setlayer),
        // The place.
        R::call(P_BOTTOM, P::getedgerow, P::setedgerow),
        R::call(P_HEIGHT, P::getedgerow, P::setedgerow),
        R::call(P_LEFT, P::getedgerow, P::setedgerow),
        R::call(P_RIGHT, P::getedgerow, P::setedgerow),
        R::call(P_TOP, P::getedgerow, P::setedgerow),
        R::call(P_WIDTH, P::getedgerow, P::setedgerow),
        R::call(P_BOTTOM_LEFT, P::getcornerrow, P::setcornerrow),
        R::call(P_BOTTOM_RIGHT, P::getcornerrow, P::setcornerrow),
        R::call(P_TOP_LEFT, P::getcornerrow, P::setcornerrow),
        R::call(P_TOP_RIGHT, P::getcornerrow, P::setcornerrow),
        R::call(P_LOCATION, P::getcornerrow, P::setcornerrow),
        R::call(P_RECT, P::getrect, P::setrect),
        // Colours and patterns.
        R::call(P_FIRST_PIXEL, P::getpixel, P::setpixel).spanning(8),
        R::call(P_FIRST_COLOR, P::getcolor, P::setcolor).spanning(8),
        R::call(P_PEN_COLOR, P::getcolor, P::setcolor),
        R::call(P_BRUSH_COLOR, P::getcolor, P::setcolor),
        R::call(P_COLORS, P::getcolors, P::setcolors),
        R::call(P_FIRST_PATTERN, P::getpattern, P::setpattern).spanning(8),
        R::call(P_PEN_PATTERN, P::getnothing, P::setpattern),
        R::call(P_BRUSH_PATTERN, P::getnothing, P::setpattern),
        R::call(P_PATTERNS, P::getpatterns, P::setpatterns),
        // The look.
        R::u8(P_PEN_WIDTH, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u8(P_PEN_HEIGHT, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u8(P_BORDER_WIDTH, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u8(P_LINE_SIZE, &KSObject::borderwidth, EE_OBJECT_NUMBER, WIDEST_BORDER),
        R::u16(P_ALT_ID, &KSObject::altid).with(PO_NO_REDRAW),
        R::flag(P_SHOW_BORDER, F_SHOW_BORDER),
        R::flag(P_LOCK_LOC, F_LOCK_LOCATION),
        R::flag(P_OPAQUE, F_OPAQUE),
        R::flag(P_FILLED, F_OPAQUE),
        R::call(P_SHADOW, P::getshadow, P::setshadow),
        R::i8(P_SHADOW_OFFSET, &KSObject::shadowoffset),
        R::flag(P_THREE_D, F_3D),
        R::answer(P_FILL_BACK),
        R::answer(P_PEN_BACK),
        R::call(P_INK, P::getink, P::setink),
        R::call(P_BLEND_LEVEL, P::getblendlevel, P::setblendlevel),
        R::call(P_TEXT_ALIGN, P::gettextattr, P::settextattrrow).spanning(P_TEXT_STYLE - P_TEXT_ALIGN + 1),
        // Selection, focus and showing.
        R::call(P_SELECTED, P::getselected, P::setselected),
        R::extraflag(P_CANT_SELECT, EF_CANT_SELECT),
        R::extraflag(P_SHOW_FOCUS_BORDER, EF_HIDE_FOCUS_BORDER, PO_NEGATE),
        R::flag(P_DISABLED, F_DISABLED).then(P::disabledwritten),
        R::flag(P_ENABLED, F_DISABLED, PO_NEGATE).then(P::disabledwritten),
        R::flag(P_VISIBLE, F_VISIBLE).then(P::visiblewritten),
        R::flag(P_INVISIBLE, F_VISIBLE, PO_NEGATE).then(P::visiblewritten),
        R::flag(P_TRAVERSAL_ON, F_TRAVERSAL_ON).then(P::traversalwritten),
        // The script and all the listed properties as an array.
        R::call(P_SCRIPT, P::getscript, P::setscript),
        R::call(P_PROPERTIES, P::getproperties, P::setproperties),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

bool KSObject::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSObject>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    KSeerror->addpos(EE_NO_PROPERTY, 0, 0);
    return false;
}

bool KSObject::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                       bool effective) {
    if (const KSPropRow<KSObject>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, name, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    KSeerror->addpos(EE_NOT_SETTABLE, 0, 0);
    return false;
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

// The text attributes: a value sets the object's own font; an empty value
// gives the attribute back to the owner.
bool KSObjectProps::settextattrrow(KSObject& o, KSPropCall& c) {
    const uint32_t which = c.which;
    KSString value = c.ep.gettext();
    const char* resolvedname;
    uint16_t height, size, style;
    KSFont* font;
    if (value.length != 0 || which == P_TEXT_ALIGN) {
        o.getfontattrs(resolvedname, height, size, style, font);
        std::string fontname = resolvedname;
        uint32_t newflags = o.flags;
        if (!KSTextAttrs::parse(which, value, newflags, fontname, height, size, style)) return false;
        o.flags = newflags;
        if (which == P_TEXT_ALIGN) return shown(o);
        if (which == P_TEXT_SIZE) height = uint16_t(uint32_t(size) * 4 / 3);
        o.flags |= F_FONT;
        o.textheight = height;
        if (KSStack* s = o.getstack()) o.fontindex = s->getfontindex(fontname, size, style);
        o.recompute();
        return shown(o);
    }
    // What the object shows without a font of its own is its owner's.
    const char* ownname;
    uint16_t ownheight, ownsize, ownstyle;
    uint32_t ownflags = o.flags;
    o.flags &= ~F_FONT;
    o.getfontattrs(ownname, ownheight, ownsize, ownstyle, font);
    o.flags = ownflags;
    o.getfontattrs(resolvedname, height, size, style, font);
    std::string fontname = resolvedname;
    switch (which) {
    case P_TEXT_HEIGHT: height = uint16_t(uint32_t(ownsize) * 4 / 3); break;
    case P_TEXT_SIZE: size = ownsize; break;
    case P_TEXT_STYLE: style = ownstyle; break;
    default:
        o.flags &= ~F_FONT;
        o.textheight = 0;
        break;
    }
    if (o.flags & F_FONT) {
        o.textheight = height;
        if (KSStack* s = o.getstack()) o.fontindex = s->getfontindex(fontname, size, style);
    }
    o.recompute();
    return shown(o);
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
    kspathchanged();
    // Names an earlier check kept belong to the script that goes.
    delete handlernames;
    handlernames = nullptr;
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

bool kssetobjectprop(KSObject* o, uint32_t which, KSExecContext& value) {
    KSlockmessages++;
    bool ok = o->setprop(0, which, value, KSString(), KSString(), false);
    KSlockmessages--;
    return ok;
}

void KSObject::listproperties(std::vector<KSListedProp>&) const {}

void KSObject::getproperties(KSExecContext& ep) {
    std::vector<KSListedProp> listed;
    listproperties(listed);
    ep.clear();
    if (listed.empty()) return;
    KSVariable out;
    out.makearray(64);
    KSerrorlock++;
    for (size_t i = listed.size(); i-- > 0;) {
        KSExecContext c(ep);
        if (!getprop(0, listed[i].which, c, KSString(), false)) c.clear();
        out.findelement(KSString(listed[i].name), false, true)->value = c.value;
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
    // The name of the custom property is the context's text.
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

// ---- the property sets ----------------------------------------------------------------

// The keys of the current set, or of the set the key names.
bool KSObjectProps::getcustomkeys(KSObject& o, KSPropCall& c) {
    KSVariable* set = c.key.length ? o.findpropset(c.key) : o.propsets;
    if (set)
        set->getkeys(c.ep);
    else
        c.ep.clear();
    return true;
}

// New keys keep the values of the keys they had; the others go.
bool KSObjectProps::setcustomkeys(KSObject& o, KSPropCall& c) {
    KSVariable* set = o.makepropset(c.key.length ? c.key : c.name);
    KSString text = c.ep.gettext();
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

bool KSObjectProps::getcustomproperties(KSObject& o, KSPropCall& c) {
    KSVariable* set = c.key.length ? o.findpropset(c.key) : o.propsets;
    if (set && set->isarray())
        c.ep.value = set->value;
    else
        c.ep.clear();
    return true;
}

// An array replaces the set; anything else empties it.
bool KSObjectProps::setcustomproperties(KSObject& o, KSPropCall& c) {
    KSString setname = c.key.length ? c.key : c.name;
    if (c.ep.value.isarray()) {
        o.makepropset(setname)->value = c.ep.value;
    } else if (KSVariable* set = setname.length ? o.findpropset(setname) : o.propsets) {
        set->clear();
    }
    return true;
}

bool KSObjectProps::getpropertyset(KSObject& o, KSPropCall& c) {
    if (o.propsets)
        c.ep.copysvalue(o.propsets->name);
    else
        c.ep.clear();
    return true;
}

// The named set becomes the current one, made when it is new.
bool KSObjectProps::setpropertyset(KSObject& o, KSPropCall& c) {
    KSString n = c.ep.gettext();
    if (o.propsets && o.propsets->name.length == n.length && (n.length == 0 || o.propsets->name.equalsnocase(n)))
        return true;
    KSVariable* set = o.findpropset(n);
    if (set) {
        KSVariable** link = &o.propsets;
        while (*link != set)
            link = &(*link)->next;
        *link = set->next;
    } else {
        set = new KSVariable();
        set->setownedname(n);
    }
    set->next = o.propsets;
    o.propsets = set;
    return true;
}

// The names of the named sets, a line each.
bool KSObjectProps::getpropertysets(KSObject& o, KSPropCall& c) {
    c.ep.clear();
    bool first = true;
    for (KSVariable* v = o.propsets; v; v = v->next) {
        if (v->name.length == 0) continue;
        c.ep.concat(v->name, EC_RETURN, first);
        first = false;
    }
    return true;
}

// The sets named by the lines stay (in that order, after the unnamed one),
// new names make empty sets, and the sets not named go.
bool KSObjectProps::setpropertysets(KSObject& o, KSPropCall& c) {
    KSString text = c.ep.gettext();
    KSVariable* unnamed = o.findpropset(KSString());
    if (!unnamed) {
        unnamed = new KSVariable();
        unnamed->setownedname(KSString());
    } else {
        KSVariable** link = &o.propsets;
        while (*link != unnamed)
            link = &(*link)->next;
        *link = unnamed->next;
    }
    KSVariable* old = o.propsets;
    o.propsets = unnamed;
    unnamed->next = nullptr;
    KSVariable* last = unnamed;
    const char* p = text.ptr;
    const char* end = text.ptr + text.length;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        KSString line(p, uint32_t((nl ? nl : end) - p));
        p = nl ? nl + 1 : end;
        if (line.length == 0 || o.findpropset(line)) continue;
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

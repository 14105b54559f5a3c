// The stack's properties: one row per property id, found through a
// KSPropertyTable. Flags of the flags and state words and the window boxes
// (bits of the decorations) are rows of data with what a change of an open
// stack triggers; fixed answers and the properties a stack does not have
// are rows too. Handlers remain for the properties with behaviour of their
// own. Ids without a row, and rows without a handler for one direction, go
// to the object base.
#include <chrono>
#include <string>
#include <thread>

#include "object/card.h"
#include "object/cardlist.h"
#include "object/colornames.h"
#include "object/dispatch.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/group.h"
#include "object/objectref.h"
#include "object/propertytable.h"
#include "object/scrambler.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/error.h"
#include "script/errorcodes.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/dllist.h"
#include "script/numbers.h"

namespace {

// The window boxes a stack gets when its decorations become explicit:
// title, menu, minimize, maximize and close.
constexpr uint16_t DECOR_EXPLICIT = DECOR_TITLE | DECOR_MENU | DECOR_MINIMIZE | DECOR_MAXIMIZE | DECOR_CLOSE;
// The decorations a window shape leaves: the shape alone.
constexpr uint16_t DECOR_SHAPE_ONLY = DECOR_SHAPE;

// What a locked stack answers for its passkey.
constexpr const char* LOCKED_PASSKEY = "aaaaaaaa";
// A wrong passkey is answered this late, to slow guessing.
constexpr auto PASSKEY_DELAY = std::chrono::seconds(1);

// The decoration words, in the order a read lists them, with the bits each
// sets.
struct DecorationWord {
    const char* word;
    uint16_t sets;  // what the word sets
    uint16_t shows; // the bit that makes a read list it
};
constexpr DecorationWord decorationwords[] = {
    {"title", DECOR_TITLE, DECOR_TITLE},
    {"menu", DECOR_TITLE | DECOR_MENU, DECOR_MENU},
    {"minimize", DECOR_TITLE | DECOR_MINIMIZE, DECOR_MINIMIZE},
    {"maximize", DECOR_TITLE | DECOR_MAXIMIZE, DECOR_MAXIMIZE},
    {"close", DECOR_TITLE | DECOR_CLOSE, DECOR_CLOSE},
    {"metal", DECOR_METAL, DECOR_METAL},
    {"system", DECOR_SYSTEM, DECOR_SYSTEM},
    {"noshadow", DECOR_NOSHADOW, DECOR_NOSHADOW},
};

// The style words of the flags word's style bits.
enum : uint32_t { STYLE_TOPLEVEL = 0, STYLE_MODELESS = 1, STYLE_PALETTE = 2, STYLE_MODAL = 3, STYLE_SHEET = 4 };
constexpr const char* stylenames[] = {"toplevel", "modeless", "palette", "modal", "sheet"};
struct StyleWord {
    const char* word;
    uint32_t style;
};
// Words a write takes; any other gives a toplevel stack.
constexpr StyleWord stylewords[] = {
    {"sheet", STYLE_MODAL},     {"modal", STYLE_MODAL},       {"dialog", STYLE_MODAL},
    {"movable", STYLE_MODAL},   {"modeless", STYLE_MODELESS}, {"palette", STYLE_PALETTE},
    {"shadow", STYLE_PALETTE},  {"roundrect", STYLE_PALETTE},
};

bool readbool(KSExecContext& ep, bool& b) { return ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN); }

void fail(uint16_t code, KSString value) { KSeerror->add(code, 0, 0, value); }

// The value as an unsigned 16-bit number, else the error with the value.
bool readu16(KSExecContext& ep, uint16_t& out, uint16_t code) {
    KSString t = ep.gettext();
    double d;
    if (!ksstringtonumber(t, d) || d < 0 || d > 65535) {
        fail(code, t);
        return false;
    }
    out = uint16_t(ksroundhalfaway(d));
    return true;
}

// The value as a signed 32-bit whole number, else the error with the value.
bool readint(KSExecContext& ep, int32_t& out, uint16_t code) {
    KSString t = ep.gettext();
    if (ksstringtointeger(t, out)) return true;
    fail(code, t);
    return false;
}

void putstring(KSExecContext& ep, const std::string& s) { ep.copysvalue(KSString(s)); }

void putoptional(KSExecContext& ep, const std::optional<std::string>& s) {
    if (s) putstring(ep, *s);
    else ep.clear();
}

// Each line of a ring of objects as its short id or short name.
template <class T, class Keep> std::string objectlines(T* head, uint32_t which, KSExecContext& ep, Keep keep) {
    std::string out;
    for (T* o : ksringsnapshot(head)) {
        if (!keep(o)) continue;
        KSExecContext c(ep);
        o->names(which, c);
        if (!out.empty()) out += '\n';
        out += c.gettext().view();
    }
    return out;
}

} // namespace

struct KSStackProps {
    using Get = bool (*)(KSStack& s, KSExecContext& ep, bool effective);
    // The text of the value is what most handlers read; pname and key go to
    // the base for the properties it keeps.
    using Set = bool (*)(KSStack& s, KSExecContext& ep, bool effective);
    using Changed = void (*)(KSStack& s);

    enum Kind : uint8_t {
        FLAG,    // bits of the flags word: a boolean
        STATE,   // bits of the state word: a boolean
        BOX,     // a window box: a bit of the decorations, "false" while they are the defaults
        FIXED,   // a fixed answer; a write goes to the base, which refuses it
        REFUSED, // a property a stack does not have, both ways
        OWN,     // its own handlers (a missing one: the base's)
    };
    enum : uint8_t {
        NEGATE = 0x1,    // true while the bits are clear
        READ_ONLY = 0x2, // a write goes to the base, which refuses it
    };

    struct Row {
        uint16_t which = 0;
        Kind kind = FIXED;
        uint8_t options = 0;
        uint32_t bits = 0;
        const char* fixed = nullptr;
        Get get = nullptr;
        Set set = nullptr;
        // What a change of a flag, state bit or box triggers while the
        // stack is open.
        Changed changed = nullptr;

        static constexpr Row flag(uint16_t which, uint32_t bits, Changed c = nullptr, uint8_t options = 0) {
            Row r;
            r.which = which;
            r.kind = FLAG;
            r.bits = bits;
            r.changed = c;
            r.options = options;
            return r;
        }
        static constexpr Row statebit(uint16_t which, uint32_t bits, Changed c) {
            Row r = flag(which, bits, c);
            r.kind = STATE;
            return r;
        }
        static constexpr Row box(uint16_t which, uint16_t bits, uint8_t options = 0) {
            Row r = flag(which, bits, reopenifopen, options);
            r.kind = BOX;
            return r;
        }
        static constexpr Row answer(uint16_t which, const char* text) {
            Row r;
            r.which = which;
            r.kind = FIXED;
            r.fixed = text;
            return r;
        }
        static constexpr Row refused(uint16_t which) {
            Row r;
            r.which = which;
            r.kind = REFUSED;
            return r;
        }
        static constexpr Row own(uint16_t which, Get g, Set s = nullptr) {
            Row r;
            r.which = which;
            r.kind = OWN;
            r.get = g;
            r.set = s;
            return r;
        }
    };

    static const KSPropertyTable<Row>& rows();

    // ---- what changes trigger --------------------------------------------------------

    static bool isopen(const KSStack& s) { return s.mode != 0; }

    // A new style, frame or shape: an open window is made again; a closed
    // stack's window goes and is made anew when the stack opens.
    static void reopened(KSStack& s) {
        if (isopen(s)) s.reopen();
        else if (s.window) s.destroywindow();
    }
    static void reopenifopen(KSStack& s) {
        if (isopen(s)) s.reopen();
    }
    static void iconicstartchanged(KSStack& s) {
        if (isopen(s)) s.constrainsize();
    }
    static void editmenuschanged(KSStack& s) {
        if (!isopen(s)) return;
        s.setgeom();
        s.updatemenubar();
    }

    // Redraws the card area of the open stack.
    static void redrawcard(KSStack& s) {
        if (isopen(s) && s.curcard) s.updaterect(s.curcard->getrect());
    }

    // ---- names and ids ------------------------------------------------------------------

    static bool setname(KSStack& s, KSExecContext& ep, bool effective) {
        // Commas would split the stack's entries in lists of stacks.
        std::string n(ep.gettext().view());
        for (char& c : n)
            if (c == ',') c = '_';
        if (n.empty()) n = "Untitled";
        KSExecContext c(ep);
        c.copysvalue(KSString(n));
        if (!s.KSObject::setprop(0, P_NAME, c, KSString(), KSString(), effective)) return false;
        s.updatetitle();
        return true;
    }

    // A stack goes by its file, else a main stack by its name and a
    // substack by its place in its main stack.
    static bool getlong(KSStack& s, KSExecContext& ep, uint32_t which) {
        // The template stack has no owner and goes by what it is.
        if (!s.parent) return s.names(which, ep);
        if (!s.hasname()) {
            ep.clear();
            return true;
        }
        if (!s.filename.empty()) {
            putstring(ep, "stack \"" + s.filename + "\"");
            return true;
        }
        if (s.ismainstack()) return s.names(which, ep);
        return s.names(P_NAME + P_LONG, ep);
    }
    static bool getlongname(KSStack& s, KSExecContext& ep, bool) { return getlong(s, ep, P_NAME + P_LONG); }
    static bool getlongid(KSStack& s, KSExecContext& ep, bool) { return getlong(s, ep, P_ID + P_LONG); }

    // The id is the last id used inside the stack: it only grows.
    static bool setid(KSStack& s, KSExecContext& ep, bool) {
        KSString t = ep.gettext();
        double d;
        if (!ksstringtonumber(t, d) || !(d >= s.id && d <= UINT32_MAX)) {
            fail(EE_STACK_ID, t);
            return false;
        }
        auto n = uint32_t(d);
        if (n == s.id) return true;
        uint32_t old = s.id;
        s.id = n;
        s.message_with("idChanged", double(old), double(n));
        return true;
    }

    static bool getnumber(KSStack& s, KSExecContext& ep, bool) {
        uint32_t n = 0;
        if (!s.ismainstack()) {
            auto* main = static_cast<KSStack*>(s.parent);
            for (KSStack* sub : ksringsnapshot(main->substacks)) {
                n++;
                if (sub == &s) break;
            }
        }
        ep.setuint(n);
        return true;
    }

    static bool getowner(KSStack& s, KSExecContext& ep, bool) {
        if (s.ismainstack()) ep.clear();
        else static_cast<KSStack*>(s.parent)->names(P_ID + P_LONG, ep);
        return true;
    }

    // ---- background editing ------------------------------------------------------------

    static bool geteditbackground(KSStack& s, KSExecContext& ep, bool) {
        ep.setboolean(s.editing != nullptr);
        return true;
    }
    static bool seteditbackground(KSStack& s, KSExecContext& ep, bool) {
        bool on;
        if (!readbool(ep, on)) return false;
        // Only an open stack edits a background; a closed one stays as it is.
        if (!isopen(s)) return true;
        if (!on) {
            s.stopedit();
            return true;
        }
        KSGroup* group = nullptr;
        if (s.curcard && !s.editing)
            for (KSObjectRef* r : ksringsnapshot(s.curcard->getobjrefs()))
                if (KSObject* o = r->getref(); o && o->gettype() == OT_GROUP) {
                    group = static_cast<KSGroup*>(o);
                    break;
                }
        if (!group)
            for (KSObject* o : ksringsnapshot(s.editing ? s.savedcontrols : s.controls))
                if (o->gettype() == OT_GROUP && ksisbackground(o)) {
                    group = static_cast<KSGroup*>(o);
                    break;
                }
        if (group) s.startedit(group);
        return true;
    }

    // ---- tables and lists ---------------------------------------------------------------

    static bool getstackfiles(KSStack& s, KSExecContext& ep, bool) {
        putstring(ep, s.getstackfiles());
        return true;
    }
    static bool setstackfiles(KSStack& s, KSExecContext& ep, bool) {
        std::string t(ep.gettext().view());
        s.setstackfiles(KSString(t));
        return true;
    }

    static bool getsubstacks(KSStack& s, KSExecContext& ep, bool) {
        std::string out;
        for (KSStack* sub : ksringsnapshot(s.substacks)) {
            if (!out.empty()) out += '\n';
            out += sub->getname().view();
        }
        putstring(ep, out);
        return true;
    }
    static bool setsubstacks(KSStack& s, KSExecContext& ep, bool) {
        std::string t(ep.gettext().view());
        if (!s.ismainstack()) {
            fail(EE_STACK_NOT_MAIN, KSString(t));
            return false;
        }
        return s.setsubstacks(KSString(t));
    }

    static bool getbackgrounds(KSStack& s, KSExecContext& ep, uint32_t which) {
        auto isbackground = [](KSObject* o) { return o->gettype() == OT_GROUP && ksisbackground(o); };
        putstring(ep, objectlines(s.editing ? s.savedcontrols : s.controls, which, ep, isbackground));
        return true;
    }
    static bool getbackgroundids(KSStack& s, KSExecContext& ep, bool) { return getbackgrounds(s, ep, P_ID + P_SHORT); }
    static bool getbackgroundnames(KSStack& s, KSExecContext& ep, bool) {
        return getbackgrounds(s, ep, P_NAME + P_SHORT);
    }

    static bool getcards(KSStack& s, KSExecContext& ep, uint32_t which) {
        putstring(ep, objectlines(s.editing ? s.savedcards : s.cards, which, ep, [](KSCard*) { return true; }));
        return true;
    }
    static bool getcardids(KSStack& s, KSExecContext& ep, bool) { return getcards(s, ep, P_ID + P_SHORT); }
    static bool getcardnames(KSStack& s, KSExecContext& ep, bool) { return getcards(s, ep, P_NAME + P_SHORT); }

    static bool getrecentcards(KSStack& s, KSExecContext& ep, bool) {
        if (KSrecent) KSrecent->getrecentcards(&s, ep);
        else ep.clear();
        return true;
    }
    static bool getrecentnames(KSStack& s, KSExecContext& ep, bool) {
        if (KSrecent) KSrecent->getrecentnames(&s, ep);
        else ep.clear();
        return true;
    }

    static bool getexternals(KSStack& s, KSExecContext& ep, bool) {
        putoptional(ep, s.externals);
        return true;
    }
    static bool setexternals(KSStack& s, KSExecContext& ep, bool) {
        KSString t = ep.gettext();
        if (t.length == 0) s.externals.reset();
        else s.externals = std::string(t.view());
        return true;
    }

    // ---- the screen lock ----------------------------------------------------------------

    static bool getlockscreen(KSStack&, KSExecContext& ep, bool) {
        ep.setboolean(KSlockscreen != 0);
        return true;
    }
    static bool setlockscreen(KSStack&, KSExecContext& ep, bool) {
        bool on;
        if (!readbool(ep, on)) return false;
        if (on) {
            if (KSlockscreen < UINT16_MAX) KSlockscreen++;
            return true;
        }
        if (KSlockscreen == 0 || --KSlockscreen != 0) return true;
        // Unlocked: the default stack shows its card through the effects
        // queued meanwhile, then every stack draws what waited.
        if (!KSeffects.empty() && KSdefaultstack && KSdefaultstack->curcard) {
            bool aborted = false;
            KSdefaultstack->effectrect(KSdefaultstack->curcard->getrect(), aborted);
        }
        if (KSupdatestackshook) KSupdatestackshook(true);
        return true;
    }

    // ---- link attributes ----------------------------------------------------------------

    // The stack's own link attribute, the engine's with effective, else empty.
    static bool getlink(KSStack& s, KSExecContext& ep, bool effective, uint32_t which) {
        if (!s.linkatts && !effective) {
            ep.clear();
            return true;
        }
        const KSLinkatts& l = s.getlinkatts();
        switch (which) {
        case P_LINK_COLOR: ksformatcolor(ep, l.colorname, l.color); break;
        case P_LINK_HILITE_COLOR: ksformatcolor(ep, l.hilitecolorname, l.hilitecolor); break;
        case P_LINK_VISITED_COLOR: ksformatcolor(ep, l.visitedcolorname, l.visitedcolor); break;
        default: ep.setboolean(l.underline != 0); break;
        }
        return true;
    }
    static bool setlink(KSStack& s, KSExecContext& ep, uint32_t which) {
        if (ep.gettext().length == 0) {
            if (s.linkatts && s.opened && KSscreen) {
                KSscreen->freecolor(s.linkatts->color);
                KSscreen->freecolor(s.linkatts->hilitecolor);
                KSscreen->freecolor(s.linkatts->visitedcolor);
            }
            s.linkatts.reset();
            s.setflag(false, F_LINK_ATTS);
            redrawcard(s);
            return true;
        }
        // Checked before the stack takes attributes of its own.
        KSLinkatts l = s.getlinkatts();
        bool ok = true;
        switch (which) {
        case P_LINK_COLOR: ok = ksgetcolor(l.color, l.colorname, ep, 0, 0); break;
        case P_LINK_HILITE_COLOR: ok = ksgetcolor(l.hilitecolor, l.hilitecolorname, ep, 0, 0); break;
        case P_LINK_VISITED_COLOR: ok = ksgetcolor(l.visitedcolor, l.visitedcolorname, ep, 0, 0); break;
        default: {
            bool b = false;
            ok = readbool(ep, b);
            l.underline = b ? 1 : 0;
            break;
        }
        }
        if (!ok) return false;
        if (!s.linkatts && KSscreen) {
            // The copied defaults are this stack's colours now.
            if (which != P_LINK_COLOR) KSscreen->alloccolor(l.color, false);
            if (which != P_LINK_HILITE_COLOR) KSscreen->alloccolor(l.hilitecolor, false);
            if (which != P_LINK_VISITED_COLOR) KSscreen->alloccolor(l.visitedcolor, false);
        }
        s.linkatts = std::make_unique<KSLinkatts>(l);
        s.setflag(true, F_LINK_ATTS);
        redrawcard(s);
        return true;
    }
    template <uint32_t W> static bool getlinkof(KSStack& s, KSExecContext& ep, bool effective) {
        return getlink(s, ep, effective, W);
    }
    template <uint32_t W> static bool setlinkof(KSStack& s, KSExecContext& ep, bool) { return setlink(s, ep, W); }

    // ---- what the base keeps, with the stack's redraws ---------------------------------

    // Colours, patterns and text attributes: a substack draws its card
    // again, a main stack every open stack (its substacks inherit them).
    template <uint32_t W> static bool setinherited(KSStack& s, KSExecContext& ep, bool effective) {
        if (!s.KSObject::setprop(0, W, ep, KSString(), KSString(), effective)) return false;
        if (!s.ismainstack()) {
            redrawcard(s);
        } else if (KSstacks) {
            for (uint32_t n = 1; KSStack* open = KSstacks->getstack(n); n++)
                redrawcard(*open);
        }
        return true;
    }

    static bool setvisible(KSStack& s, KSExecContext& ep, bool effective) {
        if (!s.KSObject::setprop(0, P_VISIBLE, ep, KSString(), KSString(), effective)) return false;
        if (!isopen(s) || s.getstate(CS_CLOSING) || !s.window || !KSscreen) return true;
        if (!s.getflag(F_VISIBLE)) {
            KSscreen->closewindow(s.window);
        } else {
            s.updatetitle();
            KSscreen->openwindow(s.window, s.mode >= WM_PULLDOWN);
        }
        KSscreen->sync(s.window);
        return true;
    }
    static bool setinvisible(KSStack& s, KSExecContext& ep, bool effective) {
        bool hidden;
        if (!readbool(ep, hidden)) return false;
        KSExecContext c(ep);
        c.setboolean(!hidden);
        return setvisible(s, c, effective);
    }

    static bool setblendlevel(KSStack& s, KSExecContext& ep, bool effective) {
        if (!s.KSObject::setprop(0, P_BLEND_LEVEL, ep, KSString(), KSString(), effective)) return false;
        // While the window is made, or the screen locked, it takes the level
        // when it shows.
        if (s.getstate(CS_SETTINGUP) || KSlockscreen != 0 || s.opacity == s.oldblend) return true;
        s.setblendlevel(s.getblendlevel());
        return true;
    }

    // ---- the file, the lock and the password --------------------------------------------

    static bool getfilename(KSStack& s, KSExecContext& ep, bool effective) {
        if (effective && !s.ismainstack()) putstring(ep, static_cast<KSStack*>(s.parent)->filename);
        else putstring(ep, s.filename);
        return true;
    }
    static bool setfilename(KSStack& s, KSExecContext& ep, bool) {
        std::string t(ep.gettext().view());
        if (t.empty()) s.filename.clear();
        else s.setfilename(KSString(t));
        return true;
    }

    static bool getcantmodify(KSStack& s, KSExecContext& ep, bool) {
        ep.setboolean(s.getflag(F_CANT_MODIFY));
        return true;
    }
    static bool setcantmodify(KSStack& s, KSExecContext& ep, bool) {
        bool on;
        if (!readbool(ep, on)) return false;
        if (on == s.getflag(F_CANT_MODIFY)) return true;
        if (!isopen(s)) {
            s.setflag(on, F_CANT_MODIFY);
            return true;
        }
        if (!s.isunlocked()) {
            fail(EE_PASSWORD_LOCKED, ep.gettext());
            return false;
        }
        s.setflag(on, F_CANT_MODIFY);
        if (s.mode == WM_TOPLEVEL || s.mode == WM_TOPLEVEL_LOCKED) s.mode = on ? WM_TOPLEVEL_LOCKED : WM_TOPLEVEL;
        s.stopedit();
        s.updatetitle();
        s.resetcursor(true);
        if (KSstacks) KSstacks->top(&s);
        return true;
    }

    static bool getpassword(KSStack& s, KSExecContext& ep, bool) {
        putoptional(ep, s.password);
        return true;
    }
    static bool setpassword(KSStack& s, KSExecContext& ep, bool) {
        KSString t = ep.gettext();
        if (s.haspassword() && !s.isunlocked()) {
            fail(EE_PASSWORD_LOCKED, t);
            return false;
        }
        std::string text(t.view());
        s.setpassword(KSString(text));
        return true;
    }

    static bool getpasskey(KSStack& s, KSExecContext& ep, bool) {
        if (!s.password) ep.clear();
        else if (s.isunlocked()) putstring(ep, *s.password);
        else ep.setstaticcstring(LOCKED_PASSKEY);
        return true;
    }
    static bool setpasskey(KSStack& s, KSExecContext& ep, bool) {
        if (!s.password) {
            s.setstate(true, CS_UNLOCKED);
            return true;
        }
        KSString t = ep.gettext();
        char* digest = ksmakekey(t, s.key ? s.key->c_str() : "");
        bool right = digest && *s.password == digest;
        delete[] digest;
        if (right) {
            s.setstate(true, CS_UNLOCKED);
            return true;
        }
        std::this_thread::sleep_for(PASSKEY_DELAY);
        fail(EE_STACK_PASSKEY, t);
        return false;
    }

    // ---- size and window ------------------------------------------------------------------

    template <uint32_t W> static bool getlimit(KSStack& s, KSExecContext& ep, bool) {
        switch (W) {
        case P_MIN_WIDTH: ep.setuint(s.minwidth); break;
        case P_MIN_HEIGHT: ep.setuint(s.minheight); break;
        case P_MAX_WIDTH: ep.setuint(s.maxwidth); break;
        default: ep.setuint(s.maxheight); break;
        }
        return true;
    }
    // A minimum above the maximum raises the maximum, a maximum below the
    // minimum lowers the minimum.
    template <uint32_t W> static bool setlimit(KSStack& s, KSExecContext& ep, bool) {
        uint16_t n;
        if (!readu16(ep, n, EE_STACK_SIZE)) return false;
        uint16_t minw = s.minwidth, minh = s.minheight, maxw = s.maxwidth, maxh = s.maxheight;
        switch (W) {
        case P_MIN_WIDTH: minw = n; if (maxw < n) maxw = n; break;
        case P_MIN_HEIGHT: minh = n; if (maxh < n) maxh = n; break;
        case P_MAX_WIDTH: maxw = n; if (minw > n) minw = n; break;
        default: maxh = n; if (minh > n) minh = n; break;
        }
        s.setsizelimits(minw, minh, maxw, maxh);
        if (isopen(s)) {
            s.constrainsize();
            s.setgeom();
        }
        return true;
    }

    static bool geticonic(KSStack& s, KSExecContext& ep, bool) {
        ep.setboolean(s.getstate(CS_ICONIC));
        return true;
    }
    static bool seticonic(KSStack& s, KSExecContext& ep, bool) {
        bool on;
        if (!readbool(ep, on)) return false;
        if (on == s.getstate(CS_ICONIC)) return true;
        s.setstate(on, CS_ICONIC);
        // The count of collapsed stacks follows the bit, which closing and
        // losing the window clear again.
        if (on) KSiconicstacks++;
        else if (KSiconicstacks) KSiconicstacks--;
        if (!isopen(s)) return true;
        s.constrainsize();
        if (!s.window || !KSscreen) return true;
        if (on) {
            KSscreen->iconifywindow(s.window);
        } else {
            KSscreen->uniconifywindow(s.window);
            redrawcard(s);
        }
        return true;
    }

    static bool getmainstack(KSStack& s, KSExecContext& ep, bool) {
        KSStack* main = s.ismainstack() ? &s : static_cast<KSStack*>(s.parent);
        ep.copysvalue(main->getname());
        return true;
    }
    static bool setmainstack(KSStack& s, KSExecContext& ep, bool) {
        std::string name(ep.gettext().view());
        KSStack* target = s.findstackname(KSString(name));
        if (!target) {
            fail(EE_STACK_NO_MAIN, KSString(name));
            return false;
        }
        if (target != &s && !target->ismainstack()) {
            fail(EE_STACK_NOT_MAIN, KSString(name));
            return false;
        }
        KSStack* home = KSdispatcher ? KSdispatcher->gethome() : nullptr;
        if (!s.parent || &s == home || (s.substacks && target != &s)) {
            fail(EE_STACK_MAIN_CHANGE, KSString(name));
            return false;
        }
        bool wasmain = s.ismainstack();
        if (target != &s || !wasmain) {
            if (wasmain) {
                if (KSdispatcher) KSdispatcher->removestack(&s);
            } else {
                static_cast<KSStack*>(s.parent)->removesubstack(&s);
            }
            if (target != &s) target->appendsubstack(&s);
            else if (KSdispatcher) KSdispatcher->appendstack(&s);
        }
        s.message("mainStackChanged");
        return true;
    }

    static bool getmode(KSStack& s, KSExecContext& ep, bool) {
        ep.setuint(s.getmode());
        return true;
    }
    static bool getwindowid(KSStack& s, KSExecContext& ep, bool) {
        ep.setuint(s.window && KSscreen ? KSscreen->getwindowid(s.window) : 0);
        return true;
    }
    // The display that holds the stack's rectangle, counted from 1.
    static bool getscreen(KSStack& s, KSExecContext& ep, bool) {
        uint32_t n = 1;
        const KSDisplay* displays = nullptr;
        uint32_t count = KSscreen ? KSscreen->getdisplays(displays) : 0;
        if (const KSDisplay* d = count ? KSscreen->nearestdisplay(s.rect) : nullptr)
            for (uint32_t i = 0; i < count; i++)
                if (&displays[i] == d) n = i + 1;
        ep.setuint(n);
        return true;
    }
    static bool getcharset(KSStack& s, KSExecContext& ep, bool) {
        ep.setstaticcstring(s.getstate(CS_ISOCHARSET) ? "ISO" : "MacOS");
        return true;
    }

    // ---- decorations and style ------------------------------------------------------------

    static bool getdecorations(KSStack& s, KSExecContext& ep, bool) {
        if (!s.getflag(F_DECORATIONS)) {
            ep.setstaticcstring("default");
            return true;
        }
        if (s.decorations & DECOR_NUMBER) {
            ep.setuint(s.decorations & uint16_t(~DECOR_NUMBER));
            return true;
        }
        std::string out;
        for (const DecorationWord& w : decorationwords)
            if (s.decorations & w.shows) {
                if (!out.empty()) out += ',';
                out += w.word;
            }
        putstring(ep, out);
        return true;
    }
    static bool setdecorations(KSStack& s, KSExecContext& ep, bool) {
        KSString t = ep.gettext();
        uint32_t oldflags = s.flags;
        uint16_t old = s.decorations;
        if (t.equalsnocase(KSString("default"))) {
            s.setflag(false, F_DECORATIONS);
        } else {
            uint16_t d = 0;
            uint32_t n;
            if (ksstringtouinteger(t, n)) {
                // The top bit marks a number: larger ones do not fit beside it.
                if (n & ~uint32_t(uint16_t(~DECOR_NUMBER))) {
                    fail(EE_STACK_DECORATION, t);
                    return false;
                }
                d = uint16_t(n | DECOR_NUMBER);
            } else {
                std::string_view v = t.view();
                while (!v.empty()) {
                    size_t comma = v.find(',');
                    std::string_view w = v.substr(0, comma);
                    v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
                    while (!w.empty() && (w.front() == ' ' || w.front() == '\t')) w.remove_prefix(1);
                    while (!w.empty() && (w.back() == ' ' || w.back() == '\t')) w.remove_suffix(1);
                    const DecorationWord* found = nullptr;
                    for (const DecorationWord& dw : decorationwords)
                        if (KSString(w).equalsnocase(KSString(dw.word))) found = &dw;
                    if (!found) {
                        fail(EE_STACK_DECORATION, t);
                        return false;
                    }
                    d |= found->sets;
                }
            }
            s.decorations = d;
            s.setflag(true, F_DECORATIONS);
        }
        if (s.flags != oldflags || s.decorations != old) reopened(s);
        return true;
    }

    static bool getstyle(KSStack& s, KSExecContext& ep, bool) {
        uint32_t style = s.getstyle();
        ep.setstaticcstring(stylenames[style <= STYLE_SHEET ? style : STYLE_TOPLEVEL]);
        return true;
    }
    static bool setstyle(KSStack& s, KSExecContext& ep, bool) {
        KSString t = ep.gettext();
        uint32_t style = STYLE_TOPLEVEL;
        for (const StyleWord& w : stylewords)
            if (t.equalsnocase(KSString(w.word))) style = w.style;
        s.flags = (s.flags & ~uint32_t(F_STYLE)) | style;
        if (isopen(s)) {
            // The window made again takes the style's mode; a toplevel
            // stack that cannot be modified stays locked.
            s.mode = s.getcantmodify() ? WM_TOPLEVEL_LOCKED : WM_TOPLEVEL;
            s.reopen();
        }
        return true;
    }

    static bool getwindowshape(KSStack& s, KSExecContext& ep, bool) {
        ep.setuint(s.windowshapeid);
        return true;
    }
    static bool setwindowshape(KSStack& s, KSExecContext& ep, bool) {
        int32_t n;
        if (!readint(ep, n, EE_ICON)) return false;
        s.windowshapeid = uint32_t(n);
        if (n != 0) {
            s.decorations = DECOR_SHAPE_ONLY;
            s.setflag(true, F_DECORATIONS);
        } else {
            s.decorations &= uint16_t(~DECOR_SHAPE);
            s.setflag(false, F_DECORATIONS);
            s.destroywindowshape();
        }
        if (isopen(s)) s.reopen();
        return true;
    }

    static bool geticon(KSStack& s, KSExecContext& ep, bool) {
        ep.setuint(s.iconid);
        return true;
    }
    // Only an open stack takes a new icon; its window shows the picture.
    static bool seticon(KSStack& s, KSExecContext& ep, bool) {
        int32_t n;
        if (!readint(ep, n, EE_ICON)) return false;
        if (isopen(s) && s.iconid != uint32_t(n)) {
            s.iconid = uint32_t(n);
            s.drawdocktile();
        }
        return true;
    }

    static bool getlabel(KSStack& s, KSExecContext& ep, bool) {
        putoptional(ep, s.title);
        return true;
    }
    static bool setlabel(KSStack& s, KSExecContext& ep, bool) {
        std::string t(ep.gettext().view());
        s.settitle(KSString(t));
        return true;
    }

    static bool getmenubar(KSStack& s, KSExecContext& ep, bool) {
        putoptional(ep, s.menubar);
        return true;
    }
    static bool setmenubar(KSStack& s, KSExecContext& ep, bool) {
        std::string t(ep.gettext().view());
        if ((!s.menubar && t.empty()) || (s.menubar && *s.menubar == t)) return true;
        s.setmenubar(KSString(t));
        if (isopen(s)) {
            s.setgeom();
            redrawcard(s);
        }
        return true;
    }

    static bool getvscroll(KSStack& s, KSExecContext& ep, bool) {
        ep.setuint(s.getscroll());
        return true;
    }

    // ---- the current card -------------------------------------------------------------------

    static bool getcurrentcard(KSStack& s, KSExecContext& ep, bool) {
        if (s.curcard) s.curcard->names(P_NAME + P_SHORT, ep);
        else ep.clear();
        return true;
    }
    static bool setcurrentcard(KSStack& s, KSExecContext& ep, bool) {
        std::string t(ep.gettext().view());
        KSCard* card = s.getcardbyordinal(CT_EXPRESSION, KSString(t));
        if (!card || card == s.curcard) return true;
        // A closed stack only changes which card it will open on.
        if (!isopen(s)) s.curcard = card;
        else s.setcard(card, true);
        return true;
    }

    // ---- what the loaded externals offer -----------------------------------------------------

    template <uint32_t kind>
    static bool getloaded(KSStack& s, KSExecContext& ep, bool) {
        std::string names = KSexternalhooks.list ? KSexternalhooks.list(s, kind) : std::string();
        ep.copysvalue(KSString(names));
        return true;
    }
};

const KSPropertyTable<KSStackProps::Row>& KSStackProps::rows() {
    using R = Row;
    static constexpr R rows[] = {
        // Flags of the flags word.
        R::flag(P_CANT_ABORT, F_CANT_ABORT),
        R::flag(P_CANT_DELETE, F_STACK_CANT_DELETE),
        R::flag(P_DYNAMIC_PATHS, F_DYNAMIC_PATHS),
        R::flag(P_DESTROY_STACK, F_DESTROY_STACK),
        R::flag(P_DESTROY_WINDOW, F_DESTROY_WINDOW),
        R::flag(P_ALWAYS_BUFFER, F_STACK_ALWAYS_BUFFER),
        R::flag(P_WINDOW_MANAGER_PLACE, F_WM_PLACE),
        R::flag(P_HC_ADDRESSING, F_HC_ADDRESSING),
        R::flag(P_HC_STACK, F_HC_STACK, nullptr, READ_ONLY),
        R::flag(P_RESIZABLE, F_RESIZABLE, reopenifopen),
        R::flag(P_START_UP_ICONIC, F_START_UP_ICONIC, iconicstartchanged),
        R::flag(P_FORMAT_FOR_PRINTING, F_FORMAT_FOR_PRINTING),
        R::statebit(P_EDIT_MENUS, CS_EDITMENUS, editmenuschanged),
        // The window boxes.
        R::box(P_CLOSE_BOX, DECOR_CLOSE),
        R::box(P_ZOOM_BOX, DECOR_MAXIMIZE),
        R::box(P_MAXIMIZE_BOX, DECOR_MAXIMIZE),
        R::box(P_MINIMIZE_BOX, DECOR_MINIMIZE),
        R::box(P_COLLAPSE_BOX, DECOR_MINIMIZE),
        R::box(P_DRAGGABLE, DECOR_TITLE),
        R::box(P_METAL, DECOR_METAL),
        R::box(P_SYSTEM_WINDOW, DECOR_SYSTEM),
        R::box(P_LIVE_RESIZING, DECOR_LIVE_RESIZE),
        R::box(P_SHADOW, DECOR_NOSHADOW, NEGATE),
        // Fixed answers.
        R::answer(P_SIZE, "10000"),
        R::answer(P_FREE_SIZE, "0"),
        R::answer(P_PIXMAP_ID, "0"),
        // What a stack does not have.
        R::refused(P_SHOW_BORDER),
        R::refused(P_LOCK_LOC),
        R::refused(P_DISABLED),
        R::refused(P_ENABLED),
        R::refused(P_OPAQUE),
        R::refused(P_THREE_D),
        R::refused(P_BORDER_WIDTH),
        R::refused(P_TOOLTIP),
        // The layer reads 0 and cannot be set.
        R::own(P_LAYER, [](KSStack&, KSExecContext& ep, bool) {
            ep.setuint(0);
            return true;
        }, [](KSStack&, KSExecContext&, bool) {
            KSeerror->addpos(EE_NOT_SETTABLE, 0, 0);
            return false;
        }),
        // Names, ids and the place among stacks.
        R::own(P_NAME, nullptr, setname),
        R::own(P_NAME + P_LONG, getlongname),
        R::own(P_ID + P_LONG, getlongid),
        R::own(P_ID, nullptr, setid),
        R::own(P_NUMBER, getnumber),
        R::own(P_OWNER, getowner),
        R::own(P_MAIN_STACK, getmainstack, setmainstack),
        R::own(P_SUBSTACKS, getsubstacks, setsubstacks),
        // Tables and lists.
        R::own(P_EDIT_BACKGROUND, geteditbackground, seteditbackground),
        R::own(P_STACK_FILES, getstackfiles, setstackfiles),
        R::own(P_BACKGROUND_IDS, getbackgroundids),
        R::own(P_BACKGROUND_NAMES, getbackgroundnames),
        R::own(P_CARD_IDS, getcardids),
        R::own(P_CARD_NAMES, getcardnames),
        R::own(P_RECENT_CARDS, getrecentcards),
        R::own(P_RECENT_NAMES, getrecentnames),
        R::own(P_EXTERNALS, getexternals, setexternals),
        R::own(P_EXTERNAL_PACKAGES, getloaded<0>),
        R::own(P_EXTERNAL_COMMANDS, getloaded<1>),
        R::own(P_EXTERNAL_FUNCTIONS, getloaded<2>),
        R::own(P_CURRENT_CARD, getcurrentcard, setcurrentcard),
        // The screen, links and what the base keeps with the stack's redraws.
        R::own(P_LOCK_SCREEN, getlockscreen, setlockscreen),
        R::own(P_LINK_COLOR, getlinkof<P_LINK_COLOR>, setlinkof<P_LINK_COLOR>),
        R::own(P_LINK_HILITE_COLOR, getlinkof<P_LINK_HILITE_COLOR>, setlinkof<P_LINK_HILITE_COLOR>),
        R::own(P_LINK_VISITED_COLOR, getlinkof<P_LINK_VISITED_COLOR>, setlinkof<P_LINK_VISITED_COLOR>),
        R::own(P_UNDERLINE_LINKS, getlinkof<P_UNDERLINE_LINKS>, setlinkof<P_UNDERLINE_LINKS>),
        R::own(P_FIRST_COLOR, nullptr, setinherited<P_FIRST_COLOR>),
        R::own(P_FIRST_COLOR + 1, nullptr, setinherited<P_FIRST_COLOR + 1>),
        R::own(P_FIRST_COLOR + 2, nullptr, setinherited<P_FIRST_COLOR + 2>),
        R::own(P_FIRST_COLOR + 3, nullptr, setinherited<P_FIRST_COLOR + 3>),
        R::own(P_FIRST_COLOR + 4, nullptr, setinherited<P_FIRST_COLOR + 4>),
        R::own(P_FIRST_COLOR + 5, nullptr, setinherited<P_FIRST_COLOR + 5>),
        R::own(P_FIRST_COLOR + 6, nullptr, setinherited<P_FIRST_COLOR + 6>),
        R::own(P_FIRST_COLOR + 7, nullptr, setinherited<P_FIRST_COLOR + 7>),
        R::own(P_FIRST_PATTERN, nullptr, setinherited<P_FIRST_PATTERN>),
        R::own(P_FIRST_PATTERN + 1, nullptr, setinherited<P_FIRST_PATTERN + 1>),
        R::own(P_FIRST_PATTERN + 2, nullptr, setinherited<P_FIRST_PATTERN + 2>),
        R::own(P_FIRST_PATTERN + 3, nullptr, setinherited<P_FIRST_PATTERN + 3>),
        R::own(P_FIRST_PATTERN + 4, nullptr, setinherited<P_FIRST_PATTERN + 4>),
        R::own(P_FIRST_PATTERN + 5, nullptr, setinherited<P_FIRST_PATTERN + 5>),
        R::own(P_FIRST_PATTERN + 6, nullptr, setinherited<P_FIRST_PATTERN + 6>),
        R::own(P_FIRST_PATTERN + 7, nullptr, setinherited<P_FIRST_PATTERN + 7>),
        R::own(P_COLORS, nullptr, setinherited<P_COLORS>),
        R::own(P_PATTERNS, nullptr, setinherited<P_PATTERNS>),
        R::own(P_TEXT_FONT, nullptr, setinherited<P_TEXT_FONT>),
        R::own(P_TEXT_HEIGHT, nullptr, setinherited<P_TEXT_HEIGHT>),
        R::own(P_TEXT_SIZE, nullptr, setinherited<P_TEXT_SIZE>),
        R::own(P_TEXT_STYLE, nullptr, setinherited<P_TEXT_STYLE>),
        R::own(P_VISIBLE, nullptr, setvisible),
        R::own(P_INVISIBLE, nullptr, setinvisible),
        R::own(P_BLEND_LEVEL, nullptr, setblendlevel),
        // The file, the lock and the password.
        R::own(P_FILE_NAME, getfilename, setfilename),
        R::own(P_CANT_MODIFY, getcantmodify, setcantmodify),
        R::own(P_PASSWORD, getpassword, setpassword),
        R::own(P_PASSKEY, getpasskey, setpasskey),
        // The window.
        R::own(P_MIN_WIDTH, getlimit<P_MIN_WIDTH>, setlimit<P_MIN_WIDTH>),
        R::own(P_MIN_HEIGHT, getlimit<P_MIN_HEIGHT>, setlimit<P_MIN_HEIGHT>),
        R::own(P_MAX_WIDTH, getlimit<P_MAX_WIDTH>, setlimit<P_MAX_WIDTH>),
        R::own(P_MAX_HEIGHT, getlimit<P_MAX_HEIGHT>, setlimit<P_MAX_HEIGHT>),
        R::own(P_ICONIC, geticonic, seticonic),
        R::own(P_MODE, getmode),
        R::own(P_WINDOW_ID, getwindowid),
        R::own(P_SCREEN, getscreen),
        R::own(P_CHAR_SET, getcharset),
        R::own(P_DECORATIONS, getdecorations, setdecorations),
        R::own(P_STYLE, getstyle, setstyle),
        R::own(P_WINDOW_SHAPE, getwindowshape, setwindowshape),
        R::own(P_ICON, geticon, seticon),
        R::own(P_LABEL, getlabel, setlabel),
        R::own(P_MENUBAR, getmenubar, setmenubar),
        R::own(P_VSCROLL, getvscroll),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

// ---- the rows -----------------------------------------------------------------------------

const KSPropertyTable<KSPropRow<KSStack>>& KSStack::proprows() {
    using R = KSPropRow<KSStack>;
    static constexpr R rows[] = {
        // Listed; answered by the code below or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_ALWAYS_BUFFER, "alwaysBuffer"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_CANT_ABORT, "cantAbort"),
        R::inherited(P_CANT_DELETE, "cantDelete"),
        R::inherited(P_CANT_MODIFY, "cantModify"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_DECORATIONS, "decorations"),
        R::inherited(P_DESTROY_STACK, "destroyStack"),
        R::inherited(P_DESTROY_WINDOW, "destroyWindow"),
        R::inherited(P_DYNAMIC_PATHS, "dynamicPaths"),
        R::inherited(P_FORMAT_FOR_PRINTING, "formatForPrinting"),
        R::inherited(P_HC_ADDRESSING, "hcAddressing"),
        R::inherited(P_ICON, "icon"),
        R::inherited(P_ICONIC, "iconic"),
        R::inherited(P_ID, "id"),
        R::inherited(P_LINK_COLOR, "linkColor"),
        R::inherited(P_LINK_HILITE_COLOR, "linkHiliteColor"),
        R::inherited(P_LINK_VISITED_COLOR, "linkVisitedColor"),
        R::inherited(P_LIVE_RESIZING, "liveresizing"),
        R::inherited(P_MAX_HEIGHT, "maxHeight"),
        R::inherited(P_MAX_WIDTH, "maxWidth"),
        R::inherited(P_MENUBAR, "menubar"),
        R::inherited(P_METAL, "metal"),
        R::inherited(P_MIN_HEIGHT, "minHeight"),
        R::inherited(P_MIN_WIDTH, "minWidth"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_PASSKEY, "passkey"),
        R::inherited(P_PASSWORD, "password"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_RESIZABLE, "resizable"),
        R::inherited(P_VSCROLL, "scroll"),
        R::inherited(P_SHADOW, "shadow"),
        R::inherited(P_START_UP_ICONIC, "startUpIconic"),
        R::inherited(P_STYLE, "style"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_LABEL, "title"),
        R::inherited(P_UNDERLINE_LINKS, "underlineLinks"),
        R::inherited(P_VISIBLE, "visible"),
        R::inherited(P_WINDOW_MANAGER_PLACE, "windowManagerPlace"),
        R::inherited(P_WINDOW_SHAPE, "windowShape"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSStack::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }


bool KSStack::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    using S = KSStackProps;
    const S::Row* r = S::rows().find(which);
    if (!r) return KSObject::getprop(partid, which, ep, key, effective);
    bool negate = (r->options & S::NEGATE) != 0;
    switch (r->kind) {
    case S::FLAG:
        ep.setboolean(getflag(r->bits) != negate);
        return true;
    case S::STATE:
        ep.setboolean(getstate(r->bits) != negate);
        return true;
    case S::BOX:
        // Default decorations show no box, and a shadow.
        if (!getflag(F_DECORATIONS)) ep.setboolean(negate);
        else ep.setboolean(((decorations & r->bits) != 0) != negate);
        return true;
    case S::FIXED:
        ep.setstaticcstring(r->fixed);
        return true;
    case S::REFUSED:
        KSeerror->addpos(EE_NOT_SETTABLE, 0, 0);
        return false;
    case S::OWN:
        break;
    }
    if (!r->get) return KSObject::getprop(partid, which, ep, key, effective);
    return r->get(*this, ep, effective);
}

bool KSStack::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                      bool effective) {
    using S = KSStackProps;
    const S::Row* r = S::rows().find(which);
    if (!r || (r->options & S::READ_ONLY) || r->kind == S::FIXED || (r->kind == S::OWN && !r->set))
        return KSObject::setprop(partid, which, ep, pname, key, effective);
    if (r->kind == S::REFUSED) {
        KSeerror->addpos(EE_NOT_SETTABLE, 0, 0);
        return false;
    }
    if (r->kind == S::OWN) return r->set(*this, ep, effective);
    bool on;
    if (!ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
    on = on != ((r->options & S::NEGATE) != 0);
    bool changed;
    switch (r->kind) {
    case S::FLAG:
        changed = on != getflag(r->bits);
        setflag(on, r->bits);
        break;
    case S::STATE:
        changed = on != getstate(r->bits);
        setstate(on, r->bits);
        break;
    default: {
        // A box makes the decorations explicit first; draggable has no bit
        // of its own to change.
        uint16_t old = decorations;
        bool wasgiven = getflag(F_DECORATIONS);
        if (!wasgiven) {
            decorations = DECOR_EXPLICIT;
            setflag(true, F_DECORATIONS);
        }
        if (which != P_DRAGGABLE) decorations = on ? uint16_t(decorations | r->bits) : uint16_t(decorations & ~r->bits);
        changed = !wasgiven || decorations != old;
        break;
    }
    }
    if (changed && r->changed) r->changed(*this);
    return true;
}

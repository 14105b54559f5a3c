// The stack's properties: one row per property id (KSPropRow), found
// through a KSPropertyTable. Flags of the flags and state words are rows of
// data with what a change of an open stack triggers; the window boxes,
// fixed answers and everything with behaviour of its own are rows naming
// small functions of KSStackProps. Ids without a row, and rows without a
// function for one direction, go to the object base.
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
    // The word as a script writes it. Writes match it without regard to case, reads list it as
    // spelled here.
    const char* word;
    uint16_t sets;  // what the word sets
    uint16_t shows; // the bit that makes a read list it
};
// The two columns differ because a box needs a title bar to sit in: writing "menu" sets
// DECOR_TITLE and DECOR_MENU, and a later read tests each shows bit by itself and answers
// "title,menu". A new word needs a shows bit of its own, or a read lists it along with another.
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
// Indexed directly by the STYLE_ values, so the order must follow the enum above. getstyle checks
// the range before it indexes.
constexpr const char* stylenames[] = {"toplevel", "modeless", "palette", "modal", "sheet"};
// Several words may lead to one style, so a read need not give back the word that was written:
// "dialog" stores STYLE_MODAL, whose entry in stylenames is "modal".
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

// Hands EE_OBJECT_BOOLEAN to getboolean as the error for a value that is no boolean. Setters call
// this before they touch the stack and return false at once when it fails, so a bad value changes
// nothing.
bool readbool(KSExecContext& ep, bool& b) { return ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN); }

// Records the error with the offending value but does not end the caller, which still has to
// return false itself.
void fail(uint16_t code, KSString value) { KSeerror->add(code, 0, 0, value); }

// The value as an unsigned 16-bit number, else the error with the value.
bool readu16(KSExecContext& ep, uint16_t& out, uint16_t code) {
    KSString t = ep.gettext();
    double d;
    // The range is tested on the unrounded number, so -0.4 and 65535.4 are refused although both
    // would round into range. What passes the upper bound also fits 16 bits after rounding.
    if (!ksstringtonumber(t, d) || d < 0 || d > 65535) {
        fail(code, t);
        return false;
    }
    // Fractions are accepted and rounded: 99.5 is stored as 100.
    out = uint16_t(ksroundhalfaway(d));
    return true;
}

// The value as a signed 32-bit whole number, else the error with the value.
bool readint(KSExecContext& ep, int32_t& out, uint16_t code) {
    KSString t = ep.gettext();
    // A fraction is an error here, where readu16 would round it.
    if (ksstringtointeger(t, out)) return true;
    fail(code, t);
    return false;
}

// An image id: a whole number no image id is below 0 (none wraps to one).
bool readid(KSExecContext& ep, uint32_t& out, uint16_t code) {
    int32_t n;
    if (!readint(ep, n, code)) return false;
    // Tested while the number is still signed: converted first, -1 would become 4294967295 and
    // look like a large id. The output is written only after this test.
    if (n < 0) {
        fail(code, ep.gettext());
        return false;
    }
    out = uint32_t(n);
    return true;
}

void putstring(KSExecContext& ep, const std::string& s) { ep.copysvalue(KSString(s)); }

// An unset value and one set to empty text both read as empty, so a script cannot tell them apart.
void putoptional(KSExecContext& ep, const std::optional<std::string>& s) {
    if (s) putstring(ep, *s);
    else ep.clear();
}

// Each line of a ring of objects as its short id or short name.
template <class T, class Keep> std::string objectlines(T* head, uint32_t which, KSExecContext& ep, Keep keep) {
    std::string out;
    // The walk goes over a snapshot of the ring, not over the live links. Objects that keep turns
    // down leave no empty line behind.
    for (T* o : ksringsnapshot(head)) {
        if (!keep(o)) continue;
        // Each object writes its name into a context of its own. The caller's ep stays untouched
        // until the caller puts the finished list there.
        KSExecContext c(ep);
        o->names(which, c);
        // The separator goes in front of a line once something is written, so the list does not
        // end in a line break.
        if (!out.empty()) out += '\n';
        out += c.gettext().view();
    }
    return out;
}

} // namespace

// The functions behind the rows of KSStack::proprows, static so that their addresses can stand in
// a constexpr table. A getter leaves its answer in c.ep, a setter takes its value from there. Both
// return true when done; a setter that turns a value down reports the error before it returns
// false. One function may serve several rows and then tells them apart by c.which.
struct KSStackProps {
    // ---- what changes trigger --------------------------------------------------------

    static bool isopen(const KSStack& s) { return s.mode != 0; }

    // A new style, frame or shape: an open window is made again; a closed
    // stack's window goes and is made anew when the stack opens.
    static void reopened(KSStack& s) {
        if (isopen(s)) s.reopen();
        else if (s.window) s.destroywindow();
    }
    // Unlike reopened, this leaves the window of a closed stack alone. Use reopened where a window
    // that outlives closing must not keep its old look.
    static void reopenifopen(KSStack& s) {
        if (isopen(s)) s.reopen();
    }

    // What writes of flags trigger when they change the stack.
    static void resizablewritten(KSStack& s, bool changed) {
        // The row has stored the flag by the time this runs; changed is false when the write
        // repeated the old value, and the window is then not made again.
        if (changed) reopenifopen(s);
    }
    static void iconicstartwritten(KSStack& s, bool changed) {
        // A closed stack has nothing to constrain; the new flag bit alone is kept.
        if (changed && isopen(s)) s.constrainsize();
    }
    static void editmenuswritten(KSStack& s, bool changed) {
        // The new bit moves the layout as well as the menu bar, so an open stack does both steps;
        // a closed one just keeps the bit.
        if (!changed || !isopen(s)) return;
        s.setgeom();
        s.updatemenubar();
    }

    // ---- window boxes --------------------------------------------------------------------

    // A box is a bit of the decorations (Shown; none for draggable, which
    // reads the title), "false" while they are the defaults. Negate: true
    // while the bit is clear.
    template <uint16_t Shown, bool Negate> static bool getbox(KSStack& s, KSPropCall& c) {
        // Default decorations show no box, and a shadow.
        if (!s.getflag(F_DECORATIONS)) c.ep.setboolean(Negate);
        else c.ep.setboolean(((s.decorations & Shown) != 0) != Negate);
        return true;
    }
    // A box makes the decorations explicit first, then sets its bit; an
    // open stack whose window changes is made again.
    template <uint16_t Sets, bool Negate> static bool setbox(KSStack& s, KSPropCall& c) {
        bool on;
        if (!readbool(c.ep, on)) return false;
        // From here on, on means "set the bit". For shadow, which is negated, writing false turns
        // into true and sets DECOR_NOSHADOW.
        on = on != Negate;
        // Both the bits and the flag are remembered, because either can change what the window
        // shows: explicit decorations may hold the very bits that were left over from before.
        uint16_t old = s.decorations;
        bool wasgiven = s.getflag(F_DECORATIONS);
        // Without this step, the first box written would start from whatever bits are left over.
        // With it, closeBox set to false on a stack with default decorations leaves title, menu,
        // minimize and maximize.
        if (!wasgiven) {
            s.decorations = DECOR_EXPLICIT;
            s.setflag(true, F_DECORATIONS);
        }
        // The casts bring the result back to 16 bits, since the operators work on int. With Sets
        // 0, as for draggable, neither branch changes a bit, though the step above may still have
        // made the decorations explicit.
        s.decorations = on ? uint16_t(s.decorations | Sets) : uint16_t(s.decorations & ~Sets);
        if (!wasgiven || s.decorations != old) reopenifopen(s);
        return true;
    }

    // ---- fixed answers -----------------------------------------------------------------

    // A fixed answer; a write goes to the base, which refuses it.
    template <const char* Text> static bool getfixed(KSStack&, KSPropCall& c) {
        // Text is a template argument, so each answer gets a getter of its own and the row needs
        // no extra data.
        c.ep.setstaticcstring(Text);
        return true;
    }
    // The size (any stack fits what is free), the free size and the pixmap id.
    static constexpr char HUGE_SIZE[] = "10000";
    // These answers are named arrays with static storage because a string literal cannot be a
    // template argument.
    static constexpr char ZERO[] = "0";
    static bool gethcstack(KSStack& s, KSPropCall& c) {
        c.ep.setboolean(s.getflag(F_HC_STACK));
        return true;
    }
    // The layer reads 0 and cannot be set.
    static bool getlayer(KSStack&, KSPropCall& c) {
        c.ep.setuint(0);
        return true;
    }
    static bool setlayer(KSStack&, KSPropCall&) {
        // A refusal of its own, with the same code the refused rows use, so that a write does not
        // go on to the object base.
        KSeerror->addpos(EE_NOT_SETTABLE, 0, 0);
        return false;
    }

    // Redraws the card area of the open stack.
    static void redrawcard(KSStack& s) {
        // Does nothing for a closed stack or one without a current card, so callers need not test
        // for either.
        if (isopen(s) && s.curcard) s.updaterect(s.curcard->getrect());
    }

    // ---- names and ids ------------------------------------------------------------------

    static bool setname(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        bool effective = c.effective;
        // Commas would split the stack's entries in lists of stacks.
        std::string n(ep.gettext().view());
        // Every comma is replaced, not just the first: "Sales,North,2" becomes "Sales_North_2".
        for (char& ch : n)
            if (ch == ',') ch = '_';
        // An empty name cannot be set this way; the stack becomes "Untitled" instead, and the
        // write counts as a success.
        if (n.empty()) n = "Untitled";
        // The cleaned name travels in a context of its own, so the caller's ep keeps the text as
        // it was written.
        KSExecContext v(ep);
        v.copysvalue(KSString(n));
        // The qualified call matters: going through KSStack::setprop would find the P_NAME row
        // again and recurse without end. The title is brought up to date only after the base has
        // taken the name, since it may refuse.
        if (!s.KSObject::setprop(0, P_NAME, v, KSString(), KSString(), effective)) return false;
        s.updatetitle();
        return true;
    }

    // A stack goes by its file, else a main stack by its name and a
    // substack by its place in its main stack.
    static bool getlong(KSStack& s, KSExecContext& ep, uint32_t which) {
        // The template stack has no owner and goes by what it is.
        if (!s.parent) return s.names(which, ep);
        // A stack with neither name nor owner has been dealt with above; a nameless stack that has
        // an owner reads as empty, even when it has a file.
        if (!s.hasname()) {
            ep.clear();
            return true;
        }
        // The file comes before the question of main stack or substack, so a substack with a file
        // name of its own also answers in the form stack "path".
        if (!s.filename.empty()) {
            putstring(ep, "stack \"" + s.filename + "\"");
            return true;
        }
        // A main stack answers in the form asked for. A substack gives its long name for a long id
        // too, because P_NAME + P_LONG replaces which on the last line.
        if (s.ismainstack()) return s.names(which, ep);
        return s.names(P_NAME + P_LONG, ep);
    }
    // Shared by the rows for the long name and the long id; c.which tells getlong which one was
    // asked.
    static bool getlongname(KSStack& s, KSPropCall& c) { return getlong(s, c.ep, c.which); }

    // The id is the last id used inside the stack: it only grows.
    static bool setid(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        KSString t = ep.gettext();
        double d;
        // Cards take their ids from here, and a stack file holds card ids
        // of 31 bits: the next id must still be one.
        if (!ksstringtonumber(t, d) || !(d >= s.id && d < KS_MAX_STORED_ID)) {
            fail(EE_STACK_ID, t);
            return false;
        }
        // A fraction is cut off, so 1005.7 becomes 1005. The range test above makes this
        // conversion sound: the number is not below the current id, a whole number, so cutting
        // cannot take it under that id, and the upper limit keeps it within 32 bits. The test is
        // written as a negated "in range" so that a value that is not a number fails it as well.
        auto n = uint32_t(d);
        // Writing the present id again succeeds without sending idChanged.
        if (n == s.id) return true;
        uint32_t old = s.id;
        s.id = n;
        // Sent after the id is stored, so a handler that asks for the id already gets the new one.
        // Both ids are passed, the old one first.
        s.message_with("idChanged", double(old), double(n));
        return true;
    }

    static bool getnumber(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // A main stack answers 0. Substacks count from 1 in the order of the main stack's ring, so
        // the third one answers 3.
        uint32_t n = 0;
        if (!s.ismainstack()) {
            // The cast relies on a stack that is not a main stack having its main stack as parent.
            // getowner, getfilename and getmainstack rely on the same rule.
            auto* main = static_cast<KSStack*>(s.parent);
            for (KSStack* sub : ksringsnapshot(main->substacks)) {
                n++;
                if (sub == &s) break;
            }
        }
        ep.setuint(n);
        return true;
    }

    static bool getowner(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // A main stack answers empty although it has a parent: that parent is not a stack a script
        // could name.
        if (s.ismainstack()) ep.clear();
        else static_cast<KSStack*>(s.parent)->names(P_ID + P_LONG, ep);
        return true;
    }

    // ---- background editing ------------------------------------------------------------

    static bool geteditbackground(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setboolean(s.editing != nullptr);
        return true;
    }
    static bool seteditbackground(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        bool on;
        if (!readbool(ep, on)) return false;
        // Only an open stack edits a background; a closed one stays as it is.
        if (!isopen(s)) return true;
        // Turning editing off needs no group, so it is done before the search that follows.
        if (!on) {
            s.stopedit();
            return true;
        }
        // The group to edit is looked for in two places. First comes the first group on the
        // current card, skipped while a background is already being edited; then the first
        // background group among the stack's own controls. The order matters: a script expects the
        // group it can see on the card, and the stack's list is the fallback.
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
        // A stack without a fitting group is no error: nothing starts, and the write still
        // succeeds.
        if (group) s.startedit(group);
        return true;
    }

    // ---- tables and lists ---------------------------------------------------------------

    static bool getstackfiles(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        putstring(ep, s.getstackfiles());
        return true;
    }
    static bool setstackfiles(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string t(ep.gettext().view());
        s.setstackfiles(KSString(t));
        return true;
    }

    static bool getsubstacks(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string out;
        // Plain names, one to a line, in ring order. These are the names as stored, not the long
        // or short forms that names() builds.
        for (KSStack* sub : ksringsnapshot(s.substacks)) {
            if (!out.empty()) out += '\n';
            out += sub->getname().view();
        }
        putstring(ep, out);
        return true;
    }
    static bool setsubstacks(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string t(ep.gettext().view());
        // Tested before the list is looked at, so a substack refuses even an empty list. The error
        // carries the text that was written, not the name of the stack.
        if (!s.ismainstack()) {
            fail(EE_STACK_NOT_MAIN, KSString(t));
            return false;
        }
        return s.setsubstacks(KSString(t));
    }

    static bool getbackgrounds(KSStack& s, KSExecContext& ep, uint32_t which) {
        // Being a group is not enough: ksisbackground must agree as well, so ordinary groups are
        // left out of both lists.
        auto isbackground = [](KSObject* o) { return o->gettype() == OT_GROUP && ksisbackground(o); };
        // During background editing the stack's controls are read from savedcontrols, the same
        // choice seteditbackground makes. Reading controls then would list what is being edited in
        // place of the stack's own objects.
        putstring(ep, objectlines(s.editing ? s.savedcontrols : s.controls, which, ep, isbackground));
        return true;
    }
    // The property id plus a length form says how each object is written: here its short id, in
    // the next function its short name.
    static bool getbackgroundids(KSStack& s, KSPropCall& c) { return getbackgrounds(s, c.ep, P_ID + P_SHORT); }
    static bool getbackgroundnames(KSStack& s, KSPropCall& c) { return getbackgrounds(s, c.ep, P_NAME + P_SHORT); }

    static bool getcards(KSStack& s, KSExecContext& ep, uint32_t which) {
        // Follows the same rule as getbackgrounds: savedcards stands in for cards while a
        // background is edited. The filter accepts every card.
        putstring(ep, objectlines(s.editing ? s.savedcards : s.cards, which, ep, [](KSCard*) { return true; }));
        return true;
    }
    static bool getcardids(KSStack& s, KSPropCall& c) { return getcards(s, c.ep, P_ID + P_SHORT); }
    static bool getcardnames(KSStack& s, KSPropCall& c) { return getcards(s, c.ep, P_NAME + P_SHORT); }

    static bool getrecentcards(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // The list of recent cards is shared by all stacks and is asked for this stack's entries;
        // without such a list the answer is empty.
        if (KSrecent) KSrecent->getrecentcards(&s, ep);
        else ep.clear();
        return true;
    }
    static bool getrecentnames(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        if (KSrecent) KSrecent->getrecentnames(&s, ep);
        else ep.clear();
        return true;
    }

    static bool getexternals(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        putoptional(ep, s.externals);
        return true;
    }
    static bool setexternals(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        KSString t = ep.gettext();
        // Empty text removes the value altogether instead of storing an empty string, so the
        // optional holds a value only when there is something in it.
        if (t.length == 0) s.externals.reset();
        else s.externals = std::string(t.view());
        return true;
    }

    // ---- the screen lock ----------------------------------------------------------------

    static bool getlockscreen(KSStack&, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // The lock is one count for the whole engine, so every stack gives the same answer
        // whichever is asked.
        ep.setboolean(KSlockscreen != 0);
        return true;
    }
    static bool setlockscreen(KSStack&, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        bool on;
        if (!readbool(ep, on)) return false;
        if (on) {
            // Locks nest, and each one has to be undone. The count stops at its maximum instead of
            // wrapping to 0, which would unlock the screen in the middle of a lock.
            if (KSlockscreen < UINT16_MAX) KSlockscreen++;
            return true;
        }
        // An unlock without a lock is ignored, which keeps the count from running below 0. Only
        // the unlock that brings it to 0 goes on to draw: after two locks, the first unlock leaves
        // 1 and returns here, the second goes on.
        if (KSlockscreen == 0 || --KSlockscreen != 0) return true;
        // Unlocked: the default stack shows its card through the effects
        // queued meanwhile, then every stack draws what waited.
        if (!KSeffects.empty() && KSdefaultstack && KSdefaultstack->curcard) {
            // effectrect wants somewhere to report an abort. The answer is not used, because the
            // other stacks have to draw in either case.
            bool aborted = false;
            KSdefaultstack->effectrect(KSdefaultstack->curcard->getrect(), aborted);
        }
        // Comes after the effects and with the count already at 0, so the drawing it starts is not
        // held back by the lock.
        if (KSupdatestackshook) KSupdatestackshook(true);
        return true;
    }

    // ---- link attributes ----------------------------------------------------------------

    // The stack's own link attribute, the engine's with effective, else empty.
    static bool getlinkrow(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // Without attributes of its own, a stack answers empty, which lets a script tell inherited
        // from set. With its own, effective makes no difference.
        if (!s.linkatts && !c.effective) {
            ep.clear();
            return true;
        }
        const KSLinkatts& l = s.getlinkatts();
        // Four rows share this function, and the default case stands for underlineLinks. Any
        // further row pointed here would be answered as that one until it gets a case.
        switch (c.which) {
        case P_LINK_COLOR: ksformatcolor(ep, l.colorname, l.color); break;
        case P_LINK_HILITE_COLOR: ksformatcolor(ep, l.hilitecolorname, l.hilitecolor); break;
        case P_LINK_VISITED_COLOR: ksformatcolor(ep, l.visitedcolorname, l.visitedcolor); break;
        default: ep.setboolean(l.underline != 0); break;
        }
        return true;
    }
    static bool setlinkrow(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        const uint32_t which = c.which;
        // Empty text drops the whole set, not just the attribute written: clearing linkColor also
        // gives up the stack's own hilite colour, visited colour and underlining.
        if (ep.gettext().length == 0) {
            // The colours are given back before the reset below, which destroys the record holding
            // them.
            if (s.linkatts && s.opened && KSscreen) {
                KSscreen->freecolor(s.linkatts->color);
                KSscreen->freecolor(s.linkatts->hilitecolor);
                KSscreen->freecolor(s.linkatts->visitedcolor);
            }
            s.linkatts.reset();
            // The flag has to follow linkatts, so it is cleared here and set again wherever a
            // record is made.
            s.setflag(false, F_LINK_ATTS);
            redrawcard(s);
            return true;
        }
        // Checked before the stack takes attributes of its own.
        KSLinkatts l = s.getlinkatts();
        // All changes go into the local copy. A colour or boolean that cannot be read leaves the
        // stack with the attributes it had, or with none.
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
        // Runs only when the stack gets its first record. The colour being written is skipped, as
        // ksgetcolor has just dealt with it: writing linkColor allocates the hilite and visited
        // colours here, while writing underlineLinks allocates all three.
        if (!s.linkatts && KSscreen) {
            // The copied defaults are this stack's colours now.
            if (which != P_LINK_COLOR) KSscreen->alloccolor(l.color, false);
            if (which != P_LINK_HILITE_COLOR) KSscreen->alloccolor(l.hilitecolor, false);
            if (which != P_LINK_VISITED_COLOR) KSscreen->alloccolor(l.visitedcolor, false);
        }
        // The new record replaces the old one whole. The attributes not written were copied from
        // getlinkatts above and so keep their values.
        s.linkatts = std::make_unique<KSLinkatts>(l);
        s.setflag(true, F_LINK_ATTS);
        redrawcard(s);
        return true;
    }

    // ---- what the base keeps, with the stack's redraws ---------------------------------

    // Colours, patterns and text attributes: a substack draws its card
    // again, a main stack every open stack (its substacks inherit them).
    static bool setinherited(KSStack& s, KSPropCall& c) {
        // c.which is passed on as it came, because the rows for single colours and patterns each
        // span eight ids and the base must know which of them is meant. Nothing is redrawn when
        // the base refuses.
        if (!s.KSObject::setprop(0, c.which, c.ep, KSString(), KSString(), c.effective)) return false;
        if (!s.ismainstack()) {
            redrawcard(s);
        } else if (KSstacks) {
            // Open stacks are counted from 1, and a null ends the loop. This reaches stacks
            // outside the family as well, which costs a needless redraw but does no harm.
            for (uint32_t n = 1; KSStack* open = KSstacks->getstack(n); n++)
                redrawcard(*open);
        }
        return true;
    }

    // Shows or hides the window of an open stack with the flag.
    static bool showwindow(KSStack& s, KSExecContext& ep, bool effective) {
        // The flag is stored before any question about the window, so a closed stack changes its
        // flag and nothing else.
        if (!s.KSObject::setprop(0, P_VISIBLE, ep, KSString(), KSString(), effective)) return false;
        if (!isopen(s) || s.getstate(CS_CLOSING) || !s.window || !KSscreen) return true;
        // Goes by the stored flag and not by the text in ep, so both setvisible and setinvisible
        // can end here without parsing the value again.
        if (!s.getflag(F_VISIBLE)) {
            KSscreen->closewindow(s.window);
        } else {
            // The title is brought up to date before the window opens, so it does not appear with
            // an old one.
            s.updatetitle();
            KSscreen->openwindow(s.window, s.mode >= WM_PULLDOWN);
        }
        KSscreen->sync(s.window);
        return true;
    }
    static bool setvisible(KSStack& s, KSPropCall& c) { return showwindow(s, c.ep, c.effective); }
    static bool setinvisible(KSStack& s, KSPropCall& c) {
        bool hidden;
        if (!readbool(c.ep, hidden)) return false;
        // Invisible has no flag of its own. The inverted value goes into a fresh context and is
        // written as visible; setting invisible to true stores visible as false.
        KSExecContext v(c.ep);
        v.setboolean(!hidden);
        return showwindow(s, v, c.effective);
    }

    static bool setblendlevel(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        bool effective = c.effective;
        // The base checks and keeps the level; the rest decides whether the window takes it now.
        if (!s.KSObject::setprop(0, P_BLEND_LEVEL, ep, KSString(), KSString(), effective)) return false;
        // While the window is made, or the screen locked, it takes the level
        // when it shows.
        if (s.getstate(CS_SETTINGUP) || KSlockscreen != 0 || s.opacity == s.oldblend) return true;
        // The level is read back from the stack, so the window gets the value the base kept rather
        // than the text that was written.
        s.setblendlevel(s.getblendlevel());
        return true;
    }

    // ---- the file, the lock and the password --------------------------------------------

    static bool getfilename(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        bool effective = c.effective;
        // With effective, a substack answers with the file of its main stack, even if it has a
        // file name of its own. A main stack gives the same answer either way.
        if (effective && !s.ismainstack()) putstring(ep, static_cast<KSStack*>(s.parent)->filename);
        else putstring(ep, s.filename);
        return true;
    }
    static bool setfilename(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string t(ep.gettext().view());
        // Empty text just clears the name and does not go through setfilename.
        if (t.empty()) s.filename.clear();
        else s.setfilename(KSString(t));
        return true;
    }

    static bool getcantmodify(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setboolean(s.getflag(F_CANT_MODIFY));
        return true;
    }
    static bool setcantmodify(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        bool on;
        if (!readbool(ep, on)) return false;
        // Repeating the present value succeeds before the lock is looked at, so it raises no
        // password error and leaves mode, cursor and editing as they are.
        if (on == s.getflag(F_CANT_MODIFY)) return true;
        // Everything past this branch concerns the open window, its mode and its title; a closed
        // stack has only the flag to change.
        if (!isopen(s)) {
            s.setflag(on, F_CANT_MODIFY);
            return true;
        }
        if (!s.isunlocked()) {
            fail(EE_PASSWORD_LOCKED, ep.gettext());
            return false;
        }
        s.setflag(on, F_CANT_MODIFY);
        // Only the two toplevel modes have a locked counterpart. A palette or a modal stack keeps
        // its mode and changes the flag alone.
        if (s.mode == WM_TOPLEVEL || s.mode == WM_TOPLEVEL_LOCKED) s.mode = on ? WM_TOPLEVEL_LOCKED : WM_TOPLEVEL;
        // The flag and the mode are both in place before these calls, so the title and the cursor
        // are worked out for the new state. Background editing ends whichever way the flag went.
        s.stopedit();
        s.updatetitle();
        s.resetcursor(true);
        if (KSstacks) KSstacks->top(&s);
        return true;
    }

    static bool getpassword(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        putoptional(ep, s.password);
        return true;
    }
    static bool setpassword(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        KSString t = ep.gettext();
        // A stack without a password can be given one at any time; one that has a password must be
        // unlocked before it can be changed or removed.
        if (s.haspassword() && !s.isunlocked()) {
            fail(EE_PASSWORD_LOCKED, t);
            return false;
        }
        std::string text(t.view());
        s.setpassword(KSString(text));
        return true;
    }

    static bool getpasskey(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // Three answers: empty without a password, the stored password once unlocked, and the
        // fixed text while locked. That text does not vary with the password or its length.
        if (!s.password) ep.clear();
        else if (s.isunlocked()) putstring(ep, *s.password);
        else ep.setstaticcstring(LOCKED_PASSKEY);
        return true;
    }
    static bool setpasskey(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // Without a password there is nothing to compare, so any text unlocks the stack and no
        // delay applies.
        if (!s.password) {
            s.setstate(true, CS_UNLOCKED);
            return true;
        }
        KSString t = ep.gettext();
        // The stored password is the text as ksmakekey turns it out, so the passkey goes through
        // the same function with the stack's key before the two are compared. The array it returns
        // belongs to this function; a null counts as a wrong passkey.
        char* digest = ksmakekey(t, s.key ? s.key->c_str() : "");
        bool right = digest && *s.password == digest;
        // Freed before the branches, so that neither way out leaks it. Deleting a null is allowed.
        delete[] digest;
        if (right) {
            s.setstate(true, CS_UNLOCKED);
            return true;
        }
        // This sleeps on the calling thread, so everything else that runs on it waits as well. The
        // error is added only afterwards.
        std::this_thread::sleep_for(PASSKEY_DELAY);
        fail(EE_STACK_PASSKEY, t);
        return false;
    }

    // ---- size and window ------------------------------------------------------------------

    static bool getlimitrow(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // The default case is the maximum height; setlimitrow ends its cases the same way, and the
        // two must stay matched.
        switch (c.which) {
        case P_MIN_WIDTH: ep.setuint(s.minwidth); break;
        case P_MIN_HEIGHT: ep.setuint(s.minheight); break;
        case P_MAX_WIDTH: ep.setuint(s.maxwidth); break;
        default: ep.setuint(s.maxheight); break;
        }
        return true;
    }
    // A minimum above the maximum raises the maximum, a maximum below the
    // minimum lowers the minimum.
    static bool setlimitrow(KSStack& s, KSPropCall& c) {
        uint16_t n;
        if (!readu16(c.ep, n, EE_STACK_SIZE)) return false;
        // The new limits are worked out on copies and handed over together, so the stack never
        // holds a minimum above its maximum in between.
        uint16_t minw = s.minwidth, minh = s.minheight, maxw = s.maxwidth, maxh = s.maxheight;
        switch (c.which) {
        // With limits of 100 and 500, a minWidth of 800 moves the maximum to 800 too, and a
        // maxWidth of 50 brings the minimum down to 50. Width never affects height.
        case P_MIN_WIDTH: minw = n; if (maxw < n) maxw = n; break;
        case P_MIN_HEIGHT: minh = n; if (maxh < n) maxh = n; break;
        case P_MAX_WIDTH: maxw = n; if (minw > n) minw = n; break;
        default: maxh = n; if (minh > n) minh = n; break;
        }
        s.setsizelimits(minw, minh, maxw, maxh);
        // Limits may leave the present size out of range. An open stack is brought within them
        // first and then laid out at the resulting size; a closed one just keeps the numbers.
        if (isopen(s)) {
            s.constrainsize();
            s.setgeom();
        }
        return true;
    }

    static bool geticonic(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setboolean(s.getstate(CS_ICONIC));
        return true;
    }
    static bool seticonic(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        bool on;
        if (!readbool(ep, on)) return false;
        // Returning here on a repeated value is what keeps the count below right: it moves once
        // for each change of the bit.
        if (on == s.getstate(CS_ICONIC)) return true;
        s.setstate(on, CS_ICONIC);
        // The count of collapsed stacks follows the bit, which closing and
        // losing the window clear again.
        if (on) KSiconicstacks++;
        else if (KSiconicstacks) KSiconicstacks--;
        // A closed stack has already changed its bit and the count by now; only the work on the
        // window is left out.
        if (!isopen(s)) return true;
        s.constrainsize();
        if (!s.window || !KSscreen) return true;
        if (on) {
            KSscreen->iconifywindow(s.window);
        } else {
            KSscreen->uniconifywindow(s.window);
            // The card is drawn again once the window is back; a window that was just collapsed
            // has nothing to draw.
            redrawcard(s);
        }
        return true;
    }

    static bool getmainstack(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // A main stack is its own main stack, so it answers its own name and never empty.
        KSStack* main = s.ismainstack() ? &s : static_cast<KSStack*>(s.parent);
        ep.copysvalue(main->getname());
        return true;
    }
    static bool setmainstack(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string name(ep.gettext().view());
        KSStack* target = s.findstackname(KSString(name));
        if (!target) {
            fail(EE_STACK_NO_MAIN, KSString(name));
            return false;
        }
        // Naming the stack itself is allowed even while it is a substack: that is how a substack
        // is made a main stack. Any other target has to be a main stack, as substacks do not nest.
        if (target != &s && !target->ismainstack()) {
            fail(EE_STACK_NOT_MAIN, KSString(name));
            return false;
        }
        KSStack* home = KSdispatcher ? KSdispatcher->gethome() : nullptr;
        // Three kinds of stack cannot move: one without an owner, the home stack, and one with
        // substacks, which would end up a level too deep. The last may still name itself, since
        // nothing moves then.
        if (!s.parent || &s == home || (s.substacks && target != &s)) {
            fail(EE_STACK_MAIN_CHANGE, KSString(name));
            return false;
        }
        // Asked before the stack is taken from its place, because the answer may change with it.
        bool wasmain = s.ismainstack();
        // A main stack that names itself is already where it should be, so the lists stay
        // untouched.
        if (target != &s || !wasmain) {
            if (wasmain) {
                if (KSdispatcher) KSdispatcher->removestack(&s);
            } else {
                static_cast<KSStack*>(s.parent)->removesubstack(&s);
            }
            // The stack joins its new list only after leaving the old one, so it is not linked
            // into two rings at once.
            if (target != &s) target->appendsubstack(&s);
            else if (KSdispatcher) KSdispatcher->appendstack(&s);
        }
        // Sent after every accepted write, including one that moved nothing.
        s.message("mainStackChanged");
        return true;
    }

    static bool getmode(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setuint(s.getmode());
        return true;
    }
    static bool getwindowid(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // 0 stands for a stack without a window or an engine without a screen.
        ep.setuint(s.window && KSscreen ? KSscreen->getwindowid(s.window) : 0);
        return true;
    }
    // The display that holds the stack's rectangle, counted from 1.
    static bool getscreen(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // The answer stays 1 when there is no screen or no display to look at.
        uint32_t n = 1;
        const KSDisplay* displays = nullptr;
        // nearestdisplay gives a pointer into the array handed out here, and the loop finds its
        // place by comparing addresses: the third entry answers 3.
        uint32_t count = KSscreen ? KSscreen->getdisplays(displays) : 0;
        if (const KSDisplay* d = count ? KSscreen->nearestdisplay(s.rect) : nullptr)
            for (uint32_t i = 0; i < count; i++)
                if (&displays[i] == d) n = i + 1;
        ep.setuint(n);
        return true;
    }
    static bool getcharset(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setstaticcstring(s.getstate(CS_ISOCHARSET) ? "ISO" : "MacOS");
        return true;
    }

    // ---- decorations and style ------------------------------------------------------------

    static bool getdecorations(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // The flag is asked before the bits, as "default" leaves old bits behind in decorations.
        if (!s.getflag(F_DECORATIONS)) {
            ep.setstaticcstring("default");
            return true;
        }
        // Decorations written as a number read back as that number, without the marking bit, and
        // not as words.
        if (s.decorations & DECOR_NUMBER) {
            ep.setuint(s.decorations & uint16_t(~DECOR_NUMBER));
            return true;
        }
        std::string out;
        // The table gives the order, whatever was written: "close,title" reads back as
        // "title,close".
        for (const DecorationWord& w : decorationwords)
            if (s.decorations & w.shows) {
                if (!out.empty()) out += ',';
                out += w.word;
            }
        putstring(ep, out);
        return true;
    }
    static bool setdecorations(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        KSString t = ep.gettext();
        // The whole flags word is compared later, because going to or from "default" may change
        // the flag alone and leave the bits equal.
        uint32_t oldflags = s.flags;
        uint16_t old = s.decorations;
        if (t.equalsnocase(KSString("default"))) {
            s.setflag(false, F_DECORATIONS);
        } else {
            // The new bits are gathered here and reach the stack only after the entire value is
            // accepted, so one unknown word leaves the decorations as they were.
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
                    // Each turn takes one item off the front; without a further comma the rest
                    // becomes empty and the loop ends. "close, menu" gives the close, menu and
                    // title bits, as blanks around an item are trimmed. "title,,menu" fails on its
                    // empty item, while a single trailing comma is accepted.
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
                    // The bits are merged, so naming a word twice, or title beside a word that
                    // already brings it, makes no difference.
                    d |= found->sets;
                }
            }
            s.decorations = d;
            s.setflag(true, F_DECORATIONS);
        }
        // A repeated value does not make the window again. A closed stack with a window loses it
        // here, through reopened.
        if (s.flags != oldflags || s.decorations != old) reopened(s);
        return true;
    }

    static bool getstyle(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        uint32_t style = s.getstyle();
        ep.setstaticcstring(stylenames[style <= STYLE_SHEET ? style : STYLE_TOPLEVEL]);
        return true;
    }
    static bool setstyle(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        KSString t = ep.gettext();
        uint32_t style = STYLE_TOPLEVEL;
        for (const StyleWord& w : stylewords)
            if (t.equalsnocase(KSString(w.word))) style = w.style;
        // The style goes in unshifted, so F_STYLE has to cover the lowest bits of the word. All
        // other flags are kept.
        s.flags = (s.flags & ~uint32_t(F_STYLE)) | style;
        // A closed stack changes its style bits and nothing more.
        if (isopen(s)) {
            // The window made again takes the style's mode; a toplevel
            // stack that cannot be modified stays locked.
            s.mode = s.getcantmodify() ? WM_TOPLEVEL_LOCKED : WM_TOPLEVEL;
            s.reopen();
        }
        return true;
    }

    static bool getwindowshape(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setuint(s.windowshapeid);
        return true;
    }
    static bool setwindowshape(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        uint32_t n;
        if (!readid(ep, n, EE_ICON)) return false;
        s.windowshapeid = n;
        if (n != 0) {
            // A shape replaces all other decorations; a title or box set before is lost, not set
            // aside.
            s.decorations = DECOR_SHAPE_ONLY;
            s.setflag(true, F_DECORATIONS);
        } else {
            // Id 0 takes the shape away and returns the stack to its default decorations, whatever
            // it had before the shape.
            s.decorations &= uint16_t(~DECOR_SHAPE);
            s.setflag(false, F_DECORATIONS);
            s.destroywindowshape();
        }
        if (isopen(s)) s.reopen();
        return true;
    }

    static bool geticon(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setuint(s.iconid);
        return true;
    }
    // Only an open stack takes a new icon; its window shows the picture.
    static bool seticon(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        uint32_t n;
        if (!readid(ep, n, EE_ICON)) return false;
        // The value is checked even for a closed stack, so a bad id is an error there too, while a
        // good one succeeds without effect.
        if (isopen(s) && s.iconid != n) {
            s.iconid = n;
            s.drawdocktile();
        }
        return true;
    }

    static bool getlabel(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        putoptional(ep, s.title);
        return true;
    }
    static bool setlabel(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string t(ep.gettext().view());
        s.settitle(KSString(t));
        return true;
    }

    static bool getmenubar(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        putoptional(ep, s.menubar);
        return true;
    }
    static bool setmenubar(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string t(ep.gettext().view());
        // Unset and empty count as the same menu bar, so writing empty to a stack without one does
        // nothing. An equal name also returns here and spares the layout and redraw.
        if ((!s.menubar && t.empty()) || (s.menubar && *s.menubar == t)) return true;
        s.setmenubar(KSString(t));
        // The layout depends on the menu bar, so it is worked out again before the card is drawn.
        if (isopen(s)) {
            s.setgeom();
            redrawcard(s);
        }
        return true;
    }

    static bool getvscroll(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        ep.setuint(s.getscroll());
        return true;
    }

    // ---- the current card -------------------------------------------------------------------

    static bool getcurrentcard(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        if (s.curcard) s.curcard->names(P_NAME + P_SHORT, ep);
        else ep.clear();
        return true;
    }
    static bool setcurrentcard(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        std::string t(ep.gettext().view());
        KSCard* card = s.getcardbyordinal(CT_EXPRESSION, KSString(t));
        // A card that cannot be found is not an error: the stack stays where it is and the write
        // succeeds. Naming the current card again does nothing either.
        if (!card || card == s.curcard) return true;
        // A closed stack only changes which card it will open on.
        if (!isopen(s)) s.curcard = card;
        else s.setcard(card, true);
        return true;
    }

    // ---- what the loaded externals offer -----------------------------------------------------

    template <uint32_t kind>
    static bool getloaded(KSStack& s, KSPropCall& c) {
        KSExecContext& ep = c.ep;
        // kind comes from the row: 0 for packages, 1 for commands, 2 for functions. While no hook
        // is installed, the answer is empty.
        std::string names = KSexternalhooks.list ? KSexternalhooks.list(s, kind) : std::string();
        ep.copysvalue(KSString(names));
        return true;
    }
};

// ---- the rows -----------------------------------------------------------------------------

const KSPropertyTable<KSPropRow<KSStack>>& KSStack::proprows() {
    using R = KSPropRow<KSStack>;
    using P = KSStackProps;
    // A nullptr in place of a getter sends reads to the object base, and a row with a getter alone
    // sends writes there. Rows with a name are the ones to be listed, so moving one changes what a
    // script sees. A function shared by several rows needs a case for each of their ids.
    static constexpr R rows[] = {
        // Listed, in the order "the properties of" gives them.
        R::inherited(P_ALT_ID, "altId"),
        R::flag(P_ALWAYS_BUFFER, F_STACK_ALWAYS_BUFFER, PO_NO_REDRAW).named("alwaysBuffer"),
        R::call(P_BLEND_LEVEL, nullptr, P::setblendlevel).named("blendLevel"),
        R::flag(P_CANT_ABORT, F_CANT_ABORT, PO_NO_REDRAW).named("cantAbort"),
        R::flag(P_CANT_DELETE, F_STACK_CANT_DELETE, PO_NO_REDRAW).named("cantDelete"),
        R::call(P_CANT_MODIFY, P::getcantmodify, P::setcantmodify).named("cantModify"),
        R::call(P_COLORS, nullptr, P::setinherited).named("colors"),
        R::call(P_DECORATIONS, P::getdecorations, P::setdecorations).named("decorations"),
        R::flag(P_DESTROY_STACK, F_DESTROY_STACK, PO_NO_REDRAW).named("destroyStack"),
        R::flag(P_DESTROY_WINDOW, F_DESTROY_WINDOW, PO_NO_REDRAW).named("destroyWindow"),
        R::flag(P_DYNAMIC_PATHS, F_DYNAMIC_PATHS, PO_NO_REDRAW).named("dynamicPaths"),
        R::flag(P_FORMAT_FOR_PRINTING, F_FORMAT_FOR_PRINTING, PO_NO_REDRAW).named("formatForPrinting"),
        R::flag(P_HC_ADDRESSING, F_HC_ADDRESSING, PO_NO_REDRAW).named("hcAddressing"),
        R::call(P_ICON, P::geticon, P::seticon).named("icon"),
        R::call(P_ICONIC, P::geticonic, P::seticonic).named("iconic"),
        R::call(P_ID, nullptr, P::setid).named("id"),
        R::call(P_LINK_COLOR, P::getlinkrow, P::setlinkrow).named("linkColor"),
        R::call(P_LINK_HILITE_COLOR, P::getlinkrow, P::setlinkrow).named("linkHiliteColor"),
        R::call(P_LINK_VISITED_COLOR, P::getlinkrow, P::setlinkrow).named("linkVisitedColor"),
        R::call(P_LIVE_RESIZING, P::getbox<DECOR_LIVE_RESIZE, false>, P::setbox<DECOR_LIVE_RESIZE, false>)
            .named("liveresizing"),
        R::call(P_MAX_HEIGHT, P::getlimitrow, P::setlimitrow).named("maxHeight"),
        R::call(P_MAX_WIDTH, P::getlimitrow, P::setlimitrow).named("maxWidth"),
        R::call(P_MENUBAR, P::getmenubar, P::setmenubar).named("menubar"),
        R::call(P_METAL, P::getbox<DECOR_METAL, false>, P::setbox<DECOR_METAL, false>).named("metal"),
        R::call(P_MIN_HEIGHT, P::getlimitrow, P::setlimitrow).named("minHeight"),
        R::call(P_MIN_WIDTH, P::getlimitrow, P::setlimitrow).named("minWidth"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::call(P_PASSKEY, P::getpasskey, P::setpasskey).named("passkey"),
        R::call(P_PASSWORD, P::getpassword, P::setpassword).named("password"),
        R::call(P_PATTERNS, nullptr, P::setinherited).named("patterns"),
        R::inherited(P_RECT, "rect"),
        R::flag(P_RESIZABLE, F_RESIZABLE).then(P::resizablewritten).named("resizable"),
        R::call(P_VSCROLL, P::getvscroll).named("scroll"),
        R::call(P_SHADOW, P::getbox<DECOR_NOSHADOW, true>, P::setbox<DECOR_NOSHADOW, true>).named("shadow"),
        R::flag(P_START_UP_ICONIC, F_START_UP_ICONIC).then(P::iconicstartwritten).named("startUpIconic"),
        R::call(P_STYLE, P::getstyle, P::setstyle).named("style"),
        R::call(P_TEXT_FONT, nullptr, P::setinherited).named("textFont"),
        R::call(P_TEXT_SIZE, nullptr, P::setinherited).named("textSize"),
        R::call(P_TEXT_STYLE, nullptr, P::setinherited).named("textStyle"),
        R::call(P_LABEL, P::getlabel, P::setlabel).named("title"),
        R::call(P_UNDERLINE_LINKS, P::getlinkrow, P::setlinkrow).named("underlineLinks"),
        R::call(P_VISIBLE, nullptr, P::setvisible).named("visible"),
        R::flag(P_WINDOW_MANAGER_PLACE, F_WM_PLACE, PO_NO_REDRAW).named("windowManagerPlace"),
        R::call(P_WINDOW_SHAPE, P::getwindowshape, P::setwindowshape).named("windowShape"),
        // A flag read here; a write goes to the base, which refuses it.
        R::call(P_HC_STACK, P::gethcstack),
        R::memberbits(P_EDIT_MENUS, &KSStack::state, CS_EDITMENUS).then(P::editmenuswritten),
        // The other window boxes.
        R::call(P_CLOSE_BOX, P::getbox<DECOR_CLOSE, false>, P::setbox<DECOR_CLOSE, false>),
        R::call(P_ZOOM_BOX, P::getbox<DECOR_MAXIMIZE, false>, P::setbox<DECOR_MAXIMIZE, false>),
        R::call(P_MAXIMIZE_BOX, P::getbox<DECOR_MAXIMIZE, false>, P::setbox<DECOR_MAXIMIZE, false>),
        R::call(P_MINIMIZE_BOX, P::getbox<DECOR_MINIMIZE, false>, P::setbox<DECOR_MINIMIZE, false>),
        R::call(P_COLLAPSE_BOX, P::getbox<DECOR_MINIMIZE, false>, P::setbox<DECOR_MINIMIZE, false>),
        // Draggable reads the title box and has no bit of its own to change.
        R::call(P_DRAGGABLE, P::getbox<DECOR_TITLE, false>, P::setbox<0, false>),
        R::call(P_SYSTEM_WINDOW, P::getbox<DECOR_SYSTEM, false>, P::setbox<DECOR_SYSTEM, false>),
        // Fixed answers.
        R::call(P_SIZE, P::getfixed<P::HUGE_SIZE>),
        R::call(P_FREE_SIZE, P::getfixed<P::ZERO>),
        R::call(P_PIXMAP_ID, P::getfixed<P::ZERO>),
        // What a stack does not have.
        R::refused(P_SHOW_BORDER, EE_NOT_SETTABLE),
        R::refused(P_LOCK_LOC, EE_NOT_SETTABLE),
        R::refused(P_DISABLED, EE_NOT_SETTABLE),
        R::refused(P_ENABLED, EE_NOT_SETTABLE),
        R::refused(P_OPAQUE, EE_NOT_SETTABLE),
        R::refused(P_THREE_D, EE_NOT_SETTABLE),
        R::refused(P_BORDER_WIDTH, EE_NOT_SETTABLE),
        R::refused(P_TOOLTIP, EE_NOT_SETTABLE),
        R::call(P_LAYER, P::getlayer, P::setlayer),
        // Names, ids and the place among stacks.
        R::call(P_NAME, nullptr, P::setname),
        R::call(P_NAME + P_LONG, P::getlongname),
        R::call(P_ID + P_LONG, P::getlongname),
        R::call(P_NUMBER, P::getnumber),
        R::call(P_OWNER, P::getowner),
        R::call(P_MAIN_STACK, P::getmainstack, P::setmainstack),
        R::call(P_SUBSTACKS, P::getsubstacks, P::setsubstacks),
        // Tables and lists.
        R::call(P_EDIT_BACKGROUND, P::geteditbackground, P::seteditbackground),
        R::call(P_STACK_FILES, P::getstackfiles, P::setstackfiles),
        R::call(P_BACKGROUND_IDS, P::getbackgroundids),
        R::call(P_BACKGROUND_NAMES, P::getbackgroundnames),
        R::call(P_CARD_IDS, P::getcardids),
        R::call(P_CARD_NAMES, P::getcardnames),
        R::call(P_RECENT_CARDS, P::getrecentcards),
        R::call(P_RECENT_NAMES, P::getrecentnames),
        R::call(P_EXTERNALS, P::getexternals, P::setexternals),
        R::call(P_EXTERNAL_PACKAGES, P::getloaded<0>),
        R::call(P_EXTERNAL_COMMANDS, P::getloaded<1>),
        R::call(P_EXTERNAL_FUNCTIONS, P::getloaded<2>),
        R::call(P_CURRENT_CARD, P::getcurrentcard, P::setcurrentcard),
        // The screen, and what the base keeps with the stack's redraws.
        R::call(P_LOCK_SCREEN, P::getlockscreen, P::setlockscreen),
        R::call(P_FIRST_COLOR, nullptr, P::setinherited).spanning(8),
        R::call(P_FIRST_PATTERN, nullptr, P::setinherited).spanning(8),
        R::call(P_TEXT_HEIGHT, nullptr, P::setinherited),
        R::call(P_INVISIBLE, nullptr, P::setinvisible),
        // The file.
        R::call(P_FILE_NAME, P::getfilename, P::setfilename),
        // The window.
        R::call(P_MODE, P::getmode),
        R::call(P_WINDOW_ID, P::getwindowid),
        R::call(P_SCREEN, P::getscreen),
        R::call(P_CHAR_SET, P::getcharset),
    };
    // Built at compile time over the rows. Both are static because the table goes out by reference
    // and is used long after this call.
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSStack::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSStack::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // A null means there is no row for this id, or none that can be read, and the object base
    // answers instead.
    if (const KSPropRow<KSStack>* row = ksreadrow(proprows(), which)) {
        // The members are filled by position. A read has no property name to pass on, hence the
        // empty string before the key.
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSObject::getprop(partid, which, ep, key, effective);
}

bool KSStack::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                      bool effective) {
    // Reads and writes choose their row separately, so one id can be read by a stack function and
    // written by the base, as with P_HC_STACK.
    if (const KSPropRow<KSStack>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    // Reached only for ids the rows do not write. Row functions that need the base call
    // KSObject::setprop by its full name, so they do not come back through this method.
    return KSObject::setprop(partid, which, ep, pname, key, effective);
}

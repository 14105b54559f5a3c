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

// Must agree with the number the style service answers for a radio-style button, since radio()
// ignores a button whose style is anything else.
constexpr uint8_t STYLE_RADIO = 4;

// Both texts are literals and so last as long as the program, which makes them fit for the static
// setter; texts built at run time go through copysvalue instead.
void putbool(KSExecContext& ep, bool b) { ep.setstaticcstring(b ? "true" : "false"); }

// "true" or "false" (any case); other texts are EE_OBJECT_BOOLEAN with the value.
bool parsebool(KSString v, bool& out) {
    // On a text that is neither word, out keeps whatever it held. Callers pass an uninitialised
    // bool, so they must return on false before reading it.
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
    // Each turn cuts one number off the front of t. With "10,20" and a count of 2, the first turn
    // reads "10" and leaves "20". The last turn looks for no comma and takes all that is left, so
    // in "10,20,30" it hands "20,30" to the number reader as one text.
    std::string_view t = v.view();
    for (size_t i = 0; i < count; i++) {
        size_t end = i + 1 < count ? t.find(',') : t.size();
        if (end == std::string_view::npos) return false;
        // Numbers are stored as they are read, so after a failure out may be partly filled and
        // must not be used.
        if (!ksstringtointeger(KSString(t.substr(0, end)), out[i])) return false;
        t = i + 1 < count ? t.substr(end + 1) : t;
    }
    return true;
}

// Takes the four edges, not a width and height; callers pass right() and bottom() for the last
// two.
std::string rectext(int32_t l, int32_t t, int32_t r, int32_t b) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

bool isbutton(KSControl* c) { return c->gettype() == OT_BUTTON; }

// The button functions are reached through pointers that may be unset. Without one, no button
// counts as hilited, so the searches below answer 0 or an empty name.
bool hilited(KSControl* b, uint32_t cardid) {
    return KSbuttonservices.gethilite && KSbuttonservices.gethilite(b, cardid);
}

void sethilite(KSControl* b, uint32_t cardid, bool on) {
    if (KSbuttonservices.sethilite) KSbuttonservices.sethilite(b, cardid, on);
}

} // namespace

// ---- radio behaviour and the hilited button ----------------------------------------------

void KSGroup::radio(uint32_t cardid, KSControl* child) {
    // A null child is allowed, so callers can pass a focus pointer without testing it.
    if (!getflag(F_RADIO_BEHAVIOR) || !child || !isbutton(child)) return;
    if (!KSbuttonservices.getstyle || KSbuttonservices.getstyle(child) != STYLE_RADIO) return;
    // A button held down with the pointer inside counts as the chosen one even before its hilite
    // is on. Dragged outside, it counts only if it is hilited already.
    bool pressed = child->getstate(CS_MOUSE_DOWN) && kspointinrect(child->getrect(), mx, my);
    if (!pressed && !hilited(child, cardid)) return;
    // Only the other buttons are changed; the hilite of the child itself is left as it is.
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        if (b != child) sethilite(b, cardid, false);
}

// A pressed button is skipped as an answer but still counted, so the numbers keep matching the
// positions in the ring. With three buttons, the first pressed and the third hilited, the result
// is 3.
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

// The empty text means that no button is hilited, but a hilited button with an empty name gives
// the same answer.
std::string KSGroup::gethilitedbuttonname(uint32_t cardid) {
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        if (!b->getstate(CS_MOUSE_DOWN) && hilited(b, cardid)) return b->getname().str();
    return std::string();
}

// Each button is set on or off in one pass. For number 2 of three buttons the calls are off, on,
// off. A number of 0, or one past the last button, matches nothing and so unhilites them all.
void KSGroup::sethilitedbutton(uint32_t cardid, uint16_t number) {
    uint16_t n = 0;
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        sethilite(b, cardid, ++n == number);
}

// An id that no button of the group has unhilites every button, just as a number out of range
// does.
void KSGroup::sethilitedbuttonid(uint32_t cardid, uint32_t buttonid) {
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        sethilite(b, cardid, b->getid() == buttonid);
}

// Case is ignored, and names need not be unique: all buttons with a matching name become hilited,
// while the getters report just the first of them.
void KSGroup::sethilitedbuttonname(uint32_t cardid, KSString buttonname) {
    for (KSControl* b : ksringsnapshot(controls, isbutton))
        sethilite(b, cardid, b->getname().equalsnocase(buttonname));
}

void KSGroup::setchildprop(uint32_t which, KSString value) {
    // The children form a ring with no null at its end, so the walk stops on coming back to head,
    // and an empty group has to be caught first. The step to the next child is taken after the
    // property is set, so setting it must leave c linked in the ring.
    KSControl* head = controls;
    if (!head) return;
    KSControl* c = head;
    do {
        c->setsprop(which, value);
        c = c->nextof<KSControl>();
    } while (c != head);
}

// ---- the rows ----------------------------------------------------------------------------

// The functions of the group's rows.
struct KSGroupProps {
    // The card a property of the group is about: the one named, else the
    // current one.
    static uint32_t cardof(KSGroup& g, const KSPropCall& c) { return c.partid ? c.partid : g.currentcardid(); }

    // The room of the group changed: it is measured again and redrawn
    // where it was and where it is.
    static bool remeasured(KSGroup& g, const KSRectangle& old) {
        // Measuring may move or resize g.rect, so callers have to copy the old rectangle before
        // they change anything. The union then covers both the area left behind and the area newly
        // taken.
        g.computeminrect(false);
        g.redraw(ksunionrect(old, g.rect));
        return true;
    }

    // The content moved or the scrollbars changed.
    static bool scrolled(KSGroup& g) {
        g.boundcontrols();
        g.redraw(g.rect);
        return true;
    }

    // Serves only the rows for the radio behaviour and the two scrollbars: whatever is not one of
    // the first two ids is taken as the vertical scrollbar. The casts give all three arms one
    // type.
    static uint32_t flagof(uint32_t which) {
        return which == P_RADIO_BEHAVIOR ? uint32_t(F_RADIO_BEHAVIOR) : which == P_HSCROLLBAR ? uint32_t(F_HSCROLLBAR) : uint32_t(F_VSCROLLBAR);
    }
    static bool getflagbit(KSGroup& g, KSPropCall& c) {
        putbool(c.ep, g.getflag(flagof(c.which)));
        return true;
    }

    // The short names of the cards that show the group, one a line.
    static bool getcardnames(KSGroup& g, KSPropCall& c) {
        std::string out;
        KSStack* s = g.getstack();
        // A group without a stack, or a stack without cards, gives an empty text rather than an
        // error.
        if (KSCard* head = s ? s->getcards() : nullptr) {
            KSCard* card = head;
            do {
                if (card->hasobjectid(g.id)) {
                    // Each name is written into a context of its own, which leaves c.ep free for
                    // the joined list at the end.
                    KSExecContext nc(c.ep);
                    card->names(P_NAME + P_SHORT, nc);
                    // The separator goes in front of a name once there is text before it, so the
                    // list has no line break at its end.
                    if (!out.empty()) out += '\n';
                    out += nc.gettext().view();
                }
                card = card->nextof<KSCard>();
            } while (card != head);
        }
        c.ep.copysvalue(KSString(out));
        return true;
    }

    // Radio behaviour takes the tab behaviour along, and the focused
    // children settle which button stays hilited.
    static bool setradio(KSGroup& g, KSPropCall& c) {
        bool on;
        if (!parsebool(c.ep.gettext(), on)) return false;
        // The flag has to be set before the calls to radio(), which returns at once without it.
        // Turning radio behaviour off leaves the tab behaviour on.
        g.setflag(on, F_RADIO_BEHAVIOR);
        if (on) {
            uint32_t cardid = cardof(g, c);
            g.setflag(true, F_TAB_GROUP_BEHAVIOR);
            // The order decides between two hilited radio buttons: the one with the keyboard focus
            // unhilites the other first, so the call for the pointer's button then finds it
            // unhilited and does nothing, unless that button is being pressed.
            g.radio(cardid, g.kfocused);
            g.radio(cardid, g.mfocused);
        }
        return true;
    }

    // Disabled and enabled pass on to every child and to the scrollbars.
    static bool setdisabled(KSGroup& g, KSPropCall& c) {
        KSString v = c.ep.gettext();
        bool was = g.isdisabled();
        bool on;
        if (!parsebool(v, on)) return false;
        // One expression serves both properties. Disabled "true" gives true != false, so the flag
        // is set; enabled "true" gives true != true, so it is cleared; enabled "false" sets it
        // again.
        g.setflag(on != (c.which == P_ENABLED), F_DISABLED);
        // When the state stays the same, the children are not touched, so a child that was
        // disabled or enabled by itself keeps its setting.
        if (was == g.isdisabled()) return true;
        // Both locks are counters, raised and lowered in pairs so that they nest within a lock
        // already held. The single redraw of the group comes after they are lowered.
        KSlockscreen++;
        KSerrorlock++;
        // The property id goes along with the text, so "enabled" reaches the children as enabled
        // and its sense need not be turned round.
        g.setchildprop(c.which, v);
        KSerrorlock--;
        KSlockscreen--;
        // The scrollbars are held apart from the ring of children, so the call above does not
        // reach them. Either pointer may be null.
        for (KSControl* bar : {g.hscrollbar, g.vscrollbar})
            if (bar) {
                bar->setflag(g.getflag(F_3D), F_3D);
                bar->setflag(g.getflag(F_OPAQUE), F_OPAQUE);
                bar->setflag(g.isdisabled(), F_DISABLED);
            }
        g.redraw(g.rect);
        return true;
    }

    // The border and the text size change the room around the content.
    static bool setmeasured(KSGroup& g, KSPropCall& c) {
        KSRectangle old = g.rect;
        // Naming KSControl skips the group's own override. A plain setprop call would find this
        // same row again and recurse without end.
        if (!g.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        return remeasured(g, old);
    }

    static bool settextheight(KSGroup& g, KSPropCall& c) {
        // Unlike the text size, the text height only has the scrollbars reset; the group is not
        // measured again here.
        if (!g.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        g.resetscrollbars();
        return true;
    }

    // Margins other than the default are stored.
    static bool setmargins(KSGroup& g, KSPropCall& c) {
        KSRectangle old = g.rect;
        if (!g.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        // Serves the margins as a whole and each single side, so all four are compared after the
        // base has handled the value. One that differs sets the flag, and it clears only when all
        // are back at the default.
        g.setflag(g.leftmargin != KSdefaultmargins || g.rightmargin != KSdefaultmargins ||
                      g.topmargin != KSdefaultmargins || g.bottommargin != KSdefaultmargins,
                  F_GROUP_MARGINS);
        // Measuring comes first because it may change the content rectangle, and the scrollbars
        // are then reset against the result.
        remeasured(g, old);
        g.resetscrollbars();
        return true;
    }

    static bool getbacksize(KSGroup& g, KSPropCall& c) {
        c.ep.copysvalue(KSString(std::to_string(g.rect.width) + "," + std::to_string(g.rect.height)));
        return true;
    }
    static bool setbacksize(KSGroup& g, KSPropCall& c) {
        KSString v = c.ep.gettext();
        KSRectangle old = g.rect;
        int32_t size[2];
        // The limits are those of the 16-bit width and height; without them 65536 would be stored
        // as 0. The sizes are read only if parseints succeeded, as it is tested first.
        if (!parseints(v, size, 2) || size[0] < 0 || size[0] > 65535 || size[1] < 0 || size[1] > 65535) {
            KSeerror->add(EE_BACK_SIZE, 0, 0, v);
            return false;
        }
        // The top-left corner stays where it is, so the group grows or shrinks to the right and
        // downwards.
        g.setrect(KSRectangle{g.rect.x, g.rect.y, uint16_t(size[0]), uint16_t(size[1])});
        g.redraw(ksunionrect(old, g.rect));
        return true;
    }

    // Empty while the content rectangle is computed.
    static bool getboundingrect(KSGroup& g, KSPropCall& c) {
        const KSRectangle& m = g.minrect;
        // The same rectangle can be read through the formatted properties whether it is fixed or
        // not.
        if (g.getflag(F_BOUNDING_RECT)) c.ep.copysvalue(KSString(rectext(m.x, m.y, m.right(), m.bottom())));
        else c.ep.setstaticcstring("");
        return true;
    }
    // Empty computes the content rectangle again; a fixed one is at least
    // one pixel each way.
    static bool setboundingrect(KSGroup& g, KSPropCall& c) {
        KSString v = c.ep.gettext();
        if (v.length == 0) {
            // The flag must be cleared before measuring, because a fixed content rectangle is not
            // computed.
            g.setflag(false, F_BOUNDING_RECT);
            g.computeminrect(false);
            return true;
        }
        int32_t e[4];
        // Only the left and top edges are checked, as they are stored in 16 signed bits. The right
        // and bottom edges just yield a size, which is clamped below.
        if (!parseints(v, e, 4) || e[0] < -32768 || e[0] > 32767 || e[1] < -32768 || e[1] > 32767) {
            KSeerror->add(EE_OBJECT_RECT, 0, 0, v);
            return false;
        }
        // Subtracting in 64 bits keeps far-apart edges from overflowing. For "10,10,5,40" the
        // width comes out as -5 and is raised to 1, while the height is 30.
        int64_t w = std::clamp<int64_t>(int64_t(e[2]) - e[0], 1, 65535);
        int64_t h = std::clamp<int64_t>(int64_t(e[3]) - e[1], 1, 65535);
        g.minrect = KSRectangle{int16_t(e[0]), int16_t(e[1]), uint16_t(w), uint16_t(h)};
        g.resetscrollbars();
        g.setflag(true, F_BOUNDING_RECT);
        return true;
    }

    static bool getlabel(KSGroup& g, KSPropCall& c) {
        if (g.label) c.ep.copysvalue(KSString(*g.label));
        else c.ep.setstaticcstring("");
        return true;
    }
    // Empty takes the label away.
    static bool setlabel(KSGroup& g, KSPropCall& c) {
        KSString v = c.ep.gettext();
        if (g.label && v == KSString(*g.label)) return true;
        // An empty text is never kept as a label here, so whether a label exists is enough to
        // decide the stored flag.
        if (v.length == 0) g.label.reset();
        else g.label = v.str();
        g.setflag(g.label.has_value(), F_GROUP_LABEL);
        g.redraw(g.rect);
        return true;
    }

    // The content rectangle, in the order of the ids from P_FORMATTED_LEFT.
    static bool getformattedrow(KSGroup& g, KSPropCall& c) {
        const KSRectangle& m = g.minrect;
        // One row answers all these ids, with the whole rectangle as the default case. The corner
        // is written signed because it can be negative; the sizes are unsigned.
        switch (c.which) {
        case P_FORMATTED_LEFT: c.ep.setint(m.x); break;
        case P_FORMATTED_TOP: c.ep.setint(m.y); break;
        case P_FORMATTED_WIDTH: c.ep.setuint(m.width); break;
        case P_FORMATTED_HEIGHT: c.ep.setuint(m.height); break;
        default: c.ep.copysvalue(KSString(rectext(m.x, m.y, m.right(), m.bottom()))); break;
        }
        return true;
    }

    static bool getscroll(KSGroup& g, KSPropCall& c) {
        c.ep.setuint(c.which == P_HSCROLL ? g.scrollx : g.scrolly);
        return true;
    }
    // Scrolls an open group to the whole part of the value. A value that
    // is no number from 0 to 4294967295 fails without an error of its own.
    static bool setscroll(KSGroup& g, KSPropCall& c) {
        double d;
        // The range check also keeps the conversion to a 64-bit integer below within bounds.
        if (!ksstringtonumber(c.ep.gettext(), d) || d < 0 || d > 4294967295.0) return false;
        if (g.opened) {
            bool h = c.which == P_HSCROLL;
            // The scroll functions take a distance, not a position. With a scroll of 100, the
            // value 40.7 gives 40 - 100 = -60. Both terms can reach 4294967295, so the difference
            // is taken in 64 bits and then clamped to what the parameter holds.
            int64_t delta = int64_t(std::floor(d)) - int64_t(h ? g.scrollx : g.scrolly);
            delta = std::clamp<int64_t>(delta, INT32_MIN, INT32_MAX);
            if (h) g.hscroll(int32_t(delta), true);
            else g.vscroll(int32_t(delta), true);
            g.resetscrollbars();
        }
        // A closed group reaches this line without scrolling: the value is dropped, yet the call
        // succeeds.
        return scrolled(g);
    }

    // A scrollbar turned on is made and opened as often as the group is.
    static bool setscrollbar(KSGroup& g, KSPropCall& c) {
        bool on;
        if (!parsebool(c.ep.gettext(), on)) return false;
        bool h = c.which == P_HSCROLLBAR;
        uint32_t bit = h ? F_HSCROLLBAR : F_VSCROLLBAR;
        // Setting the state it already has makes or drops no scrollbar, but the content is still
        // bounded and the group redrawn.
        if (on == g.getflag(bit)) return scrolled(g);
        g.setflag(on, bit);
        // A reference to the member itself, so that the assignments below change the group's
        // pointer and not a local copy.
        KSControl*& bar = h ? g.hscrollbar : g.vscrollbar;
        if (!on) {
            if (bar) ksdropscrollbar(bar);
            // The pointer is cleared at once, since the other functions take a pointer that is not
            // null for a usable scrollbar.
            bar = nullptr;
        } else if (!bar && KSscrollbarservices.makeembedded) {
            // If the service is unset or returns null, the flag stays on with no scrollbar behind
            // it, so code that uses the bars has to test the pointer and not the flag.
            bar = KSscrollbarservices.makeembedded(&g);
            if (bar) {
                // Set before the scrollbar is opened, so the state already holds during the calls
                // to open().
                bar->setstate(true, CS_NO_MESSAGES);
                // Opening is counted. A group opened twice gives its new scrollbar two calls, so
                // that later closes of the group balance for the scrollbar too.
                for (uint16_t i = 0; i < g.opened; i++) bar->open();
            }
        }
        // The rectangles are set once the flag and the pointer both have their new values.
        g.setsbrects();
        return scrolled(g);
    }

    // A signed 16-bit number, read back as it was written (as a field's).
    static bool getscrollbarwidth(KSGroup& g, KSPropCall& c) {
        // The member is unsigned, so the cast brings the sign back: -5 is stored as 65531 and read
        // as -5.
        c.ep.setint(int16_t(g.scrollbarwidth));
        return true;
    }
    static bool setscrollbarwidth(KSGroup& g, KSPropCall& c) {
        KSString v = c.ep.gettext();
        int32_t w;
        if (!ksstringtointeger(v, w) || w < -32768 || w > 32767) {
            KSeerror->add(EE_SCROLLBAR_WIDTH, 0, 0, v);
            return false;
        }
        if (uint16_t(w) != g.scrollbarwidth) {
            g.scrollbarwidth = uint16_t(w);
            g.setsbrects();
        }
        return scrolled(g);
    }

    static bool gethilitedbutton(KSGroup& g, KSPropCall& c) {
        c.ep.setuint(g.gethilitedbutton(cardof(g, c)));
        return true;
    }
    static bool sethilitedbutton(KSGroup& g, KSPropCall& c) {
        KSString v = c.ep.gettext();
        uint32_t n;
        // The limit guards the narrowing to 16 bits below, where 65537 would otherwise select
        // button 1.
        if (!ksstringtouinteger(v, n) || n > 65535) {
            KSeerror->add(EE_HILITED_BUTTON, 0, 0, v);
            return false;
        }
        g.sethilitedbutton(cardof(g, c), uint16_t(n));
        return true;
    }
    static bool gethilitedbuttonid(KSGroup& g, KSPropCall& c) {
        c.ep.setuint(g.gethilitedbuttonid(cardof(g, c)));
        return true;
    }
    static bool sethilitedbuttonid(KSGroup& g, KSPropCall& c) {
        KSString v = c.ep.gettext();
        int32_t n;
        if (!ksstringtointeger(v, n)) {
            KSeerror->add(EE_HILITED_BUTTON, 0, 0, v);
            return false;
        }
        g.sethilitedbuttonid(cardof(g, c), uint32_t(n));
        return true;
    }
    static bool gethilitedbuttonname(KSGroup& g, KSPropCall& c) {
        c.ep.copysvalue(KSString(g.gethilitedbuttonname(cardof(g, c))));
        return true;
    }
    static bool sethilitedbuttonname(KSGroup& g, KSPropCall& c) {
        // Any text is accepted; a name that no button has leaves the group with no hilited button.
        g.sethilitedbuttonname(cardof(g, c), c.ep.gettext());
        return true;
    }
};

const KSPropertyTable<KSPropRow<KSGroup>>& KSGroup::proprows() {
    using R = KSPropRow<KSGroup>;
    using P = KSGroupProps;
    // The name takes room at the top: the group is measured again.
    constexpr R::Written shownamewritten = [](KSGroup& g, bool changed) {
        // Writing the flag does not itself move the group, so g.rect still holds the old rectangle
        // when it is copied below.
        if (!changed) return;
        KSRectangle old = g.rect;
        g.computeminrect(false);
        g.redraw(ksunionrect(old, g.rect));
    };
    // Rows whose function serves several ids rely on c.which to tell them apart. The formatted row
    // covers its ids by a count, the last minus the first plus one, so these ids must stay
    // consecutive. The background flag is stored in the opposite sense, hence PO_NEGATE: the
    // property is true while the bit is clear.
    static constexpr R rows[] = {
        R::flag(P_CANT_DELETE, F_GROUP_CANT_DELETE, PO_NO_REDRAW).named("cantDelete"),
        R::flag(P_TAB_GROUP_BEHAVIOR, F_TAB_GROUP_BEHAVIOR, PO_NO_REDRAW).named("tabGroupBehavior"),
        R::flag(P_DONT_SEARCH, F_GROUP_DONT_SEARCH, PO_NO_REDRAW).named("dontSearch"),
        R::flag(P_BACKGROUND_BEHAVIOR, F_GROUP_NOT_BACKGROUND, PO_NEGATE | PO_NO_REDRAW).named("backgroundBehavior"),
        R::answer(P_SHOW_PICT, "true"),
        R::flag(P_SHOW_NAME, F_GROUP_SHOW_NAME).then(shownamewritten).named("showName"),
        R::call(P_CARD_NAMES, P::getcardnames),
        R::call(P_HILITED_BUTTON_ID, P::gethilitedbuttonid, P::sethilitedbuttonid),
        R::call(P_HILITED_BUTTON_NAME, P::gethilitedbuttonname, P::sethilitedbuttonname),
        R::call(P_BACK_SIZE, P::getbacksize, P::setbacksize),
        R::call(P_FORMATTED_LEFT, P::getformattedrow).spanning(P_FORMATTED_RECT - P_FORMATTED_LEFT + 1),
        R::call(P_ENABLED, nullptr, P::setdisabled),
        R::call(P_TEXT_HEIGHT, nullptr, P::settextheight),
        R::call(P_LEFT_MARGIN, nullptr, P::setmargins),
        R::call(P_RIGHT_MARGIN, nullptr, P::setmargins),
        R::call(P_TOP_MARGIN, nullptr, P::setmargins),
        R::call(P_BOTTOM_MARGIN, nullptr, P::setmargins),
        // Listed; answered by the functions above or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::call(P_BORDER_WIDTH, nullptr, P::setmeasured).named("borderWidth"),
        R::call(P_BOUNDING_RECT, P::getboundingrect, P::setboundingrect).named("boundingRect"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::call(P_DISABLED, nullptr, P::setdisabled).named("disabled"),
        R::call(P_HILITED_BUTTON, P::gethilitedbutton, P::sethilitedbutton).named("hilitedButton"),
        R::call(P_HSCROLL, P::getscroll, P::setscroll).named("hScroll"),
        R::call(P_HSCROLLBAR, P::getflagbit, P::setscrollbar).named("hScrollbar"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::call(P_LABEL, P::getlabel, P::setlabel).named("label"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::call(P_MARGINS, nullptr, P::setmargins).named("margins"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_PATTERNS, "patterns"),
        R::call(P_RADIO_BEHAVIOR, P::getflagbit, P::setradio).named("radioBehavior"),
        R::inherited(P_RECT, "rect"),
        R::call(P_SCROLLBAR_WIDTH, P::getscrollbarwidth, P::setscrollbarwidth).named("scrollbarWidth"),
        R::call(P_SHOW_BORDER, nullptr, P::setmeasured).named("showBorder"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::call(P_TEXT_SIZE, nullptr, P::setmeasured).named("textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::call(P_VSCROLL, P::getscroll, P::setscroll).named("vScroll"),
        R::call(P_VSCROLLBAR, P::getflagbit, P::setscrollbar).named("vScrollbar"),
    };
    // Static because the function returns a reference to it, and constexpr so that it is ready
    // before any code at start-up could ask for it.
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSGroup::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSGroup::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // The group's rows are tried first, and an id without a readable row goes on to KSControl. The
    // name in the call is empty because a read has none.
    if (const KSPropRow<KSGroup>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

bool KSGroup::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                      bool effective) {
    // Reading and writing look up their rows separately, so a property can be written through a
    // function here although its row has no reading function, as with borderWidth.
    if (const KSPropRow<KSGroup>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, pname, key, effective);
}

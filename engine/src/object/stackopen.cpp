// Opening and closing a stack's window: the mode, the placement, the
// opening and closing messages and the wait of modal dialogs; and what
// changes an open window (a new owner, a rebuild, a move or resize, a
// collapse), activation, new stacks and the deletion of closed families.
// The window itself is the screen's (stackwindow.cpp asks for it).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "object/card.h"
#include "object/cardlist.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/opentables.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/templates.h"
#include "object/theme.h"
#include "script/debug.h"
#include "script/handler.h"

namespace {

// Menus keep this far from the edges of the display's usable area.
constexpr int32_t MENU_MARGIN = 8;
// How far a drawer's placement rectangle is moved off its parent's.
constexpr int32_t DRAWER_TITLE = 25;
constexpr int32_t DRAWER_SIDE = 18;
// A cascade opens beside its item, overlapping it this much.
constexpr int16_t CASCADE_OVERLAP = 4;
// The longest single wait of a modal dialog, in seconds.
constexpr double MODAL_WAIT = 10.0;

// positionrel's codes.
enum : uint32_t {
    LEFT_OF = 1, LEFT_ALIGNED = 2, CENTRED_H = 3, RIGHT_OF = 5,
    ABOVE = 6, TOP_ALIGNED = 7, CENTRED_V = 8, BELOW = 10,
};

bool ismenumode(uint32_t m) { return m >= WM_PULLDOWN && m <= WM_COMBO; }

// The display that holds the centre of the rectangle, else the nearest;
// none without a screen that knows its displays.
const KSDisplay* displayat(const KSRectangle& r) {
    if (!KSscreen) return nullptr;
    const KSDisplay* displays = nullptr;
    uint32_t n = KSscreen->getdisplays(displays);
    int32_t cx = r.x + r.width / 2;
    int32_t cy = r.y + r.height / 2;
    for (uint32_t i = 0; i < n; i++) {
        const KSRectangle& v = displays[i].viewport;
        if (cx >= v.x && cx < v.right() && cy >= v.y && cy < v.bottom()) return &displays[i];
    }
    return KSscreen->nearestdisplay(r);
}

// Whatever keeps a modal dialog's wait from ending on its own without a
// user interface: a message that will come, a socket or a process.
bool somethingpending() {
    if (KSscreen && KSscreen->haspendingmessages()) return true;
    if (!KSsockets.empty()) return true;
    return std::any_of(KSprocesses.begin(), KSprocesses.end(), [](const KSFileRecord& p) { return p.pid != 0; });
}

}  // namespace

// What the opening messages leave: every message went, one failed while
// the card stayed the same, or a handler went to another card.
enum class KSOpenResult { SENT, FAILED, MOVED };

// Sends a stack, background and card message to the current card in turn;
// a handler that goes elsewhere ends the group, a failure with the card
// unchanged stops it.
static KSOpenResult sendopening(KSStack& s, KSCard* card, const char* stackmsg, const char* bgmsg,
                                const char* cardmsg) {
    if (s.getcurcard() != card) return KSOpenResult::MOVED;
    KSExecStatus st = card->message(stackmsg);
    if (s.getcurcard() != card) return KSOpenResult::MOVED;
    if (st == ES_ERROR) return KSOpenResult::FAILED;
    bool ok = card->groupmessage(bgmsg, nullptr);
    if (s.getcurcard() != card) return KSOpenResult::MOVED;
    if (!ok) return KSOpenResult::FAILED;
    st = card->message(cardmsg);
    if (s.getcurcard() != card) return KSOpenResult::MOVED;
    return st == ES_ERROR ? KSOpenResult::FAILED : KSOpenResult::SENT;
}

void KSStack::place(const KSRectangle& ref, KSStack* parentstack) {
    switch (mode) {
    case WM_TOPLEVEL:
    case WM_TOPLEVEL_LOCKED:
        KSstaticstack = this;
        break;
    case WM_MODAL:
    case WM_SHEET:
        positionrel(ref, CENTRED_H, CENTRED_V);
        break;
    case WM_PULLDOWN:
    case WM_COMBO:
    case WM_TOOLTIP:
        placebelow(ref);
        break;
    case WM_POPUP: {
        KSRectangle at{0, 0, 1, 1};
        if (KSmousestack) {
            const KSRectangle& m = KSmousestack->getrect();
            at.x = int16_t(m.x + KSmousex);
            at.y = int16_t(m.y + KSmousey - KSmousestack->menuscroll);
        } else if (KSscreen) {
            KSscreen->querymouse(at.x, at.y);
        }
        positionrel(at, LEFT_ALIGNED, TOP_ALIGNED);
        break;
    }
    case WM_OPTION:
        if (KSlookandfeel == LOOK_WINDOWS95) {
            placebelow(ref);
        } else {
            KSRectangle r = ref;
            r.y = int16_t(r.y + r.height / 2 - menuitemoffset);
            positionrel(r, CENTRED_H, TOP_ALIGNED);
        }
        break;
    case WM_CASCADE: {
        KSRectangle r = ref;
        r.x = int16_t(r.x - CASCADE_OVERLAP);
        r.y = int16_t(r.y - CASCADE_OVERLAP);
        positionrel(r, RIGHT_OF, TOP_ALIGNED);
        break;
    }
    case WM_DRAWER: {
        // No drawers on this platform: the drawer goes beside or over its
        // parent's window.
        if (!parentstack) break;
        KSRectangle p = parentstack->getrect();
        if (edge == EDGE_TOP || edge == EDGE_BOTTOM) {
            rect.width = std::min(rect.width, p.width);
            if (edge == EDGE_TOP) {
                p.y = int16_t(p.y - DRAWER_TITLE);
                positionrel(p, CENTRED_H, ABOVE);
            } else {
                p.height = uint16_t(p.height + DRAWER_TITLE);
                positionrel(p, CENTRED_H, BELOW);
            }
        } else {
            rect.height = std::min(rect.height, p.height);
            if (edge == EDGE_RIGHT) {
                p.width = uint16_t(p.width + DRAWER_SIDE);
                positionrel(p, RIGHT_OF, CENTRED_V);
            } else {
                p.x = int16_t(p.x - DRAWER_SIDE);
                positionrel(p, LEFT_OF, CENTRED_V);
            }
        }
        break;
    }
    default:
        break;
    }
}

void KSStack::placebelow(const KSRectangle& ref) {
    // Below the rectangle when the stack fits there, and also when it would
    // fit above no better; else above it.
    const KSDisplay* d = displayat(ref);
    bool below = true;
    if (d) {
        const KSRectangle& v = d->viewport;
        bool fitsbelow = int32_t(ref.bottom()) + rect.height <= int32_t(v.bottom()) - MENU_MARGIN;
        bool fitsabove = int32_t(ref.y) - rect.height >= int32_t(v.y) + MENU_MARGIN;
        below = fitsbelow || !fitsabove;
    }
    positionrel(ref, LEFT_ALIGNED, below ? BELOW : ABOVE);
}

void KSStack::keeponscreen() {
    if (!ismenumode(mode)) {
        if (getflag(F_FORMAT_FOR_PRINTING) || getstate(CS_POSITIONSET) || !KSscreen) return;
        bool titled = !getflag(F_DECORATIONS) || (decorations & DECOR_TITLE);
        rect = KSscreen->fitwindowrect(rect, mode, titled);
        return;
    }
    // Without a display the menu stays where it was placed.
    const KSDisplay* d = displayat(rect);
    if (!d) return;
    const KSRectangle& wa = d->workarea;
    int32_t top = int32_t(wa.y) + MENU_MARGIN;
    int32_t bottom = int32_t(wa.bottom()) - MENU_MARGIN;
    int32_t room = std::max<int32_t>(int32_t(wa.height) - 2 * MENU_MARGIN, 1);
    int32_t y = std::max<int32_t>(rect.y, top);
    int32_t h = rect.height;
    if (y + h > bottom) {
        if (mode == WM_PULLDOWN) {
            h = bottom - y;
        } else if (h <= room) {
            y = bottom - h;
        } else {
            y = top;
            h = room;
        }
    }
    h = std::max<int32_t>(h, 1);
    if (h != rect.height) {
        if (menuheight == 0) menuheight = rect.height;
        minheight = maxheight = uint16_t(h);
    }
    // Moved down, the items keep their place on the screen: the part above
    // the window is reached by scrolling.
    if (y > rect.y) menuscroll = int16_t(menuscroll - (y - rect.y));
    rect.y = int16_t(y);
    rect.height = uint16_t(h);
}

bool KSStack::openrect(const KSRectangle& ref, uint32_t requested, KSStack* parentstack, uint32_t e, uint32_t p) {
    if (state & (CS_OPENING | CS_CLOSING | CS_DELETING)) return true;
    if (KStodestroy) KStodestroy->remove(this);
    KSRectangle reference = ref;  // may be this stack's own rectangle
    uint32_t wanted = requested;
    if (wanted == WM_BY_STYLE) wanted = mode != 0 ? mode : (getstyle() == 0 ? WM_TOPLEVEL : getstyle() + 2);
    if (wanted == WM_TOPLEVEL && getcantmodify()) wanted = WM_TOPLEVEL_LOCKED;
    uint32_t oldlockmessages = KSlockmessages;
    bool lockedmessages = false;
    if (mode != 0) {
        if (!window && wanted == mode)
            std::fprintf(stderr, "*** ASSERTION FAILURE: KSStack::openrect() - window == NULL\n");
        if (wanted == mode && !parentstack) {
            reshow();
            return true;
        }
        // A new mode or owner: the window is made again, silently.
        KSlockmessages = 1;
        lockedmessages = true;
        close();
    }
    // Every way out puts back what opening changed for the caller: the
    // saved per-event state of a dialog (its housekeeping reset the
    // caller's locks) and a lockMessages this call set.
    KSEngineState saved;
    bool restore = false;
    auto finish = [&](bool answer) {
        if (restore) ksrestorestate(saved);
        if (lockedmessages) KSlockmessages = oldlockmessages;
        return answer;
    };

    if (window && ((windowmode != 0 && windowmode != wanted) || parentstack)) destroywindow();
    mode = wanted;
    edge = e;
    position = p;
    if (!parentstack && parentwindow && KSdispatcher) parentstack = KSdispatcher->findstackd(parentwindow);
    if (parentstack) parentwindow = parentstack->getwindow();
    if (!window) realize();
    else if (KSscreen) KSscreen->setstackstyle(*this);
    windowmode = mode;
    KSObject::open();
    place(reference, parentstack);
    if (!cards && KStemplatecard) {
        auto* c = new KSCard(*KStemplatecard);
        c->setid(0);
        addcard(c);
    }
    if (!cards) newcard();
    if (!curcard) curcard = cards;
    KSlockscreen++;
    constrainsize();
    if (KSstacks) KSstacks->add(this);
    KSlockscreen--;
    state |= CS_SETTINGUP;
    KSCard* card = curcard;
    card->open();
    // The card takes the window's whole height: the rows of the menubar
    // group, under the menu bar, and the stack's own.
    card->resize(rect.width, uint16_t(std::min<int32_t>(rect.height + getscroll(), 65535)));
    if (mode > WM_TOPLEVEL_LOCKED) {
        kssavestate(saved);
        restore = true;
        ksresetstate(true);
    }
    keeponscreen();
    state |= CS_OPENING;
    if (getdynamicpaths()) KSdynamicobject = curcard;

    KSOpenResult r = sendopening(*this, card, "preOpenStack", "preOpenBackground", "preOpenCard");
    if (r == KSOpenResult::FAILED) {
        setgeom();
        state &= ~(CS_OPENING | CS_SETTINGUP | CS_FOCUSED);
        if (window && KSscreen && getflag(F_VISIBLE)) KSscreen->openwindow(window, mode >= WM_PULLDOWN);
        return finish(false);
    }
    if (mode == WM_PULLDOWN || mode == WM_POPUP || mode == WM_CASCADE ||
        (mode == WM_OPTION && KSlookandfeel != LOOK_WINDOWS95))
        keeponscreen();
    state |= CS_INUPDATE;
    setgeom();
    state &= ~(CS_INUPDATE | CS_SETTINGUP);
    // The window has its title before it shows.
    if (state & CS_NEEDTITLE) updatetitle();
    if (curcard == card && (mode == WM_TOPLEVEL || mode == WM_TOPLEVEL_LOCKED) && KSrecent) KSrecent->addcard(card);
    if (getflag(F_VISIBLE) && window && KSscreen && mode != 0) {
        KSscreen->openwindow(window, mode >= WM_PULLDOWN);
        state |= CS_INUPDATE;
        if (state & CS_POSITIONSET) setgeom();
        state &= ~CS_INUPDATE;
        if (mode < WM_PULLDOWN) {
            KSscreen->windowopening(window);
            KSscreen->windowopened(window);
            configure(false);
        }
    }
    // A handler may have closed the stack meanwhile: then nothing more is
    // said of the opening.
    if (mode != 0) r = sendopening(*this, curcard, "openStack", "openBackground", "openCard");
    state &= ~CS_OPENING;
    if (r == KSOpenResult::FAILED && curcard == card) return finish(false);
    if (mode != 0 && KSmousestack == this) resetcursor(true);
    modalwait();
    return finish(true);
}

void KSStack::reshow() {
    if (state & CS_ICONIC) {
        if (window && KSscreen) KSscreen->uniconifywindow(window);
        state &= ~CS_ICONIC;
        if (KSiconicstacks) KSiconicstacks--;
    } else if (!(state & CS_SETTINGUP) && KSlockscreen == 0) {
        if (window && KSscreen) KSscreen->raisewindow(window);
        if (mode < WM_PULLDOWN && mode != WM_PALETTE) takeinputfocus();
    } else if (KSlockscreen != 0) {
        state |= CS_NEEDREOPEN;
    }
    if (KSstacks) KSstacks->top(this);
    if (getdynamicpaths()) KSdynamicobject = curcard;
}

void KSStack::modalwait() {
    while (mode == WM_MODAL || mode == WM_SHEET) {
        if (KSquit) {
            KSinterrupt = false;
            break;
        }
        // A signal or a failed write asked the running handlers to stop:
        // the dialog closes so that the handler waiting on it ends (the
        // wait returns at once while the request stands).
        if (KSstoprequest.load()) {
            close();
            break;
        }
        // Without a user interface nothing but a message, a socket or a
        // process can close the dialog: with none of them it closes now.
        if (KSnoui && !somethingpending()) {
            close();
            break;
        }
        ksresetstate(true);
        if (!KSscreen) {
            close();
            break;
        }
        KSscreen->handlesignals();
        KSscreen->wait(MODAL_WAIT, true, true);
    }
}

void KSStack::close() {
    if (mode == 0) {
        // A window never opened: only the object part was.
        KSObject::close();
        return;
    }
    if (menuheight != 0 && menuscroll != 0) {
        // The items go back to where the menu shows them first.
        scrollmenu(int16_t(-menuscroll), false);
        rect.height = minheight = maxheight = menuheight;
    }
    menuscrolldir = MENU_SCROLL_NONE;
    // A handler of a closing message that closes the stack again changes
    // nothing: the messages go once, and the first close finishes.
    if (state & CS_CLOSING) return;
    state |= CS_CLOSING;
    if (KSCard* c = curcard) {
        c->message("closeCard");
        if (curcard) curcard->groupmessage("closeBackground", nullptr);
        if (curcard) curcard->message("closeStack");
    }
    state &= ~CS_SUSPENDED;
    if (curcard) curcard->close();
    if (state & CS_ICONIC) {
        state &= ~CS_ICONIC;
        if (KSiconicstacks) KSiconicstacks--;
    }
    if (KSmousestack == this) KSmousestack = nullptr;
    if (KSclickstack == this) KSclickstack = nullptr;
    if (KSfocusedstack == this) KSfocusedstack = nullptr;
    uint32_t oldmode = mode;
    // Closed, the stack is no open stack any more, collapsed or not.
    mode = 0;
    if (KSstacks) KSstacks->remove(this);
    if (window && KSscreen) {
        KSscreen->closewindow(window);
        if (oldmode == WM_MODAL || oldmode == WM_SHEET) KSscreen->waitbreak = true;
        KSscreen->flush(window);
        if (getflag(F_DESTROY_WINDOW)) {
            destroywindow();
            state &= ~CS_POSITIONSET;
        }
    }
    KSObject::close();
    state &= ~(CS_FOCUSED | CS_CLOSING | CS_INUPDATE);
}

bool KSStack::takewindow(KSStack* other) {
    if (!other || other == this) return false;
    if (KSCard* c = other->curcard) {
        if (c->message("closeCard") == ES_ERROR) return false;
        if (other->curcard && !other->curcard->groupmessage("closeBackground", nullptr)) return false;
        if (other->curcard && other->curcard->message("closeStack") == ES_ERROR) return false;
    }
    if (window) destroywindow();
    window = other->window;
    iconid = other->iconid;
    windowmode = other->windowmode;
    other->window = nullptr;
    kspathchanged();
    other->windowmode = 0;
    state = (other->state & ~(CS_OPENING | CS_CLOSING | CS_DELETING)) | (state & (CS_OPENING | CS_CLOSING | CS_DELETING));
    constexpr uint32_t taken = F_STYLE | F_CANT_MODIFY | F_DECORATIONS | F_RESIZABLE;
    flags = (flags & ~taken) | (other->flags & taken);
    decorations = other->decorations;
    rect = other->rect;
    minwidth = other->minwidth;
    minheight = other->minheight;
    maxwidth = other->maxwidth;
    maxheight = other->maxheight;
    mode = other->mode;
    other->mode = 0;
    // The other stack is closed now: it leaves the open-stack list, this
    // one takes its place.
    if (KSstacks) {
        KSstacks->remove(other);
        if (mode != 0) KSstacks->add(this);
    }
    if (KSfocusedstack == other) KSfocusedstack = this;
    if (KSmousestack == other) KSmousestack = this;
    if (other->opened) other->KSObject::close();
    if (mode != 0 && !opened) KSObject::open();
    if (curcard && mode != 0) {
        curcard->open();
        curcard->resize(rect.width, uint16_t(std::min<int32_t>(rect.height + getscroll(), 65535)));
    }
    if (window && KSscreen) KSscreen->setstackstyle(*this);
    // The window brings this stack's externals.
    loadexternals();
    return true;
}

void KSStack::reopen() {
    if (window) {
        if (getflag(F_VISIBLE) && KSscreen) {
            KSlockscreen++;
            KSscreen->closewindow(window);
            KSlockscreen--;
        }
        destroywindow();
    }
    if (getstyle() != 0) mode = getstyle() + 2;
    state |= CS_SETTINGUP;
    realize();
    windowmode = mode;
    constrainsize();
    setgeom();
    state &= ~CS_SETTINGUP;
    updatetitle();
    if (mode != 0 && getflag(F_VISIBLE) && window && KSscreen) KSscreen->openwindow(window, mode >= WM_PULLDOWN);
}

void KSStack::resize(uint16_t oldwidth, uint16_t oldheight) {
    bool wassettingup = state & CS_SETTINGUP;
    state |= CS_SETTINGUP;
    if (KSCard* c = curcard) {
        const KSRectangle& cr = c->getrect();
        uint16_t height = uint16_t(std::min<int32_t>(rect.height + getscroll(), 65535));
        if (cr.width != rect.width || cr.height != height) {
            c->resize(rect.width, height);
            c->message_with("resizeStack", double(rect.width), double(height), double(oldwidth),
                            double(oldheight));
        }
    }
    if (!wassettingup) {
        state &= ~CS_SETTINGUP;
        // The card's whole area is drawn again: the window shows it to its
        // edges.
        if (curcard && mode != 0) updaterect(curcard->getrect());
    }
}

void KSStack::setrect(const KSRectangle& r) {
    KSRectangle want = r;
    bool menu = mode == WM_PULLDOWN || mode == WM_OPTION;
    // A size no window can have (none, which is what 0 and negative sizes
    // come to, or past 32767) becomes the stack's minimum or maximum; any
    // other size is taken as given. A menu's height limits follow its
    // height below.
    int32_t minw, minh, maxw, maxh;
    getsizelimits(minw, minh, maxw, maxh);
    auto limit = [](int32_t size, int32_t least, int32_t most) {
        if (size <= 1) size = least;
        else if (size > 32767) size = most;
        return uint16_t(std::clamp<int32_t>(size, 1, 32767));
    };
    want.width = limit(want.width, minw, maxw);
    want.height = menu ? limit(want.height, 1, 32767) : limit(want.height, minh, maxh);
    if (want.x != rect.x || want.y != rect.y) {
        state |= CS_POSITIONSET;
        geometryedges = 0;
    }
    KSRectangle old = rect;
    rect = want;
    menuheight = 0;
    menuscroll = 0;
    if (mode != 0 && window) {
        if (menu) {
            rect.x = old.x;
            rect.y = old.y;
            menuheight = minheight = maxheight = rect.height;
        }
        if (KSlockscreen == 0) setgeom();
        else state |= CS_NEEDREOPEN;
    }
    // The card follows the stack's size, open or not, and hears of it.
    if (rect.width != old.width || rect.height != old.height)
        resize(old.width, uint16_t(std::min<int32_t>(old.height + getscroll(), 65535)));
}

bool KSStack::setgeometry(const char* text) {
    KSRectangle r = rect;
    uint8_t edges = 0;
    if (!text || !KSscreen || !KSscreen->parsegeometry(text, r, &edges)) return false;
    rect = r;
    geometryedges = edges;
    state |= CS_POSITIONSET;
    return true;
}

void KSStack::iconify() {
    if (state & CS_ICONIC) return;
    KSiconicstacks++;
    state |= CS_ICONIC;
    if (KSstacks) KSstacks->top(nullptr);
    drawdocktile();
    if (curcard) curcard->message("iconifyStack");
}

void KSStack::uniconify() {
    if (!(state & CS_ICONIC)) return;
    if (KSiconicstacks) KSiconicstacks--;
    state &= ~CS_ICONIC;
    if (KSstacks) KSstacks->top(this);
    if (curcard) curcard->message("unIconifyStack");
    if (curcard && mode != 0) curcard->redraw(curcard->getrect());
    resetcursor(true);
}

// ---- activation -------------------------------------------------------------

void KSStack::focusin() {
    if (mode == 0 || (state & CS_CLOSING)) return;
    if (KSstacks) KSstacks->top(this);
    KSfocusedstack = this;
    if ((mode == WM_TOPLEVEL || mode == WM_TOPLEVEL_LOCKED) && !iseditingbackground() && KSrecent && curcard)
        KSrecent->addcard(curcard);
    if (state & CS_SUSPENDED) {
        state &= ~CS_SUSPENDED;
        if (curcard) curcard->message("resumeStack");
        if (mode == 0) return;
    }
    if (!(state & CS_FOCUSED)) {
        state |= CS_FOCUSED;
        if (curcard && gettool(this) == TOOL_BROWSE) curcard->focusin();
    }
    updatemenubar();
    if (KSscreen) {
        if (handlerbits & HH_IDLE) KSscreen->addmessage(this, KSidlemessage, uint32_t(KSidlerate));
        if (curcard && (curcard->gethandlerbits() & HH_IDLE))
            KSscreen->addmessage(curcard, KSidlemessage, uint32_t(KSidlerate));
    }
}

void KSStack::focusout() {
    if (!(state & CS_FOCUSED)) return;
    if (KSfocusedstack == this) KSfocusedstack = nullptr;
    state &= ~CS_FOCUSED;
    if (mode == 0 || !curcard) return;
    curcard->message("suspendStack");
    state |= CS_SUSPENDED;
    if (curcard) curcard->focusout();
}

bool KSStack::kfocusnext(bool top) {
    if (mode == 0 || getcantmodify() || gettool(this) != TOOL_BROWSE || !curcard) return false;
    return curcard->kfocusnext(top);
}

bool KSStack::kfocusprev(bool bottom) {
    if (mode == 0 || getcantmodify() || gettool(this) != TOOL_BROWSE || !curcard) return false;
    return curcard->kfocusprev(bottom);
}

void KSStack::takeinputfocus() {
    if (getflag(F_VISIBLE) && window && KSscreen &&
        !(state & (CS_FOCUSED | CS_SETTINGUP | CS_OPENING | CS_ICONIC | CS_CLOSING)))
        KSscreen->setinputfocus(window);
}

void KSStack::kfocusset(KSControl* control) {
    if (mode == 0) return;
    takeinputfocus();
    // No control: the card's focus goes.
    if (curcard) curcard->kfocusset(control);
}

void KSStack::munfocus() {
    if (KSmousestack == this) KSmousestack = nullptr;
    if (mode != 0 && curcard && gettool(this) != TOOL_SELECT) curcard->munfocus();
}

bool KSStack::mup(uint16_t which) {
    // The card looks for the control under the pointer again at the next
    // motion.
    return mode != 0 && curcard && curcard->mup(which);
}

void KSStack::recompute() {
    if (curcard) curcard->recompute();
}

void KSStack::setidlecallback(void (*callback)()) {
    idlecallback = callback;
    handlerbits |= HH_IDLE;
    if (KSscreen) KSscreen->addmessage(this, KSidlemessage, uint32_t(KSidlerate));
}

// ---- new stacks and deletion ------------------------------------------------

KSStack* KSStack::createstack() {
    auto* s = new KSStack(*this);
    if (KSdispatcher) KSdispatcher->appendstack(s);
    // A template placed by a script keeps its place; else the new stack
    // opens over the default stack, or where the template says when there
    // is none.
    bool placed = this == KStemplatestack && (rect.x != 0 || rect.y != 0);
    if (!placed && KSdefaultstack && KSdefaultstack != s) {
        s->positionrel(KSdefaultstack->getrect(), CENTRED_H, CENTRED_V);
        s->rect.x = int16_t(s->rect.x + 32);
        s->rect.y = int16_t(s->rect.y + 32);
    }
    s->message("newStack");
    return s;
}

void KSStack::paste(KSObject** out) {
    auto* s = new KSStack(*this);
    std::string n = "Stack " + std::to_string(long(std::time(nullptr)));
    s->setname(KSString(n));
    // A substack of the default stack's family.
    KSStack* main = KSdefaultstack;
    while (main && !main->ismainstack() && main->getparent() && main->getparent()->gettype() == OT_STACK)
        main = static_cast<KSStack*>(main->getparent());
    if (main) {
        main->appendsubstack(s);
        s->positionrel(KSdefaultstack->getrect(), CENTRED_H, CENTRED_V);
    } else if (KSdispatcher) {
        KSdispatcher->appendstack(s);
    }
    s->openrect(WM_BY_STYLE);
    if (out) *out = s;
}

void KSStack::checkdestroy() {
    KSStack* main = ismainstack() ? this : static_cast<KSStack*>(parent);
    if (!main || main->mode != 0 || !main->getflag(F_DESTROY_STACK) || !KStodestroy) return;
    if (KSdispatcher && main == KSdispatcher->gethome()) return;
    for (KSStack* s : ksringsnapshot(main->substacks))
        if (s->mode != 0) return;
    KStodestroy->remove(main);
    KStodestroy->add(main);
    ksnotedestroy(main);
}

bool KSStack::del() {
    KSStack* home = KSdispatcher ? KSdispatcher->gethome() : nullptr;
    // A stack that runs a handler, opens, closes or is deleted already
    // stays, and so does the home stack.
    if (!parent || running || deleting || this == home || (state & (CS_OPENING | CS_CLOSING | CS_DELETING)))
        return false;
    deleting = true;
    if (KSobjecthooks.droptransfer) KSobjecthooks.droptransfer(this);
    if (mode != 0) close();
    // The substacks go with their main stack: their windows close now, not
    // when the family is freed, so that nothing reaches a stack that is no
    // longer in the engine's lists; nor does the family serve messages as
    // stacks in use, or leave cards to go back to.
    auto forget = [](KSStack* s) {
        ksreleasestack(s);
        if (KSrecent) KSrecent->deletestack(s);
        if (KScstack) KScstack->deletestack(s);
    };
    forget(this);
    if (ismainstack())
        for (KSStack* s : ksringsnapshot(substacks)) {
            if (s->mode != 0) s->close();
            forget(s);
        }
    if (KSCard* c = curcard ? curcard : cards) c->message("deleteStack");
    else message("deleteStack");
    if (ismainstack()) {
        if (KSdispatcher && parent == KSdispatcher) KSdispatcher->removestack(this);
    } else {
        static_cast<KSStack*>(parent)->removesubstack(this);
    }
    if (KStodestroy) KStodestroy->remove(this);
    // The default and static stacks leave the family; with no open stack
    // to take their place the home stack does, so that the running handler
    // still has a stack to act on.
    auto infamily = [this](KSStack* s) { return s && (s == this || s->getparent() == this); };
    if (infamily(KSstaticstack)) KSstaticstack = KStopstack && !infamily(KStopstack) ? KStopstack : home;
    if (infamily(KSdefaultstack)) KSdefaultstack = KSstaticstack;
    deleting = false;
    return true;
}

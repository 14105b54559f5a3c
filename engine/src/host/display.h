// Display back-ends: the connection to whatever shows windows and delivers
// input. Two exist: the X11 back-end over Xlib, and the headless back-end,
// whose windows are plain memory buffers and whose input is what a caller
// injects. The platform layer's screen device runs over either of them.
//
// Coordinates are global pixels on the desktop; window buffers hold 32-bit
// pixels as the raster code draws them (alpha in bits 24 to 31, red 16 to
// 23, green 8 to 15, blue 0 to 7). Windows keep no alpha: what reads them
// back gets every pixel opaque.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/raster.h"

struct KSHostRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool isempty() const { return width <= 0 || height <= 0; }
    bool operator==(const KSHostRect&) const = default;
};

// The width or height of a window's buffer: the window's own, but at most
// twice the desktop's. No more of a larger window is seen at once, and a
// window of the largest size would otherwise take gigabytes.
inline int32_t kshostbufferextent(int32_t window, int32_t desktop) {
    int32_t cap = (desktop > 0 ? desktop : 1) * 2;
    return window < cap ? window : cap;
}

// One monitor: its whole area and the part windows may use (less panels and
// docks).
struct KSHostMonitor {
    KSHostRect bounds;
    KSHostRect workarea;
    bool operator==(const KSHostMonitor&) const = default;
};

enum KSHostEventKind : uint8_t {
    HE_NONE,
    HE_BUTTON_DOWN,
    HE_BUTTON_UP,
    HE_KEY_DOWN,
    HE_KEY_UP,
    HE_AUTO_KEY,          // a key held down repeating
    HE_MOTION,
    HE_ENTER,             // the pointer entered the window
    HE_LEAVE,
    HE_EXPOSE,            // area of the window needs drawing again
    HE_FOCUS_IN,
    HE_FOCUS_OUT,
    HE_CONFIGURE,         // the window moved or changed size: area is its new place
    HE_CLOSE,             // the user asked to close the window
    HE_DISPLAYS_CHANGED,  // monitors were added, removed or rearranged
    HE_ICONIFY,           // the user collapsed the window
    HE_DEICONIFY,         // and brought it back
    HE_PREEDIT_START,     // the input method starts composing in the window
    HE_PREEDIT_DRAW,      // the text it composes changed: input, caret, clause
    HE_PREEDIT_DONE,      // it stopped composing
    HE_COMMIT,            // it committed text: input
    HE_DRAG_MOVE,         // another program's drag is over the window at x, y: answerdrag says whether it may drop
    HE_DRAG_LEAVE,        // that drag left the window, or was given up
    HE_DRAG_DROP,         // it was let go over the window at x, y: finishdrag says whether it was taken
};

// Modifier keys and buttons held, as the back-ends report them.
enum : uint16_t {
    HM_SHIFT = 1,
    HM_CAPS_LOCK = 2,
    HM_CONTROL = 4,
    HM_ALT = 8,
    HM_SUPER = 16,
    HM_BUTTON1 = 256,
    HM_BUTTON2 = 512,
    HM_BUTTON3 = 1024,
};

struct KSHostEvent {
    KSHostEventKind kind = HE_NONE;
    uint32_t window = 0;     // the window's id; 0 for none
    int32_t x = 0;           // global pointer position
    int32_t y = 0;
    uint8_t button = 0;      // 1 left, 2 middle, 3 right, 4 and 5 the wheel
    uint16_t modifiers = 0;  // HM_ bits held when the event happened
    uint32_t keysym = 0;     // X keysym of a key event
    char text[8] = {};       // what the key types, UTF-8, NUL-terminated
    uint32_t time = 0;       // milliseconds, of a clock of the back-end's own
    KSHostRect area;         // exposed area (window coordinates) or new place
    // Input method events: the text composed or committed (UTF-8), the
    // caret and the clause being converted, in characters of it.
    std::string input;
    int32_t caret = 0;
    int32_t clausefrom = 0;
    int32_t clauseto = 0;
    // While a drag of ours is over another program's window (motion and
    // the release): HD_REFUSED or HD_TAKEN as that window last answered.
    uint8_t foreigndrag = 0;
    // Where the event stands among the engine's own requests to the
    // display: one below a window's shownat came before that window showed.
    uint64_t serial = 0;
};

enum : uint8_t { HD_REFUSED = 1, HD_TAKEN = 2 };

// What kind of window the window manager is to see.
enum KSHostWindowType : uint8_t {
    HW_NORMAL,   // a document window
    HW_UTILITY,  // a palette, kept above its owner
    HW_DIALOG,   // a dialog box
    HW_MENU,     // a menu: placed and stacked by us alone, no frame
    HW_DESKTOP,  // behind every other window, covering the screen
};

// The frame parts a window asks the window manager for.
enum : uint16_t {
    HD_TITLE = 1,
    HD_MENU = 2,
    HD_MINIMIZE = 4,
    HD_MAXIMIZE = 8,
    HD_CLOSE = 16,
    HD_RESIZE = 32,
};

// How a window is presented: set before it is shown, and again whenever a
// part of it changes.
struct KSHostWindowStyle {
    KSHostWindowType type = HW_NORMAL;
    bool modal = false;
    bool above = false;         // kept above the ordinary windows
    uint32_t transientfor = 0;  // the id of the window it belongs to, or 0
    uint16_t decorations = HD_TITLE | HD_MENU | HD_MINIMIZE | HD_MAXIMIZE | HD_CLOSE | HD_RESIZE;
    bool frameless = false;     // no frame at all
    int32_t minwidth = 1;
    int32_t minheight = 1;
    int32_t maxwidth = 32767;
    int32_t maxheight = 32767;
    uint8_t opacity = 255;
    bool operator==(const KSHostWindowStyle&) const = default;
};

// The edges of the desktop a window's place was measured from.
enum : uint8_t { HA_RIGHT = 1, HA_BOTTOM = 2 };

// A window: a buffer of pixels that the back-end shows at a place on the
// desktop. The buffer is valid until the window is destroyed or resized.
class KSHostWindow {
public:
    virtual ~KSHostWindow() = default;
    uint32_t id = 0;
    // rect is where the window's contents are. Set before the window
    // shows, anchor (HA_ bits) says that its place was measured from the
    // right or bottom edge of the desktop: a frame the window gets then
    // meets that edge, and the contents move in by the frame. It applies
    // to that showing only.
    uint8_t anchor = 0;
    KSHostRect rect;        // global place and size
    bool visible = false;
    bool iconified = false;
    // The serial of the request that last showed it (see KSHostEvent).
    uint64_t shownat = 0;
    KSRasterBuffer buffer;  // rect's size, at most twice the desktop's (kshostbufferextent)
    // What the window was last given.
    KSHostWindowStyle style;
    std::string title;                // UTF-8
    std::vector<KSHostRect> shape;    // window coordinates; empty: its whole rectangle
    // The icon: iconwidth x iconheight straight 0xAARRGGBB pixels; none: empty.
    std::vector<uint32_t> icon;
    uint16_t iconwidth = 0;
    uint16_t iconheight = 0;
};

// One size of a window's icon: straight 0xAARRGGBB pixels.
struct KSHostIcon {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint32_t> argb;
};

class KSHostCursor {
public:
    virtual ~KSHostCursor() = default;
};

// The shapes of the standard cursors.
enum KSHostCursorShape : uint8_t { HC_ARROW, HC_WATCH, HC_CROSS, HC_IBEAM };

// A cursor of 16 x 16 bits, one 16-bit word a row, most significant bit
// leftmost: image bits are dark, mask bits opaque.
struct KSHostCursorBits {
    uint16_t image[16] = {};
    uint16_t mask[16] = {};
    int32_t hotx = 0;
    int32_t hoty = 0;
};

// The two selections other programs share text and data through.
enum KSHostSelection : uint8_t { HS_CLIPBOARD = 0, HS_PRIMARY = 1 };

// What an owner of a selection offers: each target (a MIME type or a
// target name such as UTF8_STRING) with its bytes, in the owner's order.
using KSHostOffers = std::vector<std::pair<std::string, std::string>>;

class KSHostDisplay {
public:
    virtual ~KSHostDisplay() = default;

    // The display's name and the server's vendor.
    virtual const std::string& getname() const = 0;
    virtual const std::string& getvendor() const = 0;
    // The monitors, the primary first; never empty.
    virtual std::vector<KSHostMonitor> getmonitors() = 0;

    // ---- input ----
    // A descriptor that becomes readable when events arrive, or -1.
    virtual int getfd() const = 0;
    // The next event without blocking; false when none is waiting.
    virtual bool nextevent(KSHostEvent& event) = 0;
    // False only when no event can be waiting: then nextevent need not be
    // asked. Costs no call to the system.
    virtual bool mayhaveinput() const { return true; }
    // The pointer's global position, and the buttons and modifiers held.
    virtual void querypointer(int32_t& x, int32_t& y, uint16_t& state) = 0;
    // The keysyms of the keys held down in the keyboard's order, each as
    // it types unshifted, or shifted with shifted set.
    virtual std::vector<uint32_t> querykeys(bool shifted) = 0;
    // The keyboard layouts (groups) the user has, by name, and the one in use.
    virtual std::vector<std::string> getkeyboardgroups() { return {}; }
    virtual int32_t getkeyboardgroup() { return 0; }
    virtual void setkeyboardgroup(int32_t) {}
    // The bell's loudness in percent (-1: the server's default).
    virtual void setbellvolume(int32_t) {}
    virtual int32_t getbellvolume() { return 50; }
    virtual void warppointer(int32_t x, int32_t y) = 0;
    // Pitch in hertz, duration in milliseconds.
    virtual void beep(uint16_t pitch, uint16_t duration) = 0;

    // ---- windows ----
    // A window of that place and size, hidden, its pixels all 0; null when
    // its buffer cannot be had.
    virtual KSHostWindow* createwindow(const KSHostRect& rect) = 0;
    virtual void destroywindow(KSHostWindow* window) = 0;
    // Shows (on top of the others) or hides the window.
    virtual void showwindow(KSHostWindow* window, bool show) = 0;
    // The window of that id, or null.
    virtual KSHostWindow* findwindow(uint32_t id) const = 0;
    // Whether the window exists (the pointer is only compared).
    virtual bool ownswindow(const KSHostWindow* window) const = 0;
    // Presentation: the kind of window, its frame, limits and opacity.
    virtual void setstyle(KSHostWindow* window, const KSHostWindowStyle& style) { window->style = style; }
    // The title, UTF-8.
    virtual void settitle(KSHostWindow* window, const std::string& title) { window->title = title; }
    // The visible part as rectangles in window coordinates; none: all of it.
    virtual void setshape(KSHostWindow* window, const std::vector<KSHostRect>& rects) { window->shape = rects; }
    // The window's icon, width x height straight 0xAARRGGBB pixels.
    virtual void seticon(KSHostWindow* window, const uint32_t* argb, uint16_t width, uint16_t height) {
        window->icon.assign(argb, argb + size_t(width) * height);
        window->iconwidth = width;
        window->iconheight = height;
    }
    // The window's icon in several sizes, the largest first; none removes
    // it. The window keeps the first.
    virtual void seticons(KSHostWindow* window, const std::vector<KSHostIcon>& icons) {
        if (icons.empty()) {
            window->icon.clear();
            window->iconwidth = window->iconheight = 0;
            return;
        }
        window->icon = icons.front().argb;
        window->iconwidth = icons.front().width;
        window->iconheight = icons.front().height;
    }
    // While on, the pointer's presses, releases and moves anywhere on the
    // desktop come to the engine (the window names where they fell when it
    // is one of ours): an open menu sees the click that dismisses it.
    virtual void grabpointer(KSHostWindow*, bool) {}
    // Moves and sizes the window; a new size gives a new buffer, all 0 (the
    // buffer covers the window from its top-left corner, as far as
    // kshostbufferextent allows).
    // False (nothing changed) when that buffer cannot be had.
    virtual bool setgeometry(KSHostWindow* window, const KSHostRect& rect) = 0;
    // Brings a shown window to the front of the others.
    virtual void raisewindow(KSHostWindow* window) = 0;
    virtual void iconify(KSHostWindow* window, bool on) = 0;
    // Gives the window the keyboard focus.
    virtual void focus(KSHostWindow*) {}
    // The input method composes for the window while on (a text field of
    // it has the focus); without one, keys type as they are.
    virtual void setinputmethod(KSHostWindow*, bool) {}
    // The input method drops what it is composing for the window (the
    // window keeps the text it shows).
    virtual void resetinputmethod(KSHostWindow*) {}
    // Where the input method shows its own window: a point of the window.
    virtual void setinputspot(KSHostWindow*, int32_t, int32_t) {}
    // Makes the windows that another process (by its id) shows on the
    // desktop transient for the window: the window manager keeps them above
    // it as its dialogs. Answers whether it found any.
    virtual bool ownwindowsof(int32_t, KSHostWindow*) { return false; }
    // The height of the frame a window manager puts above a window's
    // contents; 0 when no window manager runs.
    virtual int32_t frametop() { return 0; }
    // Puts an area (window coordinates) of the buffer on the screen.
    virtual void present(KSHostWindow* window, const KSHostRect& area) = 0;
    // Sends what is queued and waits until the server has done it.
    virtual void flush() = 0;

    // ---- cursors ----
    virtual KSHostCursor* standardcursor(KSHostCursorShape shape) = 0;
    virtual KSHostCursor* bitmapcursor(const KSHostCursorBits& bits) = 0;
    virtual void freecursor(KSHostCursor* cursor) = 0;
    virtual void setcursor(KSHostWindow* window, KSHostCursor* cursor) = 0;

    // ---- the clipboard ----
    // How many times another client took the clipboard: a change of the
    // count tells the engine that what it copied is no longer there.

    // ---- capture ----
    // The screen's pixels in the rectangle, opaque, into rect.width x
    // rect.height pixels of out (rows of stride bytes); pixels off the
    // screen are 0. False when nothing could be read.
    virtual bool capture(const KSHostRect& rect, uint32_t* out, int32_t stride) = 0;
    // Lets the user pick an area of the screen: a rectangle dragged out, or
    // for a mere click the window under it (the whole screen when there is
    // none). False when the back-end cannot, or the user gave up.
    virtual bool selectarea(KSHostRect& rect) = 0;

    // ---- selections ----
    // The bodies here keep the selections within this process, which is
    // all a display without other programs has.
    // Takes the selection with the offers (none: gives it up); false when
    // it could not be had.
    virtual bool setselection(KSHostSelection which, KSHostOffers offers) {
        selections[which] = std::move(offers);
        return true;
    }
    // Whether the engine still owns the selection with offers.
    virtual bool ownsselection(KSHostSelection which) { return !selections[which].empty(); }
    // The targets of the selection's owner, in its order; none when there
    // is no owner or it does not answer.
    virtual std::vector<std::string> selectiontargets(KSHostSelection which) {
        std::vector<std::string> targets;
        for (const auto& o : selections[which]) targets.push_back(o.first);
        return targets;
    }
    // The bytes of one target; false when the owner does not give them.
    virtual bool getselection(KSHostSelection which, const std::string& target, std::string& out) {
        for (const auto& o : selections[which])
            if (o.first == target) {
                out = o.second;
                return true;
            }
        return false;
    }
    // Whether another program took a selection the engine owned since the
    // last call; the flag is cleared. With ask, the owner the selection
    // has now is asked for, not only what the display has said so far.
    virtual bool selectionlost(KSHostSelection, bool) { return false; }

    // ---- drag and drop between programs ----
    // The bodies here serve a display without other programs: no drag
    // leaves the process and none comes in.
    // Starts a drag of ours with the offers, from a press in the window:
    // the pointer is held until the button goes up; motion over our own
    // windows comes as usual, other programs' windows are offered the drag
    // (see foreigndrag). False when it could not start.
    virtual bool startdrag(KSHostWindow*, KSHostOffers) { return true; }
    // The engine is done with its drag; offers a program is taking after a
    // drop stay until it has them.
    virtual void enddrag() {}
    // Another program's drag over our windows: the targets it offers, in
    // its order, and the bytes of one (false when it does not give them).
    virtual std::vector<std::string> dragtargets() { return {}; }
    virtual bool getdragdata(const std::string&, std::string&) { return false; }
    // The answers to HE_DRAG_MOVE (whether a drop there would be taken)
    // and to HE_DRAG_DROP (whether it was).
    virtual void answerdrag(bool) {}
    virtual void finishdrag(bool) {}

protected:
    KSHostOffers selections[2];
};

// The headless back-end.
std::unique_ptr<KSHostDisplay> kshostheadless();
// The X11 back-end on the named display (null or empty: $DISPLAY); null when
// it cannot be opened. Shared memory is used for showing buffers when
// useshm is set and the server offers it.
std::unique_ptr<KSHostDisplay> kshostx11(const char* name, bool useshm);

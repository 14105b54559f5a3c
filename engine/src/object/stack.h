// The stack: a window of cards with their controls, and the substacks,
// audio and video clips it holds.
//
// The stack's model lives with the object base because every object needs
// it: objects reach their stack, its cards and controls, read and write
// their records inside its record and resolve references through its
// lookups. What concerns only the stack's windows (the open-stack list and
// screen updates, and later visual effects, navigation and import) is in
// stack/, which builds on this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "object/object.h"
#include "script/keywordids.h"

class KSCard;
class KSChunk;
class KSContext;
struct KSWindowShape;
class KSGroup;
class KSPrinterBase;
struct KSFontStruct;
class KSExpression;
class KSStream;
struct KSResourceExternal;
struct KSResourceExternals;
struct KSBundleExternals;
struct KSXCmdBlock;
using KSXCmdEntry = void (*)(KSXCmdBlock*);

// Flag bits of a stack (the object flags word).
enum : uint32_t {
    F_STYLE = 0x7,             // 0 toplevel, 1 modeless, 2 palette, 3 modal, 4 sheet
    F_LINK_ATTS = 0x20,        // the stack has its own link colours
    F_OLD_FORMAT = 0x40,       // read from (or being saved as) a file older than 2.7
    F_STACK_CANT_DELETE = 0x4000,
    F_STACK_ALWAYS_BUFFER = 0x8000,
    F_CANT_ABORT = 0x10000,     // the abort key does not stop the stack's handlers
    F_MENU_BAR = 0x20000,      // a menubar group is named
    F_CANT_MODIFY = 0x40000,
    F_DYNAMIC_PATHS = 0x80000,  // messages also travel the dynamic path
    F_WM_PLACE = 0x100000,      // the window manager places the window
    F_DECORATIONS = 0x200000,  // explicit decorations
    F_HC_ADDRESSING = 0x400000, // objects numbered by the card and background rules of imported stacks
    F_HC_STACK = 0x800000,      // converted from an old-format card stack
    F_RESIZABLE = 0x1000000,
    F_TITLE = 0x2000000,        // a title is set
    F_START_UP_ICONIC = 0x4000000,
    F_FORMAT_FOR_PRINTING = 0x8000000,
    F_DESTROY_WINDOW = 0x10000000,  // closing releases the window
    F_DESTROY_STACK = 0x20000000,   // closing the last open stack of a family deletes it
    F_STACK_FILES = 0x80000000, // the stack-file table is not empty
};

// Decoration bits of a stack.
enum : uint16_t {
    DECOR_TITLE = 1,
    DECOR_MENU = 2,
    DECOR_MINIMIZE = 4,
    DECOR_MAXIMIZE = 8,
    DECOR_CLOSE = 16,
    DECOR_SHAPE = 32,
    DECOR_METAL = 64,
    DECOR_NOSHADOW = 128,
    DECOR_SYSTEM = 256,
    DECOR_LIVE_RESIZE = 512,
    DECOR_NUMBER = 0x8000,  // the word holds a number a script gave (bits 0-14)
};

// Window modes of an open stack.
enum : uint32_t {
    WM_TOPLEVEL = 1,
    WM_TOPLEVEL_LOCKED = 2,
    WM_MODELESS = 3,
    WM_PALETTE = 4,
    WM_MODAL = 5,
    WM_SHEET = 6,
    WM_PULLDOWN = 7,
    WM_POPUP = 8,
    WM_OPTION = 9,
    WM_CASCADE = 10,
    WM_COMBO = 11,
    WM_ICONIC = 12,
    WM_DRAWER = 13,
    WM_TOOLTIP = 14,
    WM_BY_STYLE = 16,  // a request: the mode of the stack's style
};

// Where the pointer keeps a menu taller than its window scrolling: in the
// zone at its top or bottom edge (one item a repeat tick), or beyond the
// window above or below (one item a sync tick).
enum : uint8_t {
    MENU_SCROLL_NONE = 0,
    MENU_SCROLL_TOP = 3,
    MENU_SCROLL_BOTTOM = 4,
    MENU_SCROLL_ABOVE = 5,
    MENU_SCROLL_BELOW = 6,
};

// State bits of a stack.
enum : uint32_t {
    CS_FOCUSED = 0x10,          // the window is the active one
    CS_POSITIONSET = 0x2000,    // placed by a script, the user or a geometry: not by the window system
    CS_SETTINGUP = 0x4000,      // the window is being made or rebuilt
    CS_OPENING = 0x8000,
    CS_SUSPENDED = 0x10000,     // "suspendStack" was sent
    CS_ICONIC = 0x40000,        // the window is collapsed
    CS_UNLOCKED = 0x100000,     // no password, or the password was given
    CS_CLOSING = 0x400000,
    CS_NEEDUPDATE = 0x80000,    // the update area holds something to draw
    CS_NEEDREOPEN = 0x800000,   // a geometry change or raise waits for the screen to unlock
    CS_NEEDTITLE = 0x4000000,   // the window title must be rebuilt
    CS_DELETING = 0x1000000,
    CS_EDITMENUS = 0x8000000,   // the menubar group shows inside the window
    CS_ISOCHARSET = 0x10000000,  // the texts came in the other platform's set
    CS_EFFECT = 0x20000000,      // a visual effect runs on the window
    CS_INUPDATE = 0x40000000,    // the window geometry is being applied
};

// One entry of the font table that objects index.
struct KSStackFont {
    void* font = nullptr;  // the font handle, made on first use
    std::string name;
    uint16_t size = 0;
    uint16_t style = 0;
};

// The stack's own link colours (absent: the engine's defaults).
struct KSLinkatts {
    KSColor color;
    std::string colorname;
    KSColor hilitecolor;
    std::string hilitecolorname;
    KSColor visitedcolor;
    std::string visitedcolorname;
    uint8_t underline = 1;
};

// The engine's link colours, as the global settings have them now: those
// of a stack without its own, and of text outside any stack.
const KSLinkatts& ksenginelinkatts();

// How many objects a copy of the object makes, each taking an id of the
// stack it joins: itself and, for a card or a group, what it holds.
uint64_t ksobjectsincopy(KSObject* o);

// A walk over the cards of a stack as they were when it began, for the
// walks that run scripts with each card current: a card that leaves the
// stack meanwhile has its slot emptied, so the walk never reaches it.
struct KSCardWalk {
    std::vector<KSCard*> cards;
    size_t home = 0;              // the slot of the card that is current again at the end
    KSCardWalk* outer = nullptr;  // a walk that was running when this one began
};

// The records a stack owns besides its cards (controls, groups, audio and
// video clips) are read and written by their classes, which install these.
struct KSStackChildHooks {
    // Makes the object of a child tag with the stack as parent and reads it;
    // null with the status when the record fails, or with IO_ERROR when no
    // class reads that tag.
    KSObject* (*load)(KSStack& stack, uint8_t tag, KSStream& s, const char* version,
                      KSIOStatus& status) = nullptr;
    // Writes one child's whole record, its tag first.
    KSIOStatus (*save)(KSObject& object, KSStream& s) = nullptr;
};
extern KSStackChildHooks KSstackchildren;

// The entries of KScursors the engine uses.
enum KSCursorId : uint32_t {
    CURSOR_POINTER = 1, CURSOR_BRUSH = 2, CURSOR_SPRAY = 3, CURSOR_ERASER = 4, CURSOR_BUCKET = 5,
    CURSOR_BLANK = 0, CURSOR_BROWSE = 8, CURSOR_IBEAM = 9, CURSOR_BUSY = 14, CURSOR_PENCIL = 11, CURSOR_DROPPER = 12, CURSOR_CREATE = 13, CURSOR_HELP = 15,
    CURSOR_DRAG = 24, CURSOR_DRAG_COPY = 25, CURSOR_NO_DROP = 26,
};

// The edges a drawer opens on, as the drawer command's words give them.
enum KSDrawerEdge : uint32_t { EDGE_NONE = 0, EDGE_RIGHT = 4, EDGE_LEFT = 5, EDGE_TOP = 6, EDGE_BOTTOM = 7 };

class KSStack : public KSObject {
public:
    KSStack();
    // A copy of the stack's own settings and tables (no window, cards or
    // controls); a copy of a stack without a name is named "Stack" and the
    // time.
    KSStack(const KSStack& other);
    ~KSStack() override;
    uint64_t oldestmade() const override;
    uint32_t gettype() const override { return OT_STACK; }
    const char* gettypestring() const override { return "stack"; }
    KSStack* getstack() override { return this; }
    std::string getlongid() override;
    // The stack's step of the message path: its own handlers; then its
    // code-resource externals; then, passing on, the stacks in use when the stack is a main stack or a substack of
    // the home stack (each with its own handlers only, the last added
    // first); then its owner.
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass,
                        bool throughcard) override;
    bool plainhandle() const override;
    [[gnu::noinline]] void realizeformessage(KSString message);
    // Code-resource externals (resourceexternals.cpp): the tables a loader
    // fills, a command or function call through them (ES_NOT_HANDLED when
    // none has the name or the external passed the message on, ES_ERROR when
    // a parameter fails, else ES_NORMAL with its return value in the
    // result), and their release when the stack goes.
    void addresourceexternal(bool function, KSString name, std::string resource, KSXCmdEntry entry);
    // Fills the code-resource tables from the XCMD and XFCN resources of the
    // stack file's resource fork, once: their code is refused, as no code
    // resource can run on this platform. The result is left as it was.
    void loadresourceexternals();
    void releaseresourceexternals();
    // Externals (stackexternals.cpp). The plug-ins the externals property
    // names load with the window (also without a user interface) and unload
    // with it; loading does nothing while they are loaded, or without the
    // property.
    void loadexternals();
    void unloadexternals();
    // A message or function call offered to the plug-ins first, then to the
    // code-resource tables: ES_NOT_HANDLED when none has it, ES_PASS when a
    // plug-in passed it on, ES_ERROR when it failed, else ES_NORMAL.
    KSExecStatus callexternal(uint8_t kind, KSString name, KSParameter* params);
    // What the plug-in interface keeps for the stack (null: nothing loaded).
    KSBundleExternals*& bundles() { return bundleexternals; }
    const KSBundleExternals* getbundles() const { return bundleexternals; }
    const std::optional<std::string>& getexternals() const { return externals; }
    // The pass from the stack to its owner when stacks are in use: offered to
    // them first when the stack is a main stack or a substack of the home
    // stack. Called by the object's step with the status so far.
    [[gnu::noinline]] KSExecStatus passtousing(KSExecStatus stat, uint8_t kind, KSString message,
                                               KSParameter* params, bool throughcard);
    // Replaces the script and compiles it; false (with a message on standard
    // error) when the script does not compile or has no handler.
    bool setscript(KSString text) override;

    // The stack's id is the last id used inside it; new objects take the next.
    uint32_t newid() { return ++id; }
    // Whether n more objects can take ids: a stack file holds card ids of
    // 31 bits, and the stack's id never goes past them.
    bool hasids(uint64_t n) const;
    // The largest id of the stack's cards, controls and clips.
    uint32_t largestid() const;
    // The card with that id; 0: the current card.
    KSCard* getcardbyid(uint32_t cardid);
    KSCard* getcurcard() const { return curcard; }
    KSCard* getcards() const { return cards; }
    // Appends a new card (the first becomes the current card).
    KSCard* newcard();
    // ---- card navigation (stacknav.cpp) ----
    // Makes the card current. On an open stack the old card hears
    // "closeCard" and "closeBackground", the new one "preOpenBackground"
    // and "preOpenCard", the queued visual effects run (or are dropped
    // while the screen is locked), then "openBackground", "openCard" and
    // "mouseEnter" follow. With recent the card is recorded as visited;
    // with dynamic (and dynamicPaths set) messages take the path through
    // it. False when a handler of a card message failed with the change
    // unfinished; true when it finished or a handler went elsewhere or
    // closed the stack.
    bool setcard(KSCard* card, bool recent, bool dynamic = false);
    // With 0: the queued visual effects run over the current card, else
    // the pending area (or the card) is drawn. Otherwise steps through
    // count cards (only marked ones while navigation is limited to them),
    // going to each; the abort key stops it with an execution error.
    void flip(uint16_t count);
    // ---- opening and closing the window (stackopen.cpp) ----
    // Opens the window in a mode (16: by its style), placed by the mode
    // against the reference rectangle, and sends the opening messages;
    // false when one of them failed while the card stayed the same. A modal
    // dialog or sheet returns only when it has closed. parentstack: the
    // stack a sheet or drawer belongs to; edge and position: a drawer's.
    bool openrect(const KSRectangle& r, uint32_t requestedmode, KSStack* parentstack, uint32_t edge,
                  uint32_t position);
    bool openrect(uint32_t requestedmode) { return openrect(KSRectangle(rect), requestedmode, nullptr, 0, 0); }
    // Sends the closing messages (once, however often a handler closes it
    // again) and hides the window.
    void close() override;
    // Moves another open stack's window to this stack; false when one of
    // the other's closing messages failed.
    bool takewindow(KSStack* other);
    // Rebuilds the window after a change of style, decorations or shape.
    void reopen();
    // The stack's size changed: the card follows and hears "resizeStack".
    void resize(uint16_t oldwidth, uint16_t oldheight);
    // A geometry text ([=][w][xh][+-x[+-y]]) replaces the rectangle; false
    // when it does not parse (the rectangle stays).
    bool setgeometry(const char* text);
    // The screen edges (GE_ bits) the last geometry measured the place
    // from, until the window first shows there: then 0.
    uint8_t takegeometryedges() { return std::exchange(geometryedges, 0); }
    // A new main stack copied from this (template) stack, told "newStack".
    KSStack* createstack();
    // Queues this stack's closed family for deletion when it asks for it.
    void checkdestroy();
    void setrect(const KSRectangle& r) override;
    // The mode while open: 12 while collapsed, 0 while closed.
    uint32_t getmode() const { return mode == 0 ? 0 : (state & CS_ICONIC) ? WM_ICONIC : mode; }
    uint32_t getstyle() const { return flags & F_STYLE; }
    bool getdynamicpaths() const { return getflag(F_DYNAMIC_PATHS); }
    // The full height of a scrolling menu (0: no scrolling menu) and its
    // scroll offset.
    uint16_t getmenuheight() const { return menuheight; }
    int16_t getmenuscroll() const { return menuscroll; }
    // A menu taller than its window: its full height and scroll offset.
    void setmenuscroll(uint16_t height, int16_t scroll) {
        menuheight = height;
        menuscroll = scroll;
    }
    // Where an option menu's chosen item sits: the menu opens over it.
    void setmenuitemoffset(uint16_t o) { menuitemoffset = o; }
    // An external's idle callback: called before each "idle" the stack gets.
    void setidlecallback(void (*callback)());
    using IdleCallback = void (*)();
    IdleCallback getidlecallback() const { return idlecallback; }
    // Drops the callback; the stack stops getting "idle" unless its script
    // handles it.
    void clearidlecallback();
    void callidle() {
        if (idlecallback) idlecallback();
    }
    bool kfocusnext(bool top) override;
    bool kfocusprev(bool bottom) override;
    void recompute() override;
    // Takes the stack out of the engine (closing it and sending
    // "deleteStack"); the caller frees it. Refused for the home stack and a
    // stack that runs a handler, opens, closes or is being deleted.
    bool del() override;
    // Cut takes the stack out (not the home stack) and puts it on the
    // clipboard; copy puts a copy there; paste opens a copy named
    // "Stack <seconds>" as a substack of the default stack's family.
    bool cut() override;
    void copy() override;
    void paste(KSObject** out) override;
    void timer(const char* message, KSParameter* params) override;

    // ---- window events: the current card gets them while the stack is open ----
    void focusin() override;
    void focusout() override;
    bool kdown(KSString key, uint32_t keycode) override;
    bool kup(KSString key, uint32_t keycode) override;
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    // The pointer entered the window: the cursor is reset and the current
    // card hears "mouseEnter" (its status is the answer).
    KSExecStatus enter();
    // The tool in effect for an object: the current tool in an editable
    // window (mode 1) for an object that can be selected, else browse (or
    // help while that is the current tool).
    uint32_t gettool(KSObject* o) const;
    // The window takes the keyboard when it may, and the current card
    // moves its keyboard focus to the control (null: to none).
    void kfocusset(KSControl* control);
    // The platform window while the stack has one.
    KSWindow getwindow() const { return window; }
    void setwindow(KSWindow w) {
        window = w;
        kspathchanged();
    }
    // ---- the stack's window (stackwindow.cpp; the screen makes and keeps it) ----
    // Makes the window for the stack's mode; nothing without a screen that
    // shows windows, or when the stack has one.
    void realize();
    // Moves and sizes the window to the stack's rectangle; a sheet or a
    // drawer keeps its place by its parent.
    void setgeom();
    // The limits of a resize: a maximum of 65535 (none) reads 32767.
    void getsizelimits(int32_t& minw, int32_t& minh, int32_t& maxw, int32_t& maxh) const;
    void setsizelimits(uint16_t minw, uint16_t minh, uint16_t maxw, uint16_t maxh);
    // Clamps the size of an open resizable stack to its limits and the screen.
    void constrainsize();
    // Blend level in percent: 0 opaque, 100 invisible.
    uint8_t getblendlevel() const { return uint8_t(100 - opacity); }
    void setblendlevel(uint8_t level);
    // Decoration bits (DECOR_...); setting them marks them as explicit.
    uint16_t getdecorations() const { return decorations; }
    void setdecorations(uint16_t d);
    // The window's outline as rectangles of the window; none: unshaped.
    const std::vector<KSRectangle>& getshaperegion() const { return shaperegion; }
    void setshaperegion(std::vector<KSRectangle> rects);
    // Frees the shape mask, its buffer and the outline.
    void destroywindowshape();
    // Takes the window's shape from the image whose id is the windowShape:
    // its alpha as a mask (drawn through, the window cut to it), or else
    // its mask's rectangles; no such image, no shape.
    void loadwindowshape();
    // The mask a shaped window is drawn through (null: none).
    const KSWindowShape* getshapemask() const { return windowshape; }
    // Gives the window back to the screen.
    void destroywindow();
    // The window a sheet or drawer belongs to (null: none).
    KSWindow getparentwindow() const { return parentwindow; }
    void setparentwindow(KSWindow w) { parentwindow = w; }
    // Among this stack and its substacks, the n-th whose parent window is w
    // (counter counts those passed).
    KSStack* findchildofwindow(KSWindow w, uint32_t& counter, uint32_t n);
    // No platform window ids name stacks here.
    KSStack* findwindowstub(uint32_t) { return nullptr; }
    // What the window manager did to the window: its new place and size
    // (user: the user changed it) reach the stack ("moveStack",
    // "resizeStack"); iconifying and back; the close box.
    void configure(bool user);
    void iconify();
    void uniconify();
    bool isiconic() const { return getstate(CS_ICONIC); }
    // "closeStackRequest" goes to the current card; unless a handler takes
    // it the stack closes as "close stack" closes it.
    void closerequest();
    // Gives the stack a window handle of its own that no display backs, so
    // that window events can reach it without a display.
    KSWindow makeheadlesswindow();
    // This stack or the substack whose window that is.
    KSStack* findbywindow(KSWindow w);

    // ---- the cursor of the window ----
    // The entry of KScursors the current tool calls for in this stack: the
    // tool's own cursor, or on the browse path the drag cursors during a
    // drag, else the defaultCursor setting, else the browse cursor.
    uint32_t choosecursor() const;
    // Only with a window: a cursor set by a script (the cursor property)
    // wins over the one given; unless forced, an unchanged cursor is not set
    // again. The cursor is recorded and set on the window.
    void setcursor(uint32_t c, bool force);
    void resetcursor(bool force) { setcursor(choosecursor(), force); }
    // The cursor last set on the window (0 before any).
    uint32_t getcursor() const { return cursor; }
    // The pointer entered (setibeam) or left (clearibeam) an editable
    // field of the open stack: the I-beam count changes and the cursor is
    // chosen again. hidecursor blanks the pointer while typing.
    void setibeam();
    void clearibeam();
    void hidecursor();

    // ---- keys, the menu bar and menu scrolling (stackkeys.cpp) ----
    // Mnemonic keys (compared lower-cased) and the controls they press;
    // delete drops the control's first entry, find answers the first
    // control registered for the key.
    void addmnemonic(KSControl* control, uint8_t key);
    void deletemnemonic(KSControl* control);
    KSControl* findmnemonic(uint8_t key) const;
    // The buttons that show this stack as their menu.
    void addmenubutton(KSControl* button);
    void deletemenubutton(KSControl* button);
    const std::vector<KSControl*>& getmenubuttons() const { return menubuttons; }
    // Every control of the current card registers (or drops) its
    // accelerator keys for the target stack.
    void installaccels(KSStack* target);
    void removeaccels(KSStack* target);
    // The menubar group: which group the menu bar shows, and the height
    // the window hides of it.
    void updatemenubar();
    uint16_t getscroll() const;
    // The rows of the first card the menubar group takes at its top, open
    // or not: the stack's height leaves them out, a stack file's counts
    // them.
    uint16_t menubarrows() const;
    const std::optional<std::string>& getmenubar() const { return menubar; }
    // Names the menubar group (empty: none).
    void setmenubar(KSString name);
    // Moves every control of a scrolling menu up or down by the distance
    // (with redraw, the card is drawn again).
    void scrollmenu(int16_t distance, bool redraw);
    // Scrolls a menu so that its focused item is in sight.
    void keepfocusvisible();
    // The scroll state of a menu taller than its window.
    uint8_t getmenuscrolldir() const { return menuscrolldir; }

    // ---- object lookup (stacklookup.cpp); id 0 and unknown names find none ----
    // The card with that id.
    KSCard* getcard(uint32_t cardid);
    // A control of a type (47: any) among the stack's controls and inside
    // their groups, by id or by name.
    KSObject* findcontrolid(uint32_t type, uint32_t cid);
    KSObject* findcontrolname(uint32_t type, KSString name);
    // An audio (41) or video (42) clip by id or name.
    KSObject* findclipid(uint32_t type, uint32_t cid);
    KSObject* findclipname(uint32_t type, KSString name);
    // Clips or controls in the family: the main stack, then each substack.
    KSObject* findobjectid(uint32_t type, uint32_t oid);
    KSObject* findobjectname(uint32_t type, KSString name);
    // Clips or controls by id: this stack, the family, then every stack.
    KSObject* getobjid(uint32_t type, uint32_t oid);
    // The clip lists; appending gives the clip a new id and the stack.
    void appendaclip(KSObject* clip);
    void appendvclip(KSObject* clip);
    void removeaclip(KSObject* clip);
    void removevclip(KSObject* clip);
    // The substacks from text, a stack name a line: substacks named keep
    // their place in the new order, other stacks join as copies, those left
    // out are closed and deleted at the end of the event. A name that finds
    // no stack adds an execution error and answers false; the rest stay.
    bool setsubstacks(KSString text);
    // The link colours in force: the stack's own, else the engine's.
    const KSLinkatts& getlinkatts() const;
    // A point of this stack's window in another stack's window (the
    // pointer handed to a menu stack).
    void offsetpoint(KSStack* other, int16_t& x, int16_t& y) const;
    void raisewindow();

    // ---- properties (stackprops.cpp): a table of rows, ids it has no row
    // for going to the object base ----
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;
    // A stack's window draws its card: the properties that redraw an
    // object have nothing to draw on the stack itself.
    void redraw(const KSRectangle&) override {}

    // ---- the stack as a menu (stackmenus.cpp) ----
    // Prepares the stack to show a ring of controls as a menu of that size
    // on a fresh card; answers whether the last control went on the card.
    bool wrapcontrol(KSControl* ring, uint16_t width, uint16_t height);
    // Where button n of the current card sits (its vertical centre), or the
    // default when there is none: the menu opens with that item under the
    // pointer.
    void getbuttonbynumber(uint32_t n, uint16_t dflt);
    uint16_t getmenuitemoffset() const { return menuitemoffset; }
    // The label of the first enabled item whose accelerator is the key,
    // through cascades ("Edit|Copy"); empty when none.
    std::string menupick(uint32_t key);
    // The item the pointer or keyboard chose: its label and number; the
    // card's mouse-up or key-down then runs.
    bool menumup(uint16_t which, std::string& label, uint32_t& number);
    bool menukdown(KSString key, uint32_t keycode, std::string& label, uint32_t& number);

    // ---- drawing the window and its title (stackdraw.cpp) ----
    // Everything the window shows is drawn through one pending area: marks
    // add to it (clipped to the card area below the menubar), and drawing
    // it fills an offscreen buffer that is then copied to the window.
    void addupdate(const KSRectangle& r);
    // Marks the area and, unless the screen is locked or the window is
    // being set up, draws the pending area of a visible window at once.
    void updaterect(const KSRectangle& r);
    // Whether there is something to draw, and what: the whole card while a
    // reopening waits; nothing while closed or collapsed.
    bool getupdaterect(KSRectangle& r);
    // Draws an area of the window; nothing for a stack that is closed,
    // collapsed or without a window, or while another call draws.
    void drawwindow(const KSRectangle& r);
    // What the window shows of an area, drawn into the window's offscreen
    // buffer (the card and a scrolling menu's arrow bars; the tooltip paints
    // its tip instead). The area may shrink to what is left to draw.
    virtual void drawcontent(KSContext* dc, KSRectangle& area);
    // drawwindow through the shape mask: into the kept mask-sized buffer,
    // multiplied by the mask, and the whole buffer to the window.
    void drawshaped(const KSRectangle& r);
    // The arrow bars of a menu taller than its window: with a context they
    // are drawn; the area is narrowed to what lies between them.
    void drawmenuarrows(KSContext* dc, KSRectangle& area);
    // Sets the window title from the name or label, the card number and
    // the background being edited; while the screen is locked or the
    // window is being set up it waits (CS_NEEDTITLE).
    void updatetitle();
    // Gives the window the icon image's picture as its icon, 128 pixels
    // square, when the image exists; again only when the icon changed.
    void drawdocktile();
    // The label (title) shown instead of the name; an empty text removes it.
    void settitle(KSString text);
    const std::optional<std::string>& gettitle() const { return title; }
    // The title last given to the window (empty before any).
    const std::string& gettitlestring() const { return titlestring; }

    // ---- tables, background editing and printing (stacktables.cpp) ----
    // The font table entry of that exact name (case counts), size and
    // style, appended when missing.
    uint16_t findfont(const std::string& name, uint16_t size, uint16_t style);
    // The loaded font of an entry, loaded on first use; beyond the table
    // the font of "helvetica", 14, plain.
    KSFontStruct* loadfont(uint16_t index);
    KSFontStruct* getfontattrs(uint16_t index, std::string& name, uint16_t& size, uint16_t& style);
    // Whether the card with that id (else the current card) shows the object.
    bool cardholds(uint32_t cardid, uint32_t objectid);
    // Background editing: the group's controls alone on a temporary card
    // that carries the current card's id; stopedit gives them back in the
    // temporary card's layer order.
    void startedit(KSGroup* group);
    void stopedit();
    KSGroup* geteditedgroup() const { return editing; }
    // Ungroups: the group's controls take its place (new ids for those
    // whose id another control has) and the group is kept for regrouping.
    void checkids(KSGroup* group);
    // Compacts the controls, deletes the groups no card shows that are no
    // backgrounds, then compacts the substacks.
    void compact();
    // Prints cards (modes 1 all passing from the current one, 3 count from
    // the first given, 4 the marked ones, 5 count from the current one),
    // each the source rectangle (or the whole card) laid out on the page, or
    // mapped onto the destination when one is given. 0, or 2 for an unknown
    // mode.
    uint32_t printcards(KSPrinterBase& printer, uint32_t printmode, uint32_t count, KSCard* first,
                        const KSRectangle* destination, const KSRectangle* source);

    const std::string& getfilename() const { return filename; }
    // Stores the path with repeated slashes, "." and ".." segments collapsed.
    void setfilename(KSString f);

    // ---- substacks ----
    KSStack* getsubstacks() const { return substacks; }
    void appendsubstack(KSStack* s);
    void removesubstack(KSStack* s) { s->remove(substacks); }
    bool ismainstack() const;
    // This stack when the name (or "stack" and a quoted name) is its name or
    // file name.
    bool findname(KSString name);
    // In this stack's family: itself by name, a substack by name, or the
    // n-th substack of a main stack.
    KSStack* findsubstackname(KSString name);
    // Through the stackFiles table: the stack of that name from the file the
    // table names for it, loaded when needed.
    KSStack* findstackfile(KSString name);

    // ---- tables ----
    // A font table entry of that name, size and style (made when missing).
    uint16_t getfontindex(const std::string& name, uint16_t size, uint16_t style) {
        return findfont(name, size, style);
    }
    const std::vector<KSStackFont>& getfonts() const { return fonts; }
    // The stackFiles table: lines of a stack name, a comma and a path.
    void setstackfiles(KSString text);
    std::string getstackfiles() const;
    // The path listed for a stack name, resolved against this stack's file.
    std::optional<std::string> getstackfile(KSString name) const;

    // ---- password protection ----
    // Sets (or, with an empty text, removes) the password: its digest
    // scrambles the stack's records in its file.
    void setpassword(KSString password);
    bool haspassword() const { return password.has_value(); }
    bool isunlocked() const { return getstate(CS_UNLOCKED); }
    // The scrambler key of the stack's records (8 bytes), or null.
    const char* getstreamkey() const { return password ? streamkey : nullptr; }

    // The save command's request: "saveStackRequest" goes to the current
    // card, and unless a handler takes it the main stack's file is written
    // (to the named file when one is given). The result tells of failures.
    void savestack(KSString fname);

    // ---- the record (tag 3, or 22 with a password) ----
    // Writes this stack's record, its objects and its substacks.
    KSIOStatus save(KSStream& stream);
    // Reads a record after its tag.
    KSIOStatus load(KSStream& stream, const char* version, uint8_t tag);
    // Reads the substack records that follow a main stack.
    KSIOStatus loadsubstacks(KSStream& stream, const char* version);

    // ---- object references (stackrefs.cpp) ----
    // A stack by name, number or file name: this stack's family first, then
    // every stack the dispatcher holds, then the stack files the stack finder
    // reaches (loaded now); null when none.
    KSStack* findstackname(KSString name);
    // A stack by alternate id: in this family (findstackaltid), and then
    // among all stacks (getstackaltid).
    KSStack* findstackaltid(uint32_t altid);
    KSStack* getstackaltid(uint32_t altid);
    // A card by ordinal (CT_RECENT to CT_ANY), id (CT_ID) or name or number
    // (CT_EXPRESSION), among the cards the navigation filters pass.
    KSCard* getcardbyordinal(uint32_t code, KSString name);
    // A background group, or an audio (41) or video (42) clip, the same ways.
    KSObject* getbackgroundbyordinal(uint32_t code, KSString name);
    KSObject* getclipbyordinal(uint32_t code, KSString name, uint32_t type);
    // An object of a type by name or number (by id when the text is a
    // number): this stack, its family, then all stacks.
    KSObject* getobjname(uint32_t type, KSString name);
    // Cards (honouring the filters), substacks, clips; controls are counted
    // on the current card.
    bool count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n) override;
    // Card navigation and counting restricted to the cards that show a
    // background group, or to the marked cards.
    void setbackgroundfilter(KSObject* group) { backgroundfilter = group; }
    void clearbackgroundfilter() { backgroundfilter = nullptr; }
    void setmarkedonly() { markedonly = true; }
    void clearmarkedonly() { markedonly = false; }
    // Appends a card made elsewhere (the first becomes the current card).
    void addcard(KSCard* card);

    // ---- cards and controls (stackcards.cpp) ----
    bool getcantmodify() const { return getflag(F_CANT_MODIFY); }
    bool gethcaddressing() const { return getflag(F_HC_ADDRESSING); }
    bool iseditingbackground() const { return editing != nullptr; }
    KSObject* getcontrols() const { return controls; }
    // The stack's list of the controls it owns.
    void appendcontrol(KSObject* control);
    void removecontrol(KSObject* control);
    // Puts a new card after the current card (the first card: the only
    // one), goes to it and sends it "newCard", whose status is the answer.
    KSExecStatus appendcard(KSCard* card);
    // Moves a card of this stack to a position among the cards: 0 first,
    // n after the n-th card of the others (last when there are fewer).
    void insertcard(KSCard* card, uint32_t position);
    // Takes a card out of the ring; when it was the current card the stack
    // first goes to the card after it, or to a new card from the template
    // when it was the only one. The recent and pushed cards forget it.
    void deletecard(KSCard* card);

    // ---- find and sort (stackfind.cpp) ----
    // The find command's search (find modes 1 normal, 2 whole, 3 word,
    // 4 characters, 5 string; the field chunk may be null): the cards from
    // the current one on are made current in turn, without messages, until
    // one holds the text. The stack then goes to that card and the result
    // is emptied; without one the starting card stays and the result is
    // "not found".
    void findtext(KSExecContext& ep, uint32_t findmode, KSString text, KSChunk* field);
    // Gives every card on which the text is found the mark value; the
    // current card stays.
    void markfind(KSExecContext& ep, uint32_t findmode, KSString text, KSChunk* field, bool mark);
    // Gives every card the mark value or, with an expression, every card
    // for which it is "true" with that card current (errors locked: a
    // failure marks nothing); the current card stays.
    void markwhere(KSExecContext& ep, KSExpression* where, bool mark);
    // Sorts the cards by the key evaluated with each card current (a
    // direction and type of the sort words); with markedonly the unmarked
    // cards sort as having no key. The first card becomes current. False
    // without a key, and when a key fails: its error is in the execution
    // errors, and the cards keep their order and the current card.
    bool sortcards(KSExecContext& ep, uint32_t direction, uint32_t type, KSExpression* key, bool markedonly);

    // ---- visual effects (object/effect.cpp, played by KSstackeffecthook) ----
    // Plays every queued effect, in order, over the part of the rectangle
    // that the card shows in the window, and empties the queue; a stack
    // that is closed or has no window only empties it. aborted: the abort
    // key or the engine's quit ended an effect early.
    void effectrect(const KSRectangle& area, bool& aborted);

private:
    static const KSPropertyTable<KSPropRow<KSStack>>& proprows();
    // The property rows and their handlers.
    friend struct KSStackProps;
    // The player of the effects (stack/stackeffect.cpp) works on the
    // stack's window, card and opacity as effectrect would.
    friend void ksplaystackeffects(KSStack& stack, const KSRectangle& area, bool& aborted);
    KSExecStatus handleoffered(uint8_t kind, KSString message, KSParameter* params, bool pass,
                               bool throughcard);
    KSExecStatus handleexternals(uint8_t kind, KSString message, KSParameter* params, bool pass,
                                 bool throughcard);
    KSExecStatus callresourceexternal(KSString name, KSParameter* params, std::vector<KSResourceExternal>& table);
    bool passesfilters(KSCard* card);
    // Whether the card is in the card ring.
    bool hascard(const KSCard* card) const;
    // The card leaves the ring without messages; when it was current the
    // card after it (or, for the last one, a new card from the template)
    // takes its place.
    void dropcard(KSCard* card);
    // Starts a walk of the cards from the current card (with fromfirst,
    // from the first card) around the ring; ending it makes the card that
    // was current current again, without messages, when it is still in the
    // stack.
    void beginwalk(KSCardWalk& walk, bool fromfirst = false);
    void endwalk(KSCardWalk& walk);
    // Whether a card holds every word of a find (through the field chunk
    // when there is one).
    bool findmatches(KSExecContext& ep, KSCard* card, const std::vector<KSString>& words, uint32_t findmode,
                     KSChunk* field, bool continuing);

    void setpasswordfields(std::optional<std::string> k, std::optional<std::string> digest);
    // Keys (stackkeys.cpp): an arrow key's card navigation and one tick of a
    // scrolling menu.
    void navigatearrow(uint32_t keycode, bool command);
    void menutick();
    // Opening (stackopen.cpp): the placement of the mode against the
    // reference rectangle; menus below or above it; menus kept on their
    // display (other windows fitted to it); an open stack shown again; the
    // wait of a modal dialog.
    void place(const KSRectangle& ref, KSStack* parentstack);
    void placebelow(const KSRectangle& ref);
    void keeponscreen();
    void reshow();
    void modalwait();
    // The window takes the keyboard when it may.
    void takeinputfocus();
    KSIOStatus loadchildren(KSStream& stream, const char* version);

    KSStack* substacks = nullptr;
    KSCard* cards = nullptr;
    KSCard* curcard = nullptr;
    KSObject* controls = nullptr;
    KSObject* aclips = nullptr;
    KSObject* vclips = nullptr;
    uint32_t mode = 0;
    uint32_t windowmode = 0;  // the mode the window was last opened in (0: never)
    uint32_t edge = 0;      // a drawer's edge code
    uint32_t position = 0;  // a drawer's second code, kept only
    uint16_t menuheight = 0;
    int16_t menuscroll = 0;
    uint8_t menuscrolldir = 0;
    struct Mnemonic {
        uint8_t key;
        KSControl* control;
    };
    std::vector<Mnemonic> mnemonics;
    std::vector<KSControl*> menubuttons;
    uint16_t menuitemoffset = 0;
    void (*idlecallback)() = nullptr;
    std::optional<std::string> key;
    std::optional<std::string> password;
    char streamkey[9] = {};
    std::optional<std::string> title;
    uint32_t iconid = 0;
    uint32_t windowshapeid = 0;
    std::vector<KSStackFont> fonts;
    uint16_t minwidth = 32;
    uint16_t minheight = 32;
    uint16_t maxwidth = 65535;
    uint16_t maxheight = 65535;
    uint16_t decorations = 0;
    uint8_t geometryedges = 0;
    std::vector<std::pair<std::string, std::string>> stackfiles;
    std::unique_ptr<KSLinkatts> linkatts;
    std::optional<std::string> externals;
    std::string filename;
    std::optional<std::string> menubar;
    KSObject* backgroundfilter = nullptr;
    bool markedonly = false;
    KSWindow window = nullptr;
    KSWindow parentwindow = nullptr;
    std::vector<KSRectangle> shaperegion;
    KSWindowShape* windowshape = nullptr;  // the shape mask, owned
    KSPixmap shapebuffer = nullptr;        // the mask-sized buffer a shaped window is drawn into
    uint32_t docktileid = 0;               // the icon last given to the window
    uint32_t cursor = 0;
    uint8_t oldblend = 100;  // the opacity last applied to the window, in percent
    KSCardWalk* walks = nullptr;  // the innermost running walk
    KSResourceExternals* resexternals = nullptr;  // none until a loader adds one
    KSBundleExternals* bundleexternals = nullptr;  // the loaded plug-ins, kept by net/
    KSRectangle updatearea;     // the pending area while CS_NEEDUPDATE is set
    std::string titlestring;    // the title last given to the window
    // Background editing: the group, and the rings and card put aside.
    KSGroup* editing = nullptr;
    KSObject* savedcontrols = nullptr;
    KSCard* savedcards = nullptr;
    KSCard* savedcard = nullptr;
    KSCard* retiredcard = nullptr;  // a temporary card that was running when editing stopped
};

// The plug-in side of externals, filled at start-up by the plug-in
// interface. Null entries: no plug-in loads and none is called.
struct KSExternalHooks {
    // Loads the plug-ins the stack's externals property names (nothing
    // when some are loaded already) and releases them, the last first.
    void (*load)(KSStack& stack) = nullptr;
    void (*unload)(KSStack& stack) = nullptr;
    // A call offered to the loaded plug-ins' tables (KSStack::callexternal).
    KSExecStatus (*call)(KSStack& stack, uint8_t kind, KSString name, KSParameter* params) = nullptr;
    // The loaded plug-ins' names (kind 0), or their commands (1) or
    // functions (2), one a line.
    std::string (*list)(const KSStack& stack, uint32_t kind) = nullptr;
    // An entry of the callback table the plug-ins get, by number (the
    // code-resource requests use the same ones): a new text to release
    // with freetext, or null.
    char* (*callback)(uint32_t entry, const void* a1, const void* a2, const void* a3, int* error) = nullptr;
    void (*freetext)(void* text) = nullptr;
};
extern KSExternalHooks KSexternalhooks;

// The group the menu bar shows (the focused stack's menubar group), or null.
extern KSObject* KSmenubar;

// The stacks in use (libraries), in the order they were added; a stack is
// there at most once, and leaves when it is destroyed.
extern std::vector<KSStack*> KSusing;
// Adds a stack at the end (moving it there when it is in use already).
void ksusestack(KSStack* stack);
// Takes a stack out; false when it was not in use.
bool ksreleasestack(KSStack* stack);

// The screen device: the engine's screen over a display back-end (X11, or
// headless memory buffers). It answers the screen metrics and the display
// list, makes drawing contexts, pixmaps, bitmaps, regions and cursors, and
// owns the event pump: the wait that serves pending messages, signals,
// sockets and display events with one poll, and the list of events that
// arrived while events were not being dispatched.
//
// Drawables: a pixmap is a KSPixmapRecord (its KSDrawable first, whose
// handle points at its KSRasterBuffer, the form the raster context reads);
// a window drawable's handle is the back-end's window.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/display.h"
#include "host/region.h"
#include "platform/pixelbuffers.h"
#include "platform/menus.h"
#include "object/screen.h"

class KSControl;

// A back-end event kept for later: it arrived while events were not being
// dispatched.
class KSEventnode {
public:
    explicit KSEventnode(const KSHostEvent& e) : event(e) {}
    KSHostEvent event;
};

// A pixmap: depth 32 (the raster context's pixels) or 1 (rows of bits,
// most significant first, padded to 32 bits). A depth-1 pixmap's buffer has
// no width, so drawing code that reads 32-bit pixels finds none in it.
struct KSPixmapRecord {
    KSPixmapRecord() = default;
    KSPixmapRecord(const KSPixmapRecord&) = delete;
    KSPixmapRecord& operator=(const KSPixmapRecord&) = delete;
    ~KSPixmapRecord() { kspixelsfree(data); }

    KSDrawable drawable;  // first: a KSPixmap points here
    KSRasterBuffer buffer;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 32;
    uint32_t bytesperline = 0;
    uint8_t* data = nullptr;  // owned
};

// A cursor: the 16 x 16 bits it was made from, and the back-end's cursor.
struct KSCursorHandle {
    KSHostCursorBits bits;
    KSHostCursor* host = nullptr;
};

struct KSRegionHandle {
    KSRasterRegion region;
};

class KSScreenDC : public KSScreenBase {
public:
    explicit KSScreenDC(std::unique_ptr<KSHostDisplay> display);
    // Closes an open device first.
    ~KSScreenDC() override;

    // ---- the device (screendevice.cpp) ----
    // Text measured with the font's metrics; 0 without a font or text.
    int32_t textwidth(KSFont* font, const char* text, uint16_t length, bool) override;
    bool open() override;
    bool close(bool force) override;
    const char* getdisplayname() override { return host->getname().c_str(); }
    void getvendorname(KSExecContext& ep) override;
    // The two palette operations a direct-colour screen never serves.
    void readcolormap(KSColor*, uint16_t) override;
    void storecolormap() override;
    // The pointer stays with the window: the display sends it what
    // happens outside the engine's windows too.
    void grabpointer(KSWindow w) override;
    void ungrabpointer() override;
    uint16_t getwidth() override;
    uint16_t getheight() override;
    uint16_t getmaxpoints() override { return 32767; }
    uint16_t getscreentype() override { return screentype; }
    uint16_t getdepth() override { return depth; }
    // Built once and kept until the displays change.
    uint32_t getdisplays(const KSDisplay*& displays) override;
    void sync(KSWindow window) override { flush(window); }
    // Shows the window's whole buffer.
    void flush(KSWindow window) override;
    void beep() override;
    KSContext* createcontext(KSDrawable* drawable, bool alpha, bool type1) override;
    KSContext* createoffscreencontext(uint16_t width, uint16_t height, bool alpha, bool type1) override;
    void freecontext(KSContext* context) override;
    KSDrawable* getrootdrawable() override;
    void querymouse(int16_t& x, int16_t& y) override;
    uint8_t querymods() override;

    // ---- pixmaps, bitmaps, regions and cursors (pixmaps.cpp) ----
    // Null when the pixels cannot be had.
    KSPixmap createpixmap(uint16_t width, uint16_t height, uint16_t depth) override;
    void freepixmap(KSPixmap& pixmap) override;
    bool lockpixmap(KSPixmap pixmap, void*& data, uint32_t& bytesperline) override;
    void unlockpixmap(KSPixmap) override {}
    KSPixmap createstipple(uint16_t width, uint16_t height, const uint32_t* bits) override;
    bool getpixmapgeometry(KSPixmap pixmap, uint16_t& width, uint16_t& height, uint16_t& depth) override;
    KSBitmap* createimage(uint16_t depth, uint16_t width, uint16_t height, bool clear, uint8_t fill,
                          bool offscreen = false) override;
    void destroyimage(KSBitmap* image) override;
    KSBitmap* copyimage(const KSBitmap* source, bool invert) override;
    // Copies the w x h area at (sx, sy) of the bitmap to (x, y) of the
    // drawable, cut to both.
    void putimage(KSDrawable* drawable, KSBitmap* image, int16_t sx, int16_t sy, int16_t x, int16_t y,
                  uint16_t width, uint16_t height) override;
    // Pixels outside the drawable read 0; pixels of a window read opaque.
    KSBitmap* getimage(KSDrawable* drawable, int16_t x, int16_t y, uint16_t width, uint16_t height,
                       bool offscreen = false) override;
    // The basic copy of an area between drawables through an ink.
    void copybits(KSDrawable* source, KSDrawable* target, int16_t sx, int16_t sy, uint16_t width,
                  uint16_t height, int16_t x, int16_t y, uint8_t ink);
    void setexposures(bool on) override { exposures = on; }
    void copyarea(KSDrawable* source, KSDrawable* target, uint16_t depth, int16_t sx, int16_t sy, uint16_t width,
                  uint16_t height, int16_t x, int16_t y, uint32_t ink) override;
    void copyareacolor(KSDrawable* source, KSDrawable* target, uint16_t depth, int16_t sx, int16_t sy,
                       uint16_t width, uint16_t height, int16_t x, int16_t y, uint32_t ink,
                       const KSColor& color) override;
    KSBitmap* snapshot(KSRectangle& rect, KSWindow window, const char*, KSImage* image) override;
    KSRegion createregion() override;
    void destroyregion(KSRegion region) override;
    void unionrectregion(KSRegion region, const KSRectangle& r) override;
    void differenceregion(KSRegion a, KSRegion b) override;
    void* getdrawablehandle(KSDrawable* drawable) override;
    // Only handles of pixmaps and windows that exist now are taken.
    bool pixmapdrawable(void* handle, KSDrawable*& out) override;
    bool windowdrawable(void* handle, KSDrawable*& out) override;
    void resetcursors() override;
    void setcursor(KSWindow window, KSCursor cursor) override;
    // Takes both pixmaps.
    KSCursor createcursor(KSPixmap mask, KSPixmap image, uint16_t width, uint16_t height, int16_t hotx,
                          int16_t hoty, const KSColor* colors, uint16_t ncolors) override;
    void freecursor(KSCursor cursor) override;

    // ---- the event pump (eventpump.cpp) ----
    bool wait(double duration, bool dispatch, bool anyevent) override;
    // One event step of at most step seconds; true when an event was taken,
    // sockets are ready or a signal woke it (a step in which nothing came
    // answers false).
    bool pumpevent(double step, bool dispatch, bool anyevent, bool& abort, bool& handled);
    bool abortkey() override;
    // kind: 0 all, 1 mouse down, 2 mouse up, 3 key down, 4 key up, 5 auto
    // key, 6 disk, 7 activate, 8 high-level, 9 system.
    void flushevents(uint32_t kind) override;
    bool getmouseclick(uint16_t) override;
    // Hands an event to the engine, or keeps it for later when not
    // dispatching; true when it counts as an event taken.
    virtual bool dispatchevent(const KSHostEvent& event, bool dispatch, bool& abort, bool& handled);

    // ---- windows on the screen (windows.cpp) ----
    void openwindow(KSWindow w, bool noactivate) override;
    void closewindow(KSWindow w) override;
    void destroywindow(KSWindow& w) override;
    void raisewindow(KSWindow w) override;
    void iconifywindow(KSWindow w) override;
    void uniconifywindow(KSWindow w) override;
    // One blank gives an empty title.
    void setname(KSWindow w, const char* title) override;
    void setinputfocus(KSWindow w) override;
    // Makes the window the active one, unless a dialog holds it
    // (isblocked).
    void activatewindow(KSWindow w);
    // givefocus clear: the window has the keyboard focus already.
    void activatewindow(KSWindow w, bool givefocus);
    // The content rectangle; a height of 0 gives x = y = -1.
    bool getwindowgeometry(KSWindow w, KSRectangle& r) override;
    // Moves and shrinks a window rectangle to fit the area for the mode; no
    // width or height drops below 1.
    KSRectangle fitwindowrect(const KSRectangle& r, uint32_t mode, bool decorated) override;
    void expose() override;
    // Draws an area of a window at once: the backdrop's own, a stack's card.
    void updatewindow(KSWindow w, const KSRectangle& area);
    // Marks an area of a window; the marks of a window gather into one
    // rectangle, drawn by updatewindows.
    void invalidatewindow(KSWindow w, const KSRectangle& area) override;
    void copytowindow(KSWindow w, KSContext* buffer, const KSRectangle& area) override;
    // Draws every marked area, unless the screen is locked.
    void updatewindows();
    void setwindowlayer(uint32_t mode, KSWindow w) override;
    void showbackdrop(bool reason) override;
    void hidebackdrop(bool reason) override;
    void setbackdrop(const KSColor& color, KSPixmap pattern) override;
    void refreshbackdrop() override;
    // A 64 x 64 pixmap of the flat background of a kind of window (its
    // mode), kept until another kind is asked for.
    KSDrawable* getthemebackground(uint32_t kind, bool active);
    KSPixmap getmetalbackground() override;
    // The window's mode as the stack window gave it (0: none).
    uint32_t getwindowmode(KSWindow w) const;
    void setwindowmode(KSWindow w, uint32_t mode);
    KSWindow getactivewindow() const { return activewindow; }
    KSWindow getmousewindow() const { return mousewindow; }
    bool ishighlighted(KSWindow w) const;
    // Whether the user's clicks and keys and the window manager's requests
    // are held off the window: while another program's dialog for the
    // engine is up, for every window that was open when it came up; while
    // a modal dialog shows, for every window but the menus and the modal
    // dialogs shown after it; and for the parent of a sheet that shows.
    bool isblocked(KSWindow w) const;
    // Another program shows a dialog for the engine (up), or has closed it.
    void systemdialog(bool up);
    bool isbackdropshown() const { return backdropshown[0] || backdropshown[1]; }
    KSWindow getbackdropwindow() const { return reinterpret_cast<KSWindow>(backdrop); }

    // ---- stack windows (stackwindows.cpp) ----
    void realizestack(KSStack& stack) override;
    void setstackgeometry(KSStack& stack) override;
    void setstackstyle(KSStack& stack) override;
    void setstackshape(KSStack& stack) override;
    uint32_t getwindowid(KSWindow w) override;
    // The stack of one of the engine's windows; none for any other window.
    KSStack* findstackofwindow(uint32_t id);

    // ---- event dispatch and mouse tracking (dispatcher.cpp) ----
    // The window under the pointer and the pointer's place in it follow
    // where: window is the one the event names (null: none of ours).
    void trackmouse(const KSHostEvent* event, int32_t x, int32_t y, bool dispatch, KSHostWindow* window);
    bool istripleclick() const override { return tripleclick; }
    bool issuspended() const { return suspended; }
    // The engine's key code of a key event, and its text in the engine's set.
    static uint32_t keycodeof(const KSHostEvent& e);
    static std::string keytextof(const KSHostEvent& e);

    // ---- colours, mouse, keyboard (input.cpp) ----
    void alloccolor(KSColor& color, bool exact) override;
    void freecolor(KSColor&) override {}
    void querycolors(KSColor* colors, uint16_t n) override;
    void querycolor(KSColor& color) override { querycolors(&color, 1); }
    void indexcolor(uint32_t index, KSColor& color) override;
    void getcolormasks(uint32_t& red, uint32_t& blue, uint32_t& green) override;
    bool setupcolors() override;
    void setmouse(int16_t x, int16_t y) override;
    bool getmousebutton(uint16_t button) override;
    void querykeysdown(KSExecContext& ep) override;
    void getbeeprow(uint32_t which, KSExecContext& ep) override;
    void setbeeprow(uint32_t which, int32_t value) override;
    void activateinputmethod(KSWindow w, bool on) override;
    void fixinputmethod() override;
    const char* getkeyboardscript() override;
    void setkeyboardscript(const char* charset) override;
    const char* fontnametoscript(const char* font) override;
    char* fontforscript(const char* charset, const char* fontname) override;

    // ---- the clipboard and drags (clipboard.cpp) ----
    // Sources are TRANSFER_SELECTION (the primary selection, text only),
    // TRANSFER_CLIPBOARD and TRANSFER_DRAG, types the TK_ kinds.
    uint32_t besttransfertype(uint32_t source) override;
    bool hastransfertype(uint32_t source, uint32_t type) override;
    bool fetchtransferdata(KSValue& out, KSWindow owner, uint32_t source, uint32_t type) override;
    KSBitmap* fetchtransferimage(uint32_t source) override;
    bool ownsselection(uint32_t source) override;
    // Text comes with line feeds, files as paths one a line.
    void gettransferdata(uint32_t source, uint32_t type, KSValue& out) override;
    // Publishes the store of the source (takes the data and frees it).
    bool settransferdata(uint32_t source, uint32_t type, uint32_t, char* data) override;
    void releasetransfer(uint32_t source) override;
    bool publishtransfertype(uint32_t source, uint32_t type, KSTransferList* store) override;
    bool puttransferdata(uint32_t source, uint32_t type, KSString data) override;
    // Runs the drag a handler prepared (by writing the drag's store): the
    // drag follows the pointer over the engine's windows and other
    // programs' until the button goes up.
    void rundragdrop() override;
    bool movedrag(int32_t x, int32_t y) override;
    // The target a type is offered as; null for none.
    static const char* transfertypetoflavor(uint32_t source, uint32_t type);
    // The engine's clipboard store is emptied when another program took
    // the clipboard: checkclipboard as the display has told, syncclipboard
    // asking the display who holds it now.
    void checkclipboard();
    void syncclipboard() override;

    // ---- pixels for visual effects (pixmaps.cpp) ----
    bool lockpixels(KSDrawable* drawable, uint8_t*& base, size_t& stride, int32_t& width, int32_t& height) override;
    void setwindowopacity(KSWindow w, uint8_t opacity) override;
    void setwindowicon(KSWindow w, const uint32_t* argb, uint16_t width, uint16_t height) override;

    // ---- menus (menus.cpp, menubar.cpp) ----
    // The menu bar from the menubar group (the focused stack's, else the
    // default one); built again only for another group, or with force for
    // a group whose menus changed.
    void updatemenubar(bool force) override;
    // Fills the menu from menu text, one item a line; false (the items made
    // so far stay) when the nesting is wrong or no submenu id is free.
    bool buildmenubar(uint16_t menuid, KSMenu& menu, const char* text, uint32_t length, bool lastmenu,
                      bool parsemarks, KSFont* font);
    // Sends "menuPick" with the item's path to the menu's button.
    void menupick(uint16_t menuid, uint16_t item);
    // Deletes a menu after its submenus, freeing their ids.
    void deletemenu(uint16_t menuid);
    void setmenuitemtext(KSMenu& menu, uint16_t item, const char* text, uint32_t length, KSFont* font);
    // A free id, marked used: 33..254, or 257..19999 for a submenu; 0 when
    // none is left.
    uint16_t allocmenuid(bool hierarchical);
    void freemenuid(uint16_t id);
    KSMenu& newmenu(uint16_t id);
    const KSMenu* getmenu(uint16_t id) const;
    // The ids of the bar's menus, in order.
    const std::vector<uint16_t>& getbarmenus() const { return barmenus; }
    void seticonmenu(const char* text) override;
    // The window's menu key (the Menu key) opens the icon menu at the
    // pointer, where other systems show it from the application's icon:
    // the default stack's current card hears "iconMenuOpening" first, and
    // a chosen item sends it "iconMenuPick" with the item's path.
    bool windowmenukey(KSWindow w, uint32_t keycode) override;
    bool openiconmenu(KSWindow w);
    const std::vector<KSIconMenuItem>& geticonmenu() const { return iconmenu; }
    // The path of command texts (labels where an item has none) to the
    // item with the command id, parents first, joined by "|".
    bool findmenucommand(std::string& out, const std::vector<KSIconMenuItem>& menu, uint32_t id);
    // The stack windows' icon from an image of an open stack; 0 (or no
    // such image) removes it.
    void setappicon(uint32_t id) override;
    // A group that goes is no longer the menu bar's.
    void forgetmenubar(KSObject* group) override;
    // The mouse and keys for the menu bar drawn in a stack's window and the
    // menus open from it.
    bool menumouse(KSWindow w, uint8_t kind, int16_t x, int16_t y) override;
    bool menukey(KSString key, uint32_t keycode) override;
    bool menushortcut(KSStack* stack, uint32_t keycode) override;
    // The height of the menu bar drawn at the top of the stack's window
    // (the rows its menubar group takes); 0 for none.
    static uint16_t stripheight(KSStack& stack);
    // The titles of the menu bar in a stack's window, left to right.
    struct StripTitle {
        uint16_t menu;  // the id of its menu
        int32_t x;
        int32_t width;
        std::string label;
        bool disabled;
    };
    static std::vector<StripTitle> striptitles(KSStack* stack);
    // Whether a menu is open, and its menus' windows, the first the bar's.
    bool menuisopen() const { return !openmenus.empty(); }
    std::vector<KSHostWindow*> getmenuwindows() const;

    // ---- for the platform layer and tests ----
    KSHostDisplay& gethost() { return *host; }
    // The pixels of a drawable: a window's buffer or a 32-bit pixmap's;
    // null for anything else.
    const KSRasterBuffer* pixelsof(KSDrawable* drawable) const;
    const std::deque<KSEventnode>& getdeferred() const { return deferred; }
    // The display list read again; "desktopChanged" is posted when it
    // differs from the one before.
    void checkdisplays();
    // The window areas waiting for the windows' redraw: what a scroll
    // uncovered, what the stacks marked.
    std::vector<std::pair<KSWindow, KSRectangle>> invalid;

protected:
    // A dispatched event's delivery to the windows' stacks.
    virtual void deliverevent(const KSHostEvent& e, bool& handled);
    void defer(const KSHostEvent& event) { deferred.emplace_back(event); }

private:
    static KSHostWindow* hostwindow(KSWindow w) { return reinterpret_cast<KSHostWindow*>(w); }
    KSPixmapRecord* findpixmap(KSPixmap pixmap) const;
    KSPixmapRecord* newpixmap(uint16_t width, uint16_t height, uint16_t depth);
    // Copies an area into 32-bit pixels through the ink; a depth-1 source's
    // set bits read as one and its clear bits as zero.
    void copypixels(KSDrawable* source, KSDrawable* target, int32_t sx, int32_t sy, int32_t w, int32_t h,
                    int32_t x, int32_t y, uint8_t ink, uint32_t one, uint32_t zero);
    bool ownswindow(KSHostWindow* w) const;
    std::vector<std::string> transfertargets(uint32_t source);
    bool readtarget(uint32_t source, const std::string& target, std::string& out);
    // The clock in ticks of 1/60 second.
    static double ticks();
    // Whether the default stack may not be stopped by the abort key.
    static bool cantabort();

    // The engine's own per-window state.
    struct WindowInfo {
        uint32_t mode = 0;
        bool highlighted = false;
        uint64_t shown = 0;         // the order in which it last opened, from 1
        KSWindow parent = nullptr;  // a sheet's
    };
    WindowInfo* infoof(KSWindow w);
    // Suspend and resume: the engine's windows lost or got the focus.
    void suspend();
    void resume();
    void mousedown(const KSHostEvent& e, KSHostWindow* w, bool& handled);
    void mouseup(const KSHostEvent& e, bool& handled);
    void keydown(const KSHostEvent& e, bool& handled);
    // The input method's composing and committed text, for the field with
    // the insertion point.
    void inputmethodevent(const KSHostEvent& e, KSHostWindow* w);
    void keyup(const KSHostEvent& e, bool& handled);
    // The window a key event is for: the active one, else the one it names.
    KSWindow keytarget(const KSHostEvent& e) const;
    // The order in which the window last opened (0: never).
    uint64_t shownof(KSWindow w) const;
    // Whether an input event or a close request for the window was made
    // before the dialog it is showing now opened (one meant for a dialog
    // that has closed since).
    bool predates(const KSHostEvent& e, KSWindow w) const;
    // Whether the event is refused or kept back (held) because the window
    // it is for is blocked.
    bool refused(const KSHostEvent& e, KSHostWindow* w);
    // Delivers what the window manager did to windows no longer blocked.
    void releaseheld();
    void wheel(const KSHostEvent& e);
    // Another program's drag over a window of ours.
    void foreigndragevent(const KSHostEvent& e, KSHostWindow* w);
    // The window of ours under a point, front first.
    KSHostWindow* windowat(int32_t x, int32_t y) const;
    void highlight(KSWindow w, bool on);
    void showhost(KSHostWindow* w, bool show);
    void raisehost(KSHostWindow* w);
    // The front-most visible palette, modal or menu window after they are
    // brought forward in their order.
    KSHostWindow* restackpalettes();
    bool createbackdrop();
    void drawbackdrop();

    // ---- menus ----
    static std::vector<KSControl*> menubuttonsof(KSObject* group);
    KSObject* menubargroup() const;
    void buildbar(KSObject* group, bool force);
    KSControl* buttonofmenu(uint16_t id);
    bool findshortcut(uint16_t menuid, char key, uint16_t& foundmenu, uint16_t& founditem, int depth);
    // The stack's menubar group when its window shows it as a menu bar.
    static KSObject* stackmenubar(KSStack* stack);
    void drawstrip(KSStack* stack);
    // An open menu: its window and the item under the pointer (-1: none).
    struct OpenMenu {
        uint16_t id = 0;
        KSHostWindow* window = nullptr;
        int32_t hilite = -1;
    };
    bool openbarmenu(KSStack* stack, const StripTitle& title);
    bool openmenuwindow(uint16_t id, int32_t x, int32_t y, int32_t leftedge);
    void drawmenuwindow(OpenMenu& m);
    void closemenus();
    void closemenusfrom(size_t level);
    void menumove(int32_t gx, int32_t gy);
    // Which open menu and item lie under a global point; false for none.
    bool menuitemat(int32_t gx, int32_t gy, size_t& level, int32_t& item);
    void sethilite(size_t level, int32_t item);
    KSHostRect itemrect(const OpenMenu& m, size_t item) const;

    std::map<uint16_t, KSMenu> menus;
    std::vector<uint8_t> menuids;  // 1 for an id in use
    std::vector<uint16_t> barmenus;
    KSObject* lastmenubar = nullptr;
    std::vector<KSIconMenuItem> iconmenu;
    // The icon menu as last shown: its items, and the id of its top menu
    // (0 while none is built).
    std::vector<KSIconMenuItem> iconmenushown;
    uint16_t iconmenuid = 0;
    uint16_t buildiconmenu(const std::vector<KSIconMenuItem>& items, uint32_t depth);
    std::vector<KSHostIcon> appicon;
    // The menus open, the bar's first; the window whose bar they came from
    // and the title they belong to.
    std::vector<OpenMenu> openmenus;
    KSWindow menuowner = nullptr;
    uint16_t opentitle = 0;
    bool menusticky = false;  // the press that opened it was let go on its title
    bool menupress = false;   // the menus took the press the button is down from

    std::unique_ptr<KSHostDisplay> host;
    std::unordered_map<const KSHostWindow*, WindowInfo> windowinfo;
    std::vector<KSHostWindow*> zorder;  // the engine's shown windows, back first
    KSWindow activewindow = nullptr;
    KSWindow mousewindow = nullptr;
    KSWindow frontwindow = nullptr;     // the front document window
    bool mousestackset = false;         // the mouse window is a stack's content
    bool doubleclick = false;
    bool tripleclick = false;
    bool suspended = false;
    bool focusleft = false;             // focus went out; suspend unless it comes back
    uint16_t lastbutton = 1;
    uint32_t lastmouseup = 0;           // milliseconds
    bool havemouseup = false;
    int32_t lastclickx = 0;
    int32_t lastclicky = 0;
    double lastbuttoncall = -1;         // seconds, of getmousebutton
    std::vector<KSHostWindow*> hiddenpalettes;  // while suspended
    KSHostWindow* backdrop = nullptr;
    bool backdropshown[2] = {false, false};
    KSColor backdropcolor;
    KSPixmap backdroppattern = nullptr;  // not owned
    KSPixmap themebackground = nullptr;
    KSPixmap metalbackground = nullptr;
    uint32_t themebrush = 0;
    int32_t keyboardgroup = -1;         // the group chosen for a script, -1 none
    uint16_t depth = 0;
    uint16_t screentype = 0;
    uint16_t beeppitch = 1440;
    uint16_t beepduration = 500;
    bool opened = false;
    bool pointergrab = false;
    bool buttondown = false;
    bool replaying = false;  // an event kept for later is being dispatched
    bool dragpending = false;  // a handler prepared a drag of ours
    bool dragrunning = false;  // and it runs
    bool foreigndrag = false;  // another program's drag is over a window of ours
    bool exposures = false;
    std::deque<KSEventnode> deferred;
    // The window manager's moves, resizes and collapses of blocked windows,
    // for their stacks to hear once they are no longer blocked.
    std::deque<KSHostEvent> held;
    uint64_t showcount = 0;     // windows opened so far
    // Other programs' dialogs up: the showcount when each came up.
    std::vector<uint64_t> systemdialogs;
    bool pressrefused = false;  // so is the release of the press
    // The keys down, by keysym, with the window and the showing of it their
    // press went to: their repeats and releases go there or nowhere.
    std::map<uint32_t, std::pair<KSWindow, uint64_t>> keyspressed;
    std::vector<KSDisplay> displays;  // empty: not read yet
    std::set<const KSDrawable*> pixmaps;      // alive, for handles scripts give back
    std::vector<std::unique_ptr<KSDrawable>> windowdrawables;
    double nextabortcheck = 0;                // ticks
};

// The engine's modifier bits of the back-end's.
uint16_t ksmodifiersof(uint16_t host);

// Makes the screen device over a back-end the engine's screen (KSscreen)
// and opens it.
KSScreenBase* ksnewscreendevice(std::unique_ptr<KSHostDisplay> display);

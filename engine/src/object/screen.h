// The screen: the engine's display device. Every window, pixmap, drawing
// context, transfer, cursor, colour cell, mouse and keyboard query, beep and
// wait goes through its virtual operations. The base class gives each one a
// default body, so a platform screen overrides only what its platform has;
// without a user interface the base itself is the screen. The base also owns
// the pending-message queue: engine timers, delayed script messages and
// messages posted for later delivery, which its wait delivers when due.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "object/drawtypes.h"
#include "object/enginestate.h"
#include "script/kstring.h"
#include "script/rectangles.h"
#include "script/value.h"

class KSObject;
class KSParameter;
class KSExecContext;
class KSStack;
class KSImage;
class KSTransferList;
class KSMovenode;
class KSContext;   // a drawing context
struct KSFontStruct;
using KSFont = KSFontStruct;
struct KSImageScale;  // an image's scaling state

// One display: its index, whole rectangle and usable rectangle.
struct KSDisplay {
    uint32_t index = 0;
    KSRectangle viewport;
    KSRectangle workarea;
};

// The standard cursors, in the engine's numbering: entry 0 blank, 1 the
// pointer tool, 8 browse, 14 busy, 24 to 26 dragging and so on. A screen
// that shows cursors fills them; without one they stay null.
constexpr uint32_t KSNCURSORS = 29;
extern KSCursor KScursors[KSNCURSORS];

// What a pointer event does to the menus a screen draws itself.
enum : uint8_t { MENU_MOVE = 0, MENU_PRESS = 1, MENU_RELEASE = 2 };

// The edges of the screen a window's place was measured from: its frame,
// not its contents, meets them.
enum : uint8_t { GE_RIGHT = 1, GE_BOTTOM = 2 };

// The stand-in that the default bodies give for a handle they cannot make.
template <class T> inline T* ksplaceholder() { return reinterpret_cast<T*>(uintptr_t(1)); }

// One queued message.
struct KSPendingMessage {
    KSObject* object;       // the target (not owned)
    const char* message;    // an engine name constant, or ownedname
    double time;            // due, in seconds since the epoch
    KSParameter* params;    // owned chain, or null
    uint32_t id;            // 0 for engine timers
    char* ownedname;        // the message text when the entry owns it
};

// The kinds of events flushevents drops, as flushEvents numbers its names.
enum KSFlushKind : uint32_t {
    FLUSH_ALL = 0,
    FLUSH_MOUSE_DOWN = 1,
    FLUSH_MOUSE_UP = 2,
    FLUSH_KEY_DOWN = 3,
    FLUSH_KEY_UP = 4,
    FLUSH_AUTO_KEY = 5,
    FLUSH_DISK = 6,
    FLUSH_ACTIVATE = 7,
    FLUSH_HIGH_LEVEL = 8,
    FLUSH_SYSTEM = 9,
};

class KSScreenBase {
public:
    KSScreenBase();
    KSScreenBase(const KSScreenBase&) = delete;
    KSScreenBase& operator=(const KSScreenBase&) = delete;
    // Frees every queued message.
    virtual ~KSScreenBase();

    // ---- the virtual operations, in order ----
    virtual void setstatus(const char*) {}
    virtual int32_t textwidth(KSFont*, const char*, uint16_t, bool) { return 0; }
    virtual bool open() { return true; }
    virtual bool close(bool) { return true; }
    virtual const char* getdisplayname() { return ""; }
    virtual void resetcursors() {}
    virtual void setcursor(KSWindow, KSCursor) {}
    virtual void grabpointer(KSWindow) {}
    virtual void ungrabpointer() {}
    virtual uint16_t getwidth() { return 1; }
    virtual uint16_t getheight() { return 1; }
    virtual uint16_t getwidthmm() { return 1; }
    virtual uint16_t getheightmm() { return 1; }
    virtual uint16_t getmaxpoints() { return 1; }
    virtual uint16_t getscreentype() { return 1; }
    virtual uint16_t getdepth() { return 0; }
    // The display records (owned by the screen) and their count.
    virtual uint32_t getdisplays(const KSDisplay*& displays);
    // The display holding most of the rectangle, else the nearest one.
    virtual const KSDisplay* nearestdisplay(const KSRectangle& r);
    virtual void openwindow(KSWindow, bool) {}
    virtual void closewindow(KSWindow) {}
    virtual void destroywindow(KSWindow&) {}
    virtual void raisewindow(KSWindow) {}
    virtual void iconifywindow(KSWindow) {}
    virtual void uniconifywindow(KSWindow) {}
    virtual void setname(KSWindow, const char*) {}
    virtual void installcolormap(KSWindow) {}
    virtual void sync(KSWindow) {}
    virtual void flush(KSWindow) {}
    // An area of a window (window coordinates) to draw again when the
    // engine next waits.
    virtual void invalidatewindow(KSWindow, const KSRectangle&) {}
    // Copies an offscreen context made for an area of a window (its origin
    // the area's top-left corner) into the window there, and shows it.
    virtual void copytowindow(KSWindow, KSContext*, const KSRectangle&) {}
    virtual void beep() {}
    virtual void setinputfocus(KSWindow) {}
    // The platform side of a stack's window: made for the stack's mode,
    // given the stack's rectangle, opacity and shape, and taken back.
    virtual void realizestack(KSStack&) {}
    virtual void setstackgeometry(KSStack&) {}
    virtual void setstackstyle(KSStack&) {}
    virtual void setstackshape(KSStack&) {}
    // The number the display knows a window by (0: none).
    virtual uint32_t getwindowid(KSWindow) { return 0; }
    virtual void freepixmap(KSPixmap&) {}
    virtual KSPixmap createpixmap(uint16_t, uint16_t, uint16_t) { return ksplaceholder<KSDrawable>(); }
    virtual bool lockpixmap(KSPixmap, void*& data, uint32_t& bytesperline) {
        data = nullptr;
        bytesperline = 0;
        return false;
    }
    virtual void unlockpixmap(KSPixmap) {}
    virtual KSPixmap createstipple(uint16_t, uint16_t, const uint32_t*) { return ksplaceholder<KSDrawable>(); }
    // Shows an image at another size, scaled from its saved originals.
    virtual void smoothscale(KSImageScale* state, uint16_t width, uint16_t height, bool smooth);
    // The nearest-neighbour scaler; false when nothing was scaled.
    bool scaleimage(const KSBitmap* source, KSBitmap* target);
    virtual bool getwindowgeometry(KSWindow, KSRectangle& r) {
        r = {0, 0, 32, 32};
        return true;
    }
    virtual bool getpixmapgeometry(KSPixmap, uint16_t& width, uint16_t& height, uint16_t& depth) {
        width = 32;
        height = 32;
        depth = 8;
        return true;
    }
    // A context on a window or pixmap, or on a new offscreen of that size
    // whose pixels are all 0: the alpha flag gives it premultiplied alpha,
    // the type-1 flag makes it answer CONTEXT_TYPE1. Null when none can be
    // made; callers test for it.
    virtual KSContext* createcontext(KSDrawable*, bool, bool) { return nullptr; }
    virtual KSContext* createoffscreencontext(uint16_t, uint16_t, bool, bool) { return nullptr; }
    virtual void freecontext(KSContext*) {}
    // Transfers: kind 1 the clipboard, 2 a drag; type 4 is text.
    virtual uint32_t besttransfertype(uint32_t) { return 4; }
    virtual bool hastransfertype(uint32_t, uint32_t) { return false; }
    virtual bool fetchtransferdata(KSValue& out, KSWindow, uint32_t, uint32_t) {
        out.setempty();
        return false;
    }
    virtual KSBitmap* fetchtransferimage(uint32_t) { return nullptr; }
    virtual bool ownsselection(uint32_t) { return false; }
    // Empties the engine's clipboard when another program holds the
    // platform's clipboard now: what the engine copied is not there any
    // more.
    virtual void syncclipboard() {}
    virtual void gettransferdata(uint32_t, uint32_t, KSValue&) {}
    // Takes the data (new[]) whatever the answer.
    virtual bool settransferdata(uint32_t, uint32_t, uint32_t, char* data) {
        delete[] data;
        return false;
    }
    virtual void releasetransfer(uint32_t) {}
    virtual bool publishtransfertype(uint32_t, uint32_t, KSTransferList*) { return false; }
    virtual bool puttransferdata(uint32_t, uint32_t, KSString) { return false; }
    virtual void rundragdrop() {}
    // Moves a drag the engine tracks to a global point, as the pointer
    // would; false when no drag is being tracked there.
    virtual bool movedrag(int32_t, int32_t) { return false; }
    virtual void setexposures(bool) {}
    virtual void copyarea(KSDrawable*, KSDrawable*, uint16_t, int16_t, int16_t, uint16_t, uint16_t, int16_t,
                          int16_t, uint32_t) {}
    virtual void copyareacolor(KSDrawable*, KSDrawable*, uint16_t, int16_t, int16_t, uint16_t, uint16_t,
                               int16_t, int16_t, uint32_t, const KSColor&) {}
    // A bitmap of that depth (0: 32); with offscreen set its data are the
    // pixels of a pixmap of its own. Null when it cannot be had.
    virtual KSBitmap* createimage(uint16_t depth, uint16_t width, uint16_t height, bool clear, uint8_t fill,
                                  bool offscreen = false);
    virtual void prepareimage(KSBitmap*) {}
    virtual void unprepareimage(KSBitmap*) {}
    virtual void destroyimage(KSBitmap* image);
    virtual KSBitmap* copyimage(const KSBitmap* source, bool invert);
    virtual void putimage(KSDrawable*, KSBitmap*, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t) {}
    // The pixels of an area of a drawable (null: the screen) as a new bitmap.
    virtual KSBitmap* getimage(KSDrawable* drawable, int16_t x, int16_t y, uint16_t width, uint16_t height,
                               bool offscreen = false);
    virtual void setbitmaporder(KSBitmap*, uint8_t, uint8_t) {}
    // Takes both pixmaps.
    virtual KSCursor createcursor(KSPixmap, KSPixmap, uint16_t, uint16_t, int16_t, int16_t, const KSColor*,
                                  uint16_t) {
        return ksplaceholder<KSCursorHandle>();
    }
    virtual void freecursor(KSCursor) {}
    virtual KSRegion createregion() { return ksplaceholder<KSRegionHandle>(); }
    virtual void destroyregion(KSRegion) {}
    virtual void unionrectregion(KSRegion, const KSRectangle&) {}
    virtual void differenceregion(KSRegion, KSRegion) {}
    virtual void* getdrawablehandle(KSDrawable*) { return ksplaceholder<void>(); }
    virtual bool pixmapdrawable(void*, KSDrawable*& out) {
        out = ksplaceholder<KSDrawable>();
        return true;
    }
    virtual bool windowdrawable(void*, KSDrawable*& out) {
        out = ksplaceholder<KSDrawable>();
        return true;
    }
    // The beep settings (loudness, pitch and duration): the device answers
    // the rows of the three, telling them apart by the id. A write is a
    // whole number, negative for the default.
    void getbeepvolume(uint32_t which, KSExecContext& ep) { getbeeprow(which, ep); }
    void setbeepvolume(uint32_t which, int32_t value) { setbeeprow(which, value); }
    virtual void getbeeprow(uint32_t which, KSExecContext& ep);
    virtual void setbeeprow(uint32_t, int32_t) {}
    virtual void getvendorname(KSExecContext& ep);
    virtual uint16_t getimagedepth() { return 32; }
    virtual KSDrawable* getrootdrawable() { return ksplaceholder<KSDrawable>(); }
    // The pixels of an area of a window (null: of the screen; with an empty
    // rectangle too, an area the user selects) as a new 32-bit bitmap; the
    // rectangle becomes the area taken. Null when nothing was taken.
    virtual KSBitmap* snapshot(KSRectangle&, KSWindow, const char*, KSImage*) { return nullptr; }
    virtual void showbackdrop(bool) {}
    virtual void hidebackdrop(bool) {}
    // The backdrop's colour, and the pattern tiled over it (null: none);
    // the caller keeps the pattern alive while it is the backdrop's.
    virtual void setbackdrop(const KSColor&, KSPixmap) {}
    virtual void setwindowlayer(uint32_t, KSWindow) {}
    virtual void hidemenubar() {}
    virtual void hidetaskbar() {}
    virtual void showmenubar() {}
    virtual void showtaskbar() {}
    virtual void updatecolorlock() {}
    virtual bool findfreecolor(KSColor&) { return true; }
    virtual void freecolorcell(KSColor&) {}
    virtual void readcolormap(KSColor*, uint16_t) {}
    virtual void querycolor(KSColor&) {}
    virtual void makeprivatecolormap() {}
    virtual void storecolormap() {}
    // The colour cells of a palette screen (type 3), one line each: a
    // cell's name, else "r,g,b" of the high bytes; "fixed" on any other
    // screen, which has no map to set (false).
    void getcolormap(KSExecContext& ep);
    bool setcolormap(KSString text);
    // The eyedropper: the colour of the pixel at x, y of the drawable, into
    // out; without out it becomes the pen colour, or the brush colour while
    // the command key is down.
    void dropper(KSDrawable* drawable, int16_t x, int16_t y, KSColor* out);
    virtual void indexcolor(uint32_t, KSColor&) {}
    virtual bool allocpalettecolor(KSColor&, bool) { return true; }
    virtual void alloccolor(KSColor&, bool) {}
    virtual void freecolor(KSColor&) {}
    virtual void querycolors(KSColor*, uint16_t) {}
    virtual bool setupcolors() { return false; }
    virtual KSRectangle fitwindowrect(const KSRectangle& r, uint32_t, bool) { return r; }
    virtual void expose() {}
    // Without a user interface the abort key is the interrupt signal.
    virtual bool abortkey();
    virtual void windowopening(KSWindow) {}
    virtual void windowopened(KSWindow) {}
    virtual void focuschanged() {}
    virtual void querymouse(int16_t&, int16_t&) {}
    virtual uint8_t querymods() { return 0; }
    virtual void setmouse(int16_t, int16_t) {}
    virtual bool getmousebutton(uint16_t) { return false; }
    virtual bool getmouseclick(uint16_t) { return false; }
    // Queues a message for an absolute due time under a new id, which goes
    // into the result; takes the name (new[]) and the parameters.
    virtual void addtimer(KSObject* object, char* message, double time, KSParameter* params);
    // Posts a message for delivery as soon as possible under a new id, with
    // up to two text parameters (a null first one gives none); takes the name.
    virtual void delaymessage(KSObject* object, char* message, const char* param1 = nullptr,
                              const char* param2 = nullptr);
    // Waits up to duration seconds while serving the queue; dispatch lets
    // script messages through, anyevent ends the wait at the first event or
    // delivery. True when the engine is to quit.
    virtual bool wait(double duration, bool dispatch, bool anyevent);
    virtual void flushevents(uint32_t) {}  // a KSFlushKind
    virtual void updatemenubar(bool) {}
    virtual bool isdragging() { return false; }
    // A third press within the double-click interval and distance: the
    // press in progress selects by paragraphs.
    virtual bool istripleclick() const { return false; }
    virtual void querykeysdown(KSExecContext& ep);
    virtual const char* getkeyboardscript() { return nullptr; }
    virtual void setkeyboardscript(const char*) {}
    virtual const char* fontnametoscript(const char*) { return nullptr; }
    // A new copy (new[]) of the font name.
    virtual char* fontforscript(const char*, const char* fontname);
    virtual void fixinputmethod() {}
    virtual void createinputmethod(KSWindow) {}
    virtual void activateinputmethod(KSWindow, bool) {}
    virtual void destroyinputmethod(KSWindow) {}
    // The stack windows' icon from the image of that id (0: none).
    virtual void setappicon(uint32_t) {}
    // The menu bar a screen draws in a stack's window, and the menus open
    // from it: a pointer event at x, y of the window (MENU_MOVE, MENU_PRESS,
    // MENU_RELEASE) or a key that they take; true when taken.
    virtual bool menumouse(KSWindow, uint8_t, int16_t, int16_t) { return false; }
    virtual bool menukey(KSString, uint32_t) { return false; }
    // A key pressed in a window that no menu is open over: the window's
    // menu key opens the icon menu there. True when the key was used.
    virtual bool windowmenukey(KSWindow, uint32_t) { return false; }
    // A key with the command key that the stack left: true when an item of
    // the menus has it as its shortcut, and was picked.
    virtual bool menushortcut(KSStack*, uint32_t) { return false; }
    // A group that is going is no longer the menu bar's.
    virtual void forgetmenubar(KSObject*) {}
    virtual void seticonmenu(const char*) {}
    virtual void refreshbackdrop() {}
    // The brushed-metal tile that metal stacks show for their background,
    // to be drawn tiled from the window's corner; none where the screen
    // has no pixmaps.
    virtual KSPixmap getmetalbackground() { return nullptr; }
    // Out: the red, blue and green masks.
    virtual void getcolormasks(uint32_t&, uint32_t&, uint32_t&) {}

    // ---- pixels for visual effects ----
    // The 32-bit pixels of a window or pixmap: the first pixel, the bytes
    // from one row to the next and the size; false when it has none.
    virtual bool lockpixels(KSDrawable*, uint8_t*& base, size_t& stride, int32_t& width, int32_t& height) {
        base = nullptr;
        stride = 0;
        width = height = 0;
        return false;
    }
    virtual void unlockpixels(KSDrawable*) {}
    // Shows a window at an opacity from 0 (invisible) to 255 until its
    // stack's style is applied again.
    virtual void setwindowopacity(KSWindow, uint8_t) {}
    // Gives a window an icon of width x height straight 0xAARRGGBB pixels.
    virtual void setwindowicon(KSWindow, const uint32_t*, uint16_t, uint16_t) {}
    // Ends a drag and drop over the stack (null: outside every window):
    // "dragDrop" to the control under the pointer (the card when none),
    // "dragEnd" to the source, and dragged text moved or copied into a
    // field that took it. The drag state and board are cleared.
    void dodragdrop(KSStack* stack);

    // ---- pixels and geometry ----
    uint32_t getpixel(const KSBitmap* image, int32_t x, int32_t y);
    void setpixel(KSBitmap* image, int32_t x, int32_t y, uint32_t pixel);
    void getpixelformat(uint16_t& rshift, uint16_t& gshift, uint16_t& bshift, uint16_t& rwidth,
                        uint16_t& gwidth, uint16_t& bwidth) const;
    // [=][width][x height][{+|-}x[{+|-}y]]; fields not given keep their values.
    // edges, when given, gets GE_RIGHT and GE_BOTTOM for a place measured
    // from the right or bottom edge of the screen ("-").
    bool parsegeometry(const char* text, KSRectangle& r, uint8_t* edges = nullptr);

    // ---- the pending-message queue ----
    // Queues an engine timer after delay milliseconds; an entry of the same
    // object and name pointer only gets the new due time.
    void addmessage(KSObject* object, const char* message, uint32_t delay);
    // Removes the entry at index; with free clear the caller takes its name
    // and parameters.
    void removemessage(uint32_t index, bool free);
    // Removes the object's entries of that name pointer (null: all of them).
    void cancelmessage(KSObject* object, const char* message);
    void cancelmessageid(uint32_t id);
    // Delivers due entries (script messages only with dispatch), lowering
    // next to the next due time; true when one was delivered. Entries due
    // after until wait, however late it is.
    bool handlepending(double& now, double& next, bool dispatch, double until = HUGE_VAL);
    // One line "id,time,message,long id" per scripted entry.
    void listmessages(KSExecContext& ep);
    // Turns received signals into messages on the engine thread.
    void handlesignals();
    bool haspendingmessages() const { return !pendingmessages.empty(); }
    uint32_t getnpendingmessages() const { return uint32_t(pendingmessages.size()); }
    const KSPendingMessage& getpendingmessage(uint32_t index) const { return pendingmessages[index]; }

    // ---- moving objects ----
    // Glides the object's centre along the points (at least two) over
    // duration seconds, stopping any move it had. A duration of 0 moves at
    // the moveSpeed and gives back the time the path takes. With waited the
    // caller waits for the end itself, and no "moveStopped" is sent.
    void addmove(KSObject* object, std::vector<KSPoint>&& points, double& duration, bool waited);
    // Ends the object's move, with finish placing it at the end of its path.
    void stopmove(KSObject* object, bool finish);
    // One step of every move; next becomes the time of the following step.
    void handlemoves(double now, double& next);
    // The long ids of the moving objects, one a line.
    void listmoves(KSExecContext& ep);

protected:
    std::vector<KSPendingMessage> pendingmessages;
    KSMovenode* moving = nullptr;
    uint32_t movestep = 0;    // counts the walks of the moves
    double movelocktime = 0;  // when the previous step ran while moves were locked; 0 unlocked
    uint32_t lastid = 0;
    // The cells of a palette screen and their names.
    std::vector<KSColor> colorcells;
    std::vector<std::string> cellnames;

public:
    bool fixedcolors = false;
    bool waitbreak = false;
    bool scripteddrag = false;
    bool dragging = false;
    bool dropaccepted = false;
    uint16_t redshift = 0;
    uint16_t greenshift = 0;
    uint16_t blueshift = 0;
    uint16_t redwidth = 0;
    uint16_t greenwidth = 0;
    uint16_t bluewidth = 0;
    KSColor white;
    KSColor black;
    KSColor gray;
    KSColor lightgray;
};

extern KSScreenBase* KSscreen;

// The rectangles of the displays as "left,top,right,bottom", one a line:
// the whole display, or with workarea the part windows may use; of the
// first display, or with all of every display. Empty without a display.
void ksscreenrects(KSExecContext& ep, bool workarea, bool all);

// Makes and opens the screen the engine runs on; null when it cannot be
// opened (the reason is reported). Without it the plain base serves.
extern KSScreenBase* (*KSnewscreenhook)();
// Makes KSscreen when there is none yet; false when it cannot be opened.
bool ksmakescreen();

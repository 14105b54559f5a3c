// The base of every control (button, field, image, graphic, scrollbar,
// player, EPS object, group): the remembered pointer position, the margins,
// the operations each class refines (drawing, saving, cloning, lookup and
// counting, per-card data, scrolling) and what all controls share: keyboard
// focus, the idle timers, deleting with a per-type message, and placement of
// new and cloned controls.
#pragma once

#include "object.h"

class KSCdata;
class KSContext;

// Engine constants of controls.
extern const uint16_t KSsizeunit;       // default size unit, smallest side
extern const uint16_t KShandlesize;     // side of a selection handle
extern const uint16_t KScloneoffset;    // a clone's offset from its source
extern const uint16_t KSfocuswidth;     // the focus border under look and feel 2
extern const uint16_t KScaretwidth;     // the text caret
extern const uint16_t KSdefaultmargins;

// The control the pointer is over (its "mouseEnter" has been sent).
extern KSControl* KSmfocused;
// The mouse buttons held: bit n-1 while button n is down.
extern uint16_t KSbuttonstate;

// Flag and state bits of controls.
enum : uint32_t {
    F_HSCROLLBAR = 0x400000,
    F_VSCROLLBAR = 0x800000,
    CS_CREATE = 0x4,
    CS_MOUSE_DOWN = 0x20,
    CS_SIZE_LEFT = 0x100,  // the edges being dragged (CS_SIZE is all four)
    CS_SIZE_RIGHT = 0x200,
    CS_SIZE_TOP = 0x400,
    CS_SIZE_BOTTOM = 0x800,
    CS_GRABBED = 0x40000000,  // follows the pointer (the grab command)
    CS_HSCROLL_PRESS = 0x4000,
    CS_VSCROLL_PRESS = 0x8000,
};
// The width of the focus border of the motif look.
constexpr uint16_t FOCUS_BORDER = 2;
// Extra flag: the focus border is hidden.
constexpr uint8_t EF_NO_FOCUS_BORDER = 0x4;

// How attach places a control.
enum : uint32_t { ATTACH_NEW = 3, ATTACH_CLONE = 11 };

class KSControl : public KSObject {
    // The functions of the control's property rows (control.cpp).
    friend struct KSControlProps;

public:
    KSControl();
    KSControl(const KSControl& other);
    ~KSControl() override;

    // ---- object operations the control refines ----
    uint32_t open() override;
    void close() override;
    void focusin() override;
    void focusout() override;
    bool kdown(KSString key, uint32_t keycode) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    void redraw(const KSRectangle& r) override;
    void timer(const char* message, KSParameter* params) override;
    uint16_t getinset() override;
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;
    void select() override;
    void deselect() override;
    bool del() override;
    // Deletes the control and puts it on the clipboard (which the caller
    // has cleared when a new clip begins).
    bool cut() override;
    // Puts a clone on the clipboard.
    void copy() override;
    // Places a clone on the current card of the default stack.
    void paste(KSObject** out) override;
    // Reverts (or, done again, redoes) a move, resize or delete.
    void undo(KSUndoRecord* r) override;

    // ---- the control operations, in order ----
    virtual void draw(KSContext* dc, const KSRectangle& dirty, bool isolated);
    virtual KSIOStatus save(KSStream& stream);
    virtual bool compare(KSObject* o) { return o == this; }
    // A copy with the owner as parent; with attach it is placed and
    // announced. Each class makes its own; the base makes none.
    virtual KSControl* clone(KSObject* owner, uint32_t attachhow);
    // Counts down over this control (and a group's children) when its type
    // matches (47: any control); the control at which the counter passes
    // below 0.
    virtual KSControl* findnum(uint32_t type, uint16_t& counter);
    virtual KSControl* findname(uint32_t type, KSString name);
    virtual KSControl* findid(uint32_t type, uint32_t id, bool alt);
    // Counts this control when its type matches; true when it is stop.
    virtual bool count(uint32_t type, KSObject* stop, uint32_t& n);
    virtual bool maskrect(const KSRectangle& r);
    virtual void installaccelerator(KSStack*) {}
    virtual void removeaccelerator(KSStack*) {}
    virtual KSCdata* getcdata(uint32_t, bool) { return nullptr; }
    virtual void putcdata(KSCdata*&, uint32_t) {}
    virtual void purgecdata() {}
    // Moved to another card or stack: a field or button keeps only the
    // per-card record it showed last, for the card it now lies on
    // (placedcardid); fonts are found again in a new stack.
    virtual void newfontindex(KSStack* oldstack);
    // The card the control lies on, through the groups above it; the
    // current card of its stack when no card holds it.
    uint32_t placedcardid();
    virtual bool hscroll(int32_t, bool) { return true; }
    virtual bool vscroll(int32_t, bool) { return true; }
    virtual void readscrollbars() {}
    virtual void setsbrects() {}
    virtual void resetscrollbars() {}
    virtual void fliph() {}
    virtual void flipv() {}
    // Kind 1: disabled; 2: pressed inside and not selected; 0 otherwise.
    virtual uint32_t getinfo(KSControl*& which);
    // A polygon is being drawn with the pointer: a replayed click ends it
    // with a double-click release.
    virtual bool isdrawingpolygon() const { return false; }

    // ---- pointer tracking and editing with the pointer tool ----
    // The pointer enters the control: the one it was over leaves, this one
    // hears "mouseEnter" ("dragEnter" during drag and drop) and becomes
    // KSmfocused. leave is the opposite, for KSmfocused.
    void setdragtarget();
    void leave();
    // The grab command: with a button down inside, the control follows the
    // pointer until the button comes up (ungrabup).
    void grab();
    void ungrabup(uint16_t which);
    // The eight selection handles: top-left, top, top-right, left, right,
    // bottom-left, bottom, bottom-right.
    void gethandles(KSRectangle handles[8]);
    // The edge bits (CS_SIZE_LEFT ...) of the handle under the last pointer
    // position; 0 with lockLoc or off the handles.
    uint32_t hithandle();
    void drawselected(KSContext* dc);
    // The focus border: width nested one-pixel outlines in the focus colour,
    // from the rectangle inward (from one pixel inside it under the
    // Macintosh look without a theme, or with the native theme). None under
    // the Windows look or while the control hides its focus border.
    void drawfocus(KSContext& dc, const KSRectangle& r, uint16_t width);
    // A press with the pointer tool: selects the control and, with drag and
    // the button still down, starts moving the selection or resizing.
    void pointerdown(bool drag);
    // The dragged edges follow the pointer.
    void resize(int16_t x, int16_t y);
    // The button came up after an edit: announces the move, the new
    // control or the resize.
    void endmove();
    // A new control from a control tool: 8 by 8 at the grid point, then
    // growing from its top-left corner while the button is held.
    void create(int16_t x, int16_t y);
    // Draws an open, visible control that meets the dirty rectangle,
    // clipped to it.
    void drawclipped(KSContext* dc, const KSRectangle& dirty);

    // ---- the scrollbars a field or group embeds ----
    // A press on one of them goes to it and marks it pressed (state
    // CS_HSCROLL_PRESS or CS_VSCROLL_PRESS) until the release; the owner
    // then scrolls to where its thumbs are. True when a scrollbar took the
    // event.
    bool sbfocus(int16_t x, int16_t y, KSControl* hbar, KSControl* vbar);
    bool sbdown(uint16_t which, KSControl* hbar, KSControl* vbar);
    bool sbup(uint16_t which, KSControl* hbar, KSControl* vbar);
    bool sbdoubledown(uint16_t which, KSControl* hbar, KSControl* vbar);
    bool sbdoubleup(uint16_t which, KSControl* hbar, KSControl* vbar);

    // ---- shared behaviour ----
    // Places a new (ATTACH_NEW), cloned (ATTACH_CLONE) or pasted control in
    // its owner and announces it.
    void attach(uint32_t how);
    // "new" and the type word ("newButton"), and for a group "newBackground".
    void newmessage();
    bool ismovable() const { return !getflag(F_LOCK_LOCATION); }
    void getmargins(uint16_t& l, uint16_t& t, uint16_t& r, uint16_t& b) const {
        l = leftmargin;
        t = topmargin;
        r = rightmargin;
        b = bottommargin;
    }

    // The object count (scope, stop, counter) is answered by the owner card
    // or group; a control's own count is the overload above.
    using KSObject::count;

protected:
    bool focusborder() const;
    // The properties kept as plain data (propertytable.h).
    static const KSPropertyTable<KSPropRow<KSControl>>& proprows();

    int16_t mx = 0;
    int16_t my = 0;
    uint16_t leftmargin;
    uint16_t rightmargin;
    uint16_t topmargin;
    uint16_t bottommargin;

private:
    bool sbpress(uint16_t which, KSControl* hbar, KSControl* vbar, bool twice);
    bool sbrelease(uint16_t which, KSControl* hbar, KSControl* vbar, bool twice);
    // The part of del after the checks: the messages, then leaving the owner.
    bool detach(KSStack* stack);
};

// The objects that refer to controls and cards but belong to subsystems
// of their own (the selection, the clipboard and drag data, the undo list);
// each installs its hook. Null: that list does not exist yet.
struct KSControlHooks {
    // The object leaves the clipboard and the drag data.
    void (*dropfromtransfer)(KSObject* o) = nullptr;
    // The undo list forgets its state (a card is being deleted).
    void (*freeundostate)() = nullptr;
};
extern KSControlHooks KScontrolhooks;

// A plain control of a type and type word: the stand-in the create command
// makes until the classes of buttons, fields and the others bring their own
// templates. It draws nothing and stores the common object part only.
class KSPlainControl : public KSControl {
public:
    KSPlainControl(uint32_t type, const char* typeword) : ctype(type), cword(typeword) {}
    KSPlainControl(const KSPlainControl&) = default;
    uint32_t gettype() const override { return ctype; }
    const char* gettypestring() const override { return cword; }
    void draw(KSContext*, const KSRectangle&, bool) override {}
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;

private:
    uint32_t ctype;
    const char* cword;
};

// Deleted stacks, cards, controls and clips wait here (heldobjects.cpp)
// until nothing running can still refer to them: handlers on the message
// path may still be running through them. Those made during the running
// handler call are freed between its statements (see KScallstart), the
// rest once the call that made them, or else the event, is over.
void ksholddeleted(KSObject* o);
// Whether the object, or one of its owners, waits there: it is no longer
// part of any stack, and nothing queued for it is delivered.
bool ksisdeleted(const KSObject* o);
// An embedded scrollbar its owner turns off: closed and cut loose now,
// freed with the held objects, as its own press or repeat may still be on
// the call stack.
void ksdropscrollbar(KSControl* bar);
// Frees every waiting object (the end of an event, shut-down).
void ksfreedeleted();
// A closed family just queued on the list of stacks to destroy: like a
// deleted object, it is destroyed between the statements of the running
// handler call that made it (the rest wait for the end of the event).
void ksnotedestroy(const KSObject* stack);
// Frees the waiting objects made during the running handler call, and
// destroys the queued stacks made during it (the interpreter's
// KSfreeheldhook).
void ksfreeheldobjects();
// How many deleted objects wait.
size_t ksheldcount();

// The template of a control type that create copies (47 and 49 excluded,
// see templates.h); null for types without one.
KSControl* kstemplatecontrol(uint32_t type);

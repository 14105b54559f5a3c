// The object base: everything that can carry a script and receive messages
// (the dispatcher, stacks, cards, groups, controls, audio and video clips).
#pragma once

#include <cstdint>
#include <string>

#include "script/dllist.h"
#include "script/execcontext.h"
#include "script/kstring.h"
#include "script/rectangles.h"
#include "script/textconvert.h"

class KSHandlerlist;
class KSParameter;
class KSVariable;
class KSStack;
class KSCard;
class KSControl;
struct KSColor;
struct KSUndoRecord;

// Object type codes.
enum KSObjectType : uint32_t {
    OT_NONE = 0,
    OT_STACK = 40,
    OT_AUDIO_CLIP = 41,
    OT_VIDEO_CLIP = 42,
    OT_BACKGROUND = 43,
    OT_CARD = 44,
    OT_GROUP = 46,
    OT_CONTROL = 47,
    OT_BUTTON = 48,
    OT_MENU = 49,
    OT_SCROLLBAR = 50,
    OT_PLAYER = 51,
    OT_IMAGE = 52,
    OT_GRAPHIC = 53,
    OT_EPS = 54,
    OT_MAGNIFY = 55,
    OT_COLORS = 56,
    OT_FIELD = 57,
};

// Flag bits shared by every object.
enum : uint32_t {
    F_FONT = 0x8,
    F_SCRIPT = 0x10,
    F_SHOW_BORDER = 0x20,
    F_OPAQUE = 0x40,
    F_SHADOW = 0x80,
    F_3D = 0x100,
    F_VISIBLE = 0x800,
    F_DISABLED = 0x1000,
    F_TRAVERSAL_ON = 0x2000,
    F_LOCK_LOCATION = 0x8000000,
    F_DEFAULT_FLAGS = 0x960,
};

// Run-time state bits (never stored).
enum : uint32_t {
    CS_NO_MESSAGES = 0x1,
    CS_SELECTED = 0x8,
    CS_KFOCUSED = 0x10,
    CS_MENU_ATTACHED = 0x20,
    CS_MOVE = 0x80,
    CS_SIZE = 0xF00,
    CS_GRAB = 0x80000000,
};

// Handler bits: which engine messages the script answers.
enum : uint8_t { HH_IDLE = 0x1, HH_MOUSE_WITHIN = 0x2, HH_MOUSE_STILL_DOWN = 0x4, HH_DEAD_SCRIPT = 0x8 };

class KSObject : public KSDLlist {
public:
    KSObject();
    KSObject(const KSObject& other);
    ~KSObject() override;

    // ---- the virtual operations, in order ----
    virtual uint32_t gettype() const { return OT_NONE; }
    virtual const char* gettypestring() const { return "control"; }
    virtual uint32_t open();
    virtual void close();
    virtual void focusin() {}
    virtual bool kfocusnext(bool top);
    virtual bool kfocusprev(bool bottom);
    virtual void focusout() {}
    virtual bool kdown(KSString key, uint32_t keycode);
    virtual bool kup(KSString key, uint32_t keycode);
    virtual bool mfocus(int16_t x, int16_t y);
    virtual void mfocuschild(KSControl* c);
    virtual void munfocus() {}
    virtual bool mdown(uint16_t which);
    virtual bool mup(uint16_t which);
    virtual bool doubledown(uint16_t) { return false; }
    virtual bool doubleup(uint16_t) { return false; }
    virtual bool isunobscured(KSControl* child, const KSRectangle& r);
    virtual bool within(const KSRectangle& r);
    virtual void redraw(const KSRectangle& r);
    virtual void timer(const char* message, KSParameter* params);
    virtual uint16_t getinset() { return 0; }
    virtual void setrect(const KSRectangle& r) { rect = r; }
    virtual bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective);
    virtual bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                         bool effective);
    virtual void select() { state |= CS_SELECTED; }
    virtual void deselect() { state &= ~CS_SELECTED; }
    virtual bool cut();
    virtual void copy();
    virtual bool del();
    virtual void paste(KSObject** out);
    virtual void undo(KSUndoRecord* r);
    virtual void freeundo(KSUndoRecord*) {}
    virtual KSStack* getstack();
    virtual KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass,
                                bool throughcard);
    virtual void mrelease(bool up, bool release);
    virtual void recompute() {}

    // ---- the message path ----
    // Sends a message: refused (9) when messages are locked, an exit to top
    // runs, the object blocks messages, has no owner, or is disabled under the
    // browse tool without send.
    KSExecStatus message(const char* name, KSParameter* params = nullptr, bool changedefault = true,
                         bool send = false);
    KSExecStatus message(KSString name, KSParameter* params, bool changedefault, bool send);
    KSExecStatus message_with_arg(const char* name, KSString text);
    KSExecStatus message_with_2args(const char* name, KSString a, KSString b);
    KSExecStatus message_with_int(const char* name, int32_t n);
    KSExecStatus message_with_2ints(const char* name, int32_t a, int32_t b);
    KSExecStatus message_with_4ints(const char* name, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    bool parsescript(bool report, bool force = false);
    void senderror();
    bool domess(KSString script);
    bool eval(KSString expression, KSExecContext& ep);
    void editscript();
    void help();

    // ---- plain accessors ----
    uint32_t getid() const { return id; }
    void setid(uint32_t i) { id = i; }
    KSObject* getparent() const { return parent; }
    void setparent(KSObject* p) { parent = p; }
    KSString getname() const { return KSString(name.data(), uint32_t(name.size())); }
    bool hasname() const { return hasaname; }
    void setname(KSString n) {
        name.assign(n.ptr ? n.ptr : "", n.length);
        hasaname = true;
    }
    void clearname() {
        name.clear();
        hasaname = false;
    }
    const std::string& getscript() const { return script; }
    // Replaces the script and compiles it at once (reporting parse errors).
    virtual bool setscript(KSString text);
    KSHandlerlist* gethandlers() const { return handlers; }
    uint32_t getflags() const { return flags; }
    bool getflag(uint32_t bits) const { return (flags & bits) != 0; }
    void setflag(bool on, uint32_t bits) { flags = on ? (flags | bits) : (flags & ~bits); }
    uint32_t getstate() const { return state; }
    bool getstate(uint32_t bits) const { return (state & bits) != 0; }
    void setstate(bool on, uint32_t bits) { state = on ? (state | bits) : (state & ~bits); }
    void setextraflag(bool on, uint8_t bits) { extraflags = uint8_t(on ? (extraflags | bits) : (extraflags & ~bits)); }
    void allowmessages(bool allow) { setstate(!allow, CS_NO_MESSAGES); }
    const KSRectangle& getrect() const { return rect; }
    uint8_t gethandlerbits() const { return handlerbits; }
    uint8_t getopened() const { return opened; }
    uint32_t getrunning() const { return running; }
    bool isdisabled() const { return getflag(F_DISABLED); }
    bool getinheritedvisible() const;
    // The card of this object's stack with that id; 0: the current card.
    KSCard* getcard(uint32_t cardid = 0);
    // The long name used in error reports ("button id 3 of card id 1002 of
    // stack "x"" and so on); the common object properties refine it.
    virtual std::string getlongid();
    KSVariable* getpropsets() const { return propsets; }
    void setpropsets(KSVariable* v) { propsets = v; }

protected:
    uint32_t id = 0;
    KSObject* parent = nullptr;
    std::string name;
    bool hasaname = false;
    uint32_t flags = F_DEFAULT_FLAGS;
    KSRectangle rect{};
    std::string script;
    KSHandlerlist* handlers = nullptr;
    KSVariable* propsets = nullptr;
    uint32_t state = 0;
    uint16_t fontindex = 0;
    uint16_t textheight = 0;
    uint16_t colorset = 0;
    uint16_t altid = 0;
    uint8_t handlerbits = 0;
    uint8_t opened = 0;
    uint32_t running = 0;  // handlers of this object executing now (never wraps)
    uint8_t borderwidth = 2;
    int8_t shadowoffset = 4;
    uint8_t ink = 3;
    uint8_t extraflags = 0;
    uint8_t opacity = 100;
    std::string tooltip;
};

// ---- engine state of the message path (one thread) ----
extern uint32_t KSlockmessages;
extern KSStack* KSdefaultstack;
extern KSStack* KSstaticstack;
extern KSObject* KStargetobject;
extern KSObject* KSerrordialogobject;
extern bool KSdynamicpath;
extern KSObject* KSdynamicobject;
extern bool KSmessagemessages;
extern bool KSrecursioncheck;
extern uint32_t KSrecursionlimit;
extern const char* KSstacktop;
extern bool KSfreescripts;
extern int32_t KSidlerate;
extern const char* KScmdname;

// Receives "errorDialog" reports (the user interface installs it): the
// target, the execution errors and the parse errors.
extern void (*KSerrordialoghook)(KSObject* target, KSString errors, KSString parseerrors);

// Bytes of machine stack the recursion limit may use at most: the limit can
// never be set beyond what the process's stack really allows.
uint32_t ksmaxrecursionlimit();
// True when the machine stack has grown past the recursion limit.
bool ksrecursionexceeded();

// Front and back scripts.
extern KSInsertnode* KSfrontscripts;
extern KSInsertnode* KSbackscripts;
KSExecStatus kssendinserted(uint8_t kind, KSString message, KSParameter* params);
void kspurgeinserted();
bool ksremovemarked(KSInsertnode*& head);
void ksmarkinserted(KSObject* o, KSInsertnode* head);

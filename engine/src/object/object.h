// The object base: everything that can carry a script and receive messages
// (the dispatcher, stacks, cards, groups, controls, audio and video clips).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "script/callsite.h"
#include "script/dllist.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/kstring.h"
#include "script/rectangles.h"
#include "script/stackguard.h"
#include "script/textconvert.h"
#include "object/screen.h"

class KSHandler;
class KSHandlerlist;
struct KSHandlerNames;
class KSParameter;
class KSVariable;
class KSStack;
class KSCard;
class KSControl;
class KSStream;
struct KSUndoRecord;
template <class Row> class KSPropertyTable;
template <class C> struct KSPropRow;
struct KSListedProp;
enum KSIOStatus : uint32_t;

// An index that finds objects by id or name: an object in one tells it
// before (forget) and after (learn) each change of its id or name.
class KSIdentityIndex {
public:
    virtual void forget(KSObject* o) = 0;
    virtual void learn(KSObject* o) = 0;

protected:
    ~KSIdentityIndex() = default;
};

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

// Extra flag: the object cannot be selected.
constexpr uint8_t EF_CANT_SELECT = 0x1;

class KSObject : public KSDLlist {
    // The functions of the base's property rows (objectprops.cpp).
    friend struct KSObjectProps;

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
    // Whether the control takes the focus a card hands on by itself
    // (KSunaskedfocus), not only when the user or a script gives it.
    virtual bool takesunaskedfocus() const { return true; }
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
    // Whether handle() here first offers the message to the object's own
    // compiled script with nothing before it (the common step below): then
    // a call from the object's script to a handler of that script may go
    // straight to it (see kssendfromobject).
    virtual bool plainhandle() const { return true; }
    // The common step for a handler already found in the object's compiled
    // script, which handle() would not compile again: runs it and passes
    // on what it passes, as handle(kind, message, params, true, ...) would
    // (whether the path crosses the card is worked out only then).
    KSExecStatus handlefound(KSHandler* h, const KSCallSite& site);
    // The rest of handlefound after a handler that did not simply end.
    [[gnu::noinline]] KSExecStatus foundended(KSExecStatus stat, uint8_t kind, KSString message,
                                              KSParameter* params);
    // Whether handle() would run the compiled script as it is, without
    // compiling it first.
    bool scriptcurrent() const {
        return handlers && parent && !script.empty() && !(handlerbits & HH_DEAD_SCRIPT);
    }
    virtual void mrelease(bool up, bool release);
    virtual void recompute() {}
    // A child of a card or group by ordinal (CT_RECENT to CT_ANY), id
    // (CT_ID) or name or number (CT_EXPRESSION) of an object type; scope
    // CT_CARD or CT_BACKGROUND limits a card's search to one layer. Null here.
    virtual KSObject* getchild(uint32_t kind, KSString name, uint32_t type, uint32_t scope);
    // The number of children of a type (with scope as for getchild) up to
    // stop, or all of them without stop; false when stop was not reached.
    virtual bool count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n);

    // ---- the message path ----
    // Sends a message: refused (9) when messages are locked, an exit to top
    // runs, the object blocks messages, has no owner, or is disabled under the
    // browse tool without send.
    KSExecStatus message(const char* name, KSParameter* params = nullptr, bool changedefault = true,
                         bool send = false);
    KSExecStatus message(KSString name, KSParameter* params, bool changedefault, bool send);
    // Sends a message with parameters, in order: each argument is a text
    // (KSString) or a number.
    template <class... Args> KSExecStatus message_with(const char* name, Args... args) {
        KSParameter* params = nullptr;
        KSParameter** tail = &params;
        (appendparam(tail, args), ...);
        return sendparams(name, params);
    }
    bool parsescript(bool report, bool force = false);
    // What insert asks of a script it puts in the message path: that it
    // compiles. A script not compiled yet is compiled a handler at a time
    // with only the handlers' names kept; its handlers are compiled when a
    // message one of them answers first comes (a library's memory is spent
    // once it is used). False, as parsescript, when it does not compile.
    bool checkscript();
    void senderror();
    bool domess(KSString script);
    bool eval(KSString expression, KSExecContext& ep);
    void editscript();
    void help();

    // ---- plain accessors ----
    uint32_t getid() const { return id; }
    void setid(uint32_t i) {
        if (!identityindex || i == id) {
            id = i;
            return;
        }
        identityindex->forget(this);
        id = i;
        identityindex->learn(this);
    }
    KSObject* getparent() const { return parent; }
    void setparent(KSObject* p) {
        if (p == parent) return;
        parent = p;
        kspathchanged();
    }
    KSString getname() const { return KSString(name.data(), uint32_t(name.size())); }
    bool hasname() const { return hasaname; }
    void setname(KSString n) {
        if (identityindex) identityindex->forget(this);
        name.assign(n.ptr ? n.ptr : "", n.length);
        hasaname = true;
        if (identityindex) identityindex->learn(this);
    }
    void clearname() {
        if (identityindex) identityindex->forget(this);
        name.clear();
        hasaname = false;
        if (identityindex) identityindex->learn(this);
    }
    // The index that finds the object by id and name (its stack's, while
    // the object is in one), told of every change of them.
    KSIdentityIndex* getidentityindex() const { return identityindex; }
    void setidentityindex(KSIdentityIndex* index) { identityindex = index; }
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
    bool getextraflag(uint8_t bits) const { return (extraflags & bits) != 0; }
    void allowmessages(bool allow) { setstate(!allow, CS_NO_MESSAGES); }
    const KSRectangle& getrect() const { return rect; }
    uint8_t gethandlerbits() const { return handlerbits; }
    // A new image (from the template image, not attached) of what the
    // object draws inside the rectangle (card coordinates); none for a
    // stack, outside the object or without a screen.
    KSControl* snapshot(const KSRectangle& r);
    uint8_t getopened() const { return opened; }
    uint32_t getrunning() const { return running; }
    // A delete of the object is sending its messages; another is refused.
    bool isdeleting() const { return deleting; }
    // Objects are numbered in the order they are made (KSobjectsmade).
    uint64_t getmade() const { return made; }
    // The number of the oldest object that freeing this one frees: itself
    // or one it owns. A deleted object waits while a running call began
    // after that (see KScallstart).
    virtual uint64_t oldestmade() const { return made; }
    // The oldest of the objects of a ring, and of what they own.
    template <class T> static uint64_t oldestinring(const T* head, uint64_t oldest) {
        if (const T* o = head) {
            do {
                oldest = std::min(oldest, o->oldestmade());
                o = o->template nextof<T>();
            } while (o != head);
        }
        return oldest;
    }
    bool isdisabled() const { return getflag(F_DISABLED); }
    bool getinheritedvisible() const;
    // The card of this object's stack with that id; 0: the current card.
    KSCard* getcard(uint32_t cardid = 0);
    // The long name used in error reports ("button id 3 of card id 1002 of
    // stack "x"" and so on); the common object properties refine it.
    virtual std::string getlongid();
    KSVariable* getpropsets() const { return propsets; }
    void setpropsets(KSVariable* v) { propsets = v; }
    // The name and id forms (P_NAME and P_ID, with or without a modifier) into
    // the context.
    bool names(uint32_t which, KSExecContext& ep);
    // Sets a property from a text (no custom name or key, not effective).
    bool setsprop(uint32_t which, KSString text);
    // The properties property: an array of the class's properties.
    void getproperties(KSExecContext& ep);
    // The properties "the properties of" the object gives, in the order of
    // its class's rows (none for the base).
    virtual void listproperties(std::vector<KSListedProp>& out) const;
    // A role's colour (pattern) from a script value, or all eight from one
    // line each; empty removes. A colour and a pattern of one role exclude
    // each other. False, with the execution error, when the value is bad.
    bool setcolor(uint16_t role, KSString value);
    bool setcolors(KSString value);
    bool setpattern(uint16_t role, KSString value);
    bool setpatterns(KSString value);

    // ---- the stored record (tag, common part, class fields, named sets) ----
    // The common part; the caller has written or read the tag. The reader
    // is given the file's version text ("2.7").
    KSIOStatus save(KSStream& stream);
    KSIOStatus load(KSStream& stream, const char* version);
    // The named custom property sets, each a tag-24 record.
    KSIOStatus savepropsets(KSStream& stream);
    KSIOStatus loadpropsets(KSStream& stream);

    // ---- colours and patterns: the set roles, compacted in role order ----
    uint16_t getcolorset() const { return colorset; }
    const std::vector<KSColor>& getcolors() const { return colors; }
    const std::vector<std::string>& getcolornames() const { return colornames; }
    const std::vector<uint32_t>& getpatterns() const { return patterns; }
    // Position of a role's colour (pattern) and whether the role has one.
    bool getcindex(uint32_t role, uint16_t& pos) const;
    bool getpindex(uint32_t role, uint16_t& pos) const;
    // Makes room for a role's colour (pattern): the new entry's position.
    uint16_t addcolorslot(uint32_t role);
    uint16_t addpatternslot(uint32_t role);
    void removecolorslot(uint32_t role, uint16_t pos);
    void removepatternslot(uint32_t role, uint16_t pos);
    uint16_t getncolors() const { return uint16_t(colors.size()); }
    uint16_t getnpatterns() const { return uint16_t(patterns.size()); }
    // The patterns' pixmaps while the object is open (null when not taken).
    const std::vector<KSPixmap>& getpatternpixmaps() const { return patternpixmaps; }

    // ---- fonts ----
    // The font the object draws with: its own entry of its stack's font
    // table (flag 0x8), the dispatcher's default when the owner is the
    // dispatcher, else the owner's font.
    KSFont* getfontstruct();
    // The same walk, giving name, size, style and font; the text height is
    // this object's own when set, else four thirds of the size (an owner's
    // explicit height is not inherited).
    void getfontattrs(const char*& fontname, uint16_t& height, uint16_t& size, uint16_t& style,
                      KSFont*& font);

    // ---- placement ----
    // Places the rectangle against another: horizontal 1 left of it, 2 left
    // edges aligned, 3 centred, 4 right edges aligned, 5 right of it;
    // vertical 6 above, 7 tops aligned, 8 centred, 9 bottoms aligned,
    // 10 below. Other values leave that coordinate.
    void positionrel(const KSRectangle& r, uint32_t horizontal, uint32_t vertical);
    // An owner group recomputes its rectangle from its children; false
    // when the owner is no group.
    bool resizeparent();
    // The window of the object's stack; none while it has none.
    KSWindow getwindow();

    // ---- the menu grab ----
    // Takes the pointer for a popup, pulldown or option menu; false when
    // another menu holds it.
    bool grabpointer(KSStack* menu);

protected:
    // The properties each class keeps as plain data, one row each
    // (propertytable.h); a class answers its own rows before its other
    // properties and hands the rest to its base.
    static const KSPropertyTable<KSPropRow<KSObject>>& proprows();
    // A custom property read or written by its name (P_CUSTOM, P_CUSTOM_VAR).
    bool getcustomprop(uint32_t which, KSExecContext& ep, KSString key, bool effective);
    bool setcustomprop(uint32_t which, KSExecContext& ep, KSString name, KSString key, bool effective);
    // Offers a custom property's read (HT_GETPROP) or write (HT_SETPROP) to
    // the front scripts and the message path from this object.
    KSExecStatus sendpropmessage(uint8_t kind, KSString message, KSParameter* params, KSExecContext& ep);
    KSVariable* findpropset(KSString name) const;
    // The common properties' setters that need more than a field.
    bool setscriptprop(KSString text);
    void removepattern(uint16_t role);
    // The object loses the keyboard focus; the card under the pointer looks
    // again for the control with the pointer focus.
    void dropkeyboardfocus();
    void refocuspointer();
    // The set of that name, made when missing: the unnamed one as the current
    // set, a named one after the current set.
    KSVariable* makepropset(KSString name);

    uint64_t made = ++KSobjectsmade;
    KSIdentityIndex* identityindex = nullptr;  // never copied
    uint32_t id = 0;
    KSObject* parent = nullptr;
    std::string name;
    bool hasaname = false;
    uint32_t flags = F_DEFAULT_FLAGS;
    KSRectangle rect{};
    std::string script;
    KSHandlerlist* handlers = nullptr;
    KSHandlerNames* handlernames = nullptr;  // checkscript's names, until the script compiles
    KSVariable* propsets = nullptr;
    uint32_t state = 0;
    uint16_t fontindex = 0;
    uint16_t textheight = 0;
    uint16_t colorset = 0;
    uint16_t altid = 0;
    uint8_t handlerbits = 0;
    uint8_t opened = 0;
    bool deleting = false;
    uint32_t running = 0;  // handlers of this object executing now (never wraps)
    uint8_t borderwidth = 2;
    int8_t shadowoffset = 4;
    uint8_t ink = 3;
    uint8_t extraflags = 0;
    uint8_t opacity = 100;
    std::string tooltip;
    std::vector<KSColor> colors;
    std::vector<std::string> colornames;  // empty: set by numbers
    std::vector<uint32_t> patterns;       // image ids
    std::vector<KSPixmap> patternpixmaps;  // from the pattern cache while open

private:
    void releasepatterns();
    void leaveselection();
    // The parameters of message_with: appended at tail; sendparams sends the
    // message with them (default stack changing, not as from send) and frees
    // them.
    static void appendparam(KSParameter**& tail, KSString text);
    static void appendparam(KSParameter**& tail, double number);
    KSExecStatus sendparams(const char* name, KSParameter* params);
    [[gnu::noinline]] void adderror353();
    // What handle() does after the object's own handlers passed the message
    // on or did not handle it: the next step of the path.
    [[gnu::noinline]] KSExecStatus passon(KSExecStatus stat, uint8_t kind, KSString message,
                                          KSParameter* params, bool throughcard);
};

// ---- engine state of the message path (one thread) ----
// How many objects exist now (made and not yet freed).
extern uint64_t KSobjectslive;
extern uint32_t KSlockmessages;
extern KSStack* KSdefaultstack;
extern KSStack* KSstaticstack;
extern KSObject* KStargetobject;
extern KSObject* KSerrordialogobject;
extern bool KSdynamicpath;
extern KSObject* KSdynamicobject;
extern bool KSmessagemessages;
// With messageMessages set: tells the object that a message found a
// handler ("messageHandled") or none on its whole path ("messageNotHandled"),
// with the handler kind's word and the message name.
void kssendmessagetrace(KSObject* object, bool handled, uint8_t kind, KSString mname);
extern bool KSfreescripts;
extern int32_t KSidlerate;
extern const char* KScmdname;

// Receives the error reports of senderror: the target, the execution errors
// and the parse errors.
extern void (*KSerrordialoghook)(KSObject* target, KSString errors, KSString parseerrors);
// The report as the engine makes it: "errorDialog" is posted to the target
// with the execution errors and, when there were any, the parse errors as
// its parameters.
void ksposterrordialog(KSObject* target, KSString errors, KSString parseerrors);

// URLs that are not files go to the scripts (KSgeturlhook, KSputurlhook):
// with messages unlocked meanwhile, "getURL" with the URL goes to the
// context's object and the URL result becomes the context's value; "putURL"
// goes with the data and the URL to the url context's object.
void ksgeturlfromscripts(KSExecContext& ctxt);
// Sends a URL message with messages unlocked; the handler's result stays.
// When no handler answers it (no URL library is in use) the result says so
// (KSnourllibrary): a URL is never an empty success.
KSExecStatus kssendurlmessage(KSObject* o, const char* name, KSString first, const KSString* second);
extern const char KSnourllibrary[];
// The result after a URL message: what a handler left, or KSnourllibrary
// when none answered (the message found no handler or was passed on from
// the last one).
void ksurlmessageanswered(KSExecStatus status);
void ksputurltoscripts(KSExecContext& url, KSExecContext& data);

// Command and function calls from a script: the front scripts first, then
// the message path from the context's object (the object model's KSsendhook).
// A call whose site knows the handler it reaches in the running object's
// own script goes straight to it when nothing could come first: no front
// scripts, a compiled script that is current and the common step.
KSExecStatus kssendfromobject(KSExecContext& ep, uint8_t kind, KSString mname, KSParameter* params,
                              KSCallSite& site);
// Sets property which of the object from the context's value, with messages
// locked (the object model's KSsetobjectprophook).
bool kssetobjectprop(KSObject* object, uint32_t which, KSExecContext& value);

// Front and back scripts.
extern KSInsertnode* KSfrontscripts;
extern KSInsertnode* KSbackscripts;
KSExecStatus kssendinserted(uint8_t kind, KSString message, KSParameter* params);
void kspurgeinserted();
bool ksremovemarked(KSInsertnode*& head);
void ksmarkinserted(KSObject* o, KSInsertnode* head);

// ---- pointer and keyboard state of the current event ----
// Modifier keys held: set by the event code for each event.
enum : uint16_t { MS_SHIFT = 1, MS_COMMAND = 2, MS_OPTION = 4, MS_CONTROL = 8, MS_CAPS_LOCK = 128 };
extern uint16_t KSmodifierstate;
// The last pointer position, in the window of the stack under the pointer.
extern int16_t KSmousex;
extern int16_t KSmousey;
// The last click: its stack and its position in that stack's window.
extern KSStack* KSclickstack;
extern int16_t KSclickx;
extern int16_t KSclicky;
// When the last event happened, in milliseconds of the event source's clock.
extern uint32_t KSeventtime;
// The settings the base reads (KSemacskeybindings, KSshowinvisibles,
// KSdoubleclickdelta, KSbreakpoints) are global properties, declared in
// globalproperties.h.

// ---- the menu grab ----
extern KSStack* KSmenuobject;  // the menu stack shown while an object holds the grab
extern uint16_t KSmenudepth;   // menus open
extern KSObject* KSmenuowner;  // the object holding the grab
extern int16_t KSgrabx;        // pointer position when the grab began
extern int16_t KSgraby;

// What the grab needs from menu stacks, menu buttons and the dispatcher;
// the menu code installs them. Null: nothing to do, or nothing found.
struct KSMenuHooks {
    // The dispatcher records (or forgets) the object that holds the grab.
    void (*setgrab)(KSObject* target) = nullptr;
    void (*cleargrab)(KSObject* target) = nullptr;
    // The control with the pointer focus on the menu's card when it is a
    // cascade button, and that button's own menu stack.
    KSObject* (*cascadebutton)(KSStack* menu) = nullptr;
    KSStack* (*buttonmenu)(KSObject* button) = nullptr;
    // The menu stack is marked as having lost the focus and told so.
    void (*losefocus)(KSStack* menu) = nullptr;
    // The item of the menu whose mnemonic is the character (any case).
    KSObject* (*findmnemonic)(KSStack* menu, char c) = nullptr;
    // The item (null: the current item) is picked and activated.
    void (*pickitem)(KSStack* menu, KSObject* item) = nullptr;
    // The menu reports the item under the pointer (label and number).
    void (*reportitem)(KSStack* menu) = nullptr;
};
extern KSMenuHooks KSmenuhooks;

// Engine lists and caches that refer to objects, and the classes the base
// defers to; each is installed by the code that keeps it. Null: the list
// or cache does not exist, so there is nothing to do.
struct KSObjectHooks {
    // The object is being destroyed: its sockets are closed, its undo
    // records are dropped.
    void (*closesockets)(KSObject* o) = nullptr;
    void (*dropundos)(KSObject* o) = nullptr;
    // The object is being destroyed: players made on it for one movie go.
    void (*dropplayers)(KSObject* o) = nullptr;
    // The object leaves the selection (deselecting it).
    void (*deselect)(KSObject* o) = nullptr;
    // The object is being destroyed: it leaves the selection without being
    // told, and the clipboard and drag data let go of it.
    void (*forgetselected)(KSObject* o) = nullptr;
    void (*droptransfer)(KSObject* o) = nullptr;
    // The pattern cache: the pixmap of an image id (seen from the object's
    // stack), taken, and given back.
    KSPixmap (*takepattern)(uint32_t imageid, KSObject* o) = nullptr;
    void (*releasepattern)(KSPixmap pixmap) = nullptr;
    // An owner group recomputes its rectangle from its children, told
    // whether the child is being moved or resized.
    bool (*resizegroup)(KSObject* group, bool moving) = nullptr;
    // The open stacks press the button whose accelerator is the key.
    bool (*doaccelerator)(uint32_t keycode) = nullptr;
    // The font record of a name, size and style.
    KSFont* (*loadfont)(const char* name, uint16_t size, uint16_t style) = nullptr;
    // An error no script took, said to the user in the error dialog when
    // one can show (a display, no dialog up); the object's stack looks for
    // the dialog first.
    void (*showerror)(KSObject* object, KSString text) = nullptr;
};
extern KSObjectHooks KSobjecthooks;

// The engine's own message names: where a message is recognised by
// identity, a name a script builds with the same text does not count.
extern const char* const KSidlemessage;
extern const char* const KSmousedownmessage;

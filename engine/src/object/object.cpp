#include "object/keysyms.h"
#include "object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "card.h"
#include "debugger.h"
#include "dispatch.h"
#include "enginestate.h"
#include "globalproperties.h"
#include "screen.h"
#include "scripterrors.h"
#include "stack.h"
#include "tooltip.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/utf8text.h"
#include "script/variable.h"

uint32_t KSlockmessages = 0;
KSStack* KSdefaultstack = nullptr;
KSStack* KSstaticstack = nullptr;
KSObject* KStargetobject = nullptr;
KSObject* KSerrordialogobject = nullptr;
bool KSdynamicpath = false;
KSObject* KSdynamicobject = nullptr;
bool KSmessagemessages = false;
bool KSfreescripts = true;
int32_t KSidlerate = 200;
const char* KScmdname = "wintermoot";
KSObject* KSscriptfilestack = nullptr;

uint16_t KSmodifierstate = 0;
int16_t KSmousex = 0;
int16_t KSmousey = 0;
KSStack* KSclickstack = nullptr;
int16_t KSclickx = 0;
int16_t KSclicky = 0;
uint32_t KSeventtime = 0;

KSStack* KSmenuobject = nullptr;
uint16_t KSmenudepth = 0;
KSObject* KSmenuowner = nullptr;
int16_t KSgrabx = 0;
int16_t KSgraby = 0;

KSMenuHooks KSmenuhooks;
KSObjectHooks KSobjecthooks;

namespace {

// An error posted to a target whose "errorDialog" may reach no handler:
// the engine then says it itself, in the line a run without a user
// interface writes. Reports posted while error dialogs are locked are not
// kept: the lock says that the scripts take them.
struct EngineReport {
    KSObject* target;
    std::string errors;
    std::string parseerrors;
    std::string line;
};
std::vector<EngineReport> enginereports;
constexpr size_t MAX_ENGINE_REPORTS = 256;

}  // namespace

const char* const KSidlemessage = "idle";
const char* const KSmousedownmessage = "mouseDown";

namespace {
// Nesting of KSObject::message, so that a failure is reported once, at the
// outermost level, where the error list holds the innermost position.
uint32_t messagedepth = 0;
}  // namespace

// ---- construction ---------------------------------------------------------

uint64_t KSobjectslive = 0;

KSObject::KSObject() { KSobjectslive++; }

KSObject::KSObject(const KSObject& o)
    : KSDLlist(),
      parent(o.parent ? o.parent : static_cast<KSObject*>(KSdefaultstack)),
      name(o.name),
      hasaname(o.hasaname),
      flags(o.flags),
      rect(o.rect),
      script(o.script),
      state(o.state & ~CS_SELECTED),
      fontindex(o.fontindex),
      textheight(o.textheight),
      colorset(o.colorset),
      altid(o.altid),
      borderwidth(o.borderwidth),
      shadowoffset(o.shadowoffset),
      ink(o.ink),
      extraflags(o.extraflags),
      opacity(o.opacity),
      tooltip(o.tooltip),
      colors(o.colors),
      colornames(o.colornames),
      patterns(o.patterns),
      patternpixmaps(o.patterns.size(), nullptr) {
    KSobjectslive++;
    // Property sets are copied with their elements.
    KSVariable* last = nullptr;
    for (KSVariable* v = o.propsets; v; v = v->next) {
        auto* c = new KSVariable();
        c->setownedname(v->name);
        c->value = v->value;
        if (last) last->next = c;
        else propsets = c;
        last = c;
    }
}

KSObject::~KSObject() {
    KSobjectslive--;
    while (opened) close();
    for (KSBreakpoint& b : KSbreakpoints)
        if (b.object == this) b.object = nullptr;
    if (KSerrorobject == this) KSerrorobject = nullptr;
    if (KStracedobject == this) KStracedobject = nullptr;
    if (KStargetobject == this) KStargetobject = nullptr;
    if (KSerrordialogobject == this) KSerrordialogobject = nullptr;
    std::erase_if(enginereports, [this](const EngineReport& r) { return r.target == this; });
    if (KSdynamicobject == this) KSdynamicobject = nullptr;
    if (KSmenuowner == this) KSmenuowner = nullptr;
    if (KSmenubar == this) KSmenubar = nullptr;
    if (KSscreen) KSscreen->forgetmenubar(this);
    if (KStooltip) KStooltip->cleartarget(this);
    ksforgetobject(this);
    // The pointer grab would route the next event to freed memory.
    if (KSdispatcher && static_cast<KSObject*>(KSdispatcher) != this && KSdispatcher->getgrabber() == this)
        KSdispatcher->cleargrab();
    if (KSobjecthooks.forgetselected) KSobjecthooks.forgetselected(this);
    if (state & CS_SELECTED) leaveselection();
    if (KSobjecthooks.droptransfer) KSobjecthooks.droptransfer(this);
    if (KSobjecthooks.closesockets) KSobjecthooks.closesockets(this);
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
    ksmarkinserted(this, KSfrontscripts);
    ksmarkinserted(this, KSbackscripts);
    if (KSobjecthooks.dropundos) KSobjecthooks.dropundos(this);
    if (KSobjecthooks.dropplayers) KSobjecthooks.dropplayers(this);
    if (KSobjectdestroyhook) KSobjectdestroyhook(this);
    delete handlers;
    delete handlernames;
    while (propsets) {
        KSVariable* n = propsets->next;
        delete propsets;
        propsets = n;
    }
}

void (*KSobjectdestroyhook)(KSObject*) = nullptr;

// ---- base operations ------------------------------------------------------

uint32_t KSObject::open() {
    uint8_t old = opened;
    if (opened < 255) opened++;
    if (old != 0) return old;
    kspathchanged();
    if (id == 0) {
        if (KSStack* s = getstack()) id = s->newid();
    }
    if (KSscreen) {
        // Only an image with a full colour table needs its colours matched
        // exactly; the roles of other objects may take the nearest.
        bool exact = gettype() == OT_IMAGE && colors.size() > 8;
        for (KSColor& c : colors) KSscreen->alloccolor(c, exact);
    }
    patternpixmaps.assign(patterns.size(), nullptr);
    if (KSobjecthooks.takepattern)
        for (size_t i = 0; i < patterns.size(); i++) patternpixmaps[i] = KSobjecthooks.takepattern(patterns[i], this);
    return old;
}

void KSObject::close() {
    if (opened == 0) return;
    if (--opened != 0) return;
    kspathchanged();
    if (state & CS_GRAB) mrelease(false, true);
    if (KSscreen)
        for (KSColor& c : colors) KSscreen->freecolor(c);
    releasepatterns();
    if (state & CS_SELECTED) leaveselection();
    if (KSfreescripts && running == 0 && handlers) {
        delete handlers;
        handlers = nullptr;
    }
}

void KSObject::releasepatterns() {
    for (KSPixmap& p : patternpixmaps) {
        if (p && KSobjecthooks.releasepattern) KSobjecthooks.releasepattern(p);
        p = nullptr;
    }
}

void KSObject::leaveselection() {
    if (KSobjecthooks.deselect) KSobjecthooks.deselect(this);
    // Without a selection list the bit is all there is to clear.
    state &= ~CS_SELECTED;
}

bool KSObject::kfocusnext(bool) {
    return (flags & F_TRAVERSAL_ON) && !(state & CS_KFOCUSED) && ((flags & F_VISIBLE) || KSshowinvisibles) &&
           !(flags & F_DISABLED);
}

bool KSObject::kfocusprev(bool b) { return kfocusnext(b); }

namespace {


// The message of a key that has one of its own, and the parameter it
// carries; false for other keys. An empty name: the key sends nothing.
bool specialkey(uint32_t keycode, uint16_t mods, const char*& mname, const char*& param) {
    param = nullptr;
    switch (keycode) {
    case XK_TAB: mname = "tabKey"; return true;
    case XK_RETURN: mname = "returnKey"; return true;
    case XK_KP_ENTER: mname = "enterKey"; return true;
    case XK_ESCAPE: mname = "escapeKey"; return true;
    case XK_DELETE: mname = mods & MS_SHIFT ? "cutKey" : "deleteKey"; return true;
    case XK_BACKSPACE: mname = mods & MS_OPTION ? "undoKey" : "backspaceKey"; return true;
    case XK_INSERT:
        mname = mods & MS_COMMAND ? "copyKey" : mods & MS_SHIFT ? "pasteKey" : "";
        return true;
    case XK_OSF_COPY: mname = "copyKey"; return true;
    case XK_OSF_CUT: mname = "cutKey"; return true;
    case XK_OSF_PASTE: mname = "pasteKey"; return true;
    case XK_OSF_UNDO: mname = "undoKey"; return true;
    case XK_OSF_HELP: mname = "help"; return true;
    case XK_LEFT: mname = "arrowKey"; param = "left"; return true;
    case XK_UP: mname = "arrowKey"; param = "up"; return true;
    case XK_RIGHT: mname = "arrowKey"; param = "right"; return true;
    case XK_DOWN: mname = "arrowKey"; param = "down"; return true;
    default: return false;
    }
}

// The editing message of command with a letter key, unless the emacs
// bindings own those keys.
const char* editkey(uint32_t keycode) {
    switch (keycode) {
    case 'c': case 'C': return "copyKey";
    case 'v': case 'V': return "pasteKey";
    case 'x': case 'X': return "cutKey";
    case 'z': case 'Z': return "undoKey";
    default: return nullptr;
    }
}

}  // namespace

bool KSObject::kdown(KSString key, uint32_t keycode) {
    char code[24];
    std::snprintf(code, sizeof code, "%d", int32_t(keycode));
    if (message_with("rawKeyDown", KSString(code)) == ES_NORMAL) return true;

    if (keycode >= XK_F1 && keycode <= XK_F35) {
        if (message_with("functionKey", int32_t(keycode - XK_F1 + 1)) == ES_NORMAL) return true;
        return keycode == XK_F1 && message_with("help", key) == ES_NORMAL;
    }

    uint16_t mods = KSmodifierstate;
    const char* mname;
    const char* param;
    if (specialkey(keycode, mods, mname, param)) {
        if (*mname) {
            KSExecStatus st = param ? message_with(mname, KSString(param)) : message(mname);
            if (st == ES_NORMAL) return true;
        }
        if (keycode == XK_TAB) {
            if (KSCard* card = getcard(0)) {
                if (mods & MS_SHIFT) card->kfocusprev(false);
                else card->kfocusnext(false);
            }
        }
    } else {
        std::string ch;
        if (keycode <= 255) {
            bool printable = key.length && (unsigned char)key.ptr[0] > 31 && !(mods & MS_COMMAND);
            ch.assign(1, printable ? key.ptr[0] : char(keycode));
        } else {
            ch = std::to_string(keycode);
        }
        const char* modified = mods & MS_COMMAND   ? "commandKeyDown"
                               : mods & MS_OPTION  ? "optionKeyDown"
                               : mods & MS_CONTROL ? "controlKeyDown"
                                                   : nullptr;
        if (modified) {
            if ((key.length || ch == " ") && message_with(modified, KSString(ch)) == ES_NORMAL) return true;
            if (KSobjecthooks.doaccelerator && KSobjecthooks.doaccelerator(keycode)) return true;
        } else if (key.length && message_with("keyDown", key) == ES_NORMAL) {
            return true;
        }
    }

    if (!KSemacskeybindings && (mods & MS_COMMAND))
        if (const char* edit = editkey(keycode))
            if (message(edit) == ES_NORMAL) return true;

    if (!(state & CS_GRAB)) return false;
    // The menu shown by this object takes the keys it knows.
    KSStack* menu = KSmenuobject;
    switch (keycode) {
    case XK_ESCAPE:
        mrelease(true, true);
        return true;
    case XK_RETURN:
    case XK_KP_ENTER:
    case ' ':
        mrelease(false, true);
        if (KSmenuhooks.pickitem) KSmenuhooks.pickitem(menu, nullptr);
        message_with("mouseUp", 1);
        return true;
    default: {
        char c = key.length ? key.ptr[0] : keycode <= 255 ? char(keycode) : '\0';
        KSObject* item = KSmenuhooks.findmnemonic && c ? KSmenuhooks.findmnemonic(menu, c) : nullptr;
        if (!item) return false;
        mrelease(false, true);
        if (KSmenuhooks.pickitem) KSmenuhooks.pickitem(menu, item);
        message_with("mouseUp", 1);
        return true;
    }
    }
}

bool KSObject::kup(KSString key, uint32_t keycode) {
    char code[16];
    std::snprintf(code, sizeof code, "%u", keycode);
    if (message_with("rawKeyUp", KSString(code)) == ES_NORMAL) return true;
    if (!key.length || (unsigned char)key.ptr[0] < 32 || key.ptr[0] == 127) return false;
    return message_with("keyUp", key) == ES_NORMAL;
}

namespace {

// A point of the object's stack window in another stack's window (window
// positions are their stacks' rectangles on the screen).
KSPoint towindow(KSObject* o, int32_t x, int32_t y, KSStack* target) {
    if (KSStack* own = o->getstack()) {
        x += own->getrect().x;
        y += own->getrect().y;
    }
    x -= target->getrect().x;
    y -= target->getrect().y;
    return KSPoint{int16_t(x), int16_t(y)};
}

bool onmenucard(KSStack* menu, KSPoint p) {
    KSCard* card = menu->getcurcard();
    return card && kspointinrect(card->getrect(), p.x, p.y);
}

}  // namespace

bool KSObject::grabpointer(KSStack* menu) {
    if (KSmenuobject) return false;
    KSmenuobject = menu;
    if (KSscreen) KSscreen->grabpointer(getwindow());
    if (KSmenuhooks.setgrab) KSmenuhooks.setgrab(this);
    state |= CS_GRAB;
    KSmenudepth++;
    KSmenuowner = this;
    KSgrabx = KSmousex;
    KSgraby = KSmousey;
    return true;
}

bool KSObject::mfocus(int16_t x, int16_t y) {
    if (!(state & CS_GRAB)) return false;
    if (KSStack* menu = KSmenuobject) {
        KSPoint p = towindow(this, x, y, menu);
        menu->mfocus(p.x, p.y);
    }
    return true;
}

void KSObject::mfocuschild(KSControl* c) {
    if (parent) parent->mfocuschild(c);
}

bool KSObject::mdown(uint16_t which) {
    if (!(state & CS_GRAB)) return false;
    if (KSStack* menu = KSmenuobject) {
        // The hot spot of the pointer is one pixel inside its image.
        int32_t x = KSmousex - 1;
        int32_t y = KSmousey - 1;
        if (onmenucard(menu, towindow(this, x, y, menu))) {
            state |= CS_MENU_ATTACHED;
            menu->mdown(which);
            return true;
        }
        if (KSmenuhooks.cascadebutton && KSmenuhooks.buttonmenu) {
            KSStack* m = menu;
            for (uint32_t depth = 0; depth < 256; depth++) {
                KSObject* button = KSmenuhooks.cascadebutton(m);
                KSStack* sub = button ? KSmenuhooks.buttonmenu(button) : nullptr;
                if (!sub || sub == m) break;
                if (onmenucard(sub, towindow(this, x, y, sub))) {
                    state |= CS_MENU_ATTACHED;
                    return true;
                }
                m = sub;
            }
        }
    }
    mrelease(false, true);
    state &= ~CS_MENU_ATTACHED;
    return false;
}

bool KSObject::mup(uint16_t which) {
    if (!(state & CS_GRAB)) return false;
    // A click on the menu's title leaves the menu open.
    if (std::abs(KSmousex - KSgrabx) < KSdoubleclickdelta && std::abs(KSmousey - KSgraby) < KSdoubleclickdelta)
        return true;
    state &= ~CS_MENU_ATTACHED;
    KSStack* menu = KSmenuobject;
    KSObject* cascade = menu && KSmenuhooks.cascadebutton ? KSmenuhooks.cascadebutton(menu) : nullptr;
    if (cascade) {
        cascade->mup(which);
        mrelease(true, true);
    } else {
        mrelease(true, true);
        if (menu && KSmenuhooks.reportitem) KSmenuhooks.reportitem(menu);
    }
    return true;
}

bool KSObject::isunobscured(KSControl* child, const KSRectangle& r) {
    return parent ? parent->isunobscured(child, r) : true;
}

bool KSObject::within(const KSRectangle& r) {
    if (!KSshowinvisibles && !getinheritedvisible()) return false;
    KSRectangle i = ksintersectrect(rect, r);
    return i.width != 0 && i.height != 0;
}

void KSObject::redraw(const KSRectangle&) {
    std::fprintf(stderr, "Object: ERROR tried to redraw object %s\n", name.c_str());
}

bool KSObject::cut() {
    std::fprintf(stderr, "Object: ERROR tried to cut %s\n", name.c_str());
    return false;
}

void KSObject::copy() { std::fprintf(stderr, "Object: ERROR tried to copy %s\n", name.c_str()); }

bool KSObject::del() {
    std::fprintf(stderr, "Object: ERROR tried to delete %s\n", name.c_str());
    return false;
}

void KSObject::paste(KSObject**) {
    std::fprintf(stderr, "Object: ERROR tried to paste %s\n", name.c_str());
}

void KSObject::undo(KSUndoRecord*) {
    std::fprintf(stderr, "Object: ERROR tried to undo %s\n", name.c_str());
}

KSStack* KSObject::getstack() { return parent ? parent->getstack() : KSdefaultstack; }

void KSObject::mrelease(bool up, bool release) {
    if (!(state & CS_GRAB)) return;
    if (KSscreen) KSscreen->ungrabpointer();
    state &= ~CS_GRAB;
    if (KSmenuhooks.cleargrab) KSmenuhooks.cleargrab(this);
    redraw(rect);
    if (KSStack* menu = KSmenuobject) {
        if (up && !(state & CS_MENU_ATTACHED) && KSmenuhooks.losefocus) KSmenuhooks.losefocus(menu);
        if (KSmenuhooks.cascadebutton)
            if (KSObject* cascade = KSmenuhooks.cascadebutton(menu)) cascade->mrelease(up, release);
        menu->close();
    }
    KSmenuobject = nullptr;
    if (KSmenudepth) KSmenudepth--;
    if (KSmenuowner == this) KSmenuowner = nullptr;
}

// ---- fonts, placement, windows --------------------------------------------

namespace {
// The dispatcher's font: what every stack without a font of its own shows.
constexpr const char* DEFAULT_FONT_NAME = "helvetica";
constexpr uint16_t DEFAULT_FONT_SIZE = 14;
constexpr uint16_t DEFAULT_FONT_STYLE = 85;  // plain
}  // namespace

void KSObject::getfontattrs(const char*& fontname, uint16_t& height, uint16_t& size, uint16_t& style,
                            KSFont*& font) {
    fontname = DEFAULT_FONT_NAME;
    size = DEFAULT_FONT_SIZE;
    style = DEFAULT_FONT_STYLE;
    // An object whose font table entry is missing shows its owner's font.
    for (KSObject* o = this;;) {
        if (o->flags & F_FONT) {
            KSStack* s = o->getstack();
            if (s && o->fontindex < s->getfonts().size()) {
                const KSStackFont& f = s->getfonts()[o->fontindex];
                fontname = f.name.c_str();
                size = f.size;
                style = f.style;
                break;
            }
        }
        if (o->parent && o->parent == KSdispatcher) break;
        KSObject* owner = o->parent ? o->parent : static_cast<KSObject*>(KSdefaultstack);
        if (!owner || owner == o) break;
        o = owner;
    }
    font = KSobjecthooks.loadfont ? KSobjecthooks.loadfont(fontname, size, style) : nullptr;
    height = textheight ? textheight : uint16_t(uint32_t(size) * 4 / 3);
}

KSFont* KSObject::getfontstruct() {
    const char* fontname;
    uint16_t height, size, style;
    KSFont* font;
    getfontattrs(fontname, height, size, style, font);
    return font;
}

void KSObject::positionrel(const KSRectangle& r, uint32_t horizontal, uint32_t vertical) {
    // Centring halves the signed difference by an arithmetic shift, so an
    // odd difference puts the extra pixel on the same side either way.
    switch (horizontal) {
    case 1: rect.x = int16_t(r.x - rect.width); break;
    case 2: rect.x = r.x; break;
    case 3: rect.x = int16_t(r.x - ((int32_t(rect.width) - int32_t(r.width)) >> 1)); break;
    case 4: rect.x = int16_t(r.right() - rect.width); break;
    case 5: rect.x = int16_t(r.right()); break;
    default: break;
    }
    switch (vertical) {
    case 6: rect.y = int16_t(r.y - rect.height); break;
    case 7: rect.y = r.y; break;
    case 8: rect.y = int16_t(r.y - ((int32_t(rect.height) - int32_t(r.height)) >> 1)); break;
    case 9: rect.y = int16_t(r.bottom() - rect.height); break;
    case 10: rect.y = int16_t(r.bottom()); break;
    default: break;
    }
}

bool KSObject::resizeparent() {
    if (!parent || parent->gettype() != OT_GROUP || !KSobjecthooks.resizegroup) return false;
    return KSobjecthooks.resizegroup(parent, (state & (CS_MOVE | CS_SIZE)) != 0);
}

// Stacks do not open windows of their own yet.
KSWindow KSObject::getwindow() { return nullptr; }

bool KSObject::getinheritedvisible() const {
    if (!(flags & F_VISIBLE)) return false;
    for (KSObject* p = parent; p && p->gettype() == OT_GROUP; p = p->parent)
        if (!(p->flags & F_VISIBLE)) return false;
    return true;
}

KSCard* KSObject::getcard(uint32_t cardid) {
    KSStack* s = getstack();
    if (!s) return nullptr;
    return s->getcardbyid(cardid);
}

std::string KSObject::getlongid() {
    std::string s = gettypestring();
    s += " id ";
    s += std::to_string(id);
    if (parent && parent != KSdispatcher) {
        s += " of ";
        s += parent->getlongid();
    }
    return s;
}

bool KSObject::setscript(KSString text) {
    script.assign(text.ptr ? text.ptr : "", text.length);
    setflag(!script.empty(), F_SCRIPT);
    handlerbits &= ~HH_DEAD_SCRIPT;
    kspathchanged();
    return parsescript(true, true);
}

// ---- the message path -----------------------------------------------------

KSExecStatus KSObject::message(const char* name, KSParameter* params, bool changedefault, bool send) {
    return message(KSString(name), params, changedefault, send);
}

KSExecStatus KSObject::message(KSString mname, KSParameter* params, bool changedefault, bool send) {
    KSStack* stack = getstack();
    if (KSlockmessages || KSexittotop || (state & CS_NO_MESSAGES) || !parent ||
        ((flags & F_DISABLED) && KScurtool == TOOL_BROWSE && !send))
        return ES_NOT_HANDLED;
    // While the button is held, "mouseStillDown" is sent from the idle timer.
    if (mname.ptr == KSmousedownmessage && (handlerbits & HH_MOUSE_STILL_DOWN) && KSscreen)
        KSscreen->addmessage(this, KSidlemessage, uint16_t(KSidlerate));

    KSStack* olddefault = KSdefaultstack;
    KSObject* oldtarget = KStargetobject;
    if (changedefault) {
        KSdefaultstack = stack;
        KStargetobject = this;
    }
    bool olddynamic = KSdynamicpath;
    KSdynamicpath = false;
    messagedepth++;

    KSExecStatus stat;
    if (KSabortkeyhook && KSabortkeyhook()) {
        KSerrorobject = this;
        stat = ES_ERROR;
    } else {
        KSdebugcontext = 65535;
        stat = kssendinserted(HT_MESSAGE, mname, params);
        if (stat == ES_NOT_HANDLED || stat == ES_PASS) {
            uint32_t t = gettype();
            bool throughcard = t == OT_CARD || (t != OT_GROUP && parent && parent->gettype() == OT_CARD);
            stat = handle(HT_MESSAGE, mname, params, true, throughcard);
        }
    }

    messagedepth--;
    if (!(changedefault && send && KSdefaultstack != stack)) KSdefaultstack = olddefault;
    KStargetobject = oldtarget;
    KSdynamicpath = olddynamic;

    // A wait or a statement that ends because the engine is quitting
    // unwinds its handlers; quitting is no error to report.
    if (stat == ES_ERROR && KSerrorlock == 0 && KStrydepth == 0 && !KSquit) {
        if (KSnoui) {
            // Reported once, where the list still holds the innermost
            // position, then forgotten: at the outermost message, or at a
            // message the engine sent, whose sender goes on regardless. The
            // send command fails with the message, so its caller reports.
            if (messagedepth == 0 || !send) {
                ksprintscripterror(false, KSerrorobject);
                KSerrorreported = true;
                KSeerror->clear();
                KSperror->clear();
            }
        } else if (!send) {
            senderror();
        }
    } else if (!send && KSresultvar) {
        // Including an error nobody reports because errors are locked.
        KSresultvar->clear();
    }
    return stat;
}

namespace {

// What the error list's chosen line says: the table's text for its code,
// with the note on the token replaced by the token itself (or dropped when
// the line has none). A line that holds no code (a thrown value) is shown
// as it stands.
std::string errortext(bool parse, std::string_view errorline) {
    std::string_view fields[4];
    size_t n = 0;
    std::string_view rest = errorline;
    while (n < 3) {
        size_t comma = rest.find(',');
        fields[n++] = rest.substr(0, comma);
        if (comma == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    bool hastoken = n == 3 && !rest.empty();
    uint32_t code = 0;
    bool numeric = !fields[0].empty() && fields[0].size() <= 5 &&
                   std::all_of(fields[0].begin(), fields[0].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) code = uint32_t(std::strtoul(std::string(fields[0]).c_str(), nullptr, 10));
    const char* table = !numeric || code > 0xFFFF ? nullptr
                        : parse                   ? ksparseerrortext(uint16_t(code))
                                                  : ksexecerrortext(uint16_t(code));
    if (!table) return std::string(errorline);
    std::string text = table;
    size_t note = text.find(" (token:");
    if (note != std::string::npos) {
        size_t close = text.find(')', note);
        size_t end = close == std::string::npos ? text.size() : close + 1;
        std::string token = hastoken ? " (" + std::string(rest) + ")" : std::string();
        text.replace(note, end - note, token);
    }
    return text;
}

}  // namespace

std::string ksscripterrorline(bool parse, KSString errors, uint32_t line, uint32_t column, KSObject* object) {
    // The line with the position reported, else the first.
    std::string_view all = errors.view();
    std::string_view chosen;
    for (std::string_view rest = all; !rest.empty();) {
        size_t lf = rest.find('\n');
        std::string_view l = rest.substr(0, lf);
        if (chosen.empty()) chosen = l;
        size_t c1 = l.find(','), c2 = c1 == std::string_view::npos ? c1 : l.find(',', c1 + 1);
        if (c2 != std::string_view::npos && l.substr(c1 + 1, c2 - c1 - 1) != "0") {
            chosen = l;
            break;
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    std::string out = KScmdname;
    out += parse ? ": Script parsing error at line " : ": Script execution error at line ";
    out += std::to_string(line);
    out += ", column ";
    out += std::to_string(column);
    if (!chosen.empty()) {
        out += ": ";
        out += errortext(parse, chosen);
    }
    if (object && object == KSscriptfilestack) {
        out += " in the script file";
    } else if (object) {
        KSExecContext name;
        object->names(P_NAME + P_LONG, name);
        if (name.gettext().length) {
            out += " in ";
            out += name.gettext().view();
        }
    }
    return out;
}

void ksprintscripterror(bool parse, KSObject* object) {
    KSError* list = parse ? KSperror : KSeerror;
    uint32_t line = 0, column = 0;
    list->geterrorloc(line, column);
    std::string text = ksscripterrorline(parse, list->getsvalue(), line, column, object);
    text += '\n';
    std::string buffer;
    std::string_view out = ksterminaltext(text, buffer);
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void KSObject::appendparam(KSParameter**& tail, KSString text) {
    *tail = new KSParameter(text);
    tail = &(*tail)->next;
}

void KSObject::appendparam(KSParameter**& tail, double number) {
    auto* p = new KSParameter();
    p->value.setnumber(number);
    *tail = p;
    tail = &p->next;
}

KSExecStatus KSObject::sendparams(const char* n, KSParameter* params) {
    KSExecStatus s = message(n, params, true, false);
    KSParameter::deletechain(params);
    return s;
}

// Kept out of handle: its text would otherwise take room on the machine
// stack at every level of script recursion.
void KSObject::adderror353() {
    std::string longid = getlongid();
    KSeerror->add(EE_OBJECT_HANDLER, 0, 0, KSString(longid));
}

[[gnu::noinline]] void kssendmessagetrace(KSObject* o, bool handled, uint8_t kind, KSString mname) {
    static const char* const kinds[] = {"undefined", "message", "function", "getprop", "setprop"};
    if (!o) return;
    // The trace's own handlers are not traced, and leave the result alone.
    KSmessagemessages = false;
    KSValue saved = KSresultvar ? KSresultvar->read() : KSValue();
    std::string name(mname.view());
    o->message_with(handled ? "messageHandled" : "messageNotHandled", KSString(kinds[kind < 5 ? kind : 0]),
                    KSString(name));
    if (KSresultvar) {
        KSresultvar->clear();
        KSresultvar->value = saved;
    }
    KSmessagemessages = true;
}

// A handler of the trace stack reached by a message while no debugger holds
// the engine runs traced: every line sends "trace". The call that switched
// tracing on switches it off again and tells the debugger "traceDone", which
// the end of the event then need not tell again; when the debugger aborted
// the scripts, no message goes out until they have unwound, and the end of
// the event tells it.
[[gnu::noinline]] static KSExecStatus calltraced(KSObject* o, KSHandler* h, KSHandlerlist* hl,
                                                 KSParameter* params) {
    kssettracing(true);
    KSExecStatus stat = h->call(o, hl, params);
    kssettracing(false);
    if (KSexittotop) {
        if (!KStracedobject) KStracedobject = o;
        return stat;
    }
    KStracedobject = nullptr;
    kstelltracedone(o);
    return stat;
}

KSExecStatus KSObject::handle(uint8_t kind, KSString mname, KSParameter* params, bool pass, bool throughcard) {
    // A compiled script that is current needs no visit to parsescript; a
    // script insert checked compiles only for a message it answers.
    if ((!handlers || !parent || script.empty() || (handlerbits & HH_DEAD_SCRIPT)) &&
        !(handlernames && !handlers && !handlernames->has(kind, mname)))
        parsescript(true, false);
    KSExecStatus stat = ES_NOT_HANDLED;
    if (ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, 0, 0);
        KSerrorobject = this;
        return ES_ERROR;
    }
    if (handlers) {
        if (KSHandler* h = handlers->findhandler(kind, mname)) {
            // Counted as running first: a trace handler that sets the script
            // leaves this handler list in place.
            running++;
            if (KSmessagemessages) kssendmessagetrace(this, true, kind, mname);
            if (KStracestack && KStracereturn && !KStracing && !KSsendingtracedone && getstack() == KStracestack)
                stat = calltraced(this, h, handlers, params);
            else
                stat = h->call(this, handlers, params);
            if (stat == ES_ERROR) adderror353();
            running--;
        }
    }
    if (pass && parent && (stat == ES_PASS || stat == ES_NOT_HANDLED))
        stat = passon(stat, kind, mname, params, throughcard);
    if (stat == ES_ERROR && !KSerrorobject) KSerrorobject = this;
    return stat;
}

KSExecStatus KSObject::passon(KSExecStatus stat, uint8_t kind, KSString mname, KSParameter* params,
                              bool throughcard) {
    // A stack on its way to its owner first offers the message to the
    // stacks in use; the test sits here, after the handler ran (which may
    // have started using one), so that a stack's own step adds no frame to
    // every script call.
    if (!KSusing.empty() && gettype() == OT_STACK)
        return static_cast<KSStack*>(this)->passtousing(stat, kind, mname, params, throughcard);
    KSExecStatus up = parent->handle(kind, mname, params, true, throughcard);
    return stat == ES_PASS && up == ES_NOT_HANDLED ? stat : up;
}

// Whether a message sent from the object reaches the backgrounds of its card.
static bool throughcardfrom(KSObject* o) {
    uint32_t t = o->gettype();
    return t == OT_CARD || (t != OT_GROUP && o->getparent() && o->getparent()->gettype() == OT_CARD);
}

KSExecStatus KSObject::handlefound(KSHandler* h, const KSCallSite& site) {
    if (ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, 0, 0);
        KSerrorobject = this;
        return ES_ERROR;
    }
    // A call from a script: the path it takes is dynamic while a dynamic
    // object is set, also for what the handler passes on.
    bool olddynamic = KSdynamicpath;
    KSdynamicpath = KSdynamicobject != nullptr;
    running++;
    if (KSmessagemessages) kssendmessagetrace(this, true, site.kind, site.name);
    KSExecStatus stat = h->call(this, handlers, site.params);
    running--;
    if (stat != ES_NORMAL && stat != ES_EXIT_HANDLER) stat = foundended(stat, site.kind, site.name, site.params);
    KSdynamicpath = olddynamic;
    return stat;
}

// What a handler found by a call site leaves that is not a plain end: the
// error's object, or the rest of the path for what it passes.
KSExecStatus KSObject::foundended(KSExecStatus stat, uint8_t kind, KSString mname, KSParameter* params) {
    if (stat == ES_ERROR) adderror353();
    if (parent && (stat == ES_PASS || stat == ES_NOT_HANDLED))
        stat = passon(stat, kind, mname, params, throughcardfrom(this));
    if (stat == ES_ERROR && !KSerrorobject) KSerrorobject = this;
    return stat;
}

namespace {
// The messages the engine sends an object of its own accord only when its
// compiled script handles them, and the handler bit that says so.
struct FlaggedHandler {
    const char* name;
    uint8_t bit;
};
constexpr FlaggedHandler flaggedhandlers[] = {
    {"idle", HH_IDLE}, {"mouseWithin", HH_MOUSE_WITHIN}, {"mouseStillDown", HH_MOUSE_STILL_DOWN}};
}  // namespace

bool KSObject::parsescript(bool report, bool force) {
    if (!force && (handlerbits & HH_DEAD_SCRIPT)) return false;
    if (script.empty() || !parent) {
        if (script.empty()) {
            delete handlernames;
            handlernames = nullptr;
        }
        handlerbits = 0;
        return true;
    }
    if (!force && handlers) return true;
    delete handlernames;
    handlernames = nullptr;
    if (KSscreen) KSscreen->cancelmessage(this, KSidlemessage);
    handlerbits = 0;
    if (!handlers) handlers = new KSHandlerlist();
    else if (running) {
        // A running script keeps its handler list; the new one replaces it
        // when the old one is no longer in use.
        handlers = new KSHandlerlist();
    }
    if (handlers->parse(this, KSString(script)) != PS_NORMAL) {
        handlerbits |= HH_DEAD_SCRIPT;
        if (report && parent) {
            std::string longid = getlongid();
            KSperror->add(PE_SCRIPT, 0, 0, KSString(longid));
            KSString errors = KSperror->getsvalue();
            std::string text(errors.ptr ? errors.ptr : "", errors.length);
            // Said once for each compile: on standard error without a user
            // interface; with one, reported as a run-time error is, so that
            // the error dialog shows it (and says it on standard error)
            // unless a script takes "errorDialog".
            if (KSerrorlock == 0) {
                if (KSnoui || !KSerrordialoghook) {
                    ksprintscripterror(true, this);
                    if (KSnoui) KSerrorreported = true;
                } else {
                    KSObject* olderror = KSerrorobject;
                    KSerrorobject = this;
                    KSerrordialoghook(KSerrordialogobject ? KSerrordialogobject : this, KSString(), KSString(text));
                    KSerrorobject = olderror;
                }
            }
            KSperror->clear();
            message_with("scriptParsingError", KSString(text));
        }
        delete handlers;
        handlers = nullptr;
        return false;
    }
    for (const FlaggedHandler& f : flaggedhandlers)
        if (handlers->findhandler(HT_MESSAGE, KSString(f.name))) handlerbits |= f.bit;
    if ((handlerbits & HH_IDLE) && opened && KSscreen) KSscreen->addmessage(this, KSidlemessage, uint16_t(KSidlerate));
    return true;
}

bool KSObject::checkscript() {
    if (handlers || handlernames || script.empty() || !parent || (handlerbits & HH_DEAD_SCRIPT))
        return parsescript(false);
    auto* names = new KSHandlerNames;
    KSHandlerlist check;
    if (check.parse(this, KSString(script), names) != PS_NORMAL) {
        delete names;
        handlerbits |= HH_DEAD_SCRIPT;
        return false;
    }
    // Handlers the engine calls on its own are asked for by bits a compile
    // sets (flaggedhandlers): such a script is compiled now, as before.
    for (const FlaggedHandler& f : flaggedhandlers)
        if (names->has(HT_MESSAGE, KSString(f.name))) {
            delete names;
            return parsescript(false);
        }
    handlernames = names;
    return true;
}

void (*KSerrordialoghook)(KSObject* target, KSString errors, KSString parseerrors) = nullptr;

const char KSnourllibrary[] = "URL library not found";

void ksurlmessageanswered(KSExecStatus status) {
    if (status == ES_NOT_HANDLED || status == ES_PASS) kssetresult(KSnourllibrary);
}

// A URL message goes as a sent message: the result its handler leaves (the
// error text of a failed transfer) stays for the script that used the URL.
KSExecStatus kssendurlmessage(KSObject* o, const char* name, KSString first, const KSString* second) {
    auto* params = new KSParameter(first);
    if (second) params->next = new KSParameter(*second);
    uint32_t oldlock = KSlockmessages;
    KSlockmessages = 0;
    KSExecStatus st = o->message(KSString(name), params, true, true);
    KSlockmessages = oldlock;
    KSParameter::deletechain(params);
    ksurlmessageanswered(st);
    // A failing handler is reported as for any message the engine sends:
    // the script that used the URL goes on.
    if (st == ES_ERROR && KSerrorlock == 0 && KStrydepth == 0 && !KSquit && !KSeerror->isempty()) {
        if (KSnoui) {
            ksprintscripterror(false, KSerrorobject);
            KSerrorreported = true;
            KSeerror->clear();
            KSperror->clear();
        } else {
            o->senderror();
        }
    }
    return st;
}

void ksgeturlfromscripts(KSExecContext& ctxt) {
    KSObject* o = ctxt.object;
    if (!o) {
        ctxt.clear();
        return;
    }
    // What an earlier transfer left must not pass for this one's contents
    // when no handler answers.
    if (KSurlresultvar) KSurlresultvar->clear();
    kssendurlmessage(o, "getURL", ctxt.gettext(), nullptr);
    if (!KSurlresultvar || KSurlresultvar->value.format() == VF_UNDEFINED) ctxt.clear();
    else ctxt.value = KSurlresultvar->value;
}

void ksputurltoscripts(KSExecContext& url, KSExecContext& data) {
    KSObject* o = url.object;
    if (!o) return;
    KSString u = url.gettext();
    kssendurlmessage(o, "putURL", data.gettext(), &u);
}

namespace {

// Where the error list says the error happened: its first line with a
// position.
void errorposition(std::string_view errors, uint32_t& line, uint32_t& column) {
    line = column = 0;
    while (!errors.empty()) {
        size_t lf = errors.find('\n');
        std::string_view l = errors.substr(0, lf);
        size_t c1 = l.find(',');
        size_t c2 = c1 == std::string_view::npos ? c1 : l.find(',', c1 + 1);
        if (c2 != std::string_view::npos) {
            uint32_t n = uint32_t(std::strtoul(std::string(l.substr(c1 + 1, c2 - c1 - 1)).c_str(), nullptr, 10));
            if (n != 0) {
                line = n;
                column = uint32_t(std::strtoul(std::string(l.substr(c2 + 1)).c_str(), nullptr, 10));
                return;
            }
        }
        if (lf == std::string_view::npos) return;
        errors.remove_prefix(lf + 1);
    }
}

// The report of the "errorDialog" this object just heard, taken off the
// list; the line to say when nothing took it.
std::optional<std::string> takereport(KSObject* target, KSParameter* params) {
    std::string errors, parseerrors;
    if (params) {
        KSExecContext ep;
        if (params->eval(ep) == ES_NORMAL) errors = ep.gettext().view();
        KSExecContext pp;
        if (params->next && params->next->eval(pp) == ES_NORMAL) parseerrors = pp.gettext().view();
    }
    for (auto it = enginereports.begin(); it != enginereports.end(); ++it)
        if (it->target == target && it->errors == errors && it->parseerrors == parseerrors) {
            std::string line = std::move(it->line);
            enginereports.erase(it);
            return line;
        }
    return std::nullopt;
}

// An error no script took: on standard error as in a run without a user
// interface, and in the error dialog when one can show.
void sayerror(KSObject* object, const std::string& line) {
    std::string text = line + '\n';
    std::string buffer;
    std::string_view out = ksterminaltext(text, buffer);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    KSerrorreported = true;
    if (!KSobjecthooks.showerror) return;
    // The dialog says the error without the program's name.
    std::string prefix = std::string(KScmdname) + ": ";
    std::string shown = line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line;
    KSobjecthooks.showerror(object, KSString(shown));
}

}  // namespace

void ksposterrordialog(KSObject* target, KSString errors, KSString parseerrors) {
    if (!KSscreen || !target) return;
    std::string e(errors.view());
    std::string p(parseerrors.view());
    // Runs without a user interface have said it already; a report of
    // nothing (an event's second look at a list already reported) says
    // nothing. The engine says an execution error, or else the script
    // that did not compile.
    bool parse = e.empty();
    if (!KSlockerrors && !KSnoui && !(parse ? p : e).empty()) {
        uint32_t line, column;
        errorposition(parse ? p : e, line, column);
        KSObject* failed = KSerrorobject ? KSerrorobject : target;
        // A report whose message a script cancelled is never taken: the
        // oldest go once there are more than any run keeps waiting.
        if (enginereports.size() >= MAX_ENGINE_REPORTS) enginereports.erase(enginereports.begin());
        enginereports.push_back(
            {target, e, p, ksscripterrorline(parse, parse ? parseerrors : errors, line, column, failed)});
    }
    KSscreen->delaymessage(target, ksstrdup("errorDialog"), e.c_str(), parseerrors.length ? p.c_str() : nullptr);
}

void KSObject::senderror() {
    std::string perrors;
    bool hasperrors = !KSperror->isempty();
    if (hasperrors) {
        std::string longid = KSerrorobject ? KSerrorobject->getlongid() : getlongid();
        KSperror->add(PE_SCRIPT, 0, 0, KSString(longid));
        KSString t = KSperror->getsvalue();
        perrors.assign(t.ptr ? t.ptr : "", t.length);
        KSperror->clear();
    }
    if (!KSerrorobject) KSerrorobject = this;
    KSString e = KSeerror->getsvalue();
    std::string errors(e.ptr ? e.ptr : "", e.length);
    KSObject* target = KSerrordialogobject ? KSerrordialogobject : KSerrorobject;
    if (KSerrordialoghook) KSerrordialoghook(target, KSString(errors), KSString(perrors));
    KSeerror->clear();
    KSerrorobject = nullptr;
}

bool KSObject::domess(KSString text) {
    std::string wrapped = "on message\n";
    wrapped.append(text.ptr ? text.ptr : "", text.length);
    wrapped += "\nend message\n";
    auto* hl = new KSHandlerlist();
    KSerrorlock++;
    KSReaderStatus st = hl->parse(this, KSString(wrapped));
    KSerrorlock--;
    if (st != PS_NORMAL) {
        delete hl;
        return false;
    }
    KSObject* oldtarget = KStargetobject;
    KStargetobject = this;
    bool oldlock = KSlockerrors;
    KSlockerrors = true;
    KSExecStatus stat = ES_ERROR;
    if (KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("message"))) {
        KSExecContext ctx(this, hl, h);
        stat = h->exec(ctx, nullptr);
    }
    KSlockerrors = oldlock;
    KStargetobject = oldtarget;
    delete hl;
    if (stat != ES_NORMAL) {
        KSeerror->clear();
        return false;
    }
    return true;
}

bool KSObject::eval(KSString expression, KSExecContext& ep) {
    std::string wrapped = "on eval\nreturn ";
    wrapped.append(expression.ptr ? expression.ptr : "", expression.length);
    wrapped += "\nend eval\n";
    auto* hl = new KSHandlerlist();
    KSerrorlock++;
    KSReaderStatus st = hl->parse(this, KSString(wrapped));
    KSerrorlock--;
    KSHandler* h = st == PS_NORMAL ? hl->findhandler(HT_MESSAGE, KSString("eval")) : nullptr;
    KSExecStatus stat = ES_ERROR;
    if (h) {
        // The expression runs as this object's own: calls in it start their
        // search at this object's script and go up its message path, and
        // "me" is this object.
        KSObject* oldtarget = KStargetobject;
        KStargetobject = this;
        KSObject* oldobject = ep.object;
        KSHandlerlist* oldhl = ep.handlerlist;
        KSHandler* oldh = ep.handler;
        ep.object = this;
        ep.handlerlist = hl;
        ep.handler = h;
        bool oldlock = KSlockerrors;
        KSlockerrors = true;
        stat = h->exec(ep, nullptr);
        KSlockerrors = oldlock;
        ep.object = oldobject;
        ep.handlerlist = oldhl;
        ep.handler = oldh;
        KStargetobject = oldtarget;
    }
    delete hl;
    if (stat == ES_NORMAL) {
        ep.value = KSresultvar->value;
        if (ep.value.format() == VF_UNDEFINED) ep.value.setempty();
        return true;
    }
    ep.setstaticcstring("Error parsing expression\n");
    return false;
}

void KSObject::timer(const char* mname, KSParameter* params) {
    if (mname == KSidlemessage) {
        if (!opened || !(handlerbits & HH_IDLE) || KScurtool != TOOL_BROWSE) return;
        KSExecStatus stat = message(mname, nullptr, true, true);
        if (stat == ES_ERROR) senderror();
        else if (KSscreen) KSscreen->addmessage(this, KSidlemessage, uint16_t(KSidlerate));
        return;
    }
    KSpassed = false;
    KSExecStatus stat = message(mname, params, true, true);
    if (std::strcmp(mname, "errorDialog") == 0) {
        // A report the engine posted that no handler took, or that one
        // passed, is said by the engine.
        std::optional<std::string> report = takereport(this, params);
        if (report && (stat == ES_NOT_HANDLED || stat == ES_PASS)) sayerror(this, *report);
    }
    if (stat == ES_NOT_HANDLED && !KSpassed) {
        std::string line = mname;
        if (params) {
            KSExecContext ep;
            if (params->eval(ep) == ES_NORMAL) {
                line += ' ';
                KSString t = ep.gettext();
                line.append(t.ptr ? t.ptr : "", t.length);
            }
        }
        if (!domess(KSString(line))) stat = ES_ERROR;
    }
    if (stat == ES_ERROR && std::strcmp(mname, "errorDialog") != 0 && !KSnoui) senderror();
}

void KSObject::editscript() {
    std::string longid = getlongid();
    if (KSCard* c = getcard(0)) c->message_with("editScript", KSString(longid));
}

void KSObject::help() { message("help"); }

// Command and function calls from a script: the front scripts first, then
// the path from the running object.
namespace {

KSExecStatus sendalongpath(KSExecContext& ep, uint8_t kind, KSString mname, KSParameter* params) {
    bool olddynamic = KSdynamicpath;
    KSdynamicpath = KSdynamicobject != nullptr;
    KSObject* o = ep.object;
    KSExecStatus stat = o->handle(kind, mname, params, true, throughcardfrom(o));
    KSdynamicpath = olddynamic;
    return stat;
}

[[gnu::noinline]] KSExecStatus sendthroughfront(KSExecContext& ep, uint8_t kind, KSString mname,
                                                KSParameter* params) {
    KSExecStatus stat = kssendinserted(kind, mname, params);
    if (stat != ES_PASS && stat != ES_NOT_HANDLED) return stat;
    return sendalongpath(ep, kind, mname, params);
}
}  // namespace

namespace {
// Notes in the site what the path from the object reaches first for the
// name: the handler of the object's own compiled script when nothing comes
// before it (no front scripts, a script that is current, the common step),
// otherwise null (take the walk).
[[gnu::noinline]] void noteanswer(KSObject* o, uint8_t kind, KSString mname, KSCallSite& site) {
    KSHandlerlist* list = o->gethandlers();
    site.object = o;
    site.handler = list && !KSfrontscripts && o->scriptcurrent() && o->plainhandle()
                       ? list->findhandler(kind, mname)
                       : nullptr;
    site.epoch = KSpathepoch;
}

[[gnu::noinline]] KSExecStatus sendfromsite(KSExecContext& ep, uint8_t kind, KSString mname, KSParameter* params,
                                            KSCallSite& site) {
    if (site.epoch != KSpathepoch || site.object != ep.object) noteanswer(ep.object, kind, mname, site);
    if (site.handler) return ep.object->handlefound(site.handler, site);
    if (KSfrontscripts) return sendthroughfront(ep, kind, mname, params);
    return sendalongpath(ep, kind, mname, params);
}
}  // namespace

// One comparison of the epoch (and of the object, for a script that more
// than one object runs) decides whether the site's answer still stands.
KSExecStatus kssendfromobject(KSExecContext& ep, uint8_t kind, KSString mname, KSParameter* params,
                              KSCallSite& site) {
    if (site.epoch == KSpathepoch && site.object == ep.object && site.handler)
        return ep.object->handlefound(site.handler, site);
    return sendfromsite(ep, kind, mname, params, site);
}

// ---- front and back scripts -----------------------------------------------

KSInsertnode* KSfrontscripts = nullptr;
KSInsertnode* KSbackscripts = nullptr;

KSExecStatus kssendinserted(uint8_t kind, KSString mname, KSParameter* params) {
    if (!KSfrontscripts) return ES_NOT_HANDLED;
    KSExecStatus last = ES_NOT_HANDLED;
    KSInsertnode* node = KSfrontscripts;
    do {
        if (!node->removed) {
            KSExecStatus s = node->object->handle(kind, mname, params, false, false);
            if (s != ES_NOT_HANDLED && s != ES_PASS) return s;
            last = s;
        }
        node = node->nextof<KSInsertnode>();
    } while (KSfrontscripts && node != KSfrontscripts);
    return last;
}

bool ksremovemarked(KSInsertnode*& head) {
    if (!head) return false;
    KSInsertnode* node = head;
    do {
        if (node->removed) {
            node->remove(head);
            delete node;
            kspathchanged();
            return true;
        }
        node = node->nextof<KSInsertnode>();
    } while (node != head);
    return false;
}

void kspurgeinserted() {
    while (ksremovemarked(KSbackscripts)) {
    }
    while (ksremovemarked(KSfrontscripts)) {
    }
}

void ksmarkinserted(KSObject* o, KSInsertnode* head) {
    if (!head) return;
    KSInsertnode* node = head;
    do {
        if (node->object == o) node->removed = true;
        node = node->nextof<KSInsertnode>();
    } while (node != head);
}

#include "stack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/control.h"
#include "object/scripterrors.h"
#include "object/imageservices.h"
#include "object/group.h"
#include "object/cardlist.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/mediaservices.h"
#include "object/scrambler.h"
#include "object/stacklist.h"
#include "object/theme.h"
#include "object/transfer.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/numbers.h"

KSStackChildHooks KSstackchildren;
std::vector<KSStack*> KSusing;

namespace {

// Set by a substack of the home stack that has offered a message to the
// stacks in use before handing it to the home stack, which then does not
// offer it again; the home stack's handle reads and clears it on entry.
bool usingoffered = false;

bool passedon(KSExecStatus s) { return s == ES_PASS || s == ES_NOT_HANDLED; }

// A message passed on meets the next answer: a "not handled" after a pass
// stays a pass.
void joinstatus(KSExecStatus& stat, KSExecStatus up) {
    if (!(stat == ES_PASS && up == ES_NOT_HANDLED)) stat = up;
}

// Offers a message to the stacks in use, the last added first, each with
// its own handlers only, until one takes it. The stack that offers it and
// the stack it goes to next are passed over: their handlers hear the
// message on its path anyway, and would run twice. A handler may start or
// stop using stacks, so the list is read afresh at every step.
[[gnu::noinline]] void offerusing(KSExecStatus& stat, KSStack* from, KSObject* next, uint8_t kind,
                                  KSString mname, KSParameter* params) {
    for (size_t i = KSusing.size(); i-- > 0 && passedon(stat);) {
        if (i >= KSusing.size()) continue;
        KSStack* s = KSusing[i];
        if (s == from || s == next) continue;
        joinstatus(stat, s->handle(kind, mname, params, false, false));
    }
}

template <class T> void deletering(T*& head) {
    while (head) {
        T* o = head;
        o->remove(head);
        delete o;
    }
}

}  // namespace

KSStack::KSStack() {
    id = 1001;
    flags = uint32_t(F_VISIBLE) | F_RESIZABLE;
    state = CS_UNLOCKED;
    rect = KSRectangle{0, 0, 256, 256};
}

KSStack::KSStack(const KSStack& other) : KSObject(other) {
    id = other.id;
    if (!hasaname) {
        std::string n = "Stack " + std::to_string(long(std::time(nullptr)));
        setname(KSString(n));
    }
    title = other.title;
    minwidth = other.minwidth;
    minheight = other.minheight;
    maxwidth = other.maxwidth;
    maxheight = other.maxheight;
    externals = other.externals;
    windowshapeid = other.windowshapeid;
    decorations = other.decorations;
    menuitemoffset = other.menuitemoffset;
    key = other.key;
    password = other.password;
    std::memcpy(streamkey, other.streamkey, sizeof streamkey);
    if (other.linkatts) linkatts = std::make_unique<KSLinkatts>(*other.linkatts);
    stackfiles = other.stackfiles;
    menubar = other.menubar;
    fonts = other.fonts;
    opacity = other.opacity;
    oldblend = other.getblendlevel();
    // The controls keep their ids, so that the cards' references by id find
    // the copies; each card keeps its id too and the first becomes current.
    if (other.controls)
        for (KSObject* o : ksringsnapshot(other.controls))
            if (auto* c = dynamic_cast<KSControl*>(o))
                if (KSControl* copy = c->clone(this, 0)) {
                    copy->setparent(this);
                    copy->setid(c->getid());
                    copy->appendto(controls);
                }
    if (other.cards)
        for (KSCard* c : ksringsnapshot(other.cards)) {
            auto* copy = new KSCard(*c);
            copy->setparent(this);
            copy->setid(c->getid());
            copy->appendto(cards);
            copy->relinkrefs();
        }
    curcard = cards;
    // The clips come along with their data and keep their ids.
    if (KSclipservices.copyclip) {
        auto copyclips = [this](KSObject* from, KSObject*& into) {
            if (!from) return;
            for (KSObject* o : ksringsnapshot(from))
                if (KSObject* copy = KSclipservices.copyclip(o)) {
                    copy->setparent(this);
                    copy->setid(o->getid());
                    copy->appendto(into);
                }
        };
        copyclips(other.aclips, aclips);
        copyclips(other.vclips, vclips);
    }
    // Nothing of the other's run-time state comes along but the unlock.
    state &= CS_UNLOCKED;
}

bool KSStack::cut() {
    // del refuses the home stack.
    if (!del()) return false;
    if (KSclipboard) {
        KSclipboard->clear();
        KSclipboard->addobject(this, window);
    } else {
        ksholddeleted(this);
    }
    return true;
}

void KSStack::copy() {
    if (!KSclipboard) return;
    KSclipboard->clear();
    KSclipboard->addobject(new KSStack(*this), window);
}


KSStack::~KSStack() {
    // Before anything that sends messages: a stack being destroyed hears no
    // message as a stack in use.
    ksreleasestack(this);
    if (KSscriptfilestack == this) KSscriptfilestack = nullptr;
    state |= CS_DELETING;
    kspathchanged();
    // The buttons showing this stack as their menu let go of it.
    for (KSControl* b : std::vector<KSControl*>(menubuttons))
        if (KSbuttonservices.forgetmenu) KSbuttonservices.forgetmenu(b, this);
    menubuttons.clear();
    deletering(substacks);
    close();
    while (opened) KSObject::close();
    // The window and its buffers go with the stack, whatever its
    // destroyWindow says (that is for a stack that stays in memory).
    destroywindow();
    destroywindowshape();
    if (editing) {
        // The temporary card of background editing goes (it does not own
        // the controls), the group takes its controls back and the stack
        // its own rings.
        deletering(cards);
        editing->setcontrols(static_cast<KSControl*>(controls));
        controls = savedcontrols;
        cards = savedcards;
        curcard = savedcard;
        editing = nullptr;
    }
    delete retiredcard;
    retiredcard = nullptr;
    if (KSstacks) KSstacks->remove(this);
    if (KStodestroy) KStodestroy->remove(this);
    if (KSmbstack == this) KSmbstack = nullptr;
    if (KSfocusedstack == this) KSfocusedstack = nullptr;
    if (KSclickstack == this) KSclickstack = nullptr;
    if (KStopstack == this) KStopstack = nullptr;
    if (KSrecent) KSrecent->deletestack(this);
    if (KScstack) KScstack->deletestack(this);
    // Cards close their controls as they go: the controls outlive them.
    deletering(cards);
    curcard = nullptr;
    // A control's parent is the card it was last on, now gone: what its
    // destructor still asks of its stack goes to the stack itself.
    if (KSObject* c = controls) {
        do {
            c->setparent(this);
            c = c->nextof<KSObject>();
        } while (c != controls);
    }
    deletering(controls);
    deletering(aclips);
    deletering(vclips);
    // The static and default stacks fall back as for a deleted stack: to
    // the open stack on top, else the home stack, so that a handler still
    // running (one that closed this stack with destroyStack) has a stack
    // to act on.
    KSStack* home = KSdispatcher ? KSdispatcher->gethome() : nullptr;
    if (KSstaticstack == this) KSstaticstack = KStopstack ? KStopstack : home != this ? home : nullptr;
    if (KSdefaultstack == this) KSdefaultstack = KSstaticstack;
    releaseresourceexternals();
    unloadexternals();
}

// What the destructor frees: the substacks, the cards, the controls and
// clips, and what background editing put aside.
uint64_t KSStack::oldestmade() const {
    uint64_t oldest = made;
    oldest = oldestinring(substacks, oldest);
    oldest = oldestinring(cards, oldest);
    oldest = oldestinring(savedcards, oldest);
    oldest = oldestinring(controls, oldest);
    oldest = oldestinring(savedcontrols, oldest);
    oldest = oldestinring(aclips, oldest);
    oldest = oldestinring(vclips, oldest);
    if (retiredcard) oldest = std::min(oldest, retiredcard->oldestmade());
    return oldest;
}

std::string KSStack::getlongid() {
    std::string s = "stack \"";
    if (!filename.empty()) s += filename;
    else s += name;
    s += "\"";
    // A substack is named within its main stack, as its long id reads.
    if (filename.empty() && parent && parent != KSdispatcher && !ismainstack()) s += " of " + parent->getlongid();
    return s;
}

KSExecStatus KSStack::handle(uint8_t kind, KSString mname, KSParameter* params, bool pass, bool throughcard) {
    // A stack that was read but never shown gets its window (not shown)
    // before its handlers run, so that they can draw and measure; "startUp"
    // comes before any window may exist.
    if (!window && !opened && !(state & CS_DELETING)) realizeformessage(mname);
    // The common step is the object's own, called so that it replaces this
    // frame; only a stack reached after its substack offered the message
    // to the stacks in use takes the longer way.
    if (!usingoffered && !resexternals && !bundleexternals) return KSObject::handle(kind, mname, params, pass, throughcard);
    if (usingoffered) return handleoffered(kind, mname, params, pass, throughcard);
    return handleexternals(kind, mname, params, pass, throughcard);
}

// A stack still to be realized takes its own step, which realizes it.
bool KSStack::plainhandle() const {
    return !usingoffered && !resexternals && !bundleexternals && (window || opened || (state & CS_DELETING));
}

void KSStack::realizeformessage(KSString mname) {
    static const KSString startup("startUp");
    if (!mname.equalsnocase(startup)) realize();
}

// The step of a stack with externals: they hear what its handlers pass
// on, and what they pass on goes on as from the handlers.
KSExecStatus KSStack::handleexternals(uint8_t kind, KSString mname, KSParameter* params, bool pass,
                                      bool throughcard) {
    KSExecStatus stat = KSObject::handle(kind, mname, params, false, throughcard);
    if (passedon(stat)) {
        KSExecStatus s = callexternal(kind, mname, params);
        if (s != ES_NOT_HANDLED) stat = s;
    }
    if (pass && parent && passedon(stat)) {
        if (!KSusing.empty()) stat = passtousing(stat, kind, mname, params, throughcard);
        else joinstatus(stat, parent->handle(kind, mname, params, true, throughcard));
    }
    if (stat == ES_ERROR && !KSerrorobject) KSerrorobject = this;
    return stat;
}

KSExecStatus KSStack::handleoffered(uint8_t kind, KSString mname, KSParameter* params, bool pass,
                                    bool throughcard) {
    usingoffered = false;
    kspathchanged();
    KSExecStatus stat = KSObject::handle(kind, mname, params, false, throughcard);
    if ((resexternals || bundleexternals) && passedon(stat)) {
        KSExecStatus s = callexternal(kind, mname, params);
        if (s != ES_NOT_HANDLED) stat = s;
    }
    if (pass && parent && passedon(stat)) joinstatus(stat, parent->handle(kind, mname, params, true, throughcard));
    if (stat == ES_ERROR && !KSerrorobject) KSerrorobject = this;
    return stat;
}

KSExecStatus KSStack::passtousing(KSExecStatus stat, uint8_t kind, KSString mname, KSParameter* params,
                                  bool throughcard) {
    KSObject* home = KSdispatcher ? KSdispatcher->gethome() : nullptr;
    bool tousing = parent == KSdispatcher || (home && parent == home);
    if (tousing) offerusing(stat, this, parent, kind, mname, params);
    if (passedon(stat)) {
        usingoffered = tousing && parent != KSdispatcher;
        kspathchanged();
        joinstatus(stat, parent->handle(kind, mname, params, true, throughcard));
        usingoffered = false;
        kspathchanged();
    }
    return stat;
}

void ksusestack(KSStack* stack) {
    ksreleasestack(stack);
    KSusing.push_back(stack);
}

bool ksreleasestack(KSStack* stack) {
    auto it = std::find(KSusing.begin(), KSusing.end(), stack);
    if (it == KSusing.end()) return false;
    KSusing.erase(it);
    return true;
}

bool KSStack::setscript(KSString text) {
    script.assign(text.ptr ? text.ptr : "", text.length);
    setflag(!script.empty(), F_SCRIPT);
    handlerbits &= ~HH_DEAD_SCRIPT;
    kspathchanged();
    parsescript(false, true);
    if (handlers && handlers->hashandlers()) return true;
    if (handlers) {
        std::fprintf(stderr, "%s: Script has no handlers\n", KScmdname);
    } else {
        // The parse errors are reported here, once.
        ksprintscripterror(true, this);
        KSerrorreported = true;
        KSperror->clear();
    }
    return false;
}

KSCard* KSStack::newcard() {
    auto* c = new KSCard();
    c->setparent(this);
    c->setid(newid());
    c->appendto(cards);
    if (!curcard) curcard = c;
    return c;
}

KSCard* KSStack::getcardbyid(uint32_t cardid) {
    if (cardid == 0) return curcard;
    if (!cards) return nullptr;
    KSCard* c = cards;
    do {
        if (c->getid() == cardid) return c;
        c = c->nextof<KSCard>();
    } while (c != cards);
    return nullptr;
}

void KSStack::setfilename(KSString f) {
    std::string path(f.ptr ? f.ptr : "", f.length);
    path.push_back('\0');
    kscleanpath(path.data());
    filename = path.c_str();
}

// ---- substacks ----------------------------------------------------------------------

void KSStack::appendsubstack(KSStack* s) {
    s->setparent(this);
    s->appendto(substacks);
}

bool KSStack::ismainstack() const { return !parent || parent->gettype() != OT_STACK; }

bool KSStack::findname(KSString n) {
    std::string_view v = n.view();
    // "stack" and a quoted name.
    if (v.size() > 6 && kscomparenocase(v.data(), "stack ", 6) == 0) {
        std::string_view rest = v.substr(6);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') v = rest.substr(1, rest.size() - 2);
    }
    KSString wanted(v);
    if (hasaname && getname().equalsnocase(wanted)) return true;
    return !filename.empty() && KSString(filename) == wanted;
}

KSStack* KSStack::findsubstackname(KSString n) {
    if (findname(n)) return this;
    KSStack* main = ismainstack() ? this : static_cast<KSStack*>(parent);
    int32_t number;
    if (ksstringtointeger(n, number)) {
        if (this != main || number < 1 || !substacks) return nullptr;
        KSStack* s = substacks;
        for (int32_t i = 1; i < number; i++) {
            s = s->nextof<KSStack>();
            if (s == substacks) return nullptr;
        }
        return s;
    }
    if (main != this && main->findname(n)) return main;
    if (KSStack* s = main->substacks) {
        do {
            if (s->findname(n)) return s;
            s = s->nextof<KSStack>();
        } while (s != main->substacks);
    }
    return nullptr;
}

KSStack* KSStack::findstackfile(KSString n) {
    std::optional<std::string> path = getstackfile(n);
    if (!path || !KSdispatcher) return nullptr;
    // The window says the engine is busy while the file loads.
    KSStack* main = ismainstack() ? this : static_cast<KSStack*>(parent);
    KSbusy = true;
    main->resetcursor(true);
    KSStack* loaded = nullptr;
    KSLoadStatus r = KSdispatcher->loadfile(KSString(*path), loaded);
    KSbusy = false;
    if (r != LOAD_DONE || !loaded) return nullptr;
    if (KSStack* s = loaded->findsubstackname(n)) return s;
    return loaded;
}

// ---- tables ----------------------------------------------------------------------

void KSStack::setstackfiles(KSString text) {
    stackfiles.clear();
    std::string_view v = text.view();
    while (!v.empty()) {
        size_t nl = v.find('\n');
        std::string_view line = v.substr(0, nl);
        v = nl == std::string_view::npos ? std::string_view() : v.substr(nl + 1);
        size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        stackfiles.emplace_back(std::string(line.substr(0, comma)), std::string(line.substr(comma + 1)));
        if (stackfiles.size() == 0xFFFF) break;
    }
    setflag(!stackfiles.empty(), F_STACK_FILES);
}

std::string KSStack::getstackfiles() const {
    std::string out;
    for (const auto& [sname, path] : stackfiles) {
        if (!out.empty()) out += '\n';
        out += sname;
        out += ',';
        out += path;
    }
    return out;
}

std::optional<std::string> KSStack::getstackfile(KSString n) const {
    for (const auto& [sname, path] : stackfiles) {
        if (!KSString(sname).equalsnocase(n)) continue;
        if ((!path.empty() && path[0] == '/') || (path.size() > 1 && path[1] == ':') || filename.empty())
            return path;
        size_t slash = filename.rfind('/');
        if (slash == std::string::npos) return path;
        return filename.substr(0, slash + 1) + path;
    }
    return std::nullopt;
}

void KSStack::savestack(KSString fname) {
    std::string n(fname.view());  // a handler of the request may free what fname borrows
    KSExecStatus stat = curcard ? curcard->message("saveStackRequest") : ES_NOT_HANDLED;
    if ((stat == ES_NOT_HANDLED || stat == ES_PASS) && KSdispatcher) KSdispatcher->savestack(this, KSString(n));
}

// ---- password --------------------------------------------------------------------

void KSStack::setpasswordfields(std::optional<std::string> k, std::optional<std::string> digest) {
    key = std::move(k);
    password = std::move(digest);
    std::memset(streamkey, 0, sizeof streamkey);
    // The digest is the scrambler key: always 8 bytes, however short the
    // text a damaged file gave.
    if (password) std::memcpy(streamkey, password->data(), std::min<size_t>(password->size(), 8));
}

void KSStack::setpassword(KSString pw) {
    if (pw.length == 0) {
        setpasswordfields(std::nullopt, std::nullopt);
        state |= CS_UNLOCKED;
        return;
    }
    char* digest = ksmakekey(pw, ksdefaultkey());
    setpasswordfields(std::string(ksdefaultkey()), std::string(digest));
    delete[] digest;
}

// ---- window events ----------------------------------------------------------------

namespace {


// The tools with a cursor of their own; every other tool that is not on
// the browse path makes objects.
struct ToolCursor {
    uint32_t tool;
    uint32_t cursor;
};
constexpr ToolCursor toolcursors[] = {
    {TOOL_POINTER, CURSOR_POINTER}, {TOOL_BRUSH, CURSOR_BRUSH},   {TOOL_SPRAY, CURSOR_SPRAY},
    {TOOL_ERASER, CURSOR_ERASER},   {TOOL_BUCKET, CURSOR_BUCKET}, {TOOL_PENCIL, CURSOR_PENCIL},
    {TOOL_DROPPER, CURSOR_DROPPER}, {TOOL_HELP, CURSOR_HELP},
};
}  // namespace

bool KSStack::kup(KSString key, uint32_t keycode) {
    return mode != 0 && curcard && curcard->kup(key, keycode);
}

bool KSStack::mdown(uint16_t which) {
    return mode != 0 && curcard && curcard->mdown(which);
}

bool KSStack::doubledown(uint16_t which) {
    return mode != 0 && curcard && curcard->doubledown(which);
}

bool KSStack::doubleup(uint16_t which) {
    return mode != 0 && curcard && curcard->doubleup(which);
}

uint32_t KSStack::gettool(KSObject* o) const {
    if (mode == 1 && !(o && o->getextraflag(EF_CANT_SELECT))) return KScurtool;
    return KScurtool == TOOL_HELP ? TOOL_HELP : TOOL_BROWSE;
}

uint32_t KSStack::choosecursor() const {
    uint32_t tool = KScurtool;
    // A magnifier as the first control shows the tool whatever the mode.
    bool magnifier = controls && controls->gettype() == OT_MAGNIFY;
    if (!magnifier && (getextraflag(EF_CANT_SELECT) || mode != 1)) tool = KScurtool == TOOL_HELP ? TOOL_HELP : TOOL_BROWSE;
    for (const ToolCursor& t : toolcursors)
        if (t.tool == tool) return t.cursor;
    bool browsing = tool == TOOL_BROWSE || tool == TOOL_UNDEFINED || tool == TOOL_BROWSER || tool >= TOOL_COUNT;
    if (!browsing) return CURSOR_CREATE;
    if (KSscreen && KSscreen->dragging) {
        if (!KSscreen->dropaccepted) return CURSOR_NO_DROP;
        uint16_t copykey = KSlookandfeel == LOOK_MACINTOSH ? MS_OPTION : MS_COMMAND;
        return KSmodifierstate & copykey ? CURSOR_DRAG_COPY : CURSOR_DRAG;
    }
    if (KSibeamcount != 0) return CURSOR_IBEAM;
    return KSdefaultcursor ? KSdefaultcursor : CURSOR_BROWSE;
}

void KSStack::setcursor(uint32_t c, bool force) {
    if (!window) return;
    // A handler that keeps the engine busy shows it, whatever else asks.
    if (KSbusy) c = CURSOR_BUSY;
    else if (KScursor) c = KScursor;
    if (!force && c == cursor) return;
    cursor = c;
    if (!KSscreen) return;
    if (c < KSNCURSORS) KSscreen->setcursor(window, KScursors[c]);
    else if (KSimagecursor) KSscreen->setcursor(window, KSimagecursor);
}

void KSStack::setibeam() {
    if (mode == 0) return;
    KSibeamcount++;
    resetcursor(true);
}

void KSStack::clearibeam() {
    if (mode == 0) return;
    if (KSibeamcount) KSibeamcount--;
    resetcursor(true);
}

void KSStack::hidecursor() {
    if (KSmousestack != this || !window || !KSscreen) return;
    KSscreen->setcursor(window, KScursors[CURSOR_BLANK]);
}

KSWindow KSStack::makeheadlesswindow() {
    // Distinct handles that are never dereferenced: the display layer
    // would hand out its own.
    static uintptr_t last = 0;
    last += 16;
    window = reinterpret_cast<KSWindow>(last);
    kspathchanged();
    return window;
}

KSStack* KSStack::findbywindow(KSWindow w) {
    if (!w) return nullptr;
    if (window == w) return this;
    if (KSStack* s = substacks) {
        do {
            if (s->window == w) return s;
            s = s->nextof<KSStack>();
        } while (s != substacks);
    }
    return nullptr;
}

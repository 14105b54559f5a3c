#include "object.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "card.h"
#include "dispatch.h"
#include "screen.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"
#include "stack/stack.h"

uint32_t KSlockmessages = 0;
KSStack* KSdefaultstack = nullptr;
KSStack* KSstaticstack = nullptr;
KSObject* KStargetobject = nullptr;
KSObject* KSerrordialogobject = nullptr;
bool KSdynamicpath = false;
KSObject* KSdynamicobject = nullptr;
bool KSmessagemessages = false;
bool KSrecursioncheck = true;
uint32_t KSrecursionlimit = 400000;
const char* KSstacktop = nullptr;
bool KSfreescripts = true;
int32_t KSidlerate = 200;
const char* KScmdname = "wintermoot";

namespace {
// Nesting of KSObject::message, so that a failure is reported once, at the
// outermost level, where the error list holds the innermost position.
uint32_t messagedepth = 0;
}  // namespace

uint32_t ksmaxrecursionlimit() {
    // The process's stack size does not change while it runs: read it once.
    static uint32_t cached = 0;
    if (cached) return cached;
    struct rlimit rl;
    uint64_t stack = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) stack = rl.rlim_cur;
    // Leave a quarter of the machine stack for what runs below the check
    // (built-in functions, the C library, signal handlers).
    uint64_t usable = stack - stack / 4;
    cached = usable > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(usable);
    return cached;
}

#if defined(__SANITIZE_ADDRESS__)
#define WM_STACK_SCALE 4
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WM_STACK_SCALE 4
#endif
#endif
#ifndef WM_STACK_SCALE
#define WM_STACK_SCALE 1
#endif

bool ksrecursionexceeded() {
    if (!KSrecursioncheck || !KSstacktop) return false;
    const char* p = static_cast<const char*>(__builtin_frame_address(0));
    uint64_t distance = p > KSstacktop ? uint64_t(p - KSstacktop) : uint64_t(KSstacktop - p);
    // Sanitizer builds put red zones around every local, which multiplies
    // the machine stack one level of script takes; scripts should reach the
    // same depth in them, so the measure is scaled back.
    distance /= WM_STACK_SCALE;
    uint64_t limit = KSrecursionlimit;
    uint64_t hard = ksmaxrecursionlimit() / WM_STACK_SCALE;
    if (limit > hard) limit = hard;
    return distance > limit;
}

// ---- construction ---------------------------------------------------------

KSObject::KSObject() = default;

KSObject::KSObject(const KSObject& o)
    : KSDLlist(),
      parent(o.parent ? o.parent : reinterpret_cast<KSObject*>(KSdefaultstack)),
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
      patterns(o.patterns) {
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
    while (opened) close();
    if (KSerrorobject == this) KSerrorobject = nullptr;
    if (KStargetobject == this) KStargetobject = nullptr;
    if (KSerrordialogobject == this) KSerrordialogobject = nullptr;
    if (KSdynamicobject == this) KSdynamicobject = nullptr;
    ksmarkinserted(this, KSfrontscripts);
    ksmarkinserted(this, KSbackscripts);
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
    if (KSobjectdestroyhook) KSobjectdestroyhook(this);
    delete handlers;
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
    if (id == 0) {
        if (KSStack* s = getstack()) id = s->newid();
    }
    return old;
}

void KSObject::close() {
    if (opened == 0) return;
    if (--opened != 0) return;
    if (state & CS_GRAB) mrelease(false, true);
    state &= ~CS_SELECTED;
    if (KSfreescripts && running == 0 && handlers) {
        delete handlers;
        handlers = nullptr;
    }
}

bool KSObject::kfocusnext(bool) {
    return (flags & F_TRAVERSAL_ON) && !(state & CS_KFOCUSED) && (flags & F_VISIBLE) &&
           !(flags & F_DISABLED);
}

bool KSObject::kfocusprev(bool b) { return kfocusnext(b); }

bool KSObject::kdown(KSString key, uint32_t keycode) {
    char code[16];
    std::snprintf(code, sizeof code, "%u", keycode);
    if (message_with_arg("rawKeyDown", KSString(code)) == ES_NORMAL) return true;
    if (key.length) return message_with_arg("keyDown", key) == ES_NORMAL;
    return false;
}

bool KSObject::kup(KSString key, uint32_t keycode) {
    char code[16];
    std::snprintf(code, sizeof code, "%u", keycode);
    if (message_with_arg("rawKeyUp", KSString(code)) == ES_NORMAL) return true;
    if (!key.length || (unsigned char)key.ptr[0] < 32 || key.ptr[0] == 127) return false;
    return message_with_arg("keyUp", key) == ES_NORMAL;
}

bool KSObject::mfocus(int16_t, int16_t) { return false; }

void KSObject::mfocuschild(KSControl* c) {
    if (parent) parent->mfocuschild(c);
}

bool KSObject::mdown(uint16_t) { return false; }
bool KSObject::mup(uint16_t) { return false; }

bool KSObject::isunobscured(KSControl* child, const KSRectangle& r) {
    return parent ? parent->isunobscured(child, r) : true;
}

bool KSObject::within(const KSRectangle& r) {
    if (!getinheritedvisible()) return false;
    KSRectangle i = ksintersectrect(rect, r);
    return i.width != 0 && i.height != 0;
}

void KSObject::redraw(const KSRectangle&) {
    std::fprintf(stderr, "Object: ERROR tried to redraw object %s\n", name.c_str());
}

bool KSObject::getprop(uint32_t, uint32_t, KSExecContext&, KSString, bool) { return false; }

bool KSObject::setprop(uint32_t, uint32_t, KSExecContext&, KSString, KSString, bool) {
    return false;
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

void KSObject::mrelease(bool, bool) { state &= ~CS_GRAB; }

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
    return parsescript(true, true);
}

// ---- the message path -----------------------------------------------------

KSExecStatus KSObject::message(const char* name, KSParameter* params, bool changedefault, bool send) {
    return message(KSString(name), params, changedefault, send);
}

KSExecStatus KSObject::message(KSString mname, KSParameter* params, bool changedefault, bool send) {
    KSStack* stack = getstack();
    if (KSlockmessages || KSexittotop || (state & CS_NO_MESSAGES) || !parent ||
        ((flags & F_DISABLED) && KScurtool == 1 && !send))
        return ES_NOT_HANDLED;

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

    if (stat == ES_ERROR && KSerrorlock == 0 && KStrydepth == 0) {
        if (KSnoui) {
            // Reported once, at the outermost message, where the list still
            // holds the innermost position; then forgotten.
            if (messagedepth == 0) {
                uint32_t line, column;
                KSeerror->geterrorloc(line, column);
                std::fprintf(stderr, "%s: Script execution error at line %u, column %u\n", KScmdname,
                             line, column);
                KSeerror->clear();
                KSperror->clear();
            }
        } else if (!send) {
            senderror();
        }
    } else if (!send && KSresultvar && stat != ES_ERROR) {
        KSresultvar->clear();
    }
    return stat;
}

namespace {
KSParameter* textparam(KSString s) { return new KSParameter(s); }
KSParameter* intparam(double n) {
    auto* p = new KSParameter();
    p->value.setnumber(n);
    return p;
}
}  // namespace

KSExecStatus KSObject::message_with_arg(const char* n, KSString text) {
    KSParameter* p = textparam(text);
    KSExecStatus s = message(n, p, true, false);
    KSParameter::deletechain(p);
    return s;
}

KSExecStatus KSObject::message_with_2args(const char* n, KSString a, KSString b) {
    KSParameter* p = textparam(a);
    p->next = textparam(b);
    KSExecStatus s = message(n, p, true, false);
    KSParameter::deletechain(p);
    return s;
}

KSExecStatus KSObject::message_with_int(const char* n, int32_t v) {
    KSParameter* p = intparam(v);
    KSExecStatus s = message(n, p, true, false);
    KSParameter::deletechain(p);
    return s;
}

KSExecStatus KSObject::message_with_2ints(const char* n, int32_t a, int32_t b) {
    KSParameter* p = intparam(a);
    p->next = intparam(b);
    KSExecStatus s = message(n, p, true, false);
    KSParameter::deletechain(p);
    return s;
}

KSExecStatus KSObject::message_with_4ints(const char* n, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    KSParameter* p = intparam(a);
    p->next = intparam(b);
    p->next->next = intparam(c);
    p->next->next->next = intparam(d);
    KSExecStatus s = message(n, p, true, false);
    KSParameter::deletechain(p);
    return s;
}

KSExecStatus KSObject::handle(uint8_t kind, KSString mname, KSParameter* params, bool pass, bool throughcard) {
    parsescript(true, false);
    KSExecStatus stat = ES_NOT_HANDLED;
    if (ksrecursionexceeded()) {
        KSeerror->addpos(2, 0, 0);
        KSerrorobject = this;
        return ES_ERROR;
    }
    if (handlers) {
        if (KSHandler* h = handlers->findhandler(kind, mname)) {
            running++;
            KSExecContext ctx(this, handlers, h);
            stat = h->exec(ctx, params);
            if (stat == ES_ERROR) {
                std::string longid = getlongid();
                KSeerror->add(353, 0, 0, KSString(longid));
            }
            running--;
        }
    }
    if (pass && parent && (stat == ES_PASS || stat == ES_NOT_HANDLED)) {
        KSExecStatus up = parent->handle(kind, mname, params, pass, throughcard);
        if (!(stat == ES_PASS && up == ES_NOT_HANDLED)) stat = up;
    }
    if (stat == ES_ERROR && !KSerrorobject) KSerrorobject = this;
    return stat;
}

bool KSObject::parsescript(bool report, bool force) {
    if (!force && (handlerbits & HH_DEAD_SCRIPT)) return false;
    if (script.empty() || !parent) {
        handlerbits = 0;
        return true;
    }
    if (!force && handlers) return true;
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
            KSperror->add(1, 0, 0, KSString(longid));
            KSString errors = KSperror->getsvalue();
            std::string text(errors.ptr ? errors.ptr : "", errors.length);
            KSperror->clear();
            message_with_arg("scriptParsingError", KSString(text));
        }
        delete handlers;
        handlers = nullptr;
        return false;
    }
    if (handlers->findhandler(HT_MESSAGE, KSString("idle"))) handlerbits |= HH_IDLE;
    if (handlers->findhandler(HT_MESSAGE, KSString("mouseWithin"))) handlerbits |= HH_MOUSE_WITHIN;
    if (handlers->findhandler(HT_MESSAGE, KSString("mouseStillDown"))) handlerbits |= HH_MOUSE_STILL_DOWN;
    return true;
}

void (*KSerrordialoghook)(KSObject* target, KSString errors, KSString parseerrors) = nullptr;

void KSObject::senderror() {
    std::string perrors;
    bool hasperrors = !KSperror->isempty();
    if (hasperrors) {
        std::string longid = KSerrorobject ? KSerrorobject->getlongid() : getlongid();
        KSperror->add(1, 0, 0, KSString(longid));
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
        KSObject* oldtarget = KStargetobject;
        KStargetobject = this;
        KSHandlerlist* oldhl = ep.handlerlist;
        KSHandler* oldh = ep.handler;
        ep.handlerlist = hl;
        ep.handler = h;
        bool oldlock = KSlockerrors;
        KSlockerrors = true;
        stat = h->exec(ep, nullptr);
        KSlockerrors = oldlock;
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
    KSpassed = false;
    KSExecStatus stat = message(mname, params, true, true);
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
    if (KSCard* c = getcard(0)) c->message_with_arg("editScript", KSString(longid));
}

void KSObject::help() { message("help"); }

// Command and function calls from a script: the front scripts first, then
// the path from the running object.
namespace {
KSExecStatus sendfromobject(KSExecContext& ep, uint8_t kind, KSString mname, KSParameter* params) {
    KSExecStatus stat = kssendinserted(kind, mname, params);
    if (stat != ES_PASS && stat != ES_NOT_HANDLED) return stat;
    bool olddynamic = KSdynamicpath;
    KSdynamicpath = KSdynamicobject != nullptr;
    KSObject* o = ep.object;
    uint32_t t = o->gettype();
    bool throughcard =
        t == OT_CARD || (t != OT_GROUP && o->getparent() && o->getparent()->gettype() == OT_CARD);
    stat = o->handle(kind, mname, params, true, throughcard);
    KSdynamicpath = olddynamic;
    return stat;
}
[[maybe_unused]] const bool sendinstalled = (KSsendhook = sendfromobject, true);
}  // namespace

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

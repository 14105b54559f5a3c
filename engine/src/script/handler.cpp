#include "handler.h"

#include <cstdio>

#include "debug.h"
#include "error.h"
#include "expression.h"
#include "factory.h"
#include "framearena.h"
#include "functioncall.h"
#include "keywords.h"
#include "parser.h"
#include "scriptreader.h"
#include "stackguard.h"
#include "statement.h"
#include "variable.h"
#include "varref.h"

KSVariable* KSglobals = nullptr;
KSVariable* KSmsgvar = nullptr;
KSVariable* KSeachvar = nullptr;
KSVariable* KSresultvar = nullptr;
KSVariable* KSurlresultvar = nullptr;
KSVariable* KSdialogdatavar = nullptr;
KSExecContext* KScurrentcontext = nullptr;
uint64_t KSpathepoch = 1;
uint64_t KSobjectsmade = 0;
uint64_t KScallstart = 0;
uint64_t KSheldnewest = 0;
void (*KSfreeheldhook)() = nullptr;
bool KSpassed = false;
bool KSexittotop = false;
std::atomic<bool> KSstoprequest{false};
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers raise the stop request");
bool KSpreservevariables = false;
bool KSexplicitvariables = false;
bool KStracing = false;
uint32_t KSnbreakpoints = 0;
bool KSdebugging = false;
uint32_t KStrydepth = 0;
bool KSlockerrors = false;
uint32_t KSdebugcontext = 65535;

namespace {

KSString stripat(KSString name) {
    if (name.length && name.ptr[0] == '@') return KSString(name.ptr + 1, name.length - 1);
    return name;
}

// Names of different lengths (most of the names a lookup passes) are told
// apart without a call.
inline bool namesmatch(KSString a, KSString b) { return a.length == b.length && a.equalsnocase(b); }

std::string lowered(KSString s) {
    std::string r(s.ptr ? s.ptr : "", s.length);
    for (char& c : r) c = char(kstolower((unsigned char)c));
    return r;
}

KSVariable* newownedvariable(KSString name) {
    auto* v = new KSVariable();
    v->setownedname(name);
    return v;
}

}  // namespace

KSVariable* ksfindglobal(KSString name, bool create) {
    for (KSVariable* v = KSglobals; v; v = v->next)
        if (namesmatch(v->name, name)) return v;
    if (!create) return nullptr;
    KSVariable* v = newownedvariable(name);
    v->next = KSglobals;
    KSglobals = v;
    return v;
}

// ---- handlers -------------------------------------------------------------

KSHandler::Binding KSHandler::idle;

KSHandler::KSHandler(uint8_t k) : kind(k) {}

KSHandler::~KSHandler() {
    KSStatement::deletestatements(statements);
    for (std::string* s : ownednames) delete s;
}

KSReaderStatus KSHandler::parse(KSScriptReader& sp, bool iskeyed) {
    firstline = sp.getline();
    handlerlist = sp.gethandlerlist();
    keyed = iskeyed;
    KSCharClass type;
    const KSToken* te = nullptr;

    KSReaderStatus st = sp.next(type);
    if (st != PS_NORMAL) {
        KSperror->addsp(PE_HANDLER_NO_NAME, sp);
        return PS_ERROR;
    }
    if (type != CC_WORD ||
        (sp.lookup(KT_COMMAND, te) == PS_NORMAL && te->type == TT_COMMAND)) {
        KSperror->addsp(PE_HANDLER_NAME, sp);
        return PS_ERROR;
    }
    name = sp.gettoken();

    if (keyed) {
        st = sp.next(type);
        if (st == PS_NORMAL && type == CC_LBRACK) {
            if (sp.next(type) != PS_NORMAL || type != CC_WORD) {
                KSperror->addsp(PE_HANDLER_PARAM, sp);
                return PS_ERROR;
            }
            paramnames.push_back(sp.gettoken());
            if (sp.next(type) != PS_NORMAL || type != CC_RBRACK) {
                KSperror->addsp(PE_HANDLER_PARAM, sp);
                return PS_ERROR;
            }
            haskey = true;
        } else if (st == PS_NORMAL) {
            sp.backup();
        }
    }

    for (;;) {
        st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) break;
        if (st == PS_ERROR) return PS_ERROR;
        if (type == CC_COMMA) continue;
        KSExpression* c = nullptr;
        if (type != CC_WORD || sp.lookup(KT_FACTOR, te) == PS_NORMAL ||
            sp.lookupconstant(&c) == PS_NORMAL) {
            delete c;
            KSperror->addsp(PE_HANDLER_PARAM, sp);
            return PS_ERROR;
        }
        paramnames.push_back(sp.gettoken());
    }
    if (st == PS_EOF || sp.skipline() == PS_EOF) {
        KSperror->addsp(PE_HANDLER_HEADER, sp);
        return PS_ERROR;
    }
    // What binding needs of each declared name, decided once.
    plainparams = !keyed;
    for (KSString declared : paramnames) {
        bool reference = declared.length && declared.ptr[0] == '@';
        KSString varname = stripat(declared);
        paramvars.push_back(varname);
        paramflags.push_back(uint8_t((reference ? PF_REFERENCE : 0) | KSVariable::kindof(varname)));
        if (paramflags.back() != VK_PLAIN) plainparams = false;
    }
    nparamnames = uint32_t(paramvars.size());
    plainentry = plainparams && !passes;
    sp.sethandler(this);

    // The text ending before "end" is told at the handler's first line,
    // where the handler that lacks it begins.
    auto noend = [&]() {
        KSperror->add(PE_HANDLER_NO_END, firstline, 1, name);
        sp.sethandler(nullptr);
        return PS_ERROR;
    };
    KSStatement* last = nullptr;
    for (;;) {
        st = sp.next(type);
        if (st == PS_EOL) {
            if (sp.skipline() == PS_EOF) return noend();
            continue;
        }
        if (st == PS_ERROR) {
            sp.sethandler(nullptr);
            return PS_ERROR;
        }
        if (st == PS_EOF) return noend();
        if (type != CC_WORD) {
            KSperror->addsp(PE_STATEMENT_START, sp);
            sp.sethandler(nullptr);
            return PS_ERROR;
        }
        KSStatement* s = nullptr;
        if (sp.lookup(KT_COMMAND, te) == PS_NORMAL) {
            if (te->type == TT_END) {
                st = sp.next(type);
                if (st != PS_NORMAL) {
                    KSperror->addsp(PE_END_NOTHING, sp);
                    sp.sethandler(nullptr);
                    return PS_ERROR;
                }
                if (!namesmatch(sp.gettoken(), name)) {
                    KSperror->addsp(PE_END_NAME, sp);
                    sp.sethandler(nullptr);
                    return PS_ERROR;
                }
                lastline = sp.getline();
                sp.skipline();
                sp.sethandler(nullptr);
                return PS_NORMAL;
            }
            if (te->type != TT_COMMAND) {
                KSperror->addsp(PE_NOT_COMMAND, sp);
                sp.sethandler(nullptr);
                return PS_ERROR;
            }
            s = KSFactory::newstatement(int32_t(te->which));
        } else {
            s = new KSComref(sp.gettoken());
        }
        if (s->parse(sp) != PS_NORMAL) {
            delete s;
            KSperror->addsp(PE_STATEMENT, sp);
            sp.sethandler(nullptr);
            return PS_ERROR;
        }
        if (last) last->next = s;
        else statements = s;
        last = s;
    }
}

// ---- running a handler --------------------------------------------------------

// One running call, in the frame arena: the binding it replaced (restored when
// it ends), its own context when it made one, and room for its parameter and
// local variables. Only a few words of it stand on the machine stack.
struct KSHandler::Call {
    KSFrameArena::Mark mark;  // the arena as it was before the call
    // This call's variables, while it runs: its parameter slots (own.params,
    // own.nparams) hold room[i] or the caller's variable (by reference).
    Binding own;
    Binding* old;        // the binding of the call this one interrupts
    KSExecContext* ep;
    KSVariable* room;    // the slots: variables, or a parameter's value alone (see makerecord)
    uint32_t nslots;     // how many: own.nparams and the locals at entry
    // Only the general start and end read what follows.
    bool owncontext;     // ep was made for this call, in the arena
    bool allowned;       // every parameter slot is room[i] (none by reference)
    // The arguments as the call received them, for a handler that can pass:
    // a call site running again inside this call re-evaluates its argument
    // records, and "pass" must hand on this call's own.
    KSValue* kept;
    KSParameter* actual;
    uint64_t outerstart;  // KScallstart of the call this one interrupts

    // Whether slot i holds a variable of the call's own.
    bool owns(uint32_t i) const { return own.params[i] == &room[i]; }
};

// Binds the actual parameters to the call's slots. The declared names were
// read once when the handler was compiled (paramvars, paramflags).
bool KSHandler::bind(Call& c, KSParameter* actual) {
    const uint32_t nnames = uint32_t(paramvars.size());
    const KSString* names = paramvars.data();
    const uint8_t* kinds = paramflags.data();
    KSVariable* room = c.room;
    KSVariable** slots = c.own.params;
    const uint32_t nslots = c.own.nparams;
    uint32_t i = 0;
    c.allowned = true;
    if (plainparams) {
        // Every name a plain variable taking its value: the usual handler.
        auto bindplain = [&](KSString varname) {
            if (actual->hasvalue()) {
                new (&room[i]) KSVariable(varname, VK_PLAIN, actual->value);
            } else if (KSVariable* source = actual->getreference()) {
                new (&room[i]) KSVariable(varname, VK_PLAIN, source->read());
            } else if (!bindevaluated(c, &room[i], varname, VK_PLAIN, actual)) {
                unbind(c, i);
                return false;
            }
            slots[i] = &room[i];
            return true;
        };
        for (; actual && i < nnames; actual = actual->next, i++)
            if (!bindplain(names[i])) return false;
        for (; actual; actual = actual->next, i++)  // more than declared
            if (!bindplain(KSString(" param", 6))) return false;
        for (; i < nslots; i++) slots[i] = new (&room[i]) KSVariable(names[i], VK_PLAIN);
        return true;
    }
    if (keyed && !haskey && actual) actual = actual->next;
    for (; i < nslots; i++) {
        KSString varname = i < nnames ? names[i] : KSString(" param", 6);
        uint8_t flags = i < nnames ? kinds[i] : uint8_t(VK_PLAIN);
        KSVariable* v;
        if (!actual) {
            if (flags & PF_REFERENCE) break;
            v = new (&room[i]) KSVariable(varname, flags & PF_KIND);
        } else {
            if (flags & PF_REFERENCE) {
                v = actual->getreference();
                if (!v) break;
                c.allowned = false;
            } else if (actual->hasvalue() && !(flags & PF_KIND)) {
                // The common case: a value fixed by the caller, shared as it
                // is (one reference more, no copy of the text).
                v = new (&room[i]) KSVariable(varname, VK_PLAIN, actual->value);
            } else if (KSVariable* source = flags & PF_KIND ? nullptr : actual->getreference()) {
                // A variable passed by value: what reading it gives, shared.
                v = new (&room[i]) KSVariable(varname, VK_PLAIN, source->read());
            } else {
                v = bindevaluated(c, &room[i], varname, flags & PF_KIND, actual);
                if (!v) break;
            }
            actual = actual->next;
        }
        slots[i] = v;
    }
    if (i == nslots) return true;
    unbind(c, i);
    return false;
}

// A parameter evaluated for the call and stored like any value (into a
// variable whose stores do more, such as "$HOME"). Null when it fails.
KSVariable* KSHandler::bindevaluated(Call& c, KSVariable* at, KSString varname, uint8_t kind,
                                     KSParameter* actual) {
    KSExecContext tmp(*c.ep);
    if (actual->eval(tmp) != ES_NORMAL) return nullptr;
    KSVariable* v = new (at) KSVariable(varname, kind);
    v->store(tmp, KSString(), false, false, false);
    return v;
}

// A binding that failed at slot failed: the values and variables made so
// far go (a variable in the call's room owns nothing but its value).
void KSHandler::unbind(Call& c, uint32_t failed) {
    for (uint32_t i = 0; i < failed; i++)
        if (!c.own.params[i] || c.owns(i)) KSVariable::valuein(&c.room[i])->~KSValue();
    KSeerror->add(EE_HANDLER_PARAM, firstline > 0 ? firstline - 1 : 0, 1, name);
}

// The start of a call: its record, context and variables in the arena, the
// parameters bound and this call's variables swapped in (a recursive call
// sees its own). Null after an error.
KSHandler::Call* KSHandler::enter(KSExecContext* given, KSObject* object, KSHandlerlist* hl,
                                  KSParameter* actual) {
    // Every way of running a handler (messages, "do" texts, value() of an
    // object's expression) nests on the machine stack; a message's sender
    // has asked already (see call).
    if (given && ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, 0, 0);
        return nullptr;
    }
    KSFrameArena::Mark mark = KSframes.mark();
    uint32_t passed = 0;
    for (const KSParameter* p = actual; p; p = p->next) passed++;
    uint32_t nnames = uint32_t(paramvars.size());
    uint32_t nslots = nnames > passed ? nnames : passed;
    uint32_t nlocalnames = uint32_t(localnames.size());
    uint32_t nvars = nslots + nlocalnames;

    // One piece of the arena: the call record, its context, the variables,
    // then the slot array.
    size_t bytes = sizeof(Call) + (given ? 0 : sizeof(KSExecContext)) + nvars * sizeof(KSVariable) +
                   nvars * sizeof(KSVariable*);
    char* p = static_cast<char*>(KSframes.alloc(bytes));
    Call& c = *new (p) Call;
    p += sizeof(Call);
    c.mark = mark;
    c.owncontext = !given;
    if (given) {
        c.ep = given;
    } else {
        c.ep = new (p) KSExecContext(object, hl, this);
        p += sizeof(KSExecContext);
    }
    c.room = reinterpret_cast<KSVariable*>(p);
    p += nvars * sizeof(KSVariable);
    KSVariable** slots = reinterpret_cast<KSVariable**>(p);
    c.own.params = slots;
    c.own.room = c.room;
    c.own.nparams = nslots;
    c.nslots = nvars;

    if (!bind(c, actual)) {
        if (c.owncontext) c.ep->~KSExecContext();
        KSframes.release(mark);
        return nullptr;
    }

    c.kept = nullptr;
    if (passes && actual) keeparguments(c, actual);
    makelocals(c, nslots, nlocalnames);
    c.own.npassed = passed;
    c.own.general = !c.owncontext || !c.allowned || c.kept;
    swapin(c);
    return &c;
}

// The call's locals, made from their initial values (after its nparams
// parameter slots).
void KSHandler::makelocals(Call& c, uint32_t nparams, uint32_t nlocalnames) {
    KSVariable** newlocals = c.own.params + nparams;
    for (uint32_t i = nlocalnames; i-- > 0;) {
        uint8_t flags = localflags[i];
        auto* v = new (&c.room[nparams + i]) KSVariable(localnames[i], uint8_t(flags >> LF_KINDSHIFT), localvalues[i]);
        if (flags & LF_NAME) v->marknameref();
        newlocals[i] = v;
    }
    c.own.locals = newlocals;
    c.own.nlocals = nlocalnames;
}

// The last step of a call's start: this call's variables swapped in, the
// result cleared.
void KSHandler::swapin(Call& c) {
    c.old = binding;
    c.outerstart = KScallstart;
    KScallstart = KSobjectsmade;
    c.own.changed = false;
    binding = &c.own;
    running++;
    KSresultvar->clear();
}

// The start of the usual call: a message or function call of a handler
// whose parameters are plain names taking values, with no more arguments
// than names. Null after an error; enter takes any other. Only what the
// usual end reads is filled in (see leave).
KSHandler::Call* KSHandler::enterplain(KSObject* object, KSHandlerlist* hl, KSParameter* actual) {
    const uint32_t nnames = nparamnames;
    const uint32_t nlocalnames = uint32_t(localnames.size());
    const uint32_t nvars = nnames + nlocalnames;
    KSFrameArena::Mark mark;
    char* p = static_cast<char*>(
        KSframes.take(sizeof(Call) + sizeof(KSExecContext) + nvars * (sizeof(KSVariable) + sizeof(KSVariable*)), mark));
    Call& c = *new (p) Call;
    c.mark = mark;
    c.ep = new (p + sizeof(Call)) KSExecContext(object, hl, this);
    auto* room = reinterpret_cast<KSVariable*>(p + sizeof(Call) + sizeof(KSExecContext));
    auto** slots = reinterpret_cast<KSVariable**>(room + nvars);
    c.room = room;
    c.nslots = nvars;
    c.own.params = slots;
    c.own.room = room;
    c.own.nparams = nnames;
    // Each slot starts as its value alone; its variable is made when
    // something asks for it (getparamslot), and most calls never do.
    const KSString* names = paramvars.data();
    uint32_t i = 0;
    for (KSParameter* a = actual; a; a = a->next, i++) {
        if (i == nnames) {
            // More arguments than names: the general start.
            for (uint32_t j = 0; j < i; j++) KSVariable::valuein(&room[j])->~KSValue();
            c.ep->~KSExecContext();
            KSframes.release(mark);
            return enter(nullptr, object, hl, actual);
        }
        if (a->hasvalue()) {
            new (KSVariable::valuein(&room[i])) KSValue(a->value);
            slots[i] = nullptr;
        } else if (const KSValue* source = a->getreferencevalue()) {
            new (KSVariable::valuein(&room[i])) KSValue(*source);
            slots[i] = nullptr;
        } else if (KSVariable* v = bindevaluated(c, &room[i], names[i], VK_PLAIN, a)) {
            slots[i] = v;
        } else {
            unbind(c, i);
            c.ep->~KSExecContext();
            KSframes.release(mark);
            return nullptr;
        }
    }
    c.own.npassed = i;
    for (; i < nnames; i++) {
        new (KSVariable::valuein(&room[i])) KSValue();
        slots[i] = nullptr;
    }
    if (nlocalnames) {
        makelocals(c, nnames, nlocalnames);
    } else {
        c.own.locals = slots + nnames;
        c.own.nlocals = 0;
    }
    c.own.general = false;
    swapin(c);
    return &c;
}

// The end of a call: its variables freed, the interrupted call's binding
// back, its room given back to the arena.
inline KSExecStatus KSHandler::leave(Call* call, KSExecStatus result) {
    Call& c = *call;
    running--;
    KScallstart = c.outerstart;
    if (!c.own.general) {
        // The usual end: the call's own context and variables. Variables
        // of the call's own room never own their names (those point into
        // the handler): only a value holding a buffer or an array has
        // anything to give back.
        for (KSVariable *v = c.room, *end = v + c.nslots; v != end; v++) KSVariable::valuein(v)->~KSValue();
        if (c.own.changed) dropadded(c);
        binding = c.old;
        c.ep->~KSExecContext();
        KSframes.release(c.mark);
    } else {
        leavegeneral(c);
        if (c.kept) restorearguments(c, result);
        if (c.owncontext) c.ep->~KSExecContext();
        KSframes.release(c.mark);
    }
    if (result == ES_PASS) KSpassed = true;
    return result;
}

// Any other end: parameters that are the caller's variables stay, and what
// "do" texts added while the call ran goes (locals, names, constants).
void KSHandler::leavegeneral(Call& c) {
    uint32_t n = c.nslots;
    if (c.allowned) {
        for (KSVariable* v = c.room; n; n--, v++) v->value.~KSValue();
    } else {
        for (uint32_t i = 0; i < n; i++)
            if (i >= c.own.nparams || c.owns(i)) c.room[i].~KSVariable();
    }
    if (c.own.changed) dropadded(c);
    binding = c.old;
}

void KSHandler::keeparguments(Call& c, KSParameter* actual) {
    uint32_t n = KSParameter::count(actual);
    c.kept = new KSValue[n];
    c.actual = actual;
    uint32_t i = 0;
    for (KSParameter* p = actual; p; p = p->next) c.kept[i++] = p->value;
}

void KSHandler::restorearguments(Call& c, KSExecStatus result) {
    if (result == ES_PASS || result == ES_PASS_ALL) {
        uint32_t i = 0;
        for (KSParameter* p = c.actual; p; p = p->next) p->value = c.kept[i++];
    }
    delete[] c.kept;
}

void KSHandler::dropadded(Call& c) {
    if (std::vector<KSVariable*>* added = c.own.localvec) {
        for (size_t i = c.nslots - c.own.nparams; i < added->size(); i++) delete (*added)[i];
        delete added;
    }
    const Binding& b = c.own;
    for (size_t i = b.keptowned; i < ownednames.size(); i++) delete ownednames[i];
    ownednames.resize(b.keptowned);
    localnames.resize(b.keptnames);
    localvalues.resize(b.keptnames);
    localflags.resize(b.keptnames);
    constants.resize(b.keptconstants);
}

// Before a running call's "do" text adds a local, a name or a constant: the
// sizes its end cuts back to (the sizes at its entry, since a nested call of
// this handler gives back what it added).
void KSHandler::notechange() {
    if (!running || binding->changed) return;
    binding->changed = true;
    binding->localvec = nullptr;
    binding->keptnames = uint32_t(localnames.size());
    binding->keptowned = uint32_t(ownednames.size());
    binding->keptconstants = uint32_t(constants.size());
}

KSVariable* KSHandler::makerecord(uint32_t k) const {
    Binding& b = *binding;
    KSVariable* at = b.room + k;
    KSValue* slot = KSVariable::valuein(at);
    KSValue v(std::move(*slot));
    slot->~KSValue();
    // Only the usual start leaves variables to make: plain names.
    KSVariable* made = new (at) KSVariable(paramvars[k], VK_PLAIN, std::move(v));
    b.params[k] = made;
    return made;
}

// Between enter and leave only the statement loop stands on the machine
// stack: each level of script recursion passes through here.
KSExecStatus KSHandler::run(KSExecContext* given, KSObject* object, KSHandlerlist* hl,
                            KSParameter* actual) {
    Call* c = !given && plainentry ? enterplain(object, hl, actual) : enter(given, object, hl, actual);
    if (!c) return ES_ERROR;
    KSExecContext& ep = *c->ep;
    KSExecStatus result = ES_NORMAL;
    if (kstracingon() && statements) kstraceline(ep, firstline, 0);
    for (KSStatement* s = statements; s;) {
        if (ksstoprequested()) break;
        if (kstracingon()) {
            kstraceline(ep, s->line, s->column);
            if (KSexittotop) break;
        }
        ep.line = s->line;
        KSExecStatus st = s->exec(ep);
        if (st == ES_NORMAL) {
            if (KSexittotop) break;
            ksfreeheld();
            s = s->next;
            continue;
        }
        if (st == ES_EXIT_HANDLER || st == ES_EXIT_SWITCH) break;
        if (st > ES_EXIT_SWITCH) {
            result = st;
            break;
        }
        // Error, or next/exit repeat outside a loop.
        if (kstracingon() && KStrydepth == 0 && !KSlockerrors && retry(ep, s)) {
            s = s->next;
            continue;
        }
        KSeerror->add(EE_HANDLER, s->line, s->column, name);
        // A statement that failed because the scripts were asked to stop
        // (a termination breaking the wait of an open) is no error to
        // report: the handlers unwind as at the next statement.
        result = KSexittotop || ksstoprequested() ? ES_NORMAL : ES_ERROR;
        break;
    }
    if (kstracingon()) kstraceline(ep, lastline, 0);
    return leave(c, result);
}

// A failed statement under the debugger: it runs again while tracing is on
// until it succeeds; true when it did.
bool KSHandler::retry(KSExecContext& ep, KSStatement* s) {
    kstraceerror(ep, s->line, s->column, EE_HANDLER);
    while (KStracing) {
        if (s->exec(ep) == ES_NORMAL) return true;
        kstraceerror(ep, s->line, s->column, EE_HANDLER);
    }
    return false;
}

KSReaderStatus KSHandler::findvar(KSString n, KSVarref** ref) {
    for (uint32_t i = 0; i < localnames.size(); i++)
        if (namesmatch(localnames[i], n)) {
            *ref = new KSVarref(this, i, false);
            return PS_NORMAL;
        }
    for (uint32_t i = 0; i < paramnames.size(); i++)
        if (namesmatch(stripat(paramnames[i]), n)) {
            *ref = new KSVarref(this, i, true);
            return PS_NORMAL;
        }
    for (KSVariable* g : globals)
        if (namesmatch(g->name, n)) {
            *ref = new KSVarref(g);
            return PS_NORMAL;
        }
    if (n.length && n.ptr[0] == '$') {
        *ref = new KSVarref(ksfindglobal(n, true));
        return PS_NORMAL;
    }
    if (handlerlist && handlerlist->findvar(n, ref) == PS_NORMAL) return PS_NORMAL;
    if (KSdebugcontext < KSndebugcontexts) {
        KSExecContext* dc = KSdebugcontexts[KSdebugcontext];
        if (dc->handlerlist != handlerlist && dc->handler && dc->handler != this)
            if (dc->handler->findvar(n, ref) == PS_NORMAL) return PS_NORMAL;
    }
    return PS_NO_MATCH;
}

KSReaderStatus KSHandler::newvar(KSString n, KSString init, KSVarref** ref) {
    if (n.length && n.ptr[0] == '$') {
        KSVariable* v = newownedvariable(n);
        v->next = KSglobals;
        KSglobals = v;
        *ref = new KSVarref(v);
        return PS_NORMAL;
    }
    uint32_t index = uint32_t(localnames.size());
    // The initial value is kept as a shared text: values copied from a local
    // may outlive the script text.
    KSValue initial;
    if (init.length) initial.settext(init);
    // A word used as a variable before anything is put into it reads as
    // itself; a put into it then starts from nothing (see dropnameref).
    bool isname = init.length && init.ptr == n.ptr && init.length == n.length;
    uint8_t flags = uint8_t((isname ? LF_NAME : 0) | (KSVariable::kindof(n) << LF_KINDSHIFT));
    if (running) {
        notechange();
        // A name met while running ("do" texts): the text it points into goes
        // away with the statement, so keep our own copy.
        auto* copy = new std::string(n.ptr, n.length);
        ownednames.push_back(copy);
        KSString owned(copy->data(), uint32_t(copy->size()));
        localnames.push_back(owned);
        localvalues.push_back(initial);
        localflags.push_back(flags);
        auto* v = new KSVariable(owned);
        v->value = initial;
        if (isname) v->marknameref();
        // The call's locals move to a list that can grow.
        std::vector<KSVariable*>*& added = binding->localvec;
        if (!added) added = new std::vector<KSVariable*>(binding->locals, binding->locals + binding->nlocals);
        added->push_back(v);
        binding->locals = added->data();
        binding->nlocals = uint32_t(added->size());
    } else {
        localnames.push_back(n);
        localvalues.push_back(initial);
        localflags.push_back(flags);
    }
    *ref = new KSVarref(this, index, false);
    return PS_NORMAL;
}

void KSHandler::newglobal(KSString n) {
    for (KSVariable* g : globals)
        if (namesmatch(g->name, n)) return;
    globals.push_back(ksfindglobal(n, true));
}

void KSHandler::newconstant(KSString n, KSString value) {
    notechange();
    constants.push_back({n, value});
}

KSReaderStatus KSHandler::findconstant(KSString n, KSExpression** e) {
    for (const auto& c : constants)
        if (namesmatch(c.name, n)) {
            *e = new KSConstantref(c.value);
            return PS_NORMAL;
        }
    if (handlerlist) return handlerlist->findconstant(n, e);
    return PS_NO_MATCH;
}

KSExecStatus KSHandler::getparam(uint32_t n, KSExecContext& ep) {
    if (n == 0) {
        ep.copysvalue(name);
        return ES_NORMAL;
    }
    if (n > binding->nparams) {
        ep.clear();
        return ES_NORMAL;
    }
    if (!getparamslot(n - 1)->eval(ep, false)) {
        KSeerror->addpos(EE_HANDLER_PARAM, 0, 0);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

KSExecStatus KSHandler::eval(KSExecContext& ep) {
    // value() of a text that calls value() again nests without a handler call.
    if (ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, 0, 0);
        return ES_ERROR;
    }
    KSValue keep = ep.value;  // the text the reader reads
    KSScriptReader sp(ep.gettext(), ep.object, ep.handlerlist);
    sp.sethandler(this);
    KSExpression* e = nullptr;
    KSparsetoodeep = false;
    KSReaderStatus st = ksparseexpression(sp, false, true, e);
    KSCharClass type;
    if (st != PS_NORMAL || sp.next(type) != PS_EOF) {
        delete e;
        if (KSparsetoodeep) KSeerror->addpos(EE_RECURSION, 0, 0);
        return ES_ERROR;
    }
    KSExecStatus r = e->eval(ep);
    delete e;
    return r;
}

KSExecStatus KSHandler::doscript(KSExecContext& ep, uint32_t l, uint32_t c) {
    // A "do" text that runs "do" again nests without a handler call.
    if (ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, l, c);
        return ES_ERROR;
    }
    KSString text = ep.gettext();
    KSValue keep = ep.value;  // the reader's text and the token below
    KSScriptReader sp(text, ep.object, ep.handlerlist);
    sp.sethandler(this);
    sp.setline(l > 0 ? l - 1 : 0);
    bool oldexplicit = KSexplicitvariables;
    KSexplicitvariables = false;
    KSparsetoodeep = false;

    KSStatement* head = nullptr;
    KSStatement* last = nullptr;
    uint16_t error = 0;
    bool readerfailed = false;  // the reader's own parse error is the report
    KSString errtoken = text;
    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL) {
            if (sp.skipline() == PS_EOF) break;
            continue;
        }
        if (st == PS_EOF) break;
        if (st == PS_ERROR) {
            readerfailed = true;
            break;
        }
        if (type != CC_WORD) {
            error = EE_DO_TOKEN;
            errtoken = sp.gettoken();
            break;
        }
        const KSToken* te = nullptr;
        KSStatement* s;
        if (sp.lookup(KT_COMMAND, te) == PS_NORMAL) {
            if (te->type != TT_COMMAND) {
                error = EE_DO_KEYWORD;
                errtoken = sp.gettoken();
                break;
            }
            s = KSFactory::newstatement(int32_t(te->which));
        } else {
            s = new KSComref(sp.gettoken());
        }
        if (s->parse(sp) != PS_NORMAL) {
            delete s;
            error = EE_DO_PARSE;
            break;
        }
        if (last) last->next = s;
        else head = s;
        last = s;
    }
    KSexplicitvariables = oldexplicit;
    if (error || readerfailed) {
        KSStatement::deletestatements(head);
        if (KSparsetoodeep) KSeerror->addpos(EE_RECURSION, l, c);
        if (error) KSeerror->add(error, l, c, errtoken);
        return ES_ERROR;
    }

    KSExecContext ctx(ep);
    while (head) {
        KSStatement* s = head;
        head = head->next;
        ctx.line = s->line;
        KSExecStatus st = s->exec(ctx);
        delete s;
        if (st == ES_ERROR) {
            KSStatement::deletestatements(head);
            KSeerror->add(EE_DO_STATEMENT, l, c, text);
            return ES_ERROR;
        }
        if (KSexittotop || st != ES_NORMAL) {
            KSStatement::deletestatements(head);
            return ES_NORMAL;
        }
    }
    if (KSabortkeyhook && KSabortkeyhook()) {
        KSeerror->addpos(EE_DO_ABORT, l, c);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

bool KSHandler::setvar(KSString n, KSExecContext& ep) {
    KSVarref* ref = nullptr;
    if (findvar(n, &ref) != PS_NORMAL) return false;
    bool ok = ref->set(ep) == ES_NORMAL;
    delete ref;
    return ok;
}

bool KSHandler::evalvar(KSExecContext& ep) {
    KSVarref* ref = nullptr;
    if (findvar(ep.gettext(), &ref) != PS_NORMAL) return false;
    bool ok = ref->eval(ep) == ES_NORMAL;
    delete ref;
    if (ok) ep.num2str();
    return ok;
}

std::string KSHandler::listlocalnames() const {
    std::string s;
    for (size_t i = 0; i < localnames.size(); i++) {
        if (i) s.push_back(',');
        s.append(localnames[i].ptr, localnames[i].length);
    }
    return s;
}

std::string KSHandler::getvarnames(bool all) const {
    std::string s;
    auto add = [&s](KSString n, bool& first) {
        if (!first) s += ',';
        first = false;
        s.append(n.ptr ? n.ptr : "", n.length);
    };
    bool first = true;
    for (KSString n : paramnames) add(stripat(n), first);
    s += '\n';
    first = true;
    for (KSString n : localnames) add(n, first);
    s += '\n';
    first = true;
    if (handlerlist)
        for (KSVariable* v = handlerlist->getvars(); v; v = v->next) add(v->name, first);
    if (all) {
        s += '\n';
        first = true;
        for (KSVariable* g : globals) add(g->name, first);
        if (handlerlist)
            for (KSVariable* g : handlerlist->getglobals()) add(g->name, first);
    }
    return s;
}

// ---- handler lists ---------------------------------------------------------

KSHandlerlist::~KSHandlerlist() { reset(); }

void KSHandlerlist::reset() {
    kspathchanged();
    for (Recent& r : recent) r = Recent();
    for (int k = 0; k < 4; k++) {
        KSHandler* h = handlers[k];
        while (h) {
            KSHandler* n = h->next;
            delete h;
            h = n;
        }
        handlers[k] = lasthandler[k] = nullptr;
        byname[k].clear();
    }
    while (vars) {
        KSVariable* n = vars->next;
        delete vars;
        vars = n;
    }
    globals.clear();
    constants.clear();
}

bool KSHandlerNames::has(uint8_t kind, KSString name) const {
    if (kind < 1 || kind > 4) return false;
    return names[kind - 1].count(lowered(name)) != 0;
}

void KSHandlerlist::addhandler(KSHandler* h) {
    int k = h->kind - 1;
    if (lasthandler[k]) lasthandler[k]->next = h;
    else handlers[k] = h;
    lasthandler[k] = h;
    byname[k].emplace(lowered(h->name), h);  // the first of a name wins
}

KSReaderStatus KSHandlerlist::parse(KSObject* o, KSString text, KSHandlerNames* namesonly) {
    KSVariable* kept = nullptr;
    if (KSpreservevariables) {
        kept = vars;
        vars = nullptr;
    }
    reset();
    object = o;
    script.assign(text.ptr ? text.ptr : "", text.length);
    KSScriptReader sp(getscript(), o, this);
    KSReaderStatus result = PS_NORMAL;
    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOF) break;
        if (st == PS_EOL) {
            if (sp.skipline() == PS_EOF) break;
            continue;
        }
        if (st == PS_ERROR) {
            KSperror->addsp(PE_SCRIPT_READER, sp);
            result = PS_ERROR;
            break;
        }
        const KSToken* te = nullptr;
        if (type == CC_WORD && sp.lookup(KT_HANDLER, te) == PS_NORMAL) {
            if (te->type == TT_HANDLER) {
                auto* h = new KSHandler(uint8_t(te->which));
                if (h->parse(sp, te->which == HT_GETPROP || te->which == HT_SETPROP) != PS_NORMAL) {
                    delete h;
                    KSperror->addsp(PE_HANDLER, sp);
                    result = PS_ERROR;
                    break;
                }
                if (namesonly) {
                    namesonly->names[h->kind - 1].insert(lowered(h->name));
                    delete h;
                } else {
                    addhandler(h);
                }
                continue;
            }
            if (te->type == TT_VARIABLE) {
                // Script-level "var" and "variable" declare locals like "local".
                KSStatement* s = KSFactory::newstatement(int32_t(te->which));
                KSReaderStatus ds = s->parse(sp);
                delete s;
                if (ds != PS_NORMAL) {
                    KSperror->addsp(PE_SCRIPT_DECLARATION, sp);
                    result = PS_ERROR;
                    break;
                }
                continue;
            }
        }
        if (sp.skipline() == PS_EOF) break;
    }
    // Script locals set aside and not taken over are dropped.
    while (kept) {
        KSVariable* n = kept->next;
        if (KSpreservevariables) {
            bool takenover = false;
            for (KSVariable* v = vars; v; v = v->next)
                if (namesmatch(v->name, kept->name)) {
                    v->value = kept->value;
                    takenover = true;
                    break;
                }
            (void)takenover;
        }
        delete kept;
        kept = n;
    }
    return result;
}

KSHandler* KSHandlerlist::findhandler(uint8_t kind, KSString name) const {
    if (name.length <= RECENT_NAME) {
        const Recent& r = recent[recentslot(name)];
        if (r.ptr == name.ptr && r.length == name.length && r.kind == kind) {
            // The same place: the same text too? (Names are short: a loop
            // costs less than a call.)
            uint32_t i = 0;
            while (i < name.length && r.name[i] == name.ptr[i]) i++;
            if (i == name.length) return r.handler;
        }
    }
    return lookup(kind, name);
}

KSHandler* KSHandlerlist::lookup(uint8_t kind, KSString name) const {
    if (kind < 1 || kind > 4) return nullptr;
    const auto& map = byname[kind - 1];
    KSHandler* found = nullptr;
    if (!map.empty()) {
        char small[64];
        if (name.length < sizeof small) {
            for (uint32_t i = 0; i < name.length; i++) small[i] = char(kstolower((unsigned char)name.ptr[i]));
            auto it = map.find(std::string(small, name.length));
            if (it != map.end()) found = it->second;
        } else {
            auto it = map.find(lowered(name));
            if (it != map.end()) found = it->second;
        }
    }
    if (name.length <= RECENT_NAME && name.ptr) {
        Recent& r = recent[recentslot(name)];
        r.ptr = name.ptr;
        r.length = name.length;
        r.kind = kind;
        r.handler = found;
        if (name.length) std::memcpy(r.name, name.ptr, name.length);
    }
    return found;
}

bool KSHandlerlist::hashandlers() const {
    for (auto* h : handlers)
        if (h) return true;
    return false;
}

KSReaderStatus KSHandlerlist::findvar(KSString n, KSVarref** ref) {
    for (KSVariable* v = vars; v; v = v->next)
        if (namesmatch(v->name, n)) {
            *ref = new KSVarref(v);
            return PS_NORMAL;
        }
    for (KSVariable* g : globals)
        if (namesmatch(g->name, n)) {
            *ref = new KSVarref(g);
            return PS_NORMAL;
        }
    if (n.length == 3 && kscomparenocase(n.ptr, "msg", 3) == 0 && KSmsgvar) {
        *ref = new KSVarref(KSmsgvar);
        return PS_NORMAL;
    }
    if (n.length == 4 && kscomparenocase(n.ptr, "each", 4) == 0 && KSeachvar) {
        *ref = new KSVarref(KSeachvar);
        return PS_NORMAL;
    }
    return PS_NO_MATCH;
}

KSReaderStatus KSHandlerlist::newvar(KSString n, KSString init, bool hasvalue) {
    KSVariable* v = newownedvariable(n);
    if (hasvalue && init.length) {
        KSExecContext ep;
        ep.copysvalue(init);
        v->store(ep, KSString(), false, false, false);
    }
    v->next = vars;
    vars = v;
    return PS_NORMAL;
}

void KSHandlerlist::newglobal(KSString n) {
    for (KSVariable* g : globals)
        if (namesmatch(g->name, n)) return;
    globals.push_back(ksfindglobal(n, true));
}

void KSHandlerlist::newconstant(KSString n, KSString value) { constants.push_back({n, value}); }

KSReaderStatus KSHandlerlist::findconstant(KSString n, KSExpression** e) {
    for (const auto& c : constants)
        if (namesmatch(c.name, n)) {
            *e = new KSConstantref(c.value);
            return PS_NORMAL;
        }
    return PS_NO_MATCH;
}

std::string KSHandlerlist::listhandlers(uint8_t kind) const {
    std::string s;
    if (kind < 1 || kind > 4) return s;
    for (KSHandler* h = handlers[kind - 1]; h; h = h->next) {
        if (!s.empty()) s.push_back('\n');
        s.append(h->name.ptr, h->name.length);
    }
    return s;
}

// Handlers and handler lists: an object's script compiled into message,
// function, getprop and setprop handlers, with script locals, globals and
// constants. Running a handler binds fresh parameter and local variables and
// restores the previous binding afterwards, so handlers can recurse.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "execcontext.h"
#include "kstring.h"
#include "value.h"
#include "variable.h"
#include "script/keywordids.h"

class KSScriptReader;
class KSStatement;
class KSParameter;
class KSVariable;
class KSVarref;
class KSExpression;
class KSObject;
class KSHandlerlist;
enum KSReaderStatus : uint32_t;

struct KSNamedConstant {
    KSString name;
    KSString value;
};

class KSHandler {
public:
    explicit KSHandler(uint8_t kind);
    KSHandler(const KSHandler&) = delete;
    KSHandler& operator=(const KSHandler&) = delete;
    ~KSHandler();

    KSReaderStatus parse(KSScriptReader& sp, bool keyed);
    // Runs the handler in the given context (made for this call).
    KSExecStatus exec(KSExecContext& ep, KSParameter* params) { return run(&ep, nullptr, nullptr, params); }
    // Runs the handler for a message that reached object; the call's context
    // is made with its variables, off the machine stack. The caller has
    // checked the recursion limit (ksrecursionexceeded) just before.
    KSExecStatus call(KSObject* object, KSHandlerlist* hl, KSParameter* params) {
        return run(nullptr, object, hl, params);
    }

    // Name lookup for the parser and the run-time: PS_NORMAL and a new
    // reference (owned by the caller), or PS_NO_MATCH.
    KSReaderStatus findvar(KSString name, KSVarref** ref);
    KSReaderStatus newvar(KSString name, KSString init, KSVarref** ref);
    void newglobal(KSString name);
    void newconstant(KSString name, KSString value);
    KSReaderStatus findconstant(KSString name, KSExpression** e);

    uint32_t getnparams() const { return binding->npassed; }
    KSExecStatus getparam(uint32_t n, KSExecContext& ep);
    // Evaluates the context's text as one expression in this handler.
    KSExecStatus eval(KSExecContext& ep);
    // Runs the context's text as statements ("do").
    KSExecStatus doscript(KSExecContext& ep, uint32_t line, uint32_t column);
    bool setvar(KSString name, KSExecContext& ep);
    bool evalvar(KSExecContext& ep);

    KSString getname() const { return name; }
    uint8_t getkind() const { return kind; }
    void setpasses() {
        passes = true;
        plainentry = false;
    }
    KSHandlerlist* gethandlerlist() const { return handlerlist; }
    void sethandlerlist(KSHandlerlist* hl) { handlerlist = hl; }
    uint32_t getfirstline() const { return firstline; }
    uint32_t getlastline() const { return lastline; }
    bool isrunning() const { return running != 0; }
    KSStatement* getstatements() const { return statements; }

    // Slots of the running call (valid while running): the slot's variable.
    // A usual call starts with its parameters' values alone, and makes a
    // parameter's variable when something first asks for it; locals, which
    // are mostly stored into, have theirs from the start.
    KSVariable* getparamslot(uint32_t i) const {
        if (i >= binding->nparams) return nullptr;
        KSVariable* v = binding->params[i];
        return v ? v : makerecord(i);
    }
    KSVariable* getlocalslot(uint32_t i) const { return i < binding->nlocals ? binding->locals[i] : nullptr; }
    // The value a slot holds, read in place without making its variable
    // (as the variable's value member: undefined when it holds nothing).
    // Null for no such slot.
    const KSValue* getparamvalue(uint32_t i) const {
        if (i >= binding->nparams) return nullptr;
        const KSVariable* v = binding->params[i];
        return v ? &v->value : KSVariable::valuein(binding->room + i);
    }
    const KSValue* getlocalvalue(uint32_t i) const {
        return i < binding->nlocals ? &binding->locals[i]->value : nullptr;
    }
    uint32_t getnlocalnames() const { return uint32_t(localnames.size()); }
    KSString getlocalname(uint32_t i) const { return localnames[i]; }
    std::string listlocalnames() const;
    // Lines of comma-separated names: parameters, locals, script locals and,
    // with all set, the globals declared in the handler and in its script.
    std::string getvarnames(bool all) const;

private:
    friend class KSHandlerlist;
    struct Call;
    KSExecStatus run(KSExecContext* given, KSObject* object, KSHandlerlist* hl, KSParameter* params);
    [[gnu::noinline]] Call* enter(KSExecContext* given, KSObject* object, KSHandlerlist* hl,
                                  KSParameter* params);
    [[gnu::noinline]] Call* enterplain(KSObject* object, KSHandlerlist* hl, KSParameter* params);
    [[gnu::noinline]] bool bindplainrest(Call& c, uint32_t& i, KSParameter*& a);
    [[gnu::noinline]] void makelocals(Call& c, uint32_t nparams, uint32_t nlocalnames);
    [[gnu::always_inline]] inline void swapin(Call& c);
    [[gnu::always_inline]] inline KSExecStatus leave(Call* c, KSExecStatus result);
    [[gnu::noinline]] void leavegeneral(Call& c);
    [[gnu::always_inline]] inline bool bind(Call& c, KSParameter* actual);
    [[gnu::noinline]] KSVariable* bindevaluated(Call& c, KSVariable* at, KSString varname, uint8_t kind,
                                                KSParameter* actual);
    [[gnu::noinline, gnu::cold]] void unbind(Call& c, uint32_t failed);
    [[gnu::noinline]] void dropadded(Call& c);
    void notechange();
    [[gnu::noinline]] static void keeparguments(Call& c, KSParameter* actual);
    [[gnu::noinline]] static void restorearguments(Call& c, KSExecStatus result);
    [[gnu::noinline]] bool retry(KSExecContext& ep, KSStatement* s);
    // The variable of parameter slot k of the running call, made around
    // the value it holds.
    [[gnu::noinline]] KSVariable* makerecord(uint32_t k) const;
    // The variables of a running call, kept in its record; the handler
    // points at the innermost one's (a call starts and ends by moving that
    // pointer, not by copying the binding).
    // (No member initializers: a call fills in its own, and the idle one is
    // all zeros as a static.)
    struct Binding {
        // Parameter slot k's variable, or null until it is asked for: its
        // value then stands in room[k].
        KSVariable** params;
        KSVariable** locals;
        KSVariable* room;
        // Set at the first local, name or constant a "do" text adds while
        // the call runs (with what follows), with the sizes to cut back to
        // when it ends: the call's locals once "do" made a list of them.
        std::vector<KSVariable*>* localvec;
        uint32_t npassed;
        uint32_t nparams;
        uint32_t nlocals;
        bool changed;
        // The call's end takes the general way: its context was given, a
        // parameter is the caller's variable, or it keeps its arguments.
        bool general;
        uint32_t keptnames;
        uint32_t keptowned;
        uint32_t keptconstants;
    };
    // Bits of paramflags besides the KSVariableKind of the name.
    enum : uint8_t { PF_KIND = 0x0F, PF_REFERENCE = 0x10 };
    KSHandlerlist* handlerlist = nullptr;
    KSStatement* statements = nullptr;
    static Binding idle;  // no call running: no variables
    Binding* binding = &idle;
    std::vector<KSVariable*> globals;
    std::vector<KSString> localnames;
    std::vector<KSValue> localvalues;  // initial values, kept as shared texts
    // LF_NAME when the initial value is the word itself, and the
    // KSVariableKind of the name (shifted by LF_KINDSHIFT).
    std::vector<uint8_t> localflags;
    enum : uint8_t { LF_NAME = 1, LF_KINDSHIFT = 1 };
    std::vector<KSString> paramnames;  // as declared ("@name" for a reference)
    std::vector<KSString> paramvars;   // the names of their variables
    std::vector<uint8_t> paramflags;   // PF_REFERENCE and the name's variable kind
    std::vector<KSNamedConstant> constants;
    std::vector<std::string*> ownednames;  // names of locals made while running
    uint32_t running = 0;
    uint32_t firstline = 0;
    uint32_t lastline = 0;
    KSString name;
    KSHandler* next = nullptr;
    bool keyed = false;
    bool passes = false;  // holds a "pass": its calls keep their arguments to hand on
    bool haskey = false;
    bool plainparams = false;  // not keyed, no name by reference or special
    bool plainentry = false;   // plainparams and no "pass": a message's call starts the short way
    uint32_t nparamnames = 0;  // paramvars.size()
    uint8_t kind;
};

// The names of a script's handlers, by kind, as its compile found them,
// without the handlers themselves (lower-cased).
struct KSHandlerNames {
    std::unordered_set<std::string> names[4];
    bool has(uint8_t kind, KSString name) const;
};

class KSHandlerlist {
public:
    KSHandlerlist() = default;
    KSHandlerlist(const KSHandlerlist&) = delete;
    KSHandlerlist& operator=(const KSHandlerlist&) = delete;
    ~KSHandlerlist();

    // Compiles a script: PS_NORMAL, or PS_ERROR with the errors on KSperror.
    // With namesonly set, each handler is dropped as soon as it compiled and
    // only its name is kept there: the compile's answer and the names for
    // the memory of the largest handler, not of the whole script.
    KSReaderStatus parse(KSObject* object, KSString script, KSHandlerNames* namesonly = nullptr);
    void reset();

    // The handler of that kind and name (any case), or null. Calls from
    // scripts ask for the same names again and again, with the same text
    // (the call's own copy of the name): the answers for the texts asked
    // most recently are kept, until the list is compiled again.
    KSHandler* findhandler(uint8_t kind, KSString name) const;
    bool hashandlers() const;
    KSObject* getobject() const { return object; }
    void setobject(KSObject* o) { object = o; }

    KSReaderStatus findvar(KSString name, KSVarref** ref);
    KSReaderStatus newvar(KSString name, KSString init, bool hasvalue);
    void newglobal(KSString name);
    void newconstant(KSString name, KSString value);
    KSReaderStatus findconstant(KSString name, KSExpression** e);
    KSVariable* getvars() const { return vars; }
    std::string listhandlers(uint8_t kind) const;
    const std::vector<KSVariable*>& getglobals() const { return globals; }
    // The script text this list was compiled from (kept alive for names that
    // point into it).
    KSString getscript() const { return KSString(script.data(), uint32_t(script.size())); }

private:
    void addhandler(KSHandler* h);
    [[gnu::noinline]] KSHandler* lookup(uint8_t kind, KSString name) const;
    // A recent answer of findhandler: the text asked (where it was and what
    // it said, so that another name later at the same place is not taken for
    // it) and the handler found, or null for none.
    static constexpr uint32_t RECENT_NAME = 23;
    static constexpr uint32_t RECENT_SLOTS = 8;
    struct Recent {
        const char* ptr = nullptr;
        KSHandler* handler = nullptr;
        uint32_t length = 0;
        uint8_t kind = 0;
        char name[RECENT_NAME];
    };
    static uint32_t recentslot(KSString name) {
        return uint32_t((reinterpret_cast<uintptr_t>(name.ptr) >> 3) ^ name.length) % RECENT_SLOTS;
    }
    mutable Recent recent[RECENT_SLOTS];
    KSObject* object = nullptr;
    std::string script;
    KSHandler* handlers[4] = {nullptr, nullptr, nullptr, nullptr};
    KSHandler* lasthandler[4] = {nullptr, nullptr, nullptr, nullptr};
    std::unordered_map<std::string, KSHandler*> byname[4];  // lower-cased names
    KSVariable* vars = nullptr;  // script locals (owned chain)
    std::vector<KSVariable*> globals;
    std::vector<KSNamedConstant> constants;
};

// Engine globals of handler execution.
extern KSVariable* KSglobals;        // chain of every global variable
extern KSVariable* KSmsgvar;
extern KSVariable* KSeachvar;
extern KSVariable* KSresultvar;
extern KSVariable* KSurlresultvar;
extern KSVariable* KSdialogdatavar;
extern KSExecContext* KScurrentcontext;
extern bool KSpassed;
extern bool KSexittotop;
// Raised from outside the running scripts (a signal, a failed write to
// standard output): every running handler ends at its next statement as
// after "exit to top", and the main loop lowers it once they have returned.
extern std::atomic<bool> KSstoprequest;
// Asked before every statement: a stop request becomes an exit to top.
inline bool ksstoprequested() {
    if (!KSstoprequest.load(std::memory_order_relaxed)) return false;
    KSexittotop = true;
    return true;
}
// Objects deleted while handlers run wait until nothing running can still
// refer to them. The object model counts the objects it makes
// (KSobjectsmade, each object keeps its number); every handler call notes
// that count when it starts (KScallstart, the innermost call's): no frame
// outside a call can hold an object made after the call began, and between
// its statements the call itself holds none. So between statements and
// loop passes the waiting objects made during the running call are freed.
// KSheldnewest is the object model's: the newest of the oldest objects of
// the waiting deletions (0 when none waits), so that the check is one
// comparison while nothing can be freed.
extern uint64_t KSobjectsmade;
extern uint64_t KScallstart;
extern uint64_t KSheldnewest;
extern void (*KSfreeheldhook)();
inline void ksfreeheld() {
    if (KSheldnewest > KScallstart) KSfreeheldhook();
}
extern bool KSpreservevariables;
extern bool KSexplicitvariables;
extern bool KStracing;
extern uint32_t KSnbreakpoints;
extern uint32_t KStrydepth;
extern bool KSlockerrors;
extern uint32_t KSdebugcontext;  // 65535: none

// Finds a global by name (case-insensitive), creating it when asked.
KSVariable* ksfindglobal(KSString name, bool create);

/*
 * Turns interpreter events (a traced line, a breakpoint, an error, a change to a watched variable)
 * into messages to the running object, then holds the engine in a nested wait until a debugger
 * script releases it. ksinstalldebugger hooks the local functions into the interpreter. kstrace
 * and variable record the context in KSdebugcontexts, build the parameter chain and free it
 * afterwards; ksdebugmessage sends it, waits, and puts the engine state back. A put without a
 * destination also comes through here, into the message box stack.
 */
#include "debugger.h"

#include <cstdio>
#include <string>

#include "enginestate.h"
#include "globalproperties.h"
#include "object.h"
#include "card.h"
#include "control.h"
#include "fieldservices.h"
#include "screen.h"
#include "stack.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/statement.h"
#include "script/variable.h"

void* KSdebugwindow = nullptr;
uint32_t KSdebugdepth = 0;
KSObject* KStracedobject = nullptr;
bool KSsendingtracedone = false;

// The result is read before the message and put back after it, so what the traceDone handler
// leaves there is lost.
void kstelltracedone(KSObject* o) {
    KSValue saved = KSresultvar ? KSresultvar->read() : KSValue();
    KSsendingtracedone = true;
    o->message("traceDone");
    KSsendingtracedone = false;
    if (KSresultvar) {
        KSresultvar->clear();
        KSresultvar->value = saved;
    }
}

namespace {

KSParameter* append(KSParameter*& head, KSParameter* p) {
    if (!head) {
        head = p;
    } else {
        KSParameter* q = head;
        while (q->next) q = q->next;
        q->next = p;
    }
    return p;
}

KSParameter* numberparam(double n) {
    auto* p = new KSParameter();
    p->value.setnumber(n);
    return p;
}

// At 100 contexts nothing is stored, ep.line stays as it was and false comes back; the caller
// lowers KSndebugcontexts only after true. The array keeps a bare pointer, so the entry must go
// before ep does.
bool pushcontext(KSExecContext& ep, uint32_t line) {
    if (KSndebugcontexts >= 100) return false;
    ep.line = line;
    KSdebugcontexts[KSndebugcontexts++] = &ep;
    return true;
}

void traceline(KSExecContext& ep, uint32_t line, uint32_t column) {
    // Tracing takes precedence: a line that also has a breakpoint sends one "trace" and no
    // "traceBreak".
    if (KStracing) {
        kstrace(ep, "trace", line, column, 0);
        return;
    }
    // One "traceBreak" for every breakpoint on this object and line.
    std::vector<KSBreakpoint> points = KSbreakpoints;
    // The loop runs over a copy because a debugger script may change KSbreakpoints during the
    // nested wait.
    for (const auto& b : points)
        if (b.object && b.object == ep.object && b.line == line) kstrace(ep, "traceBreak", line, column, 0);
}

void tracebreak(KSExecContext& ep, uint32_t line, uint32_t column) { kstrace(ep, "traceBreak", line, column, 0); }

void traceerror(KSExecContext& ep, uint32_t line, uint32_t column, uint16_t code) {
    kstrace(ep, "traceError", line, column, code);
    // Nothing more of this event is recorded; the end of the event lifts it.
    KSerrorlock++;
}

void done(KSExecContext& ep) { ksdebugmessage(ep, "traceDone", nullptr); }

void variable(KSExecContext& ep, KSVariable* var) {
    bool pushed = pushcontext(ep, ep.line);
    KSParameter* params = nullptr;
    append(params, numberparam(ep.line));
    append(params, new KSParameter(var->name));
    // The new value is taken from ep.value, not from var; one with neither text nor number is sent
    // as empty.
    append(params, new KSParameter(ep.value.hastext() || ep.value.hasnumber() ? KSValue(ep.value) : KSValue()));
    if (params->next->next->value.format() == VF_NUMBER) params->next->next->value = ep.numbertext(ep.value.number());
    ksdebugmessage(ep, "updateVariable", params);
    KSParameter::deletechain(params);
    if (pushed) KSndebugcontexts--;
}

// A store into a watched variable: the first entry that names the running
// object, handler and variable decides; an empty condition always tells.
void watch(KSVariable& var, KSExecContext& ctx) {
    if (!ctx.handler) return;
    std::string hname = ctx.handler->getname().str();
    for (uint32_t i = 0; i < KSnwatchvars; i++) {
        const KSWatchVar& w = KSwatchvars[i];
        if (w.object != ctx.object) continue;
        if (!KSString(w.handlername).equalsnocase(KSString(hname))) continue;
        if (!KSString(w.varname).equalsnocase(var.name)) continue;
        if (!w.condition.empty()) {
            // The condition is evaluated in a copy, so the value being stored in ctx is not
            // overwritten.
            KSExecContext c(ctx);
            c.copysvalue(KSString(w.condition));
            if (ctx.handler->eval(c) != ES_NORMAL) return;
            bool yes = false;
            // A condition that is not true ends the search: a later entry for the same variable is
            // not tried, even one without a condition.
            if (!ksstringtoboolean(c.gettext(), yes) || !yes) return;
        }
        ksdebugvariable(ctx, &var);
        return;
    }
}

// The message box: the stack named "Message Box" shows what a put without a
// destination puts, in the first field of its current card. Looked up at
// each put, so that no deleted stack is kept.
bool messagebox(KSExecContext& ep) {
    KSStack* from = ep.object ? ep.object->getstack() : KSdefaultstack;
    KSStack* box = from ? from->findstackname(KSString("Message Box")) : nullptr;
    if (!box) return false;
    // The text is the context's own before any message runs.
    std::string text(ep.gettext().view());
    uint32_t style = box->getstyle();
    // Style 0 opens modeless; any other style is moved up by 2, so style 3 gives mode 5.
    uint32_t mode = style == 0 ? uint32_t(WM_MODELESS) : style + 2;
    if (box->getmode() != mode) box->openrect(from->getrect(), mode, nullptr, 0, 0);
    else box->raisewindow();
    // Without a card or a field the text is dropped, yet the put counts as shown; false means only
    // that no such stack was found.
    if (KSCard* card = box->getcurcard())
        if (KSObject* field = card->getchild(CT_FIRST, KSString(), OT_FIELD, 0))
            if (KSfieldservices.settext) KSfieldservices.settext(static_cast<KSControl*>(field), 0, KSString(text));
    return true;
}

}  // namespace

void ksinstalldebugger() {
    KSdebughooks.traceline = traceline;
    KSdebughooks.tracebreak = tracebreak;
    KSdebughooks.traceerror = traceerror;
    KSdebughooks.done = done;
    KSdebughooks.variable = variable;
    KSdebughooks.messagebox = messagebox;
    KSwatchhook = watch;
}

void ksdebugmessage(KSExecContext& ep, const char* message, KSParameter* params) {
    if (!ep.object) return;
    bool exittotop = KSexittotop;
    KSEngineState state;
    kssavestate(state);
    ksresetstate(true);
    // Otherwise the debugger's own handlers would be traced in turn and nest further waits.
    kssettracing(false);
    KSdebugwindow = nullptr;  // no windows yet: nothing to refuse

    KSVariable* oldresult = KSresultvar;
    // The debugger's handlers set this local result, not that of the halted script; KSresultvar
    // must be set back before the function returns.
    KSVariable debugresult(KSString("KSdebugresult"));
    KSresultvar = &debugresult;
    // Both flags are cleared before sending, so a handler that sets traceReturn at once skips the
    // wait.
    KStracereturn = false;
    KStraceabort = false;

    if (ep.object->message(message, params, true, false) == ES_NORMAL) {
        KSdebugdepth++;
        if (KSdebugdepth > 2) std::fprintf(stderr, "Debug depth %u\n", KSdebugdepth);
        while (!KStracereturn && !KSquit && !KSstoprequest.load()) {
            ksresetstate(true);
            // The flags are tested again after each wait of at most 10 seconds. Without a screen
            // no event could release the loop, so it ends.
            if (KSscreen) KSscreen->wait(10.0, true, true);
            else break;
        }
        KSdebugdepth--;
        // The first object halted is kept; later halts do not replace it.
        if (!KStracedobject) KStracedobject = ep.object;
        if (KStraceabort) {
            KStraceabort = false;
            exittotop = true;
        } else if (KStracestack) {
            kssettracing(true);
        }
    }

    KSdebugwindow = nullptr;
    KSresultvar = oldresult;
    ksrestorestate(state);
    // Set after ksrestorestate, so that the restored state cannot undo an abort.
    KSexittotop = exittotop;
}

void kstrace(KSExecContext& ep, const char* message, uint32_t line, uint32_t column, uint16_t code) {
    bool pushed = pushcontext(ep, line);
    KSParameter* params = nullptr;
    append(params, new KSParameter(ep.handler ? ep.handler->getname() : KSString()));
    append(params, numberparam(line));
    append(params, numberparam(column));
    // Only a nonzero code touches KSeerror: the position and the object's long id are added to it,
    // its text becomes the fourth parameter, and it is cleared once the debugger has answered.
    if (code) {
        KSeerror->addpos(code, line, column);
        std::string longid = ep.object ? ep.object->getlongid() : std::string();
        KSeerror->add(EE_OBJECT_HANDLER, 0, 0, KSString(longid));
        append(params, new KSParameter(KSeerror->getsvalue()));
    }
    ksdebugmessage(ep, message, params);
    KSParameter::deletechain(params);
    if (code) KSeerror->clear();
    if (pushed) KSndebugcontexts--;
}

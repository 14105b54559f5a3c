// The pending-message queue of the screen, its delivery, and the base wait.
//
// The queue is kept in insertion order; a removal closes the gap. Delivery
// picks the earliest due entry each time and looks at the queue afresh after
// every handler, so entries that a handler queues or cancels count at once.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "object/control.h"
#include "object/enginestate.h"
#include "object/movelist.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/screen.h"
#include "os/signals.h"
#include "script/debug.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/statement.h"
#include "script/variable.h"

namespace {

bool isidle(const char* message) { return std::strcmp(message, "idle") == 0; }

void freeentry(KSPendingMessage& m) {
    KSParameter::deletechain(m.params);
    delete[] m.ownedname;
    m.params = nullptr;
    m.ownedname = nullptr;
}

void sendsignal(const char* which) {
    if (KSObject* card = ksdefaultcard()) card->message_with("signal", KSString(which));
}

// Termination was asked for and the running scripts have stopped. The
// scripts may refuse by handling "shutDownRequest" and let it through by
// passing it; otherwise the engine says why it ends. Either way it ends as
// a signal ends a program, with 128 + the signal's number, through the
// usual shut-down.
void handletermination() {
    KSObject* card = ksdefaultcard();
    KSpassed = false;
    KSExecStatus st = card ? card->message("shutDownRequest") : ES_NOT_HANDLED;
    if (st == ES_NORMAL) return;
    KSexitcode = 128 + SIGTERM;
    if (card && (st == ES_PASS || (st == ES_NOT_HANDLED && KSpassed))) {
        card->message("shutDown");
    } else {
        std::fprintf(stderr, "%s exiting on signal %d\n", KScmdname ? KScmdname : "", SIGTERM);
        if (KSkillallhook) KSkillallhook();
    }
    KSquit = true;
}

}  // namespace

KSScreenBase::~KSScreenBase() {
    for (KSPendingMessage& m : pendingmessages)
        freeentry(m);
    while (moving)
        stopmove(moving->object, false);
}

void KSScreenBase::addmessage(KSObject* object, const char* message, uint32_t delay) {
    double time = KSOS::time() + delay / 1000.0;
    for (KSPendingMessage& m : pendingmessages)
        if (m.object == object && m.message == message) {
            m.time = time;
            return;
        }
    pendingmessages.push_back({object, message, time, nullptr, 0, nullptr});
}

void KSScreenBase::addtimer(KSObject* object, char* message, double time, KSParameter* params) {
    uint32_t id = ++lastid;
    pendingmessages.push_back({object, message, time, params, id, message});
    if (KSresultvar) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", unsigned(id));
        KSresultvar->copytext(KSString(text));
    }
}

void KSScreenBase::delaymessage(KSObject* object, char* message, const char* param1, const char* param2) {
    KSParameter* params = nullptr;
    if (param1) {
        params = new KSParameter(KSString(param1));
        if (param2) params->next = new KSParameter(KSString(param2));
    }
    pendingmessages.push_back({object, message, KSOS::time(), params, ++lastid, message});
}

void KSScreenBase::removemessage(uint32_t index, bool free) {
    if (free) freeentry(pendingmessages[index]);
    pendingmessages.erase(pendingmessages.begin() + index);
}

void KSScreenBase::cancelmessage(KSObject* object, const char* message) {
    // All of an object's entries go when it is destroyed, and so does its
    // move: nothing the screen keeps may outlive its object.
    if (!message) stopmove(object, false);
    for (uint32_t i = 0; i < pendingmessages.size();) {
        const KSPendingMessage& m = pendingmessages[i];
        if (m.object == object && (!message || m.message == message)) removemessage(i, true);
        else i++;
    }
}

void KSScreenBase::cancelmessageid(uint32_t id) {
    for (uint32_t i = 0; i < pendingmessages.size(); i++)
        if (pendingmessages[i].id == id) {
            removemessage(i, true);
            return;
        }
}

bool KSScreenBase::handlepending(double& now, double& next, bool dispatch, double until) {
    bool delivered = false, dropped = false;
    uint32_t processed = 0;
    // At most as many entries as are queued at each step: a handler that
    // keeps queueing due messages cannot hold the wait here forever.
    while (processed < pendingmessages.size()) {
        uint32_t chosen = UINT32_MAX;
        for (uint32_t i = 0; i < pendingmessages.size(); i++) {
            const KSPendingMessage& m = pendingmessages[i];
            if (!dispatch && m.id != 0) continue;
            if (chosen == UINT32_MAX || m.time < pendingmessages[chosen].time) chosen = i;
        }
        if (chosen == UINT32_MAX) break;
        KSPendingMessage& m = pendingmessages[chosen];
        if (m.time > now || m.time > until) {
            if (next > m.time) next = m.time;
            break;
        }
        // An object deleted while its message waited hears nothing more.
        // The entry goes without counting as processed: the queue is
        // shorter by one, so the loop still ends. It does end the wait, as
        // a delivery would: a run whose last message was dropped must not
        // sleep on until the wait's own end.
        if (ksisdeleted(m.object)) {
            removemessage(chosen, true);
            dropped = true;
            continue;
        }
        processed++;
        if (!dispatch && isidle(m.message)) {
            // Without dispatch idle messages only move on.
            m.time = now + KSidlerate / 1000.0;
            continue;
        }
        // The entry leaves the queue before its handler runs: the handler
        // cannot cancel it, and queueing the same timer again makes a new one.
        KSPendingMessage taken = m;
        removemessage(chosen, false);
        KSEngineState state;
        kssavestate(state);
        ksresetstate(false);
        taken.object->timer(taken.message, taken.params);
        ksrestorestate(state);
        freeentry(taken);
        now = KSOS::time();
        delivered = true;
    }
    // While objects move, the wait wakes for their next step.
    if (moving) handlemoves(now, next);
    // Sockets wake the wait for their next deadline. One that timed out
    // while closing is gone: that ends a wait for anything, as the end of
    // its last write would have.
    size_t sockets = KSsockets.size();
    double socketwake = KSOpenTables::checksockets(now);
    if (next > socketwake) next = socketwake;
    return delivered || dropped || KSsockets.size() < sockets;
}

void KSScreenBase::listmessages(KSExecContext& ep) {
    std::string text;
    for (const KSPendingMessage& m : pendingmessages) {
        if (m.id == 0) continue;
        if (!text.empty()) text += '\n';
        text += std::to_string(m.id);
        text += ',';
        ksformatnumber(text, m.time, 6, 6, 0);
        text += ',';
        text += m.message;
        text += ',';
        text += m.object->getlongid();
    }
    ep.copysvalue(KSString(text));
}

void KSScreenBase::handlesignals() {
    while (KSsiguser1.load() != 0) {
        KSsiguser1.fetch_sub(1);
        sendsignal("1");
    }
    while (KSsiguser2.load() != 0) {
        KSsiguser2.fetch_sub(1);
        sendsignal("2");
    }
    if (KSsigchild.exchange(false) && KSreapchildrenhook) KSreapchildrenhook();
    // The signal raised the stop request before this flag: while the stop
    // is pending, handlers are still unwinding and the main loop serves the
    // termination once they have.
    if (KSsigterminate.load() && !KSstoprequest.load()) {
        KSsigterminate = false;
        handletermination();
    }
}

bool KSScreenBase::wait(double duration, bool dispatch, bool anyevent) {
    struct Depth {
        Depth() { KSwaitdepth++; }
        ~Depth() { KSwaitdepth--; }
    } depth;
    double now = KSOS::time();
    double end = now + (duration > 0 ? duration : 0);
    bool event = false;
    for (;;) {
        // The running handlers are asked to stop: they go first.
        if (KSstoprequest.load()) return false;
        double next = end;
        bool delivered = handlepending(now, next, dispatch);
        handlesignals();
        if (KSquit) return true;
        if (next > now) {
            // What the scripts wrote shows before the engine goes to sleep.
            if (!delivered) ksflushoutput();
            event = KSOS::wait(delivered ? 0 : next - now);
            now = KSOS::time();
        }
        if (end <= now) {
            // Woken after its end (a busy machine): what fell due before
            // the end is still this wait's to deliver.
            handlepending(now, next, dispatch, end);
            handlesignals();
            return KSquit;
        }
        if (anyevent && (event || delivered)) return false;
    }
}

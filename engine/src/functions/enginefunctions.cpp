/*
 * Reports the messages still queued by scripts and maps function ids to new expression objects.
 */
#include "enginefunctions.h"

#include "randomfunction.h"

#include "object/screen.h"
#include "script/error.h"
#include "script/scriptreader.h"

KSReaderStatus KSPendingMessages::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    // "the pendingMessages", or the word followed by an empty list.
    if (the || get0params(sp)) return PS_NORMAL;
    KSperror->addsp(PE_FUNCTION_EMPTY, sp);
    return PS_ERROR;
}

KSExecStatus KSPendingMessages::eval(KSExecContext& ep) {
    // The screen object writes the list into the context; with no screen the value is empty and
    // evaluation still succeeds.
    if (KSscreen) KSscreen->listmessages(ep);
    else ep.clear();
    return ES_NORMAL;
}

KSExpression* ksnewenginefunction(int32_t id) {
    switch (id) {
    case FN_PENDING_MESSAGES: return new KSPendingMessages();
    case FN_RANDOM: return new KSRandom();
    default: return nullptr;
    }
}

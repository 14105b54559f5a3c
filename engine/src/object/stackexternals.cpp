// The stack's externals: plug-ins that load with its window, and the
// order in which a call is offered to them and to the code-resource tables.
#include "object/resourceexternals.h"
#include "object/stack.h"
#include "script/handler.h"
#include "script/keywords.h"

KSExternalHooks KSexternalhooks;

void KSStack::loadexternals() {
    if (KSexternalhooks.load) KSexternalhooks.load(*this);
    loadresourceexternals();
}

void KSStack::unloadexternals() {
    // The plug-in interface drops what it keeps, and the stack's idle
    // callback (which it keeps track of, also on stacks without plug-ins).
    if (KSexternalhooks.unload) KSexternalhooks.unload(*this);
    else clearidlecallback();
}

KSExecStatus KSStack::callexternal(uint8_t kind, KSString name, KSParameter* params) {
    if (bundleexternals && KSexternalhooks.call) {
        KSExecStatus s = KSexternalhooks.call(*this, kind, name, params);
        if (s != ES_NOT_HANDLED) return s;
    }
    if (!resexternals || (kind != HT_MESSAGE && kind != HT_FUNCTION)) return ES_NOT_HANDLED;
    return callresourceexternal(name, params, kind == HT_FUNCTION ? resexternals->functions : resexternals->commands);
}

void KSStack::clearidlecallback() {
    if (!idlecallback) return;
    idlecallback = nullptr;
    // A script with its own idle handler keeps getting "idle".
    if (!handlers || !handlers->findhandler(HT_MESSAGE, KSString("idle"))) handlerbits &= ~HH_IDLE;
}

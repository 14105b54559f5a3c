// What object tests make of the engine-wide state and must leave clean for
// the next test: the error lists, the result variable and the globals, and
// the dispatcher with its stacks.
#pragma once

#include "object/control.h"
#include "object/dispatch.h"
#include "object/object.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/variable.h"

// Frees the globals, the result variable and the error lists.
inline void ksfreetestglobals() {
    while (KSglobals) {
        KSVariable* n = KSglobals->next;
        delete KSglobals;
        KSglobals = n;
    }
    delete KSresultvar;
    delete KSperror;
    delete KSeerror;
    KSresultvar = nullptr;
    KSperror = KSeerror = nullptr;
}

// Frees the objects deleted during the test, the dispatcher with every stack
// it holds, then the globals.
inline void ksfreetestengine() {
    ksfreedeleted();
    delete KSdispatcher;
    KSdispatcher = nullptr;
    KSdefaultstack = KSstaticstack = nullptr;
    ksfreetestglobals();
}

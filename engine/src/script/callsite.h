// The memory a command or function call in a script keeps of the handler
// it reached, so that calls within one script skip the walk of the message
// path while nothing that could change the answer has happened.
#pragma once

#include <cstdint>

#include "kstring.h"

class KSHandler;
class KSObject;
class KSParameter;

// What a call from a script found the last time it ran from an object: the
// handler of that object's own compiled script that the path reaches first,
// or null when something else comes first (front scripts, a script still
// to compile, an object whose own step does more). The answer holds while
// the path epoch is the one it was noted in; otherwise the call asks again.
struct KSCallSite {
    KSObject* object = nullptr;
    KSHandler* handler = nullptr;
    uint64_t epoch = 0;  // never a value of KSpathepoch
    // The call itself, fixed when its statement was compiled: the handler
    // found runs with these, and passes them on (the running call keeps
    // one pointer to them, not three values, on the machine stack).
    KSString name;
    KSParameter* params = nullptr;
    uint8_t kind = 0;
};

// Raised by every change that can alter where a call from a script goes
// first: a handler list compiled, reset or deleted; front or back scripts
// inserted or removed; an object given or losing its parent; a stack opened,
// closed, given or losing its window, being deleted, its externals loaded
// or unloaded, or the message going on to the stacks in use. Every call
// site's answer is then asked again.
extern uint64_t KSpathepoch;
inline void kspathchanged() { KSpathepoch++; }

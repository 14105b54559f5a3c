// The memory a command or function call in a script keeps of the handler
// it reached, so that calls within one script skip the walk of the message
// path while nothing that could change the answer has happened.
#pragma once

#include <cstdint>

class KSHandler;
class KSHandlerlist;

// What a call from a script found the last time it ran: the handler its name
// led to in the running object's compiled script. The object model trusts it
// only while that object still holds the same list and no list anywhere has
// been compiled or dropped since (KShandlergeneration); otherwise the call
// takes the whole message path and notes the answer again.
struct KSCallSite {
    KSHandlerlist* list = nullptr;
    KSHandler* handler = nullptr;
    uint64_t generation = 0;  // never a value of KShandlergeneration
};

// Raised whenever any handler list is compiled, reset or deleted: every
// call site's answer is then asked again.
extern uint64_t KShandlergeneration;

#include "stack/openstacks.h"

#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/debug.h"
#include "script/dllist.h"

uint32_t ksopenstackcount() {
    // Without a user interface the windows are memory buffers nobody sees:
    // they keep no engine running.
    if (KSnoui || !KSstacks) return 0;
    return KSstacks->count();
}

void ksupdatestacks(bool unlock) {
    // Geometry changes and raises that waited for the screen go first; an
    // unlocked screen then shows every open stack's card again.
    if (KSstacks) KSstacks->updateall(unlock);
}

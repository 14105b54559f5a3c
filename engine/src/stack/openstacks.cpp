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
    // Geometry changes and raises that waited for the screen go first.
    if (KSstacks) KSstacks->updateall(unlock);
    // Nothing marks areas for a later update yet: a plain update finds none.
    if (!unlock || !KSdispatcher) return;
    auto redraw = [](KSStack* s) {
        if (s->getmode() == 0 || !s->getwindow()) return;
        if (KSCard* c = s->getcurcard()) c->redraw(c->getrect());
    };
    if (KSdefaultstack) redraw(KSdefaultstack);
    for (KSStack* s : ksringsnapshot(KSdispatcher->getstacks())) {
        if (s != KSdefaultstack) redraw(s);
        for (KSStack* sub : ksringsnapshot(s->getsubstacks()))
            if (sub != KSdefaultstack) redraw(sub);
    }
}

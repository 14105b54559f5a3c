#include "stack/openstacks.h"

#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/dllist.h"

uint32_t ksopenstackcount() {
    // Stacks open as windows; a script run without a user interface opens none.
    return 0;
}

void ksupdatestacks(bool unlock) {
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

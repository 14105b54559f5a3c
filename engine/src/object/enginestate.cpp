/*
 * Keeps the engine's shared flags and object pointers as globals, and saves, clears and restores
 * the part of them that belongs to one event. kssavestate and ksrestorestate form a pair around a
 * nested handler, while ksresetstate either clears the flags for it or settles the whole event.
 * Work on cursors, windows and the selection goes out through hooks that are tested for null
 * first. The object pointers own nothing, so ksforgetobject has to run before an object they name
 * is gone.
 */
#include "enginestate.h"

#include "imageservices.h"

#include "object/card.h"
#include "object/dispatch.h"
#include "object/imageservices.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/systemservices.h"
#include "object/undo.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/dllist.h"
#include "script/textconvert.h"
#include "os/clock.h"

uint16_t KSlockscreen = 0;
bool KScursorchanged = false;
bool KSlockcursor = false;
uint32_t KScursor = 0;
bool KScursornone = false;
bool KSbusy = false;
uint16_t KSibeamcount = 0;
bool KSlockmoves = false;
bool KSlockrecent = false;
bool KSlockmenus = false;
bool KSinterrupt = false;
uint16_t KSdragspeed = 0;
bool KSselectionchanged = false;
bool KSunaskedfocus = false;
KSStack* KSmousestack = nullptr;
KSObject* KSdragfrom = nullptr;
KSObject* KSdragto = nullptr;
KSObject* KSdropfield = nullptr;
uint32_t KSdropoffset = 0;
KSObject* KSactiveimage = nullptr;
bool KSquit = false;
int32_t KSexitcode = 0;
bool KSerrorreported = false;
double KSmaxwait = 60.0;
uint32_t KSwaitdepth = 0;

void (*KSresetcursorhook)(KSStack* stack, bool force) = nullptr;
void (*KSupdatestackshook)(bool unlock) = nullptr;
void (*KSredrawselectionhook)() = nullptr;

// The list is a snapshot of unowned pointers: a stack opened or closed later does not change it.
// Stack numbers start at 1, and it is empty while there is no stack list.
std::vector<KSStack*> ksopenstacks() {
    std::vector<KSStack*> list;
    if (!KSstacks) return list;
    // getstack answers null for a button's menu and the tooltip: they are
    // no stack windows of their own.
    uint32_t n = KSstacks->count();
    for (uint32_t i = 1; i <= n; i++)
        if (KSStack* s = KSstacks->getstack(i)) list.push_back(s);
    return list;
}

// Only addresses are compared, so the object is not touched and may be partly destroyed. The stack
// pointers are cast to the base class to compare as the same kind of pointer. KSdropoffset is left
// alone, as it means something only while KSdropfield is set.
void ksforgetobject(KSObject* o) {
    if (static_cast<KSObject*>(KSfocusedstack) == o) KSfocusedstack = nullptr;
    if (static_cast<KSObject*>(KSclickstack) == o) KSclickstack = nullptr;
    if (static_cast<KSObject*>(KSmousestack) == o) KSmousestack = nullptr;
    if (KSdragfrom == o) KSdragfrom = nullptr;
    if (KSdragto == o) KSdragto = nullptr;
    if (KSdropfield == o) KSdropfield = nullptr;
    if (KSactiveimage == o) KSactiveimage = nullptr;
}

void ksdeliverdue() {
    if (!KSscreen) return;
    double now = KSOS::time();
    // Starts at the present time for the call; its value is not used afterwards.
    double next = now;
    KSscreen->handlepending(now, next, true);
}

KSObject* ksdefaultcard() { return KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr; }

static void resetcursor(KSStack* stack, bool force) {
    if (KSresetcursorhook) KSresetcursorhook(stack, force);
}

// Apart from KScursorchanged the globals keep their values, so a nested handler starts clean only
// after a reset as well. The flag is cleared here so that it then tells of the nested handler's
// own cursor changes.
void kssavestate(KSEngineState& s) {
    s.lockscreen = KSlockscreen;
    s.errorlock = KSerrorlock;
    s.cursorchanged = KScursorchanged;
    s.lockerrors = KSlockerrors;
    s.lockmessages = KSlockmessages;
    s.lockmoves = KSlockmoves;
    s.lockrecent = KSlockrecent;
    s.interrupt = KSinterrupt;
    s.dragspeed = KSdragspeed;
    s.dynamicobject = KSdynamicobject;
    s.errorobject = KSerrorobject;
    s.errordialogobject = KSerrordialogobject;
    s.exittotop = KSexittotop;
    KScursorchanged = false;
}

void ksresetstate(bool full) {
    if (full) {
        if (KScursorchanged || KScursor != 0 || KScursornone) {
            // A locked cursor survives the event, but the stack's cursor is still reset. As
            // KScursor stays non-zero, the next full reset comes through here again.
            if (!KSlockcursor) {
                KScursor = 0;
                KScursornone = false;
            }
            KScursorchanged = false;
            resetcursor(KSmousestack ? KSmousestack : KSdefaultstack, true);
        }
        if (KSlockscreen != 0) {
            // The counter drops straight to 0 however deeply the locks were nested, and before the
            // hook runs, so the refresh finds the screen unlocked.
            KSlockscreen = 0;
            if (KSupdatestackshook) KSupdatestackshook(true);
        }
        if (KSlockmenus) {
            if (KSscreen) KSscreen->updatemenubar(true);
            KSlockmenus = false;
        }
        if (KSselectionchanged) {
            // Cleared before the redraw, so a change flagged during it is kept for the next full
            // reset.
            KSselectionchanged = false;
            if (KSredrawselectionhook) KSredrawselectionhook();
        }
    }
    // The error object stays: the error report of the event still needs it.
    KSerrorlock = 0;
    KSlockrecent = false;
    KSlockmoves = false;
    KSlockmessages = 0;
    KSlockerrors = false;
    KSerrordialogobject = nullptr;
    KSinterrupt = false;
    KSdragspeed = 0;
    KSdynamicobject = nullptr;
    KSexittotop = false;
}

void ksrestorestate(const KSEngineState& s) {
    // Must be worked out before the counter is overwritten. Going from 1 to a saved 0 counts as
    // unlocking; going from 2 to 1 does not, since the screen stays locked.
    bool unlocked = KSlockscreen != 0 && s.lockscreen == 0;
    KSlockscreen = s.lockscreen;
    KSerrorlock = s.errorlock;
    KScursorchanged = s.cursorchanged;
    KSlockerrors = s.lockerrors;
    KSlockmessages = s.lockmessages;
    KSlockmoves = s.lockmoves;
    KSlockrecent = s.lockrecent;
    KSinterrupt = s.interrupt;
    KSdragspeed = s.dragspeed;
    KSdynamicobject = s.dynamicobject;
    KSerrorobject = s.errorobject;
    KSerrordialogobject = s.errordialogobject;
    KSexittotop = s.exittotop;
    // Comes last, so the refresh runs with the whole saved state back in place.
    if (unlocked && KSupdatestackshook) KSupdatestackshook(false);
}

void ksupdatecursor(KSStack* stack, bool force) {
    // Returning before the flag is set means that a locked cursor is not marked as changed either.
    if (KSlockcursor) return;
    KScursorchanged = true;
    if (!stack) stack = KSmousestack ? KSmousestack : KSdefaultstack;
    resetcursor(stack, force);
}

void kstoolchanged(KSExecContext& ctxt, uint32_t tool) {
    if (tool != TOOL_SELECT && KSimageservices.endselection) KSimageservices.endselection();
    if (KSundos) KSundos->freestate();
    if (tool != TOOL_POINTER && KSselected) KSselected->clear(true);
    KSObject* o = ctxt.object;
    resetcursor(o ? o->getstack() : KSdefaultstack, true);
    // Sent last, so a newTool handler finds the undo list freed and the selection already settled.
    // Without a context object no message goes out and the default stack's cursor is the one
    // reset.
    if (o) o->message_with("newTool", ctxt.gettext());
}

bool KSnofiles = false;
KSSystemServices KSsystemservices;

// The per-event engine state: locks and flags that a script sets for the
// rest of the event it runs in. The end-of-event housekeeping resets them,
// and every delivery of a pending message saves them, starts its handler
// with them reset, and puts them back afterwards.
#pragma once

#include <cstdint>
#include <vector>

class KSExecContext;
class KSObject;
class KSStack;

// lockScreen counter; while non-zero the stacks are not redrawn.
extern uint16_t KSlockscreen;
// The cursor was changed by a handler (restored at the end of the event).
extern bool KScursorchanged;
// lockCursor: a changed cursor stays after the event.
extern bool KSlockcursor;
// The cursor property (0: none set).
extern uint32_t KScursor;
// The cursor a script set is none (0): the pointer is hidden over the
// engine's windows until the cursor is set again or the event ends.
extern bool KScursornone;
// A running handler keeps the engine busy: the windows show the busy cursor.
extern bool KSbusy;
// How many editable fields the pointer is inside (the I-beam shows).
extern uint16_t KSibeamcount;
extern bool KSlockmoves;
extern bool KSlockrecent;
extern bool KSlockmenus;
// The interrupt flag (the interrupt function), set when the user aborts.
extern bool KSinterrupt;
extern uint16_t KSdragspeed;
// The selection changed and its window wants a redraw.
extern bool KSselectionchanged;
// Set while a card hands the keyboard focus on by itself (it was shown or its
// window activated with nothing focused): controls that take the focus only
// when the user asks (locked fields) pass then.
extern bool KSunaskedfocus;
// The stack under the pointer, or null.
extern KSStack* KSmousestack;

// Where the current drag started and where the last drop went, or null.
extern KSObject* KSdragfrom;
extern KSObject* KSdragto;
// The field and character offset of the text drop in progress, or null.
extern KSObject* KSdropfield;
extern uint32_t KSdropoffset;
// The image whose selection the edit keys work on (the paint tools set it),
// or null.
extern KSObject* KSactiveimage;

// The stacks open in windows, front first, without menus and tooltips:
// what openStacks, stacks and topStack walk.
std::vector<KSStack*> ksopenstacks();
// The object is being destroyed: the engine state that names it lets go.
void ksforgetobject(KSObject* o);
// Delivers the pending messages that are due, script messages included.
void ksdeliverdue();

// File and process access disabled (the -f option or KSNOFILES).
extern bool KSnofiles;

// The main loop runs until KSquit is set; the process exits with KSexitcode.
extern bool KSquit;
extern int32_t KSexitcode;
// A script error was printed on standard error (no user interface): an
// engine that then ends on its own ends with status 1.
extern bool KSerrorreported;
// The longest single wait of the main loop and of "wait" without a time.
extern double KSmaxwait;
// How many waits are in progress, the main loop's included (the screen's
// wait raises it on entry and lowers it on exit).
extern uint32_t KSwaitdepth;

struct KSEngineState {
    uint16_t lockscreen;
    uint32_t errorlock;
    bool cursorchanged;
    bool lockerrors;
    uint32_t lockmessages;
    bool lockmoves;
    bool lockrecent;
    bool interrupt;
    uint16_t dragspeed;
    KSObject* dynamicobject;
    KSObject* errorobject;
    KSObject* errordialogobject;
    bool exittotop;
};

// Copies the state and clears KScursorchanged.
void kssavestate(KSEngineState& state);
// Clears the per-event flags; with full set it first ends the event: the
// cursor, a locked screen, locked menus and a changed selection are settled.
void ksresetstate(bool full = true);
// Puts a saved state back; when this unlocks the screen, the open stacks are
// refreshed.
void ksrestorestate(const KSEngineState& state);
// A handler changed the cursor: unless the cursor is locked, the stack's
// cursor (or that of the stack under the pointer, or of the default stack)
// is reset now and again at the end of the event.
void ksupdatecursor(KSStack* stack, bool force);

// What a change of tool does to the engine (the object model's
// KStoolchangehook): the undo list is emptied, the selection cleared unless
// the new tool is the pointer, the cursor of the context object's stack
// reset, and "newTool" goes to the context's object with the context's text
// (the tool's name, or the text that named it).
void kstoolchanged(KSExecContext& ctxt, uint32_t tool);

// The current card of the default stack (null when there is none): the
// target of "signal", "shutDownRequest" and "shutDown".
KSObject* ksdefaultcard();

// The stack layer's operations, set at start-up (null: nothing to do).
// Reset a stack's cursor.
extern void (*KSresetcursorhook)(KSStack* stack, bool force);
// Refresh the open stacks: with unlock set the default stack is redrawn first
// and every stack is updated fully (the screen was unlocked at the end of an
// event); otherwise every open stack gets a plain update.
extern void (*KSupdatestackshook)(bool unlock);
// Redraw the window of the selection.
extern void (*KSredrawselectionhook)();

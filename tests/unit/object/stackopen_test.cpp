// Opening and closing stack windows: placement by mode, the opening and
// closing messages, the locks a failed opening leaves, the modal wait, and
// the changes made to open windows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "object/templates.h"
#include "script/keywordids.h"
#include "stackfixture.h"
#include "../testtime.h"

namespace {

using Log = std::vector<std::string>;

// Drives stacks through opening, moving, collapsing, closing and deletion, and checks what the
// scripts hear and what the screen is asked to do. The cards append their messages to the shared
// log, and handlers put into a card's actions act in the middle of an opening or closing, where
// reentrant calls are tested. The fixture's screen counts windows shown, raised and moved, and
// keeps the geometry and pending messages that tests read or plant. Tests clear the log once their
// setup is done, so that the expected lists hold only the messages of the step under test. Global
// state such as KSlockscreen, KStopstack and KSstacks is shared by all stacks, so it is checked
// along with the stack itself.
class StackOpen : public StackWindowTest {};

TEST_F(StackOpen, MenusAndDialogsArePlacedByTheirMode) {
    struct Case {
        const char* what;
        uint32_t mode;
        uint16_t width, height;
        KSRectangle reference;
        KSRectangle placed;
        uint16_t menuheight;
    };
    // The expected numbers imply a usable area from y 33 to 1047: the cut pulldown starts at 1000
    // + 20 = 1020 and keeps 27 pixels, and the tall cascade gets 1047 - 33 = 1014. The combo list
    // would end at 170 + 900 = 1070, so it moves up to 1047 - 900 = 147. The modal dialog is
    // centred in its reference, at (800 - 200) / 2 = 300 and (600 - 100) / 2 = 250.
    const Case cases[] = {
        // Not below the button: above it, where it fits.
        {"pulldown above", WM_PULLDOWN, 150, 200, {100, 1000, 80, 20}, {100, 800, 150, 200}, 0},
        // Neither below nor above: below, cut to the usable area, scrolling.
        {"pulldown cut", WM_PULLDOWN, 150, 1200, {100, 1000, 80, 20}, {100, 1020, 150, 27}, 1200},
        {"pulldown below", WM_PULLDOWN, 150, 200, {100, 100, 80, 20}, {100, 120, 150, 200}, 0},
        // Below the button on the display, but not on its usable area: a
        // combo box list moves up instead of shrinking.
        {"combo moved up", WM_COMBO, 150, 900, {100, 150, 80, 20}, {100, 147, 150, 900}, 0},
        // Taller than the display: from the top, with the display's height.
        {"cascade too tall", WM_CASCADE, 150, 1500, {300, 40, 100, 20}, {396, 33, 150, 1014}, 1500},
        {"modal centred", WM_MODAL, 200, 100, {0, 0, 800, 600}, {300, 250, 200, 100}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KSStack* s = newstack(c.what, c.width, c.height);
        s->openrect(c.reference, c.mode, nullptr, 0, 0);
        const KSRectangle& r = s->getrect();
        EXPECT_EQ(r.x, c.placed.x);
        EXPECT_EQ(r.y, c.placed.y);
        EXPECT_EQ(r.width, c.placed.width);
        EXPECT_EQ(r.height, c.placed.height);
        // The menu height keeps the full height of a menu that was cut, which scrolling needs; it
        // is 0 when the whole menu shows.
        EXPECT_EQ(s->getmenuheight(), c.menuheight);
        s->close();
    }
}

// The reference rectangle at the origin has no say here: a popup takes its top left corner from
// the pointer.
TEST_F(StackOpen, APopupOpensAtThePointer) {
    screen.mousex = 640;
    screen.mousey = 480;
    KSStack* s = newstack("popup", 150, 200);
    s->openrect({0, 0, 1, 1}, WM_POPUP, nullptr, 0, 0);
    EXPECT_EQ(s->getrect().x, 640);
    EXPECT_EQ(s->getrect().y, 480);
}

// With no usable area to fit into, the menu goes straight below its button, at 1000 + 20 = 1020,
// and keeps all 1200 pixels. The plain screen is a local, so the stack is closed and KSscreen put
// back before it goes out of scope.
TEST_F(StackOpen, WithoutADisplayAMenuStaysWherePlaced) {
    KSScreenBase plain;
    KSscreen = &plain;
    KSStack* s = newstack("menu", 150, 1200);
    s->openrect({100, 1000, 80, 20}, WM_PULLDOWN, nullptr, 0, 0);
    EXPECT_EQ(s->getrect().y, 1020);
    EXPECT_EQ(s->getrect().height, 1200);
    s->close();
    KSscreen = &screen;
}

// The background adds the two background messages; a stack without one sends four. All the preOpen
// messages come before the first open message, each group in the order stack, background, card.
TEST_F(StackOpen, OpeningSendsSixMessagesInOrder) {
    KSStack* s = newstack("s");
    addbackground(s);
    log.clear();
    EXPECT_TRUE(s->openrect(WM_BY_STYLE));
    EXPECT_EQ(log, (Log{"s:preOpenStack", "s:preOpenBackground", "s:preOpenCard", "s:openStack",
                        "s:openBackground", "s:openCard"}));
    EXPECT_EQ(s->getmode(), uint32_t(WM_TOPLEVEL));
    EXPECT_EQ(KStopstack, s);
    EXPECT_EQ(screen.shown, 1);
}

TEST_F(StackOpen, AGoInPreOpenStackSkipsTheOtherPreOpenMessages) {
    KSStack* s = newstack("s");
    auto* other = new LoggingCard(log, "other");
    s->addcard(other);
    // After the go, the rest of the opening addresses whichever card is current. The other card
    // therefore hears "openCard" twice, once from the go and once from the opening, while the
    // first card never gets its "preOpenCard".
    card(s)->actions["preOpenStack"] = [&] {
        s->setcard(other, false);
        return ES_NORMAL;
    };
    EXPECT_TRUE(s->openrect(WM_BY_STYLE));
    // The go itself closes the first card and opens the other.
    EXPECT_EQ(log, (Log{"s:preOpenStack", "s:closeCard", "other:preOpenCard", "other:openCard", "other:openStack",
                        "other:openCard"}));
    EXPECT_EQ(s->getcurcard(), other);
}

TEST_F(StackOpen, ClosingMessagesGoOnceWhenHandlersCloseAgain) {
    KSStack* s = newstack("s");
    addbackground(s);
    s->openrect(WM_BY_STYLE);
    log.clear();
    // Without a background reference on the card there would be no "closeBackground" to expect
    // below.
    ASSERT_NE(s->getcurcard()->getobjrefs(), nullptr);
    // Both handlers call close while a close is already running. The inner calls must send nothing
    // and still leave the outer one to finish, or messages would repeat or the handlers recurse.
    auto closeagain = [&] {
        s->close();
        return ES_PASS;
    };
    card(s)->actions["closeCard"] = closeagain;
    card(s)->actions["closeStack"] = closeagain;
    s->close();
    EXPECT_EQ(log, (Log{"s:closeCard", "s:closeBackground", "s:closeStack"}));
    EXPECT_EQ(s->getmode(), 0u);
    EXPECT_EQ(KStopstack, nullptr);
    EXPECT_TRUE(KSstacks->isempty());
}

TEST_F(StackOpen, AFailedOpeningGivesTheCallerItsLocksBack) {
    // A modeless stack runs the end-of-event housekeeping, which unlocks
    // the screen; its failing preOpenCard must not leave it unlocked.
    KSStack* s = newstack("s");
    s->setflag(true, 1);  // style 1: modeless
    card(s)->actions["preOpenCard"] = [] { return ES_ERROR; };
    // The lock stands for one held by the caller. The opening may change it on the way, but has to
    // hand back the same count even when it fails.
    KSlockscreen = 1;
    EXPECT_FALSE(s->openrect(WM_BY_STYLE));
    EXPECT_EQ(KSlockscreen, 1);
    EXPECT_EQ(KSlockmessages, 0u);
    EXPECT_EQ(log.back(), "s:preOpenCard");
    EXPECT_FALSE(s->getstate(CS_OPENING | CS_SETTINGUP));
}

// Asking for a mode other than the present one closes the window and opens it anew, unlike a
// second opening in the same mode, which only raises it.
TEST_F(StackOpen, ReopeningInAnotherModeRestoresLockMessages) {
    KSStack* s = newstack("s");
    s->openrect(WM_BY_STYLE);
    log.clear();
    EXPECT_TRUE(s->openrect(s->getrect(), WM_PALETTE, nullptr, 0, 0));
    // The old window closes without a word to the scripts; a palette's
    // opening starts a fresh event state, which hears its messages.
    EXPECT_EQ(log, (Log{"s:preOpenStack", "s:preOpenCard", "s:openStack", "s:openCard"}));
    EXPECT_EQ(s->getmode(), uint32_t(WM_PALETTE));
    EXPECT_EQ(KSlockmessages, 0u);
}

// The inner call reports success but is ignored: the mode stays that of the outer opening, and the
// log holds one set of messages instead of two.
TEST_F(StackOpen, AReentrantOpenChangesNothing) {
    KSStack* s = newstack("s");
    card(s)->actions["preOpenStack"] = [&] {
        EXPECT_TRUE(s->openrect(s->getrect(), WM_PALETTE, nullptr, 0, 0));
        return ES_PASS;
    };
    EXPECT_TRUE(s->openrect(WM_BY_STYLE));
    EXPECT_EQ(s->getmode(), uint32_t(WM_TOPLEVEL));
    EXPECT_EQ(log.size(), 4u);  // preOpenStack, preOpenCard, openStack, openCard
}

TEST_F(StackOpen, OpeningAnOpenStackBringsItToTheFront) {
    KSStack* a = newstack("a");
    KSStack* b = newstack("b");
    a->openrect(WM_BY_STYLE);
    b->openrect(WM_BY_STYLE);
    EXPECT_EQ(KStopstack, b);
    log.clear();
    EXPECT_TRUE(a->openrect(WM_BY_STYLE));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(KStopstack, a);
    EXPECT_EQ(screen.raised, 1);
    // Under a locked screen the raise waits.
    KSlockscreen = 1;
    b->openrect(WM_BY_STYLE);
    EXPECT_TRUE(b->getstate(CS_NEEDREOPEN));
    EXPECT_EQ(screen.raised, 1);
}

TEST_F(StackOpen, AModalDialogWaitsForTheMessageThatClosesIt) {
    // An engine timer for an object that closes the dialog when it comes.
    class Closer : public KSObject {
    public:
        explicit Closer(KSStack* s) : stack(s) {}
        void timer(const char*, KSParameter*) override { stack->close(); }
        KSStack* stack;
    };
    KSStack* s = newstack("dialog");
    s->setflag(true, 3);  // style 3: modal
    Closer closer(s);
    // The message has to be queued before the opening, because openrect does not return until the
    // dialog is closed.
    screen.addmessage(&closer, "close it", 50);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(s->openrect(WM_BY_STYLE));
    auto waited = std::chrono::steady_clock::now() - start;
    // The bound is 5 ms under the timer's 50, which leaves room for small differences in timing.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_EQ(s->getmode(), 0u);
    EXPECT_EQ(log.back(), "dialog:closeStack");
}

// With no message pending, nothing could ever close the dialog, so openrect closes it itself, with
// the usual closing messages, instead of waiting forever. The time limit is generous and only
// tells returning from waiting.
TEST_F(StackOpen, AModalDialogWithNothingToWaitForClosesAtOnce) {
    KSStack* s = newstack("dialog");
    s->setflag(true, 3);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(s->openrect(WM_BY_STYLE));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::duration<double>(wmtest::deadline(30)));
    EXPECT_EQ(s->getmode(), 0u);
    EXPECT_EQ(log, (Log{"dialog:preOpenStack", "dialog:preOpenCard", "dialog:openStack", "dialog:openCard",
                        "dialog:closeCard", "dialog:closeStack"}));
}

TEST_F(StackOpen, ACollapsedStackReportsModeTwelve) {
    KSStack* s = newstack("s");
    s->openrect(WM_BY_STYLE);
    s->iconify();
    EXPECT_EQ(s->getmode(), uint32_t(WM_ICONIC));
    EXPECT_EQ(KSiconicstacks, 1);
    EXPECT_EQ(KStopstack, s);  // nothing of a lower mode is open
    s->openrect(WM_BY_STYLE);  // expands it
    EXPECT_EQ(s->getmode(), uint32_t(WM_TOPLEVEL));
    EXPECT_EQ(KSiconicstacks, 0);
    // Closing a collapsed stack has to lower KSiconicstacks just as expanding it does, or the
    // count would stay too high.
    s->iconify();
    s->close();
    EXPECT_EQ(KSiconicstacks, 0);
    EXPECT_FALSE(KSstacks->contains(s));
}

TEST_F(StackOpen, ActivationSuspendsAndResumes) {
    KSStack* s = newstack("s");
    s->openrect(WM_BY_STYLE);
    s->focusin();
    EXPECT_EQ(KSfocusedstack, s);
    log.clear();
    s->focusout();
    EXPECT_EQ(KSfocusedstack, nullptr);
    // The stack is no longer the focused one, so this second call must not send another
    // "suspendStack".
    s->focusout();  // once only
    s->focusin();
    EXPECT_EQ(log, (Log{"s:suspendStack", "s:resumeStack"}));
}

TEST_F(StackOpen, MovesUnderALockedScreenWaitForTheUnlock) {
    KSStack* s = newstack("s");
    s->openrect(WM_BY_STYLE);
    int before = screen.geometries;
    KSlockscreen = 1;
    s->setrect({50, 60, 200, 100});
    EXPECT_TRUE(s->getstate(CS_NEEDREOPEN | CS_POSITIONSET));
    EXPECT_EQ(screen.geometries, before);
    // The walk applies the waiting move in a single geometry call although the lock is still held,
    // and leaves the lock count as it was.
    KSstacks->updateall(false);
    EXPECT_FALSE(s->getstate(CS_NEEDREOPEN));
    EXPECT_EQ(screen.geometries, before + 1);
    EXPECT_EQ(screen.geometry[s->getwindow()].x, 50);
    EXPECT_EQ(KSlockscreen, 1);
}

TEST_F(StackOpen, AStackWithoutAWindowDoesNotKeepTheUpdateWalkGoing) {
    KSScreenBase plain;  // makes no windows
    KSscreen = &plain;
    KSStack* s = newstack("s");
    s->openrect(WM_BY_STYLE);
    ASSERT_EQ(s->getwindow(), nullptr);
    // The mark is set by hand on a stack that has no window to update. The walk must clear it all
    // the same, since a mark left standing would keep the stack in need of an update.
    s->setstate(true, CS_NEEDREOPEN);
    KSstacks->updateall(false);
    EXPECT_FALSE(s->getstate(CS_NEEDREOPEN));
    s->close();
    KSscreen = &screen;
}

TEST_F(StackOpen, TheWindowManagersMovesAndResizesReachTheStack) {
    KSStack* s = newstack("s");
    s->openrect(WM_BY_STYLE);
    log.clear();
    // Writing the screen's record plays the window manager's part; configure then reads it back.
    // Position and size both differ from the stack's own, so both messages are due, and the card
    // takes on the new width.
    screen.geometry[s->getwindow()] = {10, 20, 300, 150};
    s->configure(true);
    EXPECT_EQ(log, (Log{"s:moveStack", "s:resizeStack"}));
    EXPECT_EQ(s->getcurcard()->getrect().width, 300);
    EXPECT_TRUE(s->getstate(CS_POSITIONSET));
}

TEST_F(StackOpen, AGeometryThatDoesNotParseLeavesTheRectangle) {
    KSStack* s = newstack("s");
    s->setrect({5, 6, 200, 100});
    // The mark is cleared first so that the checks below show what setgeometry does to it: a
    // failed parse leaves it off, a good one sets it.
    s->setstate(false, CS_POSITIONSET);
    EXPECT_FALSE(s->setgeometry("wide"));
    EXPECT_EQ(s->getrect().x, 5);
    EXPECT_FALSE(s->getstate(CS_POSITIONSET));
    // The form is width x height + x + y, so this gives 300 by 200 at 40, 50.
    EXPECT_TRUE(s->setgeometry("300x200+40+50"));
    EXPECT_EQ(s->getrect().x, 40);
    EXPECT_EQ(s->getrect().height, 200);
    EXPECT_TRUE(s->getstate(CS_POSITIONSET));
}

TEST_F(StackOpen, NewStacksComeFromTheTemplate) {
    KStemplatestack->setrect({0, 0, 400, 300});
    KSdefaultstack = nullptr;
    KSStack* lone = KStemplatestack->createstack();
    // No default stack to centre on: the template's rectangle.
    EXPECT_EQ(lone->getrect().x, 0);
    EXPECT_EQ(lone->getrect().width, 400);
    EXPECT_EQ(lone->getparent(), KSdispatcher);
    EXPECT_TRUE(lone->getname().view().rfind("Stack ", 0) == 0);
    KSStack* base = newstack("base", 800, 600);
    base->setrect({100, 100, 800, 600});
    KSdefaultstack = base;
    KSStack* over = KStemplatestack->createstack();
    // The new stack is centred on the default stack and then shifted by 32 both ways: (800 - 400)
    // / 2 = 200 across and (600 - 300) / 2 = 150 down, from the base's corner at 100, 100.
    EXPECT_EQ(over->getrect().x, 100 + 200 + 32);
    EXPECT_EQ(over->getrect().y, 100 + 150 + 32);
}

TEST_F(StackOpen, DeletingAStack) {
    KSStack* home = newstack("home");
    EXPECT_FALSE(home->del());  // the home stack stays
    // A stack read without cards hears "deleteStack" itself.
    class Bare : public KSStack {
    public:
        explicit Bare(Log& log) : log(log) {}
        KSExecStatus handle(uint8_t, KSString message, KSParameter*, bool, bool) override {
            log.push_back("bare:" + message.str());
            return ES_NORMAL;
        }
        Log& log;
    };
    auto* bare = new Bare(log);
    KSdispatcher->appendstack(bare);
    // A successful del sends the messages and takes the stack out of use but does not free it; the
    // caller still owns the object and deletes it.
    EXPECT_TRUE(bare->del());
    EXPECT_EQ(log, (Log{"bare:deleteStack"}));
    delete bare;
    KSStack* open = newstack("open");
    open->openrect(WM_BY_STYLE);
    log.clear();
    // An open stack is closed first, so its closing messages come before "deleteStack".
    EXPECT_TRUE(open->del());
    EXPECT_EQ(log, (Log{"open:closeCard", "open:closeStack", "open:deleteStack"}));
    EXPECT_FALSE(KSstacks->contains(open));
    delete open;
}

TEST_F(StackOpen, AClosedFamilyWithDestroyStackIsQueuedAndDeleted) {
    // This stack takes the place of the home stack, which refuses deletion, so that the temporary
    // one can go.
    newstack("home");
    KSStack* s = newstack("temporary");
    s->setflag(true, F_DESTROY_STACK);
    s->openrect(WM_BY_STYLE);
    s->checkdestroy();  // open: stays
    s->close();
    s->checkdestroy();
    s->checkdestroy();  // queued once
    EXPECT_TRUE(KStodestroy->contains(s));
    EXPECT_EQ(KStodestroy->count(), 1u);
    // Emptying the queue also deletes the stacks in it, so the pointer must not be used from here
    // on; the last check looks the stack up by name instead.
    ksdestroyqueued();
    EXPECT_TRUE(KStodestroy->isempty());
    EXPECT_EQ(ksfindstack(KSString("temporary")), nullptr);
}

}  // namespace

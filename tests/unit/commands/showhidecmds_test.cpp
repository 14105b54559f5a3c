// The grammar of hide, show, lock, unlock, compact and visual, their
// execution errors, the flags lock and unlock set, and the records visual
// queues for the next card change.
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "script/errorcodes.h"
#include "script/handler.h"
#include "../object/stackfixture.h"
#include "../scriptfixture.h"

namespace {

// Short scripts are compiled or run, and the tests then look at the parse result, the error code,
// the engine's global lock flags or the global queue of effects. The base fixture opens no stack
// of its own; its TearDown puts the flags and the queue back, because these globals would carry
// over into the next test. A derived fixture opens a stack of two cards on a recording screen,
// where the current card can really change. Its tests copy the queue into plain records, so that a
// whole queue compares in one step.
class ShowHideCommands : public ScriptTest {
protected:
    // GoogleTest calls this even when an ASSERT ends a test between lock and unlock. The values
    // are fixed, not saved beforehand, so each test can start from unlocked.
    void TearDown() override {
        KSeffects.clear();
        KSlockscreen = 0;
        KSlockcursor = false;
        KSlockcolormap = false;
        KSlockmenus = false;
        KSlockmoves = false;
        KSlockrecent = false;
        KSlockerrors = false;
        KSlockmessages = 0;
        KSerrordialogobject = nullptr;
    }
};

TEST_F(ShowHideCommands, FormsThatParse) {
    const char* forms[] = {
        "hide button 1",
        "hide button 1 with visual effect dissolve",
        "hide button 1 with visual wipe left very fast",
        "hide card picture",
        "hide background picture",
        "hide bg window",
        "hide picture of card 1",
        "hide picture on this card",
        "hide groups",
        "hide menubar",
        "hide taskbar",
        "hide message box",
        "hide msg",
        "hide tool window",
        "hide titlebar",
        "show button 1",
        "show button 1 at 50,60",
        "show button 1 at x with visual effect iris open",
        "show 2 cards",
        "show x cards",
        "show 1 card",
        "show all cards",
        "show marked cds",
        "show card picture",
        "show background window",
        "show picture of card 1",
        "show groups",
        "show menubar",
        "show taskbar",
        "show message box",
        "show titlebar at 1,2",
        "show pattern window at x",
        "lock screen",
        "lock messages",
        "lock error dialogs",
        "lock dialogs",
        "lock colormap",
        "lock cursor",
        "lock menus",
        "lock moves",
        "lock recent",
        "unlock screen",
        "unlock screen with visual effect dissolve slowly to black",
        "unlock error dialogs",
        "unlock recent",
        "compact this stack",
        "compact stack \"s\"",
        "visual dissolve",
        "visual effect barn door open slowly",
        "visual effect \"wipe left\"",
        "visual effect x",
        "visual effect it",
        "visual effect f()",
        "visual effect the short name of me",
        "visual effect empty",
        "visual effect scroll up very fast to white",
        "visual effect zoom in from gray",
        "visual effect dissolve with sound \"boing\"",
        "visual effect dissolve with sound \"boing\" and hue 30 and level id 4",
        "visual effect x with hue 30",
        "if x then visual effect dissolve else put 1",
        "if x then hide button 1 with visual effect dissolve else put 1",
    };
    for (const char* f : forms) {
        // The handler gives x a value before the form uses it. A bare word that is no variable,
        // like banana in the parse errors below, is refused as an effect name.
        std::string script = "on test\nput 1 into x\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

// The same mistake has a different code depending on the command around it: "wipe left right" is
// PE_VISUAL_DIRECTION in a visual statement but PE_SHOW_VISUAL behind show.
TEST_F(ShowHideCommands, ParseErrors) {
    const FailCase fails[] = {
        {"hide", PE_HIDE_OBJECT},
        {"hide )", PE_HIDE_OBJECT},
        {"hide picture of", PE_HIDE_OBJECT},
        {"hide button 1 with visual banana", PE_HIDE_VISUAL},
        {"show", PE_SHOW_OBJECT},
        {"show )", PE_SHOW_OBJECT},
        {"show all", PE_SHOW_OBJECT},
        {"show marked buttons", PE_SHOW_OBJECT},
        {"show button 1 at", PE_SHOW_AT},
        {"show titlebar at )", PE_SHOW_AT},
        {"show button 1 with visual effect wipe left right", PE_SHOW_VISUAL},
        {"lock", PE_LOCK_NOTHING},
        {"lock nonsense", PE_LOCK_WORD},
        {"unlock", PE_UNLOCK_NOTHING},
        {"unlock nonsense", PE_UNLOCK_WORD},
        {"unlock screen with visual", PE_UNLOCK_VISUAL},
        {"compact", PE_COMPACT},
        {"visual", PE_VISUAL},
        {"visual effect", PE_VISUAL},
        {"visual effect banana", PE_VISUAL},
        {"visual effect dissolve banana", PE_VISUAL},
        {"visual effect wipe left right", PE_VISUAL_DIRECTION},
        {"visual effect \"wipe\" up down", PE_VISUAL_DIRECTION},
        {"visual effect dissolve with sound", PE_VISUAL},
        {"visual effect dissolve with", PE_VISUAL_PARAMETER},
        {"visual effect dissolve with hue", PE_VISUAL_PARAMETER},
        {"visual effect dissolve with sound \"s\" and", PE_VISUAL_PARAMETER},
        {"visual effect dissolve with hue 3 and 4", PE_VISUAL_PARAMETER},
    };
    checkfails(fails);
}

// The sum 1 + "a" parses but fails when it is evaluated, so these rows get past the compiler and
// fail in the command itself.
TEST_F(ShowHideCommands, ExecutionErrors) {
    const FailCase fails[] = {
        {"hide button 1", EE_HIDE_OBJECT},
        {"hide button 1 with visual effect dissolve", EE_HIDE_OBJECT},
        {"show button 1", EE_SHOW_OBJECT},
        {"show button 1 at 1,2", EE_SHOW_OBJECT},
        {"show \"x\" cards", EE_SHOW_COUNT},
        {"show (1 + \"a\") cards", EE_SHOW_COUNT},
        {"compact stack \"nope\"", EE_COMPACT_NO_STACK},
        {"visual effect 1 + \"a\"", EE_VISUAL},
        {"visual effect dissolve with sound (1 + \"a\")", EE_VISUAL},
        {"visual effect dissolve with hue (1 + \"a\")", EE_VISUAL},
        {"lock screen\nunlock screen with visual effect 1 + \"a\"", EE_UNLOCK_VISUAL},
    };
    // The queue is looked at once after the whole table, so the check also covers the hide with a
    // valid dissolve whose button does not exist.
    checkfails(fails);
    // A failing visual queues nothing.
    EXPECT_TRUE(KSeffects.empty());
}

TEST_F(ShowHideCommands, LockAndUnlockSetTheFlags) {
    // The flag is read through a function because the table is built before the scripts run; a
    // stored bool would keep the old state.
    struct Case {
        const char* word;
        std::function<bool()> locked;
    };
    const Case cases[] = {
        {"colormap", [] { return KSlockcolormap; }},
        {"cursor", [] { return KSlockcursor; }},
        {"error dialogs", [] { return KSlockerrors; }},
        {"menus", [] { return KSlockmenus; }},
        {"messages", [] { return KSlockmessages != 0; }},
        {"moves", [] { return KSlockmoves; }},
        {"recent", [] { return KSlockrecent; }},
        {"screen", [] { return KSlockscreen != 0; }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("lock ") + c.word), ES_NORMAL) << c.word;
        EXPECT_TRUE(c.locked()) << c.word;
        ASSERT_EQ(run(std::string("unlock ") + c.word), ES_NORMAL) << c.word;
        EXPECT_FALSE(c.locked()) << c.word;
    }
}

TEST_F(ShowHideCommands, TheScreenLockCountsAndStopsAtItsLargestDepth) {
    // The depth goes 1, 2, 1 here. Of the two unlocks that follow, the first reaches 0 and the
    // second must stay there, not wrap round to 65,535.
    ASSERT_EQ(run("lock screen\nlock screen\nunlock screen"), ES_NORMAL);
    EXPECT_EQ(KSlockscreen, 1);
    ASSERT_EQ(run("unlock screen\nunlock screen"), ES_NORMAL);
    EXPECT_EQ(KSlockscreen, 0);
    // A lock past the deepest level keeps the screen locked instead of
    // wrapping round to unlocked.
    KSlockscreen = UINT16_MAX;
    ASSERT_EQ(run("lock screen"), ES_NORMAL);
    EXPECT_EQ(KSlockscreen, UINT16_MAX);
    // The lock refused at the limit is not remembered: one unlock takes the depth from 65,535 to
    // 65,534.
    ASSERT_EQ(run("unlock screen"), ES_NORMAL);
    EXPECT_EQ(KSlockscreen, UINT16_MAX - 1);
}

// A stack open on a recording screen, for the queue of visual effects.
class VisualQueue : public ShowHideCommands {
protected:
    // The recording screen has to be in place before openrect, which opens the stack on it. Both
    // cards are added before that too, and the tests count on the first being current afterwards.
    void SetUp() override {
        oldscreen = KSscreen;
        KSscreen = &screen;
        stack = new KSStack();
        stack->setname(KSString("fx"));
        KSdispatcher->appendstack(stack);
        stack->setrect({0, 0, 200, 100});
        first = new LoggingCard(log, "c1");
        second = new LoggingCard(log, "c2");
        stack->addcard(first);
        stack->addcard(second);
        ASSERT_TRUE(stack->openrect(WM_BY_STYLE));
    }
    // The stacks close while the screen they were opened on is still current. That screen is a
    // member and dies with the fixture, so KSscreen must get its old value back here. The base
    // version is called by hand because this override replaces it.
    void TearDown() override {
        if (KSstacks) KSstacks->closeall();
        KSscreen = oldscreen;
        ShowHideCommands::TearDown();
    }

    RecordingScreen screen;
    KSScreenBase* oldscreen = nullptr;
    KSStack* stack = nullptr;
    LoggingCard* first = nullptr;
    LoggingCard* second = nullptr;
    std::vector<std::string> log;
};

// Holds only the numbers of an effect; its name, sound and parameters are checked on KSeffects
// directly. A direction of 0 means that the statement gave none.
struct Record {
    uint32_t code, direction, speed, image;
};

std::vector<Record> queued() {
    std::vector<Record> out;
    for (const KSEffect& e : KSeffects)
        out.push_back({e.code, e.direction, e.speed, e.image});
    return out;
}

// Comparing two vectors of records needs this operator, and it is found only because it stands in
// the same namespace as Record.
bool operator==(const Record& a, const Record& b) {
    return a.code == b.code && a.direction == b.direction && a.speed == b.speed && a.image == b.image;
}

// GoogleTest finds this by its name and prints a record as code/direction/speed/image; without it
// a failure would show raw bytes.
void PrintTo(const Record& r, std::ostream* os) {
    *os << r.code << "/" << r.direction << "/" << r.speed << "/" << r.image;
}

TEST_F(VisualQueue, RecordsQueueInOrderAndALockedCardChangeFreesThem) {
    ASSERT_EQ(run("visual effect barn door open slowly\n"
                  "put \"wipe left very fast\" into v\n"
                  "visual effect v"),
              ES_NORMAL)
        << perror.getsvalue().str() << eerror.getsvalue().str();
    EXPECT_EQ(queued(), (std::vector<Record>{{VE_BARN, VE_OPEN, VE_SLOW, VE_CARD},
                                             {VE_WIPE, VE_LEFT, VE_VERY_FAST, VE_CARD}}));
    ASSERT_EQ(KSeffects.size(), 2u);
    // The name depends on how the effect was written: keywords leave just the effect's own word,
    // while an expression leaves its whole text, speed included.
    EXPECT_EQ(KSeffects[0].name, "barn");
    EXPECT_EQ(KSeffects[1].name, "wipe left very fast");

    // Under the lock the card still changes, but the two records must be used up by it and not
    // wait for a later change.
    ASSERT_EQ(run("lock screen"), ES_NORMAL);
    EXPECT_TRUE(stack->setcard(second, true));
    EXPECT_EQ(stack->getcurcard(), second);
    EXPECT_TRUE(KSeffects.empty());
}

TEST_F(VisualQueue, EachRunReadsItsOwnWords) {
    // The words a variable brings hold for that run only: the next run's
    // direction is its own, not the one before.
    ASSERT_EQ(run("put \"wipe left\" into v\n"
                  "repeat 2\n"
                  "  visual effect v\n"
                  "  put \"wipe right slowly to black\" into v\n"
                  "end repeat"),
              ES_NORMAL);
    // The first text names neither speed nor image, so VE_NORMAL and VE_CARD stand in; the second
    // text sets both.
    EXPECT_EQ(queued(), (std::vector<Record>{{VE_WIPE, VE_LEFT, VE_NORMAL, VE_CARD},
                                             {VE_WIPE, VE_RIGHT, VE_SLOW, VE_BLACK}}));
}

TEST_F(VisualQueue, WordsSpeedsSoundAndParameters) {
    struct Case {
        const char* statement;
        Record record;
    };
    // "very" alters the speed word after it: alone it is VE_VERY, before fast VE_VERY_FAST, and
    // before slowly or normal VE_VERY_SLOW. "to" and "from" both choose the image. A quoted name
    // that is not known still queues, with code 0, though an unknown bare word does not parse.
    const Case cases[] = {
        {"visual effect dissolve very", {VE_DISSOLVE, 0, VE_VERY, VE_CARD}},
        {"visual effect dissolve very slowly", {VE_DISSOLVE, 0, VE_VERY_SLOW, VE_CARD}},
        {"visual effect dissolve very normal", {VE_DISSOLVE, 0, VE_VERY_SLOW, VE_CARD}},
        {"visual effect dissolve very fast", {VE_DISSOLVE, 0, VE_VERY_FAST, VE_CARD}},
        {"visual effect iris close to gray", {VE_IRIS, VE_CLOSE, VE_NORMAL, VE_GRAY}},
        {"visual \"Ripple Effect\"", {0, 0, VE_NORMAL, VE_CARD}},
        {"visual effect \"push up\" fast from white", {VE_PUSH, VE_UP, VE_FAST, VE_WHITE}},
    };
    for (const Case& c : cases) {
        // Runs add to the queue and do not empty it, so the record of the case before would still
        // be there.
        KSeffects.clear();
        ASSERT_EQ(run(c.statement), ES_NORMAL) << c.statement << perror.getsvalue().str();
        EXPECT_EQ(queued(), std::vector<Record>{c.record}) << c.statement;
    }

    KSeffects.clear();
    ASSERT_EQ(run("put 7 into n\nvisual effect dissolve with sound \"boing\" and hue n and level id (2 + n)"),
              ES_NORMAL)
        << perror.getsvalue().str();
    ASSERT_EQ(KSeffects.size(), 1u);
    EXPECT_EQ(KSeffects[0].sound, "boing");
    using Parameters = std::vector<std::pair<std::string, std::string>>;
    // With n at 7, level reads "id 9": the word id is kept and 2 + n is worked out. The sound has
    // its own field and is no parameter.
    EXPECT_EQ(KSeffects[0].parameters, (Parameters{{"hue", "7"}, {"level", "id 9"}}));

    // A name that reads "with ..." brings no sound or parameters of its
    // own: those are the statement's.
    KSeffects.clear();
    ASSERT_EQ(run("put \"dissolve with sound boing and hue 1\" into v\nvisual effect v with sound \"s\""),
              ES_NORMAL)
        << perror.getsvalue().str();
    ASSERT_EQ(KSeffects.size(), 1u);
    EXPECT_EQ(KSeffects[0].code, VE_DISSOLVE);
    EXPECT_EQ(KSeffects[0].sound, "s");
    EXPECT_TRUE(KSeffects[0].parameters.empty());
}

TEST_F(VisualQueue, FlippingThroughCards) {
    KSdefaultstack = stack;
    // The first card is current at the start, so one step ends on the second. A count of -1 then
    // moves nothing.
    ASSERT_EQ(run("show 1 card"), ES_NORMAL) << eerror.getsvalue().str();
    EXPECT_EQ(stack->getcurcard(), second);
    ASSERT_EQ(run("show -1 cards"), ES_NORMAL);
    EXPECT_EQ(stack->getcurcard(), second);
    // Three steps from the second card of two go first, second, first. Showing all the cards is a
    // full round and ends where it began.
    ASSERT_EQ(run("show 3 cards"), ES_NORMAL);
    EXPECT_EQ(stack->getcurcard(), first);
    ASSERT_EQ(run("show all cards"), ES_NORMAL);
    EXPECT_EQ(stack->getcurcard(), first);
    // With only the second card marked, the flip through marked cards has to end there, though it
    // starts on the first.
    second->setflag(true, F_MARKED);
    ASSERT_EQ(run("show marked cards"), ES_NORMAL);
    EXPECT_EQ(stack->getcurcard(), second);
}

TEST_F(VisualQueue, ACountBeyondOneFlipGoesTheWholeWay) {
    // Three cards: 65,536 steps from the first end on the second, where a
    // count cut to 16 bits would not move at all.
    auto* third = new LoggingCard(log, "c3");
    stack->addcard(third);
    KSdefaultstack = stack;
    ASSERT_EQ(stack->getcurcard(), first);
    // 65,535 is 3 times 21,845, so that many steps end on the first card again and the last one
    // moves to the second.
    ASSERT_EQ(run("show 65536 cards"), ES_NORMAL) << eerror.getsvalue().str();
    EXPECT_EQ(stack->getcurcard(), second);
}

}  // namespace

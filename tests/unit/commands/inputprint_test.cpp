// The commands that act as the user (click, drag, type, focus) and the print
// command: their parse errors, the key codes type sends, the moves of a
// replayed drag, and what print hands the printer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/inputcmds.h"
#include "object/globalproperties.h"
#include "object/keysyms.h"
#include "object/printer.h"
#include "../object/pointerfixture.h"
#include "../scriptfixture.h"

namespace {

// Checks the input and print commands at three levels: scripts that are only compiled, the key
// translation called directly, and scripts run against a stack. The running tests go through run,
// which wraps the lines in a handler, sends the stack its message and reads the caught error and
// the result back from two script globals. A test then compares the message trace, the global
// input state or the entries of the recording printer. The drag speed, typing rate, printer and
// screen are process-wide, so the fixtures swap them in SetUp and put them back in TearDown.
class InputPrintParse : public ScriptTest {};

TEST_F(InputPrintParse, EachMalformedFormIsItsParseError) {
    // Most cases cut a command off at successive words, since each missing piece has its own code:
    // "drag from 1,1" lacks the to, while "drag from 1,1 to" has it and lacks the end point.
    // "print marked card" fails although "print marked cds" compiles, because marked needs the
    // plural.
    const FailCase cases[] = {
        {"click with button", PE_CLICK_BUTTON},
        {"click at", PE_CLICK_POINT},
        {"click 1,1", PE_CLICK_AT},
        {"click at 1,1 with banana", PE_MODIFIER_KEY},
        {"drag button", PE_DRAG_BUTTON},
        {"drag 1,1 to 2,2", PE_DRAG_FROM},
        {"drag from", PE_DRAG_START},
        {"drag from 1,1", PE_DRAG_TO},
        {"drag from 1,1 to", PE_DRAG_END},
        {"type", PE_TYPE},
        {"focus on", PE_FOCUS},
        {"print", PE_PRINT_OBJECT},
        {"print all", PE_PRINT_OBJECT},
        {"print marked card", PE_PRINT_OBJECT},
        {"print this card from", PE_PRINT_FROM},
        {"print this card from 1,1", PE_PRINT_TO},
        {"print this card from 1,1 to", PE_PRINT_TO_POINT},
        {"print this card into", PE_PRINT_INTO},
        {"print 2 cards into rect", PE_PRINT_INTO},
    };
    checkfails(cases);
}

TEST_F(InputPrintParse, TheAcceptedFormsCompile) {
    for (const char* form :
         {"beep", "beep 3", "click at 1,1", "click with button 2 at 1,1 with shiftKey, optionKey",
          "drag with button 1 from 1,1 to 5,5 with commandKey", "type \"ab\" with controlKey", "focus button 1",
          "print all cards", "print marked cds", "print break", "print page break", "print card",
          "print this card", "print card 2 of this stack", "print 5 cards", "print this stack",
          "print this card from 0,0 to 9,9 into rect 0,0,10,10", "print 2 cards from 1,1 relative 3,3"}) {
        // Each form is compiled as the one line of a handler and never run, so the objects it
        // names need not exist.
        EXPECT_EQ(compile("on test\n" + std::string(form) + "\nend test\n"), PS_NORMAL)
            << form << "\n" << perror.getsvalue().str();
    }
}

TEST(TypedKeys, ControlBytesAreFunctionKeysAndHighBytesNegative) {
    struct Case {
        uint8_t byte;
        uint32_t code;
    };
    // Return and linefeed share one key code, while byte 0 maps to the base of the function key
    // range. Bytes from 0x80 up are sign-extended before they become 32 bits wide, so 0x80 gives
    // 0xFFFFFF80 and 0xFF gives 0xFFFFFFFF. 0x7F is not treated as a control byte and stays as it
    // is.
    const Case cases[] = {
        {'a', 'a'},
        {'\n', XK_RETURN},
        {'\r', XK_RETURN},
        {'\t', XK_TAB},
        {8, XK_BACKSPACE},
        {0, XK_FUNCTION_BASE},
        {' ', ' '},
        {0x7F, 0x7F},
        {0x80, uint32_t(-128)},
        {0xFF, uint32_t(-1)},
    };
    // The cast makes a failure print the byte as a number instead of a raw character.
    for (const Case& c : cases) EXPECT_EQ(kstypedkeycode(c.byte), c.code) << int(c.byte);
}

// A stack open in a window, whose script holds the handler "run".
class InputPrintStack : public PointerFixture {
protected:
    void SetUp() override {
        PointerFixture::SetUp();
        olddragspeed = KSdragspeed;
        oldprinter = KSprinter;
        // The global now points into this fixture object, so TearDown must replace it before the
        // object is destroyed.
        KSprinter = &printer;
    }
    void TearDown() override {
        KSdragspeed = olddragspeed;
        KSprinter = oldprinter;
        PointerFixture::TearDown();
    }
    // Runs the lines in the stack's handler "run", inside a try: ES_ERROR
    // when they failed, with the error list in `caught`; the result in
    // `result`.
    KSExecStatus run(const std::string& lines) {
        // Emptying gcaught first keeps an error of an earlier run from being read as one of this
        // run. The result is fetched after end try, so it is stored whether or not the lines
        // failed. Each call replaces the whole script of the stack.
        stack->setscript(KSString("on run\nglobal gcaught, gresult\nput empty into gcaught\ntry\n" + lines +
                                  "\ncatch e\nput e into gcaught\nend try\nput the result into gresult\nend run\n"));
        stack->message("run");
        caught = global("gcaught");
        result = global("gresult");
        return caught.empty() ? ES_NORMAL : ES_ERROR;
    }
    static std::string global(const char* name) {
        KSVariable* v = ksfindglobal(KSString(name), false);
        // A global that was never created reads as empty, the same as one that holds nothing.
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        return ep.getstring();
    }
    // Whether a line of the caught error list has the code.
    bool caughtcode(int code) const {
        std::istringstream in(caught);
        std::string line;
        // Each line of the list is expected to begin with its code; atoi reads the leading digits
        // and stops at the first other character, so "123,4,5" counts as 123. A line without
        // leading digits reads as 0.
        while (std::getline(in, line))
            if (std::atoi(line.c_str()) == code) return true;
        return false;
    }
    std::vector<KSCard*> cards() { return ksringsnapshot(stack->getcards()); }

    KSRecordingPrinter printer;
    KSPrinterBase* oldprinter = nullptr;
    std::string caught, result;
    uint16_t olddragspeed = 0;
};

// "card:mouseMove x,y|" entries of the trace as points, in order.
std::vector<std::pair<int, int>> moves(const std::string& trace) {
    std::vector<std::pair<int, int>> points;
    std::istringstream in(trace);
    std::string entry;
    while (std::getline(in, entry, '|')) {
        int x, y;
        // Both coordinates must be read for an entry to count. Entries such as "card:mouseDown 1"
        // do not match the fixed text, so sscanf stores nothing and they are skipped.
        if (std::sscanf(entry.c_str(), "card:mouseMove %d,%d", &x, &y) == 2) points.push_back({x, y});
    }
    return points;
}

TEST_F(InputPrintStack, AJumpingDragPressesMovesOnceAndReleases) {
    logcard({"mouseDown", "mouseUp", "mouseMove"});
    // With a speed of 0 the drag jumps, so the trace holds no positions between the start and the
    // end.
    KSdragspeed = 0;
    ASSERT_EQ(run("drag from 10,10 to 20,20"), ES_NORMAL) << caught;
    // The pointer moves to the start before the button goes down, so that the press lands there.
    // Button 1 is used when the command names none.
    EXPECT_EQ(trace(), "card:mouseMove 10,10|card:mouseDown 1|card:mouseMove 20,20|card:mouseUp 1|");
}

TEST_F(InputPrintStack, AGlidingDragSendsChangedPositionsEndingAtTheEndAndRestoresTheState) {
    logcard({"mouseDown", "mouseUp", "mouseMove"});
    // The starting modifier and pointer position differ from those the drag uses, so state left
    // behind by the drag would show in the checks at the end.
    KSmodifierstate = MS_OPTION;
    KSbuttonstate = 0;
    KSmousex = 5;
    KSmousey = 6;
    KSdragspeed = 1000;
    ASSERT_EQ(run("drag with button 2 from 10,10 to 110,60 with shiftKey"), ES_NORMAL)
        << caught;
    std::string t = trace();
    // A find result of 0 means that the trace begins with this text, so nothing may come before
    // the first move and the press.
    EXPECT_EQ(t.find("card:mouseMove 10,10|card:mouseDown 2|"), 0u) << t;
    EXPECT_NE(t.find("card:mouseMove 110,60|card:mouseUp 2|"), std::string::npos) << t;
    std::vector<std::pair<int, int>> p = moves(t);
    // Three moves are the least that prove a glide: the start, at least one position on the way,
    // and the end.
    ASSERT_GE(p.size(), 3u) << t;
    EXPECT_EQ(p.back(), std::make_pair(110, 60));
    for (size_t i = 1; i < p.size(); i++) {
        EXPECT_NE(p[i], p[i - 1]) << t;  // no move without a change
        // The end lies right of and below the start, so neither coordinate may fall. Together with
        // the check for a change, every move advances on at least one axis.
        EXPECT_GE(p[i].first, p[i - 1].first) << t;
        EXPECT_GE(p[i].second, p[i - 1].second) << t;
    }
    EXPECT_EQ(KSmodifierstate, MS_OPTION);
    EXPECT_EQ(KSbuttonstate, 0);
    EXPECT_EQ(KSmousex, 5);
    EXPECT_EQ(KSmousey, 6);
    EXPECT_FALSE(KSscreen->scripteddrag);
    // The selection flag is not part of the restored state: it stays set after the drag.
    EXPECT_TRUE(KSselectionchanged);
}

TEST_F(InputPrintStack, AClickPressesAndReleasesAndPutsThePointerBack) {
    logcard({"mouseDown", "mouseUp"});
    KSmousestack = stack;
    // The pointer starts away from the click point, so the later checks can tell a restored
    // position from one left at 30,40. mouseMove is not logged in this test, so the trace says
    // nothing about moves.
    KSmousex = 3;
    KSmousey = 4;
    KSmodifierstate = MS_CONTROL;
    ASSERT_EQ(run("click with button 3 at 30,40 with shiftKey"), ES_NORMAL) << caught;
    EXPECT_EQ(trace(), "card:mouseDown 3|card:mouseUp 3|");
    // The click position stays recorded after the command, while the pointer, modifiers and button
    // state return to their earlier values.
    EXPECT_EQ(KSclickx, 30);
    EXPECT_EQ(KSclicky, 40);
    EXPECT_EQ(KSmousex, 3);
    EXPECT_EQ(KSmousey, 4);
    EXPECT_EQ(KSmodifierstate, MS_CONTROL);
    EXPECT_EQ(KSbuttonstate, 0);
    // A button outside the 16 the button state holds is refused.
    EXPECT_EQ(run("click with button 17 at 1,1"), ES_ERROR);
    EXPECT_TRUE(caughtcode(EE_CLICK_BUTTON));
    // Buttons count from 1, so 0 is refused as well.
    EXPECT_EQ(run("click with button 0 at 1,1"), ES_ERROR);
}

TEST_F(InputPrintStack, PrintHandsThePrinterTheCardsAndRectangles) {
    stack->newcard()->setname(KSString("2"));
    stack->newcard()->setname(KSString("3"));
    std::vector<KSCard*> all = cards();
    ASSERT_EQ(all.size(), 3u);
    // The second of three cards is made current because counted printing starts at the current
    // card and wraps round: the expected order is second, third, first.
    stack->setcard(all[1], false);
    using E = KSRecordingPrinter::Entry;
    struct Case {
        const char* script;
        std::vector<E::Kind> kinds;
        std::vector<uint32_t> cards;  // ids of the cards printed
    };
    // A count of 2.5 prints three cards. A count of -1 prints none but still opens and closes the
    // printer, and a break adds a page entry without any card. Printing the whole stack also
    // starts at the current card, not at the first.
    const Case cases[] = {
        {"print 2.5 cards", {E::OPEN, E::PRINT, E::PRINT, E::PRINT, E::CLOSE},
         {all[1]->getid(), all[2]->getid(), all[0]->getid()}},
        {"print -1 cards", {E::OPEN, E::CLOSE}, {}},
        {"print break", {E::OPEN, E::PAGE, E::CLOSE}, {}},
        {"print page break", {E::OPEN, E::PAGE, E::CLOSE}, {}},
        {"print card", {E::OPEN, E::PRINT, E::CLOSE}, {all[1]->getid()}},
        {"print card 3", {E::OPEN, E::PRINT, E::CLOSE}, {all[2]->getid()}},
        {"print this stack", {E::OPEN, E::PRINT, E::PRINT, E::PRINT, E::CLOSE},
         {all[1]->getid(), all[2]->getid(), all[0]->getid()}},
    };
    for (const Case& c : cases) {
        printer.entries.clear();
        ASSERT_EQ(run(c.script), ES_NORMAL) << c.script << "\n" << caught;
        std::vector<E::Kind> kinds;
        std::vector<uint32_t> printed;
        for (const E& e : printer.entries) {
            // Only print entries carry a card to compare; the ids of the open, page and close
            // entries are left out.
            kinds.push_back(e.kind);
            if (e.kind == E::PRINT) printed.push_back(e.cardid);
        }
        EXPECT_EQ(kinds, c.kinds) << c.script;
        EXPECT_EQ(printed, c.cards) << c.script;
        // Printing other cards must not change the current one, and the next case depends on that
        // for its own starting card.
        EXPECT_EQ(stack->getcurcard(), all[1]) << c.script;
    }

    struct RectCase {
        const char* script;
        std::optional<KSRectangle> source;
        KSRectangle destination;
    };
    // The points of a part are both included, so 0,0 to 99,49 is 100 by 50 and 5,5 to 14,9 is 10
    // by 5. The right and bottom of an into rectangle are excluded, so 10,20,110,70 is also 100 by
    // 50. An empty into rectangle grows to one pixel each way. No source is recorded when a part
    // is printed without into.
    const RectCase rects[] = {
        // A part alone is laid out on the page like a card; into a
        // rectangle, the part (or the whole card) is mapped onto it.
        {"print card 1 from 0,0 to 99,49", std::nullopt, KSRectangle{0, 0, 100, 50}},
        {"print this card into 0,0,0,0", all[1]->getrect(), KSRectangle{0, 0, 1, 1}},
        {"print this card into rect 10,20,110,70", all[1]->getrect(), KSRectangle{10, 20, 100, 50}},
        {"print this card from 5,5 to 14,9 into 10,20,110,70", KSRectangle{5, 5, 10, 5},
         KSRectangle{10, 20, 100, 50}},
        // A second point before the first gives a part one pixel across.
        {"print this card from 50,50 to 10,10", std::nullopt, KSRectangle{50, 50, 1, 1}},
    };
    for (const RectCase& c : rects) {
        printer.entries.clear();
        ASSERT_EQ(run(c.script), ES_NORMAL) << c.script << "\n" << caught;
        // The entries must be open, print and close, which makes index 1 the print; the assertion
        // also guards the indexing below.
        ASSERT_EQ(printer.entries.size(), 3u) << c.script;
        EXPECT_EQ(printer.entries[1].source, c.source) << c.script;
        EXPECT_EQ(printer.entries[1].destination, c.destination) << c.script;
    }
}

TEST_F(InputPrintStack, PrintErrorsComeBeforeThePrinterOpens) {
    // A value that evaluates but has the wrong shape, such as "1" for a point, has a different
    // code from an expression that fails to evaluate, such as the unknown function.
    const FailCase cases[] = {
        {"print \"x\" cards", EE_PRINT_COUNT},
        {"print this card from 1 to 2,2", EE_PRINT_NOT_POINT},
        {"print this card from 1,1 to nosuchfunction()", EE_PRINT_POINT},
        {"print this card into 1,2,3", EE_PRINT_NOT_RECT},
        {"print this card into nosuchfunction()", EE_PRINT_INTO},
        {"print card 9", EE_PRINT_NO_OBJECT},
        {"print button 1", EE_PRINT_NOT_CARD},
    };
    // With a real button present, "print button 1" finds its object and fails for not being a
    // card, rather than for finding nothing.
    add("b1", {10, 10, 50, 20});
    for (const FailCase& c : cases) {
        printer.entries.clear();
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        EXPECT_TRUE(caughtcode(c.code)) << c.script << ": " << caught;
        // Not even an open entry may appear, so a failing command starts no print job.
        EXPECT_TRUE(printer.entries.empty()) << c.script;
    }
    // A stack that is not open is not printed.
    stack->close();
    printer.entries.clear();
    // The message goes straight to the stack object, so its handler still runs after the close.
    EXPECT_EQ(run("print this card"), ES_ERROR);
    EXPECT_TRUE(caughtcode(EE_PRINT_NOT_OPEN)) << caught;
    EXPECT_TRUE(printer.entries.empty());
}

// Runs the commands on a screen where every wait is interrupted, to see which commands stop
// quietly and which report an error.
class InputAborts : public InputPrintStack {
protected:
    // A screen whose waits are all broken off by the user: the abort key
    // is down once a wait has begun.
    class AbortingScreen : public PointerScreen {
    public:
        void beep() override { beeps++; }
        bool wait(double, bool, bool) override {
            pressed = true;
            return false;
        }
        // Asking also clears the key, so one wait yields one abort and the next script starts with
        // the key up.
        bool abortkey() override { return std::exchange(pressed, false); }
        int beeps = 0;
        bool pressed = false;
    };
    void SetUp() override {
        InputPrintStack::SetUp();
        oldtypingrate = KStypingrate;
        KSscreen = &aborting;
    }
    void TearDown() override {
        // The fixture's own screen goes back before the base class tears down, so the base never
        // works with the aborting one.
        KSscreen = &screen;
        KStypingrate = oldtypingrate;
        InputPrintStack::TearDown();
    }
    AbortingScreen aborting;
    uint16_t oldtypingrate = 0;
};

TEST_F(InputAborts, AnAbortedPauseEndsTheBeepingAndAnAbortedReplayIsAnError) {
    EXPECT_EQ(run("beep 1000"), ES_NORMAL) << caught;
    // The first beep sounds, the pause after it is broken off, and the other 999 are dropped
    // without an error.
    EXPECT_EQ(aborting.beeps, 1);

    // A speed other than 0 makes the drag glide, so it has waits that can be broken off.
    KSdragspeed = 10;
    KStypingrate = 100;
    KSmodifierstate = MS_CONTROL;
    KSbuttonstate = 0;
    const FailCase cases[] = {
        {"click at 10,10", EE_CLICK_ABORT},
        {"drag from 10,10 to 200,200", EE_DRAG_ABORT},
        {"type \"abc\" with shiftKey", EE_TYPE_ABORT},
    };
    for (const FailCase& c : cases) {
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        EXPECT_TRUE(caughtcode(c.code)) << c.script << ": " << caught;
        // An aborted replay must still undo what it set, such as the shift key of type and the
        // button held by click and drag.
        EXPECT_EQ(KSmodifierstate, MS_CONTROL) << c.script;
        EXPECT_EQ(KSbuttonstate, 0) << c.script;
    }
}

TEST_F(InputPrintStack, WithoutAPrinterNothingPrintsAndNothingFails) {
    // TearDown puts the earlier printer back, so the null does not reach other tests.
    KSprinter = nullptr;
    ASSERT_EQ(run("print this card"), ES_NORMAL) << caught;
    EXPECT_EQ(result, "");
}

}  // namespace

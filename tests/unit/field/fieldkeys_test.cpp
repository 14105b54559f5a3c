// Keys sent to a field through its card, as the dispatcher sends them, on
// the fixed-width fonts (8 pixels a character, lines 16 high).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/block.h"
#include "field/field.h"
#include "field/paragraph.h"
#include "object/card.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/fieldservices.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// Codes handed to kdown as its second argument. Keys built from them by special() carry no text,
// so the field has to act on the code alone.
enum : uint32_t {
    BACKSPACE = 0xFF08,
    TAB = 0xFF09,
    RETURN = 0xFF0D,
    LEFT = 0xFF51,
    UP = 0xFF52,
    RIGHT = 0xFF53,
    DOWN = 0xFF54,
    END = 0xFF57,
    WHEEL_DOWN = 0xFF1C,
};
// Passed as the last argument of inserttext; text inserted with it is expected in a font whose
// name contains ",Japanese".
constexpr uint8_t JAPANESE = 2;

// One key: its code, what it types and the modifiers held.
struct Key {
    uint32_t code;
    std::string text;
    uint16_t mods = 0;
};
// The cast to uint8_t keeps a character above 127 from turning into a huge code through sign
// extension. The text stays the plain character even when a modifier is held: ch('k', MS_CONTROL)
// still carries "k", so a field that ignored the modifier would type it.
Key ch(char c, uint16_t mods = 0) { return {uint8_t(c), std::string(1, c), mods}; }
// Sends an empty text, which matters for Tab: special(TAB) only moves the focus in these tests,
// while the tab that is inserted is written out as {TAB, "\t"}.
Key special(uint32_t code, uint16_t mods = 0) { return {code, "", mods}; }
std::vector<Key> typed(const std::string& s) {
    std::vector<Key> keys;
    for (char c : s) keys.push_back(ch(c));
    return keys;
}
// Joins typed text and special keys in the case tables. The right-hand side there is spelled
// std::vector<Key>{...} because a bare braced list cannot be an operand of +.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fixture with one open card. A test makes a field with make(), gives it the focus and a selection
// with focus(), sends keys with press(), and then reads the result from the text, selection(),
// trace() or clipboardtext().
class FieldKeys : public EngineTest {
protected:
    // The fixed-width fonts go in before any field exists, so layouts made by the tests measure
    // with them. The card is made current and opened last, ready for the fields that make() adds
    // to it.
    void SetUp() override {
        savedfonts = KSfontservices;
        KSfontservices = ksfixedwidthfonts(8, 12, 4);
        stack = new KSStack();
        stack->setname(KSString("keys"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        stack->setcard(card, false);
        card->open();
    }
    // Fonts and modifier state are globals that outlive the fixture, so they are put back for
    // whatever test runs next.
    void TearDown() override {
        KSmodifierstate = 0;
        KSfontservices = savedfonts;
    }
    // Clones a fresh field onto the card; the control from ksnewcontrol serves only as the pattern
    // and is deleted here. Rectangle and text are set before the open, and the open is skipped if
    // the clone is open already.
    KSField* make(const std::string& text, KSRectangle r = {10, 10, 200, 120}) {
        KSControl* t = ksnewcontrol(OT_FIELD);
        auto* f = static_cast<KSField*>(t->clone(card, ATTACH_NEW));
        delete t;
        f->setrect(r);
        f->settext(KSString(text));
        if (!f->getopened()) f->open();
        return f;
    }
    // The field with the keyboard focus and the insertion point at index.
    void focus(KSField* f, uint32_t from, uint32_t to) {
        // The selection is set after the focus, so the range asked for is the one that stands when
        // the keys arrive. Equal from and to give a plain insertion point.
        card->kfocusset(f);
        f->setselection(from, to);
        KSactivefield = f;
    }
    // kdown takes only text and code, so the modifiers travel in the global KSmodifierstate. It is
    // cleared again at once, so that direct calls a test makes between keys run with no modifier
    // held. Returns whether the key was used.
    bool press(const Key& k) {
        KSmodifierstate = k.mods;
        bool used = card->kdown(KSString(k.text), k.code);
        KSmodifierstate = 0;
        return used;
    }
    // Drops each key's result; a test that cares whether a key was used sends it alone.
    void press(const std::vector<Key>& keys) {
        for (const Key& k : keys) press(k);
    }
    // Writes a range as "from-to" and an insertion point as a single number, so "2-3" and "3" tell
    // the two apart. Indexes run over the whole text, with one for the line feed between
    // paragraphs.
    static std::string selection(KSField* f) {
        uint32_t from = 0, to = 0;
        if (f->getselection(from, to)) return std::to_string(from) + "-" + std::to_string(to);
        return std::to_string(f->getfocusindex());
    }
    // Reads the global the logger() handlers append to and empties it, so a call returns just the
    // messages since the last one. Tests also call it for the emptying alone. A global that does
    // not exist yet reads as no messages.
    std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        std::string t = ep.gettext().str();
        v->clear();
        return t;
    }
    // Builds one handler per message that appends the message's name and a comma to the global
    // trace: a keyDown leaves "keyDown,". A handler without a body ends the message there; a body
    // holding a pass statement lets it go on to the built-in behaviour. The same body goes into
    // each handler, so one that names a message suits a list of one.
    static std::string logger(const std::vector<std::string>& messages, const std::string& body = "") {
        std::string script;
        for (const std::string& m : messages)
            script += "on " + m + "\n  global trace\n  put \"" + m + ",\" after trace\n" + body + "end " + m + "\n";
        return script;
    }
    // Gives an empty string when there is no clipboard object.
    static std::string clipboardtext() {
        std::string out;
        if (KSclipboard) KSclipboard->exporttext(out, TK_TEXT);
        return out;
    }

    KSFontServices savedfonts;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
};

// ---- editing keys ---------------------------------------------------------------------------

TEST_F(FieldKeys, KeysEditTheText) {
    constexpr uint16_t CTRL = MS_CONTROL, CMD = MS_COMMAND, SHIFT = MS_SHIFT;
    // from and to are the selection before the keys; selection is what selection() must give after
    // them. In the Control-k case the first kill takes "hello", the second the line feed, and
    // Control-y puts back both, leaving the insertion point after 5 + 1 = 6 bytes. Undoing a
    // deletion selects what came back, hence "2-3" for the restored line feed.
    struct Case {
        const char* what;
        std::string text;
        uint32_t from, to;
        std::vector<Key> keys;
        std::string after;
        std::string selection;
    } cases[] = {
        {"typing then BackSpace", "", 0, 0, typed("abc") + std::vector<Key>{special(BACKSPACE)}, "ab", "2"},
        {"typing replaces the selection", "one two", 4, 7, typed("six"), "one six", "7"},
        {"BackSpace at a paragraph start joins", "ab\ncd", 3, 3, {special(BACKSPACE)}, "abcd", "2"},
        {"BackSpace at the very start does nothing", "ab", 0, 0, {special(BACKSPACE)}, "ab", "0"},
        {"Delete at a paragraph end joins", "ab\ncd", 2, 2, {special(0xFFFF)}, "abcd", "2"},
        {"Command-BackSpace deletes a word", "one two", 7, 7, {special(BACKSPACE, CMD)}, "one ", "4"},
        {"Shift-Delete cuts the selection", "one two", 0, 4, {special(0xFFFF, SHIFT)}, "two", "0"},
        {"Return splits the paragraph", "abcd", 2, 2, {special(RETURN)}, "ab\ncd", "3"},
        {"Return replaces the selection", "abcd", 1, 3, {special(RETURN)}, "a\nd", "2"},
        {"Control-k kills, again joins, Control-y pastes both back", "hello\nworld", 0, 0,
         {ch('k', CTRL), ch('k', CTRL), ch('y', CTRL)}, "hello\nworld", "6"},
        {"Command-z undoes typing into a selection", "xy", 0, 2, typed("abc") + std::vector<Key>{ch('z', CMD)}, "xy",
         "0-2"},
        {"a second Command-z redoes it", "xy", 0, 2, typed("abc") + std::vector<Key>{ch('z', CMD), ch('z', CMD)},
         "abc", "0-3"},
        {"undoing a join splits again", "ab\ncd", 3, 3, {special(BACKSPACE), ch('z', CMD)}, "ab\ncd", "2-3"},
        {"typing after a deletion undoes both", "abc", 3, 3,
         {special(BACKSPACE), ch('x'), ch('y'), ch('z', CMD)}, "abc", "2-3"},
        {"typing elsewhere undoes on its own", "12", 2, 2,
         typed("ab") + std::vector<Key>{special(LEFT), special(LEFT), special(LEFT), ch('x'), ch('z', CMD)}, "12ab",
         "1"},
        {"Command-x and Command-v", "one two", 0, 4, {ch('x', CMD), special(END), ch('v', CMD)}, "twoone ", "7"},
        {"a Command key without an action types nothing", "ab", 2, 2, {ch('q', CMD)}, "ab", "2"},
    };
    for (const Case& c : cases) {
        KSField* f = make(c.text);
        focus(f, c.from, c.to);
        press(c.keys);
        EXPECT_EQ(f->gettext(), c.after) << c.what;
        EXPECT_EQ(selection(f), c.selection) << c.what;
        // The focus is taken away before the field closes, so the card does not keep a closed
        // field as its focus for the next case.
        card->kfocusset(nullptr);
        f->close();
        // Drops the records of this case; otherwise a Command-z in a later case could reach an
        // edit of a field that is already closed.
        if (KSundos) KSundos->freestate();
    }
}

// Kills in a row add to one clipboard text. In the last case two kills collect "one\n" and leave
// "two\nthree"; Right moves past the "t", and the next kill starts over with "wo".
TEST_F(FieldKeys, KillingCollectsTheClipboardUntilTheCaretMoves) {
    constexpr uint16_t CTRL = MS_CONTROL;
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string clipboard;
        std::string after;
    } cases[] = {
        {"one kill", {ch('k', CTRL)}, "one", "\ntwo\nthree"},
        {"kill and join", {ch('k', CTRL), ch('k', CTRL)}, "one\n", "two\nthree"},
        {"three kills", {ch('k', CTRL), ch('k', CTRL), ch('k', CTRL)}, "one\ntwo", "\nthree"},
        {"a move starts a new collection", {ch('k', CTRL), ch('k', CTRL), special(RIGHT), ch('k', CTRL)}, "wo",
         "t\nthree"},
    };
    // The clipboard is not emptied between cases. The second case still expects "one\n" and not
    // "oneone\n", so the first kill in a new field must replace what the previous field left.
    for (const Case& c : cases) {
        KSField* f = make("one\ntwo\nthree");
        focus(f, 0, 0);
        press(c.keys);
        EXPECT_EQ(clipboardtext(), c.clipboard) << c.what;
        EXPECT_EQ(f->gettext(), c.after) << c.what;
        card->kfocusset(nullptr);
        f->close();
    }
    // A click between two kills starts a new collection as well.
    KSField* f = make("one\ntwo\nthree");
    focus(f, 0, 0);
    press({ch('k', CTRL), ch('k', CTRL)});
    EXPECT_TRUE(f->getstate(FS_KILLED | FS_KILL_APPENDS));
    KSRectangle r = f->getrect();
    // No key is pressed here, so setfocusat itself has to clear the kill marks for the next check
    // to hold.
    f->setfocusat(int16_t(r.x + r.width / 2), int16_t(r.y + 4));
    EXPECT_FALSE(f->getstate(FS_KILLED | FS_KILL_APPENDS));
    card->kfocusset(nullptr);
    f->close();
}

// ---- movement -------------------------------------------------------------------------------

TEST_F(FieldKeys, MovementKeys) {
    constexpr uint16_t CMD = MS_COMMAND, SHIFT = MS_SHIFT, CTRL = MS_CONTROL;
    // Paragraph bases: 0, 7, 10.
    const std::string text = "abcdef\nab\nabcdef";
    // Indexes are a paragraph's base plus a column. Down from 5 lands at 9, the end of the short
    // "ab", and a second Down reaches 10 + 5 = 15, so the wanted column is remembered and not
    // taken from the short line. Shift-Down from 2 extends to 7 + 2 = 9.
    struct Case {
        const char* what;
        uint32_t from, to;
        std::vector<Key> keys;
        std::string selection;
    } cases[] = {
        {"Down and Down keep the column across a short line", 5, 5, {special(DOWN), special(DOWN)}, "15"},
        {"Down then Up come back", 5, 5, {special(DOWN), special(UP)}, "5"},
        {"Up on the first line goes to the start", 3, 3, {special(UP)}, "0"},
        {"Down on the last line goes to the end", 12, 12, {special(DOWN)}, "16"},
        {"Right crosses into the next paragraph", 6, 6, {special(RIGHT)}, "7"},
        {"Left crosses back", 7, 7, {special(LEFT)}, "6"},
        {"Left collapses a selection to its start", 2, 5, {special(LEFT)}, "2"},
        {"Right collapses a selection to its end", 2, 5, {special(RIGHT)}, "5"},
        {"Command-Left goes a word back", 9, 9, {special(LEFT, CMD)}, "7"},
        {"Home and End", 3, 3, {special(0xFF50)}, "0"},
        {"End", 8, 8, {special(END)}, "9"},
        {"Command-Down: the text's end", 1, 1, {special(DOWN, CMD)}, "16"},
        {"Shift-Right extends", 1, 1, {special(RIGHT, SHIFT), special(RIGHT, SHIFT)}, "1-3"},
        {"Shift-Left after Shift-Right shrinks", 1, 1, {special(RIGHT, SHIFT), special(RIGHT, SHIFT),
                                                        special(LEFT, SHIFT)}, "1-2"},
        {"Shift-Down extends over paragraphs", 2, 2, {special(DOWN, SHIFT)}, "2-9"},
        {"Control-f and Control-b", 3, 3, {ch('f', CTRL), ch('f', CTRL), ch('b', CTRL)}, "4"},
        {"Control-e and Control-a", 3, 3, {ch('e', CTRL), ch('a', CTRL)}, "0"},
    };
    for (const Case& c : cases) {
        KSField* f = make(text);
        focus(f, c.from, c.to);
        press(c.keys);
        EXPECT_EQ(selection(f), c.selection) << c.what;
        // Movement must leave the text alone; a Control key falling through to typing would show
        // up here.
        EXPECT_EQ(f->gettext(), text) << c.what;
        card->kfocusset(nullptr);
        f->close();
    }
}

TEST_F(FieldKeys, OnlyShiftMovesTellTheSelectionChanged) {
    KSField* f = make("abcd");
    f->setscript(KSString(logger({"selectionChanged"})));
    focus(f, 1, 1);
    // Throws away anything logged while the field took the focus, so the next checks see the key's
    // messages alone.
    trace();
    press({special(RIGHT)});
    EXPECT_EQ(trace(), "");
    // The plain Right has already moved the insertion point from 1 to 2, so extending by one gives
    // 2-3.
    press({special(RIGHT, MS_SHIFT)});
    EXPECT_EQ(trace(), "selectionChanged,");
    EXPECT_EQ(selection(f), "2-3");
}

// The text wraps into lines starting at 0, 5 and 10. Down from column 1 therefore goes to 5 + 1 =
// 6, and End stops at 9 because index 10 is already the start of the third line.
TEST_F(FieldKeys, WrappedLinesMoveByLine) {
    // 8 characters fit a line of the 80-pixel field (less its margins).
    KSField* f = make("aaaa bbbb cccc", {0, 0, 80, 200});
    f->setflag(false, FF_FIXED_LINE_HEIGHT);
    // The text was laid out under the old flag when make() opened the field, so it is laid out
    // again before keys move by line.
    f->recompute();
    focus(f, 1, 1);
    press({special(DOWN)});
    EXPECT_EQ(selection(f), "6") << "the second line, same column";
    press({special(END)});
    EXPECT_EQ(selection(f), "9") << "before the space that ends the wrapped line";
    press({special(0xFF50)});
    EXPECT_EQ(selection(f), "5");
}

TEST_F(FieldKeys, ListFieldsMoveTheHilitedLine) {
    KSField* f = make("one\ntwo\nthree");
    f->setflag(true, FF_LIST_BEHAVIOR | FF_LOCK_TEXT);
    f->setscript(KSString(logger({"selectionChanged"})));
    card->kfocusset(f);
    ASSERT_TRUE(f->sethilitedlines(KSString("1"), false));
    // Lines count from 1. Down on the last line and Up on the first leave the hilite where it is,
    // yet selectionChanged is still expected once for each key. The trace is emptied in each step,
    // so a doubled message would show as well.
    struct Step {
        uint32_t key;
        const char* lines;
    } steps[] = {{DOWN, "2"}, {DOWN, "3"}, {DOWN, "3"}, {UP, "2"}, {UP, "1"}, {UP, "1"}};
    for (const Step& s : steps) {
        EXPECT_TRUE(press(special(s.key)));
        EXPECT_EQ(f->gethilitedlines(), s.lines);
        EXPECT_EQ(trace(), "selectionChanged,");
    }
}

// The keys that take the caret to the first line of a scrolled field show
// the text from its very top: vScroll 0, not the line just inside.
TEST_F(FieldKeys, KeysToTheFirstLineScrollToTheTop) {
    // Forty lines of 16 pixels make 640 pixels of text for a field 100 high, so its end can be
    // shown only by scrolling.
    std::string text;
    for (int i = 1; i <= 40; i++) text += "line " + std::to_string(i) + (i < 40 ? "\n" : "");
    const uint32_t HOME = 0xFF50, PAGE_UP = 0xFF55;
    struct Case {
        const char* what;
        bool list;
        std::vector<Key> keys;
    };
    std::vector<Key> ups(40, special(UP)), pages(10, special(PAGE_UP));
    const Case cases[] = {
        {"Command-Home", false, {special(HOME, MS_COMMAND)}},
        {"Command-Up", false, {special(UP, MS_COMMAND)}},
        {"Page Up", false, pages},
        {"Up", false, ups},
        {"Up in a list", true, ups},
        {"Page Up in a list", true, pages},
    };
    for (const Case& c : cases) {
        KSField* f = make(text, {10, 10, 200, 100});
        if (c.list) {
            f->setflag(true, FF_LIST_BEHAVIOR | FF_LOCK_TEXT);
            card->kfocusset(f);
            ASSERT_TRUE(f->sethilitedlines(KSString("40"), false));
        } else {
            focus(f, uint32_t(text.size()), uint32_t(text.size()));
        }
        // Brings the end of the text into view. The check after it makes sure the field really is
        // scrolled, since a final scroll of 0 would otherwise prove nothing.
        f->replacecursor(true);
        ASSERT_GT(f->getvscroll(), 0) << c.what;
        press(c.keys);
        EXPECT_EQ(f->getvscroll(), 0) << c.what;
        card->kfocusset(nullptr);
        f->close();
    }
}

// ---- routing --------------------------------------------------------------------------------

TEST_F(FieldKeys, ScriptsStopTheBuiltInBehaviour) {
    // messages is the exact trace, so it shows which handlers ran as well as which did not. With
    // both rawKeyDown and returnInField in the script, only "rawKeyDown," may appear: the first
    // message ends the key. In the arrowKey case the "x" lands at 2, which shows that Left did not
    // move the insertion point.
    struct Case {
        const char* what;
        std::string script;
        std::vector<Key> keys;
        std::string after;
        std::string messages;
    } cases[] = {
        {"a handled returnInField stops the split", logger({"returnInField"}), {special(RETURN)}, "abcd",
         "returnInField,"},
        {"a passed returnInField splits", logger({"returnInField"}, "  pass returnInField\n"), {special(RETURN)},
         "ab\ncd", "returnInField,"},
        {"a handled rawKeyDown stops everything", logger({"rawKeyDown", "returnInField"}), {special(RETURN)},
         "abcd", "rawKeyDown,"},
        {"a handled keyDown stops typing", logger({"keyDown"}), {ch('x')}, "abcd", "keyDown,"},
        {"a handled tabKey stops the tab", logger({"tabKey"}), {special(TAB)}, "abcd", "tabKey,"},
        {"a handled arrowKey without textArrows", logger({"arrowKey"}), {special(LEFT), ch('x')}, "abxcd",
         "arrowKey,"},
    };
    for (const Case& c : cases) {
        KSField* f = make("abcd");
        f->setscript(KSString(c.script));
        focus(f, 2, 2);
        trace();
        press(c.keys);
        EXPECT_EQ(f->gettext(), c.after) << c.what;
        EXPECT_EQ(trace(), c.messages) << c.what;
        card->kfocusset(nullptr);
        f->close();
    }
}

// Left is sent twice from index 2: with KStextarrows off it stays at 2, with it on it goes to 1.
TEST_F(FieldKeys, ArrowKeysMoveOnlyWithTextArrows) {
    KSField* f = make("abcd");
    focus(f, 2, 2);
    KStextarrows = false;
    press({special(LEFT)});
    EXPECT_EQ(selection(f), "2");
    KStextarrows = true;
    press({special(LEFT)});
    EXPECT_EQ(selection(f), "1");
}

TEST_F(FieldKeys, KeysAreRefusedWhenTheFieldCannotTakeThem) {
    KSField* f = make("ab");
    // set(field, true) puts the field in the state that must refuse keys and set(field, false)
    // takes it out again. The visible flag is inverted because it is the cleared flag that makes a
    // field invisible.
    struct Case {
        const char* what;
        void (*set)(KSField*, bool);
    } cases[] = {
        {"busy", [](KSField* g, bool on) { g->setstate(on, FS_BUSY); }},
        {"invisible", [](KSField* g, bool on) { g->setflag(!on, F_VISIBLE); }},
        {"disabled", [](KSField* g, bool on) { g->setflag(on, F_DISABLED); }},
    };
    for (const Case& c : cases) {
        focus(f, 2, 2);
        c.set(f, true);
        // Calls the field directly and not through the card, so the false result is the field's
        // own refusal and not the routing's.
        EXPECT_FALSE(f->kdown(KSString("x"), 'x')) << c.what;
        c.set(f, false);
        EXPECT_EQ(f->gettext(), "ab") << c.what;
    }
    // A typed character reaching a locked field only ends its selection.
    f->setflag(true, FF_LOCK_TEXT);
    // The whole "ab" is selected, and the key collapses it to its end, 2. The key counts as used
    // although nothing is typed.
    focus(f, 0, 2);
    EXPECT_TRUE(press(ch('x')));
    EXPECT_EQ(f->gettext(), "ab");
    EXPECT_EQ(selection(f), "2");
}

// Two fields are needed so that Tab has somewhere to go and Shift-Tab somewhere to come back from.
// Once the first field has a tab stop, the same key with its "\t" text goes in at the insertion
// point and the focus stays.
TEST_F(FieldKeys, TabInsertsWithTabStopsElseMovesTheFocus) {
    KSField* first = make("ab");
    KSField* second = make("cd");
    focus(first, 1, 1);
    press({special(TAB)});
    EXPECT_EQ(first->gettext(), "ab");
    EXPECT_TRUE(second->getstate(CS_KFOCUSED)) << "without stops Tab moves on";
    press({special(TAB, MS_SHIFT)});
    EXPECT_TRUE(first->getstate(CS_KFOCUSED)) << "Shift-Tab moves back";

    first->settabstops({40});
    focus(first, 1, 1);
    press({{TAB, "\t"}});
    EXPECT_EQ(first->gettext(), "a\tb");
    EXPECT_TRUE(first->getstate(CS_KFOCUSED));
}

// Leaving the field sends one of the two messages, not both: exitField when nothing was edited,
// closeField after an edit. The first check also empties the trace for the second.
TEST_F(FieldKeys, LeavingAfterAnEditSendsCloseField) {
    KSField* f = make("abcd");
    f->setscript(KSString(logger({"closeField", "exitField"})));
    focus(f, 2, 2);
    card->kfocusset(nullptr);
    EXPECT_EQ(trace(), "exitField,");
    focus(f, 2, 2);
    press({special(RETURN)});
    card->kfocusset(nullptr);
    EXPECT_EQ(trace(), "closeField,");
}

TEST_F(FieldKeys, ReturnInAnAutoTabFieldOnItsLastLineMovesTheFocus) {
    // Room for three lines of 16 pixels.
    KSField* f = make("one\ntwo\nthree", {10, 10, 200, 64});
    // Made after f, so it is the field the focus moves on to.
    KSField* next = make("");
    f->setflag(true, FF_AUTO_TAB);
    focus(f, 1, 1);
    press({special(RETURN)});
    EXPECT_EQ(f->gettext(), "o\nne\ntwo\nthree") << "not on the last visible line";
    // The line feed just inserted shifts the indexes: "three" now starts at 9, so 13 lies four
    // characters into it, on the last line. Return there leaves the text as it is and hands on the
    // focus.
    focus(f, 13, 13);
    press({special(RETURN)});
    EXPECT_EQ(f->gettext(), "o\nne\ntwo\nthree");
    EXPECT_TRUE(next->getstate(CS_KFOCUSED));
}

// A notch scrolls 15 percent of the content height, rounded down by the integer division. The text
// is far taller than the field, so its end does not cut the scroll short. With Control held the
// position stays as it was and is not doubled.
TEST_F(FieldKeys, TheWheelScrollsByAPartOfTheHeight) {
    std::string text;
    for (int i = 0; i < 40; i++) text += "line\n";
    KSField* f = make(text, {0, 0, 200, 100});
    focus(f, 0, 0);
    press({special(WHEEL_DOWN)});
    EXPECT_EQ(f->getvscroll(), f->getcontentheight() * 15 / 100);
    press({special(WHEEL_DOWN, MS_CONTROL)});
    EXPECT_EQ(f->getvscroll(), f->getcontentheight() * 15 / 100) << "not while Control is held";
}

// ---- undo -------------------------------------------------------------------------------------

TEST_F(FieldKeys, TypingGoesOnOneUndoRecordOfItsOwnField) {
    // Three typed characters grow a single record to length 3 and do not make three records.
    KSField* f = make("");
    focus(f, 0, 0);
    press(typed("abc"));
    ASSERT_EQ(KSundos->getobject(), f);
    EXPECT_EQ(KSundos->getstate()->length, 3u);

    // The field goes: its records with it, so another field's typing does
    // not add to them.
    card->kfocusset(nullptr);
    // The field is taken off both card and stack before it is deleted, so neither keeps a pointer
    // to it. Its undo record names it too, which is why the record must be gone afterwards: a new
    // field may be given the same address and be taken for the old one.
    card->removecontrol(f, false, true);
    stack->removecontrol(f);
    delete f;
    EXPECT_TRUE(KSundos->isempty());
    KSField* g = make("xy");
    focus(g, 2, 2);
    press(typed("z"));
    ASSERT_EQ(KSundos->getobject(), g);
    // A length of 1 shows that the "z" started a record of its own; undoing it leaves the "xy" the
    // field was made with.
    EXPECT_EQ(KSundos->getstate()->length, 1u);
    press({ch('z', MS_COMMAND)});
    EXPECT_EQ(g->gettext(), "xy");
}

// ---- inline input -----------------------------------------------------------------------------

class FieldComposition : public FieldKeys {
protected:
    // Packs units as their bytes in host order, two for each, so one kana counts 2 in the byte
    // lengths and indexes checked below.
    static std::string utf16(std::initializer_list<uint16_t> units) {
        std::string s;
        for (uint16_t u : units) s.append(reinterpret_cast<const char*>(&u), 2);
        return s;
    }
    // Lists the first paragraph's runs as font name and whether they are Unicode. Blocks are
    // merged first, so neighbours that could be one run are not counted as two, and empty blocks
    // are left out.
    static std::vector<std::pair<std::string, bool>> runs(KSField* f) {
        std::vector<std::pair<std::string, bool>> out;
        KSParagraph* p = f->getparagraphs();
        p->mergeblocks();
        for (KSBlock* b : ksringsnapshot(p->getblocks())) {
            KSRangeAtts atts;
            p->getatts(b->getindex(), uint16_t(b->getindex() + b->getbytelength()), atts);
            if (b->getbytelength()) out.emplace_back(atts.name, b->isunicode());
        }
        return out;
    }
};

TEST_F(FieldComposition, CommittedTextIsOneUnicodeRunInTheScriptsFont) {
    KSField* f = make("");
    focus(f, 0, 0);
    const std::string ka = utf16({0x304B});
    f->startcomposition();
    EXPECT_TRUE(f->iscomposing());
    f->inserttext(KA_INSERT_UNICODE, KSString(ka), JAPANESE);
    EXPECT_TRUE(KSundos->isempty()) << "uncommitted text keeps no undo record";
    // These arguments end the composition and keep its text; the cancelling call in the next test
    // passes them the other way round and the text goes.
    f->stopcomposition(false, true);
    EXPECT_FALSE(f->iscomposing());
    EXPECT_EQ(f->getparagraphs()->getstring().str(), ka);
    auto r = runs(f);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].second);
    EXPECT_NE(r[0].first.find(",Japanese"), std::string::npos) << r[0].first;

    // One-byte text typed after it joins the run as the characters it is.
    f->inserttext(KA_INSERT, KSString("a"), 0);
    // The one-byte "a" is widened to a two-byte unit, since it joins a Unicode run: four bytes in
    // all, still one run.
    EXPECT_EQ(f->getparagraphs()->getstring().str(), ka + utf16({'a'}));
    EXPECT_EQ(runs(f).size(), 1u);
}

TEST_F(FieldComposition, UpdatesReplaceTheUncommittedText) {
    KSField* f = make("ab");
    focus(f, 1, 1);
    f->startcomposition();
    f->inserttext(KA_INSERT_UNICODE, KSString(utf16({0x304B})), JAPANESE);
    f->inserttext(KA_INSERT_UNICODE, KSString(utf16({0x304B, 0x306A})), JAPANESE);
    // "ab" is 2 bytes and the second update 4. Had the update been added to the first one, the
    // length would be 8.
    EXPECT_EQ(f->getparagraphs()->gettextlength(), 2u + 4u);

    // A clause past the uncommitted text is held inside it.
    f->setcompositionhilite(1, 500);
    KSParagraphMarks marks;
    EXPECT_EQ(f->compositionmarks(marks), f->getparagraphs());
    // Marks are byte offsets in the paragraph, while the clause was given in characters. The
    // composition starts at the insertion point, 1, and its two characters take 4 bytes, so it
    // ends at 5. The clause from character 1 starts at 1 + 2 = 3, and its end of 500 is held to 5.
    EXPECT_EQ(marks.compfrom, 1);
    EXPECT_EQ(marks.compto, 5);
    EXPECT_EQ(marks.clausefrom, 3);
    EXPECT_EQ(marks.clauseto, 5);

    KSPoint p;
    // Counted in characters: 2 is the place just after the second one and still has a point.
    EXPECT_TRUE(f->getcompositionpoint(p, 2));
    EXPECT_FALSE(f->getcompositionpoint(p, 3)) << "past the uncommitted text";

    // Cancelled: the uncommitted text goes.
    f->stopcomposition(true, false);
    EXPECT_EQ(f->gettext(), "ab");
    EXPECT_FALSE(f->getcompositionpoint(p, 0));
}

TEST_F(FieldComposition, TheInputMethodsStepsReachTheFieldWithTheInsertionPoint) {
    ASSERT_NE(KSfieldservices.compose, nullptr);
    KSField* f = make("ab");
    focus(f, 2, 2);
    // An input method's update carries the whole uncommitted text each time, then the caret and
    // the clause in characters. No field is named; the call has to find the one that focus() made
    // active.
    auto update = [](const std::string& units, uint16_t caret, uint16_t from, uint16_t to) {
        KSfieldservices.compose(CI_UPDATE, KSString(units), caret, from, to);
    };
    const std::string ka = utf16({0x304B}), kana = utf16({0x304B, 0x306A});
    KSfieldservices.compose(CI_START, KSString(), 0, 0, 0);
    update(ka, 1, 0, 0);
    update(kana, 2, 0, 2);
    EXPECT_EQ(f->getparagraphs()->gettextlength(), 2u + 4u);
    int16_t x = 0, y = 0;
    ASSERT_TRUE(KSfieldservices.compositionpoint(x, y));
    // The focus border grows the field outward; the text, and the point
    // with it, stay where they stand without the focus.
    EXPECT_EQ(x, 10 + 8 + 8 * 4) << "after both characters (no border)";

    // Committing replaces the uncommitted text and can be undone.
    KSfieldservices.compose(CI_COMMIT, KSString(ka), 0, 0, 0);
    KSfieldservices.compose(CI_DONE, KSString(), 0, 0, 0);
    EXPECT_FALSE(f->iscomposing());
    // The committed text is the single kana, not the two of the last update, so the commit must
    // replace what was shown and not merely accept it.
    EXPECT_EQ(f->getparagraphs()->getstring().str(), "ab" + ka);
    EXPECT_FALSE(KSfieldservices.compositionpoint(x, y));
    // One undo takes away the whole commit and leaves the "ab" from before the composition.
    f->keyundo();
    EXPECT_EQ(f->gettext(), "ab");

    // Text composed and then abandoned leaves nothing; an empty update
    // afterwards starts nothing.
    KSfieldservices.compose(CI_START, KSString(), 0, 0, 0);
    update(ka, 1, 0, 0);
    KSfieldservices.compose(CI_DONE, KSString(), 0, 0, 0);
    update("", 0, 0, 0);
    EXPECT_FALSE(f->iscomposing());
    EXPECT_EQ(f->gettext(), "ab");

    // A locked field takes none.
    f->setflag(true, FF_LOCK_TEXT);
    update(ka, 1, 0, 0);
    EXPECT_EQ(f->gettext(), "ab");
}

// Unlike a cancel, moving the focus away keeps the uncommitted text: the one kana stays in the
// field as 2 bytes.
TEST_F(FieldComposition, LosingTheFocusCommits) {
    KSField* f = make("");
    focus(f, 0, 0);
    f->startcomposition();
    f->inserttext(KA_INSERT_UNICODE, KSString(utf16({0x304B})), JAPANESE);
    card->kfocusset(nullptr);
    EXPECT_FALSE(f->iscomposing());
    EXPECT_EQ(f->getparagraphs()->gettextlength(), 2u);
}

}  // namespace

// Pointer events sent through the card as the dispatcher sends them, over
// the fixed-width fonts (8 pixels a character, lines 16 high): selecting by
// character, word, paragraph and Shift, list fields, links, dragging text
// and the middle-button paste of the primary selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/block.h"
#include "field/field.h"
#include "field/paragraph.h"
#include "object/card.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/theme.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// A screen with a triple-click flag and a primary selection of its own.
class PointerScreen : public KSScreenBase {
public:
    // The screen answers the triple-click question from a plain flag, so a test decides by setting
    // it whether the next press counts as a third click, without any timing.
    bool istripleclick() const override { return triple; }
    // Takes ownership of data: the bytes have to be copied into primary before the delete[]. The
    // copy goes by length, so a zero byte would not cut it short. The buffer is freed for other
    // sources too, though those are refused with false and leave primary as it was.
    bool settransferdata(uint32_t source, uint32_t, uint32_t length, char* data) override {
        if (source == TRANSFER_SELECTION && data) primary.assign(data, length);
        delete[] data;
        return source == TRANSFER_SELECTION;
    }
    void releasetransfer(uint32_t source) override {
        if (source == TRANSFER_SELECTION) primary.clear();
    }
    // Ownership follows from primary holding text, so a test that assigns primary directly also
    // makes this screen the owner of the selection.
    bool ownsselection(uint32_t source) override { return source == TRANSFER_SELECTION && !primary.empty(); }
    bool fetchtransferdata(KSValue& out, KSWindow, uint32_t source, uint32_t) override {
        out.settext(KSString(source == TRANSFER_SELECTION ? primary : std::string()));
        return !primary.empty();
    }
    bool triple = false;
    std::string primary;
};

// The field's rectangle and where its characters lie.
constexpr int16_t LEFT = 10, TOP = 10;
// Works out to 19 + 8 * n. Text starts at x = 20, so charx(3) = 43 is the last pixel of the third
// character (36 to 43), and a press there puts the insertion point at index 3. charx(0) = 19 lies
// just left of the text and gives index 0.
int16_t charx(int n) { return int16_t(LEFT + 8 + 2 + 8 * n - 1); }  // on the right half of char n
int16_t liney(int line) { return int16_t(TOP + 16 * line); }          // the middle of line n (from 1)

// Replaces the engine's global screen, fonts and look for one test and offers pointer actions on a
// single card. Each action sets the globals the engine reads (pointer, click position, button
// state) before it calls the card, so the tests should go through these helpers rather than call
// the card themselves.
class FieldMouse : public EngineTest {
protected:
    void SetUp() override {
        savedfonts = KSfontservices;
        // charx and liney are computed from these metrics, 8 pixels across and 12 + 4 = 16 down.
        // Other values here would shift the expected indexes in the tests.
        KSfontservices = ksfixedwidthfonts(8, 12, 4);
        saved = KSscreen;
        // The new screen is in place before the stack, the card and the window are made, so all of
        // them are created with it as the current screen.
        screen = new PointerScreen;
        KSscreen = screen;
        stack = new KSStack();
        stack->setname(KSString("mouse"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        window = stack->makeheadlesswindow();
        // Modifiers and buttons are globals that outlive a test, so they are cleared here and
        // again in TearDown.
        KSmodifierstate = 0;
        KSbuttonstate = 0;
        // The Motif look: Command is the copy modifier.
        savedlook = KSlookandfeel;
        savedtheme = KStheme;
        KSlookandfeel = LOOK_MOTIF;
        KStheme = nullptr;
    }
    void TearDown() override {
        KSlookandfeel = savedlook;
        KStheme = savedtheme;
        // The fields are closed while KSscreen still points to the test's screen. Only then is the
        // old screen put back, and the test's one is deleted last, so the global does not point to
        // a deleted object.
        for (KSField* f : made) f->close();
        KSscreen = saved;
        delete screen;
        KSfontservices = savedfonts;
        KSmodifierstate = 0;
        KSbuttonstate = 0;
    }
    // Clones a fresh field onto the card and deletes the template it came from. The default
    // rectangle covers x 10 to 210 and y 10 to 130. The field is noted in made so that TearDown
    // closes it; a test that closes one for good has to take it out of made again.
    KSField* make(const std::string& text, KSRectangle r = {LEFT, TOP, 200, 120}) {
        KSControl* t = ksnewcontrol(OT_FIELD);
        auto* f = static_cast<KSField*>(t->clone(card, ATTACH_NEW));
        delete t;
        f->setrect(r);
        f->settext(KSString(text));
        f->open();
        made.push_back(f);
        return f;
    }
    // The pointer moves to a point (the card hears it as the dispatcher
    // passes it on).
    void move(int16_t x, int16_t y) {
        // The globals are set before mfocus so that they agree with the point passed to the card.
        KSmousex = x;
        KSmousey = y;
        card->mfocus(x, y);
    }
    void press(int16_t x, int16_t y, uint16_t button = 1) {
        // The move comes first so that the card knows which control is under the pointer before it
        // gets mdown, which carries no position.
        move(x, y);
        KSclickx = x;
        KSclicky = y;
        // One bit for each button: button 1 gives 1, button 2 gives 2, button 3 gives 4.
        KSbuttonstate = uint16_t(1u << (button - 1));
        card->mdown(button);
    }
    // The dispatcher's release: the drop of a drag, else the card's.
    void release(uint16_t button = 1) {
        // The button counts as up before the release is delivered. Whether a drag is under way is
        // then asked of the screen, since a press on selected text may have started one; in that
        // case the dispatcher has to end it and the card gets no mup.
        KSbuttonstate = 0;
        if (KSscreen->dragging) KSdispatcher->wmup(window, button);
        else card->mup(button);
    }
    void click(int16_t x, int16_t y) {
        press(x, y);
        release();
    }
    void doubleclick(int16_t x, int16_t y) {
        // A double click is a complete click followed by a second press and release through
        // doubledown and doubleup, at the point where the first one left the pointer.
        click(x, y);
        KSbuttonstate = 1;
        card->doubledown(1);
        KSbuttonstate = 0;
        card->doubleup(1);
    }
    static std::string selected(KSField* f) {
        uint32_t from = 0, to = 0;
        // Without a selection both ends become the insertion point, so a caret after the third
        // character reads "3-3".
        if (!f->getselection(from, to)) from = to = f->getfocusindex();
        return std::to_string(from) + "-" + std::to_string(to);
    }
    std::string trace() {
        // The false keeps the lookup from creating the variable: before a handler has written to
        // it there is none, and the result is empty.
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        std::string t = ep.gettext().str();
        // Reading empties the global, so each call returns what was noted since the last one.
        // Tests also call this just to drop messages caused by their own setup.
        v->clear();
        return t;
    }
    // Handlers that note each message (and its first parameter) in the
    // global "trace" and pass it.
    static std::string logger(const std::vector<std::string>& messages) {
        // For mouseDown with parameter 1 the handler adds "mouseDown 1,", and for a message
        // without a parameter just "selectionChanged,". The closing pass matters: without it the
        // message would count as handled and the field's own behaviour, such as linkClicked during
        // a release, could be cut off.
        std::string script;
        for (const std::string& m : messages)
            script += "on " + m + " p\n  global trace\n  if p is empty then put \"" + m + ",\" after trace\n  else put \"" + m +
                      "\" && p & \",\" after trace\n  pass " + m + "\nend " + m + "\n";
        return script;
    }

    KSFontServices savedfonts;
    uint16_t savedlook = 0;
    KSTheme* savedtheme = nullptr;
    KSScreenBase* saved = nullptr;
    PointerScreen* screen = nullptr;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSWindow window = nullptr;
    std::vector<KSField*> made;
};

// ---- the pointer's shape ---------------------------------------------------------------------

// The I-beam shows while the pointer is over an editable field, once
// however long it stays, and goes when the pointer leaves it, when the
// field is locked and when it closes.
TEST_F(FieldMouse, TheIBeamShowsOverEditableFieldsOnly) {
    ASSERT_TRUE(stack->openrect(WM_TOPLEVEL));
    KSField* edit = make("text", {10, 10, 100, 40});
    KSField* locked = make("text", {10, 60, 100, 40});
    // Locked by flag before the pointer gets there, while the other field is later locked through
    // its property with the pointer already over it.
    locked->setflag(true, FF_LOCK_TEXT);
    KSibeamcount = 0;
    struct Step {
        const char* what;
        int16_t x, y;
        uint16_t ibeams;
    } steps[] = {
        {"over the editable field", 50, 30, 1},
        {"still over it", 60, 32, 1},
        {"over the locked field", 50, 80, 0},
        {"back over the editable field", 50, 30, 1},
        {"over the card", 150, 150, 0},
        {"over the editable field again", 50, 30, 1},
    };
    // The steps build on each other: the second checks that staying inside the field does not
    // count a second I-beam, and the last leaves the pointer over the editable field for the
    // checks that follow.
    for (const Step& s : steps) {
        move(s.x, s.y);
        EXPECT_EQ(KSibeamcount, s.ibeams) << s.what;
    }
    KSExecContext ep;
    ep.setstaticcstring("true");
    ASSERT_TRUE(edit->setprop(0, P_LOCK_TEXT, ep, KSString(), KSString(), false));
    EXPECT_EQ(KSibeamcount, 0) << "locked under the pointer";
    ep.setstaticcstring("false");
    ASSERT_TRUE(edit->setprop(0, P_LOCK_TEXT, ep, KSString(), KSString(), false));
    // Unlocking is followed by a small move inside the field, and the I-beam is expected after
    // that move.
    move(52, 30);
    EXPECT_EQ(KSibeamcount, 1) << "unlocked again";
    edit->close();
    EXPECT_EQ(KSibeamcount, 0) << "closed under the pointer";
    // Opened again because the field is still in made and TearDown will close it.
    edit->open();
}

// ---- selecting text ---------------------------------------------------------------------------

TEST_F(FieldMouse, PressesDoubleAndTripleClicksShiftAndDrags) {
    KSField* f = make("alpha beta gamma\nsecond line");
    struct Step {
        const char* what;
        int kind;  // 0 click, 1 double click, 2 triple click, 3 Shift-click, 4 drag to (x2, y2)
        int16_t x, y, x2, y2;
        const char* selection;
        const char* primary;
    } steps[] = {
        {"a press puts the insertion point after char 3", 0, charx(3), liney(1), 0, 0, "3-3", ""},
        {"a double click selects the word", 1, charx(8), liney(1), 0, 0, "6-10", "beta"},
        {"a third click selects the paragraph", 2, charx(8), liney(1), 0, 0, "0-16", "alpha beta gamma"},
        {"a click on the selection ends it (a drag let go where it began)", 0, charx(2), liney(1), 0, 0, "2-2", ""},
        {"Shift-click extends from the anchor", 3, charx(8), liney(1), 0, 0, "2-8", "pha be"},
        {"Shift-click before it extends from its far end", 3, charx(0), liney(1), 0, 0, "0-8", "alpha be"},
        {"a drag selects from the press to the pointer", 4, charx(3), liney(2), charx(6), liney(1), "6-20",
         "beta gamma\nsec"},
        {"a drag upward too", 4, charx(3), liney(1), charx(0), liney(1), "0-3", "alp"},
    };
    // Each step starts from the selection the one before it left, so the rows cannot be reordered.
    // After 2-8 the Shift-click at 0 gives 0-8 rather than 0-2, because the end farther from the
    // click becomes the anchor. Both drags have to begin outside the current selection, as a press
    // on it would drag the text instead.
    for (const Step& s : steps) {
        switch (s.kind) {
        case 0: click(s.x, s.y); break;
        case 1: doubleclick(s.x, s.y); break;
        case 2:
            doubleclick(s.x, s.y);
            // The flag is up only for the third click; left set, it would turn later presses into
            // triple clicks.
            screen->triple = true;
            click(s.x, s.y);
            screen->triple = false;
            break;
        case 3:
            KSmodifierstate = MS_SHIFT;
            click(s.x, s.y);
            KSmodifierstate = 0;
            break;
        default:
            press(s.x, s.y);
            move(s.x2, s.y2);
            release();
            break;
        }
        EXPECT_EQ(selected(f), s.selection) << s.what;
        EXPECT_EQ(screen->primary, s.primary) << s.what << ": the selection is the primary one";
    }
    EXPECT_EQ(KSactivefield, f);
}

// Calls the field's timer directly, one call for each tick, so the test does not depend on the
// clock.
TEST_F(FieldMouse, HoldingThePointerBelowTheFieldScrollsOnEachTick) {
    std::string text;
    for (int i = 1; i <= 30; i++) text += "line " + std::to_string(i) + "\n";
    KSField* f = make(text, {LEFT, TOP, 200, 80});
    press(charx(1), liney(1));
    // The field ends at y = 90, so y = 110 is 20 pixels below it with the button still held.
    move(charx(1), int16_t(TOP + 80 + 20));
    int32_t before = f->getvscroll();
    for (int tick = 0; tick < 3; tick++) {
        int32_t was = f->getvscroll();
        f->timer("internal2", nullptr);
        EXPECT_GT(f->getvscroll(), was) << "tick " << tick;
    }
    release();
    int32_t after = f->getvscroll();
    f->timer("internal2", nullptr);
    EXPECT_EQ(f->getvscroll(), after) << "the release stops the scrolling";
    EXPECT_GT(after, before);
    uint32_t from = 0, to = 0;
    ASSERT_TRUE(f->getselection(from, to));
    EXPECT_EQ(from, 1u);
    EXPECT_GT(to, 40u);
}

// ---- list fields ------------------------------------------------------------------------------

TEST_F(FieldMouse, ListFieldsHiliteToggleAndReportEachClick) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<std::pair<int, uint16_t>> clicks;  // line, modifiers
        const char* hilited;
        const char* trace;
        bool wiggle = false;  // the pointer moves within the line while pressed
    } cases[] = {
        {"a click hilites one line", 0, {{1, 0}, {2, 0}}, "2", "selectionChanged,selectionChanged,"},
        {"Command-click adds a line with nonContiguousHilites", FF_NONCONTIGUOUS_HILITES | FF_MULTIPLE_HILITES,
         {{1, 0}, {3, MS_COMMAND}}, "1,3", "selectionChanged,selectionChanged,"},
        {"a second Command-click takes it away", FF_NONCONTIGUOUS_HILITES | FF_MULTIPLE_HILITES,
         {{1, 0}, {3, MS_COMMAND}, {3, MS_COMMAND}}, "1", "selectionChanged,selectionChanged,selectionChanged,"},
        {"without nonContiguousHilites Command-click replaces", FF_MULTIPLE_HILITES, {{1, 0}, {3, MS_COMMAND}},
         "3", "selectionChanged,selectionChanged,"},
        {"toggleHilites toggles every click", FF_TOGGLE_HILITES | FF_MULTIPLE_HILITES, {{2, 0}, {4, 0}, {2, 0}},
         "4", "selectionChanged,selectionChanged,selectionChanged,"},
        {"Shift-click hilites the run from the first", FF_MULTIPLE_HILITES, {{2, 0}, {4, MS_SHIFT}}, "2,3,4",
         "selectionChanged,selectionChanged,"},
        {"a move within the picked line keeps it", FF_TOGGLE_HILITES, {{2, 0}}, "2", "selectionChanged,", true},
        {"a drag in a single-select list moves the pick", 0, {{1, 0}}, "3", "selectionChanged,", true},
    };
    // Each case gets a new field, so hilites do not carry over. The trace must hold one
    // selectionChanged for each click, including the drag that passes over other lines.
    for (const Case& c : cases) {
        KSField* f = make("one\ntwo\nthree\nfour");
        f->setflag(true, FF_LIST_BEHAVIOR | FF_LOCK_TEXT | c.flags);
        f->setscript(KSString(logger({"selectionChanged"})));
        trace();
        for (auto [line, mods] : c.clicks) {
            KSmodifierstate = mods;
            press(charx(1), liney(line));
            if (c.wiggle) {
                // One pixel lower is still the same line. With toggleHilites a repeated pick of
                // that line would switch it off again.
                move(charx(3), int16_t(liney(line) + 1));
                if (!c.flags) move(charx(3), liney(3));
            }
            release();
            KSmodifierstate = 0;
        }
        EXPECT_EQ(f->gethilitedlines(), c.hilited) << c.what;
        EXPECT_EQ(trace(), c.trace) << c.what;
        // Out of the way of the next case.
        f->close();
        // Hidden as well as closed, because the next field has the same rectangle and must be the
        // one that gets the pointer. Taking it out of made keeps TearDown from closing it a second
        // time.
        f->setflag(false, F_VISIBLE);
        made.pop_back();
    }
}

// ---- links ------------------------------------------------------------------------------------

TEST_F(FieldMouse, APressOnALinkSendsLinkClickedAndVisitsIt) {
    KSField* f = make("");
    f->setflag(true, FF_LOCK_TEXT);
    // The text becomes "see here", with the link on indexes 4 to 8. charx(5) falls on its first
    // letter and charx(1) on plain text.
    ASSERT_TRUE(f->setstyledtext(0, P_HTML_TEXT, KSString("see <a href=\"u\">here</a>")));
    f->setscript(KSString(logger({"mouseDown", "mouseUp", "linkClicked", "mouseRelease"})));
    trace();
    // Two digits: index 1 lies in "see" and index 5 in the link, so "01" means that the link alone
    // is marked as visited.
    auto visited = [&] {
        KSParagraph* p = f->getparagraphs();
        return std::string(p->getvisited(1) ? "1" : "0") + (p->getvisited(5) ? "1" : "0");
    };
    struct Case {
        const char* what;
        int16_t x, outx;  // press at x, release at outx (0: where pressed)
        const char* trace;
        const char* visited;
    } cases[] = {
        {"off the link a locked field sends mouseDown and mouseUp", charx(1), 0, "mouseDown 1,mouseUp 1,", "00"},
        {"on the link: linkClicked with its text", charx(5), 0, "mouseDown 1,linkClicked u,mouseUp 1,", "01"},
        {"let go outside the field: mouseRelease", charx(5), 400, "mouseDown 1,mouseRelease 1,", "01"},
    };
    // The field and its visited mark last through all the cases. In the third one the "01" is left
    // from the second: x = 400 is beyond the field's right edge at 210, so the release brings
    // mouseRelease and neither linkClicked nor mouseUp.
    for (const Case& c : cases) {
        press(c.x, liney(1));
        if (c.outx) move(c.outx, liney(1));
        release();
        EXPECT_EQ(trace(), c.trace) << c.what;
        EXPECT_EQ(visited(), c.visited) << c.what;
    }
    // A handled linkClicked ends the release there.
    f->setscript(KSString(logger({"mouseDown", "mouseUp"}) + "on linkClicked\nend linkClicked\n"));
    click(charx(5), liney(1));
    EXPECT_EQ(trace(), "mouseDown 1,");
}

// ---- dragging text ----------------------------------------------------------------------------

TEST_F(FieldMouse, DraggingSelectedTextMovesOrCopiesIt) {
    // "abc" at 0 to 3 is dragged each time. Moved to the end it leaves " def", 4 characters, and
    // lands at 4-7; copied it lands after all 7, at 7-10. The drop points 150 and 340 lie inside
    // their fields but far to the right of the text, so they mean its end.
    struct Case {
        const char* what;
        bool other;        // dropped into a second field
        uint16_t mods;     // held at the drop
        int16_t tox;       // where it is let go (on line 1)
        const char* source;
        const char* target;
        const char* selection;  // of the field the text went to
    } cases[] = {
        {"to the end of its own field", false, 0, 150, " defabc", "", "4-7"},
        {"copied with the copy modifier", false, MS_COMMAND, 150, "abc defabc", "", "7-10"},
        {"onto itself only the insertion point moves", false, 0, charx(2), "abc def", "", "2-2"},
        {"into another field", true, 0, 340, " def", "xyabc", "2-5"},
        {"copied into another field", true, MS_COMMAND, 340, "abc def", "xyabc", "2-5"},
    };
    for (const Case& c : cases) {
        KSField* f = make("abc def", {LEFT, TOP, 150, 60});
        // The second field spans x 200 to 350, clear of the first, which ends at 160. It exists in
        // every case, and must still read "xy" when the drop stays in the first field.
        KSField* g = make("xy", {200, TOP, 150, 60});
        card->kfocusset(f);
        f->seltext(0, 3, true);
        press(charx(1), liney(1));
        EXPECT_TRUE(KSscreen->dragging) << c.what;
        EXPECT_EQ(KSdragfrom, f);
        move(c.tox, liney(1));
        // Set after the press and the move, so it is the modifier held at the drop that decides
        // between moving and copying.
        KSmodifierstate = c.mods;
        release();
        KSmodifierstate = 0;
        EXPECT_FALSE(KSscreen->dragging);
        EXPECT_EQ(f->gettext(), c.source) << c.what;
        EXPECT_EQ(g->gettext(), c.other ? c.target : "xy") << c.what;
        EXPECT_EQ(selected(c.other ? g : f), c.selection) << c.what;
        // After the drop neither the source field nor the dragged text may linger, or the next
        // drag would start with old data.
        EXPECT_EQ(KSdragfrom, nullptr);
        EXPECT_TRUE(KSdragboard->isempty());
        for (KSField* x : {f, g}) {
            x->close();
            x->setflag(false, F_VISIBLE);
        }
        // Both fields are closed already, so TearDown must not find them.
        made.clear();
    }
}

TEST_F(FieldMouse, AHandledDragStartKeepsTheSelectionAndAHandledDropMovesIt) {
    KSField* f = make("abc def");
    card->kfocusset(f);
    // The handler does not pass dragStart, which refuses the drag: the press then acts like one on
    // unselected text and leaves a caret at 1.
    f->setscript(KSString("on dragStart\nend dragStart\n"));
    f->seltext(0, 3, true);
    click(charx(1), liney(1));
    EXPECT_FALSE(KSscreen->dragging);
    EXPECT_EQ(selected(f), "1-1") << "the press makes an insertion point";

    // dragEnd is passed on and dragDrop is not. The field therefore inserts nothing itself, yet
    // the source's "abc" is still removed.
    f->setscript(KSString(logger({"dragEnd"}) + "on dragDrop\n  global trace\n  put \"dragDrop,\" after trace\nend dragDrop\n"));
    trace();
    f->seltext(0, 3, true);
    press(charx(1), liney(1));
    // x = 190 is still within the field, so it is source and target at once and its one script
    // hears both messages.
    move(190, liney(1));
    release();
    // The handler that took the drop put the text where it wanted: the
    // source's text goes.
    EXPECT_EQ(f->gettext(), " def");
    EXPECT_EQ(trace(), "dragEnd,dragDrop,") << "the source hears dragEnd, the target dragDrop";
}

// ---- the middle button ------------------------------------------------------------------------

TEST_F(FieldMouse, TheMiddleButtonPastesThePrimarySelectionAsKeys) {
    // The handler notes "d" or "u" with the key, and leaves keyDown without passing it for "b".
    // That letter is not typed, but its keyUp still comes, hence "ub" in the trace.
    KSField* f = make("0123");
    f->setscript(KSString("on keyDown k\n  global trace\n  put \"d\" & k & \",\" after trace\n"
                          "  if k is \"b\" then exit keyDown\n  pass keyDown\nend keyDown\n"
                          "on keyUp k\n  global trace\n  put \"u\" & k & \",\" after trace\nend keyUp\n"));
    trace();
    screen->primary = "abc";
    // The paste goes in where the middle button is pressed, after the "0", not at an earlier
    // insertion point.
    press(charx(1), liney(1), 2);
    release(2);
    EXPECT_EQ(f->gettext(), "0ac123") << "the handled key is left out";
    EXPECT_EQ(trace(), "da,ua,db,ub,dc,uc,");
    EXPECT_EQ(screen->primary, "abc") << "the keys took bytes from a copy";
    EXPECT_TRUE(f->istextchanged());

    // Longer texts go in whole, without keys; line feeds make paragraphs.
    screen->primary = std::string(40, 'x') + "\nyz";
    press(charx(0), liney(1), 2);
    release(2);
    EXPECT_EQ(f->gettext(), std::string(40, 'x') + "\nyz0ac123");
    // The logging handlers are still in the script, so an empty trace shows that no key messages
    // were sent for the 43 characters.
    EXPECT_EQ(trace(), "");
    // A key handler that replaces the text: the rest goes in at the
    // insertion point of the new text.
    f->setscript(KSString("on keyDown k\n  if k is \"r\" then put \"zz\" into me\n  pass keyDown\nend keyDown\n"));
    // On "r" the handler puts "zz" in place of the whole text, then passes the key. The insertion
    // point is now at the start, so "r" and "!" go in before it and give "r!zz"; keeping the old
    // index 1 would have given "zr!z".
    screen->primary = "r!";
    press(charx(1), liney(1), 2);
    release(2);
    EXPECT_EQ(f->gettext(), "r!zz");
    // A locked field hears the button instead.
    f->setflag(true, FF_LOCK_TEXT);
    f->setscript(KSString(logger({"mouseDown", "mouseUp"})));
    screen->primary = "q";
    press(charx(0), liney(1), 2);
    release(2);
    EXPECT_EQ(trace(), "mouseDown 2,mouseUp 2,");
}

}  // namespace

/*
 * Exercises buttons on a small stack of two cards: defaults, properties, hilites per card, the
 * default ring, copies and the saved record. Most tests make a button on the first card, set
 * properties by their ids and read them back as text, the way a script sees them. Record tests
 * turn a button into bytes, alter or shorten these, and load the result into a new button. Some
 * tests change global settings such as the look and feel or the file version, and the fixture puts
 * these back after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "controls/button.h"
#include "controls/registercontrols.h"
#include "object/buttonservices.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "object/stream.h"
#include "object/globalproperties.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/variable.h"
#include "script/property.h"
#include "../enginefixture.h"

namespace {

// Takes ints so that zeros and values above 127 can be listed plainly. A zero is kept as a byte,
// where it would end an ordinary string literal.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s;
}

// A stack with two cards; buttons are made on the first, the current one.
class Buttons : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("buttons"));
        KSdispatcher->appendstack(stack);
        card1 = stack->newcard();
        card2 = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }
    void TearDown() override {
        // Both globals are changed by tests in this file, and a value left behind would alter the
        // ring or the record format in whatever test runs next.
        KSlookandfeel = 4;
        KSstackfileversion = 2700;
    }
    // A button on a card, made as the create command makes one.
    KSButton* make(KSCard* on = nullptr) {
        // The template lives only for this call; what the test works with is the clone attached to
        // the card.
        KSButton templatebutton;
        return static_cast<KSButton*>(templatebutton.clone(on ? on : card1, ATTACH_NEW));
    }
    // A failed read gives "<error>", which no table expects, so it shows up as a mismatch and
    // cannot pass for an empty property. For hilites partid is a card id, with 0 for the current
    // card.
    static std::string get(KSObject* o, uint32_t which, uint32_t partid = 0, bool effective = false) {
        KSExecContext ep;
        if (!o->getprop(partid, which, ep, KSString(), effective)) return "<error>";
        return ep.gettext().str();
    }
    // Returns whether the property accepted the value. What went wrong is then found in errors().
    static bool set(KSObject* o, uint32_t which, const std::string& value, uint32_t partid = 0) {
        KSExecContext ep;
        ep.copysvalue(KSString(value));
        return o->setprop(partid, which, ep, KSString(), KSString(), false);
    }
    std::string errors() { return KSeerror->getsvalue().str(); }
    static std::string saved(KSButton& b) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(b.save(*s), IO_NORMAL);
        // Copied while the stream is still open, since the view refers to the bytes it holds.
        std::string out(s->data().view());
        KSStream::close(s);
        return out;
    }
    // Reads a record (its tag first) into a new button; null when it fails.
    // In a stack file another record or the end byte follows; terminate
    // adds that byte.
    static KSButton* loaded(std::string data, const char* version = "2.7", KSIOStatus* status = nullptr,
                            bool terminate = true) {
        // The string was passed by value, so the caller's record does not get the extra byte.
        if (terminate) data.push_back('\0');
        KSStream* s = KSStream::fakeopen(KSString(data));
        uint8_t tag = 0;
        // The tag is read here because load starts right after it.
        EXPECT_EQ(KSIO::read_uint1(tag, *s), IO_NORMAL);
        EXPECT_EQ(tag, TAG_BUTTON);
        auto* b = new KSButton();
        KSIOStatus st = b->load(*s, version);
        KSStream::close(s);
        if (status) *status = st;
        // On success the caller owns the button, which is on no card, and has to delete it.
        if (st == IO_NORMAL) return b;
        delete b;
        return nullptr;
    }

    KSStack* stack = nullptr;
    KSCard* card1 = nullptr;
    KSCard* card2 = nullptr;
};

// ---- a new button --------------------------------------------------------------------------

TEST_F(Buttons, NewButtonDefaults) {
    KSButton* b = make();
    EXPECT_EQ(b->getname().str(), "New Button");
    EXPECT_EQ(b->getstyle(), BS_STANDARD);
    // The mask takes the two alignment bits, and 0x200 is the value that P_TEXT_ALIGN reports as
    // "center".
    EXPECT_EQ(b->getflags() & 0x600, 0x200u);  // centred text
    const struct {
        uint32_t which;
        const char* value;
    } cases[] = {
        {P_STYLE, "standard"},      {P_SHARED_HILITE, "true"}, {P_SHOW_NAME, "true"},
        {P_AUTO_HILITE, "true"},    {P_TRAVERSAL_ON, "true"},  {P_ARM_BORDER, "true"},
        {P_HILITE_FILL, "true"},    {P_HILITE_BORDER, "true"}, {P_AUTO_ARM, "false"},
        {P_ARM_FILL, "false"},      {P_SHOW_HILITE, "false"},  {P_SHOW_ICON, "false"},
        {P_DEFAULT, "false"},       {P_HILITE, "false"},       {P_ARMED, "false"},
        {P_VISITED, "false"},       {P_ICON, "0"},             {P_MENU_HISTORY, "1"},
        {P_MENU_LINES, "5"},        {P_MENU_MOUSE_BUTTON, "1"}, {P_MENU_MODE, ""},
        {P_MENU_NAME, ""},          {P_ACCEL_KEY, ""},         {P_ACCEL_MODS, ""},
        {P_ACCEL_TEXT, ""},         {P_MNEMONIC, "0"},         {P_FAMILY, "0"},
        {P_LABEL_WIDTH, "0"},       {P_LABEL, ""},             {P_TEXT, ""},
        {P_TEXT_ALIGN, "center"},
    };
    // The property id is printed on failure, as the value alone could stand for many rows.
    for (const auto& c : cases) EXPECT_EQ(get(b, c.which), c.value) << c.which;
    // The effective label falls back to the name.
    EXPECT_EQ(get(b, P_LABEL, 0, true), "New Button");
}

TEST_F(Buttons, MenuFlagsAndTypes) {
    KSButton* b = make();
    b->setmenuflags();
    // The whole flag word is compared, so a change to any single default for menu buttons shows
    // here.
    EXPECT_EQ(b->getflags(), 0x20142947u);
    EXPECT_EQ(get(b, P_STYLE), "rectangle");
    // Only a menu-style button in pulldown mode counts as a "menu".
    uint32_t n = 0;
    // count adds to the number it is given and does not reset it.
    b->count(OT_MENU, nullptr, n);
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(set(b, P_STYLE, "menu"));
    ASSERT_TRUE(set(b, P_MENU_MODE, "pulldown"));
    // With n still 0 from above, each of the three types must add exactly one to reach 3: as a
    // pulldown menu the button still counts as a control and as a button.
    for (uint32_t type : {uint32_t(OT_CONTROL), uint32_t(OT_BUTTON), uint32_t(OT_MENU)}) b->count(type, nullptr, n);
    EXPECT_EQ(n, 3u);
    uint16_t counter = 0;
    EXPECT_EQ(b->findnum(OT_MENU, counter), b);
    EXPECT_EQ(b->findnum(OT_FIELD, counter), nullptr);
}

// ---- hilites per card ----------------------------------------------------------------------

TEST_F(Buttons, HilitePerCard) {
    // A shared hilite set through the first card reads the same on the second. A hilite that is
    // not shared leaves the second card at false. "Mixed" comes back in lower case.
    const struct {
        bool shared;
        const char* value;  // set on the first card
        const char* first;
        const char* second;
    } cases[] = {
        {true, "true", "true", "true"},
        {true, "mixed", "mixed", "mixed"},
        {false, "true", "true", "false"},
        {false, "Mixed", "mixed", "false"},
    };
    for (const auto& c : cases) {
        KSButton* b = make();
        ASSERT_TRUE(set(b, P_SHARED_HILITE, c.shared ? "true" : "false"));
        ASSERT_TRUE(set(b, P_HILITE, c.value, card1->getid()));
        EXPECT_EQ(get(b, P_HILITE, card1->getid()), c.first) << c.value;
        EXPECT_EQ(get(b, P_HILITE, card2->getid()), c.second) << c.value;
        // Without a card id the current card is meant, which is the first one here.
        EXPECT_EQ(get(b, P_HILITE), c.first) << "the current card";
    }
}

// The state bits of an open button mirror the hilite of the card on show, while the hilites of
// other cards are kept in records beside it.
TEST_F(Buttons, HiliteStateFollowsTheCurrentCard) {
    KSButton* b = make();
    set(b, P_SHARED_HILITE, "false");
    b->open();
    // The steps run in order on one button, so each starts from the state the step before left.
    // changed is true only if the shown hilite became different: setting HILITE_TRUE a second time
    // gives false.
    const struct {
        uint32_t cardid;
        uint8_t value;
        bool changed;
        uint32_t state;  // hilite bits after
    } steps[] = {
        {0, HILITE_TRUE, true, CS_HILITED},
        {0, HILITE_TRUE, false, CS_HILITED},
        {0, HILITE_MIXED, true, CS_MIXED},
        {card2->getid(), HILITE_TRUE, false, CS_MIXED},  // another card: the state stays
        {0, 7, false, CS_MIXED},                         // no hilite value
        {card1->getid(), HILITE_FALSE, true, 0},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(b->sethilite(s.cardid, s.value), s.changed) << int(s.value);
        // Other state bits may be set as well, so only the two hilite bits are compared.
        EXPECT_EQ(b->getstate() & (CS_HILITED | CS_MIXED), s.state) << int(s.value);
    }
    // The step for the second card reported no change, but its value was stored all the same.
    EXPECT_EQ(b->gethilite(card2->getid()), HILITE_TRUE);
    // The state is taken from the card when the button opens, so it is closed before the card
    // changes and opened again after.
    b->close();
    // Opening on the second card shows that card's hilite.
    stack->setcard(card2, false);
    b->open();
    EXPECT_EQ(b->getstate() & CS_HILITED, uint32_t(CS_HILITED));
    b->close();
}

// Walks through the life of the per-card records: pruning, taking one out, putting it back under
// another card and copying it. Ownership moves along with them, as noted at each step.
TEST_F(Buttons, PerCardRecordsAreHandedOverAndPruned) {
    KSButton* b = make();
    set(b, P_SHARED_HILITE, "false");
    b->sethilite(card1->getid(), HILITE_TRUE);
    b->sethilite(card2->getid(), HILITE_TRUE);
    b->sethilite(999, HILITE_TRUE);  // a card that does not exist
    // Card 2 does not show the button, nor does card 999.
    b->purgecdata();
    EXPECT_EQ(b->gethilite(card1->getid()), HILITE_TRUE);
    EXPECT_EQ(b->gethilite(card2->getid()), HILITE_FALSE);
    EXPECT_EQ(b->gethilite(999), HILITE_FALSE);

    // Taken without copying, the record leaves the button.
    KSCdata* d = b->getcdata(card1->getid(), false);
    // The record now belongs to the test, and the button reads as not hilited on that card until
    // it is put back.
    EXPECT_EQ(d->getset(), HILITE_TRUE);
    EXPECT_EQ(b->gethilite(card1->getid()), HILITE_FALSE);
    // Put back for the second card, it is re-keyed.
    KSCdata* list = d;
    // The button takes the record over and clears the pointer passed in, so the test must not
    // delete it.
    b->putcdata(list, card2->getid());
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(b->gethilite(card2->getid()), HILITE_TRUE);
    // A copy leaves the record where it is.
    KSCdata* copy = b->getcdata(card2->getid(), true);
    EXPECT_EQ(copy->getset(), HILITE_TRUE);
    EXPECT_EQ(b->gethilite(card2->getid()), HILITE_TRUE);
    // The copy was never given to the button, so the test has to free it.
    delete copy;

    // With a shared hilite only the shared record survives pruning.
    set(b, P_SHARED_HILITE, "true");
    b->sethilite(0, HILITE_MIXED);
    // Pruning must happen while the hilite is shared, as it is the shared setting that makes the
    // per-card records superfluous. The second card's record is therefore gone when sharing is
    // switched off again below.
    b->purgecdata();
    set(b, P_SHARED_HILITE, "false");
    EXPECT_EQ(b->gethilite(card2->getid()), HILITE_FALSE);
}

// Each button is hilited as soon as it is made, which puts out the others of its family on the
// card. With families 3, 3, 4, 3 the second button puts out the first and the fourth puts out the
// second, while the third is alone in family 4.
TEST_F(Buttons, FamilyUnhilitesItsOwnOnly) {
    struct Made {
        KSButton* b;
        uint16_t family;
        bool hilited;  // after the press
    };
    std::vector<Made> made;
    for (uint16_t f : {3, 3, 4, 3}) {
        KSButton* b = make();
        set(b, P_STYLE, "radiobutton");
        set(b, P_FAMILY, std::to_string(f));
        set(b, P_HILITE, "true");
        // Every row starts as not hilited; the two buttons expected to stay lit are marked after
        // the loop.
        made.push_back({b, f, false});
    }
    made[3].hilited = true;  // the last set
    made[2].hilited = true;  // another family
    for (const Made& m : made) EXPECT_EQ(get(m.b, P_HILITE), m.hilited ? "true" : "false") << m.family;
    // Setting the radio button style switched sharing off, though a new button starts with it on.
    EXPECT_EQ(get(made[0].b, P_SHARED_HILITE), "false");
    // The services the object model asks buttons through.
    EXPECT_TRUE(KSbuttonservices.gethilite(made[3].b, 0));
    KSbuttonservices.sethilite(made[3].b, 0, false);
    EXPECT_FALSE(KSbuttonservices.gethilite(made[3].b, 0));
    EXPECT_EQ(KSbuttonservices.getstyle(made[3].b), BS_RADIOBUTTON);
}

// ---- the default ring ----------------------------------------------------------------------

TEST_F(Buttons, DefaultRingGrowsTheOpenButton) {
    // grow is the width of the ring on each side. With 4, the stored rectangle 10,10,110,40
    // becomes 6,6,114,44 while the button is open.
    const struct {
        uint16_t lookandfeel;
        int grow;
    } cases[] = {{2, 4}, {4, 4}, {5, 1}};
    for (const auto& c : cases) {
        KSlookandfeel = c.lookandfeel;
        KSButton* b = make();
        set(b, P_RECT, "10,10,110,40");
        // Taken while the button is closed and without a ring, so it is the rectangle that all
        // later checks refer to.
        KSRectangle stored = b->getrect();
        ASSERT_TRUE(set(b, P_DEFAULT, "true"));
        EXPECT_EQ(b->getrect(), stored) << "closed: the flag only";
        b->open();
        // Reducing by a negative amount enlarges the rectangle on all four sides.
        EXPECT_EQ(b->getrect(), ksreducerect(stored, -c.grow));
        EXPECT_EQ(get(b, P_RECT), "10,10,110,40") << "scripts see the stored rectangle";
        // A copy of the open button has the stored rectangle.
        KSButton copy(*b);
        EXPECT_EQ(copy.getrect(), stored);
        // The id is part of the record, so the copy takes over that of the original before the two
        // records are compared byte for byte.
        copy.setid(b->getid());
        EXPECT_EQ(saved(copy), saved(*b)) << "the ring never reaches the file";
        ASSERT_TRUE(set(b, P_DEFAULT, "false"));
        EXPECT_EQ(b->getrect(), stored);
        b->setdefault(true);
        // The second call must change nothing, or the ring would be added twice and the check
        // below would find 8 in place of 4.
        b->setdefault(true);
        EXPECT_EQ(b->getrect(), ksreducerect(stored, -c.grow));
        b->close();
        // The default flag is still set here: closing alone takes the ring off.
        EXPECT_EQ(b->getrect(), stored);
    }
}

TEST_F(Buttons, FocusBorderAndRingStayOutsideTheStoredRectangle) {
    // Under this look the ring is 4 wide, as in the test above.
    KSlookandfeel = 2;
    KSButton* b = make();
    set(b, P_RECT, "10,10,110,40");
    set(b, P_DEFAULT, "true");
    KSRectangle stored = b->getrect();
    b->open();
    b->focusin();
    // The ring of 4 and the focus border of 2 add up to 6 on each side, and getinset reports the
    // same sum.
    EXPECT_EQ(b->getrect(), ksreducerect(stored, -6));
    EXPECT_EQ(b->getinset(), 6);
    EXPECT_EQ(get(b, P_RECT), "10,10,110,40");
    KSButton copy(*b);
    EXPECT_EQ(copy.getrect(), stored);
    // Closed while it still has the focus, so closing must take off both the border and the ring
    // and drop the focus state.
    b->close();
    EXPECT_EQ(b->getrect(), stored);
    EXPECT_FALSE(b->getstate(CS_KFOCUSED));
}

// ---- properties ----------------------------------------------------------------------------

TEST_F(Buttons, PropertiesReadBack) {
    // back is what a read gives after value was set, and the two differ where a value is
    // normalised. Modifiers come back in a fixed order under one name each, so "OPTION,control"
    // reads "control,alt". An unknown style turns into "standard", an unknown menu mode into an
    // empty one, and an empty number of menu lines into the default 5.
    const struct {
        uint32_t which;
        const char* value;
        const char* back;
    } cases[] = {
        {P_STYLE, "checkbox", "checkbox"},
        {P_STYLE, "RadioButton", "radiobutton"},
        {P_STYLE, "roundrect", "roundrect"},
        {P_STYLE, "oval", "oval"},
        {P_STYLE, "rectangle", "rectangle"},
        {P_STYLE, "transparent", "transparent"},
        {P_STYLE, "shadow", "shadow"},
        {P_STYLE, "opaque", "opaque"},
        {P_STYLE, "popup", "menu"},
        {P_STYLE, "anything", "standard"},
        {P_AUTO_ARM, "true", "true"},
        {P_ARM_FILL, "true", "true"},
        {P_ARMED, "true", "true"},
        {P_VISITED, "true", "true"},
        {P_HILITE, "true", "true"},
        {P_HILITE, "Mixed", "mixed"},
        {P_ACCEL_KEY, "f5", "f5"},
        {P_ACCEL_KEY, "L1", "f11"},
        {P_ACCEL_KEY, "r13", "r13"},
        {P_ACCEL_KEY, "f33", "r13"},  // the first row of a code names it
        {P_ACCEL_KEY, "kp_enter", "kp_enter"},
        {P_ACCEL_KEY, "help", "help"},
        {P_ACCEL_KEY, "q", "q"},
        {P_ACCEL_KEY, "quit", "q"},  // no key of that name: the first character
        {P_ACCEL_KEY, "", ""},
        {P_ACCEL_MODS, "command, shift", "shift,command"},
        {P_ACCEL_MODS, "OPTION,control", "control,alt"},
        {P_ACCEL_MODS, "", ""},
        {P_ACCEL_TEXT, "Ctrl-Q", "Ctrl-Q"},
        {P_MENU_MODE, "pulldown", "pulldown"},
        {P_MENU_MODE, "ComboBox", "combobox"},
        {P_MENU_MODE, "tabbed", "tabbed"},
        {P_MENU_MODE, "sideways", ""},
        {P_MENU_NAME, "Menus", "Menus"},
        {P_MENU_LINES, "12", "12"},
        {P_MENU_LINES, "", "5"},
        {P_MENU_MOUSE_BUTTON, "3", "3"},
        // Clamped to the lines of the menu text: a button without text has one.
        {P_MENU_HISTORY, "4", "1"},
        {P_MENU_HISTORY, "0", "1"},
        {P_MNEMONIC, "2", "2"},
        {P_FAMILY, "7", "7"},
        {P_LABEL_WIDTH, "30", "30"},
        {P_LABEL, "Press", "Press"},
        {P_TEXT, "One\nTwo", "One\nTwo"},
        {P_ICON, "1005", "1005"},
        {P_ICON, "no such image", "0"},
    };
    for (const auto& c : cases) {
        // A new button for each row, so that no value set earlier, such as a menu text, affects
        // the next.
        KSButton* b = make();
        ASSERT_TRUE(set(b, c.which, c.value)) << c.which << " " << c.value << "\n" << errors();
        EXPECT_EQ(get(b, c.which), c.back) << c.which << " " << c.value;
    }
}

// Setting one property can change others or the flags that say which optional parts a button has.
// The groups below run on one button, each setting a value and then taking it back.
TEST_F(Buttons, PropertySideEffects) {
    KSButton* b = make();
    set(b, P_STYLE, "radiobutton");
    EXPECT_EQ(get(b, P_SHARED_HILITE), "false");
    set(b, P_STYLE, "transparent");
    // The transparent style clears the style, border, opaque and shadow bits together, and leaves
    // the centred text alone.
    EXPECT_EQ(b->getflags() & (F_BUTTON_STYLE | F_SHOW_BORDER | F_OPAQUE | F_SHADOW | 0x600u), 0x200u);

    set(b, P_ICON, "1001");
    set(b, P_VISITED_ICON, "1002");
    // Setting an icon id switched the display of icons on without P_SHOW_ICON being touched.
    EXPECT_EQ(get(b, P_SHOW_ICON), "true");
    set(b, P_ICON, "0");
    EXPECT_EQ(get(b, P_SHOW_ICON), "true") << "one id left";
    set(b, P_VISITED_ICON, "0");
    EXPECT_EQ(get(b, P_SHOW_ICON), "false");
    // With the last id back at 0 the button drops its icons altogether.
    EXPECT_FALSE(b->getflag(F_HAS_ICONS));

    set(b, P_LABEL, "Go");
    EXPECT_TRUE(b->getflag(F_HAS_LABEL));
    set(b, P_LABEL, "");
    EXPECT_FALSE(b->getflag(F_HAS_LABEL));
    // The effective label falls back to the name again once the own label is empty.
    EXPECT_EQ(get(b, P_LABEL, 0, true), "New Button");

    set(b, P_TEXT, "a\nb\nc");
    set(b, P_MENU_HISTORY, "3");
    EXPECT_TRUE(b->getflag(F_MENU_STRING));
    set(b, P_TEXT, "x");
    EXPECT_EQ(get(b, P_MENU_HISTORY), "1") << "a new text starts at its first line";
    set(b, P_TEXT, "");
    EXPECT_FALSE(b->getflag(F_MENU_STRING));

    set(b, P_LABEL_WIDTH, "20");
    EXPECT_TRUE(b->getflag(F_LABEL_WIDTH));
    set(b, P_LABEL_WIDTH, "0");
    EXPECT_FALSE(b->getflag(F_LABEL_WIDTH));
}

TEST_F(Buttons, PropertyErrors) {
    const struct {
        uint32_t which;
        const char* value;
        int code;
    } cases[] = {
        {P_AUTO_HILITE, "yes", 352}, {P_SHOW_NAME, "1", 352},      {P_ARMED, "on", 352},
        {P_VISITED, "", 352},        {P_HILITE, "half", 352},      {P_DEFAULT, "x", 352},
        {P_LABEL_WIDTH, "wide", 351}, {P_FAMILY, "three", 53},     {P_MENU_MOUSE_BUTTON, "left", 54},
        {P_MENU_HISTORY, "first", 55}, {P_MENU_LINES, "many", 56}, {P_MNEMONIC, "m", 57},
        {P_ACCEL_MODS, "shift,hyper", 52},
    };
    for (const auto& c : cases) {
        // The error list is global, so the entries of the row before would otherwise satisfy the
        // search below.
        KSeerror->clear();
        KSButton* b = make();
        EXPECT_FALSE(set(b, c.which, c.value)) << c.which;
        // The added line break lets a code be found at the start of the first line as well as of
        // later ones. Searching for a line break, the code and a comma keeps 52 from matching
        // inside 352.
        std::string e = "\n" + errors();
        EXPECT_NE(e.find("\n" + std::to_string(c.code) + ","), std::string::npos) << c.which << ": " << e;
        EXPECT_NE(e.find(c.value), std::string::npos) << "the value is the token: " << e;
    }
}

// Sizes are read as the formatted properties, with the style, margins and menu mode changed step
// by step on one button.
TEST_F(Buttons, FormattedSize) {
    KSButton* b = make();
    set(b, P_STYLE, "checkbox");
    // No text width without a screen: the margins and the mark.
    EXPECT_EQ(get(b, P_FORMATTED_WIDTH), "25");
    set(b, P_MARGINS, "0");
    EXPECT_EQ(get(b, P_FORMATTED_HEIGHT), "18");
    set(b, P_STYLE, "standard");
    set(b, P_MENU_MODE, "option");
    // The margins are still 0 from the step above, so they add nothing to this width.
    EXPECT_EQ(get(b, P_FORMATTED_WIDTH), "18");
}

// ---- copies --------------------------------------------------------------------------------

TEST_F(Buttons, CopyKeepsProperties) {
    KSButton* b = make();
    b->setname(KSString("Source"));
    // The button gets nearly every kind of optional data, so a part that the copy leaves out shows
    // as a difference.
    const struct {
        uint32_t which;
        const char* value;
    } props[] = {
        {P_STYLE, "checkbox"},      {P_SHARED_HILITE, "false"}, {P_HILITE, "mixed"},
        {P_LABEL, "Label"},         {P_LABEL_WIDTH, "12"},      {P_MENU_HISTORY, "2"},
        {P_MENU_LINES, "9"},        {P_MENU_MOUSE_BUTTON, "2"}, {P_MENU_MODE, "option"},
        {P_MENU_NAME, "M"},         {P_TEXT, "a\nb"},           {P_ACCEL_TEXT, "T"},
        {P_ACCEL_KEY, "escape"},    {P_ACCEL_MODS, "control"},  {P_MNEMONIC, "1"},
        {P_FAMILY, "2"},            {P_ARMED_ICON, "11"},       {P_HILITE_ICON, "12"},
    };
    for (const auto& p : props) ASSERT_TRUE(set(b, p.which, p.value)) << p.which << errors();
    KSControl* c = b->clone(card1, ATTACH_CLONE);
    EXPECT_EQ(c->getname().str(), "Source");
    // A clone is an object of its own and needs an id of its own.
    EXPECT_NE(c->getid(), b->getid());
    // The copy is compared with the source and not with the table, because the two can differ: the
    // menu history 2 is set before there is any text, is limited to 1, and stays 1 when the text
    // arrives.
    for (const auto& p : props) EXPECT_EQ(get(c, p.which), get(b, p.which)) << p.which;
    // The hilite was set for the current card, and its per-card record has to come along with the
    // copy.
    EXPECT_EQ(get(c, P_HILITE, card1->getid()), "mixed");
}

// ---- the record ----------------------------------------------------------------------------

TEST_F(Buttons, RecordRoundTrip) {
    KSButton* b = make();
    b->setname(KSString("Full"));
    // The order of the rows matters. Sharing is switched off first, so that the two hilites below
    // are kept per card, and the text comes before the menu history, since 3 is accepted only once
    // there are three lines.
    const struct {
        uint32_t which;
        const char* value;
    } props[] = {
        {P_SHARED_HILITE, "false"}, {P_LABEL, "Label"},        {P_LABEL_WIDTH, "12"},
        {P_MARGINS, "1,2,3,4"},     {P_TEXT, "a\nb\nc"},       {P_MENU_MODE, "option"},
        {P_MENU_HISTORY, "3"},      {P_MENU_LINES, "9"},       {P_MENU_MOUSE_BUTTON, "2"},
        {P_MENU_NAME, "M"},         {P_ACCEL_TEXT, "T"},       {P_ACCEL_KEY, "f5"},
        {P_ACCEL_MODS, "shift,alt"}, {P_MNEMONIC, "1"},        {P_FAMILY, "9"},
        {P_ARMED_ICON, "11"},       {P_VISITED_ICON, "15"},    {P_DEFAULT, "true"},
    };
    for (const auto& p : props) ASSERT_TRUE(set(b, p.which, p.value)) << p.which << errors();
    b->sethilite(card1->getid(), HILITE_TRUE);
    b->sethilite(card2->getid(), HILITE_MIXED);
    std::string data = saved(*b);
    KSButton* back = loaded(data);
    ASSERT_NE(back, nullptr);
    // Saving the loaded button again must give the same bytes, which also covers parts that have
    // no property in the table.
    EXPECT_EQ(saved(*back), data);
    for (const auto& p : props) EXPECT_EQ(get(back, p.which), get(b, p.which)) << p.which;
    EXPECT_EQ(back->getname().str(), "Full");
    EXPECT_EQ(back->gethilite(card1->getid()), HILITE_TRUE);
    // The file keeps whether a hilite is set, not "mixed".
    EXPECT_EQ(back->gethilite(card2->getid()), HILITE_TRUE);
    delete back;

    // Each truncation of the record fails to read; none crashes.
    for (size_t n = 1; n < data.size(); n++) {
        KSIOStatus st = IO_NORMAL;
        EXPECT_EQ(loaded(data.substr(0, n), "2.7", &st, false), nullptr) << n;
        EXPECT_NE(st, IO_NORMAL) << n;
    }
}

// Looks at single bytes of a saved record, so that a change in the layout is noticed even if save
// and load still agree with each other.
TEST_F(Buttons, RecordBytes) {
    KSButton* b = make();
    // Default margins are not stored and set the flag; the menu mode byte
    // stores modes above 5 one less.
    set(b, P_MENU_MODE, "combobox");
    std::string data = saved(*b);
    // Tag, id, name ("New Button" with its NUL and a two-byte length), flags.
    const size_t f = 1 + 4 + 2 + 11;
    ASSERT_GE(data.size(), f + 4);
    // The flags are stored with the most significant byte first. The casts to uint8_t keep a byte
    // above 127 from being sign-extended and spilling into the higher bits.
    uint32_t flags = uint32_t(uint8_t(data[f])) << 24 | uint32_t(uint8_t(data[f + 1])) << 16 |
                     uint32_t(uint8_t(data[f + 2])) << 8 | uint8_t(data[f + 3]);
    EXPECT_TRUE(flags & F_DEFAULT_MARGINS);
    EXPECT_FALSE(flags & F_HAS_ICONS);
    // After the object part: menu name (none), family and mouse button, mode.
    std::string tail = bytes({0, 0, 0x01, 10, 0, 0, 0, 0, 0, 0});
    // The search starts behind the tag, id, name and flags, which end at byte 22, so their bytes
    // cannot be mistaken for the tail.
    size_t at = data.find(tail, 30);
    ASSERT_NE(at, std::string::npos);

    // A mode byte 6 reads as pulldown.
    std::string six = data;
    // The mode is the fourth byte of the tail: two bytes of empty menu name and the byte for
    // family and mouse button come before it.
    six[at + 3] = 6;
    KSButton* back = loaded(six);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getmenumode(), MM_PULLDOWN);
    delete back;
}

// Makes records of older versions by saving in an older format and inserting the bytes those
// versions had, then loads them under the matching version number.
TEST_F(Buttons, OldRecords) {
    KSButton* b = make();
    set(b, P_RECT, "10,10,110,50");
    set(b, P_DEFAULT, "true");
    // This is global and affects each save from here on, until TearDown sets it back.
    KSstackfileversion = 2400;  // the object part without the fields of 2.7
    std::string data = saved(*b);
    // A 2.3 file holds one icon id in place of the five (none here: both
    // zero), and a 2.0 default button was stored with its ring.
    std::string old = data;
    size_t at = data.find(bytes({0, 0, 0x01, 0}), 30);  // menu name, family byte, mode byte
    ASSERT_NE(at, std::string::npos);
    // The icon bytes go directly before the menu name, which is where the search above stopped.
    old.insert(at, bytes({0, 0, 0, 0}));
    KSButton* back = loaded(old, "2.0");
    ASSERT_NE(back, nullptr);
    // The button was saved closed, with 10,10,110,50 in the record. Loading as 2.0 takes the ring
    // of 4 off each side, which gives 14,14,106,46.
    EXPECT_EQ(get(back, P_RECT), "14,14,106,46");
    EXPECT_FALSE(back->getflag(F_HAS_ICONS));
    delete back;

    // One old icon id makes the icon record.
    std::string withicon = data;
    // Starts again from data, as old already has its four icon bytes. 0x03E9 is 1001.
    withicon.insert(at, bytes({0, 0, 0x03, 0xE9}));
    back = loaded(withicon, "2.3");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(get(back, P_ICON), "1001");
    EXPECT_TRUE(back->getflag(F_HAS_ICONS));
    EXPECT_EQ(get(back, P_RECT), "10,10,110,50") << "only files up to 2.0 are adjusted";
    delete back;
}

// ---- the registry ----------------------------------------------------------------------------

TEST_F(Buttons, RegisteredClass) {
    // Goes through the registry and not the constructor, so the test depends on the button class
    // being registered for both its type and its record tag.
    KSControl* c = ksnewcontrol(OT_BUTTON);
    ASSERT_NE(dynamic_cast<KSButton*>(c), nullptr);
    // The end byte is added by hand, since this test does not use loaded.
    std::string data = saved(*static_cast<KSButton*>(c)) + bytes({0});
    delete c;
    KSStream* s = KSStream::fakeopen(KSString(data));
    uint8_t tag = 0;
    KSIO::read_uint1(tag, *s);
    // Starts as an error, so that IO_NORMAL below can only come from the loader.
    KSIOStatus st = IO_ERROR;
    KSControl* back = ksloadcontrol(tag, *card1, *s, "2.7", st);
    KSStream::close(s);
    EXPECT_EQ(st, IO_NORMAL);
    ASSERT_NE(dynamic_cast<KSButton*>(back), nullptr);
    // The loaded button knows the card it was read for, yet the test still has to delete it.
    EXPECT_EQ(back->getparent(), card1);
    delete back;
}

} // namespace

// The stack's font table, card and background lookups by ordinal, background
// editing, ungrouping, compaction and card printing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/controlclasses.h"
#include "object/objectref.h"
#include "object/printer.h"
#include "object/selection.h"
#include "object/stream.h"
#include "object/templates.h"
#include "object/transfer.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/textconvert.h"
#include "stackfixture.h"

namespace {

// The override keeps each title in arrival order and does not call the base class.
class TitleScreen : public RecordingScreen {
public:
    void setname(KSWindow, const char* t) override { titles.push_back(t); }
    std::vector<std::string> titles;
};

// The members work with the base fixture's log and newstack. A test builds a stack with cardstack,
// adds controls with make, and compares names and layers as lists of strings.
class StackTables : public StackWindowTest {
protected:
    void SetUp() override {
        StackWindowTest::SetUp();
        // KSscreen points into the fixture itself, so it is valid only while this test object
        // lives.
        KSscreen = &titled;
    }
    void TearDown() override {
        // The tool is a global, and the background editing test switches it to the pointer; later
        // tests must start with browse again.
        KScurtool = TOOL_BROWSE;
        StackWindowTest::TearDown();
    }
    // A stack of n cards named 1 to n, the first current.
    KSStack* cardstack(const char* name, int n) {
        // newstack already brings a current card, which becomes card 1, so the loop adds cards 2
        // to n and adds none when n is 1.
        KSStack* s = newstack(name, 400, 300);
        s->getcurcard()->setname(KSString("1"));
        for (int i = 2; i <= n; i++) {
            auto* c = new LoggingCard(log, std::to_string(i));
            c->setname(KSString(std::to_string(i)));
            s->addcard(c);
        }
        // A control made without an owner lands on the default stack's current card, so this
        // decides where later calls of make put their controls.
        KSdefaultstack = KSstaticstack = s;
        return s;
    }
    // Counts from 1 at the head of the list. Nothing checks n against the number of cards, so
    // callers must keep it in range.
    KSCard* cardnumber(KSStack* s, int n) {
        KSCard* c = s->getcards();
        for (int i = 1; i < n; i++)
            c = c->nextof<KSCard>();
        return c;
    }
    // A new control of a type, made as the create command makes it (on
    // the default stack's current card, or inside the owner).
    KSControl* make(uint32_t type, const char* name, KSObject* owner = nullptr) {
        // The object from ksnewcontrol only serves as the pattern for the clone and is deleted
        // here; the attached clone is what the caller gets.
        KSControl* t = ksnewcontrol(type);
        t->setparent(owner);
        KSControl* c = t->clone(owner, ATTACH_NEW);
        delete t;
        c->setname(KSString(name));
        return c;
    }
    // The order is that of the ring from the given object on, so comparing with a list checks the
    // order of the controls as well as their presence.
    static std::vector<std::string> names(KSObject* ring) {
        std::vector<std::string> v;
        for (KSObject* o : ksringsnapshot(ring))
            v.push_back(o->getname().str());
        return v;
    }
    // Reads the card's references instead of the stack's controls, because a control can belong to
    // the stack without being on a card. A reference that leads to no control shows as "?".
    static std::vector<std::string> layers(KSCard* c) {
        std::vector<std::string> v;
        for (KSObjectRef* r : ksringsnapshot(c->getobjrefs()))
            v.push_back(r->getref() ? r->getref()->getname().str() : "?");
        return v;
    }
    TitleScreen titled;
};

TEST_F(StackTables, FontNamesMatchExactlyAndUnknownIndexesGiveTheDefault) {
    KSStack* s = newstack("fonts");
    // A font matches only if name, size and style all agree: changing the capital letter or going
    // from 0x55 to 0x56 gives another index, while the same three values give the first index
    // again.
    uint16_t geneva = s->findfont("Geneva", 12, 0x55);
    uint16_t lower = s->findfont("geneva", 12, 0x55);
    EXPECT_NE(geneva, lower);
    EXPECT_EQ(s->findfont("Geneva", 12, 0x55), geneva);
    EXPECT_NE(s->findfont("Geneva", 12, 0x56), geneva);
    std::string name;
    uint16_t size = 0, style = 0;
    s->getfontattrs(lower, name, size, style);
    EXPECT_EQ(name, "geneva");
    // The index lies five past the end of the table. The variable name still holds "geneva" from
    // the call before, so the check shows that the default is really written over it.
    s->getfontattrs(uint16_t(s->getfonts().size() + 5), name, size, style);
    EXPECT_EQ(name, "helvetica");
    EXPECT_EQ(size, 14);
    EXPECT_EQ(style, 0x55);
}

TEST_F(StackTables, CardOrdinalsPickAmongThePassingCards) {
    KSStack* s = cardstack("ordinals", 4);
    // With card 2 current, next must give 3 and previous 1.
    s->setcard(cardnumber(s, 2), false);
    // Card 4 has the alternate id 77 and the current card 66. Looking up both shows that an
    // alternate id is matched on the current card only.
    cardnumber(s, 4)->setsprop(P_ALT_ID, KSString("77"));
    s->getcurcard()->setsprop(P_ALT_ID, KSString("66"));
    // Kept in a named string because the table stores just the pointer from c_str(), which must
    // stay valid through the loop.
    std::string secondid = std::to_string(cardnumber(s, 2)->getid());
    struct Case {
        const char* what;
        uint32_t code;
        const char* text;
        bool marked;  // only the marked cards (none is)
        const char* card;  // null: none
    };
    // The middle of four cards is the third. Numbers count from 1, so "0" finds no card. An
    // unknown code also gives null instead of some fallback card.
    const Case cases[] = {
        {"middle of four", CT_MIDDLE, "", false, "3"},
        {"last", CT_LAST, "", false, "4"},
        {"next", CT_NEXT, "", false, "3"},
        {"previous", CT_PREV, "", false, "1"},
        {"window is this card", CT_EXPRESSION, "Window", false, "2"},
        {"number", CT_EXPRESSION, "3", false, "3"},
        {"number 0", CT_EXPRESSION, "0", false, nullptr},
        {"name", CT_EXPRESSION, "4", false, "4"},
        {"unknown name", CT_EXPRESSION, "nine", false, nullptr},
        {"the current card's alternate id", CT_ID, "66", false, "2"},
        {"another card's alternate id", CT_ID, "77", false, nullptr},
        {"id", CT_ID, secondid.c_str(), false, "2"},
        {"unknown code", 99, "", false, nullptr},
        {"next with none marked", CT_NEXT, "", true, nullptr},
        {"first with none marked", CT_FIRST, "", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.marked) s->setmarkedonly();
        KSCard* found = s->getcardbyordinal(c.code, KSString(c.text));
        // Cleared before the checks, because a failing ASSERT_NE returns from the test and the
        // next row must not inherit the filter.
        s->clearmarkedonly();
        if (!c.card) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->getname().str(), c.card);
        }
    }
}

TEST_F(StackTables, AStackWithoutCardsGetsOneFromTheTemplate) {
    // Built by hand, since newstack would already supply a card. The lookup below therefore
    // changes the stack: asking for the first card creates it and links it to the stack.
    auto* s = new KSStack();
    s->setname(KSString("empty"));
    KSdispatcher->appendstack(s);
    ASSERT_EQ(s->getcards(), nullptr);
    KSCard* c = s->getcardbyordinal(CT_FIRST, KSString());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, s->getcards());
    EXPECT_EQ(c->getparent(), s);
}

TEST_F(StackTables, EditingABackgroundShowsItsControlsAlone) {
    KSStack* s = cardstack("Sales", 2);
    s->openrect(WM_TOPLEVEL);
    KSCard* home = s->getcurcard();
    auto* bg = static_cast<KSGroup*>(make(OT_GROUP, "Bg"));
    bg->setsprop(P_BACKGROUND_BEHAVIOR, KSString("true"));
    make(OT_BUTTON, "A", bg);
    make(OT_BUTTON, "B", bg);
    make(OT_BUTTON, "Own");
    EXPECT_EQ(s->gettitlestring(), "Sales (1) *");

    KScurtool = TOOL_POINTER;
    // From here to stopedit the stack shows a temporary card, and the children of the group stand
    // in the stack's own control list.
    s->startedit(bg);
    ASSERT_TRUE(s->iseditingbackground());
    KSCard* temp = s->getcurcard();
    EXPECT_NE(temp, home);
    // Both cards carry the same id, so only comparing pointers tells the temporary card from the
    // real one.
    EXPECT_EQ(temp->getid(), home->getid());
    EXPECT_EQ(names(s->getcontrols()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(layers(temp), (std::vector<std::string>{"A", "B"}));
    // The children were moved, not copied, so the group is empty while it is edited.
    EXPECT_EQ(bg->getfirstchild(), nullptr);
    EXPECT_EQ(temp->getscript(),
              "This is not the card script, and all changes to this script\n"
              "will be discarded when you stop editing this background.");
    EXPECT_EQ(s->gettitlestring(), "Sales (background \"Bg\")");
    // The backgrounds are looked up among the controls put aside.
    EXPECT_EQ(s->getbackgroundbyordinal(CT_FIRST, KSString()), bg);

    // A control moved on the temporary card keeps its layer.
    ASSERT_TRUE(temp->relayer(static_cast<KSControl*>(s->getcontrols()->nextof<KSObject>()), 1));
    s->stopedit();
    EXPECT_FALSE(s->iseditingbackground());
    EXPECT_EQ(s->getcurcard(), home);
    // B, the second control, went to layer 1 during the edit, so A, B comes back to the group as
    // B, A.
    EXPECT_EQ(names(bg->getfirstchild()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(bg->getfirstchild()->getparent(), bg);
    EXPECT_EQ(names(s->getcontrols()), (std::vector<std::string>{"Bg", "Own"}));
    EXPECT_EQ(s->gettitlestring(), "Sales (1) *");
    EXPECT_TRUE(bg->getstate(CS_SELECTED));
    // Without an edit, stopping does nothing.
    s->stopedit();
    EXPECT_EQ(s->getcurcard(), home);
}

TEST_F(StackTables, SavingEndsTheEditingOfABackgroundFirst) {
    KSStack* s = cardstack("kept", 1);
    s->openrect(WM_TOPLEVEL);
    KSCard* home = s->getcurcard();
    auto* bg = static_cast<KSGroup*>(make(OT_GROUP, "Bg"));
    make(OT_BUTTON, "A", bg);
    s->startedit(bg);
    ASSERT_TRUE(s->iseditingbackground());
    KSStream* out = KSStream::memory();
    // No stopedit comes before this: save must end the edit by itself, so that A is back inside Bg
    // and the home card is current again.
    EXPECT_EQ(s->save(*out), IO_NORMAL);
    KSStream::close(out);
    EXPECT_FALSE(s->iseditingbackground());
    EXPECT_EQ(s->getcurcard(), home);
    EXPECT_EQ(names(bg->getfirstchild()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(names(s->getcontrols()), (std::vector<std::string>{"Bg"}));
}

TEST_F(StackTables, EditingNeedsAnOpenStack) {
    KSStack* s = cardstack("closed", 1);
    auto* bg = static_cast<KSGroup*>(make(OT_GROUP, "Bg"));
    make(OT_BUTTON, "A", bg);
    // The stack was never opened with openrect, so the call returns without moving A out of its
    // group.
    s->startedit(bg);
    EXPECT_FALSE(s->iseditingbackground());
    EXPECT_EQ(names(bg->getfirstchild()), (std::vector<std::string>{"A"}));
}

TEST_F(StackTables, DeletingAStackWhileEditingGivesTheControlsBack) {
    KSStack* s = cardstack("gone", 1);
    s->openrect(WM_TOPLEVEL);
    auto* bg = static_cast<KSGroup*>(make(OT_GROUP, "Bg"));
    make(OT_BUTTON, "A", bg);
    s->startedit(bg);
    ASSERT_TRUE(s->iseditingbackground());
    // The edit is still on when the stack is closed, taken from the dispatcher and deleted, so the
    // controls put aside must be given back along this path.
    s->close();
    KSdispatcher->removestack(s);
    delete s;  // the sanitizers see what is freed twice or left
}

TEST_F(StackTables, UngroupingRepairsDuplicateIds) {
    KSStack* s = cardstack("ungroup", 1);
    s->openrect(WM_TOPLEVEL);
    KSControl* c = make(OT_BUTTON, "C");
    auto* g = static_cast<KSGroup*>(make(OT_GROUP, "G"));
    KSControl* a = make(OT_BUTTON, "A", g);
    KSControl* b = make(OT_BUTTON, "B", g);
    // A is given C's id on purpose. The two meet when A leaves the group, and then A must get a
    // new id, while C and B keep theirs.
    a->setid(c->getid());
    uint32_t bid = b->getid();
    // The repair is reported on stderr, so the output is captured around this one call and
    // compared word for word.
    testing::internal::CaptureStderr();
    s->checkids(g);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR: found duplicate id " + std::to_string(c->getid()) + "\n");
    EXPECT_NE(a->getid(), c->getid());
    EXPECT_EQ(b->getid(), bid);
    EXPECT_EQ(names(s->getcontrols()), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(layers(s->getcurcard()), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(a->getparent(), s->getcurcard());
    EXPECT_EQ(g->getfirstchild(), nullptr);
    // The emptied group leaves the stack's controls but is not deleted; KSsavegroups holds it,
    // which is why g can still be read here.
    EXPECT_EQ(KSsavegroups, g);
    EXPECT_TRUE(a->getstate(CS_SELECTED));
    EXPECT_TRUE(b->getstate(CS_SELECTED));
}

TEST_F(StackTables, CompactDeletesOnlyUnshownGroupsThatAreNoBackgrounds) {
    KSStack* s = cardstack("compact", 2);
    s->openrect(WM_TOPLEVEL);
    // Three groups cover the cases: Loose is on no card, Bg is on no card but has background
    // behavior, and Shown stays on card 1. Only Loose may go.
    auto* loose = static_cast<KSGroup*>(make(OT_GROUP, "Loose"));
    auto* bg = static_cast<KSGroup*>(make(OT_GROUP, "Bg"));
    bg->setsprop(P_BACKGROUND_BEHAVIOR, KSString("true"));
    auto* shown = static_cast<KSGroup*>(make(OT_GROUP, "Shown"));
    // With 0 for the card id the group is found, but under the id of card 2 it is not, since make
    // put it on the current card alone.
    EXPECT_TRUE(s->cardholds(0, shown->getid()));
    EXPECT_FALSE(s->cardholds(cardnumber(s, 2)->getid(), shown->getid()));
    // Off every card but still the stack's.
    for (KSGroup* g : {loose, bg})
        ASSERT_TRUE(s->getcurcard()->removecontrol(g, false, true));
    // Loose is deleted in this call, so its pointer must not be used afterwards; the check goes by
    // the names that remain.
    s->compact();
    EXPECT_EQ(names(s->getcontrols()), (std::vector<std::string>{"Bg", "Shown"}));
}

TEST_F(StackTables, PrintingVisitsTheCardsOfEachMode) {
    KSStack* s = cardstack("print", 5);
    s->openrect(WM_TOPLEVEL);
    // Cards 2 and 4 are marked and card 3 is current. Marked printing starts from the current
    // card, so 4 comes first and then, past the end, 2.
    cardnumber(s, 2)->setmark(true);
    cardnumber(s, 4)->setmark(true);
    KSCard* three = cardnumber(s, 3);
    s->setcard(three, false);
    // The entries give cards by id, so each PRINT entry is matched with the stack's cards to get a
    // name; entries of other kinds are skipped.
    auto printed = [&](const KSRecordingPrinter& p) {
        std::vector<std::string> v;
        for (const auto& e : p.entries)
            for (KSCard* c : ksringsnapshot(s->getcards()))
                if (e.kind == KSRecordingPrinter::Entry::PRINT && c->getid() == e.cardid) v.push_back(c->getname().str());
        return v;
    };
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t count;
        int first;  // 0: none
        uint32_t answer;
        std::vector<std::string> cards;
    };
    // Printing goes on past the last card to the first: two cards from card 5 are 5 and 1. An
    // unknown mode answers 2 and prints nothing.
    const Case cases[] = {
        {"marked", 4, 0, 0, 0, {"4", "2"}},
        {"all from the current", 1, 0, 0, 0, {"3", "4", "5", "1", "2"}},
        {"count from the first given", 3, 2, 5, 0, {"5", "1"}},
        {"count from the current", 5, 2, 0, 0, {"3", "4"}},
        {"unknown mode", 7, 2, 0, 2, {}},
    };
    // Starts from zero so that the check in the loop shows each run, even one with an unknown
    // mode, leaving the lock count balanced.
    KSlockmessages = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KSRecordingPrinter p;
        EXPECT_EQ(s->printcards(p, c.mode, c.count, c.first ? cardnumber(s, c.first) : nullptr, nullptr, nullptr),
                  c.answer);
        EXPECT_EQ(printed(p), c.cards);
        // Printing passes through other cards, but the user's card must be current again
        // afterwards.
        EXPECT_EQ(s->getcurcard(), three);
        EXPECT_EQ(KSlockmessages, 0u);
    }
    // A destination and a source rectangle reach the printer as given.
    KSRecordingPrinter p;
    KSRectangle dest{10, 10, 100, 50}, src{0, 0, 200, 100};
    s->printcards(p, 5, 1, nullptr, &dest, &src);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].destination, dest);
    EXPECT_EQ(p.entries[0].source, src);
    // Without, the card's own rectangle.
    KSRecordingPrinter q;
    s->printcards(q, 5, 1, nullptr, nullptr, nullptr);
    ASSERT_EQ(q.entries.size(), 1u);
    EXPECT_EQ(q.entries[0].destination, three->getrect());
    EXPECT_FALSE(q.entries[0].source.has_value());
}

}  // namespace

// The find command's walk over the cards of a stack, with stand-in fields
// whose text is their name: which card the search ends on, which fields it
// asks in what order, and the cards a marking find marks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/fieldservices.h"
#include "object/group.h"
#include "script/handler.h"
#include "script/variable.h"
#include "object/stack.h"
#include "../enginefixture.h"

namespace {

// The fields' side of find: a field holds the words of its name. A marking
// search makes the field the found field; every search is logged.
struct StandInFields {
    static std::vector<std::string> asked;
    static uint32_t lastmode;
    static bool find(KSControl* f, KSExecContext&, uint32_t, uint32_t mode, KSString text, bool mark) {
        asked.push_back(f->getname().str());
        lastmode = mode;
        std::istringstream words(f->getname().str());
        for (std::string w; words >> w;)
            if (w == text.view()) {
                if (mark) {
                    if (KSfoundfield && KSfoundfield != f) clearfound(KSfoundfield);
                    KSfoundfield = f;
                }
                return true;
            }
        return false;
    }
    static void clearfound(KSControl* f) {
        if (KSfoundfield == f) KSfoundfield = nullptr;
    }
};
std::vector<std::string> StandInFields::asked;
uint32_t StandInFields::lastmode = 0;

// Three cards c1, c2 and c3; c1 current.
class StackFind : public EngineTest {
protected:
    void SetUp() override {
        saved = KSfieldservices;
        KSfieldservices.find = StandInFields::find;
        KSfieldservices.clearfound = StandInFields::clearfound;
        KSfieldservices.scrolltofound = nullptr;
        StandInFields::asked.clear();
        stack = new KSStack();
        stack->setname(KSString("finding"));
        KSdispatcher->appendstack(stack);
        for (const char* n : {"c1", "c2", "c3"}) {
            KSCard* c = stack->newcard();
            c->setname(KSString(n));
            cards.push_back(c);
        }
        KSdefaultstack = KSstaticstack = stack;
    }
    void TearDown() override {
        KSfoundfield = nullptr;
        KSfieldservices = saved;
    }
    // A new control on a card or in a group, made as the create command
    // makes it.
    KSControl* make(uint32_t type, const char* text, KSObject* owner) {
        KSControl* t = ksnewcontrol(type);
        t->setparent(owner);
        KSControl* c = t->clone(owner, ATTACH_NEW);
        delete t;
        c->setname(KSString(text));
        return c;
    }
    KSControl* field(const char* text, KSObject* owner) { return make(OT_FIELD, text, owner); }
    void find(uint32_t mode, const char* text) {
        KSExecContext ep;
        stack->findtext(ep, mode, KSString(text), nullptr);
    }
    std::string result() {
        KSExecContext ep;
        KSresultvar->eval(ep);
        return ep.getstring();
    }
    std::string current() { return stack->getcurcard()->getname().str(); }

    KSFieldServices saved;
    KSStack* stack = nullptr;
    std::vector<KSCard*> cards;
};

TEST_F(StackFind, GoesToTheFirstCardFromTheCurrentOneThatHoldsEveryWord) {
    field("pear", cards[0]);
    KSControl* apple = field("apple", cards[1]);
    field("pear", cards[1]);
    field("apple", cards[2]);

    // The words may lie in different fields of the card; the first one marks.
    find(FIND_NORMAL, "  apple   pear ");
    EXPECT_EQ(current(), "c2");
    EXPECT_EQ(result(), "");
    EXPECT_EQ(KSfoundfield, apple);

    // The string mode looks for the whole text.
    stack->setcard(cards[0], false);
    find(FIND_STRING, "apple pear");
    EXPECT_EQ(current(), "c1");
    EXPECT_EQ(result(), "not found");
    EXPECT_EQ(KSfoundfield, nullptr) << "a card without a hit clears the found box";

    // The search goes round from the current card.
    stack->setcard(cards[2], false);
    find(FIND_WORD, "pear");
    EXPECT_EQ(current(), "c1");
    EXPECT_EQ(result(), "");
}

TEST_F(StackFind, ContinuesAfterTheLastHitOnlyOnTheStartingCard) {
    field("F1", cards[0]);
    KSControl* f2 = field("F2", cards[0]);
    field("F3", cards[0]);
    field("G1", cards[1]);
    field("G2", cards[1]);
    KSfoundfield = f2;
    find(FIND_CHARACTERS, "nothing");
    EXPECT_EQ(StandInFields::asked, (std::vector<std::string>{"F2", "F3", "G1", "G2"}));
    EXPECT_EQ(current(), "c1");
}

TEST_F(StackFind, PassesOverDontSearchCardsAndGroups) {
    field("x", cards[1]);
    cards[1]->setflag(true, F_DONT_SEARCH);
    KSControl* group = make(OT_GROUP, "g", cards[2]);
    group->setflag(true, F_GROUP_DONT_SEARCH);
    field("x", group);
    field("y", cards[2]);
    find(FIND_NORMAL, "x");
    EXPECT_EQ(result(), "not found");
    EXPECT_EQ(StandInFields::asked, (std::vector<std::string>{"y"}));

    group->setflag(false, F_GROUP_DONT_SEARCH);
    find(FIND_NORMAL, "x");
    EXPECT_EQ(current(), "c3");
}

TEST_F(StackFind, MarkFindMarksTheCardsThatMatchAndStaysOnTheCard) {
    field("a b", cards[0]);
    field("a", cards[1]);
    field("a b", cards[2]);
    cards[1]->setmark(true);
    stack->setcard(cards[1], false);
    KSExecContext ep;
    stack->markfind(ep, FIND_NORMAL, KSString("b a"), nullptr, true);
    EXPECT_TRUE(cards[0]->getflag(F_MARKED));
    EXPECT_TRUE(cards[1]->getflag(F_MARKED)) << "a card that does not match keeps its mark";
    EXPECT_TRUE(cards[2]->getflag(F_MARKED));
    EXPECT_EQ(current(), "c2");
    EXPECT_EQ(KSfoundfield, nullptr);

    stack->markfind(ep, FIND_NORMAL, KSString("b"), nullptr, false);
    EXPECT_FALSE(cards[0]->getflag(F_MARKED));
    EXPECT_TRUE(cards[1]->getflag(F_MARKED));
    EXPECT_FALSE(cards[2]->getflag(F_MARKED));
}

TEST_F(StackFind, TheMarkCommandMarksByFindingInItsMode) {
    field("a b", cards[0]);
    field("b", cards[1]);
    field("a", cards[2]);
    stack->setscript(KSString("on m\n  mark cards by finding words \"b\"\nend m\n"
                              "on u\n  unmark cards by finding \"a\"\nend u\n"));
    EXPECT_EQ(cards[0]->message("m"), ES_NORMAL);
    EXPECT_EQ(StandInFields::lastmode, uint32_t(FIND_WORD));
    EXPECT_TRUE(cards[0]->getflag(F_MARKED));
    EXPECT_TRUE(cards[1]->getflag(F_MARKED));
    EXPECT_FALSE(cards[2]->getflag(F_MARKED));
    cards[2]->setmark(true);
    EXPECT_EQ(cards[0]->message("u"), ES_NORMAL);
    EXPECT_EQ(StandInFields::lastmode, uint32_t(FIND_NORMAL));
    EXPECT_FALSE(cards[0]->getflag(F_MARKED));
    EXPECT_TRUE(cards[1]->getflag(F_MARKED));
    EXPECT_FALSE(cards[2]->getflag(F_MARKED));
}

}  // namespace

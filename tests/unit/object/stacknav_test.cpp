// Card navigation on open stacks: the card messages of a change in their
// order, what a failing or meddling handler leaves, changes with the screen
// locked or without a window, new and deleted cards, and flipping through
// the cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/cardlist.h"
#include "object/effect.h"
#include "object/globalproperties.h"
#include "object/keysyms.h"
#include "object/objectref.h"
#include "script/functioncall.h"
#include "script/keywords.h"
#include "stackfixture.h"

namespace {

using Log = std::vector<std::string>;

class StackNav : public StackWindowTest {
protected:
    void TearDown() override {
        KSabortkeyhook = oldabort;
        KSeffects.clear();
        StackWindowTest::TearDown();
    }
    // A stack of n logging cards "c1" ... "cn", the first current.
    KSStack* cardstack(int n) {
        auto* s = new KSStack();
        s->setname(KSString("nav"));
        KSdispatcher->appendstack(s);
        s->setrect({0, 0, 200, 100});
        for (int i = 1; i <= n; i++) {
            auto* c = new LoggingCard(log, "c" + std::to_string(i));
            s->addcard(c);
            cards.push_back(c);
        }
        return s;
    }
    // A background group on the cards given.
    void sharebackground(std::initializer_list<KSCard*> on) {
        auto* g = new KSGroup();
        g->setflag(false, F_GROUP_NOT_BACKGROUND);
        g->setparent(*on.begin());
        g->attach(ATTACH_NEW);
        for (KSCard* c : on) {
            if (c == *on.begin()) continue;
            auto* r = new KSObjectRef();
            r->setid(g->getid());
            c->appendref(r);
        }
    }
    // Only the messages of card changes (opening and closing cards and
    // backgrounds, new cards and the pointer entering).
    Log changes() const {
        Log out;
        for (const std::string& m : log)
            if (m.find("Card") != std::string::npos || m.find("Background") != std::string::npos ||
                m.find("mouseEnter") != std::string::npos)
                out.push_back(m);
        return out;
    }
    bool open(KSStack* s) {
        bool ok = s->openrect(WM_BY_STYLE);
        log.clear();
        return ok;
    }

    std::vector<LoggingCard*> cards;
    bool (*oldabort)() = KSabortkeyhook;
};

TEST_F(StackNav, ACardChangeSendsTheCardMessagesInOrder) {
    KSStack* s = cardstack(3);
    sharebackground({cards[1], cards[2]});
    s->setcard(cards[2], false);
    ASSERT_TRUE(open(s));
    struct Case {
        KSCard* to;
        Log want;
    };
    const Case cases[] = {
        {cards[1], {"c3:closeCard", "c2:preOpenCard", "c2:openCard"}},
        {cards[0], {"c2:closeCard", "c2:closeBackground", "c1:preOpenCard", "c1:openCard"}},
        {cards[2],
         {"c1:closeCard", "c3:preOpenBackground", "c3:preOpenCard", "c3:openBackground", "c3:openCard"}},
        {cards[2], {}},
        // The next card after the last is the first.
        {s->getcardbyordinal(CT_NEXT, KSString()), {"c3:closeCard", "c3:closeBackground", "c1:preOpenCard", "c1:openCard"}},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_TRUE(s->setcard(c.to, true));
        EXPECT_EQ(changes(), c.want) << static_cast<LoggingCard*>(c.to)->tag;
        EXPECT_EQ(s->getcurcard(), c.to);
        // Only the card shown is open.
        for (LoggingCard* card : cards) EXPECT_EQ(card->getopened() != 0, card == c.to) << card->tag;
    }
    EXPECT_EQ(KSlockmessages, 0u);
    EXPECT_EQ(KSrecent->getrel(0), cards[0]);
}

TEST_F(StackNav, AFailingOrMeddlingHandlerEndsTheChange) {
    struct Case {
        const char* message;  // the message of c1 or c2 that fails or acts
        int action;           // 0 fails, 1 goes to c3, 2 closes the stack
        bool answer;
        int current;  // the card current afterwards (0: c1)
        Log want;
    };
    const Case cases[] = {
        {"c1:closeCard", 0, false, 0, {"c1:closeCard"}},
        {"c1:closeBackground", 0, false, 0, {"c1:closeCard", "c1:closeBackground"}},
        // Once the new card is current it stays, failing or not.
        {"c2:preOpenCard", 0, false, 1, {"c1:closeCard", "c1:closeBackground", "c2:preOpenCard"}},
        {"c2:openCard", 0, false, 1, {"c1:closeCard", "c1:closeBackground", "c2:preOpenCard", "c2:openCard"}},
        {"c1:closeCard", 1, true, 2,
         {"c1:closeCard", "c1:closeCard", "c1:closeBackground", "c3:preOpenCard", "c3:openCard"}},
        {"c2:preOpenCard", 2, true, 1,
         {"c1:closeCard", "c1:closeBackground", "c2:preOpenCard", "c2:closeCard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        cards.clear();
        KSStack* s = cardstack(3);
        sharebackground({cards[0]});
        ASSERT_TRUE(open(s));
        std::string m(c.message);
        LoggingCard* actor = m.compare(0, 2, "c1") == 0 ? cards[0] : cards[1];
        bool done = false;
        actor->actions[m.substr(3)] = [&, s]() {
            if (done) return ES_PASS;
            done = true;
            if (c.action == 1) s->setcard(cards[2], true);
            if (c.action == 2) s->close();
            return c.action == 0 ? ES_ERROR : ES_NORMAL;
        };
        EXPECT_EQ(s->setcard(cards[1], true), c.answer);
        EXPECT_EQ(changes(), c.want);
        EXPECT_EQ(s->getcurcard(), cards[c.current]);
        EXPECT_EQ(KSlockmessages, 0u);
        EXPECT_FALSE(s->getstate(CS_SETTINGUP));
        // The card left is closed, whoever ended the change.
        EXPECT_EQ(cards[0]->getopened() != 0, c.current == 0 && s->getmode() != 0);
        s->close();
    }
}

TEST_F(StackNav, ClosedStacksAndLockedScreens) {
    KSStack* s = cardstack(2);
    // Never opened: only the current card changes.
    EXPECT_TRUE(s->setcard(cards[1], true));
    EXPECT_EQ(s->getcurcard(), cards[1]);
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(cards[1]->getopened(), 0);

    // Open without a window: the cards close and open without a message.
    ASSERT_TRUE(open(s));
    s->destroywindow();
    EXPECT_TRUE(s->setcard(cards[0], true));
    EXPECT_EQ(s->getcurcard(), cards[0]);
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(cards[0]->getopened(), 1);
    EXPECT_EQ(cards[1]->getopened(), 0);
    s->close();

    // With the screen locked every message goes, the queued effect is
    // dropped and the card waits to be drawn.
    ASSERT_TRUE(open(s));
    KSlockscreen = 1;
    KSEffect e;
    e.code = VE_DISSOLVE;
    KSeffects.push_back(e);
    s->setstate(false, CS_NEEDUPDATE);
    EXPECT_TRUE(s->setcard(cards[1], true));
    EXPECT_EQ(changes(), (Log{"c1:closeCard", "c2:preOpenCard", "c2:openCard"}));
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_TRUE(s->getstate(CS_NEEDUPDATE));
    // Going to the card already current drops the effects too.
    KSeffects.push_back(e);
    log.clear();
    EXPECT_TRUE(s->setcard(cards[1], true));
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_TRUE(changes().empty());
}

// A go from a handler of an opening message sends its card messages and
// leaves the window being set up: the queued effect is not played into a
// window not shown yet.
TEST_F(StackNav, AChangeWhileTheWindowIsSetUpLeavesItSettingUp) {
    KSStack* s = cardstack(2);
    bool settingup = false;
    cards[0]->actions["preOpenStack"] = [&] {
        KSEffect e;
        e.code = VE_DISSOLVE;
        KSeffects.push_back(e);
        s->setcard(cards[1], true);
        settingup = s->getstate(CS_SETTINGUP);
        return ES_NORMAL;
    };
    EXPECT_TRUE(s->openrect(WM_BY_STYLE));
    EXPECT_TRUE(settingup);
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_EQ(s->getcurcard(), cards[1]);
    EXPECT_EQ(changes(), (Log{"c1:closeCard", "c2:preOpenCard", "c2:openCard", "c2:openCard"}));
    EXPECT_FALSE(s->getstate(CS_SETTINGUP));
}

TEST_F(StackNav, ThePointerOverTheStackEntersTheNewCard) {
    KSStack* s = cardstack(2);
    ASSERT_TRUE(open(s));
    KSmousestack = s;
    s->setcard(cards[1], true);
    EXPECT_EQ(changes(), (Log{"c1:closeCard", "c2:preOpenCard", "c2:openCard", "c2:mouseEnter"}));
}

TEST_F(StackNav, ArrowKeysChangeCardsWithTheirMessages) {
    KSStack* s = cardstack(3);
    ASSERT_TRUE(open(s));
    bool oldarrows = KSnavigationarrows;
    KSnavigationarrows = true;
    EXPECT_TRUE(s->kdown(KSString(""), XK_RIGHT));
    KSnavigationarrows = oldarrows;
    EXPECT_EQ(s->getcurcard(), cards[1]);
    EXPECT_EQ(changes(), (Log{"c1:closeCard", "c2:preOpenCard", "c2:openCard"}));
}

TEST_F(StackNav, NewAndDeletedCards) {
    KSStack* s = cardstack(2);
    ASSERT_TRUE(open(s));
    // A new card goes after the current one and hears "newCard" last.
    auto* fresh = new LoggingCard(log, "new");
    s->appendcard(fresh);
    EXPECT_EQ(changes(), (Log{"c1:closeCard", "new:preOpenCard", "new:openCard", "new:newCard"}));
    EXPECT_EQ(s->getcurcard(), fresh);
    EXPECT_EQ(s->getcards()->next(), fresh);

    // Deleting the current card goes on to the one after it; the lists of
    // recent and pushed cards forget it.
    KScstack->pushcard(fresh);
    log.clear();
    EXPECT_TRUE(fresh->del());
    EXPECT_EQ(changes(), (Log{"new:closeCard", "new:deleteCard", "c2:preOpenCard", "c2:openCard"}));
    EXPECT_EQ(s->getcurcard(), cards[1]);
    EXPECT_EQ(fresh->getopened(), 0);
    EXPECT_NE(KScstack->popcard(), fresh);
    EXPECT_NE(KSrecent->getrel(0), fresh);
    delete fresh;

    // The last card gives way to a new one from the template.
    EXPECT_TRUE(cards[0]->del());
    delete cards[0];
    log.clear();
    EXPECT_TRUE(cards[1]->del());
    KSCard* only = s->getcurcard();
    ASSERT_NE(only, nullptr);
    EXPECT_NE(only, cards[1]);
    EXPECT_EQ(only->next(), only);
    EXPECT_EQ(only->getopened(), 1);
    EXPECT_EQ(changes(), (Log{"c2:closeCard", "c2:deleteCard"}));
    delete cards[1];
}

TEST_F(StackNav, CardsDeletedWhileTheStackClosesLeaveItACard) {
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        cards.clear();
        KSStack* s = cardstack(n);
        ASSERT_TRUE(open(s));
        LoggingCard* first = cards[0];
        bool started = false, deleted = false;
        first->actions["closeCard"] = [first, &started, &deleted]() {
            // Deleting sends "closeCard" again.
            if (!started) {
                started = true;
                deleted = first->del();
            }
            return ES_NORMAL;
        };
        s->close();
        ASSERT_TRUE(deleted);
        ASSERT_NE(s->getcurcard(), nullptr);
        EXPECT_NE(s->getcurcard(), first);
        EXPECT_EQ(first->getopened(), 0);
        EXPECT_EQ(s->getcurcard()->getopened(), 0);
        // It opens again on the card that took the deleted one's place.
        EXPECT_TRUE(s->openrect(WM_BY_STYLE));
        EXPECT_EQ(s->getcurcard()->getopened(), 1);
        s->close();
        delete first;
    }
}

TEST_F(StackNav, AHandlerThatDeletesTheCardGoneToStopsTheChange) {
    KSStack* s = cardstack(3);
    ASSERT_TRUE(open(s));
    LoggingCard* target = cards[1];
    bool deleted = false;
    cards[0]->actions["closeCard"] = [target, &deleted]() {
        if (!deleted) deleted = target->del();
        return ES_NORMAL;
    };
    EXPECT_TRUE(s->setcard(target, true));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(s->getcurcard(), cards[0]);
    EXPECT_EQ(target->getopened(), 0);
    EXPECT_EQ(KSlockmessages, 0u);
    EXPECT_FALSE(s->getstate(CS_SETTINGUP));
    s->close();
    delete target;
}

TEST_F(StackNav, FlipStepsThroughCards) {
    static bool pressed;
    pressed = false;
    KSabortkeyhook = [] { return pressed; };
    struct Case {
        const char* what;
        std::vector<int> marked;  // card numbers
        bool onlymarked;
        uint16_t count;
        int abortat;  // the card whose opening presses the abort key (0: none)
        std::vector<std::string> shown;
        bool aborted;
    };
    const Case cases[] = {
        {"marked only", {2, 4}, true, 3, 0, {"c2", "c4", "c2"}, false},
        {"none marked", {}, true, 3, 0, {}, false},
        {"every card", {2}, false, 6, 0, {"c2", "c3", "c4", "c5", "c1", "c2"}, false},
        {"abort", {}, false, 5, 3, {"c2", "c3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorLists errors;
        pressed = false;
        cards.clear();
        KSStack* s = cardstack(5);
        for (int m : c.marked) cards[size_t(m - 1)]->setmark(true);
        if (c.onlymarked) s->setmarkedonly();
        if (c.abortat)
            cards[size_t(c.abortat - 1)]->actions["openCard"] = [] {
                pressed = true;
                return ES_NORMAL;
            };
        ASSERT_TRUE(open(s));
        s->flip(c.count);
        std::vector<std::string> shown;
        for (const std::string& m : log)
            if (m.size() > 9 && m.compare(m.size() - 9, 9, ":openCard") == 0) shown.push_back(m.substr(0, m.size() - 9));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(hascode(errors.eerror, EE_REPEAT_ABORT), c.aborted);
        // The limit to marked cards is back.
        uint32_t n = 0;
        s->count(OT_CARD, 0, nullptr, n);
        EXPECT_EQ(n, c.onlymarked ? c.marked.size() : 5u);
        pressed = false;
        s->close();
    }
}

TEST_F(StackNav, FlipWithNoCountRunsTheQueuedEffects) {
    KSStack* s = cardstack(1);
    ASSERT_TRUE(open(s));
    KSEffect e;
    e.code = VE_PLAIN;
    KSeffects.push_back(e);
    s->flip(0);
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_TRUE(changes().empty());
}

}  // namespace

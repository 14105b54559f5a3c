/*
 * Checks how a card places, finds, copies and gives up its controls, and how messages travel from
 * a control towards the stack. A card reaches its controls through a ring of references that hold
 * ids, while the stack keeps the ring of the controls themselves, so the tests compare both. The
 * fixture builds the same small stack for each test, and its helpers turn reference order and
 * message order into strings that can be compared whole. Tests that take a card out of the stack
 * delete it themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/objectref.h"
#include "object/stack.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// A stack with one card 400 by 300 showing a button, a background group
// and a field, bottom to top. The group is a plain control of the group
// type: enough for scopes and message routing, which need no children.
class Cards : public EngineTest {
protected:
    // The order matters: the card needs its size before controls are added, because new ones are
    // centred on it, and the controls are made bottom to top, which fixes their numbers as 1, 2
    // and 3.
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("cards"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        card->resize(400, 300);
        KSdefaultstack = KSstaticstack = stack;
        button = make(OT_BUTTON, "button", "B1");
        group = make(OT_GROUP, "group", "G");
        field = make(OT_FIELD, "field", "F1");
    }
    // Clones a temporary template onto the card, so the returned control is the attached copy and
    // the template can go out of scope. With no card given, the fixture's card is used.
    KSControl* make(uint32_t type, const char* word, const char* cname, KSCard* on = nullptr) {
        KSPlainControl t(type, word);
        KSControl* c = t.clone(on ? on : card, ATTACH_NEW);
        c->setname(KSString(cname));
        return c;
    }
    // Names in reference order, with ? for a reference that finds no object. The list is a ring,
    // so the walk stops on reaching its head again; that test comes before the space is added, so
    // no space trails.
    std::string names(KSCard* c) {
        std::string s;
        for (KSObjectRef* r = c->getobjrefs(); r;) {
            KSObject* o = r->getref();
            s += o ? o->getname().str() : std::string("?");
            r = r->nextof<KSObjectRef>();
            if (r == c->getobjrefs()) break;
            s += ' ';
        }
        return s;
    }
    // Gives an empty string when the global does not exist, which is the case until some logger
    // has run.
    std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }
    // Builds a handler that adds its name and a comma to the global, then passes the message on.
    // Without the pass the first object to handle ping would end the trace.
    static std::string logger(const char* who) {
        return std::string("on ping\n  global trace\n  put \"") + who + ",\" after trace\n  pass ping\nend ping\n";
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSControl* button = nullptr;
    KSControl* group = nullptr;
    KSControl* field = nullptr;
};

// Centring a 128 by 32 button on the 400 by 300 card gives (400 - 128) / 2 = 136 and (300 - 32) /
// 2 = 134. The clone lands 32 further along both axes, at 168 and 166, keeps the name and goes on
// top.
TEST_F(Cards, NewControlIsCentredAndCloneIsOffset) {
    EXPECT_EQ(button->getrect(), (KSRectangle{136, 134, 128, 32}));
    KSControl* copy = button->clone(card, ATTACH_CLONE);
    EXPECT_EQ(copy->getrect(), (KSRectangle{168, 166, 128, 32}));
    EXPECT_NE(copy->getid(), button->getid());
    EXPECT_EQ(names(card), "B1 G F1 B1");
    EXPECT_EQ(copy->getparent(), card);
}

TEST_F(Cards, LookupByOrdinalIdNameAndScope) {
    struct Case {
        uint32_t kind;
        std::string text;
        uint32_t type;
        uint32_t scope;
        bool hcaddressing;
        KSObject* want;
    };
    std::string fid = std::to_string(field->getid());
    // Numbers count within the type and scope asked for. Over all controls the group is 2, but in
    // card scope it is skipped, so control 2 there is the field. Out of range numbers, 0 included,
    // find nothing.
    std::vector<Case> cases = {
        {CT_EXPRESSION, "1", OT_BUTTON, 0, false, button},
        {CT_EXPRESSION, "3", OT_CONTROL, 0, false, field},
        {CT_EXPRESSION, "4", OT_CONTROL, 0, false, nullptr},
        {CT_EXPRESSION, "0", OT_CONTROL, 0, false, nullptr},
        {CT_LAST, "", OT_CONTROL, 0, false, field},
        {CT_MIDDLE, "", OT_CONTROL, 0, false, group},
        {CT_SECOND, "", OT_CONTROL, 0, false, group},
        {CT_ID, fid, OT_FIELD, 0, false, field},
        {CT_ID, fid, OT_BUTTON, 0, false, nullptr},
        {CT_EXPRESSION, "F1", OT_FIELD, 0, false, field},
        {CT_EXPRESSION, "field \"F1\"", OT_FIELD, 0, false, field},
        {CT_EXPRESSION, "f1", OT_CONTROL, 0, false, field},
        {CT_EXPRESSION, "1", OT_CONTROL, OT_BACKGROUND, false, group},
        {CT_EXPRESSION, "2", OT_CONTROL, OT_CARD, false, field},
        {CT_EXPRESSION, "G", OT_GROUP, OT_CARD, false, group},  // groups as groups: no scope
        // hcAddressing: fields are background fields, others card ones.
        {CT_EXPRESSION, "1", OT_FIELD, 0, true, nullptr},
        {CT_LAST, "", OT_BUTTON, 0, true, button},
        {CT_EXPRESSION, "1", OT_FIELD, OT_CARD, true, field},
        {CT_EXPRESSION, "2", OT_CONTROL, 0, true, group},
        {CT_EXPRESSION, "1", OT_CARD, 0, false, nullptr},
    };
    // The flag belongs to the stack, so it is set afresh for each case and cleared after the loop,
    // before the counts.
    for (const Case& c : cases) {
        stack->setflag(c.hcaddressing, F_HC_ADDRESSING);
        EXPECT_EQ(card->getchild(c.kind, KSString(c.text), c.type, c.scope), c.want)
            << c.kind << " " << c.text << " " << c.type << " " << c.scope << " " << c.hcaddressing;
    }
    stack->setflag(false, F_HC_ADDRESSING);
    uint32_t n = 0;
    EXPECT_TRUE(card->count(OT_CONTROL, 0, field, n));
    EXPECT_EQ(n, 3u);
    // Finding none is still a success: the call returns true with a count of 0.
    EXPECT_TRUE(card->count(OT_FIELD, OT_BACKGROUND, nullptr, n));
    EXPECT_EQ(n, 0u);
}

TEST_F(Cards, MessagesPassThroughBackgroundsBeforeTheStack) {
    card->setscript(KSString(logger("card")));
    group->setscript(KSString(logger("group")));
    field->setscript(KSString(logger("field")));
    stack->setscript(KSString(logger("stack")));
    field->message("ping");
    // The group is not the field's parent, yet it hears the message, after the card and before the
    // stack.
    EXPECT_EQ(trace(), "field,card,group,stack,");
    // A group that does not behave as a background is not on the card's path.
    group->setflag(true, F_GROUP_NOT_BACKGROUND);
    card->message("ping");
    // The global is not reset between messages, so the second one adds only "card,stack," to the
    // earlier text.
    EXPECT_EQ(trace(), "field,card,group,stack,card,stack,");
}

TEST_F(Cards, DeletedCardOwnsItsControlsAndKeepsItsBackground) {
    // An id of 0 yields the fixture's card, the only one in the stack at this point.
    KSCard* second = stack->getcardbyid(0);
    ASSERT_EQ(second, card);
    KSCard* other = card->clone(true, true);
    ASSERT_NE(other, card);
    EXPECT_EQ(stack->getcurcard(), other);
    EXPECT_EQ(names(other), "B1 G F1");
    // The background is shared; the other controls are copies.
    EXPECT_EQ(other->getchild(CT_EXPRESSION, KSString("G"), OT_GROUP, 0), group);
    EXPECT_NE(other->getchild(CT_EXPRESSION, KSString("B1"), OT_BUTTON, 0), button);
    uint32_t before = 0;
    for (KSObject* o = stack->getcontrols(); o; o = o->nextof<KSObject>() == stack->getcontrols() ? nullptr : o->nextof<KSObject>())
        before++;
    // The three original controls plus the clone's own button and field; the shared group is
    // counted once.
    EXPECT_EQ(before, 5u);
    ASSERT_TRUE(other->del());
    EXPECT_TRUE(other->getstate(CS_OWNS_CONTROLS));
    EXPECT_EQ(stack->getcurcard(), card);
    uint32_t after = 0;
    for (KSObject* o = stack->getcontrols(); o; o = o->nextof<KSObject>() == stack->getcontrols() ? nullptr : o->nextof<KSObject>())
        after++;
    // Deleting the card takes its two copies out of the stack's ring, 5 - 2 = 3.
    EXPECT_EQ(after, 3u);
    delete other;  // frees its own copies, not the shared group
    EXPECT_EQ(card->getchild(CT_EXPRESSION, KSString("G"), OT_GROUP, 0), group);
}

// Each flag is cleared before the next check, so every refusal has one cause. The stack's flag
// blocks deleting the card and its button alike.
TEST_F(Cards, RefusedDeletes) {
    card->setflag(true, F_CANT_DELETE);
    EXPECT_FALSE(card->del());
    card->setflag(false, F_CANT_DELETE);
    stack->setflag(true, F_CANT_MODIFY);
    EXPECT_FALSE(card->del());
    EXPECT_FALSE(button->del());
    stack->setflag(false, F_CANT_MODIFY);
    KSPlainControl loose(OT_BUTTON, "button");
    EXPECT_FALSE(loose.del());  // no owner
    EXPECT_EQ(stack->getcards(), card);
}

TEST_F(Cards, DeletesWithAReferenceToNoControl) {
    // A damaged file can leave a card a reference whose id no control has.
    KSCard* other = stack->newcard();
    // The card takes the reference over: after del its list is empty, and the test frees only the
    // card.
    auto* dangling = new KSObjectRef();
    dangling->setid(99999);
    other->appendref(dangling);
    ASSERT_TRUE(other->del());
    EXPECT_EQ(stack->getcards(), card);
    EXPECT_EQ(other->getobjrefs(), nullptr);
    // A card that is its own next shows the ring has closed again over a single card.
    EXPECT_EQ(stack->getcards()->next(), stack->getcards());
    delete other;
}

TEST_F(Cards, UnattachedCloneOwnsCopies) {
    // With false as the first argument the clone stays out of the stack's ring of cards, so the
    // test must delete it.
    KSCard* copy = card->clone(false, true);
    EXPECT_TRUE(copy->getstate(CS_OWNS_CONTROLS));
    EXPECT_EQ(names(copy), "B1 G F1");  // the background is shared, not copied
    EXPECT_EQ(stack->getcards()->next(), stack->getcards());
    delete copy;
}

TEST_F(Cards, RecordKeepsReferencesInOrder) {
    // Unlike clone, the copy constructor makes no new controls: the copied references carry the
    // same ids as the originals, in the same order.
    KSCard copy(*card);
    std::vector<uint32_t> ids;
    for (KSObjectRef* r = copy.getobjrefs(); r;) {
        ids.push_back(r->getid());
        r = r->nextof<KSObjectRef>();
        if (r == copy.getobjrefs()) break;
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{button->getid(), group->getid(), field->getid()}));
}

}  // namespace

/*
 * Exercises control groups end to end: saving and loading, content rectangles, scrolling, radio
 * buttons, keyboard focus, lookup, layers, deletion, sharing between cards and drawing. Each test
 * starts from the stack and open card made in SetUp, builds groups and buttons through the
 * fixture's helpers, then drives the group directly or through its card and checks what changed.
 * The persistence tests go through memory streams, reading the leading tag byte themselves before
 * they hand the rest to the loader. The drawing test replaces the screen with a context that
 * stores calls in order. The stack, the card and several engine globals are shared state, so a
 * test that changes a global has to put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "controls/button.h"
#include "controls/registercontrols.h"
#include "../nullcontext.h"
#include "object/buttonservices.h"
#include "object/card.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/globalproperties.h"
#include "object/group.h"
#include "object/objectref.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/variable.h"
#include "script/property.h"
#include "../enginefixture.h"

namespace {

// Keeps what is drawn: fills as rectangles, segments as they come.
class RecordingContext : public KSNullContext {
public:
    uint16_t getdepth() const override { return 24; }
    void setforeground(const KSColor&) override {}
    void setfillstyle(uint16_t, KSPixmap, int16_t, int16_t) override {}
    void drawlines(const KSPoint*, uint16_t) override {}
    // The segments are copied out, since s is only the caller's array, and they are appended so
    // that several calls during one draw stay in the order they came.
    void drawsegments(const KSSegment* s, uint16_t n) override { segments.insert(segments.end(), s, s + n); }
    // Outlines drawn as a whole rectangle leave no trace here. A border that has to be checked
    // must therefore arrive through drawsegments, as the one broken for a label does.
    void drawrect(const KSRectangle&) override {}
    void fillrect(const KSRectangle& r) override { fills.push_back(r); }
    void setclip(const KSRectangle& r) override { clips.push_back(r); }
    // Both lists keep call order, and the drawing test relies on it: index 0 is the outermost
    // group's fill or clip, later entries belong to what is drawn inside it.
    std::vector<KSRectangle> fills, clips;
    std::vector<KSSegment> segments;
};

// Lists the direct children only, in layer order; a nested group counts as one entry. The siblings
// form a ring, so the walk ends when it is back at the head rather than at a null pointer, and an
// empty group has to be caught before the loop.
std::vector<KSControl*> children(KSGroup* g) {
    std::vector<KSControl*> v;
    KSControl* head = g->getfirstchild();
    if (!head) return v;
    KSControl* c = head;
    do {
        v.push_back(c);
        c = c->nextof<KSControl>();
    } while (c != head);
    return v;
}

// Gives the order of the children as one string, such as "A Inner B", so that one comparison
// covers membership and layering together.
std::string names(KSGroup* g) {
    std::string s;
    for (KSControl* c : children(g)) {
        if (!s.empty()) s += ' ';
        s += c->getname().str();
    }
    return s;
}

// A stack with one open card 400 by 300, the button and group classes
// registered.
class Groups : public EngineTest {
protected:
    void SetUp() override {
        stack = newstack("groups");
        card = stack->getcurcard();
        card->open();
    }
    void TearDown() override { card->close(); }
    // Adds the stack to the dispatcher before giving it a card, then makes it both the default and
    // the static stack, so that controls made without an owner and scripts run by a test work on
    // this stack.
    KSStack* newstack(const char* sname) {
        auto* s = new KSStack();
        s->setname(KSString(sname));
        KSdispatcher->appendstack(s);
        s->newcard()->resize(400, 300);
        KSdefaultstack = KSstaticstack = s;
        return s;
    }
    // A new control of a type, made as the create command makes it.
    KSControl* make(uint32_t type, const char* cname, KSObject* owner = nullptr) {
        // The object from ksnewcontrol serves only as a template: the clone is what gets attached,
        // and the template is deleted here. With a null owner the clone lands on the open card,
        // which is how tests later find "G" through card->getchild. The name is set last, on the
        // clone.
        KSControl* t = ksnewcontrol(type);
        t->setparent(owner);
        KSControl* c = t->clone(owner, ATTACH_NEW);
        delete t;
        c->setname(KSString(cname));
        return c;
    }
    KSGroup* group(const char* cname, KSObject* owner = nullptr) {
        return static_cast<KSGroup*>(make(OT_GROUP, cname, owner));
    }
    // The owner must not be null, because its rectangle is recomputed here; a button placed
    // straight on the card is made with make() instead. Only the direct owner is asked to
    // recompute, so after filling a nested group a test that needs the outer rectangle calls
    // computeminrect on the outer group itself.
    KSButton* button(const char* cname, KSGroup* owner, KSRectangle r) {
        auto* b = static_cast<KSButton*>(make(OT_BUTTON, cname, owner));
        b->setrect(r);
        owner->computeminrect(false);
        return b;
    }
    bool set(KSObject* o, uint32_t which, const char* value) { return o->setsprop(which, KSString(value)); }
    // Returns the bytes of one control's record, leading tag included. They are copied into a
    // string before the stream is closed, as the view refers to the stream's own data.
    std::string saved(KSControl& c) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(kssavecontrol(c, *s), IO_NORMAL);
        std::string out(s->data().view());
        KSStream::close(s);
        return out;
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
};

TEST_F(Groups, StackRoundTripKeepsChildrenPropertiesAndNesting) {
    KSGroup* g = group("G");
    button("A", g, {10, 10, 50, 20});
    KSGroup* inner = group("Inner", g);
    button("C", inner, {100, 100, 40, 20});
    // B goes in after Inner has its child, so G's last recomputation here already takes the nested
    // group into account, and the saved order becomes A, Inner, B.
    button("B", g, {10, 40, 50, 20});
    ASSERT_TRUE(g->setsprop(422, KSString("Choices")));  // label
    ASSERT_TRUE(set(g, P_MARGINS, "1,2,3,4"));
    ASSERT_TRUE(g->setsprop(406, KSString("true")));      // showName
    ASSERT_TRUE(g->setsprop(336, KSString("true")));      // backgroundBehavior
    // The property takes left, top, right and bottom, while KSRectangle holds x, y, width and
    // height: "5,6,205,106" comes back below as {5, 6, 200, 100}.
    ASSERT_TRUE(set(inner, P_BOUNDING_RECT, "5,6,205,106"));

    KSStream* s = KSStream::memory();
    ASSERT_EQ(stack->save(*s), IO_NORMAL);
    ASSERT_EQ(KSIO::write_uint1(0, *s), IO_NORMAL);  // what follows the stack
    std::string file(s->data().view());
    KSStream::close(s);

    KSStream* in = KSStream::fakeopen(KSString(file));
    uint8_t tag = 0;
    // The loader takes the first tag as an argument instead of reading it, so it has to be
    // consumed here first.
    ASSERT_EQ(KSIO::read_uint1(tag, *in), IO_NORMAL);
    auto* copy = new KSStack();
    KSdispatcher->appendstack(copy);
    ASSERT_EQ(copy->load(*in, "2.7", tag), IO_NORMAL);
    KSStream::close(in);

    // Looking the group up by the original's id also shows that ids survive the round trip; the
    // loop over the children below checks the same for each of them.
    KSObject* found = copy->findcontrolid(OT_GROUP, g->getid());
    ASSERT_NE(found, nullptr);
    auto* g2 = static_cast<KSGroup*>(found);
    EXPECT_EQ(names(g2), "A Inner B");
    EXPECT_EQ(g2->getflags(), g->getflags());
    EXPECT_EQ(g2->getrect(), g->getrect());
    std::vector<KSControl*> kids = children(g2);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0]->gettype(), uint32_t(OT_BUTTON));
    EXPECT_EQ(kids[0]->getparent(), g2);
    ASSERT_EQ(kids[1]->gettype(), uint32_t(OT_GROUP));
    auto* inner2 = static_cast<KSGroup*>(kids[1]);
    EXPECT_EQ(names(inner2), "C");
    EXPECT_EQ(inner2->getminrect(), (KSRectangle{5, 6, 200, 100}));
    EXPECT_TRUE(inner2->getflag(F_BOUNDING_RECT));
    for (size_t i = 0; i < kids.size(); i++) EXPECT_EQ(kids[i]->getid(), children(g)[i]->getid());

    struct Prop {
        uint32_t which;
        const char* want;
    } props[] = {{422, "Choices"}, {416, "1,2,3,4"}, {406, "true"}, {336, "true"}, {329, "false"}};
    // The first four properties were set before the save. 329 was not, so it guards against a load
    // that turns on something nobody set.
    for (const Prop& p : props) {
        KSExecContext ep;
        ASSERT_TRUE(g2->getprop(0, p.which, ep, KSString(), false));
        EXPECT_EQ(ep.gettext().str(), p.want) << p.which;
    }
    // The card of the copy shows the group through its reference.
    KSObjectRef* ref = copy->getcurcard()->getobjrefs();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->getref(), g2);
}

// A group's list of children may end at a tag the group does not own, and that tag must still be
// there for whoever reads next. The end tag is replaced by 4 and followed by 9: a reader that
// swallowed the foreign tag would make the last read give 9 instead of 4.
TEST_F(Groups, RecordEndingWithAnotherTagLeavesThatByte) {
    KSGroup* g = group("G");
    button("A", g, {10, 10, 50, 20});
    std::string bytes = saved(*g);
    ASSERT_EQ(bytes.back(), char(TAG_GROUP_END));
    bytes.back() = char(4);
    bytes += char(9);

    KSStream* in = KSStream::fakeopen(KSString(bytes));
    uint8_t tag = 0;
    ASSERT_EQ(KSIO::read_uint1(tag, *in), IO_NORMAL);
    ASSERT_EQ(tag, TAG_GROUP);
    // Starts as an error so that the loader has to report success itself; the test of damaged
    // records starts from IO_NORMAL for the opposite reason.
    KSIOStatus st = IO_ERROR;
    KSControl* c = ksloadcontrol(tag, *stack, *in, "2.7", st);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(st, IO_NORMAL);
    EXPECT_EQ(names(static_cast<KSGroup*>(c)), "A");
    uint8_t next = 0;
    ASSERT_EQ(KSIO::read_uint1(next, *in), IO_NORMAL);
    EXPECT_EQ(next, 4);
    KSStream::close(in);
    delete c;
}

// The flag says whether margins are written at all, and costs 8 bytes: four margins of two bytes
// each. On loading, margins that all equal the default of 4 drop the flag again, so the next save
// is back to the shorter size.
TEST_F(Groups, DefaultMarginsReadBackClearTheFlag) {
    KSGroup* g = group("G");
    std::string plain = saved(*g);
    g->setflag(true, F_GROUP_MARGINS);  // margins stored although all are 4
    std::string withmargins = saved(*g);
    ASSERT_EQ(withmargins.size(), plain.size() + 8);

    KSStream* in = KSStream::fakeopen(KSString(withmargins));
    uint8_t tag = 0;
    ASSERT_EQ(KSIO::read_uint1(tag, *in), IO_NORMAL);
    KSIOStatus st = IO_ERROR;
    KSControl* c = ksloadcontrol(tag, *stack, *in, "2.7", st);
    KSStream::close(in);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->getflag(F_GROUP_MARGINS));
    EXPECT_EQ(saved(*c).size(), plain.size());
    delete c;
}

TEST_F(Groups, DamagedRecordsFailCleanly) {
    // Groups nested deeper than the reader allows.
    KSGroup* outer = group("G0");
    KSGroup* g = outer;
    // Builds a chain of KS_MAX_RECORD_DEPTH + 4 groups, counting G0, and leaves g at the
    // innermost, which has no children. Saving the whole chain must still succeed, as saved()
    // checks; the limit under test is the reader's.
    for (int i = 1; i < int(KS_MAX_RECORD_DEPTH) + 4; i++)
        g = group(("G" + std::to_string(i)).c_str(), g);
    std::string deep = saved(*outer);
    std::string shallow = saved(*g);

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"too deep", deep},
        {"cut short", shallow.substr(0, shallow.size() / 2)},
        {"no end tag", shallow.substr(0, shallow.size() - 1)},
        {"child tag without a reader", shallow.substr(0, shallow.size() - 1) + char(16)},
    };
    for (const Case& k : cases) {
        KSStream* in = KSStream::fakeopen(KSString(k.bytes));
        uint8_t tag = 0;
        ASSERT_EQ(KSIO::read_uint1(tag, *in), IO_NORMAL);
        KSIOStatus st = IO_NORMAL;
        KSControl* c = ksloadcontrol(tag, *stack, *in, "2.7", st);
        KSStream::close(in);
        EXPECT_EQ(c, nullptr) << k.what;
        EXPECT_NE(st, IO_NORMAL) << k.what;
        // Only does something if a load wrongly succeeded, in which case the control belongs to
        // the test; deleting null is harmless.
        delete c;
    }
    // The depth counter is global, so every failing path has to bring it back to 0. Levels left
    // over from one bad record would eat into the depth allowed to the next one.
    EXPECT_EQ(KSrecorddepth, 0u);
}

TEST_F(Groups, ContentRectangle) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {100, 100, 50, 20});
    // Without lockLoc the group fits its children plus the margins.
    EXPECT_EQ(g->getminrect(), (KSRectangle{96, 96, 58, 28}));
    EXPECT_EQ(g->getrect(), g->getminrect());
    // A single number sets all four margins. The button at {100, 100, 50, 20} then gives 100 - 10
    // = 90 for x and y, 50 + 20 = 70 for the width and 20 + 20 = 40 for the height.
    ASSERT_TRUE(set(g, P_MARGINS, "10"));
    EXPECT_EQ(g->getrect(), (KSRectangle{90, 90, 70, 40}));

    // Only invisible children: an empty rectangle at the top-left plus the
    // margins, grown by the margins.
    a->setflag(false, F_VISIBLE);
    // Changing a child's visibility through setflag does not by itself refit the group, so the
    // recomputation is asked for. The corner 90,90 plus the margin of 10 gives an empty rectangle
    // at 100,100, and growing it by 10 on each side gives {90, 90, 20, 20}.
    g->computeminrect(false);
    EXPECT_EQ(g->getminrect(), (KSRectangle{90, 90, 20, 20}));

    // A fixed content rectangle stays when a child is added.
    a->setflag(true, F_VISIBLE);
    ASSERT_TRUE(set(g, P_BOUNDING_RECT, "0,0,300,200"));
    button("B", g, {350, 250, 30, 30});
    EXPECT_EQ(g->getminrect(), (KSRectangle{0, 0, 300, 200}));
    ASSERT_TRUE(set(g, P_BOUNDING_RECT, ""));
    // An empty value ends the fixed rectangle and the group fits its children again: they span 100
    // to 380 across and 100 to 280 down, so with margins 90 to 390 and 90 to 290. The size happens
    // to equal the fixed 300 by 200; the position tells the two apart.
    EXPECT_EQ(g->getminrect(), (KSRectangle{90, 90, 300, 200}));
}

TEST_F(Groups, ScrollingIsClamped) {
    struct Case {
        KSRectangle child;
        uint32_t which;
        const char* value;
        uint32_t hscroll, vscroll;
    } cases[] = {
        // Inner 80 by 80 (scrollbars of 20); content 308 by 158.
        {{0, 0, 300, 150}, P_HSCROLL, "50", 50, 0},
        {{0, 0, 300, 150}, P_HSCROLL, "1000", 228, 0},
        {{0, 0, 300, 150}, P_VSCROLL, "1000", 0, 78},
        {{0, 0, 300, 150}, P_VSCROLL, "0", 0, 0},
        // Content narrower than the inner rectangle always scrolls to 0.
        {{0, 0, 40, 40}, P_HSCROLL, "30", 0, 0},
        {{0, 0, 40, 40}, P_VSCROLL, "30", 0, 0},
    };
    for (const Case& k : cases) {
        KSGroup* g = group("G");
        KSButton* b = button("A", g, k.child);
        // Locked, the group keeps the 100 by 100 given below instead of growing to fit its child,
        // which is what leaves something to scroll.
        ASSERT_TRUE(set(g, P_LOCK_LOC, "true"));
        ASSERT_TRUE(set(g, P_HSCROLLBAR, "true"));
        ASSERT_TRUE(set(g, P_VSCROLLBAR, "true"));
        g->setrect({0, 0, 100, 100});
        g->computeminrect(false);
        KSRectangle before = b->getrect();
        // The setter accepts a value that is too large and clamps it to content minus inner size:
        // 1000 becomes 308 - 80 = 228 across, or 158 - 80 = 78 down. A content of 48 is smaller
        // than 80, so its scroll stays 0.
        ASSERT_TRUE(set(g, k.which, k.value));
        EXPECT_EQ(g->gethscroll(), k.hscroll) << k.value;
        EXPECT_EQ(g->getvscroll(), k.vscroll) << k.value;
        // The children move with the scroll.
        EXPECT_EQ(b->getrect().x, before.x - int32_t(k.hscroll));
        EXPECT_EQ(b->getrect().y, before.y - int32_t(k.vscroll));
        // A scroll below 0 is no number the setter takes.
        EXPECT_FALSE(set(g, P_HSCROLL, "-5"));
        // Removes the group so that the next case starts with a fresh one at scroll 0; once
        // deleted, it is handed to the list of held objects.
        ASSERT_TRUE(g->del());
        ksholddeleted(g);
    }
}

// The style is checked on the button passed to radio(), not on those it clears: C has no radio
// style, yet it goes off when A or B is hilited, while hiliting C itself clears nothing.
TEST_F(Groups, RadioBehaviourUnhilitesEveryOtherButton) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {10, 10, 50, 20});
    KSButton* b = button("B", g, {10, 40, 50, 20});
    KSButton* c = button("C", g, {10, 70, 50, 20});
    ASSERT_TRUE(a->setsprop(387, KSString("radioButton")));  // style
    ASSERT_TRUE(b->setsprop(387, KSString("radioButton")));
    uint32_t cid = card->getid();
    struct Case {
        bool radiobehavior;
        KSControl* hilited;
        bool wanta, wantb, wantc;
    } cases[] = {
        {true, a, true, false, false},
        {true, b, false, true, false},
        {false, a, true, true, true},
        // A button of another style does not act as a radio button.
        {true, c, true, true, true},
    };
    for (const Case& k : cases) {
        // Each case begins with all three on, so a button found off was cleared by this call and
        // not by an earlier case.
        for (KSButton* x : {a, b, c}) x->sethilite(cid, HILITE_TRUE);
        g->setflag(k.radiobehavior, F_RADIO_BEHAVIOR);
        g->radio(cid, k.hilited);
        EXPECT_EQ(a->gethilite(cid) == HILITE_TRUE, k.wanta);
        EXPECT_EQ(b->gethilite(cid) == HILITE_TRUE, k.wantb);
        EXPECT_EQ(c->gethilite(cid) == HILITE_TRUE, k.wantc);
    }
}

TEST_F(Groups, ReleaseOnAPressedRadioButtonUnhilitesTheOthers) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {10, 10, 50, 20});
    KSButton* b = button("B", g, {10, 40, 50, 20});
    for (KSButton* x : {a, b}) ASSERT_TRUE(x->setsprop(387, KSString("radioButton")));
    uint32_t cid = card->getid();
    b->sethilite(cid, HILITE_TRUE);
    // The point 20,20 lies in A, which covers 10 to 60 across and 10 to 30 down. The group needs
    // this mouse focus first, since mdown and mup carry no position.
    ASSERT_TRUE(g->mfocus(20, 20));
    EXPECT_EQ(g->getmfocused(), a);
    g->mdown(1);
    a->setstate(true, CS_MOUSE_DOWN);  // the button's own press
    g->mup(1);
    EXPECT_EQ(b->gethilite(cid), HILITE_FALSE);
}

TEST_F(Groups, TabGroupKeysMoveFocusInside) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {10, 10, 50, 20});
    KSButton* b = button("B", g, {10, 40, 50, 20});
    for (KSButton* x : {a, b}) x->setflag(true, F_TRAVERSAL_ON);
    g->setflag(true, F_TAB_GROUP_BEHAVIOR);
    g->focusin();
    ASSERT_EQ(g->getkfocused(), a);
    // Each step starts from where the one before it ended. With only two buttons every key lands
    // on the other one, so this shows that focus moves and stays inside the group, not which way a
    // key goes.
    struct Step {
        uint32_t key;
        KSControl* want;
    } steps[] = {{0xFF53, b}, {0xFF54, a}, {0xFF51, b}, {0xFF52, a}};
    for (const Step& s : steps) {
        EXPECT_TRUE(g->kdown(KSString(), s.key));
        EXPECT_EQ(g->getkfocused(), s.want) << s.key;
        EXPECT_TRUE(s.want->getstate(CS_KFOCUSED));
    }
    // With the group focused, traversal passes over it as one stop.
    EXPECT_FALSE(g->kfocusnext(false));
    // Losing focus clears both the group's pointer and the child's state flag, yet the group still
    // remembers the child for the next focusin.
    g->focusout();
    EXPECT_EQ(g->getkfocused(), nullptr);
    EXPECT_FALSE(a->getstate(CS_KFOCUSED));
    // The child that had the focus gets it back.
    g->focusin();
    EXPECT_EQ(g->getkfocused(), a);
}

TEST_F(Groups, TabLeavesATabGroupAsOneStop) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {10, 10, 50, 20});
    KSButton* b = button("B", g, {10, 40, 50, 20});
    auto* x = static_cast<KSButton*>(make(OT_BUTTON, "X"));
    for (KSButton* c : {a, b, x}) c->setflag(true, F_TRAVERSAL_ON);
    g->setflag(true, F_TAB_GROUP_BEHAVIOR);
    card->kfocusnext(true);
    ASSERT_EQ(card->getkfocused(), a);
    // The key goes to the group, but the card moves the focus: from A it passes over B, although B
    // takes traversal too, and reaches X.
    EXPECT_TRUE(g->kdown(KSString(), 0xFF09));  // Tab
    EXPECT_EQ(card->getkfocused(), x);
    EXPECT_FALSE(a->getstate(CS_KFOCUSED));
    EXPECT_FALSE(b->getstate(CS_KFOCUSED));
    // Tab again comes back into the group, to the child that had the focus.
    card->kfocusnext(false);
    EXPECT_EQ(card->getkfocused(), a);
}

// Controls are numbered depth first, with a group before its own children: A is 1, Inner 2 and C
// 3. That makes Inner control 2 and C the last control, while C is the second button because
// groups are left out when buttons are counted.
TEST_F(Groups, FindAndCountLookIntoChildren) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {10, 10, 50, 20});
    KSGroup* inner = group("Inner", g);
    KSButton* c = button("C", inner, {100, 100, 40, 20});
    struct Case {
        uint32_t kind;
        std::string text;
        uint32_t type;
        KSObject* want;
    } cases[] = {
        {CT_FIRST, "", OT_BUTTON, a},
        {CT_SECOND, "", OT_BUTTON, c},
        {CT_EXPRESSION, "2", OT_CONTROL, inner},
        {CT_EXPRESSION, "0", OT_CONTROL, nullptr},
        {CT_LAST, "", OT_CONTROL, c},
        {CT_EXPRESSION, "C", OT_BUTTON, c},
        {CT_ID, std::to_string(c->getid()), OT_BUTTON, c},
        {CT_ID, std::to_string(inner->getid()), OT_GROUP, inner},
        {CT_FIRST, "", OT_CARD, nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(g->getchild(k.kind, KSString(k.text), k.type, 0), k.want) << k.kind << " " << k.text;
    uint32_t n = 0;
    EXPECT_TRUE(g->count(OT_BUTTON, 0, nullptr, n));
    EXPECT_EQ(n, 2u);
    // With a stop object the count includes that object: A, Inner, C gives 3. The group's count
    // starts afresh, since n still held 2 from the call before.
    EXPECT_TRUE(g->count(OT_CONTROL, 0, c, n));
    EXPECT_EQ(n, 3u);
    // From the card, a control in a group is found through it.
    EXPECT_EQ(card->getchild(CT_EXPRESSION, KSString("C"), OT_BUTTON, 0), c);
    n = 0;
    // Seen from the card G counts as well, so the total is G, A, Inner and C.
    card->count(OT_CONTROL, 0, nullptr, n);
    EXPECT_EQ(n, 4u);
}

TEST_F(Groups, RelayeringMovesControlsIntoAndOutOfGroups) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {10, 10, 50, 20});
    button("B", g, {10, 40, 50, 20});
    KSControl* x = make(OT_BUTTON, "X");
    // The setting is global and is restored at the end. The checks in between are EXPECT rather
    // than ASSERT, so a failing one does not leave the test before the restore.
    bool kept = KSrelayergrouped;
    KSrelayergrouped = false;
    EXPECT_FALSE(card->relayer(a, 4));
    KSrelayergrouped = true;
    // Layer 2 lies just above the group itself: X becomes its first child.
    EXPECT_TRUE(card->relayer(x, 2));
    EXPECT_EQ(names(g), "X A B");
    EXPECT_EQ(x->getparent(), g);
    // The top layer takes A out of the group, onto the card.
    EXPECT_TRUE(card->relayer(a, 5));
    EXPECT_EQ(names(g), "X B");
    EXPECT_EQ(a->getparent(), card);
    uint32_t layer = 0;
    // Counting up to A gives its layer. The order is now G, X, B, A, so asking for layer 5 put it
    // at 4, the top.
    card->count(OT_CONTROL, 0, a, layer, false);
    EXPECT_EQ(layer, 4u);
    KSrelayergrouped = kept;
}

TEST_F(Groups, DeleteRefusesWhileProtectedOrBusy) {
    KSGroup* g = group("G");
    KSButton* a = button("A", g, {10, 10, 50, 20});
    g->setflag(true, F_GROUP_CANT_DELETE);
    EXPECT_FALSE(g->del());
    EXPECT_EQ(KSeerror->getsvalue().str().substr(0, 4), "347,");
    g->setflag(false, F_GROUP_CANT_DELETE);
    // Drops the error of the refused deletion before the script runs, so that the two failures do
    // not mix.
    KSeerror->clear();
    ASSERT_TRUE(a->setscript(KSString("on ping\n  delete group \"G\"\nend ping\n")));
    // The handler runs in a button inside the group it tries to delete, so the deletion is refused
    // and the message ends in an error; the group must still be on the card afterwards.
    EXPECT_EQ(a->message("ping"), ES_ERROR);
    EXPECT_NE(card->getchild(CT_EXPRESSION, KSString("G"), OT_GROUP, 0), nullptr);
    KSRectangle before = g->getrect();
    EXPECT_TRUE(g->del());
    // Deleted, it keeps its own rectangle for a paste or an undo.
    EXPECT_EQ(g->getrect(), before);
    ksholddeleted(g);
    EXPECT_EQ(card->getchild(CT_EXPRESSION, KSString("G"), OT_GROUP, 0), nullptr);
}

TEST_F(Groups, BackgroundSharedByTwoCards) {
    KSGroup* g = group("G");
    ASSERT_TRUE(g->setsprop(336, KSString("true")));  // backgroundBehavior
    card->setname(KSString("one"));
    KSCard* two = card->clone(true, false);  // a new card takes the backgrounds
    two->setname(KSString("two"));
    uint32_t n = 0;
    EXPECT_TRUE(g->count(OT_CARD, 0, nullptr, n));
    EXPECT_EQ(n, 2u);
    KSExecContext ep;
    ASSERT_TRUE(g->getprop(0, 284, ep, KSString(), false));  // cardNames
    // One name per line, in the order of the cards, for those that show the group.
    EXPECT_EQ(ep.gettext().str(), "one\ntwo");
    EXPECT_EQ(stack->getbackgroundbyordinal(CT_FIRST, KSString()), g);
    EXPECT_EQ(stack->getbackgroundbyordinal(CT_EXPRESSION, KSString("G")), g);
    // Without backgroundBehavior a new card does not take the group.
    g->setflag(true, F_GROUP_NOT_BACKGROUND);
    // The third card does not get the group, so the count of cards below stays at 2.
    card->clone(true, false);
    EXPECT_TRUE(g->count(OT_CARD, 0, nullptr, n));
    EXPECT_EQ(n, 2u);
}

TEST_F(Groups, DrawingClipsChildrenAndBreaksTheBorderForTheLabel) {
    KSGroup* g = group("G");
    KSGroup* inner = group("Inner", g);
    button("A", inner, {100, 100, 50, 20});
    // Adding the button refitted Inner only; G has to be fitted to Inner before its rectangle is
    // used.
    g->computeminrect(false);
    inner->setflag(true, F_OPAQUE);
    ASSERT_TRUE(g->setsprop(422, KSString("L")));  // label
    g->setflag(true, F_OPAQUE | F_SHOW_BORDER);
    ASSERT_TRUE(g->setsprop(229, KSString("1")));  // borderWidth
    ASSERT_TRUE(g->setsprop(406, KSString("true")));  // showName
    // Read after the label and border are set, so that the expected positions start from the
    // rectangle that is really drawn.
    KSRectangle r = g->getrect();
    RecordingContext dc;
    g->draw(&dc, r, false);
    // One fill for each opaque group, the outer first so that it does not cover the inner.
    ASSERT_EQ(dc.fills.size(), 2u);
    EXPECT_EQ(dc.fills[0], r);
    EXPECT_EQ(dc.fills[1], inner->getrect());
    ASSERT_FALSE(dc.clips.empty());
    EXPECT_EQ(dc.clips[0], g->getinnerrect());
    // The top edge stops 6 pixels and the border width in, and goes on
    // past the label (no text width without a screen) and 4 pixels.
    ASSERT_GE(dc.segments.size(), 2u);
    // With a border of 1 the first piece ends at 6 + 1 = 7. The label has width 0 here, so the
    // second piece starts at 7 + 0 + 4 = 11. Both lie on one line below the top of the rectangle,
    // which leaves room for the label.
    EXPECT_EQ(dc.segments[0].x2, r.x + 7);
    EXPECT_EQ(dc.segments[1].x1, r.x + 11);
    EXPECT_EQ(dc.segments[0].y1, dc.segments[1].y1);
    EXPECT_GT(dc.segments[0].y1, r.y);

    // A dirty rectangle off the children draws none of them.
    RecordingContext corner;
    g->draw(&corner, KSRectangle{r.x, r.y, 2, 2}, false);
    // The 2 by 2 corner lies within G's margin, where Inner does not reach, so G's own fill is the
    // only one.
    EXPECT_EQ(corner.fills.size(), 1u);
}

} // namespace

/*
 * Drives the undo list KSundos directly: savestate adds a record for an object, undo hands the
 * records back to their objects, and freestate empties the list. Undoing a move or resize twice
 * reapplies it, so a record stays in the list after its undo. A deletion record also decides what
 * becomes of its control, which dies with the record unless undo has put it back. Several tests
 * destroy objects or empty the list part way, to check that the remaining records still work.
 */
#include "editingfixture.h"

namespace {

using Undo = Editing;

// A control that counts its destructions.
int destroyed = 0;
class Counted : public KSPlainControl {
public:
    Counted() : KSPlainControl(OT_BUTTON, "button") {}
    ~Counted() override { destroyed++; }
};

// The tests pass the result straight to savestate and do not delete it: the list owns the record
// from then on.
KSUndoRecord* record(uint32_t kind, KSRectangle r = {}) {
    auto* u = new KSUndoRecord();
    u->kind = kind;
    u->rect = r;
    return u;
}

TEST_F(Undo, EmptyListAnswersFalseAndSendsNothing) {
    b1->setscript(KSString(logger("undoChanged")));
    EXPECT_FALSE(KSundos->undo());
    EXPECT_EQ(KSundos->getobject(), nullptr);
    EXPECT_EQ(KSundos->getstate(), nullptr);
    EXPECT_EQ(trace(), "");
    KSundos->savestate(b1, record(UNDO_MOVE));
    EXPECT_EQ(trace(), "undoChanged:B1,");
    EXPECT_EQ(KSundos->getobject(), b1);
}

// A move record holds an offset that undo subtracts: from 100, 100 with 30, -5 the control goes to
// 70, 105, and the next undo adds it back. A size record holds a whole rectangle that trades
// places with the current one. A locked control ignores the move both times.
TEST_F(Undo, MovesAndResizesAlternate) {
    struct Case {
        uint32_t kind;
        KSRectangle stored;
        bool locked;
        KSRectangle once, twice;
    };
    const KSRectangle start{100, 100, 20, 10};
    const Case cases[] = {
        {UNDO_MOVE, {30, -5, 0, 0}, false, {70, 105, 20, 10}, start},
        {UNDO_MOVE, {30, -5, 0, 0}, true, start, start},
        {UNDO_SIZE, {1, 2, 3, 4}, false, {1, 2, 3, 4}, start},
    };
    for (const Case& c : cases) {
        b1->setrect(start);
        b1->setflag(c.locked, F_LOCK_LOCATION);
        // Drops the previous row's record, which would otherwise be undone along with this one.
        KSundos->freestate();
        KSundos->savestate(b1, record(c.kind, c.stored));
        EXPECT_TRUE(KSundos->undo());
        EXPECT_EQ(b1->getrect(), c.once) << c.kind;
        EXPECT_TRUE(KSundos->undo());
        EXPECT_EQ(b1->getrect(), c.twice) << c.kind;
    }
}

// The dropped record sits between two others, so this checks that the list is joined up again: one
// undo must still reach both b1 and b2.
TEST_F(Undo, DestroyingAnObjectDropsOnlyItsRecord) {
    KSControl* tmp = make(card, "T");
    KSundos->savestate(b1, record(UNDO_MOVE, {5, 5, 0, 0}));
    KSundos->savestate(tmp, record(UNDO_MOVE, {5, 5, 0, 0}));
    KSundos->savestate(b2, record(UNDO_MOVE, {5, 5, 0, 0}));
    card->removecontrol(tmp, false, true);
    one->removecontrol(tmp);
    delete tmp;
    EXPECT_EQ(KSundos->getobject(), b1);
    KSRectangle r1 = b1->getrect(), r2 = b2->getrect();
    EXPECT_TRUE(KSundos->undo());
    EXPECT_EQ(b1->getrect().x, r1.x - 5);
    EXPECT_EQ(b2->getrect().x, r2.x - 5);
}

TEST_F(Undo, FreeingADeletedControlDestroysIt) {
    destroyed = 0;
    auto* c = new Counted();
    c->setparent(card);
    c->attach(ATTACH_NEW);
    ASSERT_TRUE(c->del());
    KSundos->savestate(c, record(UNDO_DELETE));
    KSundos->freestate();
    EXPECT_EQ(destroyed, 1);

    // Restored, the control belongs to its card again and stays.
    auto* d = new Counted();
    d->setparent(card);
    d->attach(ATTACH_NEW);
    ASSERT_TRUE(d->del());
    KSundos->savestate(d, record(UNDO_DELETE));
    EXPECT_TRUE(KSundos->undo());
    KSundos->freestate();
    // Still 1 from the first control; the restored one was not destroyed when its record was
    // freed.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(d->getparent(), card);
}

TEST_F(Undo, DeletedControlOutlivesNoStack) {
    // A deleted control waiting in the undo list goes with its stack.
    destroyed = 0;
    auto* c = new Counted();
    KSStack* s = newstack("three");
    c->setparent(s->getcurcard());
    c->attach(ATTACH_NEW);
    ASSERT_TRUE(c->del());
    KSundos->savestate(c, record(UNDO_DELETE));
    KSundos->savestate(b1, record(UNDO_MOVE));
    KSdispatcher->removestack(s);
    delete s;
    // Exactly one destruction: both the stack and the undo record could reach the control, and
    // deleting it from each would count 2.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(KSundos->getobject(), b1);
}

TEST_F(Undo, ARecordEmptyingTheListStopsTheWalk) {
    // An undo whose object starts a new action (a handler of its messages
    // can) frees the records still to come.
    class Clearing : public KSPlainControl {
    public:
        Clearing() : KSPlainControl(OT_BUTTON, "button") {}
        void undo(KSUndoRecord*) override { KSundos->freestate(); }
    };
    auto* c = new Clearing();
    c->setparent(card);
    c->attach(ATTACH_NEW);
    KSRectangle r = b1->getrect();
    // Saved first and undone first, so b1's record is freed before its turn and b1 stays where it
    // is.
    KSundos->savestate(c, record(UNDO_MOVE, {5, 5, 0, 0}));
    KSundos->savestate(b1, record(UNDO_MOVE, {5, 5, 0, 0}));
    EXPECT_TRUE(KSundos->undo());
    EXPECT_EQ(b1->getrect(), r);
    EXPECT_FALSE(KSundos->undo());
}

TEST_F(Undo, RestoringIntoASelectionOfAnotherStack) {
    // Selecting the restored control clears a selection of another stack,
    // which empties the list while its records are being undone.
    KSselected->add(b1);
    ASSERT_TRUE(KSselected->del());
    KSselected->add(x);
    EXPECT_TRUE(KSundos->undo());
    // B1 returns to its old first place instead of being added at the end.
    EXPECT_EQ(names(card), "B1 B2 B3");
    EXPECT_EQ(selected(), "B1");
    EXPECT_FALSE(KSundos->undo());
}

} // namespace

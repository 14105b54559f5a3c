/*
 * Drives the global selection, KSselected, with the fixture's buttons, card and second stack, and
 * reads the outcome back as names. selected() shows the selection's order and names(card) the
 * card's layers, so a change to one without the other shows up. Drags follow startmove, moveto,
 * endmove, and deletions and moves are then checked through KSundos, where a second undo redoes.
 * Grid settings, the message lock and the mouse focus are globals that outlive a test, so tests
 * that change them set them back.
 */
#include <vector>

#include "editingfixture.h"
#include "object/group.h"
#include "script/rectangles.h"

namespace {

using Selection = Editing;

// Picks run in order, and an object that cannot share the selection replaces it: in {0, 1, 2} B1
// and B2 gather first, then x from the other stack leaves "X" alone.
TEST_F(Selection, AddingKeepsOneStackOfControls) {
    card->setname(KSString("C"));
    KSObject* objects[] = {b1, b2, x, card};
    struct Case {
        const char* what;
        std::vector<int> picks;  // indexes into objects
        const char* want;
    };
    const Case cases[] = {
        {"second control of the same stack extends", {0, 1}, "B1 B2"},
        {"control of another stack starts anew", {0, 1, 2}, "X"},
        {"after a card, a control starts anew", {3, 0}, "B1"},
        {"selecting twice keeps one entry", {0, 0}, "B1"},
    };
    for (const Case& c : cases) {
        KSselected->clear(false);
        for (int i : c.picks) KSselected->add(objects[i]);
        EXPECT_EQ(selected(), c.want) << c.what;
    }
    // Checks the state after the last case, {0, 0}: x was dropped two cases earlier, and its state
    // bit must have gone with it, while B1 still carries its own.
    EXPECT_FALSE(x->getstate(CS_SELECTED));
    EXPECT_TRUE(b1->getstate(CS_SELECTED));
}

// The buttons log their own name, so the trace shows who was told. Removing B1 tells B1 and not
// the remaining B2, and clear(true) then tells B2.
TEST_F(Selection, MessagesGoToTheChangedObject) {
    for (KSControl* c : {b1, b2}) c->setscript(KSString(logger("selectedObjectChanged")));
    KSselected->add(b1);
    KSselected->add(b2);
    KSselected->remove(b1);
    KSselected->clear(true);
    EXPECT_EQ(trace(), "selectedObjectChanged:B1,selectedObjectChanged:B2,selectedObjectChanged:B1,"
                       "selectedObjectChanged:B2,");
    EXPECT_FALSE(b2->getstate(CS_SELECTED));
    KSselected->replace(b2);
    KSselected->clear(false);
    // The replace and the clear(false) together add one B2 entry to the four before; clear(false)
    // drops the object without a message.
    EXPECT_EQ(trace(), "selectedObjectChanged:B1,selectedObjectChanged:B2,selectedObjectChanged:B1,"
                       "selectedObjectChanged:B2,selectedObjectChanged:B2,");
}

// Objects are added as 3, 1, 2 so that the sorted result cannot come from the order of adding.
// top(b3) brings B3 to the front and keeps B1 before B2; top(x) changes nothing because x is not
// selected.
TEST_F(Selection, SortAndTopOrderTheRing) {
    KSselected->add(b3);
    KSselected->add(b1);
    KSselected->add(b2);
    KSselected->sort();
    EXPECT_EQ(selected(), "B1 B2 B3");
    KSselected->top(b3);
    EXPECT_EQ(selected(), "B3 B1 B2");
    KSselected->top(x);
    EXPECT_EQ(selected(), "B3 B1 B2");
}

TEST_F(Selection, ADestroyedObjectLeavesSilently) {
    b2->setscript(KSString(logger("selectedObjectChanged")));
    KSselected->add(b1);
    KSselected->add(b2);
    // The button leaves the card's layers and the stack's controls before it is deleted, so
    // neither keeps a pointer to freed memory. The selection is not told here: it has to lose B2
    // through the deletion itself.
    card->removecontrol(b2, false, true);
    one->removecontrol(b2);
    KSlockmessages++;
    delete b2;
    KSlockmessages--;
    b2 = nullptr;
    EXPECT_EQ(selected(), "B1");
}

TEST_F(Selection, ADeletedCardLeavesTheSelection) {
    KSCard* second = one->newcard();
    second->resize(400, 300);
    KSselected->add(second);
    ASSERT_TRUE(second->del());
    EXPECT_EQ(KSselected->getfirst(), nullptr);
    // del() takes the card away but does not free it, which is why its state can still be read
    // here.
    EXPECT_FALSE(second->getstate(CS_SELECTED));
    ksholddeleted(second);
}

TEST_F(Selection, CopyLeavesBothSelected) {
    KSselected->add(b1);
    KSselected->add(b2);
    EXPECT_TRUE(KSselected->copy());
    EXPECT_EQ(selected(), "B1 B2");
    EXPECT_EQ(KSclipboard->gettype(), uint32_t(TK_OBJECTS));
    EXPECT_EQ(names(card), "B1 B2 B3");
}

// The pass with cut shows how far a refused cut gets: B1 has already left the selection, B2 is
// still in it, and no control has left the card. A refused copy keeps both selected, yet reports
// the same "can't cut" text.
TEST_F(Selection, CutAndCopyStopAtAPasswordLockedStack) {
    for (bool cut : {true, false}) {
        // The cut pass ends with B2 still selected and a message in the result, so both are
        // cleared before the copy pass.
        KSselected->clear(false);
        KSresultvar->clear();
        one->setpassword(KSString("secret"));
        one->setstate(false, CS_UNLOCKED);
        KSselected->add(b1);
        KSselected->add(b2);
        EXPECT_FALSE(cut ? KSselected->cut() : KSselected->copy());
        EXPECT_EQ(result(), "can't cut object (stack is password protected)");
        EXPECT_EQ(selected(), cut ? "B2" : "B1 B2");
        EXPECT_EQ(names(card), "B1 B2 B3");
        EXPECT_TRUE(KSclipboard->isempty());
    }
    // Once the password was given the same cut goes through.
    one->setstate(true, CS_UNLOCKED);
    // The copy pass left B1 and B2 selected, and adding B1 again makes no second entry. The cut
    // therefore takes both and leaves only B3.
    KSselected->add(b1);
    EXPECT_TRUE(KSselected->cut());
    EXPECT_EQ(names(card), "B3");
    EXPECT_EQ(selected(), "");
}

TEST_F(Selection, DeleteThenUndoRestoresTheLayers) {
    // B3 is picked before B1 so that the "B1 B3" expected after the undo can only be layer order,
    // not the order of picking.
    KSselected->add(b3);
    KSselected->add(b1);
    EXPECT_TRUE(KSselected->del());
    EXPECT_EQ(names(card), "B2");
    EXPECT_EQ(selected(), "");
    EXPECT_TRUE(KSundos->undo());
    EXPECT_EQ(names(card), "B1 B2 B3");
    // They come back, and are selected again, from the lowest layer up.
    EXPECT_EQ(selected(), "B1 B3");
    // Undone again the deletion is redone, and the selection lets go.
    EXPECT_TRUE(KSundos->undo());
    EXPECT_EQ(names(card), "B2");
    EXPECT_EQ(selected(), "");
    // A new action frees the deleted controls for good.
    KSundos->freestate();
    EXPECT_FALSE(KSundos->undo());
    // Both buttons were freed with the undo state, so these pointers must not be used again.
    b1 = b3 = nullptr;
}

TEST_F(Selection, DeleteOfAStackThatCannotBeModified) {
    one->setflag(true, F_CANT_MODIFY);
    KSselected->add(b1);
    // del() returns true although nothing was deleted. The refusal shows only in KSeerror, and
    // since nothing changed there is nothing to undo.
    EXPECT_TRUE(KSselected->del());
    EXPECT_EQ(names(card), "B1 B2 B3");
    EXPECT_EQ(KSeerror->getsvalue().str().substr(0, 3), "347");
    EXPECT_FALSE(KSundos->undo());
}

// B1 is added first and leads: its new corner is snapped, and B2 moves by the same distance
// instead of snapping by itself. In the last case B1 would land at (-16, -16) and snaps to (-10,
// -10), a distance of (-20, -30), which takes B2 from (50, 60) to (30, 30).
TEST_F(Selection, DragMovesEveryObjectBySnappedDistance) {
    struct Case {
        uint8_t grid;
        uint16_t size;
        int16_t tox, toy;
        KSRectangle lead, other;
    };
    // B1 starts at (10, 20), B2 at (50, 60); the drag starts at (15, 25).
    const Case cases[] = {
        {0, 8, 115, 45, {110, 40, 20, 10}, {150, 80, 20, 10}},
        {1, 10, 19, 29, {10, 20, 20, 10}, {50, 60, 20, 10}},   // 14,24 snaps back to 10,20
        {1, 10, 20, 30, {20, 30, 20, 10}, {60, 70, 20, 10}},   // 15,25 rounds up
        {1, 10, -1, -1, {0, 0, 20, 10}, {40, 40, 20, 10}},     // -6 truncates toward zero
        {1, 10, -11, -11, {-10, -10, 20, 10}, {30, 30, 20, 10}},
    };
    uint8_t oldgrid = KSgrid;
    uint16_t oldsize = KSgridsize;
    for (const Case& c : cases) {
        // The previous case moved both buttons, so each case starts again from the same
        // rectangles.
        b1->setrect(KSRectangle{10, 20, 20, 10});
        b2->setrect(KSRectangle{50, 60, 20, 10});
        KSselected->clear(false);
        KSselected->add(b1);
        KSselected->add(b2);
        KSgrid = c.grid;
        KSgridsize = c.size;
        KSselected->startmove(15, 25, false);
        KSselected->moveto(c.tox, c.toy);
        EXPECT_EQ(b1->getrect(), c.lead) << c.tox << "," << c.toy;
        EXPECT_EQ(b2->getrect(), c.other) << c.tox << "," << c.toy;
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so the grid is put back
    // even when a case fails.
    KSgrid = oldgrid;
    KSgridsize = oldsize;
}

TEST_F(Selection, EndOfAMoveRecordsItForUndo) {
    b1->setrect(KSRectangle{10, 20, 20, 10});
    b2->setrect(KSRectangle{50, 60, 20, 10});
    b2->setflag(true, F_LOCK_LOCATION);
    KSselected->add(b1);
    KSselected->add(b2);
    KSselected->startmove(10, 20, false);
    // Nothing has moved yet, so there is nothing to record and endmove() returns false. The drag
    // can still go on: the next moveto uses the same starting point, and (30, 5) takes B1 to (40,
    // 25).
    EXPECT_FALSE(KSselected->endmove());
    KSselected->moveto(40, 25);
    EXPECT_EQ(b2->getrect(), (KSRectangle{50, 60, 20, 10}));
    EXPECT_TRUE(KSselected->endmove());
    EXPECT_TRUE(KSundos->undo());
    EXPECT_EQ(b1->getrect(), (KSRectangle{10, 20, 20, 10}));
    // The second undo redoes the move. B2 was locked in place and stays put through both.
    EXPECT_TRUE(KSundos->undo());
    EXPECT_EQ(b1->getrect(), (KSRectangle{40, 25, 20, 10}));
    EXPECT_EQ(b2->getrect(), (KSRectangle{50, 60, 20, 10}));
}

TEST_F(Selection, OptionDragMovesClonesAndLeavesSources) {
    b1->setrect(KSRectangle{10, 20, 20, 10});
    b2->setrect(KSRectangle{50, 60, 20, 10});
    // The source gets a location lock and the CS_MOVE state to show what its clone does with them:
    // the lock is dropped, so the clone can move, and the state passes from source to clone.
    b1->setflag(true, F_LOCK_LOCATION);
    b1->setstate(true, CS_MOVE);
    KSselected->add(b1);
    KSselected->add(b2);
    KSselected->startmove(10, 20, true);
    // No movement yet: nothing is duplicated.
    KSselected->moveto(10, 20);
    EXPECT_EQ(names(card), "B1 B2 B3");
    KSselected->moveto(110, 220);
    EXPECT_EQ(names(card), "B1 B2 B3 B1 B2");
    EXPECT_EQ(b1->getrect(), (KSRectangle{10, 20, 20, 10}));
    EXPECT_EQ(b2->getrect(), (KSRectangle{50, 60, 20, 10}));
    // The selection now holds the clones in the order of their sources. The drag distance is (100,
    // 200), so the lead goes from (10, 20) to (110, 220) and the other from (50, 60) to (150,
    // 260).
    KSObject* lead = KSselected->getfirst();
    KSObject* other = KSselected->getnext();
    ASSERT_TRUE(lead && other);
    EXPECT_NE(lead, b1);
    EXPECT_EQ(lead->getrect(), (KSRectangle{110, 220, 20, 10}));
    EXPECT_EQ(other->getrect(), (KSRectangle{150, 260, 20, 10}));
    EXPECT_FALSE(lead->getflag(F_LOCK_LOCATION));
    EXPECT_TRUE(lead->getstate(CS_MOVE));
    EXPECT_FALSE(b1->getstate(CS_MOVE) || b1->getstate(CS_SELECTED) || b2->getstate(CS_SELECTED));
    EXPECT_EQ(static_cast<KSObject*>(KSmfocused), lead);
    // A second move moves the same clones.
    KSselected->moveto(120, 220);
    EXPECT_EQ(names(card), "B1 B2 B3 B1 B2");
    EXPECT_TRUE(KSselected->endmove());
    EXPECT_EQ(KSundos->getobject(), lead);
    EXPECT_TRUE(KSundos->undo());
    // Undo puts the clone back on its source's rectangle, where it started; it does not remove the
    // clone.
    EXPECT_EQ(other->getrect(), (KSRectangle{50, 60, 20, 10}));
    // The focus points at a clone, so it is cleared before the test's objects go away.
    KSmfocused = nullptr;
}

TEST_F(Selection, DuplicationSurvivesHandlersThatDeselect) {
    // The message of B1's new clone reaches the card's script, which deselects B2 while the
    // duplication is still walking the selection.
    card->setscript(KSString("on newButton\n  set the selected of button \"B2\" to false\nend newButton\n"));
    KSselected->add(b1);
    KSselected->add(b2);
    KSselected->startmove(0, 0, true);
    KSselected->moveto(100, 100);
    // B2 left the selection before its turn: it has no clone.
    EXPECT_EQ(names(card), "B1 B2 B3 B1");
    EXPECT_EQ(selected(), "B1");
    EXPECT_NE(KSselected->getfirst(), b1);
    EXPECT_FALSE(b2->getstate(CS_SELECTED));
    KSmfocused = nullptr;
}

TEST_F(Selection, GroupingMakesAGroupOfTheSelection) {
    KSselected->add(b2);
    KSselected->group();
    KSObject* g = KSselected->getfirst();
    ASSERT_NE(g, nullptr);
    // The cast below is valid only for a group, so a wrong type must end the test here.
    ASSERT_EQ(g->gettype(), uint32_t(OT_GROUP));
    EXPECT_EQ(b2->getparent(), g);
    EXPECT_EQ(static_cast<KSGroup*>(g)->getfirstchild(), b2);
    EXPECT_EQ(b2->next(), b2);  // a group of one
    // The new group is the top layer and has no name, hence the trailing space.
    EXPECT_EQ(names(card), "B1 B3 ");
    EXPECT_EQ(g->getparent(), card);
}

TEST_F(Selection, GroupingRefusesCardsAndMixedOwners) {
    KSselected->add(card);
    KSselected->group();
    EXPECT_EQ(KSselected->getfirst(), card);
    EXPECT_EQ(names(card), "B1 B2 B3");

    KSselected->clear(false);
    KSselected->add(b1);
    KSselected->add(b2);
    // The parent is swapped by hand to fake a mixed owner, and put back before the checks so that
    // the tree is whole again.
    b2->setparent(one);
    KSselected->group();
    b2->setparent(card);
    EXPECT_EQ(result(), "controls don't have the same owner");
    EXPECT_EQ(selected(), "B1 B2");
    EXPECT_EQ(names(card), "B1 B2 B3");
}

// Ids come in selection order, with a line break between them but none after the last.
TEST_F(Selection, IdsAreLongIdsALine) {
    KSselected->add(b1);
    KSselected->add(b3);
    KSExecContext ep;
    KSselected->getids(ep);
    std::string id1 = std::to_string(b1->getid()), id3 = std::to_string(b3->getid());
    std::string cardid = std::to_string(card->getid());
    EXPECT_EQ(ep.gettext().str(), "button id " + id1 + " of card id " + cardid + " of stack \"one\"\n" +
                                      "button id " + id3 + " of card id " + cardid + " of stack \"one\"");
}

} // namespace

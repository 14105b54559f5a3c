// The selection: the objects selected with the pointer tool or by script.
// It selects and deselects them, drags them together (duplicating them on
// an option-drag), records their moves for undo, and deletes, cuts, copies,
// groups and names them.
#pragma once

#include <cstdint>

#include "script/dllist.h"
#include "script/execcontext.h"

class KSObject;

// One selected object and its offset from the point a drag started at.
// Making a node selects the object; deleting it deselects the object while
// the node still refers to it.
class KSSelectionNode : public KSDLlist {
public:
    explicit KSSelectionNode(KSObject* o);
    ~KSSelectionNode() override;
    KSSelectionNode(const KSSelectionNode&) = delete;
    KSSelectionNode& operator=(const KSSelectionNode&) = delete;

    KSObject* object;
    int16_t dx = 0;
    int16_t dy = 0;
};

class KSSelectionList {
public:
    KSSelectionList() = default;
    ~KSSelectionList();
    KSSelectionList(const KSSelectionList&) = delete;
    KSSelectionList& operator=(const KSSelectionList&) = delete;

    // The first selected object (null when none); getnext walks on from it
    // and answers null after the last.
    KSObject* getfirst();
    KSObject* getnext();
    // Selects one more object; a selection in another stack, or of a card
    // or stack, is cleared first. The status of "selectedObjectChanged".
    KSExecStatus add(KSObject* o);
    // The object becomes the only selected one.
    void replace(KSObject* o);
    // Deselects one object (nothing when it is not selected).
    void remove(KSObject* o);
    // The same without telling the object (it is being destroyed or deleted).
    void forget(KSObject* o);
    // Deselects everything (nothing while a paste runs) and empties the undo
    // list; with send the last deselected object hears of it.
    void clear(bool send);
    // The object's node becomes the first.
    void top(KSObject* o);
    // Orders the selection by layer, bottom first.
    void sort();

    // Dragging: the start point, each new pointer position, and the end,
    // which records the move for undo (false when nothing moved).
    void startmove(int16_t x, int16_t y, bool duplicate);
    void moveto(int16_t x, int16_t y);
    bool endmove();
    // Replaces every selected object by a clone of it; the clone of the
    // given object.
    KSObject* duplicate(KSObject* o);

    bool del();
    bool cut();
    bool copy();
    void group();

    // The long ids of the selected objects, one a line.
    void getids(KSExecContext& ep);
    // The selection's card is drawn again.
    void redraw();

    bool isempty() const { return first == nullptr; }
    bool islocked() const { return locked != 0; }
    void setlocked(bool on) { locked = on ? 1 : 0; }

private:
    KSSelectionNode* find(KSObject* o) const;
    void applymove(int16_t x, int16_t y);

    KSSelectionNode* first = nullptr;
    KSSelectionNode* current = nullptr;
    int16_t startx = 0;
    int16_t starty = 0;
    uint8_t locked = 0;
    uint8_t duplicating = 0;
};

extern KSSelectionList* KSselected;

// Creates the selection; ksselectionclose clears it without a message and
// deletes it.
void ksselectioninit();
void ksselectionclose();
// Installs the hooks through which objects leave the selection and its
// window is redrawn (while there is one).
void ksinstallselectionhooks();

// The undo list: the last editing action, one record per object it touched,
// so that the undo command can revert it (and, undone again, redo it).
#pragma once

#include <cstdint>

#include "script/dllist.h"
#include "script/execcontext.h"
#include "script/rectangles.h"

class KSObject;

// Kinds of undo records.
enum KSUndoKind : uint32_t {
    UNDO_MOVE = 0,          // controls moved: rect.x and rect.y are the offsets
    UNDO_SIZE = 1,          // a control resized: rect is the other rectangle
    UNDO_DELETE = 2,        // a deleted control, held by the record, and its layer
    UNDO_UNDELETE = 3,      // the same control after its deletion was undone
    UNDO_DELETE_TEXT = 4,   // field text: a deleted selection
    UNDO_PASTE_TEXT = 5,    // field text: pasted paragraphs
    UNDO_TYPE_TEXT = 6,     // field text: typed or inserted text
    UNDO_IMAGE = 7,         // an image's selection
};

// The record of one object. The kind decides which fields the object's
// class uses.
struct KSUndoRecord {
    uint32_t kind = UNDO_MOVE;
    KSRectangle rect{};          // moves and resizes
    uint32_t layer = 0;          // a deleted control's layer on its card
    uint32_t first = 0;          // field text: where the change starts and ends
    uint32_t last = 0;
    // Field text: the characters the action inserted (a drop selects them).
    uint32_t length = 0;
    // Field text (kinds 4 to 6): the removed paragraphs, an owned ring.
    KSDLlist* paragraphs = nullptr;
    // Data of the image class (kind 7); it frees that itself (freeundo).
    void* data = nullptr;
};

// A node of the list: the object and its record (owned).
class KSUndonode : public KSDLlist {
public:
    KSUndonode(KSObject* o, KSUndoRecord* r) : object(o), record(r) {}
    // Lets the object free what it keeps outside the record, deletes a
    // deleted control the record holds and the record's paragraphs.
    ~KSUndonode() override;
    KSUndonode(const KSUndonode&) = delete;
    KSUndonode& operator=(const KSUndonode&) = delete;

    KSObject* object;
    KSUndoRecord* record;
};

class KSUndolist {
public:
    KSUndolist() = default;
    ~KSUndolist();
    KSUndolist(const KSUndolist&) = delete;
    KSUndolist& operator=(const KSUndolist&) = delete;

    // Appends a record (ownership passes) for the object and sends
    // "undoChanged" to it.
    KSExecStatus savestate(KSObject* o, KSUndoRecord* r);
    KSObject* getobject() const;
    KSUndoRecord* getstate() const;
    // Undoes (or redoes) the action: every object's undo with its record,
    // in order. False when the list is empty.
    bool undo();
    // Empties the list.
    void freestate();
    // Drops the first record of an object (it is being destroyed).
    void freeobject(KSObject* o);
    bool isempty() const { return nodes == nullptr; }

private:
    void release(KSUndonode* n);

    KSUndonode* nodes = nullptr;
    uint32_t generation = 0;  // changes whenever nodes come or go
    // While undo walks the list the records it is working on must stay:
    // nodes dropped meanwhile wait here until the walk is over.
    uint32_t walking = 0;
    KSUndonode* dropped = nullptr;
};

extern KSUndolist* KSundos;

// Creates the undo list; ksundoclose deletes it.
void ksundoinit();
void ksundoclose();
// Installs the hooks through which objects and cards reach the undo list
// (while there is one).
void ksinstallundohooks();

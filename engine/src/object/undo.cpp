#include "undo.h"

#include "control.h"
#include "object.h"

KSUndolist* KSundos = nullptr;

KSUndonode::~KSUndonode() {
    if (object) object->freeundo(record);
    if (record) {
        switch (record->kind) {
        case UNDO_DELETE:
            // A deleted control lives only in the undo list.
            delete object;
            object = nullptr;
            break;
        case UNDO_DELETE_TEXT:
        case UNDO_PASTE_TEXT:
        case UNDO_TYPE_TEXT:
            while (KSDLlist* p = record->paragraphs) {
                record->paragraphs = p->next() == p ? nullptr : p->next();
                delete p;
            }
            break;
        default:
            break;
        }
        delete record;
    }
}

KSUndolist::~KSUndolist() {
    walking = 0;
    freestate();
    while (dropped) delete dropped->remove(dropped);
}

void KSUndolist::release(KSUndonode* n) {
    if (walking) n->appendto(dropped);
    else delete n;
}

KSExecStatus KSUndolist::savestate(KSObject* o, KSUndoRecord* r) {
    generation++;
    (new KSUndonode(o, r))->appendto(nodes);
    return o->message("undoChanged");
}

KSObject* KSUndolist::getobject() const { return nodes ? nodes->object : nullptr; }

KSUndoRecord* KSUndolist::getstate() const { return nodes ? nodes->record : nullptr; }

bool KSUndolist::undo() {
    if (!nodes) return false;
    // A handler the undo triggers may change the list: the walk stops then.
    uint32_t seen = ++generation;
    walking++;
    KSUndonode* n = nodes;
    do {
        n->object->undo(n->record);
        if (generation != seen) break;
        n = n->nextof<KSUndonode>();
    } while (n != nodes);
    if (--walking == 0)
        while (dropped) delete dropped->remove(dropped);
    return true;
}

void KSUndolist::freestate() {
    if (nodes) generation++;
    while (nodes) release(nodes->remove(nodes));
}

void KSUndolist::freeobject(KSObject* o) {
    if (!nodes) return;
    KSUndonode* n = nodes;
    do {
        if (n->object == o) {
            generation++;
            n->remove(nodes);
            // The object is going away by itself: the node must not delete
            // it again nor ask it to free anything.
            n->object = nullptr;
            release(n);
            break;
        }
        n = n->nextof<KSUndonode>();
    } while (n != nodes);
    // Records of objects inside it (a deleted control of a stack being
    // destroyed) would outlive their owner: they go too.
    bool again = true;
    while (again && nodes) {
        again = false;
        n = nodes;
        do {
            bool inside = false;
            for (KSObject* p = n->object ? n->object->getparent() : nullptr; p && !inside; p = p->getparent())
                inside = p == o;
            if (inside) {
                generation++;
                n->remove(nodes);
                release(n);
                again = true;
                break;
            }
            n = n->nextof<KSUndonode>();
        } while (n != nodes);
    }
}

void ksundoinit() {
    if (!KSundos) KSundos = new KSUndolist();
}

void ksundoclose() {
    // The objects the list frees must not find it through the hooks.
    KSUndolist* undos = KSundos;
    KSundos = nullptr;
    delete undos;
}

void ksinstallundohooks() {
    KSobjecthooks.dropundos = [](KSObject* o) {
        if (KSundos) KSundos->freeobject(o);
    };
    KScontrolhooks.freeundostate = [] {
        if (KSundos) KSundos->freestate();
    };
}

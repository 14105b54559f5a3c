// The end of a drag and drop: the drop goes to the control under the
// pointer (or the card), the source hears "dragEnd", and dragged field
// text is moved or copied by the engine unless a handler took the drop.
#include "card.h"
#include "control.h"
#include "enginestate.h"
#include "fieldservices.h"
#include "globalproperties.h"
#include "object.h"
#include "screen.h"
#include "stack.h"
#include "theme.h"
#include "transfer.h"

namespace {

bool sendhandled(KSObject* o, const char* m) { return o && o->message(m) == ES_NORMAL; }

bool istextsource(KSObject* o) {
    return o && o->gettype() == OT_FIELD && KSfieldservices.isdragsource &&
           KSfieldservices.isdragsource(static_cast<KSControl*>(o));
}

}  // namespace

void KSScreenBase::dodragdrop(KSStack* stack) {
    dragging = false;
    auto finish = [] {
        if (KSdragfrom && KSdragfrom->gettype() == OT_FIELD && KSfieldservices.enddrag)
            KSfieldservices.enddrag(static_cast<KSControl*>(KSdragfrom));
        if (KSdropfield && KSfieldservices.enddrag) KSfieldservices.enddrag(static_cast<KSControl*>(KSdropfield));
        // Emptied without freeing the undo list: the drop stays undoable.
        if (KSdragboard) KSdragboard->purge();
        if (KSscreen) KSscreen->releasetransfer(TRANSFER_DRAG);
        KSdragto = nullptr;
        KSdragfrom = nullptr;
        KSdropfield = nullptr;
    };
    if (!dropaccepted) {
        sendhandled(KSdragfrom, "dragEnd");
        if (stack) stack->resetcursor(true);
        finish();
        return;
    }
    bool endhandled = sendhandled(KSdragfrom, "dragEnd");
    bool movesource = !endhandled && istextsource(KSdragfrom);
    bool mac = KSlookandfeel == LOOK_MACINTOSH || (KStheme && KStheme->getlookandfeel() == LOOK_MACINTOSH);
    bool copykey = (KSmodifierstate & (mac ? MS_OPTION : MS_COMMAND)) != 0;
    if (!stack) {
        finish();
        return;
    }
    dropaccepted = false;
    KSCard* card = stack->getcurcard();
    KSControl* target = card ? card->getmfocused() : nullptr;
    if (!target) {
        KSdragto = card;
        sendhandled(card, "dragDrop");
        sendhandled(KSdragfrom, "dragEnd");
        stack->resetcursor(true);
        finish();
        return;
    }
    KSdragto = target;
    bool textdrop = false;
    if (target->gettype() == OT_FIELD) {
        KSdropfield = target;
        KSdropoffset = 0;
        textdrop = KSfieldservices.droptarget && KSfieldservices.droptarget(target, KSdropoffset);
    }
    bool inserts = !sendhandled(target, "dragDrop") && textdrop;
    // A handler may have deleted the target or the source meanwhile.
    if (KSdragto != target) inserts = false;
    if (inserts && target == KSdragfrom && movesource) {
        // Inside one field the field moves the text itself.
        target->mup(1);
        stack->resetcursor(true);
        finish();
        return;
    }
    if (movesource && !copykey && KSfieldservices.deletedragged)
        KSfieldservices.deletedragged(static_cast<KSControl*>(KSdragfrom));
    if (inserts && KSfieldservices.droptext) KSfieldservices.droptext(target, KSdropoffset);
    else stack->resetcursor(true);
    finish();
}

#include "card.h"

#include "cardlist.h"
#include "objectref.h"

KSCard::~KSCard() {
    while (opened) close();
    while (objrefs) {
        KSObjectRef* r = objrefs;
        r->remove(objrefs);
        delete r;
    }
    while (cdata) {
        KSCdata* d = cdata;
        d->remove(cdata);
        delete d;
    }
    if (KSrecent) KSrecent->deletecard(this);
    if (KScstack) KScstack->deletecard(this);
}

void KSCard::appendref(KSObjectRef* ref) {
    ref->setparent(this);
    ref->appendto(objrefs);
}

KSExecStatus KSCard::handle(uint8_t kind, KSString mname, KSParameter* params, bool pass,
                            bool throughcard) {
    // The card's own step; its background groups join the path with the
    // groups themselves.
    return KSObject::handle(kind, mname, params, pass, throughcard);
}

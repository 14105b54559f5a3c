#include "object/cdatalist.h"

KSCdata* KSCdataList::find(uint32_t cardid) const {
    if (duplicates == 0) {
        auto it = byid.find(cardid);
        return it == byid.end() ? nullptr : it->second;
    }
    if (KSCdata* d = ring) {
        do {
            if (d->getid() == cardid) return d;
            d = d->nextof<KSCdata>();
        } while (d != ring);
    }
    return nullptr;
}

void KSCdataList::learn(KSCdata* d) {
    if (!byid.try_emplace(d->getid(), d).second) duplicates++;
}

void KSCdataList::append(KSCdata* d) {
    d->appendto(ring);
    learn(d);
}

void KSCdataList::prepend(KSCdata* d) {
    d->inserthead(ring);
    learn(d);
}

KSCdata* KSCdataList::remove(KSCdata* d) {
    d->remove(ring);
    if (duplicates != 0) {
        reindex();
    } else {
        auto it = byid.find(d->getid());
        if (it != byid.end() && it->second == d) byid.erase(it);
    }
    return d;
}

void KSCdataList::totop(KSCdata* d) { d->totop(ring); }

void KSCdataList::freeall() {
    while (KSCdata* d = ring) delete d->remove(ring);
    byid.clear();
    duplicates = 0;
}

void KSCdataList::reindex() {
    byid.clear();
    duplicates = 0;
    if (KSCdata* d = ring) {
        do {
            learn(d);
            d = d->nextof<KSCdata>();
        } while (d != ring);
    }
}

/*
 * Keeps records in a ring and, from eight on, a hash index by card id; each change updates the
 * ring, then the count, then the index, since reindex rebuilds from the first two.
 */
#include "object/cdatalist.h"

KSCdata* KSCdataList::walk(uint32_t cardid) const {
    if (KSCdata* d = ring) {
        do {
            if (d->getid() == cardid) return d;
            d = d->nextof<KSCdata>();
        } while (d != ring);
    }
    return nullptr;
}

KSCdata* KSCdataList::find(uint32_t cardid) const {
    // With a shared id the index may hold a later record than the ring's first, as after a
    // prepend.
    if (!indexed || duplicates != 0) return walk(cardid);
    auto it = byid.find(cardid);
    return it == byid.end() ? nullptr : it->second;
}

void KSCdataList::learn(KSCdata* d) {
    if (!byid.try_emplace(d->getid(), d).second) duplicates++;
}

void KSCdataList::append(KSCdata* d) {
    d->appendto(ring);
    count++;
    if (indexed) learn(d);
    else if (count >= INDEXED_FROM) reindex();
}

void KSCdataList::prepend(KSCdata* d) {
    d->inserthead(ring);
    count++;
    if (indexed) learn(d);
    else if (count >= INDEXED_FROM) reindex();
}

KSCdata* KSCdataList::remove(KSCdata* d) {
    d->remove(ring);
    count--;
    if (!indexed) return d;
    // From 8 records down to 7 the index stays and loses one entry; at 3 reindex drops it.
    if (duplicates != 0 || count < INDEXED_FROM / 2) {
        reindex();
    } else {
        auto it = byid.find(d->getid());
        if (it != byid.end() && it->second == d) byid.erase(it);
    }
    return d;
}

// The index needs no change: ids stay the same, and find walks when order matters.
void KSCdataList::totop(KSCdata* d) { d->totop(ring); }

void KSCdataList::freeall() {
    while (KSCdata* d = ring) delete d->remove(ring);
    count = 0;
    // Clears the pointers to the freed records.
    reindex();
}

void KSCdataList::reindex() {
    byid.clear();
    duplicates = 0;
    indexed = ring != nullptr && count >= INDEXED_FROM / 2;
    if (!indexed) return;
    KSCdata* d = ring;
    do {
        learn(d);
        d = d->nextof<KSCdata>();
    } while (d != ring);
}

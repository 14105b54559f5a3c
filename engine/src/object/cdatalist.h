// A control's records for the cards it is on (a field's texts, a button's
// hilites): a ring in the order the control saves them, with an index by
// card id beside it once the ring is long, so that finding a card's record
// does not walk a long ring (a short one is walked: a control on one card
// has one record). Every change of the ring goes through the list.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "object/cardlist.h"

class KSCdataList {
public:
    KSCdataList() = default;
    KSCdataList(const KSCdataList&) = delete;
    KSCdataList& operator=(const KSCdataList&) = delete;
    // The records are the owner's to free (freeall).
    ~KSCdataList() = default;

    KSCdata* head() const { return ring; }
    bool empty() const { return ring == nullptr; }
    // The first record in ring order for that card id, or null.
    KSCdata* find(uint32_t cardid) const;
    // A record (in no ring) joins at the end, or at the front.
    void append(KSCdata* d);
    void prepend(KSCdata* d);
    // Takes a record of the list out, and answers it.
    KSCdata* remove(KSCdata* d);
    // Moves a record of the list to the front.
    void totop(KSCdata* d);
    // Frees every record.
    void freeall();

    // A ring of this many records gets the index; one of fewer than half
    // as many loses it.
    static constexpr uint32_t INDEXED_FROM = 8;

private:
    void learn(KSCdata* d);
    KSCdata* walk(uint32_t cardid) const;
    // Indexes the ring again (after a record that shared its id left, or
    // when it grew long), or drops the index when it is short.
    void reindex();

    KSCdata* ring = nullptr;
    uint32_t count = 0;
    bool indexed = false;
    std::unordered_map<uint32_t, KSCdata*> byid;
    // Records whose id an earlier one has (only a damaged file makes
    // them): while there are any, finding walks the ring.
    uint32_t duplicates = 0;
};

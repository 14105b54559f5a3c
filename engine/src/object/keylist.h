// The keys controls register in turn (mnemonics, menu keys, accelerators),
// kept in the order they came, as a key's lookup takes the first entry
// that matches. A control's entries are found without walking the list
// and leave it without moving the others: the buttons of a card register
// as it opens and leave as it closes, each in turn, and a card of many
// buttons stays linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class KSControl;

template <class E, KSControl* E::*Owner> class KSKeyList {
public:
    void add(const E& e) {
        uint32_t at = uint32_t(slots.size());
        slots.push_back({e, NONE});
        auto [first, fresh] = firsts.try_emplace(e.*Owner, at);
        if (fresh) return;
        uint32_t i = first->second;
        while (slots[i].next != NONE) i = slots[i].next;
        slots[i].next = at;
    }

    // Takes out the control's first entry that match accepts, or with all
    // every one.
    template <class Match> void remove(KSControl* c, Match match, bool all) {
        auto first = firsts.find(c);
        if (first == firsts.end()) return;
        uint32_t before = NONE;
        for (uint32_t i = first->second; i != NONE;) {
            Slot& s = slots[i];
            uint32_t next = s.next;
            if (!match(s.entry)) {
                before = i;
                i = next;
                continue;
            }
            s.entry.*Owner = nullptr;
            s.next = NONE;
            dead++;
            if (before == NONE) first->second = next;
            else slots[before].next = next;
            if (!all) break;
            i = next;
        }
        if (first->second == NONE) firsts.erase(first);
        if (dead > 32 && dead * 2 > slots.size()) compact();
    }

    // The first entry (in the order they came) for which accept answers
    // true, or null.
    template <class Accept> const E* find(Accept accept) const {
        for (const Slot& s : slots)
            if (s.entry.*Owner && accept(s.entry)) return &s.entry;
        return nullptr;
    }
    // The control's first entry, or null.
    E* first(KSControl* c) {
        auto it = firsts.find(c);
        return it == firsts.end() ? nullptr : &slots[it->second].entry;
    }
    // The entries, in order (a copy: what a pressed button runs may change
    // the list).
    std::vector<E> all() const {
        std::vector<E> out;
        out.reserve(slots.size() - dead);
        for (const Slot& s : slots)
            if (s.entry.*Owner) out.push_back(s.entry);
        return out;
    }
    bool empty() const { return firsts.empty(); }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    struct Slot {
        E entry;        // one that left has no control
        uint32_t next;  // the control's next entry
    };

    // Moves the entries left to the front, in order.
    void compact() {
        std::vector<uint32_t> moved(slots.size(), NONE);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < slots.size(); i++)
            if (slots[i].entry.*Owner) moved[i] = kept++;
        for (uint32_t i = 0; i < slots.size(); i++) {
            if (moved[i] == NONE) continue;
            Slot s = slots[i];
            if (s.next != NONE) s.next = moved[s.next];
            slots[moved[i]] = s;
        }
        slots.resize(kept);
        for (auto& [control, first] : firsts) first = moved[first];
        dead = 0;
    }

    std::vector<Slot> slots;
    std::unordered_map<KSControl*, uint32_t> firsts;  // each control's first entry
    std::size_t dead = 0;
};

// Arrays: a hash table of elements keyed by text, shared between values by
// reference counting and copied before a shared table is changed.
//
// The table is not a standard map on purpose: scripts see the key order (the
// keys function, repeat for each, combine of equal keys) and so do stack files,
// so the hash, the bucket choice, front insertion and the doubling rule are
// fixed and must not change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kstring.h"
#include "value.h"

using KSVariableValue = KSValue;

// One node: the header below, then the key bytes and a NUL, in one of the
// table's slabs.
struct KSArrayElement {
    KSArrayElement* next;
    KSVariableValue value;  // format 0 until something is stored
    uint32_t hash;
    uint32_t keylength;

    const char* key() const { return reinterpret_cast<const char*>(this + 1); }
    KSString keystring() const { return KSString(key(), keylength); }
    // The bytes the node takes in its slab.
    static size_t footprint(uint32_t keylength) {
        return (sizeof(KSArrayElement) + size_t(keylength) + 1 + 7) & ~size_t(7);
    }
};

// A block the elements of one table are cut from, one after another; a
// table frees its slabs whole, never one element at a time.
struct KSArraySlab {
    KSArraySlab* next;  // the slab filled before this one
    size_t size;  // bytes of data
    size_t used;
    alignas(8) char data[8];
    // The slab's bytes run past the declared member (the slab is allocated
    // with its whole size): they are reached from the slab's address, not
    // by indexing the eight-byte array.
    char* bytes() { return reinterpret_cast<char*>(this) + offsetof(KSArraySlab, data); }
};

// Smallest and largest index seen in one position of matrix keys.
struct KSExtent {
    uint16_t min;
    uint16_t max;
};

// Matrix state without extents: a table with keys noted; dims then holds one
// of these. With extents present dims is the number of dimensions.
enum : uint8_t { KS_NOT_MATRIX = 0, KS_EXTENTS_STALE = 1, KS_NOTHING_NOTED = 2 };

class KSArray {
public:
    uint32_t refs = 1;
    KSArrayElement** buckets = nullptr;
    uint32_t nbuckets = 0;
    uint32_t nelements = 0;
    uint32_t keybytes = 0;  // sum of key length + 1: the size of the key list
    uint8_t dims = KS_NOTHING_NOTED;
    KSExtent* extents = nullptr;
    KSArraySlab* slabs = nullptr;  // the newest first
    uint64_t deadbytes = 0;        // slab bytes of removed elements
    // The element the last read of an element reference found, and whether
    // that lookup heeded case: a store into the same key straight after
    // (put a[k] + 1 into a[k]) takes it without a second lookup. Cleared by
    // whatever changes which element a lookup finds.
    KSArrayElement* recent = nullptr;
    bool recentcase = false;

    // An empty table of n buckets (at least 1).
    explicit KSArray(uint32_t n);
    KSArray(const KSArray&) = delete;
    KSArray& operator=(const KSArray&) = delete;
    ~KSArray();

    // A deep copy with the same buckets, order, counts and matrix state
    // (element values share their texts). Its reference count is 1.
    KSArray* clone() const;

    // h = h * 9 + lower-cased byte, the byte taken as signed; ASCII case only,
    // so one table serves case-sensitive and case-insensitive lookups.
    static uint32_t hashkey(KSString key) {
        uint32_t h = 0;
        for (uint32_t i = 0; i < key.length; i++)
            h = h * 9u + uint32_t(int32_t(int8_t(kstolower((unsigned char)key.ptr[i]))));
        return h;
    }

    KSArrayElement* find(KSString key, bool casesensitive) const {
        return findhashed(key, hashkey(key), casesensitive);
    }
    KSArrayElement* findhashed(KSString key, uint32_t h, bool casesensitive) const;
    // The lookup of a read that a store may follow: remembers what it found.
    KSArrayElement* findrecent(KSString key, bool casesensitive) {
        KSArrayElement* e = find(key, casesensitive);
        recent = e;
        recentcase = casesensitive;
        return e;
    }
    // Finds or adds (format 0) the element of that key; a new key is noted in
    // the matrix extents while the table is a matrix or nothing is noted yet.
    KSArrayElement* findorcreate(KSString key, bool casesensitive);
    KSArrayElement* findorcreatehashed(KSString key, uint32_t h, bool casesensitive);
    // Adds the element of a key the table lacks (a lookup of that key and
    // case rule just found nothing).
    KSArrayElement* insert(KSString key, uint32_t h, bool casesensitive);
    // Removes the element; the matrix extents become stale.
    bool remove(KSString key, bool casesensitive);
    // Removes every element for which drop(element) is true, keeping the
    // order of the others; the extents become stale when any goes.
    template <class Drop>
    void removeif(Drop drop) {
        bool removed = false;
        for (uint32_t i = 0; i < nbuckets; i++) {
            KSArrayElement** pp = &buckets[i];
            while (KSArrayElement* e = *pp) {
                if (!drop(static_cast<const KSArrayElement*>(e))) {
                    pp = &e->next;
                    continue;
                }
                *pp = e->next;
                unlink(e);
                removed = true;
            }
        }
        if (removed) {
            markstale();
            compactifsparse();
        }
    }
    // Doubles the buckets: old buckets in order, each node to the front of its
    // new bucket.
    void growbuckets();

    // Walking in key order: the node after `node` in its bucket, else the
    // first node of the next non-empty bucket. Start with index 0 and node null.
    KSArrayElement* nextelement(uint32_t& index, const KSArrayElement* node) const;

    // Matrix state. Recomputes stale extents; true when the array has extents
    // and the product of the extents' sizes (64-bit) equals the element count.
    void ensureextents();
    bool isdense();
    // Number of elements a dimension spans.
    uint32_t extentsize(uint32_t d) const { return uint32_t(extents[d].max) - extents[d].min + 1; }
    void markstale();

private:
    void notekey(KSString key);
    void notmatrix();
    // A node of footprint bytes from the newest slab, or a new one.
    void* allocate(size_t footprint);
    // Counts a node out of the table (already out of its bucket chain) and
    // releases its value; its slab bytes stay until the slabs are rebuilt.
    void unlink(KSArrayElement* e);
    // Moves the elements into new slabs when most slab bytes are dead.
    void compactifsparse();
    void freeslabs();
};

// Arrays travel as values (format 4); a value with no table counts as no array.
inline KSArray* ksarrayof(const KSValue& v) { return v.isarray() ? v.array() : nullptr; }

// Arrays: a hash table of elements keyed by text, shared between values by
// reference counting and copied before a shared table is changed.
//
// The table is not a standard map on purpose: scripts see the key order (the
// keys function, repeat for each, combine of equal keys) and so do stack files,
// so the hash, the bucket choice, front insertion and the doubling rule are
// fixed and must not change.
#pragma once

#include <cstdint>

#include "kstring.h"
#include "value.h"

using KSVariableValue = KSValue;

// One node: the header below, then the key bytes and a NUL in the same
// allocation.
struct KSArrayElement {
    KSArrayElement* next;
    KSVariableValue value;  // format 0 until something is stored
    uint32_t hash;
    uint32_t keylength;

    const char* key() const { return reinterpret_cast<const char*>(this + 1); }
    KSString keystring() const { return KSString(key(), keylength); }

    static KSArrayElement* create(KSString key, uint32_t hash);
    static void destroy(KSArrayElement* e);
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
    // Finds or adds (format 0) the element of that key; a new key is noted in
    // the matrix extents while the table is a matrix or nothing is noted yet.
    KSArrayElement* findorcreate(KSString key, bool casesensitive);
    // Removes the element; the matrix extents become stale.
    bool remove(KSString key, bool casesensitive);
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
};

// Arrays travel as values (format 4); a value with no table counts as no array.
inline KSArray* ksarrayof(const KSValue& v) { return v.isarray() ? v.array() : nullptr; }

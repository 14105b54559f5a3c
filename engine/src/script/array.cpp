#include "array.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

void ksretainarray(KSArray* a) { a->refs++; }

void ksreleasearray(KSArray* a) {
    if (--a->refs == 0) delete a;
}

namespace {

// Slabs start small (most tables are) and double up to a size that keeps
// them in the ordinary heap.
constexpr size_t FIRST_SLAB = 256;
constexpr size_t LARGEST_SLAB = 64 * 1024;
// Dead bytes below this never make a table rebuild its slabs.
constexpr uint64_t DEAD_SLACK = 16 * 1024;

// Keys are equal bytes far more often than equal only without regard to
// case: the plain comparison first, eight bytes at a step.
inline bool samebytes(const char* a, const char* b, uint32_t n) {
    uint32_t i = 0;
    for (; n - i >= 8; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb) return false;
    }
    for (; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

inline bool keymatches(const KSArrayElement* e, KSString key, uint32_t h, bool casesensitive) {
    if (e->hash != h || e->keylength != key.length) return false;
    if (samebytes(e->key(), key.ptr, key.length)) return true;
    return !casesensitive && kscomparenocase(e->key(), key.ptr, key.length) == 0;
}

// Every node of a slab in the order it was cut, live or removed.
template <class Visit>
void eachnode(KSArraySlab* slab, Visit visit) {
    for (size_t at = 0; at < slab->used;) {
        auto* e = reinterpret_cast<KSArrayElement*>(slab->bytes() + at);
        at += KSArrayElement::footprint(e->keylength);
        visit(e);
    }
}

}  // namespace

KSArray::KSArray(uint32_t n) : nbuckets(n ? n : 1) { buckets = new KSArrayElement*[nbuckets](); }

KSArray::~KSArray() {
    freeslabs();
    delete[] buckets;
    delete[] extents;
}

// One pass over the slabs in memory order (removed nodes hold no value),
// then each slab freed whole.
void KSArray::freeslabs() {
    while (KSArraySlab* slab = slabs) {
        eachnode(slab, [](KSArrayElement* e) { e->~KSArrayElement(); });
        slabs = slab->next;
        ::operator delete(slab);
    }
}

void* KSArray::allocate(size_t footprint) {
    KSArraySlab* slab = slabs;
    if (!slab || slab->size - slab->used < footprint) {
        size_t size = slab ? (slab->size < LARGEST_SLAB ? slab->size * 2 : LARGEST_SLAB) : FIRST_SLAB;
        if (size < footprint) size = footprint;
        void* mem = ::operator new(offsetof(KSArraySlab, data) + size);
        slab = new (mem) KSArraySlab{slabs, size, 0, {}};
        slabs = slab;
    }
    void* at = slab->bytes() + slab->used;
    slab->used += footprint;
    return at;
}

KSArray* KSArray::clone() const {
    auto* c = new KSArray(nbuckets);
    for (uint32_t i = 0; i < nbuckets; i++) {
        KSArrayElement** tail = &c->buckets[i];
        for (const KSArrayElement* e = buckets[i]; e; e = e->next) {
            auto* n = new (c->allocate(KSArrayElement::footprint(e->keylength)))
                KSArrayElement{nullptr, e->value, e->hash, e->keylength};
            std::memcpy(reinterpret_cast<char*>(n + 1), e->key(), size_t(e->keylength) + 1);
            *tail = n;
            tail = &n->next;
        }
    }
    c->nelements = nelements;
    c->keybytes = keybytes;
    c->dims = dims;
    if (extents) {
        c->extents = new KSExtent[dims];
        std::memcpy(c->extents, extents, sizeof(KSExtent) * dims);
    }
    return c;
}

KSArrayElement* KSArray::findhashed(KSString key, uint32_t h, bool casesensitive) const {
    for (KSArrayElement* e = buckets[h & (nbuckets - 1)]; e; e = e->next)
        if (keymatches(e, key, h, casesensitive)) return e;
    return nullptr;
}

KSArrayElement* KSArray::findorcreate(KSString key, bool casesensitive) {
    // The element a read just found, when this is its key under the same
    // case rule: the lookup would find it again (nothing that could change
    // that has happened since, or recent would be cleared).
    if (recent && recentcase == casesensitive && recent->keylength == key.length &&
        samebytes(recent->key(), key.ptr, key.length))
        return recent;
    return findorcreatehashed(key, hashkey(key), casesensitive);
}

KSArrayElement* KSArray::findorcreatehashed(KSString key, uint32_t h, bool casesensitive) {
    if (KSArrayElement* e = findhashed(key, h, casesensitive)) return e;
    return insert(key, h, casesensitive);
}

KSArrayElement* KSArray::insert(KSString key, uint32_t h, bool casesensitive) {
    if (nelements > nbuckets) growbuckets();
    nelements++;
    // The key first, into the raw bytes after where the header goes.
    char* mem = static_cast<char*>(allocate(KSArrayElement::footprint(key.length)));
    std::memset(mem + sizeof(KSArrayElement) + key.length, 0, 1);
    if (key.length) std::memcpy(mem + sizeof(KSArrayElement), key.ptr, key.length);
    auto* e = new (mem) KSArrayElement{nullptr, KSVariableValue(), h, key.length};
    notekey(key);
    keybytes += key.length + 1;
    KSArrayElement*& head = buckets[h & (nbuckets - 1)];
    e->next = head;
    head = e;
    // First in its chain: a lookup of its own key under this case rule
    // finds it.
    recent = e;
    recentcase = casesensitive;
    return e;
}

void KSArray::unlink(KSArrayElement* e) {
    nelements--;
    keybytes -= e->keylength + 1;
    e->value.clear();
    e->next = nullptr;
    deadbytes += KSArrayElement::footprint(e->keylength);
    recent = nullptr;
}

bool KSArray::remove(KSString key, bool casesensitive) {
    uint32_t h = hashkey(key);
    for (KSArrayElement** pp = &buckets[h & (nbuckets - 1)]; *pp; pp = &(*pp)->next) {
        KSArrayElement* e = *pp;
        if (!keymatches(e, key, h, casesensitive)) continue;
        *pp = e->next;
        unlink(e);
        markstale();
        compactifsparse();
        return true;
    }
    return false;
}

void KSArray::compactifsparse() {
    if (deadbytes < DEAD_SLACK) return;
    uint64_t total = 0;
    for (KSArraySlab* s = slabs; s; s = s->next) total += s->used;
    if (deadbytes * 2 < total) return;
    // The live nodes move to new slabs chain by chain, so every chain keeps
    // its order; the old slabs then hold nothing alive.
    KSArraySlab* old = slabs;
    slabs = nullptr;
    deadbytes = 0;
    recent = nullptr;
    for (uint32_t i = 0; i < nbuckets; i++) {
        KSArrayElement** tail = &buckets[i];
        for (KSArrayElement* e = buckets[i]; e; e = e->next) {
            auto* n = new (allocate(KSArrayElement::footprint(e->keylength))) KSArrayElement{nullptr, std::move(e->value), e->hash, e->keylength};
            std::memcpy(reinterpret_cast<char*>(n + 1), e->key(), size_t(e->keylength) + 1);
            *tail = n;
            tail = &n->next;
        }
    }
    std::swap(old, slabs);
    freeslabs();
    slabs = old;
}

void KSArray::growbuckets() {
    if (nbuckets >= 0x80000000u) return;
    recent = nullptr;  // chains reverse: a lookup without case may find another
    uint32_t n = nbuckets * 2;
    auto** nb = new KSArrayElement*[n]();
    for (uint32_t i = 0; i < nbuckets; i++) {
        KSArrayElement* e = buckets[i];
        while (e) {
            KSArrayElement* next = e->next;
            KSArrayElement*& head = nb[e->hash & (n - 1)];
            e->next = head;
            head = e;
            e = next;
        }
    }
    delete[] buckets;
    buckets = nb;
    nbuckets = n;
}

KSArrayElement* KSArray::nextelement(uint32_t& index, const KSArrayElement* node) const {
    if (node && node->next) return node->next;
    for (uint32_t i = node ? index + 1 : index; i < nbuckets; i++) {
        if (buckets[i]) {
            index = i;
            return buckets[i];
        }
    }
    index = nbuckets;
    return nullptr;
}

// ---- matrix state -------------------------------------------------------------

// One index of a matrix key: decimal digits in their plain form (no sign, no
// leading zero), at most 65535. The plain form matters: the matrix operations
// look elements up by keys they print with "%d", so "01" must not count.
static bool parseindex(const char* s, const char* end, uint16_t& out) {
    if (s == end || end - s > 5 || (*s == '0' && end - s > 1)) return false;
    uint32_t v = 0;
    for (; s < end; s++) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + uint32_t(*s - '0');
    }
    if (v > 0xFFFF) return false;
    out = uint16_t(v);
    return true;
}

void KSArray::notmatrix() {
    delete[] extents;
    extents = nullptr;
    dims = KS_NOT_MATRIX;
}

void KSArray::markstale() {
    delete[] extents;
    extents = nullptr;
    dims = KS_EXTENTS_STALE;
}

void KSArray::notekey(KSString key) {
    if (!extents && dims != KS_NOTHING_NOTED) return;
    const char* s = key.ptr;
    const char* end = key.ptr + key.length;
    uint16_t first[255];
    uint32_t n = 0;
    for (;;) {
        const char* comma = s ? static_cast<const char*>(std::memchr(s, ',', size_t(end - s))) : nullptr;
        const char* stop = comma ? comma : end;
        uint16_t v;
        if (!parseindex(s, stop, v)) return notmatrix();
        if (extents) {
            if (n >= dims) return notmatrix();
            if (v < extents[n].min) extents[n].min = v;
            if (v > extents[n].max) extents[n].max = v;
        } else {
            if (n >= 255) return notmatrix();
            first[n] = v;
        }
        n++;
        if (!comma) break;
        s = comma + 1;
    }
    if (extents) {
        if (n < dims) notmatrix();
        return;
    }
    dims = uint8_t(n);
    extents = new KSExtent[n];
    for (uint32_t i = 0; i < n; i++) extents[i] = {first[i], first[i]};
}

void KSArray::ensureextents() {
    if (extents || dims != KS_EXTENTS_STALE) return;
    dims = KS_NOTHING_NOTED;
    for (uint32_t i = 0; i < nbuckets; i++)
        for (const KSArrayElement* e = buckets[i]; e; e = e->next) {
            notekey(e->keystring());
            if (!extents) return;  // not a matrix after all
        }
}

bool KSArray::isdense() {
    ensureextents();
    if (!extents) return false;
    uint64_t product = 1;
    for (uint32_t d = 0; d < dims; d++) {
        product *= extentsize(d);
        if (product > nelements) return false;
    }
    return product == nelements;
}

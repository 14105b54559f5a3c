#include "array.h"

#include <cstring>
#include <new>

void ksretainarray(KSArray* a) { a->refs++; }

void ksreleasearray(KSArray* a) {
    if (--a->refs == 0) delete a;
}

KSArrayElement* KSArrayElement::create(KSString key, uint32_t hash) {
    void* mem = ::operator new(sizeof(KSArrayElement) + size_t(key.length) + 1);
    auto* e = new (mem) KSArrayElement{nullptr, KSVariableValue(), hash, key.length};
    char* k = reinterpret_cast<char*>(e + 1);
    if (key.length) std::memcpy(k, key.ptr, key.length);
    k[key.length] = '\0';
    return e;
}

void KSArrayElement::destroy(KSArrayElement* e) {
    e->~KSArrayElement();
    ::operator delete(e);
}

KSArray::KSArray(uint32_t n) : nbuckets(n ? n : 1) { buckets = new KSArrayElement*[nbuckets](); }

KSArray::~KSArray() {
    for (uint32_t i = 0; i < nbuckets; i++) {
        KSArrayElement* e = buckets[i];
        while (e) {
            KSArrayElement* next = e->next;
            KSArrayElement::destroy(e);
            e = next;
        }
    }
    delete[] buckets;
    delete[] extents;
}

KSArray* KSArray::clone() const {
    auto* c = new KSArray(nbuckets);
    for (uint32_t i = 0; i < nbuckets; i++) {
        KSArrayElement** tail = &c->buckets[i];
        for (const KSArrayElement* e = buckets[i]; e; e = e->next) {
            KSArrayElement* n = KSArrayElement::create(e->keystring(), e->hash);
            n->value = e->value;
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

static inline bool keymatches(const KSArrayElement* e, KSString key, uint32_t h, bool casesensitive) {
    if (e->hash != h || e->keylength != key.length) return false;
    if (key.length == 0) return true;
    return casesensitive ? std::memcmp(e->key(), key.ptr, key.length) == 0
                         : kscomparenocase(e->key(), key.ptr, key.length) == 0;
}

KSArrayElement* KSArray::findhashed(KSString key, uint32_t h, bool casesensitive) const {
    for (KSArrayElement* e = buckets[h & (nbuckets - 1)]; e; e = e->next)
        if (keymatches(e, key, h, casesensitive)) return e;
    return nullptr;
}

KSArrayElement* KSArray::findorcreate(KSString key, bool casesensitive) {
    uint32_t h = hashkey(key);
    if (KSArrayElement* e = findhashed(key, h, casesensitive)) return e;
    if (nelements > nbuckets) growbuckets();
    nelements++;
    KSArrayElement* e = KSArrayElement::create(key, h);
    notekey(key);
    keybytes += key.length + 1;
    KSArrayElement*& head = buckets[h & (nbuckets - 1)];
    e->next = head;
    head = e;
    return e;
}

bool KSArray::remove(KSString key, bool casesensitive) {
    uint32_t h = hashkey(key);
    for (KSArrayElement** pp = &buckets[h & (nbuckets - 1)]; *pp; pp = &(*pp)->next) {
        KSArrayElement* e = *pp;
        if (!keymatches(e, key, h, casesensitive)) continue;
        *pp = e->next;
        nelements--;
        keybytes -= e->keylength + 1;
        KSArrayElement::destroy(e);
        markstale();
        return true;
    }
    return false;
}

void KSArray::growbuckets() {
    if (nbuckets >= 0x80000000u) return;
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

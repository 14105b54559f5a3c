/*
 * Manages the storage behind values: making, growing and freeing counted text buffers, and
 * switching a value between text, number and array. Setters that copy text fill a new buffer first
 * and pass it to adopt, which releases the old content. Appending and in-place writing touch a
 * buffer only while its count is 1 and copy otherwise, so other holders never see a change. A
 * buffer changed in place also loses its remembered chunk positions.
 */
#include "value.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

const KSString KStruestring("true", 4);
const KSString KSfalsestring("false", 5);
const KSString KSemptystring("", 0);

uint32_t KStextlimit = KS_TEXT_LIMIT;

void kslowertextlimit(const char* setting) {
    // The first character must be a digit because strtoull itself would accept spaces and signs.
    // "500" lowers the limit to 500, "500k" is refused for its tail, and a number too big for
    // strtoull comes back as the largest value, so it fails the comparison.
    if (!setting || *setting < '0' || *setting > '9') return;
    char* end = nullptr;
    unsigned long long n = std::strtoull(setting, &end, 10);
    if (*end == 0 && n < KStextlimit) KStextlimit = uint32_t(n);
}

namespace {
// A big text that is made or grows is about to be written over its new
// room: one call faults those pages in, where touching them one at a time
// costs a trap each.
void prefault(void* block, size_t from, size_t to) {
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down, so only whole pages inside the range are touched: with
    // 4096-byte pages, offsets 100 to 10000 of a page-aligned block become 4096 to 8192, one page.
    uintptr_t start = (uintptr_t(block) + from + page - 1) & ~(page - 1);
    uintptr_t end = (uintptr_t(block) + to) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)from;
    (void)to;
#endif
}
}  // namespace

KSTextBuf* KSTextBuf::alloc(uint32_t capacity) {
    size_t bytes = offsetof(KSTextBuf, data) + size_t(capacity) + 1;
    auto* b = static_cast<KSTextBuf*>(std::malloc(bytes));
    if (!b) throw std::bad_alloc();
    b->refs = 1;
    b->capacity = capacity;
    b->length = 0;
    new (&b->cache) KSChunkCache[2]();
    b->index = nullptr;
    if (bytes >= (size_t(1) << 20)) prefault(b, 0, bytes);
    return b;
}

void KSTextBuf::destroy() {
    if (index) ksfreepieceindex(index);
    std::free(this);
}

KSTextBuf* KSTextBuf::grow(KSTextBuf* b, uint32_t capacity) {
    size_t oldbytes = b ? offsetof(KSTextBuf, data) + size_t(b->capacity) + 1 : 0;
    size_t bytes = offsetof(KSTextBuf, data) + size_t(capacity) + 1;
    auto* n = static_cast<KSTextBuf*>(std::realloc(b, bytes));
    if (!n) throw std::bad_alloc();
    n->capacity = capacity;
    // The cached positions hold addresses in the old block, which realloc may have moved.
    n->invalidate();
    if (bytes >= (size_t(1) << 20) && bytes > oldbytes) prefault(n, oldbytes, bytes);
    return n;
}

KSValue KSValue::text(KSString s) {
    KSValue v;
    v.settext(s);
    return v;
}

KSValue KSValue::statictext(KSString s) {
    KSValue v;
    v.setstatic(s);
    return v;
}

void KSValue::settext(KSString s) {
    if (s.length == 0) {
        setempty();
        return;
    }
    // The copy is finished before adopt drops the old buffer, so s may be a slice of this value's
    // own text.
    KSTextBuf* b = KSTextBuf::alloc(s.length);
    std::memcpy(b->data, s.ptr, s.length);
    b->length = s.length;
    adopt(b, b->data, s.length);
}

void KSValue::settext(KSString s, uint32_t room) {
    uint64_t capacity = uint64_t(s.length) + room;
    // With a limit of 100, 90 bytes and a room of 20 get a capacity of 100, not 110; a text
    // already past the limit gets exactly its own length.
    if (capacity > KStextlimit) capacity = s.length > KStextlimit ? s.length : KStextlimit;
    KSTextBuf* b = KSTextBuf::alloc(uint32_t(capacity));
    if (s.length) std::memcpy(b->data, s.ptr, s.length);
    b->length = s.length;
    adopt(b, b->data, s.length);
}

void KSValue::setboth(KSString s, double n) {
    settext(s);
    fmt = VF_BOTH;
    num = n;
}

void KSValue::setstatic(KSString s) {
    clear();
    ptr = s.ptr ? s.ptr : "";
    len = s.length;
    fmt = VF_STRING;
}

void KSValue::adopt(KSTextBuf* b, const char* p, uint32_t n) {
    drop();
    buf = b;
    arr = nullptr;
    ptr = p;
    len = n;
    fmt = VF_STRING;
    num = 0;
}

void KSValue::setarray(KSArray* a) {
    // Retaining comes before drop, so setting the array this value already holds cannot free it.
    if (a) ksretainarray(a);
    drop();
    buf = nullptr;
    arr = a;
    ptr = "";
    len = 0;
    fmt = VF_ARRAY;
    num = 0;
}

char* KSValue::appendspacemoving(uint32_t n) {
    const bool hadtext = fmt == VF_STRING || fmt == VF_BOTH;
    const uint64_t need = uint64_t(hadtext ? len : 0) + n;
    if (need > KStextlimit) return nullptr;  // checked before anything changes
    if (!hadtext) {
        if (arr) {
            ksreleasearray(arr);
            arr = nullptr;
        }
        len = 0;
    }
    fmt = VF_STRING;
    if (buf && buf->refs == 1 && ptr + len == buf->data + buf->length &&
        uint64_t(buf->length) + n <= buf->capacity) {
        char* at = buf->data + buf->length;
        buf->length += n;
        len += n;
        buf->invalidate();
        return at;
    }
    // Texts that are being appended to usually keep growing (a line built
    // piece by piece): start them with room for a few pieces.
    uint64_t cap = need < 32 ? 32 : need + need / 2;
    // need has passed the limit check, so the clamped capacity still holds it: with a limit of
    // 100, a need of 80 asks for 120 and gets 100.
    if (cap > KStextlimit) cap = KStextlimit;
    if (buf && buf->refs == 1 && ptr == buf->data && len == buf->length) {
        // The whole buffer is ours: let the allocator move it (large blocks
        // are remapped rather than copied).
        buf = KSTextBuf::grow(buf, uint32_t(cap));
        // The block may have moved, so ptr is taken from it again; len is still the old length
        // here and marks where the new bytes start.
        ptr = buf->data;
        char* at = buf->data + len;
        buf->length = uint32_t(need);
        len = uint32_t(need);
        return at;
    }
    KSTextBuf* b = KSTextBuf::alloc(uint32_t(cap));
    if (len) std::memcpy(b->data, ptr, len);
    b->length = uint32_t(need);
    char* at = b->data + len;
    uint32_t newlen = uint32_t(need);
    // Released only after the copy, since ptr may have pointed into this buffer.
    if (buf) buf->release();
    buf = b;
    ptr = b->data;
    len = newlen;
    return at;
}

char* KSValue::mutabletext() {
    if (arr) {
        ksreleasearray(arr);
        arr = nullptr;
        len = 0;
    }
    if (fmt == VF_UNDEFINED) len = 0;
    fmt = VF_STRING;
    // A slice of a buffer that this value alone holds is written where it lies; a shared buffer,
    // or static text with no buffer, is copied below.
    if (buf && buf->refs == 1 && ptr >= buf->data && ptr + len <= buf->data + buf->length) {
        buf->invalidate();
        return const_cast<char*>(ptr);
    }
    KSTextBuf* b = KSTextBuf::alloc(len);
    if (len) std::memcpy(b->data, ptr, len);
    b->length = len;
    if (buf) buf->release();
    buf = b;
    ptr = b->data;
    return b->data;
}

char* KSValue::newtext(uint32_t n) {
    KSTextBuf* b = KSTextBuf::alloc(n);
    b->length = n;
    adopt(b, b->data, n);
    return b->data;
}

// Values: a text shared by reference counting, a cached number, or an array.
//
// A value never borrows storage it does not keep alive: its text is either a
// slice of a reference-counted KSTextBuf (which it holds a reference to) or
// static storage that lives for the whole run (constant texts). Copying a
// value therefore costs a reference count, slicing costs nothing, and no
// evaluation can leave another value pointing at freed storage.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kstring.h"

// Remembered chunk positions of one text (see the chunk code): the last
// delimited piece found, so that walking "line i" for rising i stays linear.
// Valid only for the slice [base, base + baselength) and the delimiter given;
// any in-place write to the buffer clears it.
struct KSChunkCache {
    const char* base = nullptr;
    uint32_t baselength = 0;
    uint32_t index = 0;  // 1-based number of the piece that starts at offset
    uint32_t offset = 0;
    char delimiter = 0;
    uint8_t kind = 0;  // 0 unused
};

// Every so many starts of the delimited pieces of one text, kept once a
// lookup walks far, so that "line k" in any order costs the distance from
// the nearest kept start (see the chunk code). Freed with the cache.
struct KSPieceIndex;
void ksfreepieceindex(KSPieceIndex* index);

struct KSTextBuf {
    uint32_t refs;
    uint32_t capacity;  // bytes of data
    uint32_t length;    // bytes in use; a slice ending here may grow in place
    KSChunkCache cache[2];
    KSPieceIndex* index;
    char data[1];

    static KSTextBuf* alloc(uint32_t capacity);
    // Grows a buffer held by one value only; large buffers move without a copy.
    static KSTextBuf* grow(KSTextBuf* b, uint32_t capacity);
    void retain() { ++refs; }
    void release() {
        if (--refs == 0) destroy();
    }
    // Frees the buffer and what hangs off it (out of line: callers stay small).
    void destroy();
    void invalidate() {
        cache[0].base = nullptr;
        cache[1].base = nullptr;
        if (index) {
            ksfreepieceindex(index);
            index = nullptr;
        }
    }
};

class KSArray;  // a shared hash table of elements, see array.h
void ksretainarray(KSArray* a);
void ksreleasearray(KSArray* a);

// Value formats.
enum KSValueFormat : uint8_t {
    VF_UNDEFINED = 0,  // nothing stored: reads as empty text and the number 0
    VF_STRING = 1,     // text only
    VF_NUMBER = 2,     // number only; its text is made on demand under a numberFormat
    VF_BOTH = 3,       // text and number agree
    VF_ARRAY = 4,
};

// The longest text there can be: lengths are 32-bit, with a little room
// kept below the largest. Growth past it fails (appendspace gives null) and
// leaves the value as it was; the caller reports "text too long".
constexpr uint32_t KS_TEXT_LIMIT = 0xFFFFFFF0u;
// The limit in force: KS_TEXT_LIMIT, or lower for a test run (the
// environment setting KS_TEXT_LIMIT_SETTING read at start-up, or a unit
// test), so that the failure is reached without 4 GB of memory. Buffers
// only ever have room to spare below it.
extern uint32_t KStextlimit;
constexpr const char* KS_TEXT_LIMIT_SETTING = "WM_TEST_TEXT_LIMIT";
// Lowers the limit to the setting's value when it is a count below the
// current one; anything else leaves it.
void kslowertextlimit(const char* setting);

class KSValue {
public:
    KSValue() = default;
    KSValue(const KSValue& o) : buf(o.buf), ptr(o.ptr), len(o.len), fmt(o.fmt), num(o.num), arr(o.arr) {
        if (buf) buf->retain();
        if (arr) ksretainarray(arr);
    }
    KSValue(KSValue&& o) noexcept
        : buf(o.buf), ptr(o.ptr), len(o.len), fmt(o.fmt), num(o.num), arr(o.arr) {
        o.buf = nullptr;
        o.arr = nullptr;
        o.ptr = "";
        o.len = 0;
        o.fmt = VF_UNDEFINED;
    }
    KSValue& operator=(const KSValue& o) {
        if (this != &o) {
            if (o.buf) o.buf->retain();
            if (o.arr) ksretainarray(o.arr);
            drop();
            buf = o.buf;
            ptr = o.ptr;
            len = o.len;
            fmt = o.fmt;
            num = o.num;
            arr = o.arr;
        }
        return *this;
    }
    KSValue& operator=(KSValue&& o) noexcept {
        if (this != &o) {
            drop();
            buf = o.buf;
            ptr = o.ptr;
            len = o.len;
            fmt = o.fmt;
            num = o.num;
            arr = o.arr;
            o.buf = nullptr;
            o.arr = nullptr;
            o.ptr = "";
            o.len = 0;
            o.fmt = VF_UNDEFINED;
        }
        return *this;
    }
    ~KSValue() { drop(); }
    // As the copy's assignment; a number-only value over one that holds no
    // buffer or array is stored in place, with no counts to keep.
    void assign(const KSValue& o) {
        if (o.fmt == VF_NUMBER && !buf && !arr) setnumber(o.num);
        else *this = o;
    }
    // As assign, a value that holds nothing taken as the empty text: how a
    // call's value is taken from the result variable.
    void assigntaken(const KSValue& o) {
        assign(o);
        if (fmt == VF_UNDEFINED) setempty();
    }

    // Builders.
    static KSValue text(KSString s);          // copies s into a new buffer
    static KSValue statictext(KSString s);    // s must live for the whole run
    static KSValue numbervalue(double n) {
        KSValue v;
        v.fmt = VF_NUMBER;
        v.num = n;
        return v;
    }

    uint8_t format() const { return fmt; }
    bool isempty() const { return fmt == VF_UNDEFINED || ((fmt & VF_STRING) && len == 0); }
    bool hastext() const { return fmt == VF_STRING || fmt == VF_BOTH; }
    bool hasnumber() const { return fmt == VF_NUMBER || fmt == VF_BOTH; }
    bool isarray() const { return fmt == VF_ARRAY; }
    double number() const { return num; }
    // The text; only meaningful when hastext().
    KSString textview() const { return KSString(ptr, len); }
    const char* textptr() const { return ptr; }
    uint32_t textlength() const { return len; }
    KSTextBuf* textbuf() const { return buf; }
    KSArray* array() const { return arr; }

    // Setters (each replaces the whole value).
    void clear() {
        drop();
        buf = nullptr;
        arr = nullptr;
        ptr = "";
        len = 0;
        fmt = VF_UNDEFINED;
        num = 0;
    }
    void setempty() {  // the empty text (format 1)
        clear();
        fmt = VF_STRING;
    }
    void setnumber(double n) {
        clear();
        fmt = VF_NUMBER;
        num = n;
    }
    // Text and number together; the text is copied.
    void setboth(KSString s, double n);
    void settext(KSString s);          // copies
    // Copies s into a new text with room for `room` more bytes (less where
    // that would pass the text limit), which appends then fill in place
    // (format 1).
    void settext(KSString s, uint32_t room);
    void setstatic(KSString s);        // borrows static storage, no copy
    void setstaticboth(KSString s, double n) {
        setstatic(s);
        fmt = VF_BOTH;
        num = n;
    }
    // Takes a buffer reference the caller holds (ownership passes).
    void adopt(KSTextBuf* b, const char* p, uint32_t n);
    void setarray(KSArray* a);  // takes a new reference
    // Shares a slice of this value's own text: [start, end).
    void narrow(uint32_t start, uint32_t end) {
        ptr += start;
        len = end - start;
        fmt = VF_STRING;
    }
    // This value as the slice [start, end) of whole's text, sharing its
    // buffer (no reference is taken again when this value shares it
    // already).
    void slice(const KSValue& whole, uint32_t start, uint32_t end) {
        if (buf != whole.buf || arr) *this = whole;
        ptr = whole.ptr + start;
        len = end - start;
        fmt = VF_STRING;
    }
    // Marks the number as valid alongside the current text (after a scan).
    void setnumbertoo(double n) {
        num = n;
        fmt = VF_BOTH;
    }
    // Drops the number: the text is the value.
    void textonly() { fmt = VF_STRING; }

    // Makes room for n more bytes at the end of the text, in place when this
    // value is the buffer's only holder and ends where the buffer's use ends;
    // otherwise the text moves to a new buffer grown geometrically. Returns
    // where the n bytes go; the caller fills them. The value becomes text only.
    // Null when the text would pass KStextlimit: the value is left as it was.
    [[nodiscard]] char* appendspace(uint32_t n) {
        // The common case inline: more text at the end of a buffer this
        // value alone holds, with room left (room is never made past the
        // limit, so no check of it is needed here).
        if (buf && (fmt == VF_STRING || fmt == VF_BOTH) && buf->refs == 1 &&
            ptr + len == buf->data + buf->length && buf->capacity - buf->length >= n) {
            char* at = buf->data + buf->length;
            buf->length += n;
            len += n;
            fmt = VF_STRING;
            buf->invalidate();
            return at;
        }
        return appendspacemoving(n);
    }
    // False, the value unchanged, when the text would pass the limit.
    [[nodiscard]] bool append(KSString s) {
        if (s.length) {
            char* at = appendspace(s.length);
            if (!at) return false;
            std::memcpy(at, s.ptr, s.length);
        } else if (fmt == VF_UNDEFINED) {
            fmt = VF_STRING;
        }
        return true;
    }
    [[nodiscard]] bool appendchar(char c) {
        char* at = appendspace(1);
        if (!at) return false;
        *at = c;
        return true;
    }
    // Gives back the last n bytes of the text (room appendspace made that
    // was not filled).
    void unappend(uint32_t n) {
        if (buf && ptr + len == buf->data + buf->length) buf->length -= n;
        len -= n;
    }
    // Writable text of exactly this value's length, unshared: copies when the
    // buffer is shared (copy on write). The value becomes text only.
    char* mutabletext();
    // Allocates a fresh private text of n bytes (contents undefined).
    char* newtext(uint32_t n);
    // True when this value is the sole holder of a buffer it may write.
    bool ownsbuffer() const { return buf && buf->refs == 1; }

private:
    // appendspace when the text must move or be made.
    char* appendspacemoving(uint32_t n);
    void drop() {
        if (buf) buf->release();
        if (arr) ksreleasearray(arr);
    }

    KSTextBuf* buf = nullptr;
    const char* ptr = "";
    uint32_t len = 0;
    uint32_t fmt = VF_UNDEFINED;
    double num = 0;
    KSArray* arr = nullptr;
};

// The shared constant texts.
extern const KSString KStruestring;
extern const KSString KSfalsestring;
extern const KSString KSemptystring;
inline KSString ksbooltostring(bool b) { return b ? KStruestring : KSfalsestring; }

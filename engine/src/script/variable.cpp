/*
 * Holds a script variable's value as text, number or array, and does reading, storing, array
 * arithmetic, matrix work and the byte form used to save arrays. Arrays are reference-counted
 * tables that several values may share, so changes go through mutablearray, which clones a shared
 * table first. Values travel in and out through the execution context: eval fills ctx.value, and
 * store takes it from there and then updates the environment, the message box or the watch hook
 * where needed. Larger operations build their result in a separate value and move it in at the
 * end, so a failure leaves the variable as it was.
 */
#include "variable.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "debug.h"
#include "error.h"
#include "keywords.h"
#include "numbers.h"

KSWatchVar KSwatchvars[KS_MAX_WATCHVARS];
// While this is zero, or no hook is set, store skips notification, and plain variables take its
// short path.
uint16_t KSnwatchvars = 0;
void (*KSwatchhook)(KSVariable& var, KSExecContext& ctx) = nullptr;
// Works in place on n bytes, so the length fields of a saved array stay right in both directions.
// savearray calls it with unscramble false, loadarray with true.
void (*KSscramblehook)(char* bytes, uint32_t n, const char* key, bool unscramble) = nullptr;

namespace {

// Puts a new table (whose one reference the caller holds) into a value.
void adoptarray(KSValue& v, KSArray* a) {
    // setarray adds the value's own reference, so the caller's is released afterwards. In the
    // other order the count could reach zero and the table would be gone before the value held it.
    v.setarray(a);
    ksreleasearray(a);
}

// The number of an element. Unlike a context's text, an empty element is no
// number here, so arithmetic on an array with holes fails instead of
// inventing zeros.
bool elementnumber(const KSValue& v, double& out, bool convertoctals) {
    if (v.hasnumber()) {
        out = v.number();
        return true;
    }
    return v.hastext() && v.textlength() != 0 && ksstringtonumber(v.textview(), out, convertoctals);
}

// Matrix keys "%d" and "%d,%d".
KSString indexkey(char* buf, uint32_t i) {
    // Ten digits are the most a uint32_t needs, so 12 bytes are enough. The returned key is a view
    // into buf without a NUL and lasts until buf is written again.
    auto r = std::to_chars(buf, buf + 12, i);
    return KSString(buf, uint32_t(r.ptr - buf));
}

// At most 10 digits, a comma and 10 digits, 21 bytes in all. The second conversion may write up to
// 12 bytes after the comma, so callers pass a buffer of 24. Row 2, column 13 gives "2,13".
KSString indexkey(char* buf, uint32_t i, uint32_t j) {
    auto r = std::to_chars(buf, buf + 12, i);
    *r.ptr++ = ',';
    r = std::to_chars(r.ptr, r.ptr + 12, j);
    return KSString(buf, uint32_t(r.ptr - buf));
}

// Errors are signalled through the result: a zero divisor gives an infinity or NaN, which the
// caller must test with isfinite before it stores anything.
double applyoperation(double x, double y, uint32_t operation) {
    switch (operation) {
    case KS_ARRAY_MULTIPLY:
        return x * y;
    case KS_ARRAY_ADD:
        return x + y;
    case KS_ARRAY_SUBTRACT:
        return x - y;
    // Truncates toward zero, so -7 and 2 give -3.5 and then -3. A quotient that is not finite is
    // passed on for the caller to refuse.
    case KS_ARRAY_DIV: {
        double q = x / y;
        return std::isfinite(q) ? std::trunc(q) : q;
    }
    // The quotient is computed just to detect a bad divisor. The remainder takes the sign of x, so
    // -7 and 2 give -1.
    case KS_ARRAY_MOD: {
        double q = x / y;
        return std::isfinite(q) ? std::fmod(x, y) : q;
    }
    default:
        return x / y;
    }
}

// A value's text for output: a number-only value is formatted, not changed.
KSString outputtext(const KSValue& v, KSValue& scratch, const KSExecContext& ctx) {
    // The returned view may point into scratch, so it has to be used before scratch is filled
    // again or goes away.
    if (v.format() == VF_NUMBER) {
        scratch = ctx.numbertext(v.number());
        return scratch.textview();
    }
    return v.hastext() ? v.textview() : KSemptystring;
}

// High byte first, whatever the byte order of the machine: 0x0102 is written as 01 02. loadarray
// reads the 16-bit lengths back the same way.
void put16(std::string& out, uint32_t v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

void put32(std::string& out, uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// Reads what put32 wrote. The caller checks that four bytes are left.
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// One step of a loop over an array: returns the next element, or null at the end, and leaves its
// value in ctx.value. The caller starts with a null node and afterwards passes back the same index
// and the node it was given, as the two together hold the position.
KSArrayElement* ksnextforeach(KSArray* a, uint32_t& index, const KSArrayElement* node, bool ordered,
                              KSExecContext& ctx) {
    if (!a) return nullptr;
    KSArrayElement* e;
    // The comma operator makes ensureextents run before extents and dims are read. With extents 3
    // to 5 the keys "3", "4" and "5" are looked up in turn, and index 6 ends the loop.
    if (ordered && (a->ensureextents(), a->extents) && a->dims == 1) {
        index = node ? index + 1 : a->extents[0].min;
        if (index > a->extents[0].max) return nullptr;
        char buf[24];
        e = a->find(indexkey(buf, index), false);
    } else {
        e = a->nextelement(index, node);
    }
    if (!e) return nullptr;
    switch (e->value.format()) {
    case VF_NUMBER:
        // The number is formatted into the context and the element keeps its number-only form, so
        // a loop does not change the table it walks.
        ctx.value = ctx.numbertext(e->value.number());
        break;
    case VF_UNDEFINED:
        ctx.value.setstaticboth(KSemptystring, 0.0);
        break;
    default:
        ctx.value = e->value;
        break;
    }
    return e;
}

// ---- values ---------------------------------------------------------------------

void KSVariable::setownedname(KSString n) {
    // The copy is made before the old name is freed, because n may be a slice of that old name.
    // The kind is worked out again, since it follows from the name.
    char* copy = new char[n.length + 1];
    if (n.length) std::memcpy(copy, n.ptr, n.length);
    copy[n.length] = '\0';
    delete[] ownedname;
    ownedname = copy;
    name = KSString(copy, n.length);
    special = kindof(name);
}

void KSVariable::destroy() {
    value.clear();
    nameref = nullptr;
    // A name that is not owned stays in place: its bytes belong to someone else, and just the
    // value is dropped.
    if (ownedname) {
        delete[] ownedname;
        ownedname = nullptr;
        name = KSString();
        special = VK_PLAIN;
    }
}

bool KSVariable::settextref(const KSValue& v) {
    nameref = nullptr;
    // An empty value or an array leaves the variable undefined here, not holding an empty text.
    if (v.isempty() || v.isarray()) value.clear();
    else value = v;
    return true;
}

bool KSVariable::settextref(KSString s) {
    nameref = nullptr;
    // The text is referenced and not copied, so its bytes must outlive the value.
    if (s.length) value.setstatic(s);
    else value.clear();
    return true;
}

void KSVariable::dropnameref() {
    // A copy of the name that came back through a store is a value like any
    // other: stores forget the mark, and an edit in place copies the text.
    if (nameref && value.hastext() && value.textptr() == nameref && value.textlength() == name.length)
        value.clear();
    nameref = nullptr;
}

void KSVariable::takearray(KSVariable& other) {
    value.clear();
    // The table moves without a change to its reference count, so a later write does not clone it
    // on account of this transfer.
    if (other.value.isarray()) value = std::move(other.value);
    other.value.clear();
}

// Call this before any change to a table. When others share it, this variable gets a clone and
// they keep the old one, so element pointers fetched earlier still point into the old table and
// must be looked up again. Returns null when the value is not an array and does not create one.
KSArray* KSVariable::mutablearray() {
    if (!value.isarray()) return nullptr;
    KSArray* a = value.array();
    if (a->refs > 1) {
        a = a->clone();
        adoptarray(value, a);
    }
    return a;
}

// ---- reading and writing --------------------------------------------------------

const KSValue KSnothingvalue = [] {
    KSValue v;
    // Carries both an empty text and the number 0, so an undefined variable or a missing element
    // reads well either way without a conversion.
    v.setstaticboth(KSemptystring, 0.0);
    return v;
}();

// With bykey the key is taken from ctx.value, which the result then overwrites. Reading does not
// create the element, and a missing one yields the same value as an undefined variable.
bool KSVariable::eval(KSExecContext& ctx, bool bykey) {
    const KSValue* v = &value;
    if (bykey) {
        KSArray* a = getarray();
        KSArrayElement* e = a ? a->findrecent(ctx.gettext(), ctx.casesensitive) : nullptr;
        v = e ? &e->value : nullptr;
    }
    ctx.value = !v || v->format() == VF_UNDEFINED ? KSnothingvalue : *v;
    return true;
}

// Stores ctx.value, or appends its text, to the whole variable or to the element named by key.
// Returns false with an error recorded when an array is given for an element or the text would
// pass the limit.
bool KSVariable::store(KSExecContext& ctx, KSString key, bool haskey, bool notify, bool append, uint32_t line,
                       uint32_t column) {
    // Whatever is stored from here on is a real value, even if it equals the variable's name, so
    // dropnameref must no longer clear it.
    nameref = nullptr;
    // The common store: the whole value into a variable that only keeps it.
    if (!haskey && !append && special == VK_PLAIN && !(notify && KSnwatchvars && KSwatchhook)) {
        value = ctx.value;
        return true;
    }
    if (ctx.value.isarray()) {
        if (haskey) {
            // Elements hold texts and numbers, not arrays, so a nested array is refused before the
            // table is touched.
            KSeerror->add(EE_ARRAY_KEY, 0, 0, KSString());
            return false;
        }
        value = ctx.value;
        return true;
    }

    // A text that would pass the limit fails before anything changes (no
    // element is made, no text becomes an array).
    KSString appended;
    if (append) {
        appended = ctx.gettext();
        const KSValue* now = &value;
        if (haskey && !(name.length && name.ptr[0] == '$')) {
            KSArray* a = getarray();
            KSArrayElement* e = a ? a->find(key, ctx.casesensitive) : nullptr;
            now = e ? &e->value : nullptr;
        }
        // The 64-bit sum cannot wrap, so two long texts cannot slip under the limit. A number-only
        // target counts as 0 here because its text does not exist yet; the append further down
        // catches that case.
        if ((now && now->hastext() ? now->textlength() : 0) + uint64_t(appended.length) > KStextlimit) {
            KSeerror->addpos(EE_TEXT_TOO_LONG, line, column);
            return false;
        }
    }

    // Environment variables have no elements: their key is ignored.
    KSValue* target = &value;
    KSValue previous;  // the key may be a slice of the text an array replaces
    if (haskey && !(name.length && name.ptr[0] == '$')) {
        // Makes the table private before the element is created, so other values that share it do
        // not see the store. A variable without an array gets a new one and loses its former text
        // or number.
        KSArray* a = mutablearray();
        if (!a) {
            previous = std::move(value);
            a = new KSArray(8);
            adoptarray(value, a);
        }
        target = &a->findorcreate(key, ctx.casesensitive)->value;
    }

    if (append) {
        KSString s = appended;
        // The target must hold text before anything is added to it. An array or undefined target
        // starts out empty, and a number becomes its text first: 5 with "3" appended gives "53".
        if (target->isarray() || target->format() == VF_UNDEFINED) target->setempty();
        else if (target->format() == VF_NUMBER) *target = ctx.numbertext(target->number());
        // In place when the target's buffer is its own; grows geometrically.
        if (!s.length) {
            target->textonly();
        } else if (!target->append(s)) {  // a number's text made it too long
            KSeerror->addpos(EE_TEXT_TOO_LONG, line, column);
            return false;
        }
    } else {
        *target = ctx.value;
    }

    // The process environment is kept in step with the variable. It takes only text, so a number
    // is formatted first, and name.ptr + 1 skips the leading '$'.
    if (special == VK_ENVIRONMENT) {
        if (target->format() == VF_NUMBER) *target = ctx.numbertext(target->number());
        std::string var(name.ptr + 1, name.length - 1);
        std::string text = target->hastext() ? target->textview().str() : std::string();
        setenv(var.c_str(), text.c_str(), 1);
    }
    if (special == VK_MESSAGEBOX) {
        // A copy of the context is passed, so the caller's ctx.value stays as it is.
        KSExecContext shown(ctx);
        shown.value = *target;
        kssetmessagebox(shown);
    }
    if (notify && KSnwatchvars && KSwatchhook) {
        // After an append ctx.value holds just the added piece, so the hook is given the complete
        // new value instead.
        if (append) ctx.value = *target;
        KSwatchhook(*this, ctx);
    }
    return true;
}

// Deletes the whole value, or with bykey the element whose key is in ctx.value. Deleting something
// that does not exist counts as success.
bool KSVariable::deleteelement(KSExecContext& ctx, bool bykey) {
    if (!bykey) {
        value.clear();
        if (special == VK_ENVIRONMENT) unsetenv(std::string(name.ptr + 1, name.length - 1).c_str());
        return true;
    }
    KSArray* a = getarray();
    if (!a) return true;
    KSString key = ctx.gettext();
    if (!a->find(key, ctx.casesensitive)) return true;  // no copy of a shared table for nothing
    a = mutablearray();
    a->remove(key, ctx.casesensitive);
    // A table that has lost its last element is dropped, so the variable becomes undefined instead
    // of staying an empty array.
    if (a->nelements == 0) value.clear();
    return true;
}

// ---- arrays ---------------------------------------------------------------------

void KSVariable::makearray(uint32_t nbuckets) { adoptarray(value, new KSArray(nbuckets)); }

// Without create the element may lie in a table that other values share, so it is for reading.
// With create the table is made private first, but a variable that is not an array still gives
// null: call makearray before.
KSArrayElement* KSVariable::findelement(KSString key, bool casesensitive, bool create) {
    if (!create) {
        KSArray* a = getarray();
        return a ? a->find(key, casesensitive) : nullptr;
    }
    KSArray* a = mutablearray();
    return a ? a->findorcreate(key, casesensitive) : nullptr;
}

void KSVariable::growbuckets() {
    if (KSArray* a = mutablearray()) a->growbuckets();
}

void KSVariable::getkeys(KSExecContext& ctx) const {
    KSArray* a = getarray();
    // An empty table has to leave early, since keybytes - 1 below would wrap around at zero.
    if (!a || a->nelements == 0) {
        ctx.value.setempty();
        return;
    }
    KSValue out;
    // keybytes counts a separator for each key, and the last key has none, hence one less. Keys
    // "a" and "bc" need 2 + 3 - 1 = 4 bytes. They come out in bucket order, unsorted.
    char* p = out.newtext(a->keybytes - 1);
    bool first = true;
    for (uint32_t i = 0; i < a->nbuckets; i++)
        for (const KSArrayElement* e = a->buckets[i]; e; e = e->next) {
            if (!first) *p++ = '\n';
            first = false;
            if (e->keylength) std::memcpy(p, e->key(), e->keylength);
            p += e->keylength;
        }
    ctx.value = std::move(out);
}

// Fills in at most n pointers and returns how many. They point into the table itself, so they last
// no longer than its elements.
uint32_t KSVariable::listelements(const char** keys, uint32_t n) const {
    KSArray* a = getarray();
    uint32_t count = 0;
    if (!a) return 0;
    for (uint32_t i = 0; i < a->nbuckets && count < n; i++)
        for (const KSArrayElement* e = a->buckets[i]; e && count < n; e = e->next) keys[count++] = e->key();
    return count;
}

KSArrayElement* KSVariable::nextelement(uint32_t& index, const KSArrayElement* node) const {
    KSArray* a = getarray();
    return a ? a->nextelement(index, node) : nullptr;
}

KSArrayElement* KSVariable::nextforeach(uint32_t& index, const KSArrayElement* node, bool ordered,
                                        KSExecContext& ctx) const {
    return ksnextforeach(getarray(), index, node, ordered, ctx);
}

bool KSVariable::isdense() {
    KSArray* a = getarray();
    return a && a->isdense();
}

void KSVariable::getextents(KSExecContext& ctx) {
    KSArray* a = getarray();
    // The extents are brought up to date before they are read.
    if (a) a->ensureextents();
    ctx.value.setempty();
    if (!a || !a->extents) return;
    for (uint32_t d = 0; d < a->dims; d++) {
        char buf[24];
        // The two-index key doubles as a "min,max" pair. A matrix with rows 1 to 2 and columns 1
        // to 3 gives "1,2" and then "1,3".
        ctx.concat(indexkey(buf, a->extents[d].min, a->extents[d].max), EC_RETURN, d == 0);
    }
}

void KSVariable::copyarray(const KSValue& other) {
    // Shares the other table; the copy is put off until one of the holders writes. A value that is
    // not an array leaves this variable alone.
    if (other.isarray()) value = other;
}

// Replaces the array by one text of its elements in key order. Undefined elements are left out,
// and a value that is not an array is kept and counts as success. Returns false, with the array
// intact, when the text would be too long.
bool KSVariable::combine(char elementdelimiter, char keydelimiter, KSExecContext& ctx) {
    KSArray* a = getarray();
    if (!a) return true;
    // The element of a record is found from its key, which follows it.
    auto elementof = [](const KSSortRecord& r) { return reinterpret_cast<const KSArrayElement*>(r.text) - 1; };
    std::vector<KSSortRecord> records;
    records.reserve(a->nelements);
    for (uint32_t i = 0; i < a->nbuckets; i++)
        for (const KSArrayElement* e = a->buckets[i]; e; e = e->next) {
            if (e->value.format() == VF_UNDEFINED) continue;
            KSSortRecord r;
            r.text = e->key();
            r.length = e->keylength;
            records.push_back(r);
        }
    if (records.empty()) {
        value.setempty();
        return true;
    }
    kssortrecords(records.data(), uint32_t(records.size()), SORT_ASCENDING, SORT_TEXT);

    // The texts of number-only values, formatted once, one after another;
    // a record keeps where its text starts (in prefix, free once sorted)
    // and its length (in item).
    std::string numbers;
    numbers.reserve(records.size() * 8);
    uint64_t total = 0;
    char buf[KSExecContext::NUMBER_ROOM];
    for (KSSortRecord& r : records) {
        const KSArrayElement* e = elementof(r);
        // Measures first so that the text is allocated once. For a=1 and b=22 with ',' and '=' the
        // sums are 4 and 5, and minus the last delimiter that is 8, the length of "a=1,b=22".
        if (keydelimiter) total += e->keylength + 1;
        total += 1;
        if (e->value.format() == VF_NUMBER) {
            KSString t;
            KSValue wide;
            if (!ctx.numberinto(buf, e->value.number(), t)) {
                wide = ctx.numbertext(e->value.number());
                t = wide.textview();
            }
            r.prefix = numbers.size();
            r.item = t.length;
            numbers.append(t.ptr, t.length);
            total += t.length;
        } else {
            total += e->value.hastext() ? e->value.textlength() : 0;
        }
    }
    total -= 1;  // no delimiter after the last element
    if (total > KStextlimit) return false;  // the array is left as it was
    KSValue out;
    char* p = out.newtext(uint32_t(total));
    for (size_t i = 0; i < records.size(); i++) {
        const KSSortRecord& r = records[i];
        const KSArrayElement* e = elementof(r);
        if (i) *p++ = elementdelimiter;
        // Without a key delimiter the keys are left out: the values alone.
        if (keydelimiter) {
            if (e->keylength) std::memcpy(p, e->key(), e->keylength);
            p += e->keylength;
            *p++ = keydelimiter;
        }
        // A record's position in numbers is an offset and not a pointer, because the string may
        // have moved while it grew.
        KSString t = e->value.format() == VF_NUMBER ? KSString(numbers.data() + r.prefix, r.item)
                                                    : (e->value.hastext() ? e->value.textview() : KSemptystring);
        if (t.length) std::memcpy(p, t.ptr, t.length);
        p += t.length;
    }
    value = std::move(out);
    return true;
}

// Turns the text into an array, cut at elementdelimiter. With a keydelimiter each piece is cut
// again at its first one into key and value; without it the keys count from 1, so "x,y" gives 1=x
// and 2=y.
void KSVariable::split(char elementdelimiter, char keydelimiter) {
    KSValue source = std::move(value);  // element values are slices of its text
    value.clear();
    if (!source.hastext() || source.textlength() == 0) {
        if (!source.isarray()) value = std::move(source);
        return;
    }
    KSValue result;
    KSArray* a = new KSArray(8);
    adoptarray(result, a);
    const char* base = source.textptr();
    const char* end = base + source.textlength();
    const char* p = base;
    uint32_t number = 0;
    char digits[24];
    while (p < end) {
        const char* q = static_cast<const char*>(std::memchr(p, elementdelimiter, size_t(end - p)));
        if (!q) q = end;
        number++;
        KSString key;
        const char* v = p;
        if (keydelimiter) {
            const char* k = static_cast<const char*>(std::memchr(p, keydelimiter, size_t(q - p)));
            // A piece without a key delimiter is all key and gets an empty value. If a key occurs
            // again, the later value replaces the earlier one.
            key = KSString(p, uint32_t((k ? k : q) - p));
            v = k ? k + 1 : q;
        } else {
            key = indexkey(digits, number);
        }
        KSArrayElement* e = a->findorcreate(key, true);
        if (v == q) {
            e->value.setempty();
        } else {
            e->value = source;
            e->value.narrow(uint32_t(v - base), uint32_t(q - base));
        }
        if (q == end) break;
        // A delimiter at the very end adds no empty element, because the loop stops once p reaches
        // end: "x,y," gives two elements.
        p = q + 1;
    }
    value = std::move(result);
}

// Applies the operation to the array with the operand in ctx.value, either a number for all
// elements or an array matched by key. Elements that the other array does not name stay unchanged:
// {1:10, 2:20} divided by {1:5} gives {1:2, 2:20}.
bool KSVariable::arithmetic(KSExecContext& ctx, uint32_t operation) {
    if (!value.isarray()) return false;
    KSValue operand = ctx.value;  // keeps the other array alive
    KSArray* b = ksarrayof(operand);
    double y = 0;
    if (!b) {
        if (!ctx.str2num()) return false;
        y = ctx.value.number();
    }
    // The operand holds its own reference, so if both sides are the same table this makes a clone,
    // and b is read unchanged while a is written.
    KSArray* a = mutablearray();
    bool octals = ctx.convertoctals;

    // Changed elements keep their old values here until the whole operation
    // has succeeded, so a failure half way leaves the array as it was.
    std::vector<std::pair<KSArrayElement*, KSValue>> undo;
    uint16_t error = 0;
    auto apply = [&](KSArrayElement* e, double yv) {
        double x;
        if (!elementnumber(e->value, x, octals)) return false;
        double r = applyoperation(x, yv, operation);
        if (!std::isfinite(r)) {
            // An error code is set for results that are not finite. An element that is missing or
            // not numeric also returns false, but adds no entry to KSeerror.
            error = yv == 0.0 ? EE_ARRAY_DIVIDE_ZERO : EE_ARRAY_RESULT;
            return false;
        }
        // The element pointers stay valid for the undo, as the operation changes values and
        // neither adds nor removes elements.
        undo.emplace_back(e, std::move(e->value));
        e->value.setnumber(r);
        return true;
    };

    bool ok = true;
    uint32_t i = 0;
    if (b) {
        undo.reserve(b->nelements);
        for (KSArrayElement* be = b->nextelement(i, nullptr); be && ok; be = b->nextelement(i, be)) {
            KSArrayElement* e = a->findhashed(be->keystring(), be->hash, false);
            double yv;
            ok = e && elementnumber(be->value, yv, octals) && apply(e, yv);
        }
    } else {
        undo.reserve(a->nelements);
        for (KSArrayElement* e = a->nextelement(i, nullptr); e && ok; e = a->nextelement(i, e))
            ok = apply(e, y);
    }
    if (ok) return true;
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) it->first->value = std::move(it->second);
    if (error) KSeerror->add(error, 0, 0, KSString());
    return false;
}

// Keeps the elements whose keys also occur in the other array; their values stay this array's own.
// Against something that is not an array nothing is left.
void KSVariable::intersect(const KSValue& other) {
    if (!value.isarray()) return;
    KSValue hold = other;
    KSArray* o = ksarrayof(hold);
    if (!o) {
        value.clear();
        return;
    }
    // hold keeps a second reference, so when both are the same table the removal works on a clone
    // and o stays whole for the lookups.
    mutablearray()->removeif([o](const KSArrayElement* e) { return !o->findhashed(e->keystring(), e->hash, false); });
}

// Adds the elements whose keys are missing here. Where both arrays have a key, this array's value
// stays. A variable without an array simply shares the other table.
void KSVariable::unionwith(const KSValue& other) {
    KSValue hold = other;
    KSArray* o = ksarrayof(hold);
    if (!o) return;
    if (!value.isarray()) {
        value = std::move(hold);
        return;
    }
    KSArray* a = mutablearray();
    uint32_t i = 0;
    for (KSArrayElement* e = o->nextelement(i, nullptr); e; e = o->nextelement(i, e))
        if (!a->findhashed(e->keystring(), e->hash, false)) a->findorcreate(e->keystring(), true)->value = e->value;
}

bool KSVariable::accumulate(uint32_t function, uint32_t& count, double& accumulator, double mean,
                            double* records, bool convertoctals) const {
    KSArray* a = getarray();
    if (!a) return true;
    uint32_t i = 0;
    for (KSArrayElement* e = a->nextelement(i, nullptr); e; e = a->nextelement(i, e)) {
        double v;
        // Stops at the first element that is not a number. count and accumulator then already
        // include the elements before it, so the caller must discard them.
        if (!elementnumber(e->value, v, convertoctals)) return false;
        ksaccumulate(function, count, accumulator, v, mean, records);
    }
    return true;
}

bool KSVariable::transpose(const KSValue& source) {
    KSValue hold = source;  // the source may be this variable
    KSArray* s = ksarrayof(hold);
    // Needs a dense matrix of two dimensions. Otherwise it returns false and the variable keeps
    // its value.
    if (!s || !s->isdense() || s->dims != 2) return false;
    KSValue result;
    KSArray* t = new KSArray(s->nelements);
    adoptarray(result, t);
    KSExtent rows = s->extents[0], columns = s->extents[1];
    char from[24], to[24];
    for (uint32_t j = columns.min; j <= columns.max; j++)
        for (uint32_t i = rows.min; i <= rows.max; i++)
            if (KSArrayElement* e = s->find(indexkey(from, i, j), false))
                t->findorcreate(indexkey(to, j, i), true)->value = e->value;
    value = std::move(result);
    return true;
}

bool KSVariable::matrixmultiply(const KSValue& av, const KSValue& bv) {
    KSValue holda = av, holdb = bv;  // either may be this variable
    KSArray* a = ksarrayof(holda);
    KSArray* b = ksarrayof(holdb);
    if (!a || !b || !a->isdense() || !b->isdense() || a->dims != 2 || b->dims != 2) return false;
    // The columns of a must match the rows of b in number: 2 by 3 times 3 by 4 works and gives 2 *
    // 4 = 8 cells. The product is formed in 64 bits so that it cannot wrap before the limit is
    // tested.
    if (a->extentsize(1) != b->extentsize(0)) return false;
    uint64_t cells = uint64_t(a->extentsize(0)) * b->extentsize(1);
    if (cells > 0x7FFFFFFFu) return false;
    KSValue result;
    KSArray* r = new KSArray(uint32_t(cells));
    adoptarray(result, r);
    KSExtent rows = a->extents[0], inner = a->extents[1], columns = b->extents[1];
    char key[24];
    // A missing element counts as 0: dense matrices have none, but the
    // inner indices of b need not start where a's do.
    auto number = [&](KSArray* m, uint32_t i, uint32_t j, double& out) {
        KSArrayElement* e = m->find(indexkey(key, i, j), false);
        if (!e) {
            out = 0;
            return true;
        }
        return elementnumber(e->value, out, false);
    };
    for (uint32_t i = rows.min; i <= rows.max; i++)
        for (uint32_t j = columns.min; j <= columns.max; j++) {
            double sum = 0;
            for (uint32_t k = inner.min; k <= inner.max; k++) {
                double x, y;
                if (!number(a, i, k, x) || !number(b, k, j, y)) return false;
                sum += x * y;
            }
            // The key buffer is shared with the lambda above, so the key of the result is written
            // after the sum is complete.
            r->findorcreate(indexkey(key, i, j), true)->value.setnumber(sum);
        }
    value = std::move(result);
    return true;
}

// ---- array records --------------------------------------------------------------

void KSVariable::savearray(std::string& out, const char* key) const {
    // Writes a 32-bit header, with the element count in the low 30 bits and two flags above, and
    // then for each element a key length, the key with its NUL, a value length and the value. A
    // variable without an array is written as a count of 0.
    KSArray* a = getarray();
    uint32_t count = a ? a->nelements : 0;
    bool wide = false;
    uint32_t i = 0;
    // One value over 65535 bytes switches the whole record to 32-bit value lengths, so this has to
    // be known before the header is written.
    if (a)
        for (KSArrayElement* e = a->nextelement(i, nullptr); e && !wide; e = a->nextelement(i, e))
            wide = e->value.hastext() && e->value.textlength() > 0xFFFF;
    put32(out, (count & 0x3FFFFFFFu) | (key ? 0x80000000u : 0) | (wide ? 0x40000000u : 0));
    if (!a) return;
    bool scramble = key && KSscramblehook;
    // Numbers are written under the default numberFormat, whatever the script set.
    KSExecContext defaults;
    KSValue scratch;
    i = 0;
    for (KSArrayElement* e = a->nextelement(i, nullptr); e; e = a->nextelement(i, e)) {
        // The length byte includes the NUL and holds at most 255, so 254 key bytes are the most
        // that fit.
        uint32_t n = e->keylength > 254 ? 254 : e->keylength;
        out.push_back(char(n + 1));
        size_t at = out.size();
        out.append(e->key(), n);
        out.push_back('\0');
        // The NUL and the lengths stay readable, so loadarray can check the structure before it
        // unscrambles anything.
        if (scramble && n) KSscramblehook(&out[at], n, key, false);
        KSString t = outputtext(e->value, scratch, defaults);
        if (wide) put32(out, t.length);
        else put16(out, t.length);
        at = out.size();
        out.append(t.ptr ? t.ptr : "", t.length);
        if (scramble && t.length) KSscramblehook(&out[at], t.length, key, false);
    }
}

// Reads a record from savearray and moves data and length past it. On an error or an early end
// neither the two nor the variable change. A count of 0 succeeds and leaves the value as it is.
uint32_t KSVariable::loadarray(const char*& data, size_t& length, const char* key,
                               const unsigned char* translate) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t left = length;
    if (left < 4) return KS_ARRAY_READ_EOF;
    uint32_t flags = get32(p);
    p += 4;
    left -= 4;
    uint32_t count = flags & 0x3FFFFFFFu;
    bool wide = flags & 0x40000000u;
    bool unscramble = (flags & 0x80000000u) && key && KSscramblehook;
    if (count != 0) {
        // Every element takes at least its length byte, the key's NUL and
        // the value length: a larger count is a damaged record, and the
        // table is never sized from a count the data cannot hold.
        size_t smallest = wide ? 6 : 4;
        // Division avoids an overflow in the product. With 30 bytes left and 4 per element at
        // least, 7 elements are possible, so a count of 10 is refused.
        if (count > left / smallest) return KS_ARRAY_READ_ERROR;
        // The elements are checked and found first, then put into the table
        // last to first: each chain of the table then holds its elements in
        // the order of the record, so a record read back saves the same bytes
        // and an array keeps its order through a save and an open.
        struct Found {
            const unsigned char* key;
            uint32_t keylength; // with its NUL
            const unsigned char* text;
            uint32_t length;
        };
        std::vector<Found> found;
        found.reserve(count);
        for (uint32_t e = 0; e < count; e++) {
            if (left < 1) return KS_ARRAY_READ_EOF;
            uint32_t n = *p++;
            left--;
            if (n == 0) return KS_ARRAY_READ_ERROR;
            if (left < n) return KS_ARRAY_READ_EOF;
            if (p[n - 1] != '\0') return KS_ARRAY_READ_ERROR;
            const unsigned char* k = p;
            p += n;
            left -= n;
            uint32_t vlength;
            if (wide) {
                if (left < 4) return KS_ARRAY_READ_EOF;
                vlength = get32(p);
                p += 4;
                left -= 4;
            } else {
                if (left < 2) return KS_ARRAY_READ_EOF;
                vlength = uint32_t(p[0]) << 8 | p[1];
                p += 2;
                left -= 2;
            }
            if (vlength > left) return KS_ARRAY_READ_EOF;
            found.push_back(Found{k, n, p, vlength});
            p += vlength;
            left -= vlength;
        }
        uint32_t nbuckets = 8;
        while (nbuckets < count) nbuckets *= 2;
        KSValue result;
        KSArray* a = new KSArray(nbuckets);
        adoptarray(result, a);
        a->dims = KS_NOT_MATRIX;  // no matrix state is noted for arrays read
        char keybuf[256];
        for (size_t i = found.size(); i-- > 0;) {
            const Found& f = found[i];
            uint32_t n = f.keylength;
            std::memcpy(keybuf, f.key, n);
            // Unscrambling comes before translation, since translate maps the real characters of
            // the key. The NUL at the end is left out of both steps.
            if (unscramble && n > 1) KSscramblehook(keybuf, n - 1, key, true);
            if (translate)
                for (uint32_t j = 0; j + 1 < n; j++) keybuf[j] = char(translate[(unsigned char)keybuf[j]]);
            // A key the record repeats keeps its last value, which is put first.
            uint32_t before = a->nelements;
            KSValue& v = a->findorcreate(KSString(keybuf, n - 1), true)->value;
            // An unchanged element count means the key was already there, put in from a later
            // place in the record, and that value stays.
            if (a->nelements == before) continue;
            if (f.length) {
                char* t = v.newtext(f.length);
                std::memcpy(t, f.text, f.length);
                if (unscramble) KSscramblehook(t, f.length, key, true);
            } else {
                v.setempty();
            }
        }
        value = std::move(result);
    }
    data = reinterpret_cast<const char*>(p);
    length = left;
    return KS_ARRAY_READ_OK;
}

// ---- arrays and objects -----------------------------------------------------------

bool (*KSsetobjectprophook)(KSObject* object, uint32_t which, KSExecContext& value) = nullptr;

// Sets a property of the object for each element whose key names one. Keys that are empty, longer
// than the 64 characters the buffer holds, or not a property are passed over.
void KSVariable::setprops(KSExecContext& ctx, KSObject* object) {
    KSArray* a = getarray();
    if (!a || !object || !KSsetobjectprophook) return;
    // The elements are read from a copy: a property set may store into
    // this very variable.
    KSValue held = value;
    KSArray* table = ksarrayof(held);
    KSerrorlock++;
    uint32_t index = 0;
    // The loop walks the held table. If a property set stores into this variable, the store clones
    // because of the second reference, and the walk goes on undisturbed.
    for (const KSArrayElement* e = table->nextelement(index, nullptr); e; e = table->nextelement(index, e)) {
        if (e->keylength == 0 || e->keylength > 64) continue;
        char lower[65];
        for (uint32_t i = 0; i < e->keylength; i++) lower[i] = char(kstolower((unsigned char)e->key()[i]));
        lower[e->keylength] = '\0';
        const KSToken* t = kslookuptoken(KT_FACTOR, lower);
        if (!t || t->type != TT_PROPERTY) continue;
        KSExecContext vc(ctx);
        vc.value = e->value;
        KSsetobjectprophook(object, t->which, vc);
    }
    KSerrorlock--;
}

// Moves elements with keys of the form name[element] into arrays of their own on the chain:
// "style[color]" becomes element "color" of the variable "style". Sets are matched by name without
// regard to case, and a new one goes to the head of the chain, which the caller then owns.
void KSVariable::splitpropsets(KSVariable*& chain) {
    KSArray* a = getarray();
    if (!a) return;
    std::vector<std::string> moved;
    uint32_t index = 0;
    for (const KSArrayElement* e = a->nextelement(index, nullptr); e; e = a->nextelement(index, e)) {
        KSString key = e->keystring();
        const char* open = key.length ? static_cast<const char*>(std::memchr(key.ptr, '[', key.length)) : nullptr;
        if (!open || key.ptr[key.length - 1] != ']' || open == key.ptr + key.length - 1) continue;
        KSString setname(key.ptr, uint32_t(open - key.ptr));
        KSString element(open + 1, uint32_t(key.ptr + key.length - 1 - (open + 1)));
        KSVariable* set = chain;
        while (set && !(set->name.length == setname.length &&
                        (setname.length == 0 || set->name.equalsnocase(setname))))
            set = set->next;
        if (!set) {
            set = new KSVariable();
            set->setownedname(setname);
            set->next = chain;
            chain = set;
        }
        if (!set->isarray()) set->makearray(8);
        set->findelement(element, false, true)->value = e->value;
        // Deletion waits until the walk is over, because removing elements now would upset it. The
        // keys are copied, since their bytes go away with the elements.
        moved.emplace_back(key.ptr, key.length);
    }
    for (const std::string& k : moved) {
        KSExecContext kc;
        // Exact matching makes sure that the moved key goes and not one that differs in case.
        kc.casesensitive = true;
        kc.copysvalue(KSString(k));
        deleteelement(kc, true);
    }
}

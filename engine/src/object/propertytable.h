// Properties kept as plain data: one row per property, found by its id.
//
// KSPropertyTable indexes an array of rows by property id when compiling,
// so a lookup is one array access and a table naming an id twice does not
// compile. The engine-wide settings (globalproperties.cpp) and the object
// classes (KSObject, cards, groups, buttons ...) keep their rows in such
// tables; code remains only for the properties with behaviour of their own.
//
// KSPropRow is the row of an object class: a flag of the object, a number
// or text member, a fixed answer, a property the class refuses, or two small
// functions of the class's own (get and set) for what no kind describes. A
// row may cover a run of ids (the eight colour roles) and may name the
// property under which "the properties of" lists it; each class's table
// lists every property of its list, those its bases answer included.
// ksgetproprow and kssetproprow read and write one; kswriteproprow also does
// what the write triggers: the row's own function when it has one, else a
// redraw of a changed value (unless the row says it does not show).
//
// The engine-wide settings are rows of the same kind (globalproperties.cpp):
// their values are kept outside any object (in globals, or in the running
// handler's context), and what their functions are given as the object is
// the access itself, which knows where the script named the setting.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "script/error.h"
#include "script/errorcodes.h"
#include "script/execcontext.h"
#include "script/numbers.h"

// Every property id is below this.
inline constexpr uint32_t KS_PROPERTY_LIMIT = 512;

namespace kspropertytable {
// Not constant expressions: reaching one while a table is built at compile
// time stops the compilation.
inline void duplicate_property_row() {}
inline void property_id_out_of_range() {}
} // namespace kspropertytable

template <class Row> class KSPropertyTable {
  public:
    template <size_t N> constexpr explicit KSPropertyTable(const Row (&r)[N]) : rows(r), nrows(N) {
        static_assert(N < std::numeric_limits<uint16_t>::max(), "too many rows for the index");
        for (size_t i = 0; i < N; i++) {
            for (uint32_t k = 0; k < spanof(r[i]); k++) {
                uint32_t which = r[i].which + k;
                if (which >= KS_PROPERTY_LIMIT) kspropertytable::property_id_out_of_range();
                if (slot[which] != 0) kspropertytable::duplicate_property_row();
                slot[which] = uint16_t(i + 1);
            }
        }
    }

    // The row of a property, or null when the table has none.
    constexpr const Row* find(uint32_t which) const {
        return which < KS_PROPERTY_LIMIT && slot[which] ? &rows[slot[which] - 1] : nullptr;
    }

    // Each row, in the table's order.
    template <class F> void each(F f) const {
        for (size_t i = 0; i < nrows; i++) f(rows[i]);
    }

  private:
    // Rows with a span cover that many ids; the others one.
    template <class R> static constexpr uint32_t spanof(const R& r) {
        if constexpr (requires { r.span; }) return r.span ? r.span : 1;
        else return 1;
    }

    const Row* rows;
    size_t nrows;
    std::array<uint16_t, KS_PROPERTY_LIMIT> slot{}; // row + 1; 0: none
};

// What the functions of a row are told: the property (the id the script
// named, inside the row's span), where the value is, and the other words of
// the access.
struct KSPropCall {
    uint32_t partid;
    uint32_t which;
    KSExecContext& ep;
    KSString name; // of a write: the name the script gave
    KSString key;
    bool effective;
};

// A listed property: its id and the name "the properties of" gives it.
struct KSListedProp {
    uint32_t which;
    const char* name;
};

// ---- rows of object classes ----

enum KSPropKind : uint8_t {
    PK_FLAG,       // bits of the object's flags: true while set
    PK_EXTRA_FLAG, // bits of the extra flags
    PK_U8,         // an unsigned member: a number the member holds, clamped to the row's range
    PK_U16,
    PK_I8,         // a signed member: a number the member holds, clamped to the row's range
    PK_TEXT,       // a text member
    PK_FIXED,      // a fixed answer (empty without one); a write is accepted and changes nothing
    PK_REFUSED,    // a property the class does not have: the row's error, for reads and writes
    PK_CALL,       // the row's own functions; a missing one hands that way on to the base class
    PK_BOOL,       // a bool member
    PK_BITS16,     // bits of a 16-bit member of the class's own (not the object's flags): true while set
    PK_BITS32,     // bits of a 32-bit member of the class's own
    PK_I16,        // a signed member: a number the member holds, clamped to (or, refusing outside, checked against) the range
    PK_I32,
    PK_U32,        // an unsigned 32-bit member: any number it holds
    PK_CHOICE,     // an 8-bit member read and written as one word of the row's list (the word's index)
    PK_SETTING_BOOL,  // a setting kept in a bool outside any object
    PK_SETTING_U16,   // a whole-number setting: rounded half away from zero, clamped to the range
    PK_SETTING_U32,   // the same in 32 bits (the top of its range read unsigned)
    PK_SETTING_I32,   // the same, signed
    PK_SETTING_REAL,  // a number setting, kept as it is written
    PK_SETTING_TEXT,  // a text setting, its length within the range (the top read unsigned)
    PK_SETTING_COLOR, // a colour setting: three channels from 0 to 255, or a colour name
    PK_SETTING_CODE,  // a word of the row's list (any case) kept as its code; any other text: the last word
    PK_CONTEXT_BOOL,  // a flag of the running handler's context
    PK_CONTEXT_U16,   // a whole number of the running handler's context, as PK_SETTING_U16
};

enum : uint8_t {
    PO_NEGATE = 0x1,    // a flag that reads true while its bits are clear
    PO_NO_REDRAW = 0x2, // the property does not show: a write needs no redraw
    PO_READ_BY_BASE = 0x4, // the row is for writes only: a read goes on to the base class
    PO_REFUSE_OUTSIDE = 0x8, // a number outside the row's range fails with the row's error instead of clamping
    PO_UNKEPT = 0x10,          // a setting that keeps nothing: a value is checked and dropped; reads the answer
    PO_EMPTY_WHEN_ZERO = 0x20, // a whole-number setting that reads empty while 0
};

struct KSColor;

template <class C> struct KSPropRow {
    uint16_t which = 0;
    KSPropKind kind = PK_FIXED;
    uint8_t options = 0;
    uint16_t code = 0; // the error of a value that is no boolean or number
    uint32_t bits = 0; // of a flag
    int32_t min = 0;   // the range of a number
    int32_t max = 0;
    // The numbers a write takes at all: by default those the member (or
    // setting) holds. One outside fails with the row's error, never wraps
    // or clamps; one inside is then clamped to min..max.
    int64_t lo = 0;
    int64_t hi = 0;
    union Member {
        std::nullptr_t none = nullptr;
        uint8_t C::*u8;
        uint16_t C::*u16;
        int8_t C::*i8;
        int16_t C::*i16;
        int32_t C::*i32;
        uint32_t C::*u32;
        bool C::*b;
        std::string C::*text;
        // Where a setting is kept.
        bool* gbool;
        uint16_t* gu16;
        uint32_t* gu32;
        int32_t* gi32;
        double* greal;
        std::string* gtext;
        KSColor* gcolor;
        bool KSExecContext::*ctxbool;
        uint16_t KSExecContext::*ctxu16;
    } member{};
    const char* fixed = nullptr; // the answer of PK_FIXED
    const char* const* words = nullptr; // the list of PK_CHOICE and PK_SETTING_CODE
    const uint16_t* codes = nullptr;    // the codes kept for the words of PK_SETTING_CODE
    // What a write triggers once the value is kept, told whether it changed;
    // in place of the redraw.
    using Written = void (*)(C& o, bool changed);
    Written written = nullptr;
    // The functions of PK_CALL: each answers true, or false after adding
    // an execution error.
    using Get = bool (*)(C& o, KSPropCall& c);
    using Set = bool (*)(C& o, KSPropCall& c);
    Get get = nullptr;
    Set set = nullptr;
    uint8_t span = 1;            // the row covers ids which to which + span - 1
    const char* listed = nullptr; // the name "the properties of" gives it; null: not listed
    const char* alsolisted = nullptr; // a second name it is listed under as well

    // The rows: flags read and write booleans (EE_OBJECT_BOOLEAN), numbers
    // take EE_OBJECT_NUMBER unless a code is given.
    static constexpr KSPropRow flag(uint16_t which, uint32_t bits, uint8_t options = 0) {
        KSPropRow r = make(which, PK_FLAG, EE_OBJECT_BOOLEAN);
        r.bits = bits;
        r.options = options;
        return r;
    }
    static constexpr KSPropRow extraflag(uint16_t which, uint8_t bits, uint8_t options = 0) {
        KSPropRow r = flag(which, bits, options);
        r.kind = PK_EXTRA_FLAG;
        return r;
    }
    static constexpr KSPropRow u8(uint16_t which, uint8_t C::*m, uint16_t code = EE_OBJECT_NUMBER,
                                  int32_t max = std::numeric_limits<uint16_t>::max()) {
        KSPropRow r = make(which, PK_U8, code);
        r.max = max;
        r.member.u8 = m;
        return r;
    }
    static constexpr KSPropRow u16(uint16_t which, uint16_t C::*m, uint16_t code = EE_OBJECT_NUMBER) {
        KSPropRow r = make(which, PK_U16, code);
        r.max = std::numeric_limits<uint16_t>::max();
        r.member.u16 = m;
        return r;
    }
    static constexpr KSPropRow i8(uint16_t which, int8_t C::*m, uint16_t code = EE_OBJECT_NUMBER) {
        KSPropRow r = make(which, PK_I8, code);
        r.min = std::numeric_limits<int8_t>::min();
        r.max = std::numeric_limits<int8_t>::max();
        r.member.i8 = m;
        return r;
    }
    static constexpr KSPropRow text(uint16_t which, std::string C::*m) {
        KSPropRow r = make(which, PK_TEXT, 0);
        r.member.text = m;
        return r;
    }
    static constexpr KSPropRow boolean(uint16_t which, bool C::*m) {
        KSPropRow r = make(which, PK_BOOL, EE_OBJECT_BOOLEAN);
        r.member.b = m;
        return r;
    }
    // Bits of a member of the class's own flags.
    static constexpr KSPropRow memberbits(uint16_t which, uint16_t C::*m, uint16_t bits, uint8_t options = 0) {
        KSPropRow r = make(which, PK_BITS16, EE_OBJECT_BOOLEAN);
        r.member.u16 = m;
        r.bits = bits;
        r.options = options;
        return r;
    }
    static constexpr KSPropRow memberbits(uint16_t which, uint32_t C::*m, uint32_t bits, uint8_t options = 0) {
        KSPropRow r = make(which, PK_BITS32, EE_OBJECT_BOOLEAN);
        r.member.u32 = m;
        r.bits = bits;
        r.options = options;
        return r;
    }
    static constexpr KSPropRow i16(uint16_t which, int16_t C::*m, uint16_t code = EE_OBJECT_NUMBER) {
        KSPropRow r = make(which, PK_I16, code);
        r.min = std::numeric_limits<int16_t>::min();
        r.max = std::numeric_limits<int16_t>::max();
        r.member.i16 = m;
        return r;
    }
    static constexpr KSPropRow i32(uint16_t which, int32_t C::*m, uint16_t code = EE_OBJECT_NUMBER) {
        KSPropRow r = make(which, PK_I32, code);
        r.min = std::numeric_limits<int32_t>::min();
        r.max = std::numeric_limits<int32_t>::max();
        r.member.i32 = m;
        return r;
    }
    static constexpr KSPropRow u32(uint16_t which, uint32_t C::*m, uint16_t code = EE_OBJECT_NUMBER) {
        KSPropRow r = make(which, PK_U32, code);
        r.max = int32_t(std::numeric_limits<uint32_t>::max()); // read unsigned
        r.member.u32 = m;
        return r;
    }
    // A word of a list kept as its index; a word not in the list fails with
    // the row's error. The list ends with a null.
    static constexpr KSPropRow choice(uint16_t which, uint8_t C::*m, const char* const* list, uint16_t code) {
        KSPropRow r = make(which, PK_CHOICE, code);
        r.member.u8 = m;
        r.words = list;
        return r;
    }
    static constexpr KSPropRow answer(uint16_t which, const char* fixed = nullptr) {
        KSPropRow r = make(which, PK_FIXED, 0);
        r.options = PO_NO_REDRAW;
        r.fixed = fixed;
        return r;
    }
    // A property the class refuses, both ways or (with PO_READ_BY_BASE) on
    // writes only.
    static constexpr KSPropRow refused(uint16_t which, uint16_t code, uint8_t options = 0) {
        KSPropRow r = make(which, PK_REFUSED, code);
        r.options = options;
        return r;
    }
    // A row of the class's own functions; a null one hands reads or writes
    // on to the base class.
    static constexpr KSPropRow call(uint16_t which, Get g, Set s = nullptr) {
        KSPropRow r = make(which, PK_CALL, 0);
        r.get = g;
        r.set = s;
        return r;
    }
    // A property the bases answer, listed under the name by this class.
    static constexpr KSPropRow inherited(uint16_t which, const char* name, const char* also = nullptr) {
        return call(which, nullptr, nullptr).named(name, also);
    }
    // The same row listed under the name (or two) by "the properties of".
    constexpr KSPropRow named(const char* name, const char* also = nullptr) const {
        KSPropRow r = *this;
        r.listed = name;
        r.alsolisted = also;
        return r;
    }
    // The same row for n ids from its own on (the functions read which).
    constexpr KSPropRow spanning(uint8_t n) const {
        KSPropRow r = *this;
        r.span = n;
        return r;
    }
    // The same row with what a write triggers.
    constexpr KSPropRow then(Written f) const {
        KSPropRow r = *this;
        r.written = f;
        return r;
    }
    // The same row keeping only numbers from 0 to m: any other fails with
    // the row's error and the member keeps its value.
    constexpr KSPropRow upto(int32_t m) const {
        KSPropRow r = *this;
        r.max = m;
        r.options = uint8_t(r.options | PO_REFUSE_OUTSIDE);
        return r;
    }
    // The same row clamping numbers to lo..hi (with PO_REFUSE_OUTSIDE:
    // refusing any outside).
    constexpr KSPropRow range(int32_t lo, int32_t hi) const {
        KSPropRow r = *this;
        r.min = lo;
        r.max = hi;
        return r;
    }
    // The same row taking the numbers lo..hi (those of the type a Part
    // writes it as, when the member is wider or narrower).
    constexpr KSPropRow accepting(int64_t l, int64_t h) const {
        KSPropRow r = *this;
        r.lo = l;
        r.hi = h;
        return r;
    }
    // The same row with more options.
    constexpr KSPropRow with(uint8_t o) const {
        KSPropRow r = *this;
        r.options = uint8_t(r.options | o);
        return r;
    }

    // The rows of settings, kept in globals: booleans take EE_GLOBAL_BOOLEAN,
    // colours EE_COLOR, numbers the error given.
    static constexpr KSPropRow global(uint16_t which, bool* v) {
        KSPropRow r = make(which, PK_SETTING_BOOL, EE_GLOBAL_BOOLEAN);
        r.member.gbool = v;
        return r;
    }
    static constexpr KSPropRow global(uint16_t which, uint16_t* v, uint16_t code) {
        KSPropRow r = make(which, PK_SETTING_U16, code);
        r.max = std::numeric_limits<uint16_t>::max();
        r.member.gu16 = v;
        return r;
    }
    static constexpr KSPropRow global(uint16_t which, uint32_t* v, uint16_t code) {
        KSPropRow r = make(which, PK_SETTING_U32, code);
        r.max = int32_t(std::numeric_limits<uint32_t>::max()); // read unsigned
        r.member.gu32 = v;
        return r;
    }
    static constexpr KSPropRow global(uint16_t which, int32_t* v, uint16_t code) {
        KSPropRow r = make(which, PK_SETTING_I32, code);
        r.min = std::numeric_limits<int32_t>::min();
        r.max = std::numeric_limits<int32_t>::max();
        r.member.gi32 = v;
        return r;
    }
    static constexpr KSPropRow global(uint16_t which, double* v, uint16_t code) {
        KSPropRow r = make(which, PK_SETTING_REAL, code);
        r.member.greal = v;
        return r;
    }
    // A text of any length (range: the lengths allowed, failing with the code).
    static constexpr KSPropRow global(uint16_t which, std::string* v, uint16_t code = 0) {
        KSPropRow r = make(which, PK_SETTING_TEXT, code);
        r.max = int32_t(std::numeric_limits<uint32_t>::max()); // read unsigned
        r.member.gtext = v;
        return r;
    }
    static constexpr KSPropRow global(uint16_t which, KSColor* v) {
        KSPropRow r = make(which, PK_SETTING_COLOR, EE_COLOR);
        r.member.gcolor = v;
        return r;
    }
    // A word of the null-ended list kept as the code of the same place.
    static constexpr KSPropRow coded(uint16_t which, uint16_t* v, const char* const* list, const uint16_t* codes) {
        KSPropRow r = make(which, PK_SETTING_CODE, 0);
        r.member.gu16 = v;
        r.words = list;
        r.codes = codes;
        return r;
    }
    // The settings of the running handler's context.
    static constexpr KSPropRow context(uint16_t which, bool KSExecContext::*v) {
        KSPropRow r = make(which, PK_CONTEXT_BOOL, EE_GLOBAL_BOOLEAN);
        r.member.ctxbool = v;
        return r;
    }
    static constexpr KSPropRow context(uint16_t which, uint16_t KSExecContext::*v, uint16_t code) {
        KSPropRow r = make(which, PK_CONTEXT_U16, code);
        r.max = std::numeric_limits<uint16_t>::max();
        r.member.ctxu16 = v;
        return r;
    }
    // A setting of the kind that keeps nothing: a value is checked and
    // dropped, and it reads the answer.
    static constexpr KSPropRow unkept(uint16_t which, KSPropKind kind, uint16_t code, const char* answer) {
        KSPropRow r = make(which, kind, code);
        r.options = PO_UNKEPT;
        r.min = std::numeric_limits<int32_t>::min();
        r.max = std::numeric_limits<int32_t>::max();
        r.fixed = answer;
        return r;
    }
    // The same setting written by the function (and read by its kind).
    constexpr KSPropRow writing(Set s) const {
        KSPropRow r = *this;
        r.set = s;
        return r;
    }

  private:
    static constexpr KSPropRow make(uint16_t which, KSPropKind kind, uint16_t code) {
        KSPropRow r;
        r.which = which;
        r.kind = kind;
        r.code = code;
        switch (kind) {
        case PK_U8: r.hi = std::numeric_limits<uint8_t>::max(); break;
        case PK_U16:
        case PK_SETTING_U16:
        case PK_CONTEXT_U16: r.hi = std::numeric_limits<uint16_t>::max(); break;
        case PK_U32:
        case PK_SETTING_U32: r.hi = std::numeric_limits<uint32_t>::max(); break;
        case PK_I8:
            r.lo = std::numeric_limits<int8_t>::min();
            r.hi = std::numeric_limits<int8_t>::max();
            break;
        case PK_I16:
            r.lo = std::numeric_limits<int16_t>::min();
            r.hi = std::numeric_limits<int16_t>::max();
            break;
        case PK_I32:
        case PK_SETTING_I32:
            r.lo = std::numeric_limits<int32_t>::min();
            r.hi = std::numeric_limits<int32_t>::max();
            break;
        default: break;
        }
        return r;
    }
};

// The colour settings' texts: the name a colour was set by, else "r,g,b"
// (kept in globalproperties.cpp, which remembers the names).
void ksreadcolorsetting(uint32_t which, const KSColor& c, KSExecContext& ep);
bool kswritecolorsetting(uint32_t which, KSColor& c, KSString text);

namespace kspropertytable {
// The rows of objects (classes with a window) keep flags and redraw; the
// settings' rows do neither.
template <class C> inline constexpr bool objectrows = requires(C& o) { o.getopened(); };

// The error of a value, the value as its token.
inline bool failvalue(KSExecContext& ep, uint16_t code, uint32_t line, uint32_t column) {
    KSeerror->add(code, line, column, ep.value.isarray() ? KSString() : ep.gettext());
    return false;
}

// The answer of a setting that keeps nothing; false for the others.
template <class C> bool answered(const KSPropRow<C>& r, KSExecContext& ep) {
    if (!(r.options & PO_UNKEPT)) return false;
    if (r.fixed) ep.setstaticcstring(r.fixed);
    else ep.clear();
    return true;
}

template <class C> void putwhole(const KSPropRow<C>& r, KSExecContext& ep, uint32_t v) {
    if (v == 0 && (r.options & PO_EMPTY_WHEN_ZERO)) ep.clear();
    else ep.setuint(v);
}

template <class T> void keep(T& slot, T v, bool& changed) {
    changed = slot != v;
    slot = v;
}

// The word of a code; the last word for a code none has.
template <class C> const char* codeword(const KSPropRow<C>& r, uint16_t code) {
    size_t i = 0;
    for (; r.words[i + 1]; i++)
        if (r.codes[i] == code) break;
    return r.words[i];
}

// The code of a word; the last word's for a text none of the others is.
template <class C> uint16_t wordcode(const KSPropRow<C>& r, KSString text) {
    size_t i = 0;
    for (; r.words[i + 1]; i++)
        if (text.equalsnocase(KSString(r.words[i]))) break;
    return r.codes[i];
}

// Reads a value kept outside any object (the kinds of the settings' rows).
template <class C> void getkept(const KSPropRow<C>& r, KSExecContext& ep) {
    if (answered(r, ep)) return;
    switch (r.kind) {
    case PK_SETTING_BOOL: ep.setboolean(*r.member.gbool); break;
    case PK_SETTING_U16: putwhole(r, ep, *r.member.gu16); break;
    case PK_SETTING_U32: putwhole(r, ep, *r.member.gu32); break;
    case PK_SETTING_I32: ep.setint(*r.member.gi32); break;
    case PK_SETTING_REAL: ep.setnumber(*r.member.greal); break;
    case PK_SETTING_TEXT: ep.copysvalue(KSString(*r.member.gtext)); break;
    case PK_SETTING_COLOR: ksreadcolorsetting(r.which, *r.member.gcolor, ep); break;
    case PK_SETTING_CODE: ep.setstaticcstring(codeword(r, *r.member.gu16)); break;
    case PK_CONTEXT_BOOL: ep.setboolean(ep.*r.member.ctxbool); break;
    case PK_CONTEXT_U16: ep.setuint(ep.*r.member.ctxu16); break;
    default: break; // kept by an object
    }
}

// A whole number of the row: rounded half away from zero, refused with the
// row's error (the value as token) outside what the row takes, then clamped
// to the row's range (the top of an unsigned 32-bit row's read unsigned),
// or refused outside it too when the row says so.
template <class C>
bool getwhole(const KSPropRow<C>& r, KSExecContext& ep, uint32_t line, uint32_t column, int64_t& out) {
    double d;
    if (!ep.getreal8(d, line, column, r.code)) return false;
    d = std::trunc(ksroundhalfaway(d));
    if (!(d >= double(r.lo) && d <= double(r.hi))) return failvalue(ep, r.code, line, column);
    int64_t n = int64_t(d);
    int64_t hi = r.kind == PK_SETTING_U32 || r.kind == PK_U32 ? int64_t(uint32_t(r.max)) : int64_t(r.max);
    if ((r.options & PO_REFUSE_OUTSIDE) && (n < r.min || n > hi)) return failvalue(ep, r.code, line, column);
    out = std::clamp(n, int64_t(r.min), hi);
    return true;
}

// Writes one; false, with the row's error at the place given, when the value
// does not fit.
template <class C>
bool setkept(const KSPropRow<C>& r, KSExecContext& ep, uint32_t line, uint32_t column, bool& changed) {
    changed = false;
    bool unkept = (r.options & PO_UNKEPT) != 0;
    switch (r.kind) {
    case PK_SETTING_BOOL:
    case PK_CONTEXT_BOOL: {
        bool b;
        if (!ep.getboolean(b, line, column, r.code)) return false;
        if (!unkept) keep(r.kind == PK_SETTING_BOOL ? *r.member.gbool : ep.*r.member.ctxbool, b, changed);
        return true;
    }
    case PK_SETTING_U16:
    case PK_SETTING_U32:
    case PK_SETTING_I32:
    case PK_CONTEXT_U16: {
        int64_t n;
        if (!getwhole(r, ep, line, column, n)) return false;
        if (unkept) return true;
        if (r.kind == PK_SETTING_U16) keep(*r.member.gu16, uint16_t(n), changed);
        else if (r.kind == PK_SETTING_U32) keep(*r.member.gu32, uint32_t(n), changed);
        else if (r.kind == PK_SETTING_I32) keep(*r.member.gi32, int32_t(n), changed);
        else keep(ep.*r.member.ctxu16, uint16_t(n), changed);
        return true;
    }
    case PK_SETTING_REAL: {
        double d;
        if (!ep.getreal8(d, line, column, r.code)) return false;
        if (!unkept) keep(*r.member.greal, d, changed);
        return true;
    }
    case PK_SETTING_TEXT: {
        KSString t = ep.gettext();
        if (t.length < uint32_t(r.min) || t.length > uint32_t(r.max)) return failvalue(ep, r.code, 0, 0);
        if (unkept) return true;
        changed = t.view() != std::string_view(*r.member.gtext);
        r.member.gtext->assign(t.view());
        return true;
    }
    case PK_SETTING_COLOR:
        if (!kswritecolorsetting(r.which, *r.member.gcolor, ep.gettext())) return failvalue(ep, r.code, line, column);
        changed = true;
        return true;
    case PK_SETTING_CODE:
        keep(*r.member.gu16, wordcode(r, ep.gettext()), changed);
        return true;
    default: // kept by an object
        return true;
    }
}
} // namespace kspropertytable

// The row that answers a read of the property, or null when the class has
// none or hands the read on.
template <class C> const KSPropRow<C>* ksreadrow(const KSPropertyTable<KSPropRow<C>>& t, uint32_t which) {
    const KSPropRow<C>* r = t.find(which);
    return r && !(r->options & PO_READ_BY_BASE) && (r->kind != PK_CALL || r->get) ? r : nullptr;
}

// The row that answers a write of the property, or null.
template <class C> const KSPropRow<C>* kswriterow(const KSPropertyTable<KSPropRow<C>>& t, uint32_t which) {
    const KSPropRow<C>* r = t.find(which);
    return r && (r->kind != PK_CALL || r->set) ? r : nullptr;
}

// The listed rows of a table, in its order.
template <class C, class Out> void kslistedrows(const KSPropertyTable<KSPropRow<C>>& t, Out& out) {
    t.each([&out](const KSPropRow<C>& r) {
        if (r.listed) out.push_back(KSListedProp{r.which, r.listed});
        if (r.alsolisted) out.push_back(KSListedProp{r.which, r.alsolisted});
    });
}

// Reads the value of a row; false, with the row's error, for a refused one.
template <class C> bool ksgetproprow(C& o, const KSPropRow<C>& r, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    switch (r.kind) {
    case PK_FLAG:
        ep.setboolean(o.getflag(r.bits) != ((r.options & PO_NEGATE) != 0));
        break;
    case PK_EXTRA_FLAG:
        ep.setboolean(o.getextraflag(uint8_t(r.bits)) != ((r.options & PO_NEGATE) != 0));
        break;
    case PK_U8: ep.setuint(o.*r.member.u8); break;
    case PK_U16: ep.setuint(o.*r.member.u16); break;
    case PK_I8: ep.setint(o.*r.member.i8); break;
    case PK_TEXT: ep.copysvalue(KSString(o.*r.member.text)); break;
    case PK_BOOL: ep.setboolean(o.*r.member.b); break;
    case PK_BITS16:
        ep.setboolean(((o.*r.member.u16 & r.bits) != 0) != ((r.options & PO_NEGATE) != 0));
        break;
    case PK_BITS32:
        ep.setboolean(((o.*r.member.u32 & r.bits) != 0) != ((r.options & PO_NEGATE) != 0));
        break;
    case PK_I16: ep.setint(o.*r.member.i16); break;
    case PK_I32: ep.setint(o.*r.member.i32); break;
    case PK_U32: ep.setuint(o.*r.member.u32); break;
    case PK_CHOICE: {
        uint8_t n = o.*r.member.u8;
        for (uint8_t i = 0; r.words[i]; i++) {
            if (i == n) {
                ep.setstaticcstring(r.words[i]);
                return true;
            }
        }
        ep.clear();
        break;
    }
    case PK_FIXED:
        if (r.fixed) ep.setstaticcstring(r.fixed);
        else ep.clear();
        break;
    case PK_REFUSED:
        KSeerror->addpos(r.code, 0, 0);
        return false;
    case PK_CALL:
        return r.get(o, c);
    case PK_SETTING_BOOL: // the settings' kinds, kept outside any object
    case PK_SETTING_U16:
    case PK_SETTING_U32:
    case PK_SETTING_I32:
    case PK_SETTING_REAL:
    case PK_SETTING_TEXT:
    case PK_SETTING_COLOR:
    case PK_SETTING_CODE:
    case PK_CONTEXT_BOOL:
    case PK_CONTEXT_U16:
        kspropertytable::getkept(r, ep);
        break;
    }
    return true;
}

// Writes the value of a row; changed tells whether what is kept is different
// now. False, with the execution error, when the value does not fit the row.
template <class C> bool kssetproprow(C& o, const KSPropRow<C>& r, KSExecContext& ep, bool& changed) {
    changed = false;
    switch (r.kind) {
    case PK_FLAG:
    case PK_EXTRA_FLAG: {
        bool b;
        if (!ep.getboolean(b, 0, 0, r.code)) return false;
        if (r.options & PO_NEGATE) b = !b;
        if (r.kind == PK_FLAG) {
            changed = b != o.getflag(r.bits);
            o.setflag(b, r.bits);
        } else {
            changed = b != o.getextraflag(uint8_t(r.bits));
            o.setextraflag(b, uint8_t(r.bits));
        }
        return true;
    }
    case PK_U8:
    case PK_U16:
    case PK_I8:
    case PK_I16:
    case PK_I32:
    case PK_U32: {
        int64_t n;
        if (!kspropertytable::getwhole(r, ep, 0, 0, n)) return false;
        switch (r.kind) {
        case PK_U8: kspropertytable::keep(o.*r.member.u8, uint8_t(n), changed); break;
        case PK_U16: kspropertytable::keep(o.*r.member.u16, uint16_t(n), changed); break;
        case PK_I8: kspropertytable::keep(o.*r.member.i8, int8_t(n), changed); break;
        case PK_I16: kspropertytable::keep(o.*r.member.i16, int16_t(n), changed); break;
        case PK_I32: kspropertytable::keep(o.*r.member.i32, int32_t(n), changed); break;
        default: kspropertytable::keep(o.*r.member.u32, uint32_t(n), changed); break;
        }
        return true;
    }
    case PK_BOOL:
    case PK_BITS16:
    case PK_BITS32: {
        bool b;
        if (!ep.getboolean(b, 0, 0, r.code)) return false;
        if (r.options & PO_NEGATE) b = !b;
        if (r.kind == PK_BOOL) {
            changed = b != o.*r.member.b;
            o.*r.member.b = b;
        } else if (r.kind == PK_BITS16) {
            uint16_t was = o.*r.member.u16;
            o.*r.member.u16 = uint16_t(b ? was | r.bits : was & ~r.bits);
            changed = was != o.*r.member.u16;
        } else {
            uint32_t was = o.*r.member.u32;
            o.*r.member.u32 = b ? was | r.bits : was & ~r.bits;
            changed = was != o.*r.member.u32;
        }
        return true;
    }
    case PK_CHOICE: {
        KSString t = ep.gettext();
        for (uint8_t i = 0; r.words[i]; i++) {
            if (t.equalsnocase(KSString(r.words[i]))) {
                changed = i != o.*r.member.u8;
                o.*r.member.u8 = i;
                return true;
            }
        }
        KSeerror->addpos(r.code, 0, 0);
        return false;
    }
    case PK_TEXT: {
        KSString t = ep.gettext();
        changed = t.view() != std::string_view(o.*r.member.text);
        (o.*r.member.text).assign(t.view());
        return true;
    }
    case PK_FIXED:
        return true;
    case PK_REFUSED:
    case PK_CALL: // written by kswriteproprow
        KSeerror->addpos(r.code, 0, 0);
        return false;
    case PK_SETTING_BOOL: // the settings' kinds, kept outside any object
    case PK_SETTING_U16:
    case PK_SETTING_U32:
    case PK_SETTING_I32:
    case PK_SETTING_REAL:
    case PK_SETTING_TEXT:
    case PK_SETTING_COLOR:
    case PK_SETTING_CODE:
    case PK_CONTEXT_BOOL:
    case PK_CONTEXT_U16:
        return kspropertytable::setkept(r, ep, 0, 0, changed);
    }
    return true;
}

// Writes a row, then does what the write triggers: the row's function, or
// the redraw of an open object whose shown value changed. A row of its own
// functions does all that itself.
template <class C> bool kswriteproprow(C& o, const KSPropRow<C>& r, KSPropCall& c) {
    if (r.kind == PK_CALL) return r.set(o, c);
    bool changed;
    if (!kssetproprow(o, r, c.ep, changed)) return false;
    if (r.written) r.written(o, changed);
    else if (changed && !(r.options & PO_NO_REDRAW) && o.getopened()) o.redraw(o.getrect());
    return true;
}

// The rows of the settings: the class is the access of a setting (no
// window), whose line and column are where the errors of a value point.
// They read and write the settings' kinds, fixed answers and their own
// functions; a write triggers the row's function, never a redraw.
template <class C>
    requires(!kspropertytable::objectrows<C>)
bool ksgetproprow(C& o, const KSPropRow<C>& r, KSPropCall& c) {
    if (r.kind == PK_CALL) return r.get(o, c);
    if (r.kind == PK_FIXED) {
        if (r.fixed) c.ep.setstaticcstring(r.fixed);
        else c.ep.clear();
    } else {
        kspropertytable::getkept(r, c.ep);
    }
    return true;
}

template <class C>
    requires(!kspropertytable::objectrows<C>)
bool kssetproprow(C& o, const KSPropRow<C>& r, KSExecContext& ep, bool& changed) {
    changed = false;
    if (r.kind == PK_FIXED) return true;
    return kspropertytable::setkept(r, ep, o.line, o.column, changed);
}

// A row with a function of its own for writes (PK_CALL, or a kind read as
// kept) is written by it alone.
template <class C>
    requires(!kspropertytable::objectrows<C>)
bool kswriteproprow(C& o, const KSPropRow<C>& r, KSPropCall& c) {
    if (r.set) return r.set(o, c);
    bool changed;
    if (!kssetproprow(o, r, c.ep, changed)) return false;
    if (r.written) r.written(o, changed);
    return true;
}

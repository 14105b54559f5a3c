// Variables: a named value that holds nothing, a text, a number, both, or an
// array. Handler parameters and locals, script locals, globals, "msg",
// "each", the result and custom properties are all KSVariable records.
//
// An array is a KSArray held in the value (format 4). Evaluating an array
// variable or storing an array into another variable shares the table; every
// operation here that changes a table first makes the variable's table its
// own (copy on write), so sharing is never visible to scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "array.h"
#include "execcontext.h"
#include "kstring.h"
#include "value.h"

class KSObject;
class KSVariable;

// Codes of KSVariable::arithmetic (the ids of the arithmetic operators; any
// other code divides).
enum KSArrayOperation : uint32_t {
    KS_ARRAY_MULTIPLY = 6,
    KS_ARRAY_DIVIDE = 7,
    KS_ARRAY_DIV = 8,
    KS_ARRAY_MOD = 9,
    KS_ARRAY_ADD = 10,
    KS_ARRAY_SUBTRACT = 11,
};

// Status of KSVariable::loadarray, as the stream readers report it.
enum KSArrayReadStatus : uint32_t {
    KS_ARRAY_READ_OK = 0,
    KS_ARRAY_READ_ERROR = 2,  // the record contradicts itself
    KS_ARRAY_READ_EOF = 3,    // the data ends inside the record
};

// Watched variables: filled from the watchedVariables property; store tells
// the debugger through KSwatchhook when one may match.
struct KSWatchVar {
    KSObject* object = nullptr;
    std::string handlername;
    std::string varname;
    std::string condition;
};
constexpr uint32_t KS_MAX_WATCHVARS = 100;
extern KSWatchVar KSwatchvars[KS_MAX_WATCHVARS];
extern uint16_t KSnwatchvars;
// Called by a notifying store while watched variables are defined, with the
// context holding the variable's whole new value. The debugger matches the
// entries (object, running handler, variable name) and evaluates conditions.
extern void (*KSwatchhook)(KSVariable& var, KSExecContext& ctx);
// Scrambles (or, with unscramble set, restores) n bytes in place with an
// 8-byte key; set by the stack scrambler. Null: array records are written
// and read unscrambled even when a key is given.
extern void (*KSscramblehook)(char* bytes, uint32_t n, const char* key, bool unscramble);

// Sets property which of an object from the context's value, with messages
// locked; the object model installs it. Null: objects cannot be reached, so
// an array assigned to an object's properties sets nothing.
extern bool (*KSsetobjectprophook)(KSObject* object, uint32_t which, KSExecContext& value);

// The step of a repeat for each over a table the loop holds (see
// KSVariable::nextforeach); null ends the walk.
KSArrayElement* ksnextforeach(KSArray* a, uint32_t& index, const KSArrayElement* node, bool ordered,
                              KSExecContext& ctx);

// What a store into a variable does besides keeping the value, decided
// from the name when the variable is made.
enum KSVariableKind : uint8_t {
    VK_PLAIN = 0,
    VK_ENVIRONMENT = 1,  // "$HOME": stores set the process environment
    VK_MESSAGEBOX = 2,   // "msg": stores show in the message box
};

// What a variable that holds nothing reads as: the empty text with the
// number 0.
extern const KSValue KSnothingvalue;
// What a value reads as: one that holds nothing as KSnothingvalue.
inline const KSValue& ksreadvalue(const KSValue& v) { return v.format() == VF_UNDEFINED ? KSnothingvalue : v; }

class KSVariable {
public:
    KSString name;
    char* ownedname = nullptr;  // a copy of the name when the variable owns it
    KSVariable* next = nullptr;  // link in the list that holds the variable
    KSVariableValue value;
    // The text of a local that reads as its own name, while the value is
    // still that text (see marknameref).
    const char* nameref = nullptr;
    uint8_t special = VK_PLAIN;  // a KSVariableKind

    // Takes the name without copying it; see setownedname.
    explicit KSVariable(KSString n = KSString()) : name(n), special(kindof(n)) {}
    // With the kind of the name already known, and a first value.
    KSVariable(KSString n, uint8_t kind) : name(n), special(kind) {}
    KSVariable(KSString n, uint8_t kind, const KSValue& v) : name(n), value(v), special(kind) {}
    KSVariable(KSString n, uint8_t kind, KSValue&& v) : name(n), value(std::move(v)), special(kind) {}
    KSVariable(const KSVariable&) = delete;
    KSVariable& operator=(const KSVariable&) = delete;
    ~KSVariable() { delete[] ownedname; }

    // Where the value of a variable made in room would stand: a handler's
    // call keeps a slot's value there before anything asks for the slot's
    // variable, which is then made around it (see KSHandler::getparamslot).
    static KSValue* valuein(KSVariable* room);

    // Copies the name into storage the variable owns.
    void setownedname(KSString n);
    // Names whose stores do more than keep the value: environment
    // variables ("$HOME") and the message box ("msg").
    static bool isspecialname(KSString n) { return kindof(n) != VK_PLAIN; }
    static uint8_t kindof(KSString n) {
        if (n.length == 0) return VK_PLAIN;
        if (n.ptr[0] == '$') return n.length > 1 && !(n.ptr[1] >= '0' && n.ptr[1] <= '9') ? VK_ENVIRONMENT : VK_PLAIN;
        if (n.length == 3 && kscomparenocase(n.ptr, "msg", 3) == 0) return VK_MESSAGEBOX;
        return VK_PLAIN;
    }
    bool isspecial() const { return special != VK_PLAIN; }

    // ---- values ----
    void clear() {
        value.clear();
        nameref = nullptr;
    }
    void destroy();
    void setnvalue(double n) {
        value.setnumber(n);
        nameref = nullptr;
    }
    void copytext(KSString s) {
        value.settext(s);
        nameref = nullptr;
    }
    // Shares a non-empty text (no copy); an empty one clears the variable.
    bool settextref(const KSValue& v);
    // Borrows text that outlives every copy of the value (constants, names).
    bool settextref(KSString s);
    // Notes that the value just given is the local's own name, the value a
    // word has before anything is put into it.
    void marknameref() { nameref = value.hastext() ? value.textptr() : nullptr; }
    // Clears a value that is still the variable's own name (marknameref), so
    // that a put after or before it starts from nothing.
    void dropnameref();
    // Moves the other's array here; the other is left empty.
    void takearray(KSVariable& other);

    bool isarray() const { return value.isarray(); }
    KSArray* getarray() const { return ksarrayof(value); }
    uint32_t getnelements() const { return value.isarray() ? value.array()->nelements : 0; }

    // ---- reading and writing ----
    // Puts the value (by key: the element named by the context's text) into
    // the context; nothing reads as the empty text with the number 0.
    bool eval(KSExecContext& ctx, bool bykey = false);
    // The whole value as eval gives it, seen in place.
    const KSValue& read() const { return ksreadvalue(value); }
    // Stores the context's value, into the element of that key when haskey is
    // set, appending with append. False after EE_ARRAY_KEY (an array stored
    // into an element), or after EE_TEXT_TOO_LONG at line and column when the
    // appended text would pass the text limit (nothing changed then).
    bool store(KSExecContext& ctx, KSString key, bool haskey, bool notify, bool append, uint32_t line = 0,
               uint32_t column = 0);
    // Deletes the element named by the context's text, or the whole value.
    bool deleteelement(KSExecContext& ctx, bool bykey);

    // ---- arrays ----
    void makearray(uint32_t nbuckets);
    static uint32_t hashkey(KSString key) { return KSArray::hashkey(key); }
    // Null without a table. With create set the table is first made this
    // variable's own, so the element returned may be written.
    KSArrayElement* findelement(KSString key, bool casesensitive, bool create);
    void growbuckets();
    // The keys in table order joined by line feeds.
    void getkeys(KSExecContext& ctx) const;
    // Up to n key pointers in table order; returns how many.
    uint32_t listelements(const char** keys, uint32_t n) const;
    KSArrayElement* nextelement(uint32_t& index, const KSArrayElement* node) const;
    // The next element of a repeat for each; with ordered set and a
    // one-dimensional matrix, by index from the smallest (index then holds
    // the matrix index). Start with node null. The element's value is put
    // into the context, a number-only one with its text under the context's
    // numberFormat.
    KSArrayElement* nextforeach(uint32_t& index, const KSArrayElement* node, bool ordered,
                                KSExecContext& ctx) const;
    bool isdense();
    // One "min,max" line per dimension; empty when not a matrix.
    void getextents(KSExecContext& ctx);
    // This variable becomes a copy of the other's array (nothing when the
    // other holds none).
    void copyarray(const KSValue& other);
    // Joins the elements, sorted by key bytes, into a text: key, key delimiter
    // and value each, or the values alone when keydelimiter is 0.
    // False, the array kept, when the text would pass the text limit.
    bool combine(char elementdelimiter, char keydelimiter, KSExecContext& ctx);
    // Makes the text an array; keydelimiter 0 numbers the elements from 1.
    void split(char elementdelimiter, char keydelimiter);
    // Each element op the context's number, or op the element of the same key
    // of the context's array. False without an error for an element that is
    // no number or a key this array lacks; false after 153 (dividing by 0) or
    // 303 for a non-finite result. On failure the array is left as it was.
    bool arithmetic(KSExecContext& ctx, uint32_t operation);
    // Keeps the elements whose key the other has (case-insensitive).
    void intersect(const KSValue& other);
    // Adds the other's elements whose key is missing here.
    void unionwith(const KSValue& other);
    // Feeds every element's number to ksaccumulate; false when one is no number.
    bool accumulate(uint32_t function, uint32_t& count, double& accumulator, double mean,
                    double* records, bool convertoctals) const;
    // Matrix operations; false (this variable unchanged) unless the operands
    // are dense two-dimensional matrices of matching sizes with numbers.
    bool transpose(const KSValue& source);
    bool matrixmultiply(const KSValue& a, const KSValue& b);

    // ---- array records (custom properties in stack files) ----
    // Appends the record, big-endian. With a key the elements are scrambled
    // (through KSscramblehook) and the count's bit 31 is set.
    void savearray(std::string& out, const char* key) const;
    // Reads a record from the cursor (advanced past it). Keys are translated
    // through the 256-byte table when one is given. On an error the variable
    // is left unchanged; a count of 0 leaves it unchanged too.
    uint32_t loadarray(const char*& data, size_t& length, const char* key,
                       const unsigned char* translate);

    // ---- arrays and objects ----
    // Every element whose key is a property name sets that property of the
    // object (through KSsetobjectprophook); other keys are skipped, and so
    // are failures: errors are locked meanwhile.
    void setprops(KSExecContext& ctx, KSObject* object);
    // Elements keyed "set[name]" move into the custom property set called
    // set of the chain (found without regard to case, or made at the front
    // of the chain), stored there under name.
    void splitpropsets(KSVariable*& chain);

private:
    KSArray* mutablearray();
};

inline KSValue* KSVariable::valuein(KSVariable* room) {
    static_assert(std::is_standard_layout_v<KSVariable>, "a slot's value stands where the variable's would");
    return reinterpret_cast<KSValue*>(reinterpret_cast<char*>(room) + offsetof(KSVariable, value));
}

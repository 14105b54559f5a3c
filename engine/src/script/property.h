// Property expressions: "the" forms that name a property. A property is
// global (the itemDelimiter), of an object (the long name of this stack, the
// textFont of field 1), a custom property of an object (the cColour of
// button 2, the cData[k] of me), a count (the number of lines of x) or one of
// the few functions written as a property (the long date, the system time).
//
// Reads and writes of global properties and of the functions written as
// properties go through KSpropertyhooks; objects are reached through the
// chunk after "of" (KSChunk::getprop, KSChunk::setprop). The object model
// installs both.
#pragma once

#include <cstdint>

#include "expression.h"

class KSChunk;
class KSObject;
class KSVarref;
class KSProperty;

// Property numbers: the ids of the property keywords. 1 to 8 are modifiers.
enum KSPropertyNumber : uint32_t {
    P_SHORT = 1,
    P_ABBREVIATED = 2,
    P_LONG = 3,
    P_INTERNET = 4,
    P_EFFECTIVE = 5,
    P_ENGLISH = 6,
    P_SYSTEM = 7,
    P_WORKING = 8,
    P_NAME = 171, // 172 to 174: short, abbreviated and long name
    P_ID = 175,   // 176 to 178: short, abbreviated and long id
    P_NUMBER = 180,
    P_OWNER = 304,      // 305 to 307: short, abbreviated and long owner
    P_CUSTOM = 308,     // a custom property named by a word
    P_CUSTOM_VAR = 309, // a custom property named by a variable's value
    P_CUSTOM_KEYS = 310,
    P_CUSTOM_PROPERTIES = 311,
    P_CUSTOM_PROPERTY_SET = 312,
    P_CUSTOM_PROPERTY_SETS = 313,
    P_MARK = 338,
    P_TEXT = 490,
};

// Which kind of target a property number takes.
enum KSPropertyClass : uint8_t {
    PC_OBJECT = 0, // of an object
    PC_GLOBAL = 1, // global only
    PC_EITHER = 2, // global, or of an object when "of" follows
};
KSPropertyClass kspropertyclass(uint32_t which);

// The object model's side of property access. Each answers ES_NORMAL, or
// ES_ERROR after adding an execution error. While a hook is null the
// property fails with error 456 (read) or 449 (write).
struct KSPropertyHooks {
    // A global property into the context.
    KSExecStatus (*getglobal)(KSProperty& p, KSExecContext& ep) = nullptr;
    // Writes the context's value to a global property.
    KSExecStatus (*setglobal)(KSProperty& p, KSExecContext& ep) = nullptr;
    // A function written as a property (the long date, the seconds).
    KSExecStatus (*function)(KSProperty& p, KSExecContext& ep) = nullptr;
};
extern KSPropertyHooks KSpropertyhooks;

class KSProperty : public KSExpression {
  public:
    KSProperty() = default;
    ~KSProperty() override;

    // the: the word "the" was read just before.
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
    // Writes the context's value to the property.
    KSExecStatus set(KSExecContext& ep);

    // The object that a chunk text in the context names, or null (parse
    // errors are locked; resolution errors are cleared).
    static KSObject* resolvechunk(KSExecContext& ep);

    uint32_t getwhich() const { return which; }
    int32_t getfunction() const { return function; }
    bool iseffective() const { return effective; }
    KSObject* getparseobject() const { return parseobject; }
    // The key in brackets after dragData or clipboardData (null without one).
    KSExpression* getcustomkey() const { return customkey; }
    KSChunk* gettarget() const { return target; }

  private:
    KSReaderStatus parsemodifier(KSScriptReader& sp);
    KSReaderStatus parsetarget(KSScriptReader& sp, bool the);
    KSReaderStatus parsecount(KSScriptReader& sp);
    // A key expression in square brackets; PS_NO_MATCH without a "[".
    KSReaderStatus parsekey(KSScriptReader& sp, uint16_t parsecode, uint16_t bracketcode);
    // The name and key of a custom property into name and key (error 422
    // when the key expression fails).
    bool customnameandkey(KSExecContext& ep, KSValue& name, KSValue& key);
    bool isglobalread() const;

    int32_t counttype = 0;      // "the number of": the chunk type counted
    int32_t countothertype = 0; // 44 or 43 for "card buttons", "background fields"
    uint32_t which = 0;
    KSChunk* target = nullptr; // owned: the object after "of"
    int32_t function = 0;
    KSObject* parseobject = nullptr;
    KSVarref* customvar = nullptr; // owned
    bool effective = false;
    KSValue customname;                // for P_CUSTOM, the name as written
    KSExpression* customkey = nullptr; // owned
};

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
#include "keywordids.h"

class KSChunk;
class KSObject;
class KSVarref;
class KSProperty;

// Property numbers (keywordids.h). A modifier added to P_NAME, P_ID or
// P_OWNER (P_SHORT to P_LONG) names the short, abbreviated or long form;
// P_FIRST_PIXEL, P_FIRST_COLOR and P_FIRST_PATTERN start runs of eight, one
// per colour role.

// Which kind of target a property number takes.
enum KSPropertyClass : uint8_t {
    PC_OBJECT = 0, // of an object
    PC_GLOBAL = 1, // global only
    PC_EITHER = 2, // global, or of an object when "of" follows
};
KSPropertyClass kspropertyclass(uint32_t which);

// The object model's side of property access. Each answers ES_NORMAL, or
// ES_ERROR after adding an execution error. While a hook is null the
// property fails with EE_PROPERTY_GET (read) or EE_PROPERTY_SET (write).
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
    // The name and key of a custom property into name and key
    // (EE_PROPERTY_KEY when the key expression fails).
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

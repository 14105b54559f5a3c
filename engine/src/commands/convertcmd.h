// convert container [from forms] to forms; convert expression [from forms]
// to forms (the result going into "it"). A form list is one or two date and
// time forms joined by "and": [english | system] [short | abbreviated | long
// | internet] date|time, seconds or dateItems.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSExpression;
class KSVarref;

// The words of a date or time form (the ids of the convert words). A form
// is its base word's id plus its modifier, or plus 1 without one, plus the
// offset of english or system: long date is 14, system short time 2008.
enum KSConvertForm : uint32_t {
    CF_NONE = 0,  // no form given: any form the value has
    CF_SHORT = 1,
    CF_ABBREVIATED = 2,
    CF_LONG = 3,
    CF_INTERNET = 4,
    CF_SECONDS = 5,
    CF_DATEITEMS = 6,
    CF_TIME = 7,
    CF_DATE = 11,
    CF_ENGLISH = 1000,
    CF_SYSTEM = 2000,
};

class KSConvert : public KSStatement {
public:
    ~KSConvert() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

    // Reads a form list after "from" or "to" into the two forms.
    static KSReaderStatus parseforms(KSScriptReader& sp, uint32_t& first, uint32_t& second);

private:
    KSChunk* container = nullptr;
    KSExpression* source = nullptr;  // when the value is no container
    KSVarref* it = nullptr;          // where an expression's result goes
    uint32_t from1 = CF_NONE, from2 = CF_NONE;
    uint32_t to1 = CF_NONE, to2 = CF_NONE;
};

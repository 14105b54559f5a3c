// convert container [from forms] to forms; convert expression [from forms]
// to forms (the result going into "it"). A form list is one or two date and
// time forms joined by "and": [english | system] [short | abbreviated | long
// | internet] date|time, seconds or dateItems.
#pragma once

#include <cstdint>

#include "object/dates.h"
#include "script/statement.h"
#include "script/keywordids.h"

class KSChunk;
class KSExpression;
class KSVarref;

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

// The base of the built-in functions: an expression that parses its own
// parameters and leaves its value in the context.
#pragma once

#include <cstdint>

#include "script/expression.h"

class KSChunk;

class KSFunction : public KSExpression {
public:
    // The parse of functions without parameters: "the f" or "f()"; anything
    // else is PE_FUNCTION_EMPTY.
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;

protected:
    // The object or chunk argument of a function: "of <chunk>", or "(<chunk>)";
    // when not required, "the f" and "f()" give no chunk. Errors 124, 125, 142.
    bool parsechunkparam(KSScriptReader& sp, bool the, bool required, KSChunk*& out);
    // Adds this function's error at its position and fails.
    KSExecStatus fail(uint16_t code) const;
};

// Every built-in function by its id; null for the ids no class is built for
// yet (the factory then makes a function that reports itself as missing).
KSExpression* ksnewfunction(int32_t id);

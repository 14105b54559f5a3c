// Declarations: "global", "local" and "constant" declare names while the
// script is parsed, in the handler being parsed or, between handlers, for the
// whole script. Running them does nothing.
#pragma once

#include <cstdint>

#include "statement.h"

// The reader's current word names a constant (of the handler being parsed,
// of its script, or a built-in one).
bool ksisconstantname(KSScriptReader& sp);

class KSGlobal : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

// "local" (kind 0) and "constant" (kind 1) share their parse: a list of
// names, each with an optional "=" and a value token.
class KSLocalConstantBase : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSLocalConstantBase(uint8_t k) : kind(k) {}

private:
    uint8_t kind;
};

class KSLocal : public KSLocalConstantBase {
public:
    KSLocal() : KSLocalConstantBase(0) {}
};

class KSConstantCmd : public KSLocalConstantBase {
public:
    KSConstantCmd() : KSLocalConstantBase(1) {}
};

// "on", "function", "getprop" or "setprop" where a command is expected (a
// handler's "end" is missing, typically): the parse fails without an error
// of its own, so the enclosing parse reports where it happened.
class KSHandlerKeyword : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
};

// The commands that move values: put, get, do, debugdo and return.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSExpression;
class KSFunctionCall;
class KSHandler;
struct KSJoinPlan;
class KSVarref;

// put value [into | after | before destination]; without a destination, or
// with "msg", "message" or "box", the message box.
class KSPut : public KSStatement {
public:
    ~KSPut() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    [[gnu::noinline]] KSExecStatus place(KSExecContext& ep);
    [[gnu::noinline]] bool putcallnumber(KSExecContext& ep, KSExecStatus& st);
    [[gnu::noinline]] KSExecStatus putcall(KSExecContext& ep);

    KSExpression* source = nullptr;
    KSChunk* dest = nullptr;  // null: the message box
    // "put a & b ... after v", v a whole variable: the join laid out and
    // the destination's reference (not owned); null otherwise.
    KSJoinPlan* joinplan = nullptr;
    KSVarref* joindest = nullptr;
    // The destination when it is a whole variable without a key, found
    // once when compiled (not owned); null for any other destination.
    KSVarref* plaindest = nullptr;
    // The variable a whole-variable destination stands for now.
    inline KSVariable* plainvariable() const;
    // The source when it is a function call and the destination a whole
    // variable taken "into" (plaindest): the call's value goes there from
    // the result variable (not owned); null otherwise.
    KSFunctionCall* callsource = nullptr;
    uint32_t prep = 7;        // a KSPreposition: into, after or before
    bool numbersource = false;  // the source always computes a plain number
    // How the source's function call is taken, one test for every put that
    // calls nothing (0): arithmetic of a plain number and a function call
    // (the operator's id), or CALL_INTO for callsource.
    uint32_t callnumber = 0;
    static constexpr uint32_t CALL_INTO = ~uint32_t(0);
};

// get value: into the variable "it".
class KSGet : public KSStatement {
public:
    ~KSGet() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* source = nullptr;
    KSVarref* it = nullptr;
};

// do script [as language]: runs a text as statements of the handler. The
// debugdo form runs it in the context the debugger has selected.
class KSDoBase : public KSStatement {
public:
    ~KSDoBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSDoBase(bool d) : debug(d) {}

private:
    KSHandler* handler = nullptr;  // not owned
    KSExpression* script = nullptr;
    KSExpression* language = nullptr;
    bool debug;
};

class KSDo : public KSDoBase {
public:
    KSDo() : KSDoBase(false) {}
};

class KSDebugdo : public KSDoBase {
public:
    KSDebugdo() : KSDoBase(true) {}
};

// return value [with [url] variable | with [url] [cachedurl] value]
class KSReturn : public KSStatement {
public:
    ~KSReturn() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    // Kept out of exec, whose frame stands on the machine stack while the
    // returned expression runs (recursion such as return 1 + f(n - 1)).
    [[gnu::noinline]] bool returnnumber(KSExecContext& ep);
    [[gnu::noinline]] bool returnseen();
    [[gnu::noinline]] KSExecStatus execwithurl(KSExecContext& ep);

    KSExpression* source = nullptr;
    KSExpression* urlresult = nullptr;
    KSVarref* urlvar = nullptr;
    // How exec reaches the returned value, decided once when compiled.
    enum : uint8_t {
        RS_GENERAL = 0,  // evaluated in the handler's context
        RS_NUMBER,       // the source always computes a plain number
        RS_SEEN,         // a literal or constant: its value can be seen in place
        RS_VARIABLE,     // a variable without a key (sourceref): seen in place
        RS_URL,          // "with url": the result and the URL result both
    };
    uint8_t sourcekind = RS_GENERAL;
    KSVarref* sourceref = nullptr;  // the source, when RS_VARIABLE
};

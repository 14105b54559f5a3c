// Control statements: if, repeat, switch, try, throw, exit, next, pass and
// break. They parse the statement chains nested in them and steer execution
// through the statuses of KSExecStatus.
#pragma once

#include <cstdint>
#include <vector>

#include "statement.h"
#include "script/keywordids.h"

class KSExpression;
class KSVarref;

// Runs a chain of statements for a control statement. Answers 1 after the
// last statement or when an exit to top stops the chain; 0 after a statement
// failed, adding `code` at (line, column) unless code is 0; any other status
// unchanged, as soon as a statement gives it. Under the debugger (outside a
// try, error dialogs not locked) a failing statement is reported and run
// again while tracing stays on.
KSExecStatus ksrunchain(KSStatement* head, KSExecContext& ep, uint32_t line, uint32_t column,
                        uint16_t code);

// Evaluates an expression of a control statement into ep, with the same
// debugger retries; false after adding `code` at (line, column).
bool ksevalcontrol(KSExpression* e, KSExecContext& ep, uint32_t line, uint32_t column,
                   uint16_t code);

class KSIf : public KSStatement {
public:
    KSIf() = default;
    ~KSIf() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    [[gnu::noinline]] int test(KSExecContext& ep);

    KSExpression* condition = nullptr;
    KSStatement* thenchain = nullptr;
    KSStatement* elsechain = nullptr;
};

class KSRepeat : public KSStatement {
public:
    KSRepeat() = default;
    ~KSRepeat() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSReaderStatus parseloopvariable(KSScriptReader& sp);
    KSReaderStatus parsewith(KSScriptReader& sp);
    // One pass of the body and the checks after it: true when the loop goes
    // on, otherwise `result` is what the repeat answers.
    bool runpass(KSExecContext& ep, KSExecStatus& result);
    // Gives the loop variable the next chunk of a for each.
    bool setchunk(const KSValue& chunk, KSExecContext& scratch);
    KSExecStatus execcount(KSExecContext& ep);
    KSExecStatus execforeach(KSExecContext& ep);
    KSExecStatus execwith(KSExecContext& ep);

    uint32_t form = RF_FOREVER;
    KSExpression* start = nullptr;  // "with"
    KSExpression* limit = nullptr;  // the count, condition, container or end
    KSVarref* loopvar = nullptr;    // "with" and "for each"
    double step = 1;                // "with": 1 or -1 from the words
    KSExpression* stepexpr = nullptr;
    KSStatement* body = nullptr;
    uint32_t unit = 0;  // "for each": a KT_UNIT id
};

class KSSwitch : public KSStatement {
public:
    KSSwitch() = default;
    ~KSSwitch() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    static constexpr uint32_t NO_DEFAULT = UINT32_MAX;
    KSExpression* value = nullptr;  // null: the first case that is "true"
    std::vector<KSExpression*> cases;
    KSStatement* body = nullptr;     // the statements of all cases in order
    std::vector<uint32_t> casestarts;  // index in body of each case's first statement
    uint32_t defaultstart = NO_DEFAULT;
};

class KSTry : public KSStatement {
public:
    KSTry() = default;
    ~KSTry() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus runfinally(KSExecContext& ep);

    KSStatement* trychain = nullptr;
    KSStatement* catchchain = nullptr;
    KSStatement* finallychain = nullptr;
    KSVarref* catchvar = nullptr;
};

class KSThrow : public KSStatement {
public:
    KSThrow() = default;
    ~KSThrow() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* value = nullptr;
};

class KSExit : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus code = ES_EXIT_HANDLER;
};

class KSNext : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

class KSPass : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    bool totop = false;
};

class KSBreak : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

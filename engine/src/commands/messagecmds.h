// Message commands: call and send (a message to an object, now or after a
// delay), cancel (a delayed message), insert (an object's script into the
// front or back of the message path), start, stop and library (stacks in
// use, and the other things that start and stop), breakpoint and quit.
#pragma once

#include <cstdint>

#include "script/keywordids.h"
#include "script/statement.h"

class KSObject;
class KSChunk;
class KSHandler;
class KSScriptReader;
class KSStack;

// An object reference of a command ("to me", "to button 3"): read at parse
// time, found at run time.
class KSTargetRef {
public:
    KSTargetRef() = default;
    KSTargetRef(const KSTargetRef&) = delete;
    KSTargetRef& operator=(const KSTargetRef&) = delete;
    virtual ~KSTargetRef() = default;
    // The object, or null when there is none.
    virtual KSObject* resolve(KSExecContext& ep) = 0;
};

// Reads an object reference (null after adding a parse error). Without it
// only "me" is understood.
extern KSTargetRef* (*KSparseobjectrefhook)(KSScriptReader& sp);
// The full reader: any object reference a chunk can name, found through the
// object model when the statement runs.
KSTargetRef* ksparseobjectref(KSScriptReader& sp);

// Shared by call and send, which differ only in the send flag.
class KSCallSendBase : public KSStatement {
public:
    explicit KSCallSendBase(bool s) : sendflag(s) {}
    ~KSCallSendBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus execprogram(KSExecContext& ep);

    KSHandler* handler = nullptr;       // where the parameter texts are evaluated
    KSExpression* message = nullptr;
    KSExpression* eventclass = nullptr;
    KSTargetRef* target = nullptr;
    KSExpression* delayorprogram = nullptr;  // the delay, or the program name
    uint32_t delayunit = 212;
    bool program = false;
    bool reply = true;
    bool sendflag;
};

class KSSend : public KSCallSendBase {
public:
    KSSend() : KSCallSendBase(true) {}
};

// call leaves the default stack and the target as they are.
class KSCall : public KSCallSendBase {
public:
    KSCall() : KSCallSendBase(false) {}
};

class KSCancel : public KSStatement {
public:
    ~KSCancel() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* id = nullptr;
};

// insert [the] script of|on object into|onto front|back
class KSInsert : public KSStatement {
public:
    ~KSInsert() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;
    bool front = false;
};

// The parts shared by start and stop: the mode word, and an object or (for
// "using") a stack given by name.
class KSStartStopBase : public KSStatement {
public:
    ~KSStartStopBase() override;

protected:
    // The "using" operand: a stack reference ("stack ...", "this stack") as
    // an object chunk, else an expression naming the stack.
    KSReaderStatus parseusing(KSScriptReader& sp);
    // The stack of the "using" operand; null when there is none (or, with
    // compile, when its script does not compile).
    KSStack* findusing(KSExecContext& ep, bool compile);

    KSChunk* object = nullptr;
    KSExpression* stackname = nullptr;
    uint32_t mode = 0;
};

// start mode-word ...; library stack-operand (start using).
class KSStart : public KSStartStopBase {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

class KSLibrary : public KSStart {
public:
    KSLibrary() { mode = SM_USING; }
};

// stop (or release) mode-word [...]
class KSStop : public KSStartStopBase {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

// Stops in the debugger as a breakpoint set on the line does.
class KSBreakpointCmd : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

class KSQuit : public KSStatement {
public:
    ~KSQuit() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* code = nullptr;
};

// The statements of this file by command id; null for any other id.
KSStatement* ksnewmessagecommand(int32_t id);

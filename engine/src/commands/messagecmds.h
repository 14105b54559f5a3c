// Message commands: send (a message to an object, now or after a delay),
// cancel (a delayed message) and quit.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSObject;
class KSHandler;
class KSScriptReader;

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

class KSCancel : public KSStatement {
public:
    ~KSCancel() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* id = nullptr;
};

class KSQuit : public KSStatement {
public:
    ~KSQuit() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* code = nullptr;
};

// The statements of this file by command id (send 102, cancel 9, quit 79);
// null for any other id.
KSStatement* ksnewmessagecommand(int32_t id);

// Stack-file commands: save (a stack to its file or another) and go to a
// stack (by name, by file path, or from stack-file data held in a value).
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSStack;

class KSSave : public KSStatement {
public:
    ~KSSave() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* target = nullptr;
    KSExpression* filename = nullptr;
};

// go [invisible] [to] [the] stack expression, or go expression naming a
// stack. The card, background, direction and window forms are not read yet:
// a go of such a form fails with "No such card".
class KSGo : public KSStatement {
public:
    ~KSGo() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
    // The stack a value names: stack-file data (read from memory), a stack
    // id, or a name or path; null with the result set when there is none.
    static KSStack* findstack(KSExecContext& ep, bool byid);

private:
    KSExpression* stack = nullptr;
    bool byid = false;
    bool visible = true;
    bool unsupported = false;
};

// toplevel, modeless, palette and modal: a stack opens its window in that
// mode, placed over the default stack. The button, sheet, drawer and menu
// forms, and the "at", "in" and "aligned" clauses, are not read yet: a
// statement that uses them fails with the unbuilt-command error.
class KSSubwindow : public KSStatement {
public:
    explicit KSSubwindow(uint32_t mode) : mode(mode) {}
    ~KSSubwindow() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* target = nullptr;
    uint32_t mode;
    bool unsupported = false;
};

// The statements of this file by command id (go 43, save 98); null for any
// other id.
KSStatement* ksnewstackcommand(int32_t id);

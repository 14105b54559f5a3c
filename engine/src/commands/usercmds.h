// Commands that stand for what a user does at the keyboard and with the
// menus: choose a tool, pick a menu item, open an object's script for
// editing, mark and unmark cards, reset groups of settings or a template
// object, and wait for a time or a condition.
#pragma once

#include <cstdint>

#include "script/keywordids.h"
#include "script/statement.h"

class KSChunk;

// choose [the] tool-words | expression [tool]
class KSChoose : public KSStatement {
public:
    ~KSChoose() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t tool = 0;  // 0: the tool is named by source's value
    KSExpression* source = nullptr;
};

// doMenu item: runs the script of a classic menu item by its name.
class KSDomenu : public KSStatement {
public:
    ~KSDomenu() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* source = nullptr;
};

// edit [the] script of|on object: asks for a script editor ("editScript").
class KSEdit : public KSStatement {
public:
    ~KSEdit() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* target = nullptr;
};

// mark and unmark: one card, all cards, cards where a condition holds, or
// cards by finding a text.
class KSMarkBase : public KSStatement {
public:
    explicit KSMarkBase(bool m) : mark(m) {}
    ~KSMarkBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* where = nullptr;
    KSExpression* text = nullptr;  // by finding
    KSChunk* field = nullptr;      // by finding ... in field
    KSChunk* card = nullptr;
    uint32_t findmode = 1;  // a find word; normal unless one is given
    bool all = false;
    bool mark;
};

class KSMarkCmd : public KSMarkBase {
public:
    KSMarkCmd() : KSMarkBase(true) {}
};

class KSUnmark : public KSMarkBase {
public:
    KSUnmark() : KSMarkBase(false) {}
};

// reset [the] cursors | paint | printing | template-word
class KSReset : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t what = 0;
};

// wait [for] time [unit] [with [messages]]; wait until|while condition
// [with [messages]]; wait with messages.
class KSWait : public KSStatement {
public:
    ~KSWait() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus fail(uint16_t code);

    uint32_t mode = 0;  // the wait word
    KSExpression* source = nullptr;
    uint32_t unit = FN_TICKS;
    bool messages = false;
};

// The statements of this file by command id; null for any other id.
KSStatement* ksnewusercommand(int32_t id);

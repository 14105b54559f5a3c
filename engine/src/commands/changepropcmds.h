// enable, disable, hilite and unhilite: each sets one boolean property of
// objects ("disabled" or "hilite"), or marks the menu lines of a piece of a
// button's text.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;

// The shared statement: the targets joined by "and", each changed in turn;
// the first that fails ends the command with its error.
class KSChangePropBase : public KSStatement {
public:
    ~KSChangePropBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    KSChangePropBase(uint32_t which, bool value) : which(which), value(value) {}

private:
    KSChunk* targets = nullptr;  // owned, a chain through next
    uint32_t which;
    bool value;
};

class KSEnable : public KSChangePropBase {
public:
    KSEnable();
};

class KSDisable : public KSChangePropBase {
public:
    KSDisable();
};

class KSHilite : public KSChangePropBase {
public:
    KSHilite();
};

// unhilite, dehilite
class KSUnhilite : public KSChangePropBase {
public:
    KSUnhilite();
};

// The statements of this file by command id; null for any other id.
KSStatement* ksnewchangepropcommand(int32_t id);

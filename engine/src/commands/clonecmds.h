// Clone, rename, revert, define and undefine: copies of existing objects,
// renamed files, a stack read again from its file, and the two commands
// that only parse.
#pragma once

#include <cstdint>
#include <string>

#include "script/statement.h"

class KSChunk;
class KSObject;
class KSStack;
class KSVarref;

// clone object [as name]
class KSClone : public KSStatement {
public:
    ~KSClone() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    // The copy of each kind; null after an execution error.
    KSObject* clonestack(KSStack* source);
    KSObject* clonecard(KSObject* source);
    KSObject* clonecontrol(KSObject* source);

    KSChunk* object = nullptr;
    KSExpression* newname = nullptr;
    KSVarref* it = nullptr;
};

// rename [file] [folder | directory] old [to] new
class KSRename : public KSStatement {
public:
    ~KSRename() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* oldname = nullptr;
    KSExpression* newname = nullptr;
};

// revert: the top stack's main stack is read again from its file.
class KSRevert : public KSStatement {
public:
    KSExecStatus exec(KSExecContext& ep) override;
};

// define word [of | on] object; undefine word [of | on] object. Both only
// parse.
class KSDefineBase : public KSStatement {
public:
    explicit KSDefineBase(bool d) : define(d) {}
    ~KSDefineBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
    bool isdefine() const { return define; }

private:
    std::string name;
    KSChunk* object = nullptr;
    bool define;
};

// The commands of this family by command id; null for others.
KSStatement* ksnewclonecommand(int32_t id);

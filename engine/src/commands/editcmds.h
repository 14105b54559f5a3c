// The editing commands: select objects, copy, cut and paste them through
// the clipboard, and undo the last edit.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSVarref;

// copy [targets [to destination]]
class KSCopy : public KSStatement {
public:
    ~KSCopy() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus copyto(KSExecContext& ep);

    KSChunk* targets = nullptr;
    KSChunk* dest = nullptr;
    KSVarref* it = nullptr;
};

// cut [targets]
class KSCut : public KSStatement {
public:
    ~KSCut() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* targets = nullptr;
};

// paste
class KSPaste : public KSStatement {
public:
    ~KSPaste() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSVarref* it = nullptr;
};

// undo, redo
class KSUndo : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

class KSRedo : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext&) override { return ES_NORMAL; }
};

// select empty; select [the] [text] [preposition [text]] [of] targets
class KSSelect : public KSStatement {
public:
    ~KSSelect() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t prep = 0;
    bool text = false;
    KSChunk* targets = nullptr;
};

// The statement of an editing command's id; null for other ids.
KSStatement* ksneweditcommand(int32_t id);

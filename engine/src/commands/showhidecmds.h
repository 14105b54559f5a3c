// hide and show (objects, through a visual effect when asked, and a few
// global items: the message box, group outlines, the menu bar and the task
// bar; show also flips through cards), lock and unlock (the engine's lock
// flags and the screen's lock depth), and compact.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSVisual;

class KSHide : public KSStatement {
public:
    KSHide();
    ~KSHide() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t what;
    KSChunk* object = nullptr;  // owned
    KSVisual* visual = nullptr;  // owned, or none
};

class KSShow : public KSStatement {
public:
    KSShow();
    ~KSShow() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t what;
    KSChunk* object = nullptr;   // owned; for "show n cards" the count
    KSExpression* at = nullptr;  // owned, or none
    KSVisual* visual = nullptr;  // owned, or none
};

class KSLock : public KSStatement {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t which = 0;
};

class KSUnlock : public KSStatement {
public:
    ~KSUnlock() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t which = 0;
    KSVisual* visual = nullptr;  // owned, or none; only for "screen"
};

class KSCompact : public KSStatement {
public:
    ~KSCompact() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* target = nullptr;  // owned
};

// The statements of this file by command id (compact, hide, lock, show and
// unlock); null for any other id.
KSStatement* ksnewshowhidecommand(int32_t id);

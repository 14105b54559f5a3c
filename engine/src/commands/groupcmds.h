// group and ungroup controls, place a group on a card as a background or
// remove it from one, and take scripts out of the front and back lists.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;

// group [targets]: the selected controls, or the targets (controls on
// cards) in a group on the card of the last one.
class KSGroupCmd : public KSStatement {
public:
    ~KSGroupCmd() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* targets = nullptr;  // owned, or none
};

// ungroup [object]: the group, or the first selected object.
class KSUngroup : public KSStatement {
public:
    ~KSUngroup() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;  // owned, or none
};

// place group [onto] card
class KSPlace : public KSStatement {
public:
    ~KSPlace() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* group = nullptr;  // owned
    KSChunk* card = nullptr;   // owned
};

// remove group from card; remove [the] script of object from back|front;
// remove all scripts from back|front
class KSRemove : public KSStatement {
public:
    ~KSRemove() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus removegroup(KSExecContext& ep);

    KSChunk* object = nullptr;  // owned: the group, or the object whose script goes
    KSChunk* card = nullptr;    // owned, or none
    bool script = false;
    bool all = false;
    bool front = false;
};

// The statements of this file by command id; null for any other id.
KSStatement* ksnewgroupcommand(int32_t id);

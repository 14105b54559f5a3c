// The create command: a new stack, card or control copied from the template
// of its kind, optionally named, with its long id in "it"; or a new folder,
// or an alias (a symbolic link) to a file.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSObject;
class KSVarref;

// create [invisible] object-word [name] [in container]  (a stack also: with container)
// create folder name
// create alias name to [file] target
class KSCreate : public KSStatement {
public:
    ~KSCreate() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus makefolder(KSExecContext& ep);
    KSExecStatus makealias(KSExecContext& ep);
    // The new stack, opened; null after an execution error.
    KSObject* makestack(KSExecContext& ep);
    // The new card or control; null after an execution error.
    KSObject* makecontrol(KSExecContext& ep);

    uint32_t otype = 0;  // 0 for a folder or an alias
    KSExpression* newname = nullptr;
    KSExpression* target = nullptr;  // what an alias leads to
    KSChunk* container = nullptr;
    KSVarref* it = nullptr;
    bool folder = false;
    bool visible = true;
    bool alias = false;
};

// The delete command (also written "clear"): variables and array elements,
// chunks and objects, files, folders and URLs, or the selection.
#pragma once

#include "script/statement.h"

class KSChunk;
class KSVarref;

class KSDelete : public KSStatement {
public:
    ~KSDelete() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* name = nullptr;  // file, folder or URL
    KSChunk* targets = nullptr;
    KSVarref* var = nullptr;
    bool folder = false;
    bool url = false;
};

// The URL commands hand their work to script: load, unload and post send
// "loadURL", "unloadURL" and "postURL" to the running object, whose URL
// library answers them; the engine itself transfers nothing.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSVarref;

// load [url] url [with [message] message]
class KSLoad : public KSStatement {
public:
    ~KSLoad() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* url = nullptr;
    KSExpression* message = nullptr;
};

// unload [url] url
class KSUnload : public KSStatement {
public:
    ~KSUnload() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* url = nullptr;
};

// post data to [url] url: the URL result the handler leaves goes into "it".
class KSPost : public KSStatement {
public:
    ~KSPost() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* data = nullptr;
    KSExpression* url = nullptr;
    KSVarref* it = nullptr;
};

KSStatement* ksnewurlcommand(int32_t id);

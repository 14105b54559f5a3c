// Functions that let a script look at the running handler, the message path
// and the language itself.
#pragma once

#include <cstdint>

#include "function.h"

class KSHandler;

class KSParam : public KSFunction {
public:
    ~KSParam() override { delete which; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSHandler* handler = nullptr;
    KSExpression* which = nullptr;
};

// The functions that only need the handler they were parsed in.
class KSHandlerFunction : public KSFunction {
public:
    explicit KSHandlerFunction(int32_t i) : id(i) {}
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSHandler* handler = nullptr;
    int32_t id;
};

class KSMe : public KSFunction {
public:
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSTarget : public KSFunction {
public:
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    bool alone = false;
};

// The functions that read engine state and take no parameters.
class KSStateFunction : public KSFunction {
public:
    explicit KSStateFunction(int32_t i) : id(i) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    int32_t id;
};

KSExpression* ksnewintrospectionfunction(int32_t id);

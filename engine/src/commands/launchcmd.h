// launch starts a program, or opens a document with the program the
// desktop gives it; record starts recording sound into a file.
#pragma once

#include <cstdint>

#include "script/statement.h"

// launch program; launch document with program; launch document document
class KSLaunch : public KSStatement {
public:
    ~KSLaunch() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* document = nullptr;
    KSExpression* program = nullptr;
};

// record [sound] [file] file
class KSRecord : public KSStatement {
public:
    ~KSRecord() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* file = nullptr;
};

KSStatement* ksnewlaunchcommand(int32_t id);

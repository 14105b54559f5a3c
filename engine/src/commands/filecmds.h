// File and process commands: open (files, serial drivers, processes,
// sockets, print jobs; or a stack, as go does), close, seek and kill. What
// they open goes into the engine's open tables; failures of the outside
// world become texts in the result ("file is not open"), failures to
// evaluate an operand execution errors.
#pragma once

#include <cstdint>

#include "object/opentables.h"
#include "script/statement.h"
#include "script/keywordids.h"

class KSChunk;
class KSGo;

// The time a read waits for data without "in": practically for ever.
constexpr double KS_NO_TIMEOUT = 4294967295.0;

// The position of a file given to seek, read or write: the end of the file
// for "eof" (any case) or a text starting with the end-of-file character,
// else a whole number.
struct KSFilePosition {
    bool atend = false;
    int64_t offset = 0;
};
// False when the text is neither the end nor a finite number.
bool ksfileposition(KSExecContext& ep, KSFilePosition& out);

// Kinds whose commands need a layer that is not built yet (sockets, print
// jobs): the statement fails as an unbuilt command does, naming its word.
KSExecStatus ksunbuiltform(const char* word, uint32_t line, uint32_t column);

class KSOpen : public KSStatement {
public:
    ~KSOpen() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus opensocket(KSExecContext& ep, KSExecContext& name);

    KSExpression* name = nullptr;
    KSExpression* message = nullptr;
    KSGo* go = nullptr;  // stands in for the command when no kind word follows open
    uint32_t kind = KIND_NONE;
    uint32_t mode = OM_UPDATE;
    bool text = true;
    bool dialog = false;
    bool sheet = false;
    bool datagram = false;
    bool secure = false;
    bool verify = true;
};

// accept [secure] [datagram] [connections] [on] [port] port with [message]
// message [with verification | without verification]
class KSAccept : public KSStatement {
public:
    ~KSAccept() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* port = nullptr;
    KSExpression* message = nullptr;
    bool datagram = false;
    bool secure = false;
};

class KSClose : public KSStatement {
public:
    ~KSClose() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* name = nullptr;
    KSChunk* stack = nullptr;
    uint32_t kind = KIND_STACK;
};

class KSSeek : public KSStatement {
public:
    ~KSSeek() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* position = nullptr;
    KSExpression* name = nullptr;
    uint32_t mode = 0;  // the preposition: to, rel/relative or from
};

class KSKill : public KSStatement {
public:
    ~KSKill() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* signal = nullptr;
    KSExpression* name = nullptr;
};

// The statements of this file and of read and write by command id; null for
// any other id.
KSStatement* ksnewfilecommand(int32_t id);

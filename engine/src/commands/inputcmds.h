// Commands that act as the user: beep sounds the alert; click, drag and type
// replay pointer and keyboard input into the default stack's window; focus
// moves the keyboard focus to a control.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;

// beep [count]
class KSBeep : public KSStatement {
public:
    ~KSBeep() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* count = nullptr;
};

// click [with] [button n] at point [with modifier keys]
class KSClick : public KSStatement {
public:
    ~KSClick() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* button = nullptr;
    KSExpression* location = nullptr;
    uint16_t mstate = 0;
    uint16_t which = 1;
};

// drag [with] [button n] from point to point [with modifier keys]
class KSDrag : public KSStatement {
public:
    ~KSDrag() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* button = nullptr;
    KSExpression* startpoint = nullptr;
    KSExpression* endpoint = nullptr;
    uint16_t mstate = 0;
    uint16_t which = 1;
};

// type text [with modifier keys]
class KSType : public KSStatement {
public:
    ~KSType() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* message = nullptr;
    uint16_t mstate = 0;
};

// focus [on] object; focus [on] nothing takes the keyboard focus away
class KSFocus : public KSStatement {
public:
    ~KSFocus() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;  // none for nothing
};

// The key code a typed byte is sent with: control bytes are the function
// keys 0xFF00 plus the byte, a line feed the return key 0xFF0D, any other
// byte its own value taken as a signed 8-bit number.
uint32_t kstypedkeycode(uint8_t byte);

// The statement of this file by command id; null for any other id.
KSStatement* ksnewinputcommand(int32_t id);

// Stack and navigation commands: save (a stack to its file or another), go,
// push and pop, and the window-mode commands.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSCard;
class KSChunk;
class KSObject;
class KSStack;

class KSSave : public KSStatement {
public:
    ~KSSave() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* target = nullptr;
    KSExpression* filename = nullptr;
};

struct KSChunkRef;

// go: to a card by ordinal, id, name or number, within a background or of a
// stack (the references given innermost first), through the recent cards
// (back, forth, start, finish, recent), to the home or help stack, to a
// value naming a stack or holding a whole stack file; optionally in the
// window of another stack, in a window mode ("as"), or invisibly.
class KSGo : public KSStatement {
public:
    KSGo();
    ~KSGo() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
    // The stack a value names: stack-file data (read from memory) for any
    // kind; for CT_STACK nothing else; by alternate id for CT_ID; else by
    // name or path, or an object reference text naming a stack or a card
    // (the card, when one is named, goes into card). Null with the result
    // set when there is none.
    static KSStack* findstack(KSExecContext& ep, uint32_t kind, KSCard*& card);

    // What the parse read, for tests of the grammar.
    const KSChunkRef* getstackrefs() const { return stack; }
    const KSChunkRef* getbackgroundref() const { return background; }
    const KSChunkRef* getcardref() const { return card; }
    const KSExpression* getwindow() const { return window; }
    uint32_t getmode() const { return mode; }
    bool ismarked() const { return marked; }
    bool isvisible() const { return visible; }
    bool isthiswindow() const { return thiswindow; }

private:
    KSReaderStatus parsein(KSScriptReader& sp);
    KSReaderStatus parseas(KSScriptReader& sp);
    // The stack whose window the target takes over: false with an error.
    bool findwindowstack(KSExecContext& ep, KSStack*& old);

    KSChunkRef* background = nullptr;
    KSChunkRef* stack = nullptr;  // chain, the outermost first
    KSChunkRef* card = nullptr;
    KSExpression* window = nullptr;
    uint32_t mode;  // WM_BY_STYLE until "as" gives one
    bool marked = false;
    bool visible = true;
    bool thiswindow = false;
};

// push: a card (the current card of the default stack, the last recent card,
// or one named) onto the pushed cards.
class KSPush : public KSStatement {
public:
    ~KSPush() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* card = nullptr;
    bool recent = false;
};

// pop card: goes to the card last pushed, or puts its long id into, before
// or after a container.
class KSPop : public KSStatement {
public:
    ~KSPop() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t prep = 0;  // PT_AFTER, PT_BEFORE, PT_INTO; 0: go to the card
    KSChunk* dest = nullptr;
};

// The window-mode commands (toplevel, modeless, palette, modal, sheet,
// pulldown, popup, option, drawer): a stack opens its window in the mode of
// the command word, placed over the default stack, a parent stack (sheet and
// drawer) or the target object (the menu modes); popup of a button opens the
// button's menu.
class KSSubwindow : public KSStatement {
public:
    explicit KSSubwindow(uint32_t mode) : mode(mode) {}
    ~KSSubwindow() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExecStatus openbutton(KSExecContext& ep, KSObject* button);
    // The "at" position as the pointer's place; false with an error added.
    bool setmouse(KSExecContext& ep);
    // A drawer's edge and alignment codes from its position and alignment.
    bool drawerplace(KSExecContext& ep, uint32_t& edge, uint32_t& align);

    KSChunk* target = nullptr;
    KSExpression* parent = nullptr;    // the stack after "in stack"
    KSExpression* position = nullptr;  // after "at"
    KSExpression* alignment = nullptr; // after "aligned to"
    uint32_t mode;
    bool thisstack = false;
};

// The window mode a window-mode command word opens (0: none).
uint32_t kswindowmodeofcommand(int32_t id);

// The statements of this file by command id; null for any other id.
KSStatement* ksnewstackcommand(int32_t id);

// Functions over what the user is doing or did last: modifier keys and mouse
// buttons, the pointer and the last click, the selected, focused and moving
// objects, menus, drag and drop, the clipboard, and coordinates and object
// geometry. "Nothing" (no click, no stack, no drag) is empty, never an error.
#pragma once

#include <cstdint>

#include "function.h"

// The functions without parameters: the modifier keys, mouseClick,
// keysDown, the pointer and the last click, mouseColor, mouseStack,
// mouseControl, selectedObject, focusedObject, movingControls, menuObject,
// menus, dragSource, dragDestination and clipboard.
class KSInputState : public KSFunction {
public:
    explicit KSInputState(int32_t id) : id(id) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    int32_t id;
};

// "down" or "up" for a mouse button (default 0, any button).
class KSMouse : public KSFunction {
public:
    ~KSMouse() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* button = nullptr;
};

// Drops the queued events of a kind ("all", "mouseDown" ...); a name outside
// the list drops nothing. Always empty.
class KSFlushEvents : public KSFunction {
public:
    ~KSFlushEvents() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* kind = nullptr;
};

// globalLoc and localLoc: a point in the default stack's window to the
// screen and back.
class KSConvertLoc : public KSFunction {
public:
    explicit KSConvertLoc(bool toglobal) : toglobal(toglobal) {}
    ~KSConvertLoc() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* point = nullptr;
    bool toglobal;
};

// Whether two objects' rectangles overlap.
class KSIntersectFunction : public KSFunction {
public:
    ~KSIntersectFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSChunk* first = nullptr;
    KSChunk* second = nullptr;
};

// Whether a point lies within an object.
class KSWithin : public KSFunction {
public:
    ~KSWithin() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;
    KSExpression* point = nullptr;
};

// "the selectedButton of [card|bkgnd] family n [of stack or card]".
class KSSelectedButton : public KSFunction {
public:
    ~KSSelectedButton() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* family = nullptr;
    KSChunk* object = nullptr;
    bool background = false;
};

// The function classes of this file by function id; null for any other id.
KSExpression* ksnewinputfunction(int32_t id);

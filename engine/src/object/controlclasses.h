// The registry of control classes. The classes of buttons, fields,
// scrollbars and the others live outside the object model; each registers
// here how to make a default instance (for the template objects and the
// create command) and how to read its record from a stack file.
#pragma once

#include <cstdint>

class KSControl;
class KSObject;
class KSStream;
enum KSIOStatus : uint32_t;

// Makes a default instance of the class, with no parent.
using KSControlMaker = KSControl* (*)();
// Makes an instance with parent as its parent and reads its record (the tag
// already read); null with status set when the record fails.
using KSControlLoader = KSControl* (*)(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status);

// Registers (or replaces) the class of an object type and its record tag.
void ksregistercontrolclass(uint32_t type, uint8_t tag, KSControlMaker make, KSControlLoader load);

// A fresh default instance of a type: the registered class's, or a plain
// control when none is registered; null for a type that is no control.
KSControl* ksnewcontrol(uint32_t type);

// Reads the record of a tag through its class; null with IO_ERROR when no
// class reads that tag.
KSControl* ksloadcontrol(uint8_t tag, KSObject& parent, KSStream& s, const char* version, KSIOStatus& status);

// Writes a control's whole record (its tag first) through its class;
// IO_ERROR for a plain control, which has no record of its own.
KSIOStatus kssavecontrol(KSControl& control, KSStream& s);

// Audio and video clips are objects of their stack, not controls: their
// classes register a maker, a reader of the record (the tag already read)
// and a writer of the whole record.
using KSClipMaker = KSObject* (*)();
using KSClipLoader = KSObject* (*)(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status);
using KSClipSaver = KSIOStatus (*)(KSObject& clip, KSStream& s);
void ksregisterclipclass(uint32_t type, uint8_t tag, KSClipMaker make, KSClipLoader load, KSClipSaver save);
// A fresh default clip of a type; null when no class is registered.
KSObject* ksnewclip(uint32_t type);

// Registers the classes the object model holds itself (groups) and installs
// the stack's reader and writer of child records. The engine's start-up
// calls it once, before any stack is read.
void ksregisterobjectclasses();

// External plug-ins: shared objects a stack's externals property names,
// loaded with the stack's window, that add commands and functions and call
// back into the engine through a table of callbacks (externalsapi.h).
//
// Loading native code that a stack names is what this feature is: nothing
// here checks who made a plug-in. Everything a plug-in hands back that can
// be checked is (null names, types, handlers and results); a table without
// its end row cannot be, and is the plug-in's fault.
#pragma once

#include <cstdint>

#include "object/externalsapi.h"

// The callback table handed to every plug-in; the code-resource requests
// reach the same entries by number.
extern KSExternalCallback KSexternaltable[KSEXT_COUNT];
// Releases the texts the callbacks answer.
void ksextfree(void* text);

// Fills the stack's externals hooks.
void ksinstallexternals();

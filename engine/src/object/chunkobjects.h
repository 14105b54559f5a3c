// The object side of chunks: resolving the object parts of a chunk (stack,
// background, card, group and control parts, "me", "the target", a variable
// holding an object reference) to an object, counting objects, and routing
// property reads and writes to the object a chunk names.
#pragma once

#include <cstdint>

#include "script/execcontext.h"

class KSChunk;
class KSObject;

// Resolution of a chunk's object parts (KSChunk::getobj): the object and the
// id of the card for card-specific data. False when there is no object: an
// execution error has been added, except for a chunk without object parts
// (or whose url holds no stack file).
bool ksresolvechunk(KSChunk& chunk, KSExecContext& ep, KSObject*& object, uint32_t& partid,
                    bool recurse);

// The range [si, ei) of a field's whole text that a chunk's text parts
// mark, or the whole text when it has none; only the lines the parts name
// are read. False when the marking fails (no error added).
bool ksmarkfieldrange(KSChunk& chunk, KSObject* field, uint32_t partid, KSExecContext& ep, uint32_t& si,
                      uint32_t& ei);

// Installs the chunk hooks of the object model (KSchunkobjects) and the
// object test of "there is" (KSfindobjecthook).
void ksinstallobjectreferences();

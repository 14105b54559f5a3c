// Script errors on standard error, for runs without a user interface and
// for scripts that do not compile.
#pragma once

#include <cstdint>
#include <string>

#include "script/kstring.h"

class KSObject;

// A script error on standard error, as the start of the line says it for
// the tools that read it: "<program>: Script execution error at line N,
// column M" (or "Script parsing error" for the parse-error list), then ": ",
// what the error is, " in " and the long name of the object whose script
// failed ("the script file" for the script a run was started with). The
// text comes from the list's first error that has a position; the list is
// left as it is.
void ksprintscripterror(bool parse, KSObject* object);
// The line ksprintscripterror writes, without its line feed, in the
// engine's characters.
std::string ksscripterrorline(bool parse, KSString errors, uint32_t line, uint32_t column, KSObject* object);

// The stack that holds the script file the run was started with; null when
// there is none (or it was deleted).
extern KSObject* KSscriptfilestack;

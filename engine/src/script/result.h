// "the result": what a command or function leaves for the script to read
// after it, in the engine's one result variable.
#pragma once

#include <string>

#include "handler.h"
#include "kstring.h"
#include "variable.h"

// Sets the result to the text; an empty text (or none) empties it. Before
// the engine has made the variable (a part tested alone) nothing happens.
inline void kssetresult(KSString text) {
    if (!KSresultvar) return;
    if (text.length) KSresultvar->copytext(text);
    else KSresultvar->clear();
}
inline void kssetresult(const char* text) { kssetresult(KSString(text)); }
inline void kssetresult(const std::string& text) { kssetresult(KSString(text)); }

inline void ksclearresult() {
    if (KSresultvar) KSresultvar->clear();
}

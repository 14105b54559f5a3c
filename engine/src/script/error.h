// Error lists: numeric error codes with line, column and an optional token,
// one line per error, innermost first. The engine keeps one list for parse
// errors (KSperror) and one for execution errors (KSeerror); errorcodes.h
// names the codes of each.
#pragma once

#include <cstdint>
#include <string>

#include "errorcodes.h"
#include "kstring.h"

class KSScriptReader;
class KSObject;

class KSError {
public:
    KSError() = default;

    // Appends "code,line,column[,token]" unless the lists are locked or frozen.
    void add(uint16_t code, uint32_t line, uint32_t column, KSString token);
    void addpos(uint16_t code, uint32_t line, uint32_t column) { add(code, line, column, {}); }
    // Adds with the reader's position and current token.
    void addsp(uint16_t code, KSScriptReader& sp);
    // Replaces the whole text; with freeze set further adds are ignored and the
    // text is returned exactly (NUL bytes included) until clear.
    void copy(KSString text, bool freeze);
    void clear();
    // The whole text; unless frozen, only up to an embedded NUL.
    KSString getsvalue() const;
    void geterrorloc(uint32_t& line, uint32_t& column) const {
        line = errorline;
        column = errorcolumn;
    }
    bool isempty() const { return buffer.empty(); }
    bool isfrozen() const { return frozen; }

private:
    std::string buffer;
    uint32_t errorline = 0;
    uint32_t errorcolumn = 0;
    bool frozen = false;
};

extern KSError* KSperror;
extern KSError* KSeerror;
extern uint32_t KSerrorlock;
extern KSObject* KSerrorobject;

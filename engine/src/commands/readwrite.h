// Read and write: text (characters, words, items, lines, or up to a marker)
// and binary items from and to open files and drivers, the pipes of child
// processes and the standard streams. The outcome of a transfer is a text in
// the result ("eof", "timed out", "error writing file" ...).
#pragma once

#include <cstdint>
#include <string>

#include "script/statement.h"
#include "script/keywordids.h"

class KSVarref;

// ---- binary items ----
// Integers are big-endian two's complement of 1, 2, 4 or 8 bytes; reals are
// single or double precision in the machine's own byte order.

// The bytes one item of the unit takes: 1 for characters, 0 for the units
// that are no binary items (items, lines, words, token, element, key).
uint32_t ksbinaryitemsize(uint32_t unit);
// Writes the number as one item of an integer or real unit into out (its
// item size). Integer units truncate toward zero and keep the low bits of
// the result (modulo 2^8, 2^16, 2^32 or 2^64); false for NaN and the
// infinities, which have no integer.
bool ksencodebinaryitem(uint32_t unit, double value, unsigned char* out);
// Appends the text of one item: integers in decimal, reals under the
// context's numberFormat.
void ksdecodebinaryitem(uint32_t unit, const unsigned char* in, const KSExecContext& ep, std::string& out);

// read from kind [name] [at position] (for count [unit] | until text)
//     [in time [unit]] [with message message]
class KSRead : public KSStatement {
public:
    ~KSRead() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    // The socket form, once the name is known.
    KSExecStatus readsocket(KSExecContext& ep, KSExecContext& name);

    KSExpression* name = nullptr;
    KSExpression* amount = nullptr;  // the count, or the text to read until
    KSExpression* delay = nullptr;
    KSExpression* position = nullptr;
    KSExpression* message = nullptr;  // sockets only
    KSVarref* it = nullptr;
    uint32_t kind = 0;
    uint32_t form = 0;
    uint32_t unit = UNIT_CHAR;
    uint32_t delayunit = 0;
};

// write data to kind [name] [at position | with message message] [as unit]
class KSWrite : public KSStatement {
public:
    ~KSWrite() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* data = nullptr;
    KSExpression* name = nullptr;
    KSExpression* position = nullptr;
    KSExpression* message = nullptr;  // sockets only
    uint32_t kind = 0;
    uint32_t unit = UNIT_CHAR;
};

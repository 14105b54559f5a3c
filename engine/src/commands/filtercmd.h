// filter container [with | without] pattern: keeps the lines of a container
// that match a wildcard pattern (or, with "without", those that do not).
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "script/kstring.h"
#include "script/statement.h"

class KSChunk;
class KSExpression;

// A wildcard pattern, read once and matched against many lines:
//   ?       any one byte
//   *       any run of bytes, also none
//   [set]   one byte of the set: members, ranges a-z, "]" first is a member,
//           "-" first or last is a member; [!set] any byte outside it. Sets
//           compare exact byte values whatever the case setting.
//   other   that byte; without case, A-Z and a-z are the same.
// Pattern and line count up to their first NUL byte. A set without its
// closing "]" matches no line.
//
// Each star keeps one place to go back to, so that a match costs at most the
// line's length times the pattern's, whatever the stars.
class KSWildcard {
public:
    KSWildcard(KSString pattern, bool casesensitive);
    bool match(KSString line) const;

private:
    enum Kind : uint8_t { W_BYTE, W_ANY, W_SET, W_STAR };
    struct Element {
        Kind kind;
        uint8_t byte;       // W_BYTE: the byte (folded without case)
        uint32_t set;       // W_SET: index into sets
    };
    bool matches(const Element& e, uint8_t c) const;

    std::vector<Element> elements;
    std::vector<std::bitset<256>> sets;
    bool casesensitive;
    bool valid = true;
};

class KSFilter : public KSStatement {
public:
    ~KSFilter() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* container = nullptr;
    KSExpression* pattern = nullptr;
    bool without = false;
};

// Regular expressions: matchText, matchChunk and replaceText, the POSIX-style
// layer over PCRE2 that they use, and the cache of compiled patterns.
//
// Matching is byte-wise over an explicit length (subjects may hold NUL
// bytes), case-sensitive, with "^" and "$" at the ends of the subject unless
// the pattern switches options inline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "function.h"

class KSParameter;
struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

// ---- the POSIX-style layer ----------------------------------------------------

constexpr uint32_t KS_REGEX_SLOTS = 50;  // slot 0 the whole match, 1 to 49 the groups
constexpr uint32_t KS_REGEX_CACHE = 20;

// Codes of the POSIX-style layer; ksposixregerror gives their messages.
enum : int {
    KS_REG_OK = 0,
    KS_REG_ASSERT = 1,    // "internal error"
    KS_REG_BADBR = 2,     // "invalid repeat counts in {}"
    KS_REG_BADPAT = 3,    // "pattern error"
    KS_REG_BADRPT = 4,    // "? * + invalid"
    KS_REG_EBRACE = 5,    // "unbalanced {}"
    KS_REG_EBRACK = 6,    // "unbalanced []"
    KS_REG_ECOLLATE = 7,  // "collation error - not relevant"
    KS_REG_ECTYPE = 8,    // "bad class"
    KS_REG_EESCAPE = 9,   // "bad escape sequence"
    KS_REG_EMPTY = 10,    // "empty expression"
    KS_REG_EPAREN = 11,   // "unbalanced ()"
    KS_REG_ERANGE = 12,   // "bad range inside []"
    KS_REG_ESIZE = 13,    // "expression too big"
    KS_REG_ESPACE = 14,   // "failed to get memory"
    KS_REG_ESUBREG = 15,  // "bad back reference"
    KS_REG_INVARG = 16,   // "bad argument"
    KS_REG_NOMATCH = 17,  // "match failed"
};

// Compile flags and match flags of the layer.
enum : int {
    KS_REG_ICASE = 1,
    KS_REG_NEWLINE = 2,  // multiline: "^" and "$" also at line feeds
    KS_REG_NOTBOL = 4,
    KS_REG_NOTEOL = 8,
};

// One slot: byte offsets of a match or group, -1 and -1 when unused.
struct KSRegmatch {
    int32_t start;
    int32_t end;
};

struct KSPosixRegex {
    pcre2_real_code_8* code = nullptr;
    // The match block every match of this pattern reuses (no allocation per
    // match).
    pcre2_real_match_data_8* matchdata = nullptr;
    uint32_t nsub = 0;         // capturing groups of the pattern
    int32_t erroroffset = -1;  // where the last compilation failed, -1 when known not
    int matcherror = 0;        // PCRE2's code when the last match failed (not "no match"), else 0
};

int ksposixregcomp(KSPosixRegex* preg, const char* pattern, int flags);
// Matches over exactly length bytes from subject (at most 2 GB) and fills
// nslots slots. The match is looked for from the start offset on, but
// look-behind, \b and \B still see the bytes before it; the slots hold
// offsets from the subject's start.
int ksposixregexec(KSPosixRegex* preg, const char* subject, uint32_t length, uint32_t nslots,
                   KSRegmatch* slots, int flags, uint32_t start = 0);
// The message of a code (with " at offset n" when preg knows an error
// offset), cut to the buffer; returns the length the whole message needs.
size_t ksposixregerror(int code, const KSPosixRegex* preg, char* buffer, size_t size);
void ksposixregfree(KSPosixRegex* preg);

// ---- compiled patterns ---------------------------------------------------------

struct KSRegex {
    KSPosixRegex compiled;
    KSRegmatch matches[KS_REGEX_SLOTS];
};

// A new compiled pattern, or null with the message in KSregexerrorbuffer.
KSRegex* ksregexcompile(const char* pattern);

enum KSRegexResult : uint8_t {
    RX_NOMATCH,
    RX_MATCH,   // the slots are filled
    RX_FAILED,  // the matcher gave up (a match, depth or heap limit, memory):
                // its message is in KSregexerrorbuffer
};
// Matches the subject from the start offset on (see ksposixregexec).
KSRegexResult ksregexexec(KSRegex* re, const char* subject, uint32_t length, uint32_t start = 0);
void ksregexfree(KSRegex* re);
const char* ksregexerror();

// The message of the last compilation or matching failure.
extern char KSregexerrorbuffer[100];
// The cache shared by the three functions: pattern texts (NUL-terminated) and
// what they compiled to (null when compilation failed); index 0 is the most
// recently inserted entry. A hit does not move an entry.
extern char* KSregexpatterns[KS_REGEX_CACHE];
extern KSRegex* KSregexcache[KS_REGEX_CACHE];

// The compiled pattern of a text (which ends at its first NUL byte), from the
// cache or compiled into a new entry 0 that evicts entry 19; null when it
// does not compile (message in KSregexerrorbuffer).
KSRegex* ksregexfind(KSString pattern);
// Empties the cache (at shut-down).
void ksregexclearcache();

// ---- the functions -----------------------------------------------------------

// matchText(source, pattern [, variable ...]) and matchChunk(source, pattern
// [, start variable, end variable ...]): "true" or "false", with the groups'
// texts or their character positions put into the variables.
class KSMatchBase : public KSFunction {
public:
    ~KSMatchBase() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

protected:
    explicit KSMatchBase(uint32_t mode) : mode(mode) {}

private:
    KSParameter* params = nullptr;  // source, pattern, then the variables
    uint32_t mode;                  // 0 texts, 1 positions
};

class KSMatchText : public KSMatchBase {
public:
    KSMatchText() : KSMatchBase(0) {}
};

class KSMatchChunk : public KSMatchBase {
public:
    KSMatchChunk() : KSMatchBase(1) {}
};

// replaceText(source, pattern, replacement): every match replaced.
class KSReplaceText : public KSFunction {
public:
    ~KSReplaceText() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* source = nullptr;
    KSExpression* pattern = nullptr;
    KSExpression* replacement = nullptr;
};

// The classes of this file by function id; null for any other id.
KSExpression* ksnewregexfunction(int32_t id);

#include "regexfunctions.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "paramchain.h"
#include "script/error.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"

char KSregexerrorbuffer[100];
char* KSregexpatterns[KS_REGEX_CACHE];
KSRegex* KSregexcache[KS_REGEX_CACHE];

// ---- the POSIX-style layer ----------------------------------------------------

namespace {

const char* const kMessages[] = {
    "",
    "internal error",
    "invalid repeat counts in {}",
    "pattern error",
    "? * + invalid",
    "unbalanced {}",
    "unbalanced []",
    "collation error - not relevant",
    "bad class",
    "bad escape sequence",
    "empty expression",
    "unbalanced ()",
    "bad range inside []",
    "expression too big",
    "failed to get memory",
    "bad back reference",
    "bad argument",
    "match failed",
};

// PCRE2's compile errors 101 to 199, in order, as codes of this layer.
const uint8_t kCompileErrors[] = {
    // 101-110: backslash at end, \c at end, unknown escape, {} out of order,
    // {} too big, missing ], bad escape in class, range out of order,
    // nothing to repeat, internal
    9, 9, 9, 2, 2, 6, 8, 12, 4, 1,
    // 111-120: bad (?, POSIX class outside a class, collating elements,
    // missing ), bad reference, null pattern, bad options, missing ) after
    // comment, nested too deep, too large
    3, 3, 3, 11, 15, 16, 16, 11, 13, 13,
    // 121-130: no memory, unmatched ), internal, missing ) of a condition,
    // lookbehind not fixed, (?0 ... ), too many branches, assertion
    // expected, bad relative reference, unknown POSIX class
    14, 11, 1, 11, 3, 15, 3, 3, 15, 8,
    // 131-140: internal, no Unicode, stack check, code point too big,
    // lookbehind too complicated, \C in lookbehind, unsupported escape,
    // callout number, callout ), escape in verb
    1, 16, 13, 3, 3, 3, 9, 3, 3, 9,
    // 141-150: (?P syntax, name terminator, duplicate name, bad name,
    // Unicode properties (three), name too long, too many names, bad range
    3, 3, 3, 3, 3, 3, 3, 3, 13, 12,
    // 151-160: octal too big, internal, internal, DEFINE branches, \o{,
    // internal, \g syntax, (?R ), verb argument, unknown verb
    3, 1, 1, 3, 9, 1, 9, 11, 3, 3,
    // 161-170: group number too big, name expected, internal, bad octal,
    // names mismatch, MARK argument, bad hexadecimal, \c syntax, \k syntax,
    // internal
    15, 3, 1, 9, 3, 3, 9, 9, 9, 1,
    // 171-180: \N in class, callout string, code point, UTF off, UCP off,
    // verb name, \u too big, missing digits, version condition, internal
    8, 3, 3, 16, 16, 3, 9, 9, 3, 1,
    // 181-190: callout delimiters (two), \C disabled, (?| nesting, \C not
    // built, too complicated, lookbehind too long, pattern too long,
    // internal, internal
    3, 3, 9, 13, 9, 13, 3, 13, 1, 1,
    // 191-199: surrogates, literal options, Unicode only, hyphen in
    // options, alpha assertion, script runs, too many groups, atomic
    // assertion expected, \K in lookaround
    3, 3, 3, 3, 3, 3, 13, 3, 3,
};

int compileerror(int error) {
    if (error >= 101 && error < 101 + int(sizeof kCompileErrors)) return kCompileErrors[error - 101];
    return KS_REG_ASSERT;
}

int matcherror(int rc) {
    switch (rc) {
    case PCRE2_ERROR_NOMATCH:
        return KS_REG_NOMATCH;
    case PCRE2_ERROR_NULL:
    case PCRE2_ERROR_BADOPTION:
    case PCRE2_ERROR_BADMAGIC:
    case PCRE2_ERROR_BADMODE:
    case PCRE2_ERROR_BADOFFSET:
        return KS_REG_INVARG;
    case PCRE2_ERROR_NOMEMORY:
        return KS_REG_ESPACE;
    default:
        return KS_REG_ASSERT;
    }
}

}  // namespace

int ksposixregcomp(KSPosixRegex* preg, const char* pattern, int flags) {
    uint32_t options = 0;
    if (flags & KS_REG_ICASE) options |= PCRE2_CASELESS;
    if (flags & KS_REG_NEWLINE) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     options, &error, &offset, nullptr);
    if (!code) {
        preg->erroroffset = offset > PCRE2_SIZE(INT32_MAX) ? INT32_MAX : int32_t(offset);
        return compileerror(error);
    }
    // Machine code where the platform allows it; otherwise the interpreter
    // runs the same pattern.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* md = pcre2_match_data_create(KS_REGEX_SLOTS, nullptr);
    if (!md) {
        pcre2_code_free(code);
        return KS_REG_ESPACE;
    }
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    preg->code = code;
    preg->matchdata = md;
    preg->nsub = groups;
    preg->erroroffset = -1;
    return KS_REG_OK;
}

int ksposixregexec(KSPosixRegex* preg, const char* subject, uint32_t length, uint32_t nslots,
                   KSRegmatch* slots, int flags, uint32_t start) {
    preg->erroroffset = -1;
    preg->matcherror = 0;
    if (!preg->code || length > uint32_t(INT32_MAX) || start > length) return KS_REG_INVARG;
    pcre2_match_data* md = preg->matchdata;
    pcre2_match_data* own = nullptr;
    if (!md || nslots > pcre2_get_ovector_count(md)) {
        own = pcre2_match_data_create(nslots ? nslots : 1, nullptr);
        if (!own) return KS_REG_ESPACE;
        md = own;
    }
    uint32_t options = 0;
    if (flags & KS_REG_NOTBOL) options |= PCRE2_NOTBOL;
    if (flags & KS_REG_NOTEOL) options |= PCRE2_NOTEOL;
    auto s = reinterpret_cast<PCRE2_SPTR>(subject ? subject : "");
    int rc = pcre2_match(preg->code, s, length, start, options, md, nullptr);
    // The machine code has a small fixed stack; the interpreter, whose
    // memory grows on the heap, gives the answer the pattern deserves.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(preg->code, s, length, start, options | PCRE2_NO_JIT, md, nullptr);
    int code = KS_REG_OK;
    if (rc >= 0) {
        // 0: more groups than slots, every slot is filled.
        uint32_t filled = rc == 0 || uint32_t(rc) > nslots ? nslots : uint32_t(rc);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        for (uint32_t i = 0; i < nslots; i++) {
            if (i < filled && ov[2 * i] != PCRE2_UNSET) {
                slots[i].start = int32_t(ov[2 * i]);
                slots[i].end = int32_t(ov[2 * i + 1]);
            } else {
                slots[i].start = slots[i].end = -1;
            }
        }
    } else {
        code = matcherror(rc);
        if (rc != PCRE2_ERROR_NOMATCH) preg->matcherror = rc;
    }
    if (own) pcre2_match_data_free(own);
    return code;
}

size_t ksposixregerror(int code, const KSPosixRegex* preg, char* buffer, size_t size) {
    const char* message = code >= 0 && code < int(std::size(kMessages)) ? kMessages[code] : "unknown error code";
    static const char at[] = " at offset ";
    size_t length = std::strlen(message) + 1;
    size_t extra = preg && preg->erroroffset != -1 ? sizeof at - 1 + 6 : 0;
    if (size > 0) {
        if (extra > 0 && size >= length + extra) {
            std::snprintf(buffer, size, "%s%s%-6d", message, at, int(preg->erroroffset));
        } else {
            size_t n = length - 1 < size - 1 ? length - 1 : size - 1;
            std::memcpy(buffer, message, n);
            buffer[n] = '\0';
        }
    }
    return length + extra;
}

void ksposixregfree(KSPosixRegex* preg) {
    pcre2_match_data_free(preg->matchdata);
    pcre2_code_free(preg->code);
    preg->matchdata = nullptr;
    preg->code = nullptr;
}

// ---- compiled patterns ---------------------------------------------------------

KSRegex* ksregexcompile(const char* pattern) {
    auto* re = new KSRegex();
    int code = ksposixregcomp(&re->compiled, pattern, 0);
    if (code != KS_REG_OK) {
        ksposixregerror(code, nullptr, KSregexerrorbuffer, sizeof KSregexerrorbuffer);
        ksregexfree(re);
        return nullptr;
    }
    return re;
}

KSRegexResult ksregexexec(KSRegex* re, const char* subject, uint32_t length, uint32_t start) {
    int code = ksposixregexec(&re->compiled, subject, length, KS_REGEX_SLOTS, re->matches, 0, start);
    if (code == KS_REG_OK) return RX_MATCH;
    if (code == KS_REG_NOMATCH) return RX_NOMATCH;
    // The matcher's own words say which limit was reached; the layer's
    // codes would only say "internal error".
    if (re->compiled.matcherror == 0 ||
        pcre2_get_error_message(re->compiled.matcherror, reinterpret_cast<PCRE2_UCHAR*>(KSregexerrorbuffer),
                                sizeof KSregexerrorbuffer) == PCRE2_ERROR_BADDATA)
        ksposixregerror(code, nullptr, KSregexerrorbuffer, sizeof KSregexerrorbuffer);
    return RX_FAILED;
}

void ksregexfree(KSRegex* re) {
    if (!re) return;
    ksposixregfree(&re->compiled);
    delete re;
}

const char* ksregexerror() { return KSregexerrorbuffer; }

namespace {

// The lengths of the cached pattern texts, so that a lookup compares bytes
// only with entries of the same length.
uint32_t patternlengths[KS_REGEX_CACHE];
// Counts insertions: a caller holding a compiled pattern across a script
// evaluation (which may run other patterns) sees whether its entry could
// have been evicted in between.
uint32_t insertions = 0;

}  // namespace

KSRegex* ksregexfind(KSString pattern) {
    const void* nul = pattern.length ? std::memchr(pattern.ptr, 0, pattern.length) : nullptr;
    uint32_t length = nul ? uint32_t(static_cast<const char*>(nul) - pattern.ptr) : pattern.length;
    for (uint32_t i = 0; i < KS_REGEX_CACHE; i++) {
        if (!KSregexpatterns[i] || patternlengths[i] != length) continue;
        if (length && std::memcmp(KSregexpatterns[i], pattern.ptr, length) != 0) continue;
        if (KSregexcache[i]) return KSregexcache[i];
        break;  // the first equal text has no compiled pattern: compile it again
    }
    delete[] KSregexpatterns[KS_REGEX_CACHE - 1];
    ksregexfree(KSregexcache[KS_REGEX_CACHE - 1]);
    for (uint32_t i = KS_REGEX_CACHE - 1; i > 0; i--) {
        KSregexpatterns[i] = KSregexpatterns[i - 1];
        KSregexcache[i] = KSregexcache[i - 1];
        patternlengths[i] = patternlengths[i - 1];
    }
    char* text = new char[length + 1];
    if (length) std::memcpy(text, pattern.ptr, length);
    text[length] = '\0';
    KSregexpatterns[0] = text;
    patternlengths[0] = length;
    KSregexcache[0] = ksregexcompile(text);
    insertions++;
    return KSregexcache[0];
}

void ksregexclearcache() {
    for (uint32_t i = 0; i < KS_REGEX_CACHE; i++) {
        delete[] KSregexpatterns[i];
        ksregexfree(KSregexcache[i]);
        KSregexpatterns[i] = nullptr;
        KSregexcache[i] = nullptr;
        patternlengths[i] = 0;
    }
    insertions++;
}

// ---- matchText and matchChunk -------------------------------------------------

namespace {

void storeinto(KSVariable* v, KSExecContext& ep, KSValue&& value) {
    KSExecContext c(ep);
    c.value = std::move(value);
    v->store(c, KSString(), false, true, false);
}

void emptyvar(KSVariable* v, KSExecContext& ep) {
    KSValue empty;
    empty.setempty();
    storeinto(v, ep, std::move(empty));
}

void storeint(KSVariable* v, KSExecContext& ep, int32_t n) {
    char text[16];
    int length = std::snprintf(text, sizeof text, "%d", n);
    KSValue value;
    value.setboth(KSString(text, uint32_t(length)), n);
    storeinto(v, ep, std::move(value));
}

}  // namespace

KSMatchBase::~KSMatchBase() { KSParameter::deletechain(params); }

KSReaderStatus KSMatchBase::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    // A backslash in a quoted literal of these parameters takes the next
    // character along, so a pattern can hold an escaped quote.
    bool escapes = sp.getescapes();
    sp.setescapes(true);
    bool parsed = ksparseparamchain(sp, params);
    sp.setescapes(escapes);
    if (!parsed || KSParameter::count(params) < 2) {
        KSperror->addpos(PE_MATCH, line, column);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSMatchBase::eval(KSExecContext& ep) {
    KSParameter* sourcep = params;
    KSParameter* patternp = params->next;
    if (ksevalparam(patternp, ep) != ES_NORMAL) return fail(EE_MATCH_PATTERN);
    ep.gettext();
    const KSValue patternvalue = ep.value;
    KSRegex* re = ksregexfind(patternvalue.textview());
    // A pattern that does not compile, or a matcher that gives up: the
    // error's token is the message.
    auto regexfailed = [&]() {
        KSeerror->add(EE_MATCH_PATTERN, line, column, KSString(ksregexerror()));
        return ES_ERROR;
    };
    if (!re) return regexfailed();
    uint32_t before = insertions;
    if (ksevalparam(sourcep, ep) != ES_NORMAL) return fail(EE_MATCH_SOURCE);
    ep.gettext();
    const KSValue source = ep.value;
    if (insertions != before && !(re = ksregexfind(patternvalue.textview()))) return regexfailed();

    KSRegexResult result = ksregexexec(re, source.textptr(), source.textlength());
    // A matcher that gave up has no answer: the variables stay as they were.
    if (result == RX_FAILED) return regexfailed();
    bool matched = result == RX_MATCH;
    // Storing may run scripts (watched variables) that use the same entry.
    KSRegmatch slots[KS_REGEX_SLOTS];
    if (matched) std::memcpy(slots, re->matches, sizeof slots);

    uint32_t k = 1;
    for (KSParameter* p = patternp->next; p; k = (k + 1) % KS_REGEX_SLOTS) {
        if (mode == 0) {
            KSVariable* v = p->getreference();
            if (!v) return fail(EE_MATCH_VARIABLE);
            if (matched && slots[k].start >= 0) {
                KSValue part = source;
                part.narrow(uint32_t(slots[k].start), uint32_t(slots[k].end));
                storeinto(v, ep, std::move(part));
            } else {
                emptyvar(v, ep);
            }
            p = p->next;
        } else {
            if (!p->next) break;  // a start variable without an end variable
            KSVariable* first = p->getreference();
            KSVariable* last = p->next->getreference();
            if (!first || !last) return fail(EE_MATCH_VARIABLE);
            if (matched && slots[k].start >= 0) {
                storeint(first, ep, slots[k].start + 1);
                storeint(last, ep, slots[k].end);
            } else {
                emptyvar(first, ep);
                emptyvar(last, ep);
            }
            p = p->next->next;
        }
    }
    ep.setboolean(matched);
    return ES_NORMAL;
}

// ---- replaceText --------------------------------------------------------------

KSReplaceText::~KSReplaceText() {
    delete source;
    delete pattern;
    delete replacement;
}

KSReaderStatus KSReplaceText::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (!get2or3params(sp, source, pattern, replacement) || !replacement) {
        KSperror->addsp(PE_REPLACE_TEXT_PARAMS, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSReplaceText::eval(KSExecContext& ep) {
    if (replacement->eval(ep) != ES_NORMAL) return fail(EE_REPLACE_TEXT);
    ep.gettext();
    const KSValue replacementvalue = ep.value;
    KSString with = replacementvalue.textview();
    if (const void* nul = with.length ? std::memchr(with.ptr, 0, with.length) : nullptr)
        with.length = uint32_t(static_cast<const char*>(nul) - with.ptr);

    if (pattern->eval(ep) != ES_NORMAL) return fail(EE_REPLACE_TEXT_PATTERN);
    ep.gettext();
    const KSValue patternvalue = ep.value;
    KSRegex* re = nullptr;
    auto regexfailed = [&]() {
        KSeerror->add(EE_REPLACE_TEXT_PATTERN, line, column, KSString(ksregexerror()));
        return ES_ERROR;
    };
    // An empty pattern matches only empty strings, which insert nothing:
    // the source comes back as it is.
    const bool empty = patternvalue.textlength() == 0;
    if (!empty && !(re = ksregexfind(patternvalue.textview()))) return regexfailed();
    uint32_t before = insertions;
    // An anchored pattern matches once: after the first replacement the
    // rest would otherwise match at each new start.
    bool anchored = !empty && patternvalue.textptr()[0] == '^';

    if (source->eval(ep) != ES_NORMAL) return fail(EE_REPLACE_TEXT);
    ep.gettext();
    if (empty) return ES_NORMAL;
    const KSValue sourcevalue = ep.value;
    const char* s = sourcevalue.textptr();
    const uint32_t n = sourcevalue.textlength();
    if (n == 0) {
        ep.clear();
        return ES_NORMAL;
    }
    if (insertions != before && !(re = ksregexfind(patternvalue.textview()))) return regexfailed();

    KSValue out;
    out.setempty();
    auto append = [&](const char* from, uint32_t count) { return out.append(KSString(from, count)); };
    auto toolong = [&]() {
        KSeerror->addpos(EE_TEXT_TOO_LONG, line, column);
        return fail(EE_REPLACE_TEXT);
    };
    // The whole source is the subject of every match, from p on, so that
    // look-behind and word boundaries see the text before p.
    uint32_t p = 0;
    while (p < n) {
        KSRegexResult result = ksregexexec(re, s, n, p);
        if (result == RX_FAILED) return regexfailed();
        if (result == RX_NOMATCH) break;
        uint32_t start = uint32_t(re->matches[0].start);
        uint32_t end = uint32_t(re->matches[0].end);
        if (end > start) {
            if (!append(s + p, start - p) || !append(with.ptr, with.length)) return toolong();
            p = end;
            if (anchored) break;
        } else {
            // An empty match inserts nothing; the byte where it lies is
            // kept, and the next match is looked for after it.
            uint32_t next = start < n ? start + 1 : n;
            if (!append(s + p, next - p)) return toolong();
            p = next;
        }
    }
    if (!append(s + p, n - p)) return toolong();
    ep.value = std::move(out);
    return ES_NORMAL;
}

// ---- the factory -------------------------------------------------------------

KSExpression* ksnewregexfunction(int32_t id) {
    switch (id) {
    case FN_MATCH_CHUNK:
        return new KSMatchChunk();
    case FN_MATCH_TEXT:
        return new KSMatchText();
    case FN_REPLACE_TEXT:
        return new KSReplaceText();
    default:
        return nullptr;
    }
}

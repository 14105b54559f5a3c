// Regular expressions and wildcard patterns from scripts on arbitrary
// patterns and subjects: matchText, matchChunk and replaceText with the same
// pattern, and filter with and without a wildcard pattern, with and without
// case. The pattern cache is shared by every input, so entries are found,
// compiled and evicted as a long-running script would see them.
//
// What must hold: matchText and matchChunk agree, and each group's text is
// the bytes between its two positions; a subject the pattern does not match
// comes back from replaceText unchanged; filter keeps exactly the lines a
// plain matcher of the wildcard language picks (below), and "without" keeps
// the others.
//
// The input: a byte of flags (bit 0: filter without case), the length of
// the pattern, the length of the replacement, then the pattern, the
// replacement and the subject (the rest).
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few inputs
// there.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzscript.h"

namespace {

const char* const kScript = R"(
on fuzzMatch
  global gSubject, gPattern, gWith, gMatch, gChunk, gReplaced, gReplaceFailed
  global gT1, gT2, gT3, gT4, gS1, gE1, gS2, gE2, gS3, gE3, gS4, gE4
  try
    put matchText(gSubject, gPattern, gT1, gT2, gT3, gT4) into gMatch
  catch tError
    put "error" into gMatch
  end try
  try
    put matchChunk(gSubject, gPattern, gS1, gE1, gS2, gE2, gS3, gE3, gS4, gE4) into gChunk
  catch tError
    put "error" into gChunk
  end try
  put false into gReplaceFailed
  try
    put replaceText(gSubject, gPattern, gWith) into gReplaced
  catch tError
    put true into gReplaceFailed
  end try
end fuzzMatch

on fuzzFilter pCase
  global gSubject, gPattern, gKept, gLeft
  set the caseSensitive to pCase
  put gSubject into gKept
  filter gKept with gPattern
  put gSubject into gLeft
  filter gLeft without gPattern
end fuzzFilter
)";

// ---- the wildcard language, matched the plain way ----------------------------------------
//   ?      any one byte
//   *      any run of bytes, none too
//   [set]  one byte of the set: members, ranges a-z, "]" first is a member, "-"
//          first or last is a member (a hyphen after a range starts from the
//          range's first member); [!set] any byte outside it; no case folding
//   other  that byte; without case, ASCII letters of either case (patterns
//          with bytes past ASCII are not compared without case)
// Pattern and line end at their first NUL byte; a set without its "]" matches
// nothing. Each element is matched against each position of the line once
// (a table of which pattern suffix matches which line suffix).

struct Element {
    enum Kind { BYTE, ANY, SET, STAR } kind;
    uint8_t byte = 0;
    std::bitset<256> set;
};

uint8_t fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

std::string uptonul(const std::string& s) { return s.substr(0, s.find('\0')); }

// False for a pattern with a set that never closes.
bool compile(const std::string& text, std::vector<Element>& out) {
    std::string p = uptonul(text);
    for (size_t i = 0; i < p.size();) {
        uint8_t c = uint8_t(p[i++]);
        Element e{Element::BYTE, 0, {}};
        if (c == '*') {
            e.kind = Element::STAR;
        } else if (c == '?') {
            e.kind = Element::ANY;
        } else if (c == '[') {
            e.kind = Element::SET;
            bool negated = i < p.size() && p[i] == '!';
            if (negated) i++;
            bool closed = false;
            int from = -1;  // the member a hyphen ranges from
            for (bool first = true; i < p.size(); first = false) {
                uint8_t m = uint8_t(p[i]);
                if (m == ']' && !first) {
                    closed = true;
                    i++;
                    break;
                }
                if (m == '-' && from >= 0 && i + 1 < p.size() && p[i + 1] != ']') {
                    for (int v = from; v <= uint8_t(p[i + 1]); v++) e.set.set(size_t(v));
                    i += 2;
                    continue;
                }
                e.set.set(m);
                from = m;
                i++;
            }
            if (!closed) return false;
            if (negated) e.set.flip();
        } else {
            e.byte = c;
        }
        out.push_back(e);
    }
    return true;
}

bool plainmatch(const std::vector<Element>& pattern, const std::string& whole, bool casesensitive) {
    std::string line = uptonul(whole);
    const size_t m = pattern.size(), n = line.size();
    // matches[i][j]: pattern from element i matches the line from byte j.
    std::vector<std::vector<char>> matches(m + 1, std::vector<char>(n + 1, 0));
    matches[m][n] = 1;
    for (size_t i = m; i-- > 0;) {
        const Element& e = pattern[i];
        for (size_t j = n + 1; j-- > 0;) {
            if (e.kind == Element::STAR) {
                matches[i][j] = matches[i + 1][j] || (j < n && matches[i][j + 1]);
                continue;
            }
            if (j == n) continue;
            uint8_t c = uint8_t(line[j]);
            bool one = e.kind == Element::ANY || (e.kind == Element::SET && e.set.test(c)) ||
                       (e.kind == Element::BYTE && (casesensitive ? c == e.byte : fold(c) == fold(e.byte)));
            matches[i][j] = one && matches[i + 1][j + 1];
        }
    }
    return matches[0][0];
}

// The filter's output when it keeps the non-empty lines that do (or do not)
// match.
std::string expectedfilter(const std::string& subject, const std::string& pattern, bool casesensitive,
                           bool keepmatches) {
    std::vector<Element> elements;
    bool valid = compile(pattern, elements);
    std::string out;
    bool any = false;
    for (size_t at = 0; at < subject.size();) {
        size_t lf = subject.find('\n', at);
        if (lf == std::string::npos) lf = subject.size();
        std::string line = subject.substr(at, lf - at);
        at = lf + 1;
        if (line.empty()) continue;
        if ((valid && plainmatch(elements, line, casesensitive)) != keepmatches) continue;
        if (any) out += '\n';
        out += line;
        any = true;
    }
    return out;
}

void checkgroups(const std::string& subject) {
    const char* texts[] = {"gT1", "gT2", "gT3", "gT4"};
    const char* starts[] = {"gS1", "gS2", "gS3", "gS4"};
    const char* ends[] = {"gE1", "gE2", "gE3", "gE4"};
    for (int k = 0; k < 4; k++) {
        std::string text = ksfuzzget(texts[k]), start = ksfuzzget(starts[k]), end = ksfuzzget(ends[k]);
        if (start.empty() != end.empty()) ksfuzzfail("a group with one position", start, end);
        if (start.empty()) {
            if (!text.empty()) ksfuzzfail("a group's text without its positions", text);
            continue;
        }
        // Positions count characters from 1; the end is the last one's.
        long first = std::strtol(start.c_str(), nullptr, 10), last = std::strtol(end.c_str(), nullptr, 10);
        if (first < 1 || last < first - 1 || size_t(last) > subject.size())
            ksfuzzfail("a group's positions outside the subject", start, end);
        std::string between = subject.substr(size_t(first - 1), size_t(last - first + 1));
        if (between != text) ksfuzzfail("a group's text is not the bytes between its positions", text, between);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzscriptinit(kScript);
    auto input = [](uint8_t flags, const std::string& pattern, const std::string& with, const std::string& subject) {
        return std::string(1, char(flags)) + char(pattern.size()) + char(with.size()) + pattern + with + subject;
    };
    ksfuzzseeds("regex", {input(0, "([a-z]+)([0-9]*)", "<\\1>", "abc123 def\nxyz"),
                          input(1, "(?i)^(\\w+)\\s+(\\d{2,})$", "-", "Word   42"),
                          input(0, "(a|b)*?(?=c)(c)", "", std::string("ababc\nbbc\0x", 11)),
                          input(1, "a*[b-d]?[!x]*", "", "ABD\nabcx\n\nA]Z"),
                          input(0, "[]-a-]x*", "", "]x\n-\nax\nzz"),
                          input(0, "(?m)^(.)(?<=a)$", "\\n", "a\nb\na")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool nocase = data[0] & 1;
    size_t at = 3;
    const size_t patternlength = std::min<size_t>(data[1], size - at);
    const std::string pattern(reinterpret_cast<const char*>(data) + at, patternlength);
    at += patternlength;
    const size_t withlength = std::min<size_t>(data[2], size - at);
    const std::string with(reinterpret_cast<const char*>(data) + at, withlength);
    at += withlength;
    const std::string subject(reinterpret_cast<const char*>(data) + at, size - at);
    ksfuzzset("gSubject", subject);
    ksfuzzset("gPattern", pattern);
    ksfuzzset("gWith", with);

    ksfuzzsend("fuzzMatch");
    const std::string matched = ksfuzzget("gMatch");
    if (matched != ksfuzzget("gChunk")) ksfuzzfail("matchText and matchChunk disagree", matched, ksfuzzget("gChunk"));
    if (matched == "true") checkgroups(subject);
    if (matched == "false" && ksfuzzget("gReplaceFailed") == "false" && ksfuzzget("gReplaced") != subject)
        ksfuzzfail("replaceText changed a subject its pattern does not match", ksfuzzget("gReplaced"));

    ksfuzzsend("fuzzFilter", KSString(nocase ? "false" : "true"));
    // Without case, letters past ASCII pair as the engine's set pairs them;
    // the plain matcher knows ASCII's pairs only.
    if (nocase && std::any_of(pattern.begin(), pattern.end(), [](char c) { return uint8_t(c) >= 0x80; })) return 0;
    std::string kept = ksfuzzget("gKept"), left = ksfuzzget("gLeft");
    std::string wantkept = expectedfilter(subject, pattern, !nocase, true);
    std::string wantleft = expectedfilter(subject, pattern, !nocase, false);
    if (kept != wantkept) ksfuzzfail("filter with kept other lines", kept, wantkept);
    if (left != wantleft) ksfuzzfail("filter without kept other lines", left, wantleft);
    return 0;
}

/*
 * Checks the conversions between script text and other forms: Base64, URL encoding, character
 * sets, paths, lines, chunk numbers, object names and tools. Many of the functions work in place
 * on an execution context, which holds the input before the call and the answer after it, so
 * helpers wrap that exchange and tables supply the data. The Unicode functions are called twice,
 * first without a buffer to learn the size and then to fill it. The URL tests work on a temporary
 * file that the fixture creates and removes. Hooks, the byte table and the current tool are
 * globals, and the tests clear the hooks and the table again so that nothing leaks into later
 * ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "script/error.h"
#include "script/execcontext.h"
#include "script/textconvert.h"
#include "standalone/hooks.h"
#include "../errorlists.h"

namespace {

// Runs an in-place conversion: f finds its input in the context and leaves its output there. The
// std::string carries its length, so NUL bytes pass through in both directions.
std::string convert(void (*f)(KSExecContext&), const std::string& in) {
    KSExecContext ep;
    ep.copysvalue(KSString(in));
    f(ep);
    // The value has to be left as a string, not in some other format, before its text is compared.
    EXPECT_EQ(ep.format(), VF_STRING);
    return ep.gettext().str();
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

// ---- Base64 -------------------------------------------------------------------

TEST(Base64, Encode) {
    // Three bytes become four characters, so a line of 54 bytes is 18 groups or 72 characters. The
    // line feed follows every full line, even the last: 108 bytes give two lines that both end in
    // one, while 55 bytes leave a padded group after it.
    struct Case {
        std::string in, want;
    } cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"", ""},
        {std::string("\0\xff", 2), "AP8="},
        // 54 bytes fill exactly one line, which still ends in a line feed.
        {std::string(54, 'x'), repeat("eHh4", 18) + "\n"},
        {std::string(55, 'x'), repeat("eHh4", 18) + "\neA=="},
        {std::string(108, 'x'), repeat(repeat("eHh4", 18) + "\n", 2)},
    };
    // Names the row by its length, since inputs may be long or hold a NUL.
    for (const Case& c : cases) EXPECT_EQ(convert(ksbase64encode, c.in), c.want) << c.in.size();
}

// Four characters give three bytes, and a group cut short gives the bytes it can complete. For
// "YQ" or "YW", 24 * 4 + 1 = 97 is "a" and the remaining bits are dropped; a lone "Y" holds only
// six bits and gives nothing.
TEST(Base64, Decode) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"YWJj", "abc"},
        {"YW\nJ j\n", "abc"},             // line breaks and blanks are skipped
        {"!YW*Jj?", "abc"},               // so is anything outside the alphabet
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWI=YWJj", "ab"},               // nothing after a padded group counts
        {"YQ", "a"},                      // the end pads the group
        {"Y", ""},
        {std::string("YW\0Jj", 5), "a"},  // so does a NUL
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(ksbase64decode, c.in), c.want) << c.in;
}

TEST(Base64, RoundTripOfEveryByte) {
    std::string all;
    // 7 and 256 share no factor, so 768 steps produce each byte value three times. The one byte
    // more makes the length 769, which is not a multiple of three, so the padded ending is covered
    // too.
    for (int i = 0; i < 256 * 3 + 1; i++) all.push_back(char(i * 7));
    std::string encoded = convert(ksbase64encode, all);
    // The first line feed comes right after 72 characters.
    EXPECT_EQ(encoded.find('\n'), 72u);
    EXPECT_EQ(convert(ksbase64decode, encoded), all);
}

// ---- URL encoding ---------------------------------------------------------------

TEST(URLEncoding, Encode) {
    // A blank becomes "+" and a line feed "%0D%0A". Letters, digits and the characters *-._ stay
    // as they are; "~" does not.
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a b\n~", "a+b%0D%0A%7E"},
        // Only the line feed stands for a line end; a return is an ordinary byte.
        {"a b\r\n~", "a+b%0D%0D%0A%7E"},
        {"Az09*-._", "Az09*-._"},
        {"\xe9/?&=", "%E9%2F%3F%26%3D"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(ksurlencode, c.in), c.want) << c.in;
}

// Raw and escaped returns differ: a raw return, with or without a line feed behind it, becomes one
// line feed, while "%0D" vanishes, which turns "%0D%0A" into a single line feed. In "%%41" the
// first "%" stays and the second still starts an escape, giving "%A".
TEST(URLEncoding, Decode) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a+b%0D%0A%7E", "a b\n~"},
        {"x\r\ny\rz", "x\ny\nz"},
        {"%4a%4A", "JJ"},
        {"%0D", ""},                          // a decoded return is dropped
        {"100%25", "100%"},
        // A "%" not followed by two hexadecimal digits stays as it is, and
        // what follows it is read as usual: at the end, in the middle and
        // with an escape right behind it.
        {"%", "%"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"a%4", "a%4"},
        {"%4+b", "%4 b"},
        {"%zz", "%zz"},
        {"a%zzb", "a%zzb"},
        {"%z1", "%z1"},
        {"%1z", "%1z"},
        {"%41", "A"},
        {"a%41b", "aAb"},
        {"%%41", "%A"},
        {"a%%41b", "a%Ab"},
        {"%%", "%%"},
        {"%\r\nx", "%\nx"},
        {"50%+off", "50% off"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(ksurldecode, c.in), c.want) << c.in;
    std::string text = "key=a value & more\nline two";
    // The line feed goes out as "%0D%0A" and comes back as one character because the decoded
    // return is dropped.
    EXPECT_EQ(convert(ksurldecode, convert(ksurlencode, text)), text);
}

// ---- URLs -------------------------------------------------------------------------

class URLFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ksinstallhooks();  // files are reached through the path layer
        // Has to be a writable array, since mkstemp puts the chosen name in place of the six X
        // characters.
        char tmpl[] = "/tmp/wmurlXXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        // Only the name is needed from here on. The file itself stays, empty, which the resource
        // fork tests count on.
        close(fd);
        path = tmpl;
    }
    void TearDown() override {
        // The sidecar's name is "._" and the file name in the same folder. The 5 is the length of
        // "/tmp/", so it has to change along with the template in SetUp.
        std::remove(path.c_str());
        // The resource fork's sidecar.
        std::remove(("/tmp/._" + path.substr(5)).c_str());
        // The hooks are global and would otherwise stay set for the tests that follow.
        KSgeturlhook = nullptr;
        KSputurlhook = nullptr;
    }
    // Goes around the code under test. The temporary stream closes at the end of the statement, so
    // the bytes are on disk on return; binary mode keeps returns and line feeds as given, and
    // older contents are replaced.
    void writeraw(const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Stream buffer iterators take every byte, white space included, where formatted reading would
    // skip it.
    std::string readraw() {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Returns what the context holds afterwards: the contents, an empty text on failure, or the
    // input itself if it is no URL. The result is an empty string for success, a message for
    // failure, and null where no file was involved.
    std::string read(const std::string& url, KSURLResult& result) {
        KSExecContext ep;
        ep.copysvalue(KSString(url));
        result = ksresolveurlpath(ep);
        return ep.gettext().str();
    }
    // URL and data travel in separate contexts.
    KSURLResult put(const std::string& url, const std::string& data) {
        KSExecContext u, d;
        u.copysvalue(KSString(url));
        d.copysvalue(KSString(data));
        return ksputurl(u, d);
    }
    std::string path;
};

// The scheme is matched without regard to case. A text read turns both "\r\n" and a lone "\r" into
// a line feed and a NUL into a blank; a binary read changes nothing.
TEST_F(URLFiles, ReadTextAndBinary) {
    // The explicit length keeps the bytes after the embedded NUL.
    std::string bytes("x\r\ny\rz\0w\n", 9);
    writeraw(bytes);
    KSURLResult result;
    EXPECT_EQ(read("file:" + path, result), "x\ny\nz w\n");
    EXPECT_STREQ(result, "");
    EXPECT_EQ(read("BinFile:" + path, result), bytes);
    EXPECT_STREQ(result, "");
}

// Files longer than one read, and files of the system that report no size,
// are read whole.
TEST_F(URLFiles, ReadLongAndUnsizedFiles) {
    std::string bytes;
    for (int i = 0; bytes.size() < 300000; i++) bytes += "line " + std::to_string(i) + "\r\n";
    writeraw(bytes);
    KSURLResult result;
    std::string text = read("file:" + path, result);
    EXPECT_STREQ(result, "");
    std::string want = bytes;
    // Builds the wanted text separately from the code under test; the data has no lone returns, so
    // replacing the pairs is enough.
    for (size_t at; (at = want.find("\r\n")) != std::string::npos;) want.replace(at, 2, "\n");
    EXPECT_EQ(text, want);
    EXPECT_EQ(read("binfile:" + path, result), bytes);
    writeraw("");
    EXPECT_EQ(read("binfile:" + path, result), "");
    // The contents are empty here as they are after a failure, so only the result tells the two
    // apart.
    EXPECT_STREQ(result, "");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "Name:".
    EXPECT_EQ(read("file:/proc/self/status", result).rfind("Name:", 0), 0u);
    EXPECT_STREQ(result, "");
}

// A text write leaves line feeds alone, and the second write replaces the whole file.
TEST_F(URLFiles, Write) {
    EXPECT_STREQ(put("file:" + path, "a\nb"), "");
    EXPECT_EQ(readraw(), "a\nb");
    std::string bytes("\0\r\n", 3);
    EXPECT_STREQ(put("binfile:" + path, bytes), "");
    EXPECT_EQ(readraw(), bytes);
}

// A failed read also empties the value. A folder counts as a file that can't be opened. For
// resource forks the message tells an existing file without a fork from a file that does not
// exist.
TEST_F(URLFiles, Failures) {
    KSURLResult result;
    EXPECT_EQ(read("file:" + path + ".missing", result), "");
    EXPECT_STREQ(result, "can't open file");
    EXPECT_EQ(read("file:/tmp", result), "");
    EXPECT_STREQ(result, "can't open file");
    // A file without a resource fork, and a fork of no file.
    EXPECT_EQ(read("resfile:" + path, result), "");
    EXPECT_STREQ(result, "can't open file");
    EXPECT_STREQ(put("file:/nonexistent-folder/x", "a"), "can't open file");
    EXPECT_STREQ(put("resfile:" + path + ".missing", "a"), "file not found");
    EXPECT_EQ(read("resfile:" + path + ".missing", result), "");
    EXPECT_STREQ(result, "file not found");
}

TEST_F(URLFiles, ResourceForks) {
    KSURLResult result;
    std::string fork("\0\r\n", 3);
    EXPECT_STREQ(put("ResFile:" + path, fork), "");
    EXPECT_EQ(read("resfile:" + path, result), fork);
    EXPECT_STREQ(result, "");
    // The fork was written beside the file, whose own contents are still empty.
    EXPECT_EQ(readraw(), "");
}

TEST_F(URLFiles, OtherURLsGoToTheScripts) {
    KSURLResult result;
    // No URL: the value stays and the result is not touched.
    for (const char* s : {"c:\\x", "no colon", ""}) {
        // A drive letter with a colon is not taken for a scheme.
        EXPECT_EQ(read(s, result), s);
        EXPECT_EQ(result, nullptr);
    }
    EXPECT_EQ(read("http://example/a", result), "");  // nobody to ask
    // Static because the hook is a plain function pointer: its lambda can capture nothing, but may
    // use a static local.
    static std::string seen;
    // The hook gets the URL in the context and overwrites it with the contents. The result stays
    // null, since it describes file access only.
    KSgeturlhook = [](KSExecContext& ep) {
        seen = ep.gettext().str();
        ep.setstaticcstring("contents");
    };
    EXPECT_EQ(read("http://example/a", result), "contents");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(seen, "http://example/a");
    KSputurlhook = [](KSExecContext& url, KSExecContext& data) {
        seen = url.gettext().str() + "=" + data.gettext().str();
    };
    EXPECT_EQ(put("ftp://h/f", "data"), nullptr);
    EXPECT_EQ(seen, "ftp://h/f=data");
}

// ---- character sets -------------------------------------------------------------

TEST(Charsets, ByName) {
    // The start of a name is enough and case does not matter. Where several names fit, a short
    // start has a fixed winner: "T" gives 14 and "Tu" gives 8. A text longer than the name it
    // starts with, as "Thaix", does not match and gives 0, which is also the number of "ANSI".
    struct Case {
        const char* name;
        uint8_t want;
    } cases[] = {
        {"T", 14},  {"th", 14},     {"Tu", 8},        {"Ch", 3},       {"U", 10}, {"Un", 17},
        {"utf8", 18}, {"W", 17},    {"simple", 13},   {"", 0},         {"*", 0},  {"Thaix", 0},
        {"Klingon", 0}, {"english", 0}, {"roman", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(kscharsetfromname(KSString(c.name)), c.want) << c.name;
    EXPECT_STREQ(kscharsettoname(0), "ANSI");
    EXPECT_STREQ(kscharsettoname(17), "Unicode");
    EXPECT_STREQ(kscharsettoname(18), "UTF8");
    // 18 is the last set with a name; beyond it there is no text at all.
    EXPECT_EQ(kscharsettoname(19), nullptr);
}

// A code or set without a counterpart gives 0 in both directions. The character rows sit on range
// edges: 0xFF gives 0 and 0x100 gives 12, 0x24F still 12 and 0x250 already 2.
TEST(Charsets, WindowsCodesAndCharacters) {
    EXPECT_EQ(kscharsetfromwin(178), 5);
    EXPECT_EQ(kscharsetfromwin(204), 7);
    EXPECT_EQ(kscharsetfromwin(99), 0);
    EXPECT_EQ(kscharsettowin(5), 178);
    EXPECT_EQ(kscharsettowin(14), 222);
    EXPECT_EQ(kscharsettowin(1), 0);
    struct Case {
        uint16_t unit;
        uint8_t want;
    } cases[] = {
        {0x41, 0},    {0xFF, 0},    {0x100, 12},  {0x24F, 12},  {0x250, 2}, {0x627, 5},
        {0x416, 7},   {0x3B1, 12},  {0x5D0, 6},   {0xE01, 14},  {0x1F00, 12}, {0xAC00, 4},
        {0xD7A3, 4},  {0x4E00, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(kscharsetofchar(c.unit), c.want) << c.unit;
}

// The first call, without a buffer, returns the size in bytes, hence the halving; the second has
// to fill exactly that much. For empty output data() may be null, and both calls give 0.
std::vector<uint16_t> toutf16(const std::string& in) {
    uint32_t need = ksutf8toutf16(in.data(), uint32_t(in.size()), nullptr, 0);
    std::vector<uint16_t> units(need / 2);
    uint32_t got = ksutf8toutf16(in.data(), uint32_t(in.size()), reinterpret_cast<char*>(units.data()),
                                 need);
    EXPECT_EQ(got, need);
    return units;
}

// The reverse of toutf16, with the same two calls; here the size counts single bytes.
std::string toutf8(const std::vector<uint16_t>& units) {
    const char* p = reinterpret_cast<const char*>(units.data());
    uint32_t bytes = uint32_t(units.size() * 2);
    uint32_t need = ksutf16toutf8(p, bytes, nullptr, 0);
    std::string out(need, '\0');
    EXPECT_EQ(ksutf16toutf8(p, bytes, out.data(), need), need);
    return out;
}

TEST(Unicode, UTF8ToUTF16) {
    // A malformed sequence gives one U+FFFD as a whole, but stray continuation bytes and a
    // sequence cut off by the end give nothing. U+1F600 less 0x10000 is 0xF600: its upper ten
    // bits, 0x3D, make 0xD83D and its lower ten, 0x200, make 0xDE00. Some literals are split
    // because a following "A", "a" or "b" would be read as part of the hex escape.
    struct Case {
        std::string in;
        std::vector<uint16_t> want;
    } cases[] = {
        {"a\xc3\xa9", {0x61, 0xE9}},
        {"\xe2\x82\xac", {0x20AC}},
        {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},         // above U+FFFF: a surrogate pair
        {"a\x80" "b", {0x61, 0x62}},                    // a stray continuation byte is dropped
        {"a\xbf\x80\x80", {0x61}},
        {"\xe2\x82", {}},                               // cut short by the end: dropped
        {"a\xf0\x9f\x98", {0x61}},
        {"\xe2\x82" "A", {0xFFFD, 0x41}},               // cut short by another character
        {"\xe2\xc3\xa9", {0xFFFD, 0xE9}},               // ... or by another lead byte
        {"\xc0\xaf", {0xFFFD}},                         // overlong
        {"\xed\xa0\x80", {0xFFFD}},                     // an encoded surrogate
        {"\xf4\x90\x80\x80", {0xFFFD}},                 // beyond U+10FFFF
        {"\xff" "a", {0xFFFD, 0x61}},                    // no lead byte at all
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(toutf16(c.in), c.want) << c.in;
}

TEST(Unicode, UTF16ToUTF8) {
    EXPECT_EQ(toutf8({0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00}), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(toutf8({0xD83D, 0x61}), "\xef\xbf\xbd" "a");  // a lone surrogate
    EXPECT_EQ(toutf8({0xDE00}), "\xef\xbf\xbd");
    std::string text = "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe6\x97\xa5";
    EXPECT_EQ(toutf8(toutf16(text)), text);
    // An odd final byte is ignored.
    uint16_t a = 0x41;
    char out[4];
    // The length says 3 but only two bytes exist, so the third must not be read.
    EXPECT_EQ(ksutf16toutf8(reinterpret_cast<const char*>(&a), 3, out, 4), 1u);
}

TEST(Unicode, OutputTooSmall) {
    char out[4];
    // Three units need 6 bytes. Too little room gives 0, not the part that would fit.
    EXPECT_EQ(ksutf8toutf16("abc", 3, out, 4), 0u);
    EXPECT_EQ(ksutf8toutf16("\xf0\x9f\x98\x80", 4, out, 2), 0u);  // half a pair never
    uint16_t units[2] = {0x20AC, 0x41};
    EXPECT_EQ(ksutf16toutf8(reinterpret_cast<const char*>(units), 4, out, 3), 0u);
    // 0x20AC takes three bytes and 0x41 one, so a buffer of exactly 4 is enough.
    EXPECT_EQ(ksutf16toutf8(reinterpret_cast<const char*>(units), 4, out, 4), 4u);
}

// Here the size comes back through a reference, and the second call reports separately how much it
// wrote. The helper trusts that second figure, so the first may be larger than the text turns out
// to be.
std::vector<uint16_t> tounicode(const std::string& in, uint8_t charset) {
    uint32_t need;
    kstounicode(in.data(), uint32_t(in.size()), nullptr, 0, need, charset);
    // One unit more than needed keeps data() from being null when there is nothing to convert; a
    // null buffer asks for the size.
    std::vector<uint16_t> units(need / 2 + 1);
    uint32_t got;
    kstounicode(in.data(), uint32_t(in.size()), reinterpret_cast<char*>(units.data()), need, got,
                charset);
    units.resize(got / 2);
    return units;
}

std::string fromunicode(const std::vector<uint16_t>& units, uint8_t charset) {
    const char* p = reinterpret_cast<const char*>(units.data());
    uint32_t bytes = uint32_t(units.size() * 2), need, got;
    ksfromunicode(p, bytes, nullptr, 0, need, charset);
    std::string out(need, '\0');
    ksfromunicode(p, bytes, out.data(), need, got, charset);
    // Cuts off what the measured size had in excess of the bytes written.
    out.resize(got);
    return out;
}

TEST(Unicode, CharacterSets) {
    struct Case {
        std::string bytes;
        uint8_t charset;
        std::vector<uint16_t> units;
    } cases[] = {
        {"a\x8e\xa5", 1, {0x61, 0xE9, 0x2022}},     // Mac Roman
        {"a\x8e", 0, {0x61, 0xE9}},                 // the engine's own set is Mac Roman
        {"\x93\xfa\x96\x7b", 2, {0x65E5, 0x672C}},  // Japanese
        {"\xc0\xd2", 14, {0x0E20, 0x0E32}},         // Thai
        {"\xc3\xa9", 18, {0xE9}},
    };
    // Each row is checked in both directions, so its bytes and units have to map onto each other
    // exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(tounicode(c.bytes, c.charset), c.units) << int(c.charset);
        EXPECT_EQ(fromunicode(c.units, c.charset), c.bytes) << int(c.charset);
    }
    // What a set lacks becomes "?" going out, a surrogate pair one "?"; bytes
    // a set does not allow become U+FFFD coming in.
    EXPECT_EQ(fromunicode({0x61, 0x4E00, 0xD83D, 0xDE00, 0x62}, 1), "a??b");
    // 0xA0 stands for nothing in set 2 and costs only itself: the "a" after it survives.
    EXPECT_EQ(tounicode("\xa0" "a", 2), (std::vector<uint16_t>{0xFFFD, 0x61}));
    EXPECT_EQ(tounicode("a\x81", 2), (std::vector<uint16_t>{0x61, 0xFFFD}));  // cut short
}

TEST(Unicode, EngineSetThroughTheByteTable) {
    // Static, because a global pointer refers to it while the test runs.
    static uint8_t table[256];
    // A reversed table makes its use visible: 0x0141 is looked up by its low byte 0x41, and 255 -
    // 65 = 190 is 0xBE.
    for (int i = 0; i < 256; i++) table[i] = uint8_t(255 - i);
    KSfromunicodetable = table;
    EXPECT_EQ(fromunicode({0x0141, 0x00FE}, 0), "\xbe\x01");  // low bytes only
    uint32_t need;
    uint16_t units[3] = {1, 2, 3};
    ksfromunicode(reinterpret_cast<const char*>(units), 6, nullptr, 0, need, 0);
    // With a table set, one unit gives one byte, so 6 bytes of input need 3.
    EXPECT_EQ(need, 3u);
    // While the pointer is set, set 0 is converted through the table, which would upset later
    // tests of that set.
    KSfromunicodetable = nullptr;
}

// ---- case, search, paths, lines -------------------------------------------------

TEST(TextSearch, CaseAndOffset) {
    // Only the letters of ASCII change; 0xC9 and 0xE9 pass through. The length is given when
    // comparing, so no terminator is relied on.
    char out[8];
    kslowercase(out, KSString("AbC\xc9z", 5));
    EXPECT_EQ(std::string(out, 5), "abc\xc9z");
    ksuppercase(out, KSString("AbC\xe9z", 5));
    EXPECT_EQ(std::string(out, 5), "ABC\xe9Z");
    struct Case {
        const char* needle;
        const char* hay;
        bool cs;
        // Positions count from 0 and the first match wins: "b" in "abcb" is at 1. An empty needle
        // is never found.
        int want;  // -1: not found
    } cases[] = {
        {"b", "abcb", true, 1},  {"B", "abcb", true, -1}, {"B", "abcb", false, 1},
        {"cb", "abcb", false, 2}, {"", "abc", false, -1}, {"a", "", false, -1},
        {"abcd", "abc", false, -1}, {"ABC", "xabc", false, 1},
    };
    for (const Case& c : cases) {
        uint32_t at = 99;
        bool found = ksoffset(KSString(c.needle), KSString(c.hay), at, c.cs);
        EXPECT_EQ(found ? int(at) : -1, c.want) << c.needle << " in " << c.hay;
    }
}

TEST(Paths, CleanPath) {
    // A ".." removes the folder before it, so "/a/b/c/../../d" loses c, then b. At the root there
    // is nothing to remove and it is dropped, while leading ones in a relative path are kept since
    // their target is unknown.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a//b/./c", "/a/b/c"},
        {"/../a", "/a"},
        {"/a/b/../../c", "/c"},
        {"/a/b/c/../../d", "/a/d"},
        {"a/../c", "c"},
        {"../../a", "../../a"},
        {"/a/..", "/a/.."},  // a final slash with dots stays
        {"/a/.", "/a/."},
        {"///", "/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The path is cleaned in place, so it needs a writable copy of the literal.
        std::string s = c.in;
        kscleanpath(s.data());
        // Compares up to the terminator, because s keeps its old size when the path inside it gets
        // shorter.
        EXPECT_STREQ(s.c_str(), c.want) << c.in;
    }
    std::string p = "a/b:c";
    ksswapseparators(p.data());
    EXPECT_EQ(p, "a:b/c");
}

std::vector<std::string> split(const std::string& text, bool wide) {
    std::vector<KSString> lines(3);  // anything already there goes
    kssplitlines(KSString(text), lines, wide);
    // The lines are copied into strings of their own before returning, as the text may be a
    // temporary that ends with the caller's statement.
    std::vector<std::string> out;
    for (KSString l : lines) out.push_back(l.str());
    return out;
}

TEST(Lines, Split) {
    using V = std::vector<std::string>;
    // A line feed ends a line and does not open another, so "a\n" is one line and "\n" one empty
    // line, while an empty text has none.
    EXPECT_EQ(split("", false), V{});
    EXPECT_EQ(split("a", false), V{"a"});
    EXPECT_EQ(split("a\n", false), V{"a"});
    EXPECT_EQ(split("a\n\nb", false), (V{"a", "", "b"}));
    EXPECT_EQ(split("\n", false), V{""});
    std::u16string w = u"ab\ncd\n";
    std::string bytes(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    V lines = split(bytes + "x", true);  // the odd byte is not part of the text
    ASSERT_EQ(lines.size(), 2u);
    // Wide lines are measured in bytes: the second starts after three units, at byte 6, and its
    // two units take 4.
    EXPECT_EQ(lines[1], bytes.substr(6, 4));
}

// ---- chunk offsets --------------------------------------------------------------

TEST(OffsetChunk, LinesItemsWords) {
    // The answer is the number of the chunk, counted from 1, with 0 for not found. A quoted phrase
    // is one word, so "cat" lies in word 2, but a whole match then needs the quotes in the needle
    // as well. A whole needle may itself contain delimiters: "b,c" matches from item 2 of "a,b,c".
    struct Case {
        const char* hay;
        const char* needle;
        uint32_t type;
        // Asks for a match that fills its chunk from start to end instead of lying somewhere
        // inside it.
        bool whole;
        bool cs;
        uint32_t want;
    } cases[] = {
        {"apple\npineapple\napple pie", "apple", OFFSET_LINE, false, false, 1},
        {"apple\npineapple\napple pie", "pine", OFFSET_LINE, false, false, 2},
        {"apple\npineapple\napple pie", "pine", OFFSET_LINE, true, false, 0},
        {"pineapple\napple pie\napple", "apple", OFFSET_LINE, true, false, 3},
        {"apple\npineapple\napple pie", "apple pie", OFFSET_LINE, true, false, 3},
        {"pineapple,apple", "apple", OFFSET_ITEM, false, false, 1},
        {"pineapple,apple", "apple", OFFSET_ITEM, true, false, 2},
        {"a,b,c", "b,c", OFFSET_ITEM, true, false, 2},
        {"x,Apple", "apple", OFFSET_ITEM, true, false, 2},
        {"x,Apple", "apple", OFFSET_ITEM, true, true, 0},
        {"a,b", "", OFFSET_ITEM, false, false, 0},
        {"the \"big cat\" sat", "cat", OFFSET_WORD, false, false, 2},
        {"the \"big cat\" sat", "\"big cat\"", OFFSET_WORD, true, false, 2},
        {"the \"big cat\" sat", "at", OFFSET_WORD, false, false, 2},
        {"the \"big cat\" sat", "at", OFFSET_WORD, true, false, 0},
        {"the \"big\ncat sat", "cat", OFFSET_WORD, true, false, 3},  // a quote ends at a line
        {"  one   Two ", "two", OFFSET_WORD, true, false, 2},
        {"  one   Two ", "two", OFFSET_WORD, true, true, 0},
    };
    for (const Case& c : cases) {
        KSExecContext ep;
        ep.casesensitive = c.cs;
        // The needle goes in through the context and the chunk number replaces it there as text.
        ep.copysvalue(KSString(c.needle));
        ksoffsetchunk(ep, KSString(c.hay), c.whole, c.type);
        EXPECT_EQ(ep.gettext().str(), std::to_string(c.want)) << c.needle << " in " << c.hay;
    }
}

TEST(OffsetChunk, UsesTheContextDelimiters) {
    KSExecContext ep;
    ep.itemdelimiter = ';';
    ep.linedelimiter = '|';
    ep.copysvalue(KSString("b"));
    ksoffsetchunk(ep, KSString("a;b|c"), true, OFFSET_ITEM);
    EXPECT_EQ(ep.gettext().str(), "0");  // the item is "b|c"
    // The needle has to be set again, since the call before left its answer in its place.
    ep.copysvalue(KSString("c"));
    ksoffsetchunk(ep, KSString("a;b|c"), true, OFFSET_LINE);
    EXPECT_EQ(ep.gettext().str(), "2");
}

// ---- object names and tools -----------------------------------------------------

TEST(ObjectNames, Match) {
    // The text may be the bare name, or a type word followed by the name in quotes, both without
    // regard to case. The type word must fit the type number and the closing quote must be there.
    // Type 45 accepts whatever word comes first.
    struct Case {
        const char* text;
        uint32_t type;
        const char* name;
        bool want;
    } cases[] = {
        {"ok", 48, "OK", true},
        {"button \"OK\"", 48, "OK", true},
        {"BUTTON \"ok\"", 48, "OK", true},
        {"btn \"OK\"", 48, "OK", false},
        {"b \"OK\"", 48, "OK", false},
        {"button \"OKAY\"", 48, "OK", false},
        {"button \"OK", 48, "OK", false},
        {"scrollbar \"x\"", 50, "x", true},
        {"player \"x\"", 51, "x", true},
        {"player \"x\"", 50, "x", false},
        {"anything \"x\"", 45, "x", true},  // no type word to test
        {"", 48, "", false},
        {"ok", 48, nullptr, false},
    };
    for (const Case& c : cases) {
        // A row without a name tests an unset string, which matches nothing.
        KSString name = c.name ? KSString(c.name) : KSString();
        EXPECT_EQ(ksmatchobjectname(KSString(c.text), c.type, name), c.want) << c.text;
    }
}

// Three letters are the fewest that match here, and case counts: "bro" gives 1, "br" and "Bro"
// give -1. Names end with tool 26.
TEST(Tools, ByName) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"bro", 1}, {"browser", 1}, {"rou", 20}, {"regular polygon", 19}, {"pointer", 16},
        {"br", -1}, {"Bro", -1},    {"xyz", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(kstoolfromname(KSString(c.text)), c.want) << c.text;
    EXPECT_STREQ(kstoolname(26), "text");
    EXPECT_EQ(kstoolname(27), nullptr);
}

TEST(Tools, Choose) {
    ErrorLists lists;
    static std::vector<std::string> changes;
    // The list is static so that the hook can reach it, and would keep its entries if the test
    // were run again in the same process.
    changes.clear();
    KStoolchangehook = [](KSExecContext& ep, uint32_t tool) {
        changes.push_back(std::to_string(tool) + ":" + ep.gettext().str());
    };
    KScurtool = TOOL_BROWSE;
    KSExecContext ep;
    ep.copysvalue(KSString("poi"));
    // Tool 0 means that the name is taken from the context; other numbers choose directly.
    EXPECT_TRUE(kschoosetool(ep, 0, 1, 2));
    EXPECT_EQ(KScurtool, 16u);
    EXPECT_EQ(KSoldtool, 1u);
    EXPECT_TRUE(kschoosetool(ep, 16, 1, 2));  // no change: nothing happens
    EXPECT_EQ(ep.gettext().str(), "pointer");
    EXPECT_TRUE(kschoosetool(ep, 1, 1, 2));
    // The hook runs only on a real change, so three calls leave two entries. It sees the text as
    // typed when a name was given, "poi", and the tool's own name when a number was given.
    EXPECT_EQ(changes, (std::vector<std::string>{"16:poi", "1:browse"}));
    EXPECT_TRUE(lists.eerror.isempty());

    ep.copysvalue(KSString("zzz"));
    EXPECT_FALSE(kschoosetool(ep, 0, 3, 4));
    EXPECT_FALSE(kschoosetool(ep, 99, 5, 6));
    // The two numbers passed along with the tool come back in the error entry, followed by the
    // name or number that was refused.
    EXPECT_EQ(lists.eerror.getsvalue().str(), "61,3,4,zzz\n61,5,6,99");
    // A refused choice leaves the current tool as it was.
    EXPECT_EQ(KScurtool, 1u);
    KStoolchangehook = nullptr;
}

}  // namespace

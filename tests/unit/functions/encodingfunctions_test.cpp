/*
 * Tests the script language's base64, URL, Unicode, gzip, binary and ksencrypt functions by
 * evaluating script expressions and comparing the bytes that come back. Raw bytes reach a script
 * through the global gin, and scripts that need several statements leave their answer in gout. The
 * gzip reader is also called directly as ksgunzip, since its statuses tell more than a script
 * error does. The helpers at the top build gzip members and deflate streams from scratch, so the
 * reader is checked against input that compress did not make. Error tests look for a code in
 * perror when a script does not compile and in eerror when it fails while running.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "functions/encodingfunctions.h"
#include "object/scrambler.h"
#include "../scriptfixture.h"
#include "script/value.h"
#include "testpaths.h"

using namespace std::string_literals;

namespace {

// Bytes go in through the globals gin and gin2 and come out through gout.
class Encoding : public ScriptTest {
protected:
    // The scripts below use gin and gout without declaring them, so they depend on this
    // declaration to reach the globals that setglobal fills and global reads.
    Encoding() { preamble = "global gin, gin2, gout"; }
};

// Host-order bytes of a value, as the native binary directives write them.
template <typename T>
std::string native(T v) {
    // The result is exactly sizeof v bytes with no terminator, NULs included. It follows the
    // machine's byte order, so an expected value built here holds on either kind of host; le32 is
    // for data whose order is fixed.
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
}

// UTF-16 in the machine's byte order.
std::string utf16(std::u16string_view units) {
    std::string s;
    // Two bytes for each unit, with no byte order mark and no terminator: u"abc" gives six bytes.
    for (char16_t u : units) s += native(uint16_t(u));
    return s;
}

// Raw deflate of data.
std::string deflateraw(const std::string& data) {
    z_stream zs{};
    // The negative window size makes zlib write bare deflate data without its own header and
    // checksum; gzipmember puts the gzip ones around it. With a positive value the reader would
    // meet two zlib bytes where the first block should start.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings made by deflateInit2, so it is asked for after that call.
    // A buffer this large lets the single deflate call with Z_FINISH complete the stream, which is
    // why there is no loop.
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // The bound is larger than the stream, and leftover zeros would otherwise stand between the
    // data and the trailer.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Lowest byte first on every host, as the gzip trailer wants it: 258 gives 02 01 00 00.
std::string le32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A gzip member: header with the given flags and optional fields, the
// deflated data and a trailer with the CRC and the stated size.
std::string gzipmember(const std::string& data, uint8_t flags = 0, const std::string& fields = "",
                       int64_t statedsize = -1) {
    // The fixed header is ten bytes, so without optional fields the deflate data starts at offset
    // 10; the tests that damage or cut a member count on that. The s suffixes keep the NULs, at
    // which a plain literal would end.
    std::string m = "\x1f\x8b\x08"s + char(flags) + "\0\0\0\0\0\x03"s + fields + deflateraw(data);
    // The CRC is of the real data even when the stated size is not, so a case with a wrong size
    // can fail on the size alone.
    m += le32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
    // The parameter is 64 bits wide so that a negative value can mean the true size while
    // 0xFFFFFFFF can still be stated.
    m += le32(statedsize < 0 ? uint32_t(data.size()) : uint32_t(statedsize));
    return m;
}

// The expected text is a std::string because results may hold NULs. An expected literal with a NUL
// inside needs the s suffix, or it is cut at the first one.
struct Case {
    const char* expression;
    std::string expected;
};

// Deflate written bit by bit, for the damaged streams no compressor makes:
// fields go least significant bit first, Huffman codes most significant
// bit first.
class Bits {
public:
    // Writes the low n bits of v starting at bit 0: field(2, 2) adds 0, then 1. It returns the
    // object so that a stream can be written as one chain.
    Bits& field(uint32_t v, int n) {
        for (int i = 0; i < n; i++) add((v >> i) & 1);
        return *this;
    }
    // Writes the same n bits from the top down: code(2, 2) adds 1, then 0.
    Bits& code(uint32_t c, int n) {
        for (int i = n - 1; i >= 0; i--) add((c >> i) & 1);
        return *this;
    }
    std::string bytes() const { return out; }

private:
    // Fills each byte from its lowest bit up and starts a new zero byte after every eighth bit, so
    // the unused bits of the last byte stay 0. A block opened by field(1, 1).field(2, 2) adds 1,
    // 0, 1, which makes the first byte 5 so far.
    void add(uint32_t bit) {
        if (used % 8 == 0) out += '\0';
        if (bit) out.back() = char(uint8_t(out.back()) | 1u << (used % 8));
        used++;
    }
    std::string out;
    size_t used = 0;
};

// The header of a final block with dynamic codes: litlen literal/length and
// dist distance code lengths (each 0, 1 or 2), their counts written as given
// even past what the format allows. The code-length code is complete: the
// length 2 has the code 0, 0 the code 10 and 1 the code 11.
Bits dynamicblock(const std::vector<int>& litlen, const std::vector<int>& dist) {
    Bits b;
    // The counts are stored less 257 and less 1 in five bits each, so litlen must have 257 to 288
    // entries and dist 1 to 32. The largest of both store 31; one more would lose its top bit and
    // state a different count.
    b.field(1, 1).field(2, 2).field(uint32_t(litlen.size() - 257), 5).field(uint32_t(dist.size() - 1), 5);
    // Its lengths go in the format's order, up to the one of symbol 1.
    const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    b.field(uint32_t(std::size(order) - 4), 4);
    // Symbols 0 and 1 get two-bit codes, symbol 2 a one-bit code and the rest none. That fills the
    // code space exactly, 1/4 + 1/4 + 1/2, and canonical numbering then gives the codes used
    // below.
    for (int symbol : order) b.field(symbol == 0 || symbol == 1 ? 2 : symbol == 2 ? 1 : 0, 3);
    // The format stores both tables as one run of lengths, literal/length first. Each length is
    // written singly, without the repeat symbols.
    for (const std::vector<int>* lengths : {&litlen, &dist})
        for (int n : *lengths) n == 2 ? b.code(0, 1) : b.code(n == 0 ? 2 : 3, 2);
    // The block is still open here: the caller appends its data codes and the end code before
    // taking the bytes.
    return b;
}

// A gzip member around raw deflate data with the trailer of the text given.
std::string wrapdeflate(const std::string& deflated, const std::string& text) {
    // The CRC and size come from the text the caller claims, not from inflating the stream. The
    // trailer can therefore agree with a broken stream, and only the check of the stream itself
    // can refuse it.
    return "\x1f\x8b\x08\0\0\0\0\0\0\x03"s + deflated +
           le32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())))) +
           le32(uint32_t(text.size()));
}


TEST_F(Encoding, TextCodecs) {
    struct CodecCase {
        const char* expression;
        std::string in;  // the value of gin
        std::string expected;
    };
    // A NUL, a byte above ASCII and a newline, which a round trip must keep.
    const std::string bytes = "a\0b\xff\n"s;
    const std::string utf8 = "\xc3\xa9\xe2\x82\xac";
    // A newline is URL-encoded as %0D%0A and decoded back to a single newline, and the decoder
    // takes hex digits in either case. In the last case "the uniencode of" applies to "a" alone,
    // so "b" follows as one plain byte.
    const CodecCase cases[] = {
        {"base64encode(\"hello\")", "", "aGVsbG8="},
        {"the base64encode of \"hi\"", "", "aGk="},
        {"base64decode(\"aGVsbG8=\")", "", "hello"},
        {"base64decode(base64encode(gin))", bytes, bytes},
        {"urlencode((\"a b\" & return & \"c/*-._~\"))", "", "a+b%0D%0Ac%2F*-._%7E"},
        {"urldecode(\"a+b%0D%0Ac%2f\")", "", "a b\nc/"},
        {"urldecode(urlencode(gin))", bytes, bytes},
        {"uniencode(\"abc\")", "", utf16(u"abc")},
        {"uniencode((\"a\" & gin), \"UTF8\")", utf8, utf16(u"a\u00e9\u20ac")},
        {"unidecode(uniencode(\"abc\"))", "", "abc"},
        {"unidecode(uniencode(gin, \"utf8\"), \"UTF8\")", utf8, utf8},
        {"uniencode(empty)", "", ""},
        {"the uniencode of \"a\" & \"b\"", "", utf16(u"a") + "b"},
    };
    for (const CodecCase& c : cases) EXPECT_EQ(eval(c.expression, "", c.in), c.expected) << c.expression;
    // Base64 lines end after 72 characters.
    std::string encoded = eval("base64encode(gin)", "", std::string(60, 'x'));
    // Sixty bytes encode to 80 characters, enough for one line break. The assertion stops the test
    // before index 72 is read from a shorter string.
    ASSERT_GT(encoded.size(), 73u);
    EXPECT_EQ(encoded[72], '\n');
}

TEST_F(Encoding, CompressGivesOneGzipMember) {
    std::string empty = eval("compress(empty)");
    // Ten header bytes, the two bytes 03 00 of an empty deflate block, then a CRC and a size that
    // are both 0.
    EXPECT_EQ(empty, "\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0"s);
    EXPECT_EQ(eval("decompress(compress(empty))"), "");

    std::string text = "abc\0def"s + std::string(5000, 'q') + "\xff";
    std::string member = eval("compress(gin)", "", text);
    // Ten bytes of header and eight of trailer are the least a member can have. With fewer than
    // eight bytes the offsets counted back from the end below would wrap.
    ASSERT_GE(member.size(), 18u);
    EXPECT_EQ(member.substr(0, 10), "\x1f\x8b\x08\0\0\0\0\0\0\x03"s);
    EXPECT_EQ(member.substr(member.size() - 4), le32(uint32_t(text.size())));
    EXPECT_EQ(member.substr(member.size() - 8, 4),
              le32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())))));
    EXPECT_EQ(eval("decompress(compress(gin))", "", text), text);
    // Data that does not compress still fits.
    std::string noise;
    // A fixed seed gives the same noise on each run. The multiplication wraps at 32 bits, and the
    // top byte is taken because the low bits of such a generator repeat quickly.
    uint32_t x = 12345;
    for (int i = 0; i < 100000; i++) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    EXPECT_EQ(eval("decompress(compress(gin))", "", noise), noise);
    // A text that shrinks a thousandfold: its output grows well past the
    // first guess.
    std::string repetitive;
    while (repetitive.size() < 2000000) repetitive += "the quick brown fox " + std::to_string(repetitive.size() % 7);
    member = eval("compress(gin)", "", repetitive);
    // One hundredth is a loose limit, so the test does not depend on the exact output size of the
    // compressor.
    EXPECT_LT(member.size(), repetitive.size() / 100);
    EXPECT_EQ(eval("decompress(compress(gin))", "", repetitive), repetitive);
}

// The gzip reader on damaged and unusual members: an error, never a crash,
// and never more memory than the data inflates to.
TEST_F(Encoding, GunzipMembers) {
    const std::string data = "hello, hello, hello world";
    struct GzCase {
        const char* what;
        std::string member;
        KSGunzipStatus status;
        std::string result;
    };
    const std::string good = gzipmember(data);
    std::string badcrc = good;
    // The CRC begins eight bytes from the end. Flipping bits by a nonzero mask is certain to
    // change it, which storing a fixed byte would not be.
    badcrc[badcrc.size() - 8] ^= 0x55;
    std::string corrupt = good;
    corrupt[10] = char(0xff);  // reserved block type 3
    // Keeps the header and the first four bytes of deflate data but the whole original trailer, so
    // the CRC and size are right for the full text and only the early end of the stream is wrong.
    std::string truncated = good.substr(0, 14) + good.substr(good.size() - 8);
    // A fault in the first member's header gives GZ_NOT_GZIP; once that header is read, any later
    // fault, even a bad header on a second member, gives GZ_BAD_DATA. Zeros may follow the last
    // member, while a single other byte refuses the whole. In the case with all the optional
    // fields the two header CRC bytes are written by hand, not computed, and the member is still
    // expected to read.
    const GzCase cases[] = {
        {"plain", good, GZ_OK, data},
        {"extra, name, comment, header crc",
         gzipmember(data, 4 | 8 | 16 | 2, "\x03\0xyzname\0comment\0\x12\x34"s), GZ_OK, data},
        {"damaged crc", badcrc, GZ_BAD_DATA, ""},
        {"stated size 0", gzipmember(data, 0, "", 0), GZ_BAD_DATA, ""},
        {"stated size short", gzipmember(data, 0, "", 5), GZ_BAD_DATA, ""},
        {"stated size 4 GB", gzipmember(data, 0, "", 0xFFFFFFFF), GZ_BAD_DATA, ""},
        {"empty member", gzipmember(""), GZ_OK, ""},
        {"too short", "\x1f\x8b\x08\0\0\0\0\0\0"s, GZ_NOT_GZIP, ""},
        {"wrong magic", "\x1f\x8c" + good.substr(2), GZ_NOT_GZIP, ""},
        {"not deflate", "\x1f\x8b\x07" + good.substr(3), GZ_NOT_GZIP, ""},
        {"reserved flag", gzipmember(data, 0x20), GZ_NOT_GZIP, ""},
        {"header only", "\x1f\x8b\x08\0\0\0\0\0\0\x03\0\0\0\0\0"s, GZ_NOT_GZIP, ""},
        {"extra beyond the data", gzipmember(data, 4, "\xff\xff"s), GZ_NOT_GZIP, ""},
        {"extra length cut", "\x1f\x8b\x08\x04\0\0\0\0\0\x03\x05\0\0\0\0\0\0\0"s, GZ_NOT_GZIP, ""},
        {"name without end", "\x1f\x8b\x08\x08\0\0\0\0\0\x03nameless"s + le32(0) + le32(9), GZ_NOT_GZIP, ""},
        {"corrupt deflate", corrupt, GZ_BAD_DATA, ""},
        {"truncated deflate", truncated, GZ_BAD_DATA, ""},
        {"truncated with 4 GB claim", good.substr(0, 14) + le32(0) + le32(0xFFFFFFFF), GZ_BAD_DATA, ""},
        {"two members", good + gzipmember("!"), GZ_OK, data + "!"},
        {"an empty member between", good + gzipmember("") + good, GZ_OK, data + data},
        {"trailing zeros", good + std::string(7, '\0'), GZ_OK, data},
        {"trailing text", good + "x", GZ_BAD_DATA, ""},
        {"a second member damaged", good + badcrc, GZ_BAD_DATA, ""},
        {"a second member not gzip", good + "\x1f\x8c" + good.substr(2), GZ_BAD_DATA, ""},
        {"size beyond deflate's reach", gzipmember(data, 0, "", 1032 * 45 + 1), GZ_BAD_DATA, ""},
    };
    for (const GzCase& c : cases) {
        // A fresh value for each case. For a damaged CRC or second member the reader may already
        // have inflated good text by the time it fails, and none of it may show here.
        KSValue out;
        EXPECT_EQ(ksgunzip(c.member.data(), uint32_t(c.member.size()), out), c.status) << c.what;
        // A failure gives no partial text.
        EXPECT_EQ(out.textview().str(), c.result) << c.what;
    }
    // Deflate streams the format does not allow are refused, even when the
    // trailer agrees with what a lenient inflater would make of them: an
    // empty text (its CRC and size are 0) or four zero bytes.
    std::vector<int> twocodes(257, 0);  // literal 0 and the end of the block, one bit each
    // With one bit each, canonical numbering gives the lower symbol, literal 0, the code 0 and the
    // end symbol 256 the code 1. That is why code(1, 1) ends the block in the cases below.
    twocodes[0] = twocodes[256] = 1;
    // Pads with zero lengths, which assign no codes. Only the stated count changes, and the rest
    // of the stream means the same as in the valid case.
    auto withcount = [](std::vector<int> v, size_t n) {
        v.resize(n, 0);
        return v;
    };
    std::vector<int> lengthcode(258, 0);  // literal 0 (0), end (10), length 3 (11)
    // Used for one literal 0 and a copy of length 3, which a lenient inflater could turn into 1 +
    // 3 zero bytes, the four the case claims.
    lengthcode[0] = 1;
    lengthcode[256] = lengthcode[257] = 2;
    struct Broken {
        const char* what;
        std::string deflated;
        std::string claimed;
    };
    // The first entry must stay the valid one, because the loop picks it out by position. It shows
    // that dynamicblock and wrapdeflate make readable members, so the refusals after it are due to
    // the one thing each case changes: counts past 286 or 30, a missing distance code or block
    // type 3.
    const Broken broken[] = {
        {"a valid empty block", dynamicblock(twocodes, {1}).code(1, 1).bytes(), ""},
        {"287 literal/length codes", dynamicblock(withcount(twocodes, 287), {1}).code(1, 1).bytes(), ""},
        {"288 literal/length codes", dynamicblock(withcount(twocodes, 288), {1}).code(1, 1).bytes(), ""},
        {"31 distance codes", dynamicblock(twocodes, withcount({1}, 31)).code(1, 1).bytes(), ""},
        {"32 distance codes", dynamicblock(twocodes, withcount({1}, 32)).code(1, 1).bytes(), ""},
        // Literal 0, then a length with a distance from an empty table.
        {"a distance code not in the table",
         dynamicblock(lengthcode, {0}).code(0, 1).code(3, 2).code(0, 1).code(2, 2).bytes(), std::string(4, '\0')},
        {"a block type that does not exist", Bits().field(1, 1).field(3, 2).field(0, 8).bytes(), ""},
    };
    for (const Broken& b : broken) {
        KSValue out;
        std::string member = wrapdeflate(b.deflated, b.claimed);
        // Comparing addresses works only because b is a reference into the array; a copy would
        // never match.
        bool valid = &b == &broken[0];
        EXPECT_EQ(ksgunzip(member.data(), uint32_t(member.size()), out), valid ? GZ_OK : GZ_BAD_DATA) << b.what;
        // Holds for the valid case as well, whose text is empty.
        EXPECT_EQ(out.textlength(), 0u) << b.what;
    }
    // A large output grows past the first buffer.
    std::string big(3000000, 'z');
    std::string member = gzipmember(big);
    KSValue out;
    ASSERT_EQ(ksgunzip(member.data(), uint32_t(member.size()), out), GZ_OK);
    EXPECT_EQ(out.textlength(), big.size());
    EXPECT_EQ(out.textview().str(), big);
}

// Members made by another gzip writer (tests/fixtures/gzip/make-members.py):
// the header fields it may write are passed over, and a member whose
// trailer disagrees with its data, or whose data is cut, is refused whole.
TEST_F(Encoding, DecompressMembersOfAnotherWriter) {
    auto fixture = [](const char* name) {
        std::ifstream f(std::string(WM_FIXTURES) + "/gzip/" + name, std::ios::binary);
        // A fatal assertion cannot be used in a lambda that returns a value. A file that does not
        // open is reported by name and the function goes on to return an empty string.
        EXPECT_TRUE(f) << name;
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string data = fixture("data.bin");
    // With an empty data.bin, a decompress that gives nothing would pass the comparisons below.
    ASSERT_FALSE(data.empty());
    for (const char* name : {"named.gz", "fields.gz"})
        EXPECT_EQ(eval("decompress(gin)", "", fixture(name)), data) << name;
    for (const char* name : {"bad-crc.gz", "bad-size0.gz", "bad-size10.gz", "bad-sizeplus.gz", "bad-cut.gz"}) {
        // The script first stores a marker in gout. The failing statement must stop before its
        // put, so the marker has to survive.
        setglobal("gin", fixture(name));
        EXPECT_EQ(run("put \"untouched\" into gout\nput decompress(gin) into gout"), ES_ERROR) << name;
        // Code 142 stands for a member that starts as gzip but has bad data; input that is not
        // gzip at all gives 141, as ExecutionErrors shows.
        EXPECT_TRUE(hascode(eerror, 142)) << name << ": " << eerror.getsvalue().str();
        EXPECT_EQ(global("gout"), "untouched") << name;
    }
}

TEST_F(Encoding, BinaryEncode) {
    // Text is cut or padded to the count, with NULs for a and spaces for A. Numbers round half
    // away from zero, so -1.5 becomes -2, the byte fe. For C a negative number becomes 0, but 300
    // keeps its low byte, 300 - 256 = 44 or 2c. With b the first digit is the lowest bit:
    // "10000011" sets bits 0, 6 and 7, which is c1. The directives x and a0 use up an argument
    // too, and x* writes one NUL for each character of its argument.
    const Case cases[] = {
        {"binaryencode(\"a3\", \"ab\")", "ab\0"s},
        {"binaryencode(\"A3\", \"ab\")", "ab "},
        {"binaryencode(\"a2\", \"abc\")", "ab"},
        {"binaryencode(\"a*a*\", \"ab\", \"cd\")", "abcd"},
        {"binaryencode(\"a\", \"xyz\")", "x"},
        {"binaryencode(\"n\", -2)", "\xff\xfe"},
        {"binaryencode(\"C\", -5)", "\0"s},
        {"binaryencode(\"C\", 2.5) & binaryencode(\"C\", 300)", "\x03\x2c"},
        {"binaryencode(\"c\", -1.5) & binaryencode(\"c\", 2.5)", "\xfe\x03"},
        {"binaryencode(\"c\", 1e300) & binaryencode(\"C\", -1e300)", "\xff\0"s},
        {"binaryencode(\"m\", 65535) & binaryencode(\"N\", 1)", "\xff\xff\0\0\0\x01"s},
        {"binaryencode(\"M\", 4294967295)", "\xff\xff\xff\xff"},
        {"binaryencode(\"n2\", 1, 2)", "\0\x01\0\x02"s},
        {"binaryencode(\"n*\", 7)", "\0\x07"s},
        {"binaryencode(\"s\", 258)", native(int16_t(258))},
        {"binaryencode(\"I\", 3000000000)", native(uint32_t(3000000000u))},
        {"binaryencode(\"i\", -1)", "\xff\xff\xff\xff"},
        {"binaryencode(\"f\", 1.5)", native(1.5f)},
        {"binaryencode(\"d\", -0.25)", native(-0.25)},
        {"binaryencode(\"f\", 1e300)", native(std::numeric_limits<float>::infinity())},
        {"binaryencode(\"b8\", \"10000011\")", "\xc1"},
        {"binaryencode(\"B*\", \"1010\")", "\xa0"},
        {"binaryencode(\"b3\", \"1\") & binaryencode(\"B9\", \"111111111\")", "\x01\xff\x80"},
        {"binaryencode(\"h*\", \"1f\") & binaryencode(\"H*\", \"1F\")", "\xf1\x1f"},
        {"binaryencode(\"H3\", \"abc\") & binaryencode(\"h4\", \"a\")", "\xab\xc0\x0a\0"s},
        {"binaryencode(\"x3\", empty)", "\0\0\0"s},
        {"binaryencode(\"x*\", \"abcd\")", "\0\0\0\0"s},
        {"binaryencode(\"a0n\", \"skip\", 5)", "\0\x05"s},
        {"binaryencode(\"n\", \"\")", "\0\0"s},
        {"binaryencode(\"\")", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(Encoding, BinaryDecode) {
    // The starting letters A, B and C tell three results apart: a letter still there means the
    // variable was not touched, nothing means it was emptied, and anything else was stored.
    struct DecodeCase {
        const char* call;  // may store into a, b and c, which start as A, B and C
        std::string data;  // the value of gin
        std::string expected;  // the count, then a|b|c
    };
    // The count covers stored values only; x takes a variable but leaves it alone. A text or bit
    // directive that asks for more data than is left keeps its variable and reads nothing: a10C on
    // "abc" leaves A, and C then reads the "a" as 97. A number short of data empties its variable,
    // as do variables beyond the last directive. Bits use up whole bytes: b3 on 06 gives 011,
    // lowest bit first, and the next directive starts at the following byte.
    const DecodeCase cases[] = {
        {"binarydecode(\"n\", gin, a)", "\xff\xfe", "1:-2|B|C"},
        {"binarydecode(\"m\", gin, a)", "\xff\xfe", "1:65534|B|C"},
        {"binarydecode(\"sC\", gin, a, b)", native(int16_t(-3)) + "\x07", "2:-3|7|C"},
        {"binarydecode(\"N\", gin, a)", "\x80\0\0\x01"s, "1:-2147483647|B|C"},
        {"binarydecode(\"M\", gin, a)", "\x80\0\0\x01"s, "1:2147483649|B|C"},
        {"binarydecode(\"c2\", gin, a, b)", "\xff\x01", "2:-1|1|C"},
        {"binarydecode(\"a3\", gin, a)", "abcdef", "1:abc|B|C"},
        {"binarydecode(\"a*\", gin, a)", "ab\0c"s, "1:ab\0c|B|C"s},
        {"binarydecode(\"A*\", gin, a)", "ab \0 \0"s, "1:ab|B|C"},
        {"binarydecode(\"a10C\", gin, a, b)", "abc", "1:A|97|C"},
        {"binarydecode(\"b*\", gin, a)", "\x01\xc0", "1:1000000000000011|B|C"},
        {"binarydecode(\"B*\", gin, a)", "\x01\xc0", "1:0000000111000000|B|C"},
        {"binarydecode(\"b3C\", gin, a, b)", "\x06\x01", "2:011|1|C"},
        {"binarydecode(\"b9\", gin, a)", "\x06", "0:A|B|C"},
        {"binarydecode(\"h*\", gin, a)", "\x1f\xab", "1:f1ba|B|C"},
        {"binarydecode(\"H3\", gin, a)", "\x1f\xab", "1:1fa|B|C"},
        {"binarydecode(\"x2a*\", gin, a, b)", "abcd", "1:A|cd|C"},
        {"binarydecode(\"x9a*\", gin, a, b)", "abcd", "0:A||C"},
        {"binarydecode(\"n2\", gin, a, b)", "\0\x01\0\x02"s, "2:1|2|C"},
        {"binarydecode(\"n2\", gin, a, b)", "\0\x01\0"s, "1:1||C"},
        {"binarydecode(\"N\", gin, a)", "\0\x01"s, "0:|B|C"},
        {"binarydecode(\"C\", gin, a, b, c)", "\x05", "1:5||"},
        {"binarydecode(\"a0C\", gin, a)", "\x07", "1:7|B|C"},
        {"binarydecode(\"C*\", gin, a, b)", "\x07\x08", "1:7||C"},
        {"binarydecode(\"Cz\", gin, a)", "", "0:|B|C"},  // no data: no directive runs
        {"binarydecode(\"d\", binaryencode(\"d\", 1.5), a)", "", "1:1.5|B|C"},
        {"binarydecode(\"f\", binaryencode(\"f\", -2.25), a)", "", "1:-2.25|B|C"},
    };
    for (const DecodeCase& c : cases) {
        setglobal("gin", c.data);
        // The call has a statement of its own, so a, b and c are read only after it has stored
        // into them.
        ASSERT_EQ(run("put \"A\" into a\nput \"B\" into b\nput \"C\" into c\nput " + std::string(c.call) +
                      " into gout\nput \":\" & a & \"|\" & b & \"|\" & c after gout"),
                  ES_NORMAL)
            << c.call << eerror.getsvalue().str();
        EXPECT_EQ(global("gout"), c.expected) << c.call;
    }
}

TEST_F(Encoding, BinaryRoundTrips) {
    // Nineteen values go in, mostly at the limits of their types. The x2 directive takes the
    // variable x without counting it, so the expected count is 18.
    const std::string call =
        "binarydecode(\"a3A3b9B4h5H4x2cCsSiInmNMfd\", binaryencode(\"a3A3b9B4h5H4x2cCsSiInmNMfd\", "
        "\"ab\", \"xyz\", \"101000111\", \"0110\", \"1f2e3\", \"ABCD\", 0, -128, 255, -32768, 65535, "
        "-2147483648, 4294967295, -300, 40000, -70000, 4000000000, 0.5, 1e-300), "
        "v1, v2, v3, v4, v5, v6, x, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18)";
    ASSERT_EQ(run("put " + call + " into gout\n"
                  "put \":\" & v1 & \"|\" & v2 & \"|\" & v3 & \"|\" & v4 & \"|\" & v5 & \"|\" & v6 after gout\n"
                  "put \"|\" & v7 & \"|\" & v8 & \"|\" & v9 & \"|\" & v10 & \"|\" & v11 after gout\n"
                  "put \"|\" & v12 & \"|\" & v13 & \"|\" & v14 & \"|\" & v15 & \"|\" & v16 after gout\n"
                  "put \"|\" & v17 & \"|\" & (v18 = 1e-300) after gout"),
              ES_NORMAL)
        << eerror.getsvalue().str() << perror.getsvalue().str();
    // The padding NUL of a3 comes back with the text, and hex digits come back in lower case
    // although ABCD went in. The last value is compared inside the script, so the check does not
    // depend on how 1e-300 is printed.
    EXPECT_EQ(global("gout"), "18:ab\0|xyz|101000111|0110|1f2e3|abcd|-128|255|-32768|65535|"
                              "-2147483648|4294967295|-300|40000|-70000|4000000000|0.5|true"s);
}

TEST_F(Encoding, ParseErrors) {
    struct ErrorCase {
        const char* script;
        int code;
    };
    // One failure can leave several errors. The urlencode without "of" is listed twice because
    // both its codes, 123 and 438, must be there.
    const ErrorCase cases[] = {
        {"get base64encode()", 26},     {"get base64decode(1, 2)", 25},  {"get the urlencode \"a\"", 123},
        {"get the urlencode \"a\"", 438}, {"get urldecode(1,2)", 437},     {"get uniencode(1, 2, 3)", 432},
        {"get unidecode()", 432},       {"get compress()", 54},          {"get decompress(1, 2)", 74},
        {"get ksencrypt()", 96},        {"get binaryencode()", 29},      {"get binarydecode()", 28},
        {"get binaryencode(1 2)", 126},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        EXPECT_TRUE(hascode(perror, c.code)) << c.script << " -> " << perror.getsvalue().str();
    }
    // A "," before ")" passes one more, empty, parameter.
    EXPECT_EQ(eval("binaryencode(\"a*a*\", \"x\",)"), "x");
}

TEST_F(Encoding, ExecutionErrors) {
    // The token is the text of the offending argument, passed to hascode together with the code,
    // or nullptr where a case names none.
    struct ErrorCase {
        const char* expression;
        int code;
        const char* token;
    };
    // The call nosuch() compiles and fails only when it runs, which makes the evaluation of an
    // argument fail. The decompress case with 12 characters keeps the ten header bytes and two of
    // data, and the eight letters take the place of the trailer, so it gets past the header and
    // ends in 142 rather than 141.
    const ErrorCase cases[] = {
        {"base64encode(nosuch())", 38, nullptr},
        {"base64decode(nosuch())", 37, nullptr},
        {"urlencode(nosuch())", 615, nullptr},
        {"urldecode(nosuch())", 614, nullptr},
        {"uniencode(\"a\", nosuch())", 610, nullptr},
        {"uniencode(nosuch())", 611, nullptr},
        {"unidecode(\"a\", nosuch())", 608, nullptr},
        {"unidecode(nosuch())", 609, nullptr},
        {"compress(nosuch())", 114, nullptr},
        {"decompress(nosuch())", 140, nullptr},
        {"decompress(\"short\")", 141, nullptr},
        {"decompress(\"abcdefghijklmnopqrstuvwxyz\")", 141, nullptr},
        {"decompress((char 1 to 12 of compress(\"hello world\") & \"abcdefgh\"))", 142, nullptr},
        {"ksencrypt(nosuch())", 180, nullptr},
        {"binaryencode(nosuch())", 51, nullptr},
        {"binaryencode(\"a\")", 50, nullptr},
        {"binaryencode(\"a\", nosuch())", 50, nullptr},
        {"binaryencode(\"n2\", 1)", 50, nullptr},
        {"binaryencode(\"x\")", 50, nullptr},
        {"binaryencode(\"q\", 1)", 49, nullptr},
        {"binaryencode(\"n\", \"abc\")", 49, "abc"},
        {"binaryencode(\"b4\", \"102\")", 49, "102"},
        {"binaryencode(\"h2\", \"fg\")", 49, "fg"},
        {"binaryencode(\"x4294967295\", 1)", 49, nullptr},
        {"binaryencode(\"x99999999999999999999\", 1)", 49, nullptr},
        {"binarydecode(nosuch(), \"a\")", 48, nullptr},
        {"binarydecode(\"C\")", 47, nullptr},
        {"binarydecode(\"C\", nosuch())", 47, nullptr},
        {"binarydecode(\"C\", \"a\")", 45, nullptr},
        {"binarydecode(\"C\", \"a\", \"literal\")", 45, nullptr},
        {"binarydecode(\"x1C\", \"ab\", v)", 45, nullptr},
        {"binarydecode(\"q\", \"a\", v)", 46, nullptr},
        {"binarydecode(\"C2\", \"ab\", v)", 47, nullptr},
        {"binarydecode(\"C\", \"ab\", v, \"literal\")", 47, nullptr},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(run(std::string("get ") + c.expression), ES_ERROR) << c.expression;
        EXPECT_TRUE(hascode(eerror, c.code, c.token)) << c.expression << " -> " << eerror.getsvalue().str();
    }
}

TEST_F(Encoding, KsEncrypt) {
    // The text up to its first NUL, scrambled in the scrambler's text mode.
    const std::string text = "Secret text";
    char* scrambled = ksscrambletext(text.c_str());
    // Copied first, because the scrambler hands over an array from new[] that the caller must free
    // with delete[].
    const std::string expected(scrambled);
    delete[] scrambled;
    // The tail after the NUL must not change the result, so the expected value is the one made
    // from the text alone.
    EXPECT_EQ(eval("ksencrypt(gin)", "", text + "\0tail"s), expected);
    EXPECT_EQ(eval("the ksencrypt of gin", "", text), expected);
    EXPECT_EQ(eval("ksencrypt(empty)"), "");
}

}  // namespace

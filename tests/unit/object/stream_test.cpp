/*
 * Compares what the stream layer writes to memory with bytes spelled out by hand, then reads
 * strings and counted data back through fakeopen. A pipe, a file, a device and standard output
 * check the streams that rest on descriptors. The scrambler is tested on its own first and then
 * through the string calls, which scramble while KSstreamkey is set. KSstreamkey and
 * KStranslatechars are globals, so a test that sets one must put it back before it ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "object/scrambler.h"
#include "object/stream.h"
#include "standalone/hooks.h"

namespace {

// Takes ints so that zeros and values above 127 can be listed; a zero becomes a byte of the string
// and does not end it.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s;
}

// What a write through a memory stream produced.
template <class F> std::string written(F write) {
    KSStream* s = KSStream::memory();
    write(*s);
    // The bytes are copied before the close, because the view refers to data held by the stream.
    std::string out(s->data().view());
    KSStream::close(s);
    return out;
}

// The status tells whether the read worked, and the optional tells a string that is none from an
// empty one.
struct ReadResult {
    KSIOStatus status;
    std::optional<std::string> text;
};

ReadResult readstring(const std::string& data, uint8_t size) {
    KSStream* s = KSStream::fakeopen(KSString(data));
    ReadResult r;
    r.status = KSIO::read_string(r.text, *s, size);
    KSStream::close(s);
    return r;
}

TEST(Stream, StringEncodings) {
    struct Case {
        std::optional<std::string> text;
        uint8_t size;
        std::string expected;
    };
    // The prefix counts the text and its NUL, high byte first: "abc" gives 0, 4, an empty string
    // 1, and none 0 with no NUL. The largest count in one byte is 255, so 300 characters are cut
    // to 254 plus the NUL; in two bytes 65535 leaves room for 65534.
    const Case cases[] = {
        {"abc", 2, bytes({0, 4, 'a', 'b', 'c', 0})},
        {"", 2, bytes({0, 1, 0})},
        {std::nullopt, 2, bytes({0, 0})},
        {"ab", 1, bytes({3, 'a', 'b', 0})},
        {"ab", 4, bytes({0, 0, 0, 3, 'a', 'b', 0})},
        {std::string(300, 'x'), 1, "\xFF" + std::string(254, 'x') + std::string(1, '\0')},
        {std::string(70000, 'y'), 2, "\xFF\xFF" + std::string(65534, 'y') + std::string(1, '\0')},
        {"abc", 3, ""},  // no such prefix: nothing is written
    };
    for (const Case& c : cases) {
        std::string out = written([&](KSStream& s) { EXPECT_EQ(KSIO::write_string(c.text, s, c.size), IO_NORMAL); });
        EXPECT_EQ(out, c.expected) << "size " << int(c.size);
        // With an unsupported prefix size there are no bytes to read back.
        if (c.expected.empty()) continue;
        ReadResult r = readstring(out, c.size);
        ASSERT_EQ(r.status, IO_NORMAL);
        if (!c.text) {
            EXPECT_FALSE(r.text.has_value());  // none, not empty
        } else {
            ASSERT_TRUE(r.text.has_value());
            // Taking the prefix and the NUL from the encoded size gives the characters that were
            // kept: 256 - 1 - 1 = 254 for the cut text of 300.
            EXPECT_EQ(*r.text, c.text->substr(0, c.expected.size() - c.size - 1));
        }
    }
}

TEST(Stream, DamagedStringsAreRefused) {
    // In the first row the length 5 meets only three bytes. In the second the length 3 fits, but
    // the last byte is 'c' where the NUL belongs, so the status is an error and not the end of the
    // data.
    const std::pair<std::string, KSIOStatus> cases[] = {
        {bytes({0, 5, 'a', 'b', 0}), IO_EOF},                 // longer than the data
        {bytes({0, 3, 'a', 'b', 'c'}), IO_ERROR},             // not NUL-terminated
        {bytes({0xFF, 0xFF, 0xFF, 0xF0, 'a', 0}), IO_EOF},    // a 4-byte length the data cannot hold
        {bytes({0}), IO_EOF},                                 // a cut prefix
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        // Only the third row has a four-byte prefix; its length 0xFFFFFFF0 meets two remaining
        // bytes.
        uint8_t size = i == 2 ? 4 : 2;
        ReadResult r = readstring(cases[i].first, size);
        EXPECT_EQ(r.status, cases[i].second) << "case " << i;
        EXPECT_FALSE(r.text.has_value());
    }
}

TEST(Stream, IntegersAndCountedData) {
    std::string out = written([](KSStream& s) {
        KSIO::write_uint4(0x01020304, s);
        KSIO::write_int2(-2, s);
        KSIO::write_4raw(0x01020304, s);
    });
    // The first two values are stored high byte first on every machine, -2 as FF FE, but
    // write_4raw keeps the host's order, so the expected bytes depend on the machine.
    std::string raw = std::endian::native == std::endian::little ? bytes({4, 3, 2, 1}) : bytes({1, 2, 3, 4});
    EXPECT_EQ(out, bytes({1, 2, 3, 4, 0xFF, 0xFE}) + raw);

    // UTF-16 "A" is stored as a big-endian unit and read back in host order.
    uint16_t unit = 0x0041;
    out = written([&](KSStream& s) {
        // The two data bytes and a NUL make the count 3, stored in a prefix of two bytes.
        KSIO::write_counted(reinterpret_cast<const char*>(&unit), 2, s, true, 2);
    });
    EXPECT_EQ(out, bytes({0, 3, 0, 0x41, 0}));
    KSStream* s = KSStream::fakeopen(KSString(out));
    std::string data;
    bool present = false;
    EXPECT_EQ(KSIO::read_counted(data, present, *s, true, 2), IO_NORMAL);
    KSStream::close(s);
    ASSERT_TRUE(present);
    ASSERT_EQ(data.size(), 2u);
    uint16_t back;
    // Copied instead of cast, since the string's bytes need not be aligned for a 16-bit value.
    std::memcpy(&back, data.data(), 2);
    EXPECT_EQ(back, 0x0041);
}

TEST(Stream, MemoryReadsAndLines) {
    std::string nine(9, 'z');
    KSStream* s = KSStream::fakeopen(KSString(nine));
    char buffer[40];
    // Asks for ten items of four bytes when there are nine bytes: two whole items arrive, count
    // becomes 2, and the odd byte stays unread.
    uint32_t count = 10;
    EXPECT_EQ(s->read(buffer, 4, count), IO_EOF);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(s->remaining(), 1u);
    KSStream::close(s);
    EXPECT_EQ(nine, std::string(9, 'z'));  // the caller's bytes are left alone

    std::string text = "ab\ncd";
    s = KSStream::fakeopen(KSString(text));
    EXPECT_EQ(KSIO::readline(buffer, sizeof buffer, *s), IO_NORMAL);
    EXPECT_STREQ(buffer, "ab");
    // The line feed is consumed though it is not in the buffer: two letters and the line feed make
    // position 3.
    EXPECT_EQ(s->tell(), 3u);
    // The last line keeps its last character without a line feed.
    EXPECT_EQ(KSIO::readline(buffer, sizeof buffer, *s), IO_NORMAL);
    EXPECT_STREQ(buffer, "cd");
    EXPECT_EQ(KSIO::readline(buffer, sizeof buffer, *s), IO_EOF);
    KSStream::close(s);

    text = "abcdefgh\n";
    s = KSStream::fakeopen(KSString(text));
    // A buffer of four holds three characters and the NUL. The status is still normal, so it does
    // not tell the caller that the line was cut.
    EXPECT_EQ(KSIO::readline(buffer, 4, *s), IO_NORMAL);
    EXPECT_STREQ(buffer, "abc");
    KSStream::close(s);
}

TEST(Stream, PipesWaitPutBackAndEnd) {
    int p[2];
    // Without O_NONBLOCK the first read would hang on the empty pipe.
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    KSStream* s = KSStream::fdopen(p[0], "rb");
    ASSERT_NE(s, nullptr);
    char c = 0;
    uint32_t n = 1;
    // Nothing written yet: a failure that says more may come.
    EXPECT_EQ(s->read(&c, 1, n), IO_ERROR);
    EXPECT_TRUE(s->wouldblock());
    ASSERT_EQ(write(p[1], "ab", 2), 2);
    // The count is both request and result, so it must be set again before each read.
    n = 1;
    EXPECT_EQ(s->read(&c, 1, n), IO_NORMAL);
    EXPECT_EQ(c, 'a');
    EXPECT_FALSE(s->wouldblock());
    n = 1;
    EXPECT_EQ(s->read(&c, 1, n), IO_NORMAL);
    EXPECT_TRUE(s->putback(c));
    n = 1;
    c = 0;
    EXPECT_EQ(s->read(&c, 1, n), IO_NORMAL);
    EXPECT_EQ(c, 'b');
    // While the write end is open an empty pipe only means that more may come; once it is closed,
    // the same read reports the end.
    close(p[1]);
    n = 1;
    EXPECT_EQ(s->read(&c, 1, n), IO_EOF);
    EXPECT_FALSE(s->wouldblock());
    EXPECT_TRUE(s->eof());
    KSStream::close(s);

    // A memory stream gives back only the byte it just gave.
    std::string data = "xy";
    KSStream* m = KSStream::fakeopen(KSString(data));
    n = 1;
    EXPECT_EQ(m->read(&c, 1, n), IO_NORMAL);
    EXPECT_FALSE(m->putback('q'));
    // Putting back the byte just read moves the position from 1 to 0; the refused 'q' leaves it
    // alone.
    EXPECT_TRUE(m->putback('x'));
    EXPECT_EQ(m->tell(), 0u);
    KSStream::close(m);
}

TEST(Stream, FilesDevicesAndStandardStreams) {
    ksinstallhooks();  // paths are resolved by the path layer
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/wmstreamXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    // Files are not handed on to child processes.
    std::string path = dir + "/f";
    KSStream* f = KSStream::open(path.c_str(), "r+b");  // made through the fall-back
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fcntl(fileno(f->getfile()), F_GETFD) & FD_CLOEXEC, 0);
    KSStream::close(f);
    // A device that is not there is never made as a file.
    std::string missing = dir + "/ttyNone";
    // An ordinary open for writing would create the file, so both the null result and the stat
    // call are checked.
    EXPECT_EQ(KSStream::opendevice(missing.c_str(), "wb"), nullptr);
    struct stat st;
    EXPECT_NE(stat(missing.c_str(), &st), 0);
    KSStream* d = KSStream::opendevice("/dev/null", "r+b");
    ASSERT_NE(d, nullptr);
    int flags = fcntl(fileno(d->getfile()), F_GETFL);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    // The access mode is a field of values and not a set of single flags, so it is masked out
    // before comparing.
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    KSStream::close(d);
    // Closing a standard stream leaves it open.
    KSStream* out = KSStream::standard(1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->getfile(), stdout);
    // The caller's pointer is set to null, while stdout and descriptor 1 stay usable, which the
    // test output itself needs.
    KSStream::close(out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KSStream::standard(1)->getfile(), stdout);
    EXPECT_NE(fcntl(1, F_GETFD), -1);
    EXPECT_EQ(KSStream::standard(3), nullptr);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Stream, CharacterSetTranslation) {
    std::string data = bytes({0, 3, 0x80, 0xE9, 0});
    KStranslatechars = true;
    ReadResult r = readstring(data, 2);
    // Switched off before the assertions, since a failing one would leave the test with
    // translation still on for the others.
    KStranslatechars = false;
    ASSERT_TRUE(r.text.has_value());
    EXPECT_EQ(*r.text, bytes({0xF0, 0x8E}));
    // The two tables undo each other for these bytes: in and then out gives the byte again.
    for (int b : {0x80, 0xE9, 0x41, 0xFF}) EXPECT_EQ(KScharsetout[KScharsetin[b]], b);
}

TEST(Scrambler, RoundTripsAndKeys) {
    const char key[9] = "hgfedcba";
    for (uint32_t n : {0u, 1u, 2u, 5u, 11u, 12u, 40u, 300u}) {
        std::string text;
        // The values go up by 7 and wrap as bytes. At i = 73 the sum is 512, which is stored as a
        // NUL, so the text of 300 bytes has to be compared by length.
        for (uint32_t i = 0; i < n; i++) text.push_back(char(i * 7 + 1));
        char* scrambled = ksscramble(KSString(text), key);
        EXPECT_EQ(scrambled[n], '\0');
        // For texts of up to four bytes the test does not ask that the scrambled form differ.
        if (n > 4) {
            EXPECT_NE(std::string(scrambled, n), text);
        }
        // The length passed here includes the NUL, unlike the one used for scrambling.
        ksunscramble(scrambled, key, n + 1);
        EXPECT_EQ(std::string(scrambled, n), text) << n;
        delete[] scrambled;
    }

    char* t = ksscrambletext("Hello, world ~ 123");
    for (const char* p = t; *p; p++) EXPECT_TRUE(*p >= 32 && *p <= 126);
    delete[] t;

    const char* salt = "qwertyui";
    // The same password and salt must give the same eight small letters each time; the arrays
    // belong to the caller, who frees them with delete[].
    char* a = ksmakekey(KSString("secret"), salt);
    char* b = ksmakekey(KSString("secret"), salt);
    char* c = ksmakekey(KSString("a"), salt);
    char* d = ksmakekey(KSString("a\0", 2), salt);  // an odd password mixes in its NUL
    EXPECT_EQ(std::strlen(a), 8u);
    for (int i = 0; i < 8; i++) EXPECT_TRUE(a[i] >= 'a' && a[i] <= 'z');
    EXPECT_STREQ(a, b);
    EXPECT_STREQ(c, d);
    EXPECT_STRNE(a, c);
    for (char* k : {a, b, c, d}) delete[] k;
}

TEST(Scrambler, ScrambledStringsReadBack) {
    const char key[9] = "abcdefgh";
    // The key has to be the same for writing and reading, so it stays set until both strings are
    // back.
    KSstreamkey = key;
    std::string longtext(300, 'q');
    longtext[10] = 'r';
    std::string out = written([&](KSStream& s) {
        KSIO::write_string(std::optional<std::string>("protected"), s, 2);
        KSIO::write_string(std::optional<std::string>(longtext), s, 1);  // cut to 254
    });
    EXPECT_EQ(out.find("protected"), std::string::npos);
    KSStream* s = KSStream::fakeopen(KSString(out));
    std::optional<std::string> first, second;
    EXPECT_EQ(KSIO::read_string(first, *s, 2), IO_NORMAL);
    EXPECT_EQ(KSIO::read_string(second, *s, 1), IO_NORMAL);
    KSStream::close(s);
    // Reset before the checks, because it points to a local array and would scramble the strings
    // of later tests.
    KSstreamkey = nullptr;
    EXPECT_EQ(first.value_or(""), "protected");
    EXPECT_EQ(second.value_or(""), longtext.substr(0, 254));
}

}  // namespace

// The file and process commands as the parser and the executor see them:
// the error each malformed form leaves, the execution errors of operands
// that do not evaluate, and the binary item table.
#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../scriptfixture.h"
#include "commands/readwrite.h"
#include "object/globalproperties.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/screen.h"
#include "platform/platform.h"

namespace {

// Tests the file, process and socket commands at three levels: the errors of the parser, the
// errors and results of scripts that run, and direct calls of the functions that encode binary
// items and split a process command line. The fixture gives a test its own folder under /tmp and
// passes the path to scripts through the global gdir, from which the preamble builds f, the path
// of one file. KSnofiles, KSscreen and KSsockets are global state that tests here change, so they
// have to be put back before the next test starts. The BinaryItems and ProcessCommands tests use
// no fixture and run no script.
class FileCommands : public ScriptTest {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place.
        char pattern[] = "/tmp/wmfilecmdsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setglobal("gdir", dir);
        // The scripts below use f without setting it, so they depend on these two lines.
        preamble = "global gdir\nput gdir & \"/f\" into f";
    }
    void TearDown() override {
        // Reset here as well as in the tests, so that a test which leaves the flag set does not
        // refuse file access to the next one.
        KSnofiles = false;
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string dir;
};

TEST_F(FileCommands, ParseErrors) {
    // A row holds one code, so a script that leaves two errors is listed twice: "read from file f
    // for 3 in" has to give both PE_WAIT and PE_DELAY.
    const FailCase fails[] = {
        {"open", PE_OPEN_NOTHING},
        {"open +", PE_OPEN_KIND},
        {"open file", PE_OPEN_NAME},
        {"open file f for", PE_OPEN_FOR},
        {"open file f for binary", PE_OPEN_FOR},
        {"open file f for reeding", PE_OPEN_MODE},
        {"open file f for text binary", PE_OPEN_MODE},
        {"open socket s with", PE_VERIFICATION},
        {"close", PE_CLOSE_NOTHING},
        {"close file", PE_CLOSE_NAME},
        {"close +", PE_CLOSE_STACK},
        {"seek", PE_SEEK_NOTHING},
        {"seek at 1 in file f", PE_SEEK_WORD},
        {"seek to", PE_SEEK_POSITION},
        {"seek to 1 file f", PE_SEEK_IN},
        {"seek to 1 in", PE_SEEK_IN_NOTHING},
        {"seek to 1 in process f", PE_SEEK_FILE},
        {"seek to 1 in file", PE_SEEK_NAME},
        {"kill 9 f", PE_KILL_SIGNAL},
        {"kill process", PE_KILL_PROCESS},
        {"read file f for 1", PE_READ_FROM},
        {"read from", PE_READ_NOTHING},
        {"read from floppy f for 1", PE_READ_KIND},
        {"read from file", PE_READ_NAME},
        {"read from file f at", PE_READ_AT},
        {"read from file f", PE_READ_END},
        {"read from file f during 3", PE_READ_FORM},
        {"read from file f for", PE_READ_COUNT},
        {"read from socket s with", PE_READ_MESSAGE},
        {"read from file f for 3 in", PE_WAIT},
        {"read from file f for 3 in", PE_DELAY},
        {"write", PE_WRITE_DATA},
        {"write 1", PE_WRITE_TO},
        {"write 1 to", PE_WRITE_NOTHING},
        {"write 1 to floppy f", PE_WRITE_KIND},
        {"write 1 to file", PE_WRITE_NAME},
        {"write 1 to file f at", PE_WRITE_AT},
    };
    checkfails(fails);
}

TEST_F(FileCommands, VerificationWordsAreReportedButParse) {
    for (const char* line : {"open socket s with message m with x", "open socket s without x"}) {
        // The return value and the error list disagree on purpose: compile gives PS_NORMAL while
        // perror holds PE_VERIFICATION, so code that looks at the return value alone does not see
        // the report.
        EXPECT_EQ(compile(std::string("on test\n") + line + "\nend test\n"), PS_NORMAL) << line;
        EXPECT_TRUE(hascode(perror, PE_VERIFICATION)) << line;
        // Without this the entry left by the first line could satisfy the check of the second.
        perror.clear();
    }
}

TEST_F(FileCommands, OperandsThatDoNotEvaluate) {
    // 1/0 parses but fails when evaluated, while "x" and "many" evaluate to text that is no
    // number. The two can give different codes: as the delay of a read, 1/0 gives EE_READ_DELAY
    // and "x" gives EE_READ_DELAY_NUMBER.
    const FailCase fails[] = {
        {"open file 1/0", EE_OPERAND},
        {"close file 1/0", EE_CLOSE_NAME},
        {"close process 1/0", EE_CLOSE_NAME},
        {"seek to 0 in file 1/0", EE_SEEK_NAME},
        {"kill 1/0 process p", EE_KILL_SIGNAL},
        {"kill process 1/0", EE_KILL_PROCESS},
        {"read from file 1/0 for 1", EE_OPERAND},
        {"read from process 1/0 for 1", EE_OPERAND},
        {"write 1 to file 1/0", EE_READ_WRITE_OPERAND},
        {"open file f for write\nwrite 1/0 to file f", EE_READ_WRITE_OPERAND},
        {"open file f for write\nwrite 1 to file f at 1/0", EE_READ_WRITE_OPERAND},
        {"open file f\nread from file f at 1/0 for 1", EE_READ_POSITION},
        {"open file f\nread from file f at \"x\" for 1", EE_READ_POSITION},
        {"open file f\nread from file f for 1/0", EE_READ_COUNT},
        {"open file f\nread from file f for \"many\" lines", EE_READ_COUNT},
        {"open file f\nread from file f until 1/0", EE_READ_UNTIL},
        {"open file f\nread from file f for 1 in 1/0 seconds", EE_READ_DELAY},
        {"open file f\nread from file f for 1 in \"x\" seconds", EE_READ_DELAY_NUMBER},
        {"open file f\nread from file f while 3", EE_READ_FORM},
        {"close button 1", EE_CLOSE_NOT_STACK},
        {"open socket 1/0", EE_OPERAND},
        {"read from socket 1/0 for 1", EE_OPERAND},
        {"write 1 to socket 1/0", EE_READ_WRITE_OPERAND},
        {"close socket 1/0", EE_CLOSE_NAME},
    };
    checkfails(fails);
}

TEST_F(FileCommands, SeekErrorsNameTheirOperand) {
    // The file is made first: update opens only a file that is there.
    EXPECT_EQ(run("open file f for write\nclose file f"), ES_NORMAL);
    EXPECT_EQ(run("open file f\nseek to \"x\" in file f"), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_SEEK_POSITION, "x")) << eerror.getsvalue().str();
    EXPECT_EQ(run("seek to 0 in file \"nosuch\""), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_SEEK_NOT_OPEN, "nosuch")) << eerror.getsvalue().str();
    // -5 is a number, but a position before the start of the file, and gives the same code as the
    // text "x" above.
    EXPECT_EQ(run("open file f\nseek to -5 in file f"), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_SEEK_POSITION, "-5")) << eerror.getsvalue().str();
}

TEST_F(FileCommands, DisabledFileAccess) {
    // Open and kill fail before their operands are evaluated; what was
    // opened before can still be moved in and closed.
    EXPECT_EQ(run("open file f for write"), ES_NORMAL);
    // Set after the open above, which would itself be refused otherwise. TearDown clears it.
    KSnofiles = true;
    struct Case {
        const char* script;
        int code;
        int unevaluated;  // the error the operand would have given
    };
    const Case cases[] = {
        {"open file 1/0", EE_NO_FILES, EE_OPERAND},
        {"open process 1/0", EE_NO_FILES, EE_OPERAND},
        // No print job starts either.
        {"open printing with dialog", EE_NO_FILES, 0},
        {"kill 1/0 process p", EE_KILL_PROCESS, EE_KILL_SIGNAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        EXPECT_TRUE(hascode(eerror, c.code)) << c.script;
        // The missing operand error shows that the refusal comes first: "kill 1/0 process p" gives
        // EE_KILL_PROCESS and not EE_KILL_SIGNAL. The printing row has no operand to fail and
        // passes 0.
        EXPECT_FALSE(hascode(eerror, c.unevaluated)) << c.script;
    }
    // File f stays open from one run to the next, so this script can seek in it and close it with
    // no open of its own. The brackets make an empty result visible.
    const ScriptCase still[] = {
        {"seek to 0 in file f\nclose file f\nput \"[\" & the result & \"]\"", "[]\n"},
    };
    check(still);
}

// Reading 8 uint1 asks for more than was written, so the output shows the whole file. In the first
// case "1" goes out as the int4 bytes 0,0,0,1, high byte first, and "x" then stops the write. In
// the second, token is no binary type: nothing is written, the write leaves the result empty, and
// the read gives just "eof".
TEST_F(FileCommands, WritePiecesThatAreNoNumbers) {
    // The pieces before the bad one stay written.
    const ScriptCase cases[] = {
        {"open file f for binary write\nwrite \"1,x\" to file f as int4\nput the result\nclose file f\n"
         "open file f for binary read\nread from file f for 8 uint1\nput it",
         "error writing file\n0,0,0,1\n"},
        {"open file f for binary write\nwrite \"1,2\" to file f as token\nput \"[\" & the result & \"]\"\nclose file f\n"
         "open file f for binary read\nread from file f for 8 uint1\nput it & the result",
         "[]\neof\n"},
    };
    check(cases);
    // C number parsing accepts "nan" and "inf", but neither has an integer value, so they must be
    // refused like "x". The empty piece makes the list "1,,2", whose middle item is refused too.
    for (const char* piece : {"x", "nan", "inf", "-inf", ""}) {
        run(std::string("open file f for binary write\nwrite \"1,") + piece + ",2\" to file f as int2");
        // The error carries the text of the bad piece. An empty piece leaves no text to look for,
        // so nullptr is passed.
        EXPECT_TRUE(hascode(eerror, EE_LIST_ITEM, *piece ? piece : nullptr)) << piece << ": " << eerror.getsvalue().str();
    }
}

// A busy machine may queue a socket's time-out twice before its script
// hears the first; the script that closes the socket on the first hears
// no more of it. Other sockets' time-outs and other messages stay.
TEST_F(FileCommands, ClosingASocketDropsTheTimeOutsItsScriptHasNotHeard) {
    KSScreenBase screen;
    // The global is pointed at a local screen, so the old value is kept to be put back before that
    // screen goes out of scope.
    KSScreenBase* old = KSscreen;
    KSscreen = &screen;
    KSObject owner;
    for (const char* name : {"host:80", "other:80"}) {
        auto* s = new KSSocket(name, &owner);
        // /dev/null gives the socket a real descriptor that can be closed, with no network
        // involved.
        s->fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        s->connected = true;
        KSsockets.push_back(s);
        screen.delaymessage(&owner, ksstrdup("socketTimeout"), name);
        screen.delaymessage(&owner, ksstrdup("socketTimeout"), name);
    }
    // A different message about the same socket, to show that closing drops its time-outs and not
    // everything that names it.
    screen.delaymessage(&owner, ksstrdup("socketError"), "host:80", "refused");
    EXPECT_EQ(run("close socket \"host:80\""), ES_NORMAL) << eerror.getsvalue().str();
    std::vector<std::string> left;
    for (uint32_t i = 0; i < screen.getnpendingmessages(); i++) {
        const KSPendingMessage& m = screen.getpendingmessage(i);
        KSExecContext ep;
        // A message without parameters has a null list and is recorded with empty text. For
        // socketError the text is the first parameter, so "refused" does not appear in the
        // expected list.
        if (m.params) m.params->eval(ep);
        left.push_back(std::string(m.message) + " " + ep.gettext().str());
    }
    // Five messages were queued; the two time-outs of host:80 are gone and the other three keep
    // their order.
    EXPECT_EQ(left, (std::vector<std::string>{"socketTimeout other:80", "socketTimeout other:80", "socketError host:80"}));
    // The messages still queued and the socket still open refer to owner, and KSscreen to screen,
    // both locals of this test. All three are dealt with before the function returns, or they
    // would be left pointing at dead objects.
    screen.cancelmessage(&owner, nullptr);
    KSOpenTables::closeall();
    KSscreen = old;
}

TEST(BinaryItems, Sizes) {
    // Size 0 marks a unit with no fixed number of bytes, such as a line or a word.
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {UNIT_CHAR, 1},  {UNIT_INT1, 1},  {UNIT_UINT1, 1}, {UNIT_INT2, 2},  {UNIT_UINT2, 2},
        {UNIT_INT4, 4},  {UNIT_UINT4, 4}, {UNIT_INT8, 8},  {UNIT_UINT8, 8}, {UNIT_REAL4, 4},
        {UNIT_REAL8, 8}, {UNIT_LINE, 0},  {UNIT_ITEM, 0},  {UNIT_WORD, 0},  {UNIT_TOKEN, 0},
        {UNIT_ELEMENT, 0}, {UNIT_KEY, 0},
    };
    for (auto [unit, size] : sizes) EXPECT_EQ(ksbinaryitemsize(unit), size) << unit;
}

// Gives two digits a byte, high half first, so 0x2C becomes "2C". The bytes must be unsigned: a
// negative char shifted right would index before the table.
std::string hex(const unsigned char* b, uint32_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint32_t i = 0; i < n; i++) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

TEST(BinaryItems, IntegersTruncateAndWrap) {
    struct Case {
        uint32_t unit;
        double value;
        const char* bytes;
        const char* text;  // read back
    };
    // The fraction is dropped toward zero, then the low bits that fit the unit are kept, high byte
    // first. So 300 in one byte is 300 - 256 = 44, or 2C, and -129 is -129 + 256 = 127, or 7F. The
    // signed units read the same bits back as two's complement, so 2147483648 returns as
    // -2147483648. 1e300 gives 0 because a double that large is a multiple of 65536.
    const Case cases[] = {
        {UNIT_INT2, 1, "0001", "1"},
        {UNIT_INT2, -1, "FFFF", "-1"},
        {UNIT_UINT1, 300, "2C", "44"},
        {UNIT_INT1, 300, "2C", "44"},
        {UNIT_INT1, -129, "7F", "127"},
        {UNIT_UINT2, -1, "FFFF", "65535"},
        {UNIT_INT4, 2.9, "00000002", "2"},
        {UNIT_INT4, -2.9, "FFFFFFFE", "-2"},
        {UNIT_UINT4, 4294967296.0 + 5, "00000005", "5"},
        {UNIT_INT4, 2147483648.0, "80000000", "-2147483648"},
        {UNIT_INT8, -1, "FFFFFFFFFFFFFFFF", "-1"},
        {UNIT_INT8, 5000000000.0, "000000012A05F200", "5000000000"},
        {UNIT_UINT8, 5000000000.0, "000000012A05F200", "5000000000"},
        {UNIT_UINT8, -1, "FFFFFFFFFFFFFFFF", "18446744073709551615"},
        {UNIT_INT8, 9223372036854775808.0, "8000000000000000", "-9223372036854775808"},
        {UNIT_UINT8, 18446744073709551616.0 + 4096, "0000000000001000", "4096"},
        {UNIT_INT8, -18446744073709551616.0 - 4096, "FFFFFFFFFFFFF000", "-4096"},
        {UNIT_INT8, 1e20, "6BC75E2D63100000", "7766279631452241920"},
        {UNIT_INT2, 1e300, "0000", "0"},
    };
    KSExecContext ep;
    for (const Case& c : cases) {
        unsigned char b[8] = {};
        // ASSERT, because after a failed encode there would be no meaningful bytes to compare or
        // decode.
        ASSERT_TRUE(ksencodebinaryitem(c.unit, c.value, b)) << c.value;
        uint32_t size = ksbinaryitemsize(c.unit);
        EXPECT_EQ(hex(b, size), c.bytes) << c.unit << " " << c.value;
        std::string text;
        ksdecodebinaryitem(c.unit, b, ep, text);
        EXPECT_EQ(text, c.text) << c.unit << " " << c.value;
    }
    unsigned char b[8];
    // NaN and the infinities have no integer part to wrap, so the encoder returns false and the
    // caller must check it. The same holds below for a unit that has no binary form.
    for (double v : {NAN, INFINITY, -INFINITY}) EXPECT_FALSE(ksencodebinaryitem(UNIT_INT4, v, b)) << v;
    EXPECT_FALSE(ksencodebinaryitem(UNIT_LINE, 1, b));
}

TEST(BinaryItems, RealsUseTheNumberFormat) {
    KSExecContext ep;
    unsigned char b[8];
    std::string text;
    ASSERT_TRUE(ksencodebinaryitem(UNIT_REAL8, 1.0 / 3, b));
    ksdecodebinaryitem(UNIT_REAL8, b, ep, text);
    EXPECT_EQ(text, "0.333333");
    // 1.5 is exact in four bytes, so the text read back shows no rounding from the shorter type.
    ASSERT_TRUE(ksencodebinaryitem(UNIT_REAL4, 1.5, b));
    text.clear();
    ksdecodebinaryitem(UNIT_REAL4, b, ep, text);
    EXPECT_EQ(text, "1.5");
    // numberFormat "0.00"
    ep.nfwidth = 4;
    ep.nftrailing = 2;
    ep.nfforced = 2;
    text.clear();
    // b still holds the four bytes of 1.5. Just the format in ep has changed, and with it the text
    // goes from "1.5" to "1.50".
    ksdecodebinaryitem(UNIT_REAL4, b, ep, text);
    EXPECT_EQ(text, "1.50");
}

TEST(ProcessCommands, Words) {
    using Words = std::vector<std::string>;
    // A run of spaces separates words and gives no empty ones. Quotes are removed and keep the
    // spaces inside them, so "echo a  b" stays one word with both spaces. A quote left open runs
    // to the end of the name, and a quoted nothing still counts as a word, while an empty name
    // gives no words at all.
    const std::pair<const char*, Words> cases[] = {
        {"cat", {"cat"}},
        {"  sleep   30 ", {"sleep", "30"}},
        {"sh -c \"echo a  b\" x", {"sh", "-c", "echo a  b", "x"}},
        {"echo \"unclosed word", {"echo", "unclosed word"}},
        {"echo \"\"", {"echo", ""}},
        {"", {}},
    };
    for (const auto& [name, words] : cases) EXPECT_EQ(KSPlatform::splitcommand(name), words) << name;
}

}  // namespace

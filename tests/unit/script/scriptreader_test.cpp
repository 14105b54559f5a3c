#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "script/error.h"
#include "script/scriptreader.h"

namespace {

// Holds a text in a heap block of exactly its length (no terminator), so the
// address sanitizer catches any read past the end.
struct Text {
    std::unique_ptr<char[]> bytes;
    uint32_t length;
    explicit Text(std::string_view s)
        : bytes(new char[s.size() ? s.size() : 1]), length(uint32_t(s.size())) {
        if (!s.empty()) std::memcpy(bytes.get(), s.data(), s.size());
    }
    KSString str() const { return KSString(bytes.get(), length); }
};

class ScriptReader : public ::testing::Test {
  protected:
    KSError perror;
    void SetUp() override { KSperror = &perror; }
    void TearDown() override { KSperror = nullptr; }
    std::string errors() const { return perror.getsvalue().str(); }
};

char classletter(KSCharClass c) {
    switch (c) {
    case CC_OPERATOR:
        return 'O';
    case CC_MINUS:
        return 'M';
    case CC_NUMBER:
        return 'N';
    case CC_LPAREN:
        return '(';
    case CC_RPAREN:
        return ')';
    case CC_LBRACK:
        return '[';
    case CC_RBRACK:
        return ']';
    case CC_COMMA:
        return ',';
    case CC_WORD:
        return 'W';
    case CC_QUOTE:
        return 'Q';
    default:
        return '?';
    }
}

// Every token of a text as class:token@line, with EOL (the reader then steps
// over the line end), EOF and ERR.
std::string tokens(std::string_view s, bool escapes = false) {
    Text text(s);
    KSScriptReader sp(text.str(), nullptr, nullptr);
    sp.setescapes(escapes);
    std::string out;
    for (int guard = 0; guard < 64; ++guard) {
        KSCharClass cls;
        KSReaderStatus status = sp.next(cls);
        if (!out.empty()) out += ' ';
        if (status == PS_EOL) {
            out += "EOL";
            sp.skipline();
            continue;
        }
        if (status != PS_NORMAL) {
            out += status == PS_EOF ? "EOF" : "ERR";
            break;
        }
        out += classletter(cls);
        out += ':';
        out += sp.gettoken().str();
        out += '@' + std::to_string(sp.getline());
    }
    return out;
}

TEST_F(ScriptReader, Tokens) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // "--" starts a comment anywhere, even right after an operand.
        {"a--b", "W:a@1 EOF"},
        {"a--b\nc", "W:a@1 EOL W:c@2 EOF"},
        {"5-3", "N:5@1 M:-@1 N:3@1 EOF"},
        {"x - -y", "W:x@1 M:-@1 M:-@1 W:y@1 EOF"},
        // Operator runs are one token, whether or not a table knows them.
        {"x<=y", "W:x@1 O:<=@1 W:y@1 EOF"},
        {"x=<y", "W:x@1 O:=<@1 W:y@1 EOF"},
        {"a &&b <> c", "W:a@1 O:&&@1 W:b@1 O:<>@1 W:c@1 EOF"},
        {"a\xB2"
         "b",
         "W:a@1 O:\xB2@1 W:b@1 EOF"},
        {"a / b", "W:a@1 O:/@1 W:b@1 EOF"},
        // Numbers take hex digits, "x" and one sign after an exponent.
        {"12abc", "N:12abc@1 EOF"},
        {"2nd", "N:2@1 W:nd@1 EOF"},
        {"0x1F 1e+5 1.5E-3 .5", "N:0x1F@1 N:1e+5@1 N:1.5E-3@1 N:.5@1 EOF"},
        {"1e+-5", "N:1e+@1 M:-@1 N:5@1 EOF"},
        // Words keep digits and dots.
        {"field1.txt", "W:field1.txt@1 EOF"},
        {"f(x, [y]){z}", "W:f@1 (:(@1 W:x@1 ,:,@1 [:[@1 W:y@1 ]:]@1 ):)@1 [:{@1 W:z@1 ]:}@1 EOF"},
        // Continuations drop the rest of the line and join the next one.
        {"a \\ junk\nb", "W:a@1 W:b@2 EOF"},
        {"a \xC2\nb", "W:a@1 W:b@2 EOF"},
        {"a \xAC junk\n  b c", "W:a@1 W:b@2 W:c@2 EOF"},
        {"a \\", "W:a@1 EOF"},
        // A carriage return is white space; ";" ends the statement.
        {"a\r\nb", "W:a@1 EOL W:b@2 EOF"},
        {"a\xCA;b ;c", "W:a@1 EOL W:b@1 EOL W:c@1 EOF"},
        // Comments.
        {"a # c ; d\nb", "W:a@1 EOL W:b@2 EOF"},
        {"a // c\nb", "W:a@1 EOL W:b@2 EOF"},
        {"a /* x\n y */ b", "W:a@1 W:b@2 EOF"},
        {"/*/a", "W:a@1 EOF"},
        {"/**/a/***/", "W:a@1 EOF"},
        // Quoted literals: the bytes between the quotes, comment and
        // statement bytes included.
        {"put \"a;b#c--d\" x", "W:put@1 Q:a;b#c--d@1 W:x@1 EOF"},
        {"\"\"\"x\"", "Q:@1 Q:x@1 EOF"},
        {"\"a\\\"b\"", "Q:a\\@1 W:b@1 ERR"},
        // The end of the text, also an embedded NUL byte.
        {"", "EOF"},
        {"  \t ", "EOF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
    EXPECT_EQ(tokens(std::string_view("a\0b", 3)), "W:a@1 EOF");
}

TEST_F(ScriptReader, EscapedQuotes) {
    EXPECT_EQ(tokens("\"a\\\"b\" c", true), "Q:a\\\"b@1 W:c@1 EOF");
    EXPECT_EQ(tokens("\"a\\\\\" c", true), "Q:a\\\\@1 W:c@1 EOF");
    // An escape never carries a literal over to the next line, or past the end.
    EXPECT_EQ(tokens("\"a\\\nb\"", true), "ERR");
    EXPECT_EQ(tokens("\"a\\", true), "ERR");
    EXPECT_EQ(errors(), "268,1,1\n268,1,1");
}

TEST_F(ScriptReader, WordsAreLowerCasedInTheBuffer) {
    std::string word(200, 'Q');
    Text text("Put " + word + " THE");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    const KSToken* row;
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "Put");
    EXPECT_STREQ(sp.gettokenbuffer(), "put");
    ASSERT_EQ(sp.lookup(KT_COMMAND, row), PS_NORMAL);
    EXPECT_EQ(row->which, 78u);
    ASSERT_EQ(sp.next(cls), PS_NORMAL); // longer than the first buffer
    EXPECT_EQ(sp.gettoken().str(), word);
    EXPECT_EQ(std::string(sp.gettokenbuffer()), std::string(200, 'q'));
    EXPECT_EQ(sp.lookup(KT_COMMAND, row), PS_NO_MATCH);
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    ASSERT_EQ(sp.lookup(KT_FACTOR, row), PS_NORMAL);
    EXPECT_EQ(row->type, TT_THE);
}

TEST_F(ScriptReader, LookupUsesTheLastWordOrOperator) {
    Text text("x=<y 12 \"of\"");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    const KSToken* row;
    sp.next(cls);
    sp.next(cls);
    EXPECT_STREQ(sp.gettokenbuffer(), "=<");
    EXPECT_EQ(sp.lookup(KT_FACTOR, row), PS_NO_MATCH);
    EXPECT_EQ(row, nullptr);
    sp.next(cls);
    sp.next(cls); // a number leaves the buffer alone
    EXPECT_EQ(cls, CC_NUMBER);
    EXPECT_STREQ(sp.gettokenbuffer(), "y");
    sp.next(cls); // so does a quoted literal
    EXPECT_EQ(cls, CC_QUOTE);
    EXPECT_STREQ(sp.gettokenbuffer(), "y");
}

TEST_F(ScriptReader, UnclosedBlockComment) {
    Text text("abc de fg\n  h /* never\nclosed");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.getcolumn(), 5u); // a parse records where the token before began
    ASSERT_EQ(sp.next(cls), PS_EOL);
    sp.skipline();
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "h");
    EXPECT_EQ(sp.next(cls), PS_ERROR);
    EXPECT_EQ(errors(), "267,2,1");
    // Position, line and column are back where the comment began.
    EXPECT_EQ(sp.getline(), 2u);
    EXPECT_EQ(sp.gettoken().length, 0u);
    EXPECT_EQ(sp.next(cls), PS_ERROR);
    EXPECT_EQ(errors(), "267,2,1\n267,2,1");
    sp.backup();
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "h");
}

TEST_F(ScriptReader, UnclosedQuote) {
    Text text("x = \"abc\nnext");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    sp.next(cls);
    sp.next(cls);
    EXPECT_EQ(sp.next(cls), PS_ERROR);
    EXPECT_EQ(errors(), "268,1,3");
    // The reader stands on the line end and goes on with the next line.
    EXPECT_EQ(sp.next(cls), PS_EOL);
    EXPECT_EQ(sp.skipline(), PS_NORMAL);
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "next");
    EXPECT_EQ(sp.getline(), 2u);
}

// A NUL byte is data inside a quoted literal (texts are counted) and the
// end of the text outside one; skipping a line steps over it in quotes too.
TEST_F(ScriptReader, NulBytes) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"put \"a\0b\" x"s, "W:put@1 Q:a\0b@1 W:x@1 EOF"s},
        {"put \"\0\""s, "W:put@1 Q:\0@1 EOF"s},
        {"put a\0b"s, "W:put@1 W:a@1 EOF"s},
        {"put \"a\0"s, "W:put@1 ERR"s},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
    EXPECT_EQ(tokens("\"a\\\0b\""s, true), "Q:a\\\0b@1 EOF"s);

    Text text("x \"a\0;b\" ; y"s);
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    EXPECT_EQ(sp.skipline(), PS_NORMAL);
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "y");
}

TEST_F(ScriptReader, ErrorsAreDroppedWithoutAList) {
    KSperror = nullptr;
    EXPECT_EQ(tokens("/* x"), "ERR");
    EXPECT_EQ(tokens("\"x"), "ERR");
}

TEST_F(ScriptReader, SkipLine) {
    Text text("put \"a;b\" into x ; y\n z \"q\nw");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    EXPECT_EQ(sp.skipline(), PS_NORMAL); // the ";" in quotes does not count
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "y");
    EXPECT_EQ(sp.getline(), 1u);
    EXPECT_EQ(sp.skipline(), PS_NORMAL);
    EXPECT_EQ(sp.getline(), 2u);
    EXPECT_EQ(sp.skipline(), PS_NORMAL); // a line feed ends an open literal
    EXPECT_EQ(sp.getline(), 3u);
    EXPECT_EQ(sp.skipline(), PS_EOF);
    EXPECT_EQ(sp.next(cls), PS_EOF);
}

TEST_F(ScriptReader, SkipEol) {
    Text text("\n -- c\n ;\r\n\tx\n");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    ASSERT_EQ(sp.skipeol(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "x");
    EXPECT_EQ(sp.getline(), 4u);
    EXPECT_EQ(sp.skipeol(cls), PS_EOF);
}

TEST_F(ScriptReader, Backup) {
    Text text("put aa bbb");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    const KSToken* row;
    for (int i = 0; i < 3; ++i)
        sp.next(cls);
    EXPECT_EQ(sp.getcolumn(), 5u);
    sp.backup();
    EXPECT_EQ(sp.gettoken().length, 0u);
    EXPECT_EQ(sp.lookup(KT_COMMAND, row), PS_NO_MATCH); // an empty token never matches
    sp.backup(); // twice in a row: the token before the current one
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "aa");
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "bbb");
    EXPECT_EQ(sp.getcolumn(), 5u);
    EXPECT_EQ(sp.next(cls), PS_EOF);
    sp.backup(); // after the end: back to the last token
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "bbb");
}

TEST_F(ScriptReader, BackupStaysOnItsLine) {
    Text text("a\nb c");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    sp.next(cls);
    EXPECT_EQ(sp.next(cls), PS_EOL);
    sp.skipline();
    sp.next(cls);
    sp.backup();
    sp.backup();
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "b");
    EXPECT_EQ(sp.getline(), 2u);
}

TEST_F(ScriptReader, SkipToken) {
    Text text("of (5) \"of\" in to rel ,");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_OF), PS_NORMAL);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_LPAREN, O_GROUPING), PS_NORMAL);
    // A number or a quoted literal never matches, whatever the buffer holds.
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_LPAREN), PS_NO_MATCH);
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(cls, CC_NUMBER);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_RPAREN), PS_NORMAL);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_RPAREN), PS_NO_MATCH);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_OF), PS_NO_MATCH);
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(cls, CC_QUOTE);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_OF), PS_NO_MATCH); // wrong type: put back
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_IN), PS_NORMAL);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_TO, PT_RELATIVE), PS_NO_MATCH); // wrong id
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_TO, PT_TO), PS_NORMAL);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_TO, 0x10000 + PT_RELATIVE), PS_NORMAL); // 16-bit ids
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_OF), PS_NO_MATCH);
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(cls, CC_COMMA);
    EXPECT_EQ(sp.skiptoken(KT_FACTOR, TT_OF), PS_EOF);
}

TEST_F(ScriptReader, Constants) {
    Text text("Quote pi nothing");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    EXPECT_EQ(sp.findconstant(), nullptr); // nothing read yet
    sp.next(cls);
    const KSConstant* k = sp.findconstant();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::string(k->text, k->length), "\"");
    sp.next(cls);
    ASSERT_NE(sp.findconstant(), nullptr);
    EXPECT_STREQ(sp.findconstant()->name, "pi");
    sp.next(cls);
    EXPECT_EQ(sp.findconstant(), nullptr);
}

TEST_F(ScriptReader, LookAheadCopy) {
    Text text("if x then");
    KSScriptReader sp(text.str(), nullptr, nullptr);
    KSCharClass cls;
    sp.next(cls);
    {
        KSScriptReader ahead(sp);
        const KSToken* row;
        EXPECT_EQ(ahead.getline(), 1u);
        EXPECT_EQ(ahead.gettoken().str(), "if");
        EXPECT_EQ(ahead.lookup(KT_COMMAND, row), PS_NO_MATCH); // no token buffer of its own yet
        ASSERT_EQ(ahead.next(cls), PS_NORMAL);
        EXPECT_EQ(ahead.skiptoken(KT_COMMAND, TT_ELSE), PS_NO_MATCH);
        EXPECT_EQ(ahead.skiptoken(KT_COMMAND, TT_THEN), PS_NORMAL);
        EXPECT_EQ(ahead.next(cls), PS_EOF);
    }
    ASSERT_EQ(sp.next(cls), PS_NORMAL); // the original has not moved
    EXPECT_EQ(sp.gettoken().str(), "x");
    EXPECT_STREQ(sp.gettokenbuffer(), "x");
}

TEST_F(ScriptReader, OwnedCopy) {
    std::string s = "Alpha \"beta\"";
    KSScriptReader sp{KSString(s)};
    s.assign(s.size(), '#'); // the reader keeps its own text
    KSCharClass cls;
    EXPECT_EQ(sp.getline(), 0u);
    EXPECT_EQ(sp.getobject(), nullptr);
    EXPECT_EQ(sp.gethandler(), nullptr);
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "Alpha");
    ASSERT_EQ(sp.next(cls), PS_NORMAL);
    EXPECT_EQ(sp.gettoken().str(), "beta");
    EXPECT_EQ(sp.next(cls), PS_EOF);
}

// Texts that end in the middle of a construct stop at their length.
TEST_F(ScriptReader, EndsOfText) {
    const char* cases[] = {"a-", "a/", "a /", "a /*", "a \\", "a #", "12e", "12e+", "\"ab", "ab<"};
    for (const char* c : cases) {
        std::string all = tokens(c);
        EXPECT_TRUE(all.size() >= 3 &&
                    (all.substr(all.size() - 3) == "EOF" || all.substr(all.size() - 3) == "ERR"))
            << c << ": " << all;
    }
}

} // namespace

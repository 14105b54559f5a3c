// The clipboard of the screen device on the headless back-end: what the
// engine's store offers other programs, and what their offers read as.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/headless.h"
#include "object/transfer.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "../enginefixture.h"

namespace {

using Offers = KSHostOffers;

// Gives each test its own headless display and screen device. Tests play the other program through
// host and the engine through KSclipboard, with the device translating between them.
class Clipboard : public EngineTest {
protected:
    void SetUp() override {
        auto d = std::make_unique<KSHeadlessDisplay>();
        // Taken before the move, which leaves d null; from then on the device owns the display.
        host = d.get();
        device = std::make_unique<KSScreenDC>(std::move(d));
        device->open();
        previous = KSscreen;
        KSscreen = device.get();
        kstransferinit();
        // Paths convert between the engine's set and UTF-8, as in a run.
        rawpaths = KSrawpaths;
        KSrawpaths = false;
    }
    // The order matters: the clipboard is purged while its device still exists, and KSscreen is
    // put back before the device is destroyed, so the global does not point at a dead one.
    void TearDown() override {
        KSclipboard->purge();
        KSrawpaths = rawpaths;
        KSscreen = previous;
        device.reset();
    }
    // The engine stores a value in a format, as setting clipboardData does.
    void store(uint32_t kind, const std::string& value) {
        KSExecContext ep;
        ep.copysvalue(KSString(value));
        KSclipboard->store(kind, ep);
    }
    // Another program owns the clipboard; the engine's store is gone.
    void otherprogram(Offers offers) {
        // Purged first, because data in the engine's own store is read ahead of anything the
        // platform offers.
        KSclipboard->purge();
        host->setselection(HS_CLIPBOARD, std::move(offers));
    }
    std::string fetch(uint32_t kind) {
        KSExecContext ep;
        KSclipboard->fetch(kind, ep);
        return ep.gettext().str();
    }
    // Asks for a target by name, as another program would. A missing target fails the test but
    // lets it go on.
    std::string target(const std::string& name) {
        std::string out;
        EXPECT_TRUE(host->getselection(HS_CLIPBOARD, name, out)) << name;
        return out;
    }

    // Not owned: valid only as long as device is.
    KSHeadlessDisplay* host = nullptr;
    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    bool rawpaths = true;
};

TEST_F(Clipboard, CopiedTextIsOfferedAsUtf8AndLatin1) {
    store(TK_TEXT, "a\nb \x8E");  // é in the engine's set
    // The whole list is compared, so order counts as well: styled forms come before plain text,
    // and UTF-8 before STRING.
    EXPECT_EQ(host->selectiontargets(HS_CLIPBOARD),
              (std::vector<std::string>{"application/x-wintermoot-styled", "text/html", "text/rtf",
                                        "application/rtf", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"}));
    EXPECT_EQ(target("UTF8_STRING"), "a\nb \xC3\xA9");
    EXPECT_EQ(target("text/plain;charset=utf-8"), "a\nb \xC3\xA9");
    // STRING carries Latin-1, where é is the single byte E9 instead of the two bytes of UTF-8.
    EXPECT_EQ(target("STRING"), "a\nb \xE9");
    EXPECT_TRUE(device->ownsselection(TRANSFER_CLIPBOARD));
    // What the engine stored reads back from its own store.
    EXPECT_EQ(fetch(TK_TEXT), "a\nb \x8E");
}

// CR LF and a lone CR both become one line feed, and a leading byte-order mark is dropped. The
// UTF-16 strings are given a length because they contain zero bytes, at which a plain C string
// would end: "x\r\ny" comes out as three characters, thus 6 bytes.
TEST_F(Clipboard, TextOfOtherProgramsReadsWithLineFeeds) {
    const struct {
        const char* what;
        Offers offers;
        std::string text;     // the engine's set
        std::string unicode;  // UTF-16, host order
    } cases[] = {
        {"CR LF", {{"UTF8_STRING", "x\r\ny"}}, "x\ny", std::string("x\0\n\0y\0", 6)},
        {"lone CR", {{"UTF8_STRING", "x\ry\r"}}, "x\ny\n", std::string("x\0\n\0y\0\n\0", 8)},
        {"byte-order mark", {{"UTF8_STRING", "\xEF\xBB\xBFok"}}, "ok", std::string("o\0k\0", 4)},
        {"Latin-1 only", {{"STRING", "\xE9"}}, "\x8E", std::string("\xE9\0", 2)},
        {"UTF-8 preferred", {{"STRING", "l"}, {"text/plain;charset=utf-8", "\xC3\xA9"}}, "\x8E",
         std::string("\xE9\0", 2)},
    };
    for (const auto& c : cases) {
        otherprogram(c.offers);
        EXPECT_EQ(fetch(TK_TEXT), c.text) << c.what;
        EXPECT_EQ(fetch(TK_UNICODE), c.unicode) << c.what;
    }
}

TEST_F(Clipboard, FileListsTravelAsFileUrls) {
    store(TK_FILES, "/tmp/a b.txt\n/tmp/\x8E%");
    // Paths become UTF-8 before escaping, so é turns into %C3%A9; the space and the percent sign
    // are escaped too. CR LF separates the entries, with none after the last.
    EXPECT_EQ(target("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%A9%25");

    // A line that cannot be used is left out whole and the rest still count. The host must be
    // empty or localhost. In the bad escapes row %zz is not hexadecimal, %2 is cut short and %00
    // would put a zero byte in the path, so just the last file remains.
    const struct {
        const char* what;
        std::string list;
        std::string paths;
    } cases[] = {
        {"two files", "file:///tmp/a%20b.txt\r\nfile:///tmp/x\r\n", "/tmp/a b.txt\n/tmp/x"},
        {"comments and other schemes", "# c\r\nhttp://h/x\r\nfile:///a\n", "/a"},
        {"local host", "file://localhost/a\r\nfile://elsewhere/b", "/a"},
        {"bad escapes", "file:///a%zz\r\nfile:///b%2\r\nfile:///c%00d\r\nfile:///d%C3%A9", "/d\x8E"},
        {"no path", "file://\r\nfile:", ""},
    };
    for (const auto& c : cases) {
        otherprogram({{"text/uri-list", c.list}});
        EXPECT_EQ(fetch(TK_FILES), c.paths) << "another program's files: " << c.what;
        KSValue v;
        // Asks the device directly as well; it answers true even where the list yields no path,
        // with an empty value.
        EXPECT_TRUE(device->fetchtransferdata(v, nullptr, TRANSFER_CLIPBOARD, TK_FILES)) << c.what;
        EXPECT_EQ(v.textview().str(), c.paths) << c.what;
    }
}

// The ranking does not depend on the order of the offers: in the first row text is listed last and
// still wins. A target the engine has no type for counts as nothing.
TEST_F(Clipboard, BestTypePrefersTextThenImageThenFiles) {
    const struct {
        Offers offers;
        uint32_t best;
    } cases[] = {
        {{{"image/png", "p"}, {"text/uri-list", "file:///a"}, {"STRING", "t"}}, TK_TEXT},
        {{{"text/uri-list", "file:///a"}, {"image/png", "p"}}, TK_IMAGE},
        {{{"text/uri-list", "file:///a"}}, TK_FILES},
        {{{"application/octet-stream", "x"}}, TK_NONE},
        {{}, TK_NONE},
    };
    for (const auto& c : cases) {
        otherprogram(c.offers);
        EXPECT_EQ(device->besttransfertype(TRANSFER_CLIPBOARD), c.best) << c.offers.size();
        // With its own store empty, the engine's list reports the platform's best type.
        EXPECT_EQ(KSclipboard->gettype(), c.best);
    }
    EXPECT_EQ(device->besttransfertype(0), TK_NONE) << "no source";
}

TEST_F(Clipboard, StyledTextTravelsAsHtmlAndRtf) {
    // Copied: the field's HTML as UTF-8 (what no Latin-1 name has as a
    // character number) and its RTF under both names.
    store(TK_HTML, "<p>a<b>b</b>\xBD\x8E</p>");  // Ω and é in the engine's set
    EXPECT_EQ(target("text/html"), "<p>a<b>b</b>&#937;&eacute;</p>");
    EXPECT_EQ(target("text/rtf"), fetch(TK_RTF));
    EXPECT_EQ(target("application/rtf"), fetch(TK_RTF));
    EXPECT_NE(target("text/rtf").find("\\b b\\b0"), std::string::npos) << target("text/rtf");

    // Another program's: HTML in the engine's set, characters it lacks as
    // character numbers; RTF as it came, under either name.
    const struct {
        const char* what;
        Offers offers;
        uint32_t kind;
        std::string got;
    } cases[] = {
        {"HTML in UTF-8", {{"text/html", "<b>Gr\xC3\xBC\xC3\x9F" "e</b> \xCE\x91\xE2\x80\x93\xF0\x9F\x98\x80"}}, TK_HTML,
         "<b>Gr\x9F\xA7" "e</b> &#913;\xD0&#128512;"},
        {"HTML in UTF-16", {{"text/html", std::string("\xFF\xFE<\0b\0>\0\xE9\0", 10)}}, TK_HTML, "<b>\x8E"},
        {"HTML in Latin-1", {{"text/html", "caf\xE9"}}, TK_HTML, "caf\x8E"},
        {"RTF", {{"text/rtf", "{\\rtf1 x}"}}, TK_RTF, "{\\rtf1 x}"},
        {"RTF by its other name", {{"application/rtf", "{\\rtf1 y}"}}, TK_RTF, "{\\rtf1 y}"},
        {"RTF as UTF-16", {{"application/rtf", "{\\rtf1\\ansi A\\u8211?B}"}}, TK_UNICODE,
         std::string("A\0\x13\x20" "B\0", 6)},
    };
    for (const auto& c : cases) {
        otherprogram(c.offers);
        EXPECT_EQ(fetch(c.kind), c.got) << c.what;
    }
}

// Five bytes hold two whole UTF-16 units, h and é, and half of a third. The half is dropped and
// the text before it must survive in both encodings.
TEST_F(Clipboard, UnicodeOfAnOddLengthLosesOnlyItsLastByte) {
    store(TK_UNICODE, std::string("h\0\xE9\0!", 5));
    EXPECT_EQ(target("UTF8_STRING"), "h\xC3\xA9");
    EXPECT_EQ(target("STRING"), "h\xE9");
}

}  // namespace

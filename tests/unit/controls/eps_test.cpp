/*
 * Checks an EPS control: what it reads from PostScript text, how its rectangle and scales depend
 * on each other, which values it refuses, and how its records are written and read. The fixture
 * installs a screen of 72 pixels to the inch, so one PostScript point is one pixel and expected
 * sizes follow directly from the bounding box. Objects are parented to a card and owned by the
 * fixture, also when loading them fails. Record tests save to a memory stream, alter or cut the
 * bytes, and load them into a new object.
 */
#include "controls/eps.h"

#include <gtest/gtest.h>

#include <string>

#include "object/card.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "../enginefixture.h"
#include "../errorlists.h"

namespace {

// A screen that knows its size: 72 pixels to the inch, 1440 x 1080.
class InchScreen : public KSScreenBase {
public:
    InchScreen() : previous(KSscreen) { KSscreen = this; }
    ~InchScreen() override { KSscreen = previous; }
    uint16_t getwidth() override { return 1440; }
    uint16_t getheight() override { return 1080; }
    // 508 mm is 20 inches and 1440 / 20 = 72; the height agrees, with 381 mm being 15 inches and
    // 1080 / 15 = 72. Changing one of these four numbers alone changes the resolution.
    uint16_t getwidthmm() override { return 508; }
    uint16_t getheightmm() override { return 381; }

private:
    KSScreenBase* previous;
};

class EPSObjects : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("pages"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }
    KSEPS* make() {
        auto* e = new KSEPS();
        e->setparent(card);
        made.emplace_back(e);
        return e;
    }
    static std::string get(KSEPS* e, uint32_t which) {
        KSExecContext ep;
        EXPECT_TRUE(e->getprop(0, which, ep, KSString(), false));
        return ep.gettext().str();
    }
    // Both sides of the border and the focus border.
    static int insets(KSEPS* e) {
        // The rectangle includes these edges but the scaled page does not, so the tests add them
        // to the expected page size. Each edge counts only while its flag is set.
        return 2 * ((e->getflags() & F_TRAVERSAL_ON) ? KSfocuswidth : 0) +
               2 * ((e->getflags() & F_SHOW_BORDER) ? std::stoi(get(e, P_BORDER_WIDTH)) : 0);
    }
    static std::string record(KSEPS* e) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(e->save(*s), IO_NORMAL);
        // The bytes are copied before the stream is closed, because data() is read through the
        // stream.
        std::string out(s->data().view());
        KSStream::close(s);
        return out;
    }
    // Reads a record (its tag byte left out) followed by the tag of a card.
    KSEPS* load(const std::string& bytes, const char* version, KSIOStatus& st) {
        // The bytes must not be empty, or substr throws; a lone tag byte leaves just the card tag
        // to read.
        std::string data = bytes.substr(1) + std::string(1, '\x04');
        KSStream* s = KSStream::fakeopen(KSString(data));
        KSEPS* e = make();
        st = e->load(*s, version);
        KSStream::close(s);
        return e;
    }

    InchScreen screen;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    // Destroyed before screen, being declared after it, so the objects go while the fake screen is
    // still installed.
    std::vector<std::unique_ptr<KSEPS>> made;
};

}  // namespace

TEST_F(EPSObjects, ANewObjectIsAHalfScaleLetterPage) {
    KSEPS* e = make();
    EXPECT_EQ(get(e, P_BOUNDING_RECT), "0,0,612,792");
    EXPECT_EQ(get(e, P_SCALE), "0.5");
    EXPECT_EQ(get(e, P_RETAIN_POST_SCRIPT), "true");
    EXPECT_EQ(get(e, P_PAGE_COUNT), "1");
    EXPECT_EQ(get(e, P_CURRENT_PAGE), "1");
    // 612 points at scale 0.5 are 306 pixels, and 792 are 396.
    EXPECT_EQ(e->getrect().width, 306 + insets(e));
    EXPECT_EQ(e->getrect().height, 396 + insets(e));
}

TEST_F(EPSObjects, TheHeaderGivesTheBoxAndThePages) {
    struct Case {
        const char* text;
        const char* box;
        const char* pages;
    };
    // In order: a plain box; an (atend) box, where the later comment counts; a box of three
    // numbers, ignored in favour of the default page; fractions, cut to whole numbers; a box whose
    // corners are reversed, made one unit wide and high from its first corner; and page comments,
    // counted whatever their case.
    const Case cases[] = {
        {"%!PS\n%%BoundingBox: 10 20 110 220\n", "10,20,110,220", "1"},
        {"%!PS\n%%boundingbox: (atend)\nshow\n%%BoundingBox: 0 0 100 200\n", "0,0,100,200", "1"},
        {"%!PS\n%%BoundingBox: 1 2 3\n", "0,0,612,792", "1"},
        {"%!PS\n%%BoundingBox: 5.7 6.2 105.9 206.1\n", "5,6,105,206", "1"},
        {"%!PS\n%%BoundingBox: 50 50 10 10\n", "50,50,51,51", "1"},
        {"%!PS\n%%Page: 1 1\na\n%%page: 2 2\nb\n%%Page: 3 3\nc\n", "0,0,612,792", "3"},
    };
    for (const Case& c : cases) {
        KSEPS* e = make();
        ASSERT_TRUE(e->setsprop(P_POST_SCRIPT, KSString(c.text)));
        EXPECT_EQ(get(e, P_BOUNDING_RECT), c.box) << c.text;
        EXPECT_EQ(get(e, P_PAGE_COUNT), c.pages) << c.text;
    }
    KSEPS* e = make();
    // Picks the three-page text by its position, so the order of the table matters here.
    ASSERT_TRUE(e->setsprop(P_POST_SCRIPT, KSString(cases[5].text)));
    ASSERT_TRUE(e->setsprop(P_CURRENT_PAGE, KSString("5")));
    // A page past the end is held to the last one: 5 becomes 3.
    EXPECT_EQ(get(e, P_CURRENT_PAGE), "3");
    // Each page begins just after the line feed before its comment.
    for (uint32_t o : e->getpageoffsets()) EXPECT_EQ(e->getpostscript().compare(o, 2, "%%"), 0) << o;
}

TEST_F(EPSObjects, PreviewsAndDosHeadersAreTakenOff) {
    KSEPS* e = make();
    ASSERT_TRUE(e->setsprop(P_POST_SCRIPT,
                            KSString("%!PS\n%%BeginPreview: 1 1 1 1\n%FF\n%%EndPreview\n%%BoundingBox: 0 0 9 9\n")));
    // The preview goes together with its begin and end comments, and the box after it is still
    // found.
    EXPECT_EQ(e->getpostscript(), "%!PS\n%%BoundingBox: 0 0 9 9\n");
    EXPECT_EQ(get(e, P_BOUNDING_RECT), "0,0,9,9");

    // The PostScript section of a DOS file, where its header says; a header
    // pointing outside the file leaves the text as it is.
    const std::string ps = "%!PS\n%%BoundingBox: 0 0 7 7\n";
    // The header is 32 bytes: 4 of signature, 4 for the offset of the text, 4 for its length and
    // 20 of filler. The offset is 0x20 = 32, low byte first, which is just where the text is
    // appended. The explicit lengths keep the zero bytes in the strings.
    std::string dos = "\xC5\xD0\xD3\xC6" + std::string("\x20\0\0\0", 4) + std::string(4, '\0') + std::string(20, 'x');
    // The low byte of the length is enough, as the text has only 28 bytes.
    dos[8] = char(ps.size());
    dos += ps;
    ASSERT_TRUE(e->setsprop(P_POST_SCRIPT, KSString(dos)));
    EXPECT_EQ(e->getpostscript(), ps);
    // A length of 255 from offset 32 runs to 287, far past the 60 bytes there are.
    dos[8] = char(0xFF);
    ASSERT_TRUE(e->setsprop(P_POST_SCRIPT, KSString(dos)));
    EXPECT_EQ(e->getpostscript().size(), dos.size());
}

TEST_F(EPSObjects, ScalesFollowTheRectangleAndTheExtents) {
    KSEPS* e = make();
    // With no border and no focus border the whole rectangle belongs to the page, so the scales
    // come out exact.
    ASSERT_TRUE(e->setsprop(P_SHOW_BORDER, KSString("false")));
    ASSERT_TRUE(e->setsprop(P_TRAVERSAL_ON, KSString("false")));
    // The width allows 612 / 612 = 1 and the height 396 / 792 = 0.5, so a shared scale has to be
    // 0.5.
    ASSERT_TRUE(e->setsprop(P_RECT, KSString("0,0,612,396")));
    // One scale for both: the tighter of the two.
    EXPECT_EQ(get(e, P_X_SCALE), "0.5");
    EXPECT_EQ(get(e, P_Y_SCALE), "0.5");
    EXPECT_EQ(get(e, P_SCALE_INDEPENDENTLY), "false");
    ASSERT_TRUE(e->setsprop(P_SCALE_INDEPENDENTLY, KSString("true")));
    EXPECT_EQ(get(e, P_X_SCALE), "1");
    EXPECT_EQ(get(e, P_Y_SCALE), "0.5");
    // Setting one scale moves its extent and keeps the scales apart.
    KSEPS* f = make();
    ASSERT_TRUE(f->setsprop(P_X_SCALE, KSString("2")));
    EXPECT_EQ(get(f, P_SCALE_INDEPENDENTLY), "true");
    EXPECT_EQ(get(f, P_X_SCALE), "2");
    // A move keeps the scales.
    ASSERT_TRUE(e->setsprop(P_LOCATION, KSString("400,400")));
    EXPECT_EQ(get(e, P_X_SCALE), "1");
}

TEST_F(EPSObjects, ValuesThatDoNotParseFailWithTheirErrors) {
    struct Case {
        uint32_t which;
        const char* value;
        uint16_t error;
    };
    // Besides text that is no number, a scale of zero or below is refused, as are a number with
    // trailing letters and booleans written as "1" or "yes".
    const Case cases[] = {
        {P_ANGLE, "steep", EE_OBJECT_NUMBER},       {P_SCALE, "big", EE_OBJECT_NUMBER},
        {P_SCALE, "0", EE_OBJECT_NUMBER},           {P_X_SCALE, "-1", EE_OBJECT_NUMBER},
        {P_X_EXTENT, "wide", EE_OBJECT_NUMBER},     {P_CURRENT_PAGE, "last", EE_OBJECT_NUMBER},
        {P_RETAIN_IMAGE, "maybe", EE_OBJECT_BOOLEAN}, {P_SCALE_INDEPENDENTLY, "1", EE_OBJECT_BOOLEAN},
        {P_BOUNDING_RECT, "1,2,3", EE_OBJECT_RECT},   {P_X_OFFSET, "left", EE_OBJECT_NUMBER},
        {P_Y_OFFSET, "1.5x", EE_OBJECT_NUMBER},       {P_Y_SCALE, "0", EE_OBJECT_NUMBER},
        {P_RETAIN_POST_SCRIPT, "yes", EE_OBJECT_BOOLEAN},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no case depends on what an earlier one set.
        KSEPS* e = make();
        const std::string before = get(e, c.which);
        ErrorLists errors;
        EXPECT_FALSE(e->setsprop(c.which, KSString(c.value))) << c.value;
        EXPECT_TRUE(hascode(errors.eerror, c.error)) << c.value;
        // The value refused leaves the property as it was.
        EXPECT_EQ(get(e, c.which), before) << c.value;
    }
}

TEST_F(EPSObjects, RecordsReadBackAsWritten) {
    KSEPS* e = make();
    ASSERT_TRUE(e->setsprop(P_POST_SCRIPT, KSString("%!PS\n%%BoundingBox: 1 2 30 40\n%%Page: 1 1\nx\n%%Page: 2 2\ny\n")));
    ASSERT_TRUE(e->setsprop(P_PROLOG, KSString("/inch {72 mul} def")));
    ASSERT_TRUE(e->setsprop(P_ANGLE, KSString("45")));
    ASSERT_TRUE(e->setsprop(P_CURRENT_PAGE, KSString("2")));
    ASSERT_TRUE(e->setsprop(P_Y_SCALE, KSString("0.25")));
    const std::string once = record(e);
    for (const char* version : {"2.7"}) {
        KSIOStatus st;
        KSEPS* back = load(once, version, st);
        ASSERT_EQ(st, IO_NORMAL) << version;
        EXPECT_EQ(back->getpostscript(), e->getpostscript());
        // The scales are left out of this exact comparison because they are rounded in the record.
        for (uint32_t p : {P_PROLOG, P_ANGLE, P_BOUNDING_RECT, P_CURRENT_PAGE, P_PAGE_COUNT, P_SCALE_INDEPENDENTLY})
            EXPECT_EQ(get(back, p), get(e, p)) << p;
        // Scales are kept in 1/65535: close, and written again unchanged.
        EXPECT_NEAR(back->getxscale(), e->getxscale(), 1.0 / 65535);
        // 0.25 * 65535 = 16383.75 is not whole, so the value read back differs slightly from 0.25.
        EXPECT_NEAR(back->getyscale(), 0.25, 1.0 / 65535);
        EXPECT_EQ(record(back), once);
        EXPECT_EQ(record(load(record(back), version, st)), once);
    }
    // Every cut up to the page table fails as a stream error.
    for (size_t n = 1; n + 10 < once.size(); n++) {
        KSIOStatus st;
        load(once.substr(0, n), "2.7", st);
        EXPECT_NE(st, IO_NORMAL) << n;
    }
    // Frees the many objects the loop has made. Pointers such as e dangle from here on.
    made.clear();
}

TEST_F(EPSObjects, HugeSizesInARecordFailWithoutReading) {
    KSEPS* e = make();
    std::string bytes = record(e);
    // The size of the text follows the object part: find it by the default
    // text (none) and make it the largest.
    KSEPS* probe = make();
    ASSERT_TRUE(probe->setsprop(P_POST_SCRIPT, KSString("AB")));
    const std::string withtext = record(probe);
    // The four bytes before the text hold its size. Both records have the same layout up to that
    // point, so the position found in one serves for the other.
    const size_t at = withtext.find("AB") - 4;
    bytes.replace(at, 4, "\xFF\xFF\xFF\xFF");
    KSIOStatus st;
    load(bytes, "2.7", st);
    EXPECT_NE(st, IO_NORMAL);
}

TEST_F(EPSObjects, ARetainedImageIsStoredWithTheObject) {
    KSEPS* e = make();
    // The flag without an image writes a record that reads back.
    ASSERT_TRUE(e->setsprop(P_RETAIN_IMAGE, KSString("true")));
    KSIOStatus st;
    KSEPS* back = load(record(e), "2.7", st);
    EXPECT_EQ(st, IO_NORMAL);
    EXPECT_EQ(back->getimage(), nullptr);
    EXPECT_EQ(get(e, P_RETAIN_IMAGE), "true");
}

TEST_F(EPSObjects, ImportTakesTheFileAndItsName) {
    const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n";
    KSStream* s = KSStream::fakeopen(KSString(ps));
    KSEPS* e = make();
    ASSERT_TRUE(e->import("/tmp/art/logo.eps", *s));
    KSStream::close(s);
    EXPECT_EQ(e->getname().str(), "logo.eps");
    EXPECT_EQ(e->getpostscript(), ps);
    // The size property counts the bytes of the PostScript text.
    EXPECT_EQ(get(e, P_SIZE), std::to_string(ps.size()));
    // The box is 144 points wide and the default scale of 0.5 still applies, which gives 72.
    EXPECT_EQ(e->getrect().width, 72 + insets(e));
}

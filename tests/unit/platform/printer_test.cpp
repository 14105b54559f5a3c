// The printer: where the layout puts each object on which page, how job
// levels nest and close, and how images print in black and white.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "../enginefixture.h"
#include "platform/printer.h"
#include "platform/printsession.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/variable.h"

namespace {

// Fixture whose tests drive one printer through openprinting, beginpage and closeprinting.
// Positions are read from the recorded entries while the job is open, since the last close empties
// them; page counts are read from the document kept after it. The session and the page format are
// globals, so each test starts and ends by resetting them.
class Printing : public EngineTest {
protected:
    void SetUp() override {
        KSprintsession.reset();
        // The expected coordinates below all assume this sheet of 612 x 792, so a test that needs
        // another size sets the global again before it opens the job.
        KSpageformat = KSPageFormat{};  // letter, portrait
        set(P_PRINT_COMMAND, "cat > /dev/null");
        // Makes the finished document available in lastdocument, which pages() and the job level
        // tests read; the command itself throws its input away.
        printer.keepdocument = true;
    }
    void TearDown() override {
        KSprintsession.reset();
        KSpageformat.reset();
    }
    // Hands the value over as text in an execution context and returns whether the printer
    // accepted it, so that malformed settings in a test show up as a failed assertion.
    bool set(uint32_t which, const char* value) {
        KSExecContext ep;
        ep.copysvalue(KSString(value));
        return printer.setprop(which, ep);
    }
    std::string get(uint32_t which) {
        KSExecContext ep;
        printer.getprop(which, ep);
        return ep.gettext().str();
    }
    // Each entry as "page:left,top,right,bottom", page breaks counted.
    std::vector<std::string> placed() {
        std::vector<std::string> out;
        int page = 1;
        for (const KSPrintEntry& e : printer.getentries()) {
            // An entry without a picture is a page break: it takes no line in the result but
            // raises the number given to the entries after it.
            if (!e.picture) {
                page++;
                continue;
            }
            out.push_back(std::to_string(page) + ":" + std::to_string(e.left) + "," + std::to_string(e.top) + "," +
                          std::to_string(e.right) + "," + std::to_string(e.bottom));
        }
        return out;
    }
    // The pages of the last document written.
    size_t pages() const {
        size_t n = 0;
        const std::string& d = printer.lastdocument;
        // The page tree's "/Type /Pages" also contains the text searched for, so a hit counts only
        // when the twelve characters there differ from it. The search resumes one character
        // further on, which keeps it from finding the same hit again.
        for (size_t at = d.find("/Type /Page"); at != std::string::npos; at = d.find("/Type /Page", at + 1))
            if (d.compare(at, 12, "/Type /Pages") != 0) n++;
        return n;
    }

    KSPrinter printer;
};

TEST_F(Printing, LayoutPlacesObjectsByTheSettings) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, const char*>> settings;
        std::vector<KSRectangle> objects;
        std::vector<std::string> want;
    };
    // With margins of 72 the usable area runs to 540 across and 720 down. A second card across
    // would start at 472 + 36 = 508 and end at 908, so it goes below at 372 + 36 = 408. A third
    // would start at 744, past 720, and opens a page.
    const KSRectangle card{0, 0, 400, 300};
    // In the scaled case a card becomes 200 x 150. The second starts at 210 + 5 = 215; a third
    // would end at 420 + 200 = 620, beyond 612 - 30 = 582, so it drops to 170 + 6 = 176. An object
    // too large for the page is still placed at the margins, with no empty page before the first
    // one. The huge scale shows the size being capped at 1000000000 rather than overflowing.
    const Case cases[] = {
        {"one a row, the third on a new page", {}, {card, card, card},
         {"1:72,72,472,372", "1:72,408,472,708", "2:72,72,472,372"}},
        {"the new page's first row is as deep as its first object", {}, {card, card, card, card},
         {"1:72,72,472,372", "1:72,408,472,708", "2:72,72,472,372", "2:72,408,472,708"}},
        {"side by side when they fit", {}, {{0, 0, 200, 100}, {0, 0, 200, 100}, {0, 0, 200, 100}},
         {"1:72,72,272,172", "1:308,72,508,172", "1:72,208,272,308"}},
        {"a row is as deep as its deepest object", {}, {{0, 0, 200, 50}, {0, 0, 200, 150}, {0, 0, 200, 50}},
         {"1:72,72,272,122", "1:308,72,508,222", "1:72,258,272,308"}},
        {"rotated, rows are 792 wide", {{P_PRINT_ROTATED, "true"}}, {{0, 0, 300, 200}, {0, 0, 300, 200}},
         {"1:72,72,372,272", "1:408,72,708,272"}},
        {"columns first", {{P_PRINT_ROWS_FIRST, "false"}}, {{0, 0, 200, 300}, {0, 0, 200, 300}, {0, 0, 200, 300}},
         {"1:72,72,272,372", "1:72,408,272,708", "1:308,72,508,372"}},
        {"columns first, the third column on a new page",
         {{P_PRINT_ROWS_FIRST, "false"}},
         {{0, 0, 200, 400}, {0, 0, 200, 400}, {0, 0, 200, 400}, {0, 0, 200, 400}},
         {"1:72,72,272,472", "1:308,72,508,472", "2:72,72,272,472", "2:308,72,508,472"}},
        {"scaled, margins and gutters of its own",
         {{P_PRINT_SCALE, "0.5"}, {P_PRINT_MARGINS, "10,20,30,40"}, {P_PRINT_GUTTERS, "5,6"}},
         {card, card, card},
         {"1:10,20,210,170", "1:215,20,415,170", "1:10,176,210,326"}},
        {"larger than the page: alone on each page", {}, {{0, 0, 700, 900}, {0, 0, 700, 900}},
         {"1:72,72,772,972", "2:72,72,772,972"}},
        {"a scale too large for the page", {{P_PRINT_SCALE, "1e300"}}, {card, card},
         {"1:72,72,1000000072,1000000072", "2:72,72,1000000072,1000000072"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One printer serves all the cases, so the settings of the previous case must be undone
        // first.
        printer.resetsettings();
        for (const auto& [which, value] : c.settings) ASSERT_TRUE(set(which, value));
        ASSERT_TRUE(printer.openprinting());
        for (const KSRectangle& r : c.objects) ASSERT_NE(printer.beginpage(r), nullptr);
        // Has to come before the close, which empties the entries.
        EXPECT_EQ(placed(), c.want);
        ASSERT_TRUE(printer.closeprinting(false));
    }
}

// The part of 100 x 50 is mapped to 200 x 100, so its entry runs from 100,200 to 300,300
// regardless of margins. It does not use up layout space either: the object after the reset still
// gets the first position, 72,72.
TEST_F(Printing, ATransformPlacesThePartExactlyAndAResetEndsIt) {
    ASSERT_TRUE(printer.openprinting());
    printer.settransform({10, 10, 100, 50}, {100, 200, 200, 100});
    printer.beginpage({10, 10, 100, 50});
    printer.resetsettings();
    printer.beginpage({0, 0, 100, 50});
    EXPECT_EQ(placed(), (std::vector<std::string>{"1:100,200,300,300", "1:72,72,172,122"}));
    EXPECT_EQ(get(P_PRINT_SCALE), "1");
    printer.closeprinting(false);
}

// The second object goes to page 2 but keeps the place it would have had beside the first: 172 +
// 36 = 208 across, 72 down.
TEST_F(Printing, APageBreakStartsAPageWithoutMovingTheNextPosition) {
    ASSERT_TRUE(printer.openprinting());
    printer.beginpage({0, 0, 100, 100});
    printer.newpage();
    EXPECT_EQ(printer.getpagecount(), 2);
    printer.beginpage({0, 0, 100, 100});
    EXPECT_EQ(placed(), (std::vector<std::string>{"1:72,72,172,172", "2:208,72,308,172"}));
    ASSERT_TRUE(printer.closeprinting(false));
    EXPECT_EQ(pages(), 2u);
}

TEST_F(Printing, JobLevelsNestAndOnlyTheOutermostOrAForcedClosePrints) {
    // Nothing open: nothing to close.
    EXPECT_FALSE(printer.closeprinting(false));
    EXPECT_FALSE(printer.closeprinting(true));
    EXPECT_EQ(printer.getjoblevel(), 0u);

    ASSERT_TRUE(printer.openprinting());
    ASSERT_TRUE(printer.openprinting());
    EXPECT_EQ(printer.getjoblevel(), 2u);
    printer.beginpage({0, 0, 100, 100});
    // An inner close succeeds but only lowers the level; the entries stay and nothing is written,
    // so objects added afterwards join the same job.
    ASSERT_TRUE(printer.closeprinting(false));
    EXPECT_EQ(printer.getjoblevel(), 1u);
    EXPECT_EQ(printer.getentries().size(), 1u);
    EXPECT_TRUE(printer.lastdocument.empty());
    printer.beginpage({0, 0, 100, 100});
    ASSERT_TRUE(printer.closeprinting(false));
    EXPECT_EQ(printer.getjoblevel(), 0u);
    EXPECT_TRUE(printer.getentries().empty());
    // Both objects, placed before and after the inner close, share a single page.
    EXPECT_EQ(pages(), 1u);

    // Forced, the inner level prints the whole job.
    printer.lastdocument.clear();
    ASSERT_TRUE(printer.openprinting());
    ASSERT_TRUE(printer.openprinting());
    ASSERT_TRUE(printer.openprinting());
    // One forced close ends all three levels at once, where plain closes would need three.
    ASSERT_TRUE(printer.closeprinting(true));
    EXPECT_EQ(printer.getjoblevel(), 0u);
    // No objects: no blank page goes out.
    EXPECT_TRUE(printer.lastdocument.empty());
    EXPECT_FALSE(KSprintsession.has_value());
}

TEST_F(Printing, AFailedJobEndsWithTheReasonAndLeavesNoJob) {
    // The command reads the whole document before it exits with an error, so the failure is in its
    // exit status and not in the writing.
    ASSERT_TRUE(set(P_PRINT_COMMAND, "cat > /dev/null; exit 1"));
    ASSERT_TRUE(printer.openprinting());
    printer.beginpage({0, 0, 100, 100});
    EXPECT_FALSE(printer.closeprinting(false));
    KSExecContext result;
    // The reason for the failure is left in the result variable, where a script would look for it.
    KSresultvar->eval(result);
    EXPECT_EQ(result.gettext().str(), "can't end document");
    EXPECT_EQ(printer.getjoblevel(), 0u);
    EXPECT_TRUE(printer.getentries().empty());
    EXPECT_FALSE(KSprintsession.has_value());
}

TEST_F(Printing, TheJobTakesThePaperAndColoursWhenItOpens) {
    KSpageformat = KSPageFormat{595, 842, false};
    // The setting is accepted, yet the page format decides the paper when the job opens: 595 x
    // 842, not 100 x 100.
    ASSERT_TRUE(set(P_PRINT_PAPER_SIZE, "100,100"));
    ASSERT_TRUE(set(P_PRINT_COLORS, "false"));
    EXPECT_EQ(printer.getdepth(), 1);
    ASSERT_TRUE(printer.openprinting());
    EXPECT_EQ(printer.getpaperwidth(), 595);
    EXPECT_EQ(printer.getpaperheight(), 842);
    EXPECT_EQ(KSprintercolors.depth, 1);
    // At depth 1 there is no gray to print with, so light gray becomes the same as white.
    EXPECT_EQ(KSprintercolors.lightgray.red, KSprintercolors.white.red);
    printer.closeprinting(false);
    // A landscape format, and printRotated on top of it.
    KSpageformat = KSPageFormat{595, 842, true};
    ASSERT_TRUE(set(P_PRINT_ROTATED, "true"));
    // The paper size property reports the landscape sheet without printRotated. The open job
    // applies that as well, which turns the width back from 842 to 595.
    EXPECT_EQ(get(P_PRINT_PAPER_SIZE), "842,595");
    ASSERT_TRUE(printer.openprinting());
    EXPECT_EQ(printer.getpaperwidth(), 595);
    printer.closeprinting(false);
}

TEST_F(Printing, ReleaseDropsTheJobAndThePageFormat) {
    ASSERT_TRUE(printer.openprinting());
    printer.beginpage({0, 0, 10, 10});
    printer.release();
    EXPECT_EQ(printer.getjoblevel(), 0u);
    EXPECT_TRUE(printer.getentries().empty());
    EXPECT_FALSE(KSpageformat.has_value());
    // Even a forced close finds no job after the release, so the dropped objects are not printed
    // later.
    EXPECT_FALSE(printer.closeprinting(true));
}

TEST_F(Printing, ImagesPrintInBlackAndWhiteWithoutColours) {
    // Four pixels: dark, light, pure red (dark) and a half-transparent
    // light gray (the alpha does not count).
    const uint32_t pixels[] = {0xff404040u, 0xffc0c0c0u, 0xffff0000u, 0x80c0c0c0u};
    struct Case {
        const char* colors;
        uint32_t want[4];
    };
    // Without colours each pixel becomes pure black or pure white. In both cases the
    // half-transparent pixel comes out opaque, with its colour values unreduced.
    const Case cases[] = {
        {"true", {0xff404040u, 0xffc0c0c0u, 0xffff0000u, 0xffc0c0c0u}},
        {"false", {0xff000000u, 0xffffffffu, 0xff000000u, 0xffffffffu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors);
        ASSERT_TRUE(set(P_PRINT_COLORS, c.colors));
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 2);
        cairo_t* cr = cairo_create(target);
        // Each source pixel twice as wide on the target.
        printer.drawimage(cr, pixels, 4, 1, 4, {0, 0, 4, 1}, {0, 0, 8, 1});
        // A source partly outside the pixels draws only what is inside.
        printer.drawimage(cr, pixels, 4, 1, 4, {2, 0, 4, 1}, {0, 1, 4, 1});
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels of a surface are read directly.
        cairo_surface_flush(target);
        const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
        // The stride is in bytes; divided by 4 it steps over rows of 32-bit pixels.
        int stride = cairo_image_surface_get_stride(target) / 4;
        for (int i = 0; i < 8; i++) EXPECT_EQ(data[i], c.want[i / 2]) << i;
        // The second drawing asks for source columns 2 to 5, of which only 2 and 3 exist. They
        // land unscaled at columns 0 and 1 of the second row, and column 2 keeps the 0 of the new
        // surface.
        EXPECT_EQ(data[stride], c.want[2]);
        EXPECT_EQ(data[stride + 1], c.want[3]);
        EXPECT_EQ(data[stride + 2], 0u);
        cairo_surface_destroy(target);
    }
}

}  // namespace

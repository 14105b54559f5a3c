// Recordings printed into PDF pages, judged by poppler's and qpdf's tools:
// the pages rasterised at 72 dots an inch without antialiasing, the text
// extracted, the fonts listed and the file checked.
#include "platform/pdfrender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "object/font.h"
#include "object/printer.h"
#include "host/raster.h"
#include "platform/fonts.h"
#include "platform/rastercontext.h"
#include "testpaths.h"

namespace {

KSColor rgb(uint8_t r, uint8_t g, uint8_t b) {
    KSColor c;
    c.red = uint16_t(r * 257);
    c.green = uint16_t(g * 257);
    c.blue = uint16_t(b * 257);
    c.pixel = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    c.flags = 7;
    return c;
}

std::string run(const std::string& command, int* status = nullptr) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    int s = pclose(p);
    if (status) *status = s;
    return out;
}

bool have(const char* tool) { return !run(std::string("command -v ") + tool).empty(); }

// A page rasterised: red, green and blue of each pixel. At more than 72
// dots an inch, a point reads the pixel at its centre (images are judged
// that way: the rasteriser places image pixels at 72 dots an inch only to
// within one pixel).
struct Raster {
    int width = 0, height = 0;  // in points
    int scale = 1;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const {
        size_t row = size_t(y) * scale + size_t(scale / 2), column = size_t(x) * scale + size_t(scale / 2);
        return &rgb[(row * size_t(width) * scale + column) * 3];
    }
    bool dark(int x, int y) const {
        const uint8_t* p = at(x, y);
        return p[0] + p[1] + p[2] < 3 * 128;
    }
    std::set<std::pair<int, int>> darkpixels() const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (dark(x, y)) s.insert({x, y});
        return s;
    }
};

class PdfPrinting : public ::testing::Test {
protected:
    PdfPrinting() : saved(KSprintercolors), savedfonts(KSfontservices) {
        KSfontservices = kssystemfonts();
        KSprintercolors.black = rgb(0, 0, 0);
        KSprintercolors.white = rgb(255, 255, 255);
        KSprintercolors.depth = 32;
    }
    void SetUp() override {
        if (!have("pdftoppm") || !have("qpdf") || !have("pdftotext") || !have("pdffonts") || !have("pdfinfo"))
            GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    }
    ~PdfPrinting() override {
        KSprintercolors = saved;
        KSfontservices = savedfonts;
        if (!getenv("WM_KEEP_PDF"))
            for (const std::string& f : files) std::remove(f.c_str());
    }
    std::string path(const std::string& name) {
        std::string p = ::testing::TempDir() + "pdfrender-" + std::to_string(getpid()) + "-" + name;
        files.push_back(p);
        return p;
    }
    // Writes one page of width x height points per recording, each drawn
    // at the page's top-left corner, and checks the file with qpdf.
    std::string print(const std::string& name, std::vector<KSMetaContext*> pages, double width, double height,
                      const std::string& title = "test") {
        std::string file = path(name + ".pdf");
        std::ofstream out(file, std::ios::binary);
        KSPdfDocument document(
            [&](const unsigned char* data, size_t length) {
                out.write(reinterpret_cast<const char*>(data), std::streamsize(length));
                return bool(out);
            },
            width, height, title);
        EXPECT_TRUE(document.ok());
        for (size_t i = 0; i < pages.size(); i++) {
            if (i > 0) {
                EXPECT_TRUE(document.newpage());
            }
            const KSRectangle& b = pages[i]->getbounds();
            KSPdfPicture picture(b.width, b.height);
            EXPECT_TRUE(picture.ok());
            kspdfrender(*pages[i], picture);
            document.drawpicture(picture, 0, 0, b.width, b.height);
        }
        EXPECT_TRUE(document.finish());
        out.close();
        int status = 0;
        std::string check = run("qpdf --check '" + file + "'", &status);
        EXPECT_EQ(status, 0) << check;
        return file;
    }
    Raster rasterise(const std::string& pdf, int page = 1, int scale = 1) {
        std::string prefix = path("page" + std::to_string(page));
        files.push_back(prefix + ".ppm");
        run("pdftoppm -r " + std::to_string(72 * scale) + " -aa no -aaVector no -singlefile -f " +
            std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' '" + prefix + "'");
        Raster r;
        std::ifstream in(prefix + ".ppm", std::ios::binary);
        std::string magic;
        int maxval = 0;
        in >> magic >> r.width >> r.height >> maxval;
        in.get();
        if (magic != "P6" || r.width <= 0 || r.height <= 0) {
            ADD_FAILURE() << "no page rasterised from " << pdf;
            return {};
        }
        r.rgb.resize(size_t(r.width) * r.height * 3);
        in.read(reinterpret_cast<char*>(r.rgb.data()), std::streamsize(r.rgb.size()));
        r.scale = scale;
        r.width /= scale;
        r.height /= scale;
        return r;
    }
    KSPrinterColors saved;
    KSFontServices savedfonts;
    KSFontList list;
    std::vector<std::string> files;
};

std::set<std::pair<int, int>> box(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> s;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) s.insert({x, y});
    return s;
}

std::set<std::pair<int, int>> minus(std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>>& b) {
    for (const auto& p : b) a.erase(p);
    return a;
}

// Compares sets of pixels, naming the first few that differ.
void expectpixels(const std::set<std::pair<int, int>>& got, const std::set<std::pair<int, int>>& expected) {
    std::string extra, missing;
    int n = 0;
    for (const auto& p : minus(got, expected))
        if (n++ < 8) extra += " " + std::to_string(p.first) + "," + std::to_string(p.second);
    n = 0;
    for (const auto& p : minus(expected, got))
        if (n++ < 8) missing += " " + std::to_string(p.first) + "," + std::to_string(p.second);
    EXPECT_TRUE(extra.empty() && missing.empty()) << "dark but should not be:" << extra
                                                  << "; should be dark:" << missing;
}

}  // namespace

// Strokes are centred on their points with the pen's pixels: each shape is
// dark on exactly the pixels the screen would paint.
TEST_F(PdfPrinting, ShapesCoverThePixelsOfThePen) {
    struct Case {
        const char* name;
        void (*draw)(KSMetaContext&);
        std::set<std::pair<int, int>> dark;
    };
    const Case cases[] = {
        {"two-pixel frame",
         [](KSMetaContext& dc) {
             dc.setlineatts(2, LINE_SOLID, 0, 0);
             dc.drawrect({10, 10, 100, 50});
         },
         minus(box(9, 110, 9, 60), box(11, 108, 11, 58))},
        {"filled rectangle", [](KSMetaContext& dc) { dc.fillrect({10, 10, 100, 50}); }, box(10, 109, 10, 59)},
        {"thinnest line", [](KSMetaContext& dc) {
             dc.setlineatts(0, LINE_SOLID, 0, 0);
             dc.drawline(5, 7, 40, 7);
         }, box(5, 40, 7, 7)},
        {"three-pixel line", [](KSMetaContext& dc) {
             dc.setlineatts(3, LINE_SOLID, 0, 0);
             dc.drawline(20, 5, 20, 30);
         }, box(19, 21, 4, 31)},
        {"clip of the mark", [](KSMetaContext& dc) {
             dc.setclip({0, 0, 30, 20});
             dc.fillrect({10, 10, 100, 50});
             dc.clearclip();
             dc.fillrect({50, 50, 5, 5});
         }, [] {
             auto s = box(10, 29, 10, 19);
             auto t = box(50, 54, 50, 54);
             s.insert(t.begin(), t.end());
             return s;
         }()},
        {"pie", [](KSMetaContext& dc) { dc.fillarc({10, 10, 40, 40}, 0, 90); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSMetaContext dc({0, 0, 160, 90});
        c.draw(dc);
        Raster r = rasterise(print("shape", {&dc}, 160, 90));
        ASSERT_EQ(r.width, 160);
        ASSERT_EQ(r.height, 90);
        auto dark = r.darkpixels();
        if (c.dark.empty()) {
            // The quarter pie from three o'clock up: the upper-right quarter
            // of the circle's box, nothing else.
            EXPECT_TRUE(r.dark(40, 20));
            EXPECT_TRUE(r.dark(31, 28));
            EXPECT_FALSE(r.dark(20, 20));
            EXPECT_FALSE(r.dark(40, 40));
            EXPECT_FALSE(r.dark(48, 12));
            continue;
        }
        expectpixels(dark, c.dark);
    }
}

// The recording's bounds land at the picture's origin, and the picture is
// scaled into its rectangle on the page.
TEST_F(PdfPrinting, PicturesArePlacedAndScaledOnThePage) {
    KSMetaContext dc({100, 200, 40, 30});
    dc.fillrect({100, 200, 20, 15});
    std::string file = path("placed.pdf");
    std::ofstream out(file, std::ios::binary);
    KSPdfDocument document(
        [&](const unsigned char* data, size_t length) {
            out.write(reinterpret_cast<const char*>(data), std::streamsize(length));
            return true;
        },
        200, 100, "placed");
    KSPdfPicture picture(40, 30);
    kspdfrender(dc, picture);
    document.drawpicture(picture, 10, 20, 90, 80);  // twice the size
    document.framerect(100, 10, 150, 40);
    ASSERT_TRUE(document.finish());
    out.close();
    Raster r = rasterise(file);
    auto expected = box(10, 49, 20, 49);
    auto frame = minus(box(100, 149, 10, 39), box(101, 148, 11, 38));
    expected.insert(frame.begin(), frame.end());
    expectpixels(r.darkpixels(), expected);
}

// Text is real text in the font the list chose, embedded as a subset.
TEST_F(PdfPrinting, TextIsSearchableInItsEmbeddedFont) {
    KSFontStruct* font = list.getfont("DejaVu Sans", 12, 0);
    ASSERT_NE(font, nullptr);
    KSMetaContext dc({0, 0, 200, 40});
    dc.setfont("DejaVu Sans", 12, 0, font);
    dc.drawtext(5, 20, "Hello World", 11, font, 0);
    std::string file = print("text", {&dc}, 200, 40);
    EXPECT_NE(run("pdftotext '" + file + "' -").find("Hello World"), std::string::npos);
    std::string fonts = run("pdffonts '" + file + "'");
    std::istringstream lines(fonts);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        // name, type, encoding, emb, sub, uni, object, id
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() < 5 || w[0].find("DejaVuSans") == std::string::npos) continue;
        found = true;
        EXPECT_EQ(w[0][6], '+') << line;  // a subset's name
        EXPECT_EQ(w[w.size() - 5], "yes") << line;  // embedded
        EXPECT_EQ(w[w.size() - 4], "yes") << line;  // a subset
    }
    EXPECT_TRUE(found) << fonts;
    // The glyphs sit where the screen puts them: on the baseline, from x 5.
    Raster r = rasterise(file);
    bool left = false, below = false;
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++)
            if (r.dark(x, y)) {
                left = left || x < 5;
                below = below || y > 22;
            }
    EXPECT_FALSE(left);
    EXPECT_FALSE(below);
    EXPECT_TRUE(r.dark(6, 15));  // the stem of the H
}

// Text recorded before any setfont prints in the font it was drawn in; a
// text mark without any font prints nothing.
TEST_F(PdfPrinting, TextWithoutSetfontKeepsItsFont) {
    KSFontStruct* font = list.getfont("DejaVu Sans", 12, 0);
    ASSERT_NE(font, nullptr);
    KSMetaContext dc({0, 0, 200, 60});
    dc.drawtext(5, 20, "Early", 5, font, 0);
    dc.drawtext(5, 40, "Nothing", 7, nullptr, 0);
    std::string file = print("early", {&dc}, 200, 60);
    std::string text = run("pdftotext '" + file + "' -");
    EXPECT_NE(text.find("Early"), std::string::npos);
    EXPECT_EQ(text.find("Nothing"), std::string::npos);
}

// A Unicode text mark of an odd byte length prints its whole units only.
TEST_F(PdfPrinting, UnicodeTextOfOddLengthPrintsWholeUnits) {
    KSFontStruct* font = list.getfont("DejaVu Sans,Unicode", 12, 0);
    ASSERT_NE(font, nullptr);
    if (!font->unicode) GTEST_SKIP() << "no Unicode font record";
    KSMetaContext dc({0, 0, 200, 40});
    dc.setfont(nullptr, 12, 0, font);
    const char16_t units[] = u"Ok\u00e9";
    std::string bytes(reinterpret_cast<const char*>(units), 6);
    bytes += 'X';  // half a unit
    dc.drawtext(5, 20, bytes.data(), uint16_t(bytes.size()), font, 0);
    std::string file = print("odd", {&dc}, 200, 40);
    EXPECT_NE(run("pdftotext -enc UTF-8 '" + file + "' -").find("Ok\xc3\xa9"), std::string::npos);
}

// Stipples are the sparse 0x88 / 0x22 dots with a pattern pixmap set, and a
// tile repeats from its origin.
TEST_F(PdfPrinting, PatternsRepeatAcrossTheShape) {
    KSDrawable pattern;
    KSMetaContext dc({0, 0, 64, 32});
    dc.setbackground(rgb(255, 255, 255));
    dc.setfillstyle(FILL_STIPPLED, &pattern, 0, 0);
    dc.fillrect({0, 0, 32, 32});
    std::vector<uint32_t> tilepixels = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    KSRasterBuffer tile{reinterpret_cast<uint8_t*>(tilepixels.data()), 8, 2, 2};
    KSDrawable tiledrawable{DC_BITMAP, &tile};
    dc.setfillstyle(FILL_TILED, &tiledrawable, 1, 0);
    dc.fillrect({32, 0, 32, 32});
    Raster r = rasterise(print("patterns", {&dc}, 64, 32), 1, 4);
    ASSERT_EQ(r.width, 64);
    const uint8_t rows[2] = {0x88, 0x22};
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(r.dark(x, y), bool((rows[y & 1] >> (7 - (x & 7))) & 1)) << x << "," << y;
    // The tile's dark pixel at (0, 0) lands on odd columns of even rows.
    for (int y = 0; y < 32; y++)
        for (int x = 32; x < 64; x++) ASSERT_EQ(r.dark(x, y), (y % 2 == 0) && (x % 2 == 1)) << x << "," << y;
}

// Images print their own pixels, with their masks, and scaled images at
// their full resolution into the rectangle drawing gave them.
TEST_F(PdfPrinting, ImagesPrintTheirPixels) {
    std::vector<uint32_t> pixels(8 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) pixels[size_t(y) * 8 + x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    KSRasterBuffer buffer{reinterpret_cast<uint8_t*>(pixels.data()), 32, 8, 8};
    KSDrawable image{DC_BITMAP, &buffer};
    std::vector<uint8_t> maskbits(8, 0xF0);  // the left half
    KSBitmap mask;
    mask.width = mask.height = 8;
    mask.data = maskbits.data();
    mask.bytesperline = 1;
    KSDrawable maskpixmap;
    KSMetaContext dc({0, 0, 60, 20});
    dc.fillrect({20, 0, 10, 10});
    dc.drawimage(nullptr, nullptr, nullptr, &image, 0, 0, 8, 8, 2, 2);
    dc.drawimage(&mask, nullptr, &maskpixmap, &image, 0, 0, 8, 8, 20, 2);
    // An 8 x 8 image shown at 16 x 16, of which the 10 x 10 at (1, 1).
    std::vector<uint32_t> displayed(16 * 16);
    KSRasterBuffer displayedbuffer{reinterpret_cast<uint8_t*>(displayed.data()), 64, 16, 16};
    KSDrawable displayedpixmap{DC_BITMAP, &displayedbuffer};
    dc.drawscaledimage(&image, &displayedpixmap, 1, 1, 10, 10, 40, 2, 16, 16, 8, 8);
    Raster r = rasterise(print("images", {&dc}, 60, 20), 1, 4);
    ASSERT_EQ(r.width, 60);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool black = (x + y) % 2 == 0;
            ASSERT_EQ(r.dark(2 + x, 2 + y), black) << x << "," << y;
            // Left of the mask the image; right of it the black rectangle
            // beneath, where it covers.
            bool masked = x < 4 ? black : (20 + x < 30 && 2 + y < 10);
            ASSERT_EQ(r.dark(20 + x, 2 + y), masked) << x << "," << y;
        }
    // Each image pixel a 2 x 2 block, cut to the 10 x 10 drawn.
    for (int y = 0; y < 20; y++)
        for (int x = 38; x < 54; x++) {
            bool inside = x >= 40 && x < 50 && y >= 2 && y < 12;
            int ix = (x - 39) / 2, iy = (y - 1) / 2;
            ASSERT_EQ(r.dark(x, y), inside && (ix + iy) % 2 == 0) << x << "," << y;
        }
}

// A group is composed in pixels over what lies beneath it and printed only
// where it drew; a group that draws nothing prints nothing.
TEST_F(PdfPrinting, GroupsPrintWhereTheyDrew) {
    KSMetaContext dc({0, 0, 40, 20});
    dc.setforeground(rgb(255, 0, 0));
    dc.fillrect({0, 0, 20, 20});
    // A clip far larger than the object: the group's pixels cover only
    // the part of it within the object.
    dc.setclip({-30000, -30000, 65000, 65000});
    dc.setfunction(INK_BLEND_MULTIPLY);
    dc.begin(false);
    dc.setforeground(rgb(0, 0, 255));
    dc.fillrect({10, 5, 20, 10});
    dc.end();
    dc.setopacity(0);
    dc.begin(false);
    dc.fillrect({0, 0, 40, 20});
    dc.end();
    Raster r = rasterise(print("groups", {&dc}, 40, 20));
    ASSERT_EQ(r.width, 40);
    auto colour = [&](int x, int y) {
        const uint8_t* p = r.at(x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(colour(5, 10), 0xFF0000u);   // red alone
    EXPECT_EQ(colour(15, 10), 0x000000u);  // red times blue
    EXPECT_EQ(colour(25, 10), 0x0000FFu);  // blue over white paper
    EXPECT_EQ(colour(35, 10), 0xFFFFFFu);  // the invisible group left nothing
    EXPECT_EQ(colour(25, 2), 0xFFFFFFu);
}

// An empty recording is an empty page, still written; a title with
// parentheses, backslashes and letters outside ASCII keeps the file valid.
TEST_F(PdfPrinting, EmptyPagesAndAwkwardTitles) {
    KSMetaContext empty({0, 0, 50, 50});
    KSMetaContext other({0, 0, 50, 50});
    other.fillrect({0, 0, 10, 10});
    std::string title = "Stack (one) \\ two \xc3\xa9t\xc3\xa9";
    std::string file = print("empty", {&empty, &other}, 100, 120, title);
    std::string info = run("pdfinfo -enc UTF-8 '" + file + "'");
    EXPECT_NE(info.find("\nPages: "), std::string::npos) << info;
    EXPECT_EQ(info.substr(info.find("\nPages: ") + 8).find_first_not_of(' '),
              info.substr(info.find("\nPages: ") + 8).find('2')) << info;
    EXPECT_NE(info.find("100 x 120 pts"), std::string::npos) << info;
    EXPECT_NE(info.find(title), std::string::npos) << info;
    EXPECT_TRUE(rasterise(file, 1).darkpixels().empty());
    expectpixels(rasterise(file, 2).darkpixels(), box(0, 9, 0, 9));
}

// A writer that refuses the bytes makes the document fail, not crash.
TEST_F(PdfPrinting, AFailingWriterFailsTheDocument) {
    KSPdfDocument document([](const unsigned char*, size_t) { return false; }, 100, 100, "x");
    KSMetaContext dc({0, 0, 10, 10});
    dc.fillrect({0, 0, 10, 10});
    KSPdfPicture picture(10, 10);
    kspdfrender(dc, picture);
    document.drawpicture(picture, 0, 0, 10, 10);
    document.newpage();
    EXPECT_FALSE(document.finish());
    EXPECT_FALSE(document.finish());
}

// Printed strokes and fills are dark on the pixels the screen paints for
// the same calls. Axis-aligned edges match exactly; a slanted or curved
// edge is one the rasteriser of the page darkens on every pixel it touches,
// so there the print may grow by one pixel (two at the cut ends of an arc),
// never more, and loses nothing the screen paints beyond a few pixels where
// the oval arithmetic differs.
TEST_F(PdfPrinting, PrintedShapesMatchTheScreen) {
    struct Case {
        const char* name;
        void (*draw)(KSContext&);
        bool exact;
        size_t missing;  // screen pixels the print may leave out
        int reach;       // how far from a screen pixel the print may darken one
    };
    const Case cases[] = {
        {"frames and fills", [](KSContext& dc) {
             for (uint16_t w = 0; w < 4; w++) {
                 dc.setlineatts(w, LINE_SOLID, 0, 0);
                 dc.drawrect({int16_t(5 + w * 3), int16_t(5 + w * 3), uint16_t(100 - w * 6), uint16_t(70 - w * 6)});
             }
             dc.drawline(20, 30, 90, 30);
             dc.drawline(50, 20, 50, 60);
             const KSRectangle rects[] = {{25, 35, 10, 10}, {70, 40, 5, 20}};
             dc.fillrects(rects, 2);
         }, true, 0, 0},
        {"slanted lines", [](KSContext& dc) {
             for (uint16_t w = 0; w < 4; w++) {
                 dc.setlineatts(w, LINE_SOLID, 0, 0);
                 dc.drawline(int16_t(5 + w * 20), 5, int16_t(40 + w * 25), 70);
                 dc.drawline(int16_t(100 - w * 20), 80, int16_t(10 + w * 30), int16_t(60 - w * 10));
             }
         }, false, 0, 1},
        {"polyline", [](KSContext& dc) {
             const KSPoint points[] = {{5, 5}, {100, 20}, {30, 80}, {60, 10}, {60, 60}};
             dc.setlineatts(3, LINE_SOLID, 0, 0);
             dc.drawlines(points, 5);
         }, false, 0, 1},
        {"round rectangles", [](KSContext& dc) {
             dc.setlineatts(2, LINE_SOLID, 0, 0);
             dc.drawroundrect({5, 5, 60, 40}, 12);
             dc.fillroundrect({50, 50, 50, 30}, 8);
         }, false, 8, 1},
        {"arcs", [](KSContext& dc) {
             dc.setlineatts(2, LINE_SOLID, 0, 0);
             dc.drawarc({5, 5, 50, 40}, 30, 200);
             dc.drawsegment({60, 5, 50, 40}, 300, 100);
             dc.fillarc({20, 45, 60, 40}, 90, 135);
         }, false, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(120 * 90, 0xFFFFFFFFu);
        KSRasterBuffer buffer{reinterpret_cast<uint8_t*>(pixels.data()), 120 * 4, 120, 90};
        std::unique_ptr<KSRasterContext> screen(KSRasterContext::createonbuffer(buffer, false, false));
        screen->setforeground(rgb(0, 0, 0));
        c.draw(*screen);
        std::set<std::pair<int, int>> painted;
        for (int y = 0; y < 90; y++)
            for (int x = 0; x < 120; x++)
                if (pixels[size_t(y) * 120 + x] != 0xFFFFFFFFu) painted.insert({x, y});
        KSMetaContext dc({0, 0, 120, 90});
        c.draw(dc);
        auto dark = rasterise(print("screen", {&dc}, 120, 90)).darkpixels();
        if (c.exact) {
            expectpixels(dark, painted);
            continue;
        }
        EXPECT_LE(minus(painted, dark).size(), c.missing);
        for (const auto& [x, y] : minus(dark, painted)) {
            bool near = false;
            for (int dy = -c.reach; dy <= c.reach; dy++)
                for (int dx = -c.reach; dx <= c.reach; dx++) near = near || painted.count({x + dx, y + dy});
            EXPECT_TRUE(near) << x << "," << y << " is dark, and no pixel the screen painted is next to it";
        }
    }
}

// A document given up before finish writes no more than it had written.
TEST_F(PdfPrinting, ADocumentGivenUpWritesNoMore) {
    size_t written = 0;
    {
        KSPdfDocument document(
            [&](const unsigned char*, size_t length) {
                written += length;
                return true;
            },
            100, 100, "x");
        KSMetaContext dc({0, 0, 10, 10});
        dc.fillrect({0, 0, 10, 10});
        KSPdfPicture picture(10, 10);
        kspdfrender(dc, picture);
        document.drawpicture(picture, 0, 0, 10, 10);
        written = 0;
    }
    EXPECT_EQ(written, 0u);
}

// A stored picture prints as the screen draws it, within its frame, its
// own clip and the mark's clip.
TEST_F(PdfPrinting, PicturesPrintAsTheScreenDrawsThem) {
    std::ifstream in(std::string(WM_FIXTURES) + "/pict/shapes.pict", std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(data.empty());
    auto draw = [&](KSContext& dc) {
        dc.setclip({0, 0, 50, 60});
        dc.drawpict(data.data(), uint32_t(data.size()), {10, 15, 60, 40}, {10, 15, 60, 30});
    };
    std::vector<uint32_t> pixels(80 * 60, 0xFFFFFFFFu);
    KSRasterBuffer buffer{reinterpret_cast<uint8_t*>(pixels.data()), 80 * 4, 80, 60};
    std::unique_ptr<KSRasterContext> screen(KSRasterContext::createonbuffer(buffer, false, false));
    draw(*screen);
    KSMetaContext dc({0, 0, 80, 60});
    draw(dc);
    Raster r = rasterise(print("picture", {&dc}, 80, 60), 1, 4);
    ASSERT_EQ(r.width, 80);
    int coloured = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 80; x++) {
            const uint8_t* p = r.at(x, y);
            uint32_t printed = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            ASSERT_EQ(printed, pixels[size_t(y) * 80 + x] & 0xFFFFFF) << x << "," << y;
            coloured += printed != 0xFFFFFF;
        }
    EXPECT_GT(coloured, 20);
}

// Without printColors, images and groups print black or white by their
// brightness; shapes keep the device colours the job gave them.
TEST_F(PdfPrinting, WithoutColourImagesPrintBlackOrWhite) {
    KSprintercolors.depth = 1;
    std::vector<uint32_t> pixels = {0xFF646464u, 0xFFC8C8C8u, 0xFF2040FFu, 0xFFFFE040u};
    KSRasterBuffer buffer{reinterpret_cast<uint8_t*>(pixels.data()), 16, 4, 1};
    KSDrawable image{DC_BITMAP, &buffer};
    KSMetaContext dc({0, 0, 20, 10});
    dc.drawimage(nullptr, nullptr, nullptr, &image, 0, 0, 4, 1, 2, 2);
    dc.setforeground(rgb(90, 90, 90));
    dc.setopacity(255);
    dc.setfunction(INK_BLEND_MULTIPLY);
    dc.begin(false);
    dc.fillrect({10, 5, 4, 4});
    dc.end();
    Raster r = rasterise(print("mono", {&dc}, 20, 10), 1, 4);
    ASSERT_EQ(r.width, 20);
    auto colour = [&](int x, int y) {
        const uint8_t* p = r.at(x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(colour(2, 2), 0x000000u);
    EXPECT_EQ(colour(3, 2), 0xFFFFFFu);
    EXPECT_EQ(colour(4, 2), 0x000000u);
    EXPECT_EQ(colour(5, 2), 0xFFFFFFu);
    EXPECT_EQ(colour(11, 6), 0x000000u);
}

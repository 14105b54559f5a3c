// The recording context: which marks and records each drawing call leaves,
// how groups nest, and how the arena grows.
#include "graphics/metacontext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "object/font.h"
#include "object/printer.h"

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

bool samergb(const KSColor& a, const KSColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The printer's device colours set to known values for each test.
class Recording : public ::testing::Test {
protected:
    Recording() : saved(KSprintercolors) {
        KSprintercolors.black = rgb(1, 2, 3);
        KSprintercolors.white = rgb(250, 251, 252);
        KSprintercolors.gray = rgb(128, 128, 128);
        KSprintercolors.lightgray = rgb(200, 200, 200);
        KSprintercolors.depth = 32;
    }
    ~Recording() override { KSprintercolors = saved; }
    KSPrinterColors saved;
    KSRectangle bounds{0, 0, 200, 100};
};

std::vector<const KSMark*> children(const KSGroupMark* group) {
    std::vector<const KSMark*> out;
    for (const KSMark* m = group->first; m; m = m->next) out.push_back(m);
    return out;
}

std::vector<const KSMark*> marks(const KSMetaContext& dc) { return children(dc.root()); }

}  // namespace

TEST_F(Recording, FirstStrokedMarkTakesTheDefaultRecords) {
    KSMetaContext dc(bounds);
    EXPECT_EQ(dc.gettype(), uint32_t(CONTEXT_PRINTER));
    dc.drawline(1, 2, 3, 4);
    auto m = marks(dc);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0]->type, uint32_t(MARK_LINE));
    ASSERT_NE(m[0]->stroke, nullptr);
    EXPECT_EQ(m[0]->stroke->style, 1);
    EXPECT_EQ(m[0]->stroke->width, 1);
    EXPECT_EQ(m[0]->stroke->cap, 1);
    EXPECT_EQ(m[0]->stroke->join, 0);
    ASSERT_NE(m[0]->fill, nullptr);
    EXPECT_EQ(m[0]->fill->style, FILL_SOLID);
    EXPECT_TRUE(samergb(m[0]->fill->color, KSprintercolors.black));
    EXPECT_EQ(m[0]->fill->pattern, nullptr);
    EXPECT_EQ(m[0]->clip, bounds);
    auto* line = static_cast<const KSLineMark*>(m[0]);
    EXPECT_EQ(line->x1, 1);
    EXPECT_EQ(line->y2, 4);
    // A filled mark has a fill and no stroke; a picture neither.
    dc.fillrect({5, 5, 10, 10});
    uint8_t data[4] = {};
    dc.drawpict(data, 4, {0, 0, 10, 10}, {0, 0, 5, 5});
    m = marks(dc);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1]->stroke, nullptr);
    EXPECT_EQ(m[1]->fill, m[0]->fill);
    EXPECT_EQ(m[2]->stroke, nullptr);
    EXPECT_EQ(m[2]->fill, nullptr);
}

// Marks share a record until a setter really changes it; the marks made
// before keep the old values.
TEST_F(Recording, RecordsAreSharedUntilAValueChanges) {
    KSMetaContext dc(bounds);
    KSDrawable tile;
    dc.setforeground(rgb(10, 20, 30));
    dc.fillrect({0, 0, 10, 10});
    dc.setforeground(rgb(10, 20, 30));  // the same colour: no new record
    dc.fillrect({10, 0, 10, 10});
    dc.setforeground(rgb(40, 50, 60));
    dc.fillrect({20, 0, 10, 10});
    dc.setfillstyle(FILL_TILED, &tile, 3, 4);
    dc.fillrect({30, 0, 10, 10});
    dc.setforeground(rgb(70, 80, 90));
    dc.fillrect({40, 0, 10, 10});
    dc.setlineatts(2, LINE_SOLID, 0, 0);
    dc.drawrect({0, 0, 5, 5});
    dc.setlineatts(2, LINE_SOLID, 0, 0);
    dc.drawrect({0, 0, 6, 6});
    dc.setlineatts(3, LINE_SOLID, 0, 0);
    dc.drawrect({0, 0, 7, 7});
    auto m = marks(dc);
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0]->fill, m[1]->fill);
    EXPECT_NE(m[1]->fill, m[2]->fill);
    EXPECT_TRUE(samergb(m[0]->fill->color, rgb(10, 20, 30)));
    EXPECT_TRUE(samergb(m[2]->fill->color, rgb(40, 50, 60)));
    EXPECT_EQ(m[2]->fill->style, FILL_SOLID);
    EXPECT_EQ(m[3]->fill->style, FILL_TILED);
    // A new colour after a tiled mark keeps the tiled style and pattern.
    EXPECT_EQ(m[4]->fill->style, FILL_TILED);
    EXPECT_EQ(m[4]->fill->pattern, &tile);
    EXPECT_EQ(m[4]->fill->x, 3);
    EXPECT_EQ(m[4]->fill->y, 4);
    EXPECT_TRUE(samergb(m[4]->fill->color, rgb(70, 80, 90)));
    EXPECT_TRUE(samergb(m[3]->fill->color, rgb(40, 50, 60)));
    EXPECT_EQ(m[5]->stroke, m[6]->stroke);
    EXPECT_NE(m[6]->stroke, m[7]->stroke);
    EXPECT_EQ(m[6]->stroke->width, 2);
    EXPECT_EQ(m[7]->stroke->width, 3);
    uint16_t style;
    KSPixmap pattern;
    int16_t x, y;
    dc.getfillstyle(style, pattern, x, y);
    EXPECT_EQ(style, FILL_TILED);
    EXPECT_EQ(pattern, &tile);
    KSMetaContext fresh(bounds);
    fresh.getfillstyle(style, pattern, x, y);
    EXPECT_EQ(style, FILL_SOLID);
    EXPECT_EQ(pattern, nullptr);
}

// begin without force only counts for a plain copy (or the ordinary
// blend) at full opacity; otherwise a group keeps the ink and opacity.
TEST_F(Recording, BeginMakesAGroupOnlyForAnInkOrOpacity) {
    struct Case {
        uint8_t ink, opacity, force;
        bool group;
    };
    const Case cases[] = {
        {INK_BLEND_SRC_OVER, 255, 0, false}, {INK_SRC_COPY, 255, 0, false}, {INK_SRC_XOR, 255, 0, true},
        {INK_SRC_COPY, 128, 0, true},         {INK_SRC_COPY, 255, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ink));
        KSMetaContext dc(bounds);
        dc.setfunction(c.ink);
        dc.setopacity(c.opacity);
        dc.setclip({5, 5, 50, 50});
        dc.begin(c.force);
        dc.fillrect({10, 10, 5, 5});
        EXPECT_EQ(dc.getstate()->nesting, c.group ? 0u : 1u);
        // Inside a group drawing is a plain copy at full opacity.
        EXPECT_EQ(dc.getfunction(), c.group ? uint8_t(INK_SRC_COPY) : c.ink);
        EXPECT_EQ(dc.getopacity(), c.group ? 255 : c.opacity);
        dc.end();
        dc.fillrect({20, 20, 5, 5});
        EXPECT_EQ(dc.getstate()->group, dc.root());
        EXPECT_EQ(dc.getstate()->nesting, 0u);
        // end puts the ink and opacity back.
        EXPECT_EQ(dc.getfunction(), c.ink);
        EXPECT_EQ(dc.getopacity(), c.opacity);
        auto m = marks(dc);
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0]->type, uint32_t(c.group ? MARK_GROUP : MARK_RECTANGLE));
        if (!c.group) continue;
        ASSERT_EQ(m[0]->type, uint32_t(MARK_GROUP));
        auto* g = static_cast<const KSGroupMark*>(m[0]);
        EXPECT_EQ(g->function, c.ink);
        EXPECT_EQ(g->opacity, c.opacity);
        EXPECT_EQ(g->clip, (KSRectangle{5, 5, 50, 50}));
        ASSERT_EQ(children(g).size(), 1u);
        EXPECT_EQ(g->first->type, uint32_t(MARK_RECTANGLE));
        EXPECT_EQ(m[1]->previous, m[0]);
    }
}

// clearclip goes back to the clip of the open group, or the bounds.
TEST_F(Recording, ClearClipGoesBackToTheGroupsClip) {
    KSMetaContext dc(bounds);
    dc.setclip({1, 1, 2, 2});
    dc.clearclip();
    EXPECT_EQ(dc.getclip(), bounds);
    dc.setclip({10, 10, 30, 30});
    dc.begin(true);
    dc.setclip({12, 12, 2, 2});
    dc.clearclip();
    EXPECT_EQ(dc.getclip(), (KSRectangle{10, 10, 30, 30}));
    dc.end();
}

using RecordingDeathTest = Recording;

// What a recording cannot do, and an end without a begin, are programming
// errors: they stop with the condition.
TEST_F(RecordingDeathTest, UnsupportedOperationsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KSMetaContext dc(bounds);
    dc.end();  // closes the root level
    EXPECT_DEATH(dc.end(), "metacontext.*failed assertion \"f_state_stack != NULL\"");
    KSMetaContext other(bounds);
    KSWindowShape shape;
    KSBitmap bitmap;
    const std::function<void()> calls[] = {
        [&] { other.setorigin(1, 1); },
        [&] { other.reserved(); },
        [&] { other.drawpath(nullptr); },
        [&] { other.fillpath(nullptr); },
        [&] { other.applywindowshape(shape, 1, 1); },
        [&] { other.lockbitmap(); },
        [&] { other.unlockbitmap(&bitmap); },
        [&] { other.getopaqueregion(); },
        [&] { other.clear(); },
    };
    for (const auto& call : calls) EXPECT_DEATH(call(), "failed assertion \"false\"");
}

TEST_F(Recording, ImagesWithMasksOrInksSitInAGroupOfTheirOwn) {
    KSDrawable image;
    KSBitmap alpha;
    {
        KSMetaContext dc(bounds);
        dc.drawimage(nullptr, nullptr, nullptr, &image, 1, 2, 30, 40, 5, 6);
        auto m = marks(dc);
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0]->type, uint32_t(MARK_IMAGE));
        auto* i = static_cast<const KSImageMark*>(m[0]);
        EXPECT_EQ(i->image, &image);
        EXPECT_EQ(i->source, (KSRectangle{1, 2, 30, 40}));
        EXPECT_EQ(i->destination, (KSRectangle{5, 6, 30, 40}));
        EXPECT_EQ(i->stroke, nullptr);
        EXPECT_EQ(i->fill, nullptr);
    }
    struct Case {
        const KSBitmap* alpha;
        uint8_t ink, opacity;
    };
    for (const Case& c : {Case{&alpha, INK_SRC_COPY, 255}, Case{nullptr, INK_BLEND_MULTIPLY, 255},
                          Case{nullptr, INK_SRC_COPY, 100}}) {
        KSMetaContext dc(bounds);
        dc.setclip({0, 0, 20, 100});
        dc.setfunction(c.ink);
        dc.setopacity(c.opacity);
        dc.drawimage(nullptr, c.alpha, nullptr, &image, 0, 0, 30, 40, 5, 6);
        EXPECT_EQ(dc.getclip(), (KSRectangle{0, 0, 20, 100}));
        EXPECT_EQ(dc.getstate()->group, dc.root());
        auto m = marks(dc);
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0]->type, uint32_t(MARK_GROUP));
        auto* g = static_cast<const KSGroupMark*>(m[0]);
        EXPECT_EQ(g->function, c.ink);
        EXPECT_EQ(g->opacity, c.opacity);
        EXPECT_EQ(g->clip, (KSRectangle{5, 6, 15, 40}));
        auto inside = children(g);
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_EQ(inside[0]->type, uint32_t(MARK_IMAGE));
        EXPECT_EQ(static_cast<const KSImageMark*>(inside[0])->alpha, c.alpha);
    }
}

// At the top level a scaled image is recorded at full resolution, placed
// where the whole scaled image would lie and clipped to the part drawn;
// inside a group, the displayed pixmap as it is.
TEST_F(Recording, ScaledImagesKeepTheirFullResolutionAtTheTopLevel) {
    KSDrawable unscaled, displayed;
    KSMetaContext dc(bounds);
    dc.drawscaledimage(&unscaled, &displayed, 10, 20, 50, 30, 15, 25, 100, 80, 400, 320);
    dc.setfunction(INK_BLEND_MULTIPLY);
    dc.begin(false);
    dc.setfunction(INK_SRC_COPY);
    dc.drawscaledimage(&unscaled, &displayed, 10, 20, 50, 30, 15, 25, 100, 80, 400, 320);
    dc.end();
    EXPECT_EQ(dc.getclip(), bounds);
    auto m = marks(dc);
    ASSERT_EQ(m.size(), 2u);
    auto* top = static_cast<const KSImageMark*>(m[0]);
    ASSERT_EQ(top->type, uint32_t(MARK_IMAGE));
    EXPECT_EQ(top->image, &unscaled);
    EXPECT_EQ(top->source, (KSRectangle{0, 0, 400, 320}));
    EXPECT_EQ(top->destination, (KSRectangle{5, 5, 100, 80}));
    EXPECT_EQ(top->clip, (KSRectangle{15, 25, 50, 30}));
    auto inside = children(static_cast<const KSGroupMark*>(m[1]));
    ASSERT_EQ(inside.size(), 1u);
    auto* grouped = static_cast<const KSImageMark*>(inside[0]);
    EXPECT_EQ(grouped->image, &displayed);
    EXPECT_EQ(grouped->source, (KSRectangle{10, 20, 50, 30}));
    EXPECT_EQ(grouped->destination, (KSRectangle{15, 25, 50, 30}));
}

TEST_F(Recording, SegmentsBecomeOneLineEach) {
    KSMetaContext dc(bounds);
    const KSSegment segments[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    dc.drawsegments(segments, 3);
    auto m = marks(dc);
    ASSERT_EQ(m.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        ASSERT_EQ(m[i]->type, uint32_t(MARK_LINE));
        auto* l = static_cast<const KSLineMark*>(m[i]);
        EXPECT_EQ((KSSegment{l->x1, l->y1, l->x2, l->y2}), segments[i]);
        EXPECT_EQ(l->stroke, m[0]->stroke);
    }
}

// Shapes keep their own copies of points and text, and each their own
// kind: stroked, filled, or an arc's segment flag.
TEST_F(Recording, ShapesKeepCopiesAndTheirKind) {
    KSMetaContext dc(bounds);
    KSPoint points[] = {{1, 1}, {20, 1}, {20, 20}};
    dc.drawlines(points, 3);
    dc.fillpolygon(points, 3);
    points[0] = {99, 99};
    dc.drawroundrect({1, 1, 10, 10}, 4);
    dc.fillroundrect({1, 1, 10, 10}, 4);
    dc.drawarc({1, 1, 10, 10}, 0, 90);
    dc.drawsegment({1, 1, 10, 10}, 0, 90);
    dc.fillarc({1, 1, 10, 10}, 0, 90);
    const KSRectangle rects[] = {{1, 1, 2, 2}, {3, 3, 2, 2}};
    dc.fillrects(rects, 2);
    uint8_t theme[40];
    for (int i = 0; i < 40; i++) theme[i] = uint8_t(i);
    dc.drawtheme(7, theme);
    auto m = marks(dc);
    ASSERT_EQ(m.size(), 10u);
    auto* stroked = static_cast<const KSPolygonMark*>(m[0]);
    auto* filled = static_cast<const KSPolygonMark*>(m[1]);
    ASSERT_EQ(stroked->count, 3);
    EXPECT_EQ(stroked->points[0], (KSPoint{1, 1}));
    EXPECT_NE(stroked->points, filled->points);
    EXPECT_NE(stroked->stroke, nullptr);
    EXPECT_EQ(filled->stroke, nullptr);
    EXPECT_NE(filled->fill, nullptr);
    EXPECT_EQ(static_cast<const KSRoundRectangleMark*>(m[2])->radius, 4);
    EXPECT_EQ(m[3]->stroke, nullptr);
    struct Arc {
        bool stroked;
        uint8_t segment;
    };
    const Arc arcs[] = {{true, 0}, {true, 1}, {false, 1}};
    for (int i = 0; i < 3; i++) {
        auto* a = static_cast<const KSArcMark*>(m[4 + i]);
        ASSERT_EQ(a->type, uint32_t(MARK_ARC));
        EXPECT_EQ(a->stroke != nullptr, arcs[i].stroked);
        EXPECT_EQ(a->segment, arcs[i].segment);
        EXPECT_EQ(a->angle, 90);
    }
    EXPECT_EQ(static_cast<const KSRectangleMark*>(m[8])->rect, rects[1]);
    // A theme sits in a group of its own with its record copied.
    ASSERT_EQ(m[9]->type, uint32_t(MARK_GROUP));
    auto inside = children(static_cast<const KSGroupMark*>(m[9]));
    ASSERT_EQ(inside.size(), 1u);
    auto* t = static_cast<const KSThemeMark*>(inside[0]);
    EXPECT_EQ(t->kind, 7u);
    EXPECT_EQ(std::memcmp(t->record, theme, 40), 0);
}

// Text keeps its own background colour, and the font it was drawn in
// when no setfont came before it; a mark with no font at all keeps none.
TEST_F(Recording, TextKeepsItsBackgroundAndFont) {
    KSFontStruct given, set;
    KSMetaContext dc(bounds);
    dc.drawtext(1, 10, "ab", 2, &given, 1);
    dc.drawtext(1, 10, "ab", 2, nullptr, 0);
    dc.setfont("x", 12, 0, &set);
    dc.setbackground(rgb(9, 9, 9));
    dc.drawtext(1, 20, "cd", 2, &given, 1);
    dc.setbackground(rgb(8, 8, 8));
    dc.drawtext(1, 30, "efg", 3, &given, 1);
    dc.drawtext(1, 40, "hi", 2, &given, 0);
    auto m = marks(dc);
    ASSERT_EQ(m.size(), 5u);
    std::vector<const KSTextMark*> t;
    for (const KSMark* mark : m) t.push_back(static_cast<const KSTextMark*>(mark));
    EXPECT_EQ(t[0]->font, &given);
    EXPECT_EQ(t[0]->background, nullptr);  // no background record yet
    EXPECT_EQ(t[1]->font, nullptr);
    EXPECT_EQ(t[2]->font, &set);
    ASSERT_NE(t[2]->background, nullptr);
    ASSERT_NE(t[3]->background, nullptr);
    EXPECT_TRUE(samergb(t[2]->background->color, rgb(9, 9, 9)));
    EXPECT_TRUE(samergb(t[3]->background->color, rgb(8, 8, 8)));
    EXPECT_EQ(t[4]->background, nullptr);
    EXPECT_EQ(std::string(t[3]->text, t[3]->length), "efg");
    EXPECT_NE(t[2]->fill, nullptr);
    EXPECT_EQ(t[2]->stroke, nullptr);
}

// The arena hands out aligned blocks from chunks of 4096-byte multiples;
// a full chunk gives back its unused pages and what it handed out stays.
TEST_F(Recording, ArenaGrowsByChunksAndKeepsWhatItHandedOut) {
    KSMetaContext dc(bounds);
    const KSMetaChunk* first = dc.getarena();
    ASSERT_NE(first, nullptr);  // the root group
    EXPECT_EQ(first->size, 4096u);
    void* big = dc.alloc(5000);
    ASSERT_NE(big, nullptr);
    const KSMetaChunk* second = dc.getarena();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size, 8192u);
    EXPECT_EQ(second->previous, first);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % alignof(void*), 0u);
    std::memset(big, 0xAB, 5000);
    void* odd = dc.alloc(3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(odd) % alignof(void*), 0u);
    EXPECT_EQ(static_cast<uint8_t*>(odd) - static_cast<uint8_t*>(big), 5000);
    // Many marks over many chunks: every one is still as it was made.
    for (int i = 0; i < 3000; i++) dc.drawtext(int16_t(i), 0, "0123456789", 10, nullptr, 0);
    int count = 0;
    for (const KSMark* m = dc.root()->first; m; m = m->next, count++) {
        auto* t = static_cast<const KSTextMark*>(m);
        ASSERT_EQ(t->x, count);
        ASSERT_EQ(std::string(t->text, t->length), "0123456789");
    }
    EXPECT_EQ(count, 3000);
}

TEST_F(Recording, TheDeviceIsThePrinters) {
    KSMetaContext dc(bounds);
    EXPECT_EQ(dc.getdepth(), 32);
    KSprintercolors.depth = 1;
    EXPECT_EQ(dc.getdepth(), 1);
    EXPECT_EQ(&dc.getblack(), &KSprintercolors.black);
    EXPECT_EQ(&dc.getwhite(), &KSprintercolors.white);
    EXPECT_EQ(&dc.getgray(), &KSprintercolors.gray);
    EXPECT_EQ(&dc.getlightgray(), &KSprintercolors.lightgray);
}

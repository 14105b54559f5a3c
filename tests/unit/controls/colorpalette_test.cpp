/*
 * Checks a colour palette control against a fake true-colour screen whose colours follow a simple
 * formula, so each expected value can be worked out by hand. The fixture puts that screen in the
 * KSscreen global, builds a stack with one card and gives each palette that card as its parent.
 * Tests then set properties or send mouse events and read the selected colour back as text. The
 * last test also takes a palette through a clone and a saved record.
 */
#include "controls/colorpalette.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "object/card.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/keywordids.h"
#include "../enginefixture.h"
#include "../errorlists.h"

namespace {

// A true-colour screen: pixels are 0xRRGGBB, palette entry n is the grey n.
class TrueColourScreen : public KSScreenBase {
public:
    // The old screen is remembered before the global is replaced, so that the destructor can put
    // it back for the next test.
    TrueColourScreen() : previous(KSscreen) { KSscreen = this; }
    ~TrueColourScreen() override { KSscreen = previous; }
    uint16_t getdepth() override { return depth; }
    void alloccolor(KSColor& c, bool) override {
        // Keeps the high byte of each 16-bit channel. Green needs a mask but no shift, since its
        // high byte already sits in bits 8 to 15: red 0xFFFF, green 0x8080, blue 0 gives 0xFF8000.
        c.pixel = uint32_t(c.red >> 8) << 16 | (c.green & 0xFF00u) | uint32_t(c.blue >> 8);
    }
    void querycolors(KSColor* colors, uint16_t n) override {
        for (uint16_t i = 0; i < n; i++) {
            // Multiplying by 257 repeats the byte in both halves, 0xFF to 0xFFFF, so alloccolor
            // gets the same pixel back from the result.
            colors[i].red = uint16_t(((colors[i].pixel >> 16) & 0xFF) * 257);
            colors[i].green = uint16_t(((colors[i].pixel >> 8) & 0xFF) * 257);
            colors[i].blue = uint16_t((colors[i].pixel & 0xFF) * 257);
        }
    }
    void indexcolor(uint32_t index, KSColor& c) override {
        // Index 35 becomes 0x232323. An index above 255 would spill into the neighbouring channel.
        c.pixel = index << 16 | index << 8 | index;
        querycolors(&c, 1);
    }
    uint16_t depth = 32;

private:
    KSScreenBase* previous;
};

class Palettes : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("colours"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }
    KSColorPalette* make() {
        auto* p = new KSColorPalette();
        p->setparent(card);
        made.emplace_back(p);
        return p;
    }
    static std::string get(KSColorPalette* p) {
        KSExecContext ep;
        EXPECT_TRUE(p->getprop(0, P_SELECTED_COLOR, ep, KSString(), false));
        return ep.gettext().str();
    }

    TrueColourScreen screen;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    // Declared after screen, so the palettes are destroyed first, while KSscreen still points to
    // the fake screen.
    std::vector<std::unique_ptr<KSColorPalette>> made;
};

}  // namespace

TEST_F(Palettes, TheGridFollowsTheScreenDepth) {
    struct Case {
        uint16_t depth, columns, rows;
    };
    // Up to depth 8 the cells number 2 to the power of the depth: depth 6 gives 8 x 8 = 64. Depths
    // 24 and 0 get the 256 cells of depth 8.
    for (const Case& c : {Case{1, 2, 1}, Case{2, 2, 2}, Case{4, 4, 4}, Case{6, 8, 8}, Case{8, 16, 16},
                          Case{24, 16, 16}, Case{0, 16, 16}}) {
        uint16_t columns, rows;
        KSColorPalette::gridsize(c.depth, columns, rows);
        EXPECT_EQ(columns, c.columns) << c.depth;
        EXPECT_EQ(rows, c.rows) << c.depth;
    }
}

TEST_F(Palettes, SelectedColorTakesEveryColourForm) {
    KSColorPalette* p = make();
    EXPECT_EQ(get(p), "0,0,0");
    struct Case {
        const char* value;
        const char* read;
    };
    for (const Case& c : {Case{"blue", "0,0,255"}, Case{"10,20,30", "10,20,30"}, Case{"#FF8000", "255,128,0"}}) {
        ASSERT_TRUE(p->setsprop(P_SELECTED_COLOR, KSString(c.value))) << c.value;
        EXPECT_EQ(get(p), c.read) << c.value;
    }
    ErrorLists errors;
    EXPECT_FALSE(p->setsprop(P_SELECTED_COLOR, KSString("no such colour")));
    EXPECT_TRUE(hascode(errors.eerror, EE_COLORPALETTE_COLOR));
    // The refused name leaves the last colour that was accepted.
    EXPECT_EQ(get(p), "255,128,0");
}

TEST_F(Palettes, AClickPicksTheColourOfItsCell) {
    KSColorPalette* p = make();
    ASSERT_TRUE(p->setsprop(P_RECT, KSString("0,0,160,160")));
    // Row 2, column 3 of a 16 x 16 grid of 10-pixel cells: entry 35.
    KSmousex = 35;
    KSmousey = 25;
    p->mfocus(35, 25);
    ASSERT_TRUE(p->mdown(1));
    EXPECT_EQ(get(p), "35,35,35");
    EXPECT_TRUE(p->mup(1));
    // The far corner stays in the last cell.
    p->mfocus(159, 159);
    // Cell 15,15 is entry 15 * 16 + 15 = 255. KSmousex and KSmousey still hold the first click, so
    // the pick must follow the point given to mfocus.
    ASSERT_TRUE(p->mdown(1));
    EXPECT_EQ(get(p), "255,255,255");
    p->mup(1);
}

TEST_F(Palettes, CopiesAndRecordsStartWithNoColour) {
    KSColorPalette* p = make();
    ASSERT_TRUE(p->setsprop(P_SELECTED_COLOR, KSString("red")));
    ASSERT_TRUE(p->setsprop(P_NAME, KSString("swatches")));
    std::unique_ptr<KSControl> copy(p->clone(card, 0));
    EXPECT_EQ(get(static_cast<KSColorPalette*>(copy.get())), "0,0,0");

    KSStream* s = KSStream::memory();
    ASSERT_EQ(kssavecontrol(*p, *s), IO_NORMAL);
    std::string bytes(s->data().view());
    KSStream::close(s);
    EXPECT_EQ(uint8_t(bytes[0]), TAG_COLOR_PALETTE);
    // The loader takes the tag as an argument, so it is cut from the data. The byte added at the
    // end stands for the tag of whatever follows the record.
    std::string data = bytes.substr(1) + std::string(1, '\x04');
    KSStream* in = KSStream::fakeopen(KSString(data));
    // Starts as a failure, so a loader that never sets the status cannot pass.
    KSIOStatus st = IO_ERROR;
    std::unique_ptr<KSControl> back(ksloadcontrol(TAG_COLOR_PALETTE, *card, *in, "2.7", st));
    KSStream::close(in);
    ASSERT_EQ(st, IO_NORMAL);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->gettype(), uint32_t(OT_COLORS));
    EXPECT_EQ(back->getname().str(), "swatches");
    EXPECT_EQ(get(static_cast<KSColorPalette*>(back.get())), "0,0,0");
}

// The colour map of the screen: a palette screen lists and takes its colour
// cells; any other screen has a fixed map that cannot be set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "object/screen.h"
#include "script/execcontext.h"

namespace {

// A palette screen whose platform map starts as a grey ramp.
class PaletteScreen : public KSScreenBase {
public:
    uint16_t getscreentype() override { return palette ? 3 : 5; }
    void readcolormap(KSColor* cells, uint16_t n) override {
        reads++;
        for (uint16_t i = 0; i < n; i++) cells[i] = platform[i];
    }
    void storecolormap() override {
        stores++;
        for (uint16_t i = 0; i < 256; i++) platform[i] = colorcells[i];
    }
    PaletteScreen() {
        for (int i = 0; i < 256; i++) platform[i].red = platform[i].green = platform[i].blue = uint16_t(i * 257);
    }
    std::string map() {
        KSExecContext ep;
        getcolormap(ep);
        return ep.gettext().str();
    }
    static std::string line(const std::string& map, int n) {
        size_t at = 0;
        for (int i = 0; i < n; i++) at = map.find('\n', at) + 1;
        return map.substr(at, map.find('\n', at) - at);
    }
    bool palette = true;
    int reads = 0;
    int stores = 0;
    KSColor platform[256];
};

TEST(ColorMap, APaletteScreenListsAndTakesItsCells) {
    PaletteScreen screen;
    std::string m = screen.map();
    EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 256);
    EXPECT_EQ(m.back(), '\n');
    EXPECT_EQ(PaletteScreen::line(m, 0), "0,0,0");
    EXPECT_EQ(PaletteScreen::line(m, 200), "200,200,200");
    EXPECT_EQ(screen.reads, 1);

    // Lines given set the first cells (a name is kept as given); an empty
    // line and the cells after the text are cleared.
    ASSERT_TRUE(screen.setcolormap(KSString("255,0,0\nred\n\n10,20,30")));
    EXPECT_EQ(screen.stores, 1);
    m = screen.map();
    EXPECT_EQ(PaletteScreen::line(m, 0), "255,0,0");
    EXPECT_EQ(PaletteScreen::line(m, 1), "red");
    EXPECT_EQ(PaletteScreen::line(m, 3), "10,20,30");
    EXPECT_EQ(screen.platform[0].red, 65535);
    EXPECT_EQ(screen.platform[0].green, 0);
    EXPECT_EQ(screen.platform[0].flags, 7);
    // A cleared cell holds no colour.
    EXPECT_EQ(screen.platform[2].flags, 0);
    EXPECT_EQ(screen.platform[5].flags, 0);

    // A line that is no colour fails; nothing is written to the platform.
    EXPECT_FALSE(screen.setcolormap(KSString("1,2,3\nno such colour")));
    EXPECT_EQ(screen.stores, 1);
}

TEST(ColorMap, OtherScreensHaveAFixedMap) {
    PaletteScreen screen;
    screen.palette = false;
    EXPECT_EQ(screen.map(), "fixed");
    EXPECT_FALSE(screen.setcolormap(KSString("1,2,3")));
    EXPECT_EQ(screen.reads + screen.stores, 0);
}

}  // namespace

/*
 * Follows a colour from its text to the drawing calls made with it. The first tests check the
 * sorted name table and the parsing of names, "#" forms, number triples and palette numbers into
 * 16-bit channels. The later ones build a stack that owns a card that owns a button and a field,
 * and ask which colour or pattern a role gets by looking up that chain and then at the defaults. A
 * screen that counts its colour cells and a context that logs its calls stand in for the platform.
 * Both are reached through globals or arguments, so the fixture swaps the globals before each test
 * and puts them back after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../nullcontext.h"
#include "object/colornames.h"
#include "object/colors.h"
#include "object/dispatch.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "../enginefixture.h"

namespace {

// Flags of 7 mark a cell that holds a colour, and 0 one that was cleared. The pixel is not set
// here, so a test that checks pixels has to fill it in.
KSColor rgb(uint16_t r, uint16_t g, uint16_t b) {
    KSColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = 7;
    return c;
}

// ---- the table and the text forms -------------------------------------------

TEST(ColorNames, TableIsSortedForHalving) {
    EXPECT_STREQ(KScolornames[0].name, "AliceBlue");
    EXPECT_STREQ(KScolornames[KS_NCOLORNAMES - 1].name, "YellowGreen");
    // The order must be strictly rising without regard to case, which also rules out two names
    // that differ in case alone.
    for (uint32_t i = 1; i < KS_NCOLORNAMES; i++) {
        const char* a = KScolornames[i - 1].name;
        const char* b = KScolornames[i].name;
        // The length is one more than the shorter name, so that its closing null takes part. For
        // "Gray4" and "Gray40" six characters are compared, and the null sorts before the "0";
        // with five the two would look equal.
        EXPECT_LT(kscomparenocase(a, b, uint32_t(std::min(std::strlen(a), std::strlen(b)) + 1)), 0)
            << a << " before " << b;
    }
    // Every name is found by its own text.
    for (const KSColorName& entry : KScolornames) {
        KSColor c;
        ASSERT_TRUE(kslookupcolor(KSString(entry.name), c)) << entry.name;
        // The table holds bytes, and times 257 repeats a byte in both halves of the channel: 255
        // becomes 65535.
        EXPECT_EQ(c.red, entry.red * 257) << entry.name;
        EXPECT_EQ(c.blue, entry.blue * 257) << entry.name;
    }
}

TEST(ColorNames, ListHasEveryNameOneALine) {
    KSExecContext ep;
    kslistcolornames(ep);
    std::string text = ep.getstring();
    // The lines are separated, not ended, by a newline, so 551 of them mean 552 names and the text
    // stops right after the last one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 551);
    EXPECT_EQ(text.rfind("AliceBlue\nAntiqueWhite\n", 0), 0u);
    // The last 19 characters are 7 for "Yellow4", one newline and 11 for "YellowGreen".
    EXPECT_EQ(text.substr(text.size() - 19), "Yellow4\nYellowGreen");
}

// One text and what parsing it must give. The channels matter only when ok is true; a failing text
// has to leave the colour as it was.
struct ParseCase {
    const char* text;
    bool ok;
    uint16_t red, green, blue;
    bool named;  // keeps the text as its name
};

// "#" forms give each channel a third of the digits, repeated to four: 123 becomes 0x1231, and
// five digits fail. Palette numbers 1 to 215 step down from white by 0x33 with blue changing
// fastest. For "0x10", which is 16, the index is 15: blue is 3 steps down at 0x66, green 2 steps
// at 0x99, red none. From 216 come ramps of ten in red, green, blue and gray, and 256 is black.
TEST(ColorParse, EveryForm) {
    const ParseCase cases[] = {
        // names: case and blanks do not matter, only whole names match
        {"red", true, 0xFFFF, 0, 0, true},
        {"alice blue", true, 0xEFEF, 0xF7F7, 0xFFFF, true},
        {"ALICEBLUE", true, 0xEFEF, 0xF7F7, 0xFFFF, true},
        {"\tAlice\nBlue ", true, 0xEFEF, 0xF7F7, 0xFFFF, true},
        {"Gray4", true, 0x0A0A, 0x0A0A, 0x0A0A, true},
        {"Gray40", true, 0x6666, 0x6666, 0x6666, true},
        {"YellowGreen", true, 0x9A9A, 0xCDCD, 0x3232, true},
        {"Gra", false, 0, 0, 0, false},
        {"gray1x", false, 0, 0, 0, false},
        {"nosuchcolor", false, 0, 0, 0, false},
        {"", false, 0, 0, 0, false},
        // "#" forms: the digits repeat over 16 bits
        {"#F00", true, 0xFFFF, 0, 0, true},
        {"#ff0000", true, 0xFFFF, 0, 0, true},
        {"#FFFF00000000", true, 0xFFFF, 0, 0, true},
        {"#abc", true, 0xAAAA, 0xBBBB, 0xCCCC, true},
        {"#123456789", true, 0x1231, 0x4564, 0x7897, true},
        {"#12345", false, 0, 0, 0, false},
        {"#GG0000", false, 0, 0, 0, false},
        {"#", false, 0, 0, 0, false},
        // three numbers, clamped to 0-255
        {"1,2,3", true, 257, 514, 771, false},
        {" 255 , 0 , 0 ", true, 0xFFFF, 0, 0, false},
        {"300,-5,20", true, 0xFFFF, 0, 20 * 257, false},
        {"256,0,0", true, 0xFFFF, 0, 0, false},
        {"1,2", false, 0, 0, 0, false},
        {"1,2,x", false, 0, 0, 0, false},
        // one number: the palette, clamped to 1-256
        {"1", true, 0xFFFF, 0xFFFF, 0xFFFF, false},
        {"0", true, 0xFFFF, 0xFFFF, 0xFFFF, false},
        {"-7", true, 0xFFFF, 0xFFFF, 0xFFFF, false},
        {"2", true, 0xFFFF, 0xFFFF, 0xCCCC, false},
        {"0x10", true, 0xFFFF, 0x9999, 0x6666, false},
        {"215", true, 0, 0, 0x3333, false},
        {"216", true, 0xEEEE, 0, 0, false},
        {"226", true, 0, 0xEEEE, 0, false},
        {"245", true, 0, 0, 0x1111, false},
        {"246", true, 0xEEEE, 0xEEEE, 0xEEEE, false},
        {"255", true, 0x1111, 0x1111, 0x1111, false},
        {"256", true, 0, 0, 0, false},
        {"300", true, 0, 0, 0, false},
    };
    for (const ParseCase& k : cases) {
        // Starts from values that no case produces, so that a failed parse which wrote to the
        // colour would be noticed.
        KSColor c = rgb(1, 2, 3);
        c.flags = 0;
        std::string name = "old";
        bool ok = ksparsecolor(KSString(k.text), c, name);
        ASSERT_EQ(ok, k.ok) << k.text;
        // The plain test for a colour must agree with the parser on every text.
        EXPECT_EQ(ksiscolor(KSString(k.text)), k.ok) << k.text;
        if (!ok) {
            EXPECT_EQ(c.red, 1) << k.text;
            EXPECT_EQ(c.flags, 0) << k.text;
            continue;
        }
        EXPECT_EQ(c.red, k.red) << k.text;
        EXPECT_EQ(c.green, k.green) << k.text;
        EXPECT_EQ(c.blue, k.blue) << k.text;
        EXPECT_EQ(c.flags, 7) << k.text;
        // A success always replaces the old name: with the text exactly as given, blanks and case
        // included, or with nothing when the text was made of numbers.
        EXPECT_EQ(name, k.named ? std::string(k.text) : std::string()) << k.text;
    }
}

TEST(ColorParse, FormatRoundTrips) {
    const char* texts[] = {"red", "0,0,0", "1,128,254", "255,255,255", "12,34,56"};
    for (const char* text : texts) {
        KSColor c;
        std::string name;
        ASSERT_TRUE(ksparsecolor(KSString(text), c, name));
        KSExecContext ep;
        // A kept name is written instead of the numbers, so "red" comes back as "red" and not as
        // 255,0,0. For the others, 128 is stored as 0x8080 and its high byte is 128 again.
        ksformatcolor(ep, name, c);
        EXPECT_EQ(ep.getstring(), text);
    }
    // A colour without a name reads back as its high bytes.
    KSExecContext ep;
    // 0x80FF gives 128 and 0x00FF gives 0: the low byte is dropped, not rounded.
    ksformatcolor(ep, std::string(), rgb(0xFFFF, 0x80FF, 0x00FF));
    EXPECT_EQ(ep.getstring(), "255,128,0");
}

TEST(ColorParse, ListsOfColours) {
    KSColor cells[4];
    std::string names[4];
    // All cells start out marked as set, so the zeros checked below show that they were cleared:
    // the second by the empty line, the fourth because the text ends before it.
    for (KSColor& c : cells) c.flags = 7;
    ASSERT_TRUE(ksparsecolors(KSString("red\n\n0,0,255"), cells, names, 4));
    EXPECT_EQ(names[0], "red");
    EXPECT_EQ(cells[1].flags, 0);
    EXPECT_EQ(cells[2].blue, 0xFFFF);
    EXPECT_EQ(cells[2].flags, 7);
    EXPECT_EQ(cells[3].flags, 0);

    // A bad line fails the whole list and drops the names made so far.
    ASSERT_FALSE(ksparsecolors(KSString("blue\nnot a colour\nred"), cells, names, 4));
    // The first line was a good colour, but its name must not survive the failure of the second.
    EXPECT_EQ(names[0], "");
}

// Counts the cells taken and given back, and numbers the pixels it hands out from 0x100, so a test
// can tell which request a pixel came from.
class RecordingScreen : public KSScreenBase {
public:
    void alloccolor(KSColor& c, bool) override { c.pixel = 0x100 + uint32_t(allocated++); }
    void freecolor(KSColor&) override { freed++; }
    int allocated = 0;
    int freed = 0;
};

TEST(ColorParse, PropertyValues) {
    ErrorLists lists;
    // The screen below is a local object, so the global pointer must be put back before it goes
    // out of scope.
    KSScreenBase* oldscreen = KSscreen;
    RecordingScreen screen;
    KSscreen = &screen;

    KSColor c = rgb(1, 1, 1);
    std::string name = "old";
    KSExecContext ep;
    ep.copysvalue(KSString("no colour"));
    // A value that does not parse changes nothing: the old name and channels stay and the old cell
    // is not freed. The error carries the two numbers passed in, 3 and 7, followed by the text.
    EXPECT_FALSE(ksgetcolor(c, name, ep, 3, 7));
    EXPECT_EQ(name, "old");
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(screen.freed, 0);
    EXPECT_EQ(KSeerror->getsvalue().str(), "415,3,7,no colour");

    ep.setnumber(300);  // a number is formatted first: the palette's black
    ASSERT_TRUE(ksgetcolor(c, name, ep, 3, 7));
    EXPECT_EQ(name, "");
    EXPECT_EQ(c.red, 0);
    // The first pixel handed out shows that the new colour was allocated once, and the count below
    // that the old one was given back once.
    EXPECT_EQ(c.pixel, 0x100u);
    EXPECT_EQ(screen.freed, 1);

    KSscreen = oldscreen;
}

// ---- resolution and drawing -------------------------------------------------

// An object of any type whose colours and patterns the tests set.
class Thing : public KSObject {
public:
    // The object is tied to its owner through the parent pointer alone, which is enough for a
    // lookup that climbs from owner to owner.
    explicit Thing(uint32_t t, KSObject* owner, KSRectangle r = {}) : type(t) {
        setparent(owner);
        rect = r;
        id = 1;
    }
    uint32_t gettype() const override { return type; }
    void setcolor(uint16_t role, KSColor c, const char* n = "") {
        // The slot's position is the same in the colours and in their names, so both are written
        // at the index that addcolorslot() returns.
        uint16_t pos = addcolorslot(role);
        colors[pos] = c;
        colornames[pos] = n;
    }
    void setpattern(uint16_t role, uint32_t imageid) { patterns[addpatternslot(role)] = imageid; }
    uint32_t type;
};

// Keeps every call as a line of text.
class RecordingContext : public KSNullContext {
public:
    RecordingContext() {
        white.pixel = 0xF;
        black.pixel = 0xB;
        gray.pixel = 0x6;
    }
    // A field instead of a constant, because one test needs a screen of a single bit.
    uint16_t getdepth() const override { return depth; }
    void setforeground(const KSColor& c) override { log.push_back("fg " + std::to_string(c.pixel)); }
    // The origin is logged for tiled fills only, since that is where a pattern's anchor shows.
    void setfillstyle(uint16_t style, KSPixmap pattern, int16_t x, int16_t y) override {
        log.push_back("style " + std::to_string(style) + (pattern ? " pattern" : "") +
                      (style == FILL_TILED ? " " + std::to_string(x) + "," + std::to_string(y) : ""));
    }
    void drawlines(const KSPoint* p, uint16_t n) override {
        std::string s = "lines";
        for (uint16_t i = 0; i < n; i++) s += " " + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
        log.push_back(s);
    }
    void drawsegments(const KSSegment* s, uint16_t n) override {
        // The segments are copied, because the caller's array need not outlive the call. The log
        // keeps just their number, and the ring test reads the coordinates from here.
        segments.push_back(std::vector<KSSegment>(s, s + n));
        log.push_back("segments " + std::to_string(n));
    }
    void drawrect(const KSRectangle& r) override { log.push_back("rect " + rectext(r)); }
    void fillrect(const KSRectangle& r) override { log.push_back("fill " + rectext(r)); }
    static std::string rectext(const KSRectangle& r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
               std::to_string(r.height);
    }
    uint16_t depth = 24;
    std::vector<std::string> log;
    std::vector<std::vector<KSSegment>> segments;
};

class ColorRoles : public EngineTest {
protected:
    // Each source of a colour gets a pixel of its own, so the number that comes out names the
    // source: 0xD is the screen's light gray, 0xACC the accent colour and 0x411 the hilite colour.
    void SetUp() override {
        oldscreen = KSscreen;
        KSscreen = &screen;
        screen.lightgray.pixel = 0xD;
        oldlook = KSlookandfeel;
        KSlookandfeel = 4;
        oldaccent = KSaccentcolor;
        oldhilite = KShilitecolor;
        KSaccentcolor.pixel = 0xACC;
        KShilitecolor.pixel = 0x411;
    }
    void TearDown() override {
        KSscreen = oldscreen;
        KSlookandfeel = oldlook;
        KSaccentcolor = oldaccent;
        KShilitecolor = oldhilite;
        // The pattern test installs a hook of its own, and a fresh set of hooks removes it for the
        // tests that follow.
        KSobjecthooks = KSObjectHooks();
    }
    // The pixel a role resolves to from an object (0 for a pattern).
    uint32_t pixel(const KSObject& o, uint16_t role, bool reversed = false, bool hilite = false) {
        KSColor c;
        KSPixmap p = nullptr;
        int16_t x = 0, y = 0;
        // The object is passed twice, as the one asked and as the one drawn. Since 0 stands for a
        // pattern here, no colour in these tests may use pixel 0.
        return ksresolvecolor(o, role, reversed, hilite, c, p, x, y, dc, o) ? c.pixel : 0;
    }

    RecordingScreen screen;
    KSScreenBase* oldscreen = nullptr;
    uint16_t oldlook = 0;
    KSColor oldaccent, oldhilite;
    RecordingContext dc;
    // Members are built in the order they are declared, and each of these takes the address of its
    // owner, so an owner has to stand above what it owns.
    Thing stack{OT_STACK, nullptr};
    Thing card{OT_CARD, &stack, {10, 20, 300, 200}};
    Thing button{OT_BUTTON, &card, {50, 60, 100, 20}};
    Thing field{OT_FIELD, &card, {50, 90, 100, 20}};
};

TEST_F(ColorRoles, DefaultsWhenNoOwnerSetsOne) {
    // The chain now ends at the dispatcher, so the lookup climbs past the stack without finding a
    // colour and falls back to the defaults. Reversing swaps black and white there, and the hilite
    // default differs between a button and a field.
    stack.setparent(KSdispatcher);
    EXPECT_EQ(pixel(button, CR_FOREGROUND), 0xBu);
    EXPECT_EQ(pixel(button, CR_FOREGROUND, true), 0xFu);
    EXPECT_EQ(pixel(button, CR_TOP), 0xFu);
    EXPECT_EQ(pixel(button, CR_TOP, true), 0xBu);
    EXPECT_EQ(pixel(button, CR_BACKGROUND), 0xDu);
    EXPECT_EQ(pixel(button, CR_SHADOW), 0xBu);
    EXPECT_EQ(pixel(button, CR_HILITE), 0xACCu);
    EXPECT_EQ(pixel(field, CR_HILITE), 0x411u);
    EXPECT_EQ(pixel(field, CR_FOCUS), 0xACCu);
}

TEST_F(ColorRoles, OwnersAndDisabledObjects) {
    KSColor red = rgb(0xFFFF, 0, 0);
    red.pixel = 0x2ED;
    card.setcolor(CR_FOREGROUND, red);
    EXPECT_EQ(pixel(button, CR_FOREGROUND), 0x2EDu);

    // Disabled: gray over the owner's colour, but its own colour wins.
    button.setflag(true, F_DISABLED);
    // The card's colour is still set, but a disabled object that merely inherits it is drawn in
    // gray.
    EXPECT_EQ(pixel(button, CR_FOREGROUND), 0x6u);
    KSColor blue = rgb(0, 0, 0xFFFF);
    blue.pixel = 0xB1E;
    button.setcolor(CR_FOREGROUND, blue);
    EXPECT_EQ(pixel(button, CR_FOREGROUND), 0xB1Eu);

    // A colour never allocated does not count.
    KSColor unset;
    // This pixel value marks a colour without a cell. The lookup passes over it and goes on to the
    // card, whose 0x2ED comes out.
    unset.pixel = 0xFFFFFFFF;
    field.setcolor(CR_FOREGROUND, unset);
    EXPECT_EQ(pixel(field, CR_FOREGROUND), 0x2EDu);
}

TEST_F(ColorRoles, OpaqueHilitedObjects) {
    KSColor c;
    c.pixel = 0xCA4D;
    card.setcolor(CR_BORDER, c);
    button.setflag(true, F_OPAQUE);
    // An opaque, hilited button gets white instead of the light gray background, while its border
    // role still finds the card's colour.
    EXPECT_EQ(pixel(button, CR_BACKGROUND, false, true), 0xFu);
    EXPECT_EQ(pixel(button, CR_BORDER, false, true), 0xCA4Du);
    // Under Motif the hilite changes nothing.
    KSlookandfeel = 2;
    EXPECT_EQ(pixel(button, CR_BACKGROUND, false, true), 0xDu);
}

TEST_F(ColorRoles, PatternsAnchorAtTheirOwner) {
    KSPixmap tile = ksplaceholder<KSDrawable>();
    // Any image id yields the same placeholder here, which is enough to see that a pattern was
    // found and where it is anchored.
    KSobjecthooks.takepattern = [](uint32_t, KSObject*) { return ksplaceholder<KSDrawable>(); };
    card.setpattern(CR_BACKGROUND, 140);
    card.open();
    stack.setpattern(CR_HILITE, 141);
    stack.open();
    KSColor c;
    KSPixmap p = nullptr;
    int16_t x = 0, y = 0;
    // False means that a pattern was found and not a colour. Its origin is the card's corner at
    // 10,20, not the button's at 50,60, so the tiles line up across everything that inherits them.
    EXPECT_FALSE(ksresolvecolor(button, CR_BACKGROUND, false, false, c, p, x, y, dc, button));
    EXPECT_EQ(p, tile);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // The card has no hilite of its own, so the stack's pattern is used, anchored at the stack's
    // 0,0. No foreground is set for it, just the fill style.
    kssetforeground(button, dc, CR_HILITE, false, false);
    EXPECT_EQ(dc.log, (std::vector<std::string>{"style 2 pattern 0,0"}));
    card.close();
    stack.close();
}

// On one bit both roles would come out as 11 and the text would vanish into its background. The
// foreground is therefore changed to 10, which is 11 with its lowest bit turned, while the
// background keeps its pixel.
TEST_F(ColorRoles, OneBitForegroundNeverMatchesBackground) {
    dc.depth = 1;
    screen.lightgray.pixel = 0xB;  // the background falls on black
    kssetforeground(button, dc, CR_FOREGROUND, false, false);
    kssetforeground(button, dc, CR_BACKGROUND, false, false);
    EXPECT_EQ(dc.log, (std::vector<std::string>{"fg 10", "style 1", "fg 11", "style 1"}));
}

TEST_F(ColorRoles, EffectiveColourProperty) {
    stack.setparent(KSdispatcher);
    KSExecContext ep;
    // Without the effective flag just the button's own colour counts, and it has none. With the
    // flag, owners and then defaults are asked.
    ksgetcolorprop(&button, CR_FOREGROUND, false, ep);
    EXPECT_EQ(ep.getstring(), "");
    ksgetcolorprop(&button, CR_FOREGROUND, true, ep);
    EXPECT_EQ(ep.getstring(), "black");
    ksgetcolorprop(&button, CR_BACKGROUND, true, ep);
    EXPECT_EQ(ep.getstring(), "white");
    card.setcolor(CR_FOREGROUND, rgb(0xFFFF, 0, 0), "red");
    stack.setcolor(CR_BACKGROUND, rgb(0x0101, 0x0202, 0x0303));
    ksgetcolorprop(&button, CR_FOREGROUND, true, ep);
    EXPECT_EQ(ep.getstring(), "red");
    // The stack's colour has no name, so it is written as the high bytes of its channels, where
    // the card's colour above came back by name.
    ksgetcolorprop(&button, CR_BACKGROUND, true, ep);
    EXPECT_EQ(ep.getstring(), "1,2,3");
    EXPECT_EQ(kscolorsource(&button, CR_BACKGROUND, false, true), &stack);
    EXPECT_EQ(kscolorsource(&button, CR_BACKGROUND, true, true), nullptr);
}

TEST_F(ColorRoles, RingBevelIsAtMostHalfTheHeight) {
    // A thickness of 15 is cut to half the height of 20, which leaves ten rings. Each ring adds
    // two segments to either side, so entries 18 and 19 are the innermost.
    ksdraw3d(button, dc, {0, 0, 100, 20}, 0, 15);
    ASSERT_EQ(dc.segments.size(), 2u);
    EXPECT_EQ(dc.segments[0].size(), 20u);  // ten rings of bottom-right pairs
    EXPECT_EQ(dc.segments[1].size(), 20u);
    // The innermost ring.
    EXPECT_EQ(dc.segments[1][18], (KSSegment{9, 10, 9, 9}));
    EXPECT_EQ(dc.segments[0][19], (KSSegment{90, 10, 90, 10}));
    // The bottom-right in the bottom role first, then the top-left in the top role;
    // pressed, they swap.
    EXPECT_EQ(dc.log, (std::vector<std::string>{"fg 11", "style 1", "segments 20", "fg 15", "style 1",
                                                "segments 20"}));
    dc.log.clear();
    // Half of 3 is 1, so one ring is left of the two asked for. The state 2 means pressed, and
    // white now comes first, for the bottom right.
    ksdraw3d(button, dc, {0, 0, 100, 3}, 2, 2);
    EXPECT_EQ(dc.log, (std::vector<std::string>{"fg 15", "style 1", "segments 2", "fg 11", "style 1",
                                                "segments 2"}));
    dc.log.clear();
    // A height of 1 leaves no ring at all, and then not even a colour is set.
    ksdraw3d(button, dc, {0, 0, 100, 1}, 0, 2);
    EXPECT_TRUE(dc.log.empty());
}

TEST_F(ColorRoles, TwoPixelBevelOfTheLook) {
    // The rectangle ends at 39 across and 29 down. The light lines stop at 38 and 28, which leaves
    // the last row and column to the black line drawn at the end.
    ksdraw3d(button, dc, {10, 20, 30, 10}, 0, 2);
    EXPECT_EQ(dc.log, (std::vector<std::string>{
                          "fg 15", "style 1", "lines 10,28 10,20 38,20",  // top, light outside
                          "fg 13", "style 1", "lines 11,27 11,21 37,21",  // background
                          "fg 11", "style 1", "lines 11,28 38,28 38,21",  // bottom
                          "fg 11", "style 1", "lines 10,29 39,29 39,20",  // black
                      }));
    // Pressed under this look the inner bottom-right keeps the black before it.
    dc.log.clear();
    ksdraw3d(button, dc, {10, 20, 30, 10}, 2, 2);
    EXPECT_EQ(dc.log, (std::vector<std::string>{
                          "fg 11", "style 1", "lines 10,28 10,20 38,20",
                          "fg 11", "style 1", "lines 11,27 11,21 37,21",
                          "lines 11,28 38,28 38,21",
                          "fg 15", "style 1", "lines 10,29 39,29 39,20",
                      }));
}

TEST_F(ColorRoles, BordersAndShadows) {
    // A border of 2 is two outlines, each one pixel further in and so two smaller both ways: 10 by
    // 8, then 8 by 6.
    ksdrawborder(button, dc, {0, 0, 10, 8}, 2);
    EXPECT_EQ(dc.log, (std::vector<std::string>{"fg 11", "style 1", "rect 0,0,10,8", "rect 1,1,8,6"}));
    dc.log.clear();
    // The shadow stays inside the rectangle given. With an offset of 4 the bottom strip starts at
    // 4 and is 46 wide, so it ends at 50, and the right strip fills the last 4 columns in the same
    // way.
    ksdrawshadow(button, dc, {0, 0, 50, 30}, 4);
    EXPECT_EQ(dc.log, (std::vector<std::string>{"fg 11", "style 1", "fill 4,26,46,4", "fill 46,4,4,26"}));
    dc.log.clear();
    // A negative offset puts the strips at the top and left. The left one starts below the top one
    // and is 22 high, ending at 26, 4 short of the bottom.
    ksdrawshadow(button, dc, {0, 0, 50, 30}, -4);
    EXPECT_EQ(dc.log, (std::vector<std::string>{"fg 11", "style 1", "fill 0,0,46,4", "fill 0,4,4,22"}));
}

TEST_F(ColorRoles, StandardColoursAndStipple) {
    ksinitcolors();
    // Each standard colour takes one cell from the screen, and ksfreecolors() has to give the same
    // number back.
    EXPECT_EQ(screen.allocated, KS_NSTANDARDCOLORS);
    EXPECT_EQ(KSstandardcolors[1].blue, 0xFFFF);
    EXPECT_NE(KSgraystipple, nullptr);
    ksfreecolors();
    EXPECT_EQ(screen.freed, KS_NSTANDARDCOLORS);
}

}  // namespace

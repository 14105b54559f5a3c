// Magnify mode and the magnifier control: starting and ending the mode,
// painting through the enlarged view, dragging the magnified area, the
// dropper, the view's pixels, and the magnifier's record.
#include "controls/magnifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "object/controlclasses.h"
#include "object/propertytable.h"
#include "object/stream.h"
#include "script/keywordids.h"
#include "../graphics/paintfixture.h"

namespace {

// Adds a palette stack named "Magnify", whose card holds a magnifier of 256 by 256, and an image
// of 100 by 50. The expected numbers follow from a zoom of 8: the magnifier shows 256 / 8 = 32
// image pixels each way, and a view point divided by 8 and added to the origin of KSmagrect gives
// the image pixel.
class Magnifier : public PaintFixture {
protected:
    // The palette is left closed here, since starting the mode is what has to open it. The image
    // sits at (0, 0), so card points and points of big are the same numbers in the tests.
    void SetUp() override {
        PaintFixture::SetUp();
        palette = new KSStack();
        palette->setname(KSString("Magnify"));
        KSdispatcher->appendstack(palette);
        KSCard* c = palette->newcard();
        palette->setrect({0, 0, 256, 256});
        c->resize(256, 256);
        magnifier = new KSMagnify();
        magnifier->setname(KSString("lens"));
        magnifier->setparent(c);
        magnifier->setrect({0, 0, 256, 256});
        magnifier->attach(ATTACH_NEW);
        big = addimage({0, 0, 100, 50});
    }
    // The mode has to end while the image and the palette still exist, so this comes before the
    // base class takes its objects down.
    void TearDown() override {
        if (KSmagnifiedimage) static_cast<KSImage*>(KSmagnifiedimage)->endmag(true);
        PaintFixture::TearDown();
    }

    // Command-click with the pencil at a point of the image.
    void toggle(KSImage* i, int16_t x, int16_t y) {
        KScurtool = TOOL_PENCIL;
        KSmodifierstate = PAINT_COMMAND;
        move(int16_t(i->getrect().x + x), int16_t(i->getrect().y + y));
        press();
        release();
        KSmodifierstate = 0;
    }
    std::string prop(KSObject* o, uint32_t which) {
        KSExecContext ep;
        EXPECT_TRUE(o->getprop(0, which, ep, KSString(), false));
        return ep.gettext().str();
    }

    KSStack* palette = nullptr;
    KSMagnify* magnifier = nullptr;
    KSImage* big = nullptr;
};

TEST_F(Magnifier, StartSizesThePaletteAndPlacesTheAreaInsideTheVisibleImage) {
    EXPECT_EQ(KSmagnifier, nullptr) << "a magnifier counts once its palette is open";
    toggle(big, 50, 25);
    ASSERT_EQ(KSmagnifiedimage, big);
    EXPECT_EQ(KSmagnifier, magnifier);
    EXPECT_TRUE(big->getstate(IS_MAGNIFY));
    // The largest palette is the whole image enlarged: 100 * 8 by 50 * 8.
    EXPECT_EQ(prop(palette, P_MAX_WIDTH), "800");
    EXPECT_EQ(prop(palette, P_MAX_HEIGHT), "400");
    EXPECT_EQ(palette->getrect().width, 256);
    EXPECT_EQ(palette->getrect().height, 256);
    // The area is centred on the click: 50 - 16 = 34 and 25 - 16 = 9.
    EXPECT_EQ(KSmagrect, (KSRectangle{34, 9, 32, 32}));
    EXPECT_NE(palette->getopened(), 0);

    struct Case {
        const char* what;
        KSRectangle image;
        KSPoint click;
        KSRectangle area;
    };
    // Centring alone would give (-11, -11) for the first click, which is held at 0, and (79, 29)
    // for the second, held at 100 - 32 = 68 and 50 - 32 = 18. In the third, 45 - 16 = 29 is held
    // at 18, because 50 columns of the image are visible and 50 - 32 = 18.
    const Case cases[] = {
        {"near the top left", {0, 0, 100, 50}, {5, 5}, {0, 0, 32, 32}},
        {"near the bottom right", {0, 0, 100, 50}, {95, 45}, {68, 18, 32, 32}},
        {"the image half off the card", {350, 0, 100, 50}, {45, 25}, {18, 9, 32, 32}},
    };
    for (const Case& c : cases) {
        KSImage* i = addimage(c.image);
        toggle(i, c.click.x, c.click.y);
        EXPECT_EQ(KSmagnifiedimage, i) << c.what;
        EXPECT_EQ(KSmagrect, c.area) << c.what;
        EXPECT_FALSE(big->getstate(IS_MAGNIFY)) << c.what << ": one image at a time";
        // Ended here so that the next round's click starts the mode afresh.
        i->endmag(false);
    }
}

TEST_F(Magnifier, ASecondCommandClickEndsTheModeAndClosesThePalette) {
    toggle(big, 50, 25);
    ASSERT_TRUE(big->getstate(IS_MAGNIFY));
    toggle(big, 50, 25);
    EXPECT_FALSE(big->getstate(IS_MAGNIFY));
    EXPECT_EQ(KSmagnifiedimage, nullptr);
    EXPECT_EQ(palette->getopened(), 0);
    EXPECT_EQ(KSmagnifier, nullptr);
    // Nothing was painted by either click.
    EXPECT_EQ(pixel(50, 25, big), CLEAR);
}

TEST_F(Magnifier, TheMagnifyPropertyStartsAtTheCentreAndEndsWithThePalette) {
    EXPECT_TRUE(big->setsprop(P_MAGNIFY, KSString("true")));
    EXPECT_TRUE(big->getstate(IS_MAGNIFY));
    // No click gives a point here, so the middle of the image, (50, 25), is used, with the same
    // area as a click there.
    EXPECT_EQ(KSmagrect, (KSRectangle{34, 9, 32, 32}));
    EXPECT_EQ(prop(big, P_MAGNIFY), "true");
    EXPECT_TRUE(big->setsprop(P_MAGNIFY, KSString("false")));
    EXPECT_FALSE(big->getstate(IS_MAGNIFY));
    EXPECT_EQ(palette->getopened(), 0);
}

TEST_F(Magnifier, PointsOfTheEnlargedViewMapToImagePixels) {
    toggle(big, 50, 25);
    EXPECT_TRUE(magnifier->mfocus(17, 9));
    // Division drops the remainder: 17 / 8 is 2 and 9 / 8 is 1.
    EXPECT_EQ(big->getmousepoint(), (KSPoint{int16_t(34 + 2), int16_t(9 + 1)}));
}

TEST_F(Magnifier, PaintingInTheMagnifierPaintsTheImage) {
    toggle(big, 50, 25);
    KScurtool = TOOL_PENCIL;
    // View point (19, 24) is square (2, 3), image pixel (36, 12). The drag ends at (48, 31),
    // square (6, 3), image pixel (40, 12), so five pixels of row 12 are painted.
    magnifier->mfocus(2 * 8 + 3, 3 * 8);
    EXPECT_TRUE(magnifier->mdown(1));
    magnifier->mfocus(6 * 8, 3 * 8 + 7);
    EXPECT_TRUE(magnifier->mup(1));
    EXPECT_EQ(row(12, 35, 41, big), ".BBBBB.");
    EXPECT_FALSE(big->getstate(IS_TOOL));
}

TEST_F(Magnifier, APolygonInTheMagnifierEndsOpenOnItsFirstVertex) {
    toggle(big, 50, 25);
    KScurtool = TOOL_POLYGON;
    // Takes squares of the view, not image pixels: (20, 2) is image pixel (54, 11).
    auto click = [&](int16_t x, int16_t y) {
        magnifier->mfocus(int16_t(x * 8), int16_t(y * 8));
        magnifier->mdown(1);
        magnifier->mup(1);
    };
    click(2, 2);
    click(20, 2);
    // Each vertex keeps the drawing so far: the next rubber band does not
    // take the first edge back.
    magnifier->mfocus(10 * 8, 25 * 8);
    EXPECT_EQ(pixel(34 + 10, 9 + 2, big), BLUE);
    click(20, 20);
    EXPECT_TRUE(big->getstate(IS_POLYGON));
    // A click on the first vertex ends the polygon instead of adding a vertex.
    click(2, 2);
    EXPECT_FALSE(big->getstate(IS_POLYGON));
    EXPECT_EQ(pixel(34 + 10, 9 + 2, big), BLUE);
    EXPECT_EQ(pixel(34 + 20, 9 + 10, big), BLUE);
    // No closing point was added, and the last rubber band is taken back:
    // the diagonal to the start is not drawn.
    EXPECT_EQ(pixel(34 + 11, 9 + 11, big), CLEAR);
}

TEST_F(Magnifier, APressInTheFrameBandDragsTheAreaAndOneFartherOutPaints) {
    toggle(big, 50, 25);
    KScurtool = TOOL_PENCIL;
    // Four pixels left of the area: in the band.
    move(int16_t(34 - 4), 20);
    // The press takes hold of the area, which then moves by the pointer's distance from here: 10
    // to the left turns 34 into 24. At -40 the pointer is 70 away, and 34 - 70 is held at 0.
    press();
    EXPECT_TRUE(big->getstate(IS_MAG_DRAG));
    move(int16_t(34 - 4 - 10), 20);
    EXPECT_EQ(KSmagrect, (KSRectangle{24, 9, 32, 32}));
    // Dragged past the image's left edge, the area stops there.
    move(-40, 20);
    EXPECT_EQ(KSmagrect, (KSRectangle{0, 9, 32, 32}));
    release();
    EXPECT_FALSE(big->getstate(IS_MAG_DRAG));
    EXPECT_TRUE(big->getstate(IS_MAGNIFY));
    // The pencil was the current tool during the drag, so an empty row shows that the drag did not
    // paint.
    EXPECT_EQ(row(20, 0, 99, big), std::string(100, '.'));
    // Beyond the band the pencil paints.
    move(50, 45);
    press();
    release();
    EXPECT_EQ(pixel(50, 45, big), BLUE);
}

// A red pixel is painted at (40, 20) first, and the pen is then set to blue, so that red can come
// back only through the dropper.
TEST_F(Magnifier, TheDropperPicksTheColourUnderThePointer) {
    KSpencolor = color(RED);
    KSImage* i = big;
    KScurtool = TOOL_PENCIL;
    move(40, 20);
    press();
    release();
    // Set by name: the picked colour replaces the name too.
    ASSERT_TRUE(kswritecolorsetting(P_PEN_COLOR, KSpencolor, KSString("blue")));
    toggle(i, 50, 25);
    logcard({"colorChanged"});
    KScurtool = TOOL_DROPPER;
    // The added 5 lands inside the pixel's square: (53, 93) divided by 8 is (6, 11), which the
    // area's origin (34, 9) turns into (40, 20).
    magnifier->mfocus(int16_t((40 - 34) * 8 + 5), int16_t((20 - 9) * 8 + 5));
    EXPECT_TRUE(magnifier->mdown(1));
    magnifier->mup(1);
    EXPECT_EQ(KSpencolor.red, 0xFFFF);
    EXPECT_EQ(KSpencolor.blue, 0);
    KSExecContext ep;
    ksreadcolorsetting(P_PEN_COLOR, KSpencolor, ep);
    // The setting reads as numbers after the pick; a leftover name would still read "blue"
    // although the colour had changed.
    EXPECT_EQ(ep.gettext().str(), "255,0,0");
    EXPECT_EQ(trace(), "card:colorChanged|");
}

// The timer message is delivered by hand, so no real time has to pass. One tick moves the dash
// phase on by one, going from 7 back to 0, and also checks whether the current tool still fits the
// mode.
TEST_F(Magnifier, TheTimerEndsTheModeForAToolThatCannotWorkInTheMagnifier) {
    toggle(big, 50, 25);
    int8_t phase = KSdashphase;
    KScurtool = TOOL_PENCIL;
    big->timer(KSmagtimermessage, nullptr);
    EXPECT_EQ(KSdashphase, int8_t((phase + 1) & 7));
    EXPECT_TRUE(big->getstate(IS_MAGNIFY));
    KScurtool = 4;  // button
    big->timer(KSmagtimermessage, nullptr);
    EXPECT_FALSE(big->getstate(IS_MAGNIFY));
    EXPECT_EQ(palette->getopened(), 0);
}

TEST_F(Magnifier, TheViewShowsEachImagePixelAsASquare) {
    KSpencolor = color(RED);
    KScurtool = TOOL_PENCIL;
    // Painted before the mode starts, so the pencil works on the plain image and the view has to
    // fetch the pixel from it.
    move(36, 12);
    press();
    release();
    toggle(big, 50, 25);
    KSContext* dc = KSscreen->createoffscreencontext(256, 256, false, false);
    ASSERT_NE(dc, nullptr);
    magnifier->draw(dc, {0, 0, 256, 256}, false);
    KSBitmap* b = dc->lockbitmap();
    // Image pixel (36, 12) is view square (2, 3): 16..23 by 24..31.
    auto at = [&](int x, int y) { return KSscreen->getpixel(b, x, y) & 0xFFFFFF; };
    // Two opposite corners of the square must be red and the neighbours to the left, right and
    // below must not, which catches a view that is off by one or scaled wrongly.
    EXPECT_EQ(at(16, 24), RED);
    EXPECT_EQ(at(23, 31), RED);
    EXPECT_NE(at(15, 24), RED);
    EXPECT_NE(at(24, 24), RED);
    EXPECT_NE(at(16, 32), RED);
    dc->unlockbitmap(b);
    KSscreen->freecontext(dc);
}

TEST_F(Magnifier, WithoutAMagnifiedImageItDrawsNothingAndIgnoresThePointer) {
    EXPECT_FALSE(magnifier->mfocus(10, 10));
    EXPECT_FALSE(magnifier->mdown(1));
    EXPECT_FALSE(magnifier->mup(1));
    EXPECT_FALSE(magnifier->doubledown(1));
    EXPECT_FALSE(magnifier->kfocusnext(true));
    EXPECT_FALSE(magnifier->kfocusprev(true));
    KSContext* dc = KSscreen->createoffscreencontext(16, 16, false, false);
    magnifier->draw(dc, {0, 0, 16, 16}, false);
    KSBitmap* b = dc->lockbitmap();
    // The new context still reads 0, so draw left it untouched.
    EXPECT_EQ(KSscreen->getpixel(b, 5, 5), 0u);
    dc->unlockbitmap(b);
    KSscreen->freecontext(dc);
}

TEST_F(Magnifier, EndingTheModeRedrawsTheFrameBandWhereItReachesPastTheImage) {
    // An image that keeps the areas it is asked to redraw.
    struct Watched : KSImage {
        std::vector<KSRectangle> areas;
        void redraw(const KSRectangle& r) override {
            areas.push_back(r);
            KSImage::redraw(r);
        }
    };
    auto* i = new Watched();
    i->setparent(card);
    i->setrect({100, 200, 40, 40});
    i->attach(ATTACH_NEW);
    i->reopen();
    images.push_back(i);
    toggle(i, 20, 20);
    ASSERT_EQ(KSmagrect, (KSRectangle{4, 4, 32, 32}));
    // Forget what starting the mode redrew; the check is about what ending it asks for.
    i->areas.clear();
    i->endmag(false);
    ASSERT_FALSE(i->areas.empty());
    // The area lies at (104, 204) on the card. A band of 8 on each side makes it 48 by 48 from
    // (96, 196), which reaches 4 pixels past the image all round.
    EXPECT_EQ(i->areas.back(), (KSRectangle{96, 196, 48, 48}));
}

TEST_F(Magnifier, ClosingTheMagnifierEndsMagnifyMode) {
    toggle(big, 50, 25);
    ASSERT_TRUE(big->getstate(IS_MAGNIFY));
    palette->close();
    EXPECT_FALSE(big->getstate(IS_MAGNIFY));
    EXPECT_EQ(KSmagnifiedimage, nullptr);
    EXPECT_EQ(KSmagnifier, nullptr);
}

// The tag is the record's first byte and is read by the caller, which hands it to ksloadcontrol;
// the stream must then stand just after it. The loaded control belongs to the test, which deletes
// it.
TEST_F(Magnifier, TheRecordIsTheTagAndTheObjectPart) {
    KSStream* s = KSStream::memory();
    ASSERT_EQ(kssavecontrol(*magnifier, *s), IO_NORMAL);
    std::string data(s->data().view());
    KSStream::close(s);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(uint8_t(data[0]), TAG_MAGNIFY);

    KSStream* in = KSStream::fakeopen(KSString(data));
    uint8_t tag = 0;
    KSIO::read_uint1(tag, *in);
    // Starts as an error so that the loader itself has to report success; the cut record below
    // starts from IO_NORMAL for the opposite reason.
    KSIOStatus st = IO_ERROR;
    KSControl* back = ksloadcontrol(tag, *card, *in, "2.7", st);
    KSStream::close(in);
    ASSERT_EQ(st, IO_NORMAL);
    ASSERT_NE(dynamic_cast<KSMagnify*>(back), nullptr);
    EXPECT_EQ(back->getname().str(), "lens");
    EXPECT_EQ(back->getrect(), magnifier->getrect());
    delete back;

    // A record cut short is an error, not a magnifier.
    std::string half = data.substr(1, data.size() / 2);
    KSStream* cut = KSStream::fakeopen(KSString(half));
    st = IO_NORMAL;
    EXPECT_EQ(ksloadcontrol(TAG_MAGNIFY, *card, *cut, "2.7", st), nullptr);
    EXPECT_NE(st, IO_NORMAL);
    KSStream::close(cut);
}

TEST_F(Magnifier, AStackFileWithAMagnifierSavesAndLoads) {
    char tmpl[] = "/tmp/wmmagXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string path = dir + "/pal.wnt";
    ASSERT_EQ(KSdispatcher->savestack(palette, KSString(path)), LOAD_DONE);
    palette->close();
    // The saved stack leaves the dispatcher and is deleted before loading, so whatever comes back
    // was read from the file.
    KSdispatcher->removestack(palette);
    delete palette;
    palette = nullptr;
    KSStack* back = nullptr;
    ASSERT_EQ(KSdispatcher->loadfile(KSString(path), back), LOAD_DONE);
    ASSERT_NE(back, nullptr);
    auto* m = dynamic_cast<KSMagnify*>(back->getcontrols());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getname().str(), "lens");
    EXPECT_EQ(m->getrect(), (KSRectangle{0, 0, 256, 256}));
    // The file goes first, because a directory can be removed only when it is empty.
    std::remove(path.c_str());
    std::remove(dir.c_str());
}

} // namespace

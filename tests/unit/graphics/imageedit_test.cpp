// Editing an image with the pointer, as a user does it: a stack open in a
// headless window, presses, moves and releases through the dispatcher's
// window-event entry points; then the image's pixels and mask are read.
// The select tool's rectangle, dragging the floating selection, paste,
// select all with flip and undo, rotation, the edit commands, the brush
// shapes, and the pattern cache.
#include "graphics/image.h"

#include <functional>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/graphic.h"
#include "graphics/imagecoders.h"
#include "graphics/imageedit.h"
#include "graphics/patterncache.h"
#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "platform/screendevice.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/textconvert.h"
#include "script/variable.h"
#include "../enginefixture.h"
#include "../nullcontext.h"

namespace {

using Pixels = std::vector<uint32_t>;
// What shown() reads for a cleared pixel. The top byte is masked off there, so this has none.
constexpr uint32_t WHITE = 0xFFFFFF;

// The headless screen outlives the engine state, so that the stacks, the
// undo list and the clipboard free their pixmaps through it at the end.
struct HeadlessScreen {
    // Only creates the device. It becomes KSscreen in SetUp, after the member below has noted the
    // screen that was there before.
    HeadlessScreen() : device(std::make_unique<KSScreenDC>(std::make_unique<KSHeadlessDisplay>())) {}
    ~HeadlessScreen() {
        // The global is restored before the device is freed, so it never points at a dead screen.
        KSscreen = previous;
        device.reset();
    }
    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = KSscreen;
};

// The order of the bases matters: HeadlessScreen comes first, so it is built before EngineTest and
// destroyed after it.
class ImageEdit : public HeadlessScreen, public EngineTest {
protected:
    void SetUp() override {
        // The screen is installed and opened before the first stack is made, since opening and
        // realizing the stack's window go through it.
        KSscreen = device.get();
        device->open();
        stack = new KSStack();
        stack->setname(KSString("paint"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        card->resize(200, 150);
        stack->setrect({0, 0, 200, 150});
        stack->openrect(WM_TOPLEVEL);
        stack->realize();
        device->openwindow(stack->getwindow(), false);
        window = stack->getwindow();
        KSdefaultstack = stack;
        // The tool, button and modifier state are globals that outlive a test, so each test starts
        // from known values.
        KScurtool = TOOL_BROWSE;
        KSoldtool = 0;
        KSbuttonstate = 0;
        KSmodifierstate = 0;
        KSrightpaint = 0;
        KSgrid = 0;
        KScentered = false;
    }
    void TearDown() override {
        // A selection still floating is put down first, while its image and the screen exist. The
        // shared edit and undo pixmaps are freed only after that.
        if (KSselectionimage) KSselectionimage->endedit();
        for (KSPixmap* p : {&KSeditimage, &KSeditmask, &KSundoimage, &KSundomask}) KSscreen->freepixmap(*p);
        if (KSundos) KSundos->freestate();
        if (KSclipboard) KSclipboard->clear();
        KSImage::freepaintglobals();
        KScurtool = TOOL_BROWSE;
        KSoldtool = 0;
        KSmodifierstate = 0;
        KSbuttonstate = 0;
        KSrightpaint = 0;
        KScentered = false;
        KSdashphase = 0;
    }

    // An image on the card showing w x h pixels, row by row.
    KSImage* addimage(int16_t x, int16_t y, uint16_t w, uint16_t h, const Pixels& p, const char* name = "img") {
        auto* i = new KSImage();
        i->setname(KSString(name));
        i->setparent(card);
        i->setrect({x, y, w, h});
        i->attach(ATTACH_NEW);
        // Set a second time so that the image has the asked position and size whatever attaching
        // it as a new object did to them.
        i->setrect({x, y, w, h});
        i->setflag(true, F_TRUE_COLOR);
        KSBitmap* b = ksnewbitmap(32, w, h, 0);
        for (uint16_t r = 0; r < h; r++)
            for (uint16_t c = 0; c < w; c++) KSscreen->setpixel(b, c, r, p[size_t(r) * w + c]);
        // Turns the bitmap into the image's stored data. The bitmap stays with this helper, which
        // frees it, and the image is opened only once it has data to show.
        i->compress(b, true, false);
        KSscreen->destroyimage(b);
        i->openimage();
        return i;
    }
    // Pixels numbered 1, 2, 3 ... row by row.
    static Pixels counting(uint16_t w, uint16_t h) {
        Pixels p(size_t(w) * h);
        for (size_t k = 0; k < p.size(); k++) p[k] = uint32_t(k + 1);
        return p;
    }
    // Reads the pixmap on show and not the stored data, so a selection still floating may not be
    // in it. The top byte is dropped, which keeps alpha out of the comparisons.
    static Pixels shown(KSImage* i) {
        KSBitmap* b = KSscreen->getimage(i->imagepixmap, 0, 0, i->getrect().width, i->getrect().height);
        Pixels p;
        for (uint16_t y = 0; y < b->height; y++)
            for (uint16_t x = 0; x < b->width; x++) p.push_back(KSscreen->getpixel(b, x, y) & 0xFFFFFF);
        KSscreen->destroyimage(b);
        return p;
    }
    // The mask, a row a line, '1' opaque (an image without one is made
    // opaque, as painting does).
    static std::string mask(KSImage* i) {
        // Reopening is what gives an image without a mask its opaque one, so the pixmap read next
        // exists.
        i->reopen();
        KSBitmap* b = KSscreen->getimage(i->maskpixmap, 0, 0, i->getrect().width, i->getrect().height);
        std::string s;
        for (uint16_t y = 0; y < b->height; y++) {
            for (uint16_t x = 0; x < b->width; x++) s += KSscreen->getpixel(b, x, y) ? '1' : '0';
            s += '\n';
        }
        KSscreen->destroyimage(b);
        return s;
    }
    // Takes the layout that mask() returns: each row is w characters and a line end, so pixel (x,
    // y) is at y * (w + 1) + x.
    static void setmask(KSImage* i, const std::string& rows) {
        i->reopen();
        uint16_t w = i->getrect().width, h = i->getrect().height;
        KSBitmap* b = ksnewbitmap(1, w, h, 0);
        for (uint16_t y = 0; y < h; y++)
            for (uint16_t x = 0; x < w; x++)
                if (rows[size_t(y) * (w + 1) + x] == '1') KSscreen->setpixel(b, x, y, 1);
        KSscreen->putimage(i->maskpixmap, b, 0, 0, 0, 0, w, h);
        KSscreen->destroyimage(b);
        // The image keeps its mask twice, as a pixmap and as bits. Both must be replaced together,
        // or later edits would work from the old bits.
        KSscreen->destroyimage(i->maskbits);
        i->maskbits = KSscreen->getimage(i->maskpixmap, 0, 0, w, h);
    }

    // Sets the global pointer position and stack as well as telling the dispatcher. A press or
    // release has no coordinates of its own, so it happens where the last move ended.
    void move(int16_t x, int16_t y) {
        KSmousex = x;
        KSmousey = y;
        KSmousestack = stack;
        KSdispatcher->wmfocus(window, x, y);
    }
    void press(uint16_t which = 1) {
        // Button n is bit n - 1, so button 3 is the value 4. The state changes before the event is
        // sent, and release() clears the bit in the same order.
        KSbuttonstate = uint16_t(KSbuttonstate | (1u << (which - 1)));
        KSdispatcher->wmdown(window, which);
    }
    void release(uint16_t which = 1) {
        KSbuttonstate = uint16_t(KSbuttonstate & ~(1u << (which - 1)));
        KSdispatcher->wmup(window, which);
    }
    void drag(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
        move(x1, y1);
        press();
        move(x2, y2);
        release();
    }
    // Goes through the same call as a tool change from a script, with its side effects such as
    // dropping the selection. Assigning KScurtool, as other tests do, has none of them.
    static void choose(uint32_t tool) {
        KSExecContext ep;
        kschoosetool(ep, tool, 0, 0);
    }
    static std::string trace() {
        // The global may not exist if no handler has run, and the trace is then empty.
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSWindow window = nullptr;
};

// ---- the select tool ---------------------------------------------------------------------

TEST_F(ImageEdit, TheSelectToolMarksTheRectangleBetweenPressAndPointer) {
    // The image starts at (10, 10), so a press at (15, 15) is its pixel (5, 5). The expected
    // rectangles are in the image's own coordinates.
    KSImage* img = addimage(10, 10, 20, 20, Pixels(400, 7));
    struct Case {
        const char* what;
        uint16_t mods;
        bool centered;
        int16_t px, py, mx, my;
        // Both corners count, so pressing at 15 and letting go at 20 gives 20 - 15 + 1 = 6
        // columns. Centred, a pointer 3 right and 2 below the press gives 2 * 3 + 1 = 7 by 2 * 2 +
        // 1 = 5.
        KSRectangle selected;
    } cases[] = {
        {"down and right, corners included", 0, false, 15, 15, 20, 18, {5, 5, 6, 4}},
        {"up and left", 0, false, 20, 18, 15, 15, {5, 5, 6, 4}},
        {"shift: the longer side cut to the shorter", MS_SHIFT, false, 15, 15, 25, 18, {5, 5, 4, 4}},
        {"centred on the press", 0, true, 15, 15, 18, 17, {2, 3, 7, 5}},
        {"clipped to the image", 0, false, 12, 12, 40, 5, {2, 0, 18, 3}},
    };
    KScurtool = PT_SELECT;
    for (const Case& c : cases) {
        KSmodifierstate = c.mods;
        KScentered = c.centered;
        drag(c.px, c.py, c.mx, c.my);
        EXPECT_EQ(KSselectionimage, img) << c.what;
        EXPECT_EQ(KSselectrect, c.selected) << c.what;
        // Ends the selection before the next case. Otherwise a press inside the old rectangle
        // would drag it instead of starting a new one.
        img->endedit();
    }
}

TEST_F(ImageEdit, AClickWithoutDragLeavesNoSelection) {
    KSImage* img = addimage(10, 10, 20, 20, Pixels(400, 7));
    KScurtool = PT_SELECT;
    // As both corners count, a press and release on one point is a 1 x 1 rectangle, which is
    // dropped as too small.
    drag(15, 15, 15, 15);
    EXPECT_EQ(KSselectionimage, nullptr);
    EXPECT_FALSE(img->getstate() & IS_SELECTION);
    // Two pixels wide is still too small.
    drag(15, 15, 16, 20);
    EXPECT_EQ(KSselectionimage, nullptr);
}

TEST_F(ImageEdit, DraggingTheSelectionMovesItsPixelsAndClearsTheirPlace) {
    struct Case {
        const char* what;
        uint16_t mods;
        // In the first case, 1, 2, 3 move from columns 0 to 2 to columns 2 to 4 and cover 3, 4, 5.
        // Columns 0 and 1 turn white and transparent. The copy leaves 1 and 2 where they were.
        Pixels pixels;  // 6 x 4 after the selection is dropped
        std::string mask;
    } cases[] = {
        {"a drag lifts the pixels out",
         0,
         {WHITE, WHITE, 1, 2, 3, 6, WHITE, WHITE, 7, 8, 9, 12, WHITE, WHITE, 13, 14, 15, 18, 19, 20, 21, 22, 23, 24},
         "001111\n001111\n001111\n111111\n"},
        {"a command-drag drags a copy",
         MS_COMMAND,
         {1, 2, 1, 2, 3, 6, 7, 8, 7, 8, 9, 12, 13, 14, 13, 14, 15, 18, 19, 20, 21, 22, 23, 24},
         "111111\n111111\n111111\n111111\n"},
    };
    for (const Case& c : cases) {
        KSImage* img = addimage(10, 10, 6, 4, counting(6, 4));
        KScurtool = PT_SELECT;
        drag(10, 10, 12, 12);
        ASSERT_EQ(KSselectrect, (KSRectangle{0, 0, 3, 3})) << c.what;
        KSmodifierstate = c.mods;
        // The press is on pixel (1, 1), inside the selection, so this moves it by two columns
        // instead of marking a new one. The modifier is held for this drag alone.
        drag(11, 11, 13, 11);
        KSmodifierstate = 0;
        EXPECT_EQ(KSselectrect, (KSRectangle{2, 0, 3, 3})) << c.what;
        EXPECT_TRUE(img->getstate() & IS_PAINTING) << c.what;
        // Choosing another tool drops the selection into the picture.
        choose(TOOL_BROWSE);
        EXPECT_EQ(KSselectionimage, nullptr) << c.what;
        EXPECT_EQ(shown(img), c.pixels) << c.what;
        EXPECT_EQ(mask(img), c.mask) << c.what;
        // The image is taken off the card before it is deleted, so that the next case starts with
        // no other image under the pointer.
        ASSERT_TRUE(img->del());
        delete img;
    }
}

TEST_F(ImageEdit, ASelectionStopsAtTheEdgeAndFollowsAgainFromWhereItStuck) {
    addimage(10, 10, 20, 20, Pixels(400, 7));
    KScurtool = PT_SELECT;
    drag(10, 10, 13, 13);
    ASSERT_EQ(KSselectrect, (KSRectangle{0, 0, 4, 4}));
    move(11, 11);
    // The press takes hold of the selection at its pixel (1, 1). Its left edge then wants to be
    // one less than the pointer's column in the image.
    press();
    move(8, 11);
    EXPECT_EQ(KSselectrect.x, 0);
    move(10, 11);  // back towards the image, not yet past where it stuck
    // The pointer is at image column 0, which would put the left edge at -1, so it stays at 0.
    EXPECT_EQ(KSselectrect.x, 0);
    move(13, 11);
    // Image column 3 less the grip of 1 gives 2. The distance moved while stuck is not added up,
    // or the edge would lag behind the pointer.
    EXPECT_EQ(KSselectrect.x, 2);
    move(60, 60);  // far beyond the bottom right
    // The furthest position is the image's size less the selection's, 20 - 4 = 16 both ways.
    EXPECT_EQ(KSselectrect, (KSRectangle{16, 16, 4, 4}));
    release();
}

TEST_F(ImageEdit, OnlyTheSelectionsOpaquePixelsChangeThePicture) {
    KSImage* img = addimage(10, 10, 6, 4, counting(6, 4));
    // The one transparent pixel is (1, 1), in the middle of the 3 x 3 area selected next. Moved
    // three columns it lies over (4, 1), whose number is 11.
    setmask(img, "111111\n101111\n111111\n111111\n");
    KScurtool = PT_SELECT;
    drag(10, 10, 12, 12);
    drag(11, 11, 14, 11);  // three to the right
    choose(TOOL_BROWSE);
    // (4, 1) was under the selection's transparent pixel: it keeps its own.
    EXPECT_EQ(shown(img), (Pixels{WHITE, WHITE, WHITE, 1, 2, 3, WHITE, WHITE, WHITE, 7, 11, 9, WHITE, WHITE, WHITE,
                                  13, 14, 15, 19, 20, 21, 22, 23, 24}));
    // The mask follows the same rule: (4, 1) stays opaque although a transparent pixel was laid
    // over it, while the place left behind becomes transparent.
    EXPECT_EQ(mask(img), "000111\n000111\n000111\n111111\n");
}

TEST_F(ImageEdit, TheBorderStepsThroughEightDashPhasesOnTheTimer) {
    KSImage* img = addimage(10, 10, 20, 20, Pixels(400, 7));
    KScurtool = PT_SELECT;
    drag(10, 10, 15, 15);
    std::vector<int> phases;
    for (int k = 0; k < 9; k++) {
        // The timer is called directly, so the test needs no waiting. Nine calls are one more than
        // the eight phases, which shows the step from 7 to 0 and on to 1.
        img->timer(KSimageframemessage, nullptr);
        phases.push_back(KSdashphase);
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1}));
}

// ---- paste, select all, flip and undo ----------------------------------------------------

TEST_F(ImageEdit, PasteCentresAFloatingSelectionAndAClickOutsideRestoresTheTool) {
    KSImage* source = addimage(150, 120, 10, 10, Pixels(100, 5), "source");
    KSImage* img = addimage(0, 0, 100, 50, Pixels(5000, 9));
    img->pasteselection(source);
    EXPECT_EQ(KSselectionimage, img);
    // Centred means half the difference of the sizes: (100 - 10) / 2 = 45 and (50 - 10) / 2 = 20.
    EXPECT_EQ(KSselectrect, (KSRectangle{45, 20, 10, 10}));
    EXPECT_EQ(KScurtool, uint32_t(PT_SELECT));
    EXPECT_TRUE(img->getstate() & IS_PAINTING);
    // (5, 5) is outside the pasted area. The click drops the selection into the picture and brings
    // back the browse tool that was current before the paste.
    move(5, 5);
    press();
    release();
    EXPECT_EQ(KSselectionimage, nullptr);
    EXPECT_EQ(KScurtool, uint32_t(TOOL_BROWSE));
    Pixels p = shown(img);
    // Two opposite corners of the pasted area, (45, 20) and (54, 29), have the source's colour,
    // and the pixel just above the first keeps the image's 9.
    EXPECT_EQ(p[size_t(20) * 100 + 45], 5u);
    EXPECT_EQ(p[size_t(29) * 100 + 54], 5u);
    EXPECT_EQ(p[size_t(19) * 100 + 45], 9u);
}

TEST_F(ImageEdit, AfterADrawnSelectionAClickOutsideStartsAnother) {
    // The tool chosen before the select tool is not one to go back to.
    addimage(10, 10, 20, 20, Pixels(400, 7));
    // Chosen through choose() and not by assignment, because the tool change itself is what might
    // leave an earlier tool to return to.
    choose(PT_SELECT);
    drag(10, 10, 15, 15);
    // The press is on image pixel (10, 10), outside the first selection, which ends at (5, 5). The
    // same press both drops the old selection and begins the next.
    drag(20, 20, 25, 24);
    EXPECT_EQ(KScurtool, uint32_t(PT_SELECT));
    EXPECT_EQ(KSselectrect, (KSRectangle{10, 10, 6, 5}));
}

TEST_F(ImageEdit, UndoAfterSelectAllAndFlipSwapsTheFlipInAndOut) {
    KSImage* img = addimage(10, 10, 3, 2, counting(3, 2));
    img->selectall();
    EXPECT_EQ(KSselectrect, (KSRectangle{0, 0, 3, 2}));
    img->flipsel(true);
    const Pixels flipped = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(shown(img), flipped);
    // Undo swaps the current state with the saved one, so a second call acts as a redo and brings
    // the flip back.
    ASSERT_TRUE(KSundos->undo());
    EXPECT_EQ(shown(img), counting(3, 2));
    ASSERT_TRUE(KSundos->undo());
    EXPECT_EQ(shown(img), flipped);
    // True mirrored left to right, false turns top to bottom. The rows 3 2 1 and 6 5 4 change
    // places.
    img->flipsel(false);
    EXPECT_EQ(shown(img), (Pixels{6, 5, 4, 3, 2, 1}));
}

TEST_F(ImageEdit, RotatingKeepsOrGrowsTheImage) {
    // With lockLoc the image keeps its size and the turned area its centre,
    // cut to the image.
    struct Case {
        const char* what;
        int16_t px, py, mx, my;
        // The centre stays put. The 10 x 20 area at (10, 5) has its centre at (15, 15), so 20 x 10
        // starts at (5, 10). The second would span columns 30 to 41 and is cut to 10 columns at
        // the image's edge.
        KSRectangle after;
    } cases[] = {
        {"a 10 x 20 area turns into 20 x 10", 10, 5, 19, 24, {5, 10, 20, 10}},
        {"near the right edge it is cut", 34, 0, 37, 11, {30, 4, 10, 4}},
    };
    KScurtool = PT_SELECT;
    for (const Case& c : cases) {
        KSImage* img = addimage(0, 0, 40, 40, Pixels(1600, 7));
        img->setflag(true, F_LOCK_LOCATION);
        drag(c.px, c.py, c.mx, c.my);
        img->rotatesel(90);
        EXPECT_EQ(KSselectrect, c.after) << c.what;
        EXPECT_EQ(img->getrect(), (KSRectangle{0, 0, 40, 40})) << c.what;
        img->endedit();
        ASSERT_TRUE(img->del());
        delete img;
    }

    // Without it the image grows about its centre; the new pixels are
    // white and transparent.
    KSImage* img = addimage(50, 50, 20, 20, counting(20, 20));
    drag(66, 50, 69, 61);
    ASSERT_EQ(KSselectrect, (KSRectangle{16, 0, 4, 12}));
    img->rotatesel(90);
    // The turned area would end at column 12 + 12 = 24, past the width of 20, so the image becomes
    // 24 wide. Growing by 4 about its centre moves its left edge from 50 to 48.
    EXPECT_EQ(img->getrect(), (KSRectangle{48, 50, 24, 20}));
    EXPECT_EQ(KSselectrect, (KSRectangle{12, 4, 12, 4}));
    Pixels p = shown(img);
    std::string m = mask(img);
    // Column 22 of the first row is among the four added on the right. The old pixels keep their
    // columns in the picture even though the image's rectangle moved left.
    EXPECT_EQ(p[22], WHITE);
    EXPECT_EQ(m[22], '0');
    // The top right source pixel (19, 0) turns to the area's top left.
    EXPECT_EQ(p[size_t(4) * 24 + 12], 20u);
    // A row of the mask string is 24 characters and a line end, hence 25 here and 24 for the
    // pixels.
    EXPECT_EQ(m[size_t(4) * 25 + 12], '1');
    // Its old place is cleared.
    EXPECT_EQ(p[19], WHITE);
}

// ---- the edit commands and the clipboard -------------------------------------------------

TEST_F(ImageEdit, CopyWithoutASelectionPutsTheWholeImageOnTheClipboardForPaste) {
    KSImage* a = addimage(150, 100, 4, 3, counting(4, 3), "a");
    KSImage* b = addimage(10, 10, 20, 10, Pixels(200, 99), "b");
    a->copyselection();
    // The cast gives null when the clipboard holds no image, which the assertion then reports.
    auto* copied = dynamic_cast<KSImage*>(KSclipboard->getimage());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getrect().width, 4);
    EXPECT_EQ(copied->getrect().height, 3);
    // The clipboard's paste floats it over the card's last image.
    KSObject* out = nullptr;
    EXPECT_TRUE(KSclipboard->paste(out));
    EXPECT_EQ(KSselectionimage, b);
    // Image b was added last and so receives the paste, centred: (20 - 4) / 2 = 8, and (10 - 3) /
    // 2 = 3.5, cut to 3.
    EXPECT_EQ(KSselectrect, (KSRectangle{8, 3, 4, 3}));
    choose(TOOL_BROWSE);
    Pixels p = shown(b);
    // The copy's first pixel 1 lands on (8, 3) and its last, 12, on (11, 5). The pixel above the
    // area keeps 99.
    EXPECT_EQ(p[size_t(3) * 20 + 8], 1u);
    EXPECT_EQ(p[size_t(5) * 20 + 11], 12u);
    EXPECT_EQ(p[size_t(2) * 20 + 8], 99u);
}

TEST_F(ImageEdit, TheEditCommandsWorkOnTheSelectedArea) {
    struct Case {
        const char* command;
        bool onclipboard;
    } cases[] = {{"cut", true}, {"delete", false}, {"copy", true}};
    for (const Case& c : cases) {
        KSImage* img = addimage(10, 10, 6, 4, counting(6, 4));
        KScurtool = PT_SELECT;
        // Selects the 3 x 3 pixels from (1, 1) to (3, 3), whose numbers start with 8 in the first
        // row and end with 22 in the last.
        drag(11, 11, 13, 13);
        // Emptied in each case, so that a picture left by the cut can't pass for one made by the
        // delete.
        KSclipboard->clear();
        // The command runs from a handler on the card, so this covers the way from the script to
        // the selected area as well as the editing.
        card->setscript(KSString(std::string("on doit\n  ") + c.command + "\nend doit\n"));
        card->message("doit");
        auto* copied = dynamic_cast<KSImage*>(KSclipboard->getimage());
        EXPECT_EQ(copied != nullptr, c.onclipboard) << c.command;
        if (copied) {
            EXPECT_EQ(copied->getrect().width, 3) << c.command;
            EXPECT_EQ(shown(copied), (Pixels{8, 9, 10, 14, 15, 16, 20, 21, 22})) << c.command;
        }
        // The selection is dropped before the picture is read, so cut and delete show their
        // cleared area and copy shows its pixels put back unchanged.
        choose(TOOL_BROWSE);
        bool cleared = std::string(c.command) != "copy";
        EXPECT_EQ(shown(img)[7], cleared ? WHITE : 8u) << c.command;
        EXPECT_EQ(mask(img), cleared ? "111111\n100011\n100011\n100011\n" : "111111\n111111\n111111\n111111\n")
            << c.command;
        ASSERT_TRUE(img->del());
        delete img;
    }
}

// ---- the mouse under other tools ---------------------------------------------------------

TEST_F(ImageEdit, BrowseClicksSendTheButtonsMessages) {
    KSImage* img = addimage(10, 10, 6, 4, counting(6, 4));
    // The last pixel, (5, 3), is transparent. It lies inside the image's rectangle but does not
    // count as part of the image for the mouse.
    setmask(img, "111111\n111111\n111111\n111110\n");
    std::string script;
    // Each handler adds its own name and the button number to one global, so the order of the
    // messages is checked along with their number.
    for (const char* m : {"mouseDown", "mouseUp", "mouseRelease"})
        script += std::string("on ") + m + " b\n  global trace\n  put \"" + m + "\" && b & \"|\" after trace\nend " +
                  m + "\n";
    img->setscript(KSString(script));
    move(11, 11);
    press(3);
    release(3);
    move(11, 11);
    press(1);
    // This is the transparent pixel (5, 3), so letting go there sends mouseRelease instead of
    // mouseUp.
    move(15, 13);  // off the mask at the release
    release(1);
    EXPECT_EQ(trace(), "mouseDown 3|mouseUp 3|mouseDown 1|mouseRelease 1|");
}

TEST_F(ImageEdit, EraseModeLastsForOnePress) {
    addimage(10, 10, 20, 20, Pixels(400, 7));
    move(15, 15);
    // Button 3 turns erase mode on even under the browse tool. The next press decides it anew, and
    // button 1 turns it off.
    press(3);
    EXPECT_EQ(KSrightpaint, 1);
    release(3);
    KScurtool = PT_SELECT;
    move(15, 15);
    press(1);
    EXPECT_EQ(KSrightpaint, 0);
    release(1);
}

// ---- paint contexts ----------------------------------------------------------------------

// Keeps the pen and fill state the setters leave.
class PenContext : public KSNullContext {
public:
    void setforeground(const KSColor& c) override { foreground = c.pixel; }
    void setfillstyle(uint16_t s, KSPixmap p, int16_t, int16_t) override {
        fill = s;
        pattern = p;
    }
    void setlineatts(uint16_t w, uint16_t s, uint16_t c, uint16_t j) override {
        width = w;
        style = s;
        cap = c;
        join = j;
    }
    // Keeps only how many dash lengths were given, as the cases check no more than that.
    void setdashes(uint16_t, const uint8_t*, uint16_t n) override { dashes = n; }
    uint32_t foreground = 1;
    uint16_t fill = 0, width = 99, style = 0, cap = 9, join = 9, dashes = 0;
    KSPixmap pattern = nullptr;
};

TEST_F(ImageEdit, PenAndBrushSetUpTheContextFromThePaintSettings) {
    KSImage* img = addimage(0, 0, 2, 2, Pixels{1, 2, 3, 4});
    // The id makes this image usable as pattern 300 in the case that tiles.
    img->setid(300);
    KSColor pen{0x112233, 0, 0, 0, 0, 0}, brush{0x445566, 0, 0, 0, 0, 0};
    // The colours and the line size are globals with values of their own, so they are noted here
    // and put back at the end of the test.
    const KSColor oldpen = KSpencolor, oldbrush = KSbrushcolor;
    const uint16_t oldsize = KSlinesize;
    KSpencolor = pen;
    KSbrushcolor = brush;
    KSlinesize = 3;
    struct Case {
        const char* what;
        bool erase, roundends, filled, option, dashed, brushpattern;
        uint32_t foreground;
        uint16_t fill, style, cap, join;
    } cases[] = {
        {"pen colour, square ends on an outline", false, false, false, false, false, false, 0x112233, FILL_SOLID,
         LINE_SOLID, 2, 2},
        {"a filled shape joins its corners", false, false, true, false, false, false, 0x112233, FILL_SOLID,
         LINE_SOLID, 2, 1},
        {"round ends", false, true, false, false, false, false, 0x112233, FILL_SOLID, LINE_SOLID, 1, 0},
        {"dashes", false, false, false, false, true, false, 0x112233, FILL_SOLID, LINE_ON_OFF_DASH, 2, 2},
        {"the option key paints with the brush", false, false, false, true, false, false, 0x445566, FILL_SOLID,
         LINE_SOLID, 2, 2},
        {"the option key with a brush pattern tiles", false, false, false, true, false, true, 1, FILL_TILED,
         LINE_SOLID, 2, 2},
        {"erasing paints the erase colour", true, false, false, false, false, false, 0xFFFFFF, FILL_SOLID,
         LINE_SOLID, 2, 2},
    };
    for (const Case& c : cases) {
        KSrightpaint = c.erase;
        KSroundends = c.roundends;
        KSmodifierstate = c.option ? MS_OPTION : 0;
        KSdashes = c.dashed ? std::vector<uint8_t>{2, 3} : std::vector<uint8_t>{};
        // Pattern 300 is found through the image passed as the last argument. The rows that use
        // 136 expect a solid fill.
        ASSERT_TRUE(kssetpaintpattern(true, c.brushpattern ? 300 : 136, img)) << c.what;
        PenContext dc;
        // The last argument tells which context is set up: 0 is the picture's, 1 the mask's.
        img->setpen(&dc, c.filled, 0);
        EXPECT_EQ(dc.foreground, c.foreground) << c.what;
        EXPECT_EQ(dc.fill, c.fill) << c.what;
        // A pixmap is handed over only for a tiled fill. The foreground expected in that row is 1,
        // the value PenContext starts with.
        EXPECT_EQ(dc.pattern != nullptr, c.fill == FILL_TILED) << c.what;
        EXPECT_EQ(dc.width, 3) << c.what;
        EXPECT_EQ(dc.style, c.style) << c.what;
        EXPECT_EQ(dc.dashes, c.dashed ? 2 : 0) << c.what;
        EXPECT_EQ(dc.cap, c.cap) << c.what;
        EXPECT_EQ(dc.join, c.join) << c.what;
        // Afterwards the context is back to a thin solid line and a solid fill, so the pen's
        // settings do not reach later drawing.
        img->resetpen(&dc, 0);
        EXPECT_EQ(dc.width, 0) << c.what;
        EXPECT_EQ(dc.style, LINE_SOLID) << c.what;
        EXPECT_EQ(dc.fill, FILL_SOLID) << c.what;
    }
    // The mask's context takes only the line, and the brush the erase colour.
    KSrightpaint = 0;
    KSmodifierstate = 0;
    kssetpaintpattern(true, 136, nullptr);
    PenContext mask;
    img->setpen(&mask, false, 1);
    img->setbrush(&mask, 1);
    // Foreground and fill are still at their starting values, so for the mask neither call set a
    // colour or a tile.
    EXPECT_EQ(mask.foreground, 1u);
    EXPECT_EQ(mask.fill, 0);
    KSrightpaint = 1;
    img->setbrush(&mask, 0);
    EXPECT_EQ(mask.foreground, 0xFFFFFFu);
    KSrightpaint = 0;
    KSpencolor = oldpen;
    KSbrushcolor = oldbrush;
    KSlinesize = oldsize;
    KSdashes.clear();
    KSroundends = false;
}

// ---- paint shapes ------------------------------------------------------------------------

TEST_F(ImageEdit, AShapeIsStampedWithItsHotspotOnThePoint) {
    // A 3 x 3 shape with its centre clear.
    auto setshape = [](uint16_t hx, uint16_t hy) {
        KSPaintShape& s = KSbrushshape[SHAPE_BRUSH];
        s.width = s.height = 3;
        // One byte is a row, with the highest bit leftmost: 0xE0 is 111 and 0xA0 is 101.
        s.bytesperline = 1;
        s.data = {0xE0, 0xA0, 0xE0};
        s.xhot = hx;
        s.yhot = hy;
    };
    struct Case {
        const char* what;
        // The hotspot counts from 1, so the left edge is x - hx + 1. At x = 2 a hotspot of 1
        // starts at column 2, and a hotspot of 2 at column 1.
        uint16_t hx, hy;
        int16_t x, y;
        const char* rows;  // 6 x 4
    } cases[] = {
        {"hotspot 1, 1 puts the top left on the point", 1, 1, 2, 1, "000000\n001110\n001010\n001110\n"},
        {"hotspot 2, 2 centres it", 2, 2, 2, 1, "011100\n010100\n011100\n000000\n"},
        {"cut at the top left", 2, 2, 0, 0, "010000\n110000\n000000\n000000\n"},
        {"cut at the bottom right", 1, 1, 4, 2, "000000\n000000\n000011\n000010\n"},
        {"entirely outside", 1, 1, 7, 1, "000000\n000000\n000000\n000000\n"},
    };
    for (const Case& c : cases) {
        setshape(c.hx, c.hy);
        KSBitmap* b = ksnewbitmap(1, 6, 4, 0);
        // The stamp is cut to the given width and height, so points near or beyond the edge must
        // not write outside the 6 x 4 bitmap.
        KSImage::stampshape(b, c.x, c.y, 6, 4, SHAPE_BRUSH);
        std::string s;
        for (uint16_t y = 0; y < 4; y++) {
            for (uint16_t x = 0; x < 6; x++) s += KSscreen->getpixel(b, x, y) ? '1' : '0';
            s += '\n';
        }
        EXPECT_EQ(s, c.rows) << c.what;
        KSscreen->destroyimage(b);
    }
}

TEST_F(ImageEdit, LoadingTheShapesFallsBackOnTheCallingImage) {
    KSImage* brush = addimage(0, 0, 2, 3, Pixels(6, 1), "brush");
    // An image with this id supplies the brush. The spray and the eraser find no image of theirs
    // and so take the calling one.
    brush->setid(108);
    KSImage* other = addimage(50, 50, 5, 4, Pixels(20, 1), "other");
    setmask(other, "10000\n00000\n00000\n00001\n");
    // The mask was changed only in the open image. This puts it into the stored data before the
    // shapes are loaded.
    other->recompress();
    other->loadpaintshapes();
    EXPECT_EQ(KSbrushshape[SHAPE_BRUSH].width, 2);
    EXPECT_EQ(KSbrushshape[SHAPE_BRUSH].height, 3);
    EXPECT_EQ(KSbrushshape[SHAPE_SPRAY].width, 5);
    EXPECT_EQ(KSbrushshape[SHAPE_ERASER].height, 4);
    // Five columns fit one byte a row. The opaque corners are (0, 0), which is 0x80, and (4, 3),
    // which is 0x08.
    EXPECT_EQ(KSbrushshape[SHAPE_SPRAY].data, (std::vector<uint8_t>{0x80, 0, 0, 0x08}));
}

// The standard cursors 1 to 28 are made from the images whose ids are their
// numbers, in any stack in memory; a number without an image keeps the
// system's cursor (no bits of its own), and numbers beyond the table are not
// cursors.
TEST_F(ImageEdit, StandardCursorsComeFromTheImagesWithTheirIds) {
    Pixels opaque(16 * 16, 0xFF000000u);
    // 7 and 28 lie within the cursor table and 29 just beyond it, so the last must be ignored
    // without writing past the end.
    for (uint32_t id : {7u, 28u, 29u}) addimage(0, 0, 16, 16, opaque, "cursor")->setid(id);
    // One more in another main stack.
    auto* other = new KSStack();
    KSdispatcher->appendstack(other);
    // The helper adds to whatever card this member names, so changing it puts the next image in
    // the other stack.
    card = other->newcard();
    addimage(0, 0, 16, 16, opaque, "elsewhere")->setid(9);
    // The images were added after the screen was opened, so the table is built again to pick them
    // up.
    KSscreen->resetcursors();
    for (uint32_t i = 1; i < KSNCURSORS; i++) {
        ASSERT_NE(KScursors[i], nullptr) << i;
        bool fromimage = i == 7 || i == 9 || i == 28;
        // The first and last rows are enough to tell an image's cursor, opaque over its full 16
        // columns, from one that has no bits.
        EXPECT_EQ(KScursors[i]->bits.mask[0], fromimage ? 0xFFFF : 0) << i;
        EXPECT_EQ(KScursors[i]->bits.mask[15], fromimage ? 0xFFFF : 0) << i;
    }
}

TEST_F(ImageEdit, CursorBitsAreTheDarkPixelsWhateverTheImageKind) {
    // Left half dark, right half light, the whole picture opaque: every
    // kind of image gives a cursor whose set bits are its dark half.
    constexpr uint16_t DARK_HALF = 0xFF00;
    Pixels halves(16 * 16);
    for (size_t k = 0; k < halves.size(); k++) halves[k] = k % 16 < 8 ? 0xFF202020u : 0xFFE0E0E0u;
    // Takes a finished true-colour image and replaces its data by two planes and a colour table.
    // It is closed before its data change and is returned closed.
    auto twocolours = [&](KSColor first, KSColor second, bool darkfirst) {
        KSImage* img = addimage(0, 0, 16, 16, halves, "two colours");
        img->closeimage();
        img->setflag(false, F_TRUE_COLOR);
        img->getcolortable() = {first, second};
        img->getcolortablenames().assign(2, std::string());
        img->setcolorcount();
        // Plane i holds the pixels of colour i.
        KSBitmap* planes[2] = {ksnewbitmap(1, 16, 16, 0), ksnewbitmap(1, 16, 16, 0)};
        for (uint16_t y = 0; y < 16; y++)
            for (uint16_t x = 0; x < 16; x++) KSscreen->setpixel(planes[(x < 8) == darkfirst ? 0 : 1], x, y, 1);
        img->getdata().assign(2, {});
        // Without mask data the whole picture counts as opaque, which the cursor's mask of 0xFFFF
        // relies on.
        img->getmaskdata().clear();
        for (int i = 0; i < 2; i++) {
            KSImage::compressplane(planes[i], img->getdata()[size_t(i)]);
            KSscreen->destroyimage(planes[i]);
        }
        return img;
    };
    const KSColor black = kscolorofrgb({0, 0, 0}), white = kscolorofrgb({255, 255, 255});
    struct Case {
        const char* kind;
        std::function<KSImage*()> make;
    };
    const Case cases[] = {
        {"true colour, run-length", [&] { return addimage(0, 0, 16, 16, halves); }},
        {"true colour, png",
         [&] {
             uint16_t old = KSpaintcompression;
             // The setting is read when the helper compresses the pixels, so it is changed for
             // that one call and then put back for the other kinds.
             KSpaintcompression = PC_PNG;
             KSImage* img = addimage(0, 0, 16, 16, halves);
             KSpaintcompression = old;
             return img;
         }},
        {"two colours, dark first", [&] { return twocolours(black, white, true); }},
        {"two colours, light first", [&] { return twocolours(white, black, false); }},
    };
    for (const Case& c : cases) {
        KSImage* img = c.make();
        KSCursor cursor = img->makecursor();
        ASSERT_NE(cursor, nullptr) << c.kind;
        for (int row : {0, 7, 15}) {
            // The bits follow the darkness of the colours and not their index. With the light
            // colour first, the dark half is plane 1 and must still be the half that is set.
            EXPECT_EQ(cursor->bits.image[row], DARK_HALF) << c.kind << " row " << row;
            EXPECT_EQ(cursor->bits.mask[row], 0xFFFF) << c.kind << " row " << row;
        }
        KSscreen->freecursor(cursor);
    }
}

// ---- the pattern cache -------------------------------------------------------------------

TEST_F(ImageEdit, PatternsAreSharedUntilTheirLastUserLetsGo) {
    KSImage* img = addimage(0, 0, 2, 2, Pixels{1, 2, 3, 4});
    img->setid(300);
    KSPatternCache& cache = *KSpatterncache;
    // An id without an image gives null and leaves no entry behind, as the size of 0 shows.
    EXPECT_EQ(cache.lookup(301, card), nullptr);
    EXPECT_EQ(cache.size(), 0u);
    KSPixmap first = cache.lookup(300, card);
    KSPixmap second = cache.lookup(300, card);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Each successful lookup counts as a user, so every one needs a release of its own.
    EXPECT_EQ(cache.references(300), 2);
    KSPixmap none = nullptr;
    // Releasing null does nothing, so an object without a pattern needs no test of its own before
    // letting go.
    cache.release(none);
    EXPECT_EQ(cache.references(300), 2);
    cache.release(first);
    // Release also clears the caller's variable, so the handle can't be used or released twice by
    // mistake.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(cache.size(), 1u);
    cache.release(second);
    EXPECT_EQ(cache.size(), 0u);

    // Built again from the image's pixels as they are now.
    img->selectall();
    img->flipsel(true);
    // Ends the edit so that the flipped pixels are in the image before the pattern is built from
    // it again.
    img->endedit();
    KSPixmap again = cache.lookup(300, card);
    KSBitmap* b = KSscreen->getimage(again, 0, 0, 2, 2);
    // The first row 1 2 became 2 1, so a 2 in the corner shows that the pattern was drawn afresh
    // and not kept from before.
    EXPECT_EQ(KSscreen->getpixel(b, 0, 0) & 0xFFFFFF, 2u);
    KSscreen->destroyimage(b);
    cache.release(again);
}

TEST_F(ImageEdit, ObjectsWithTheSamePatternHoldOnePixmap) {
    KSImage* img = addimage(0, 0, 2, 2, Pixels{1, 2, 3, 4});
    img->setid(300);
    KSGraphic* shapes[2];
    for (KSGraphic*& g : shapes) {
        g = new KSGraphic();
        g->setparent(card);
        g->attach(ATTACH_NEW);
        // The property takes the image's id as text and fills one entry in the graphic's list of
        // pattern pixmaps.
        ASSERT_TRUE(g->setsprop(P_BACK_PATTERN, KSString("300")));
        ASSERT_EQ(g->getpatternpixmaps().size(), 1u);
    }
    EXPECT_NE(shapes[0]->getpatternpixmaps()[0], nullptr);
    EXPECT_EQ(shapes[0]->getpatternpixmaps()[0], shapes[1]->getpatternpixmaps()[0]);
    EXPECT_EQ(KSpatterncache->references(300), 2);
    // Removing and deleting a graphic gives up its use of the pattern. The second graphic still
    // holds it, so one reference remains.
    ASSERT_TRUE(shapes[0]->del());
    delete shapes[0];
    EXPECT_EQ(KSpatterncache->references(300), 1);
    ASSERT_TRUE(shapes[1]->del());
    delete shapes[1];
    EXPECT_EQ(KSpatterncache->size(), 0u);
}

// Ids are a stack's own: two stacks each with an image of the same id have
// two patterns, each drawn from the stack's own image, whichever was taken
// first and is still held; an image gone is no longer the pattern of its id.
TEST_F(ImageEdit, TheSameIdInTwoStacksIsTwoPatterns) {
    KSImage* mine = addimage(0, 0, 2, 2, Pixels{1, 1, 1, 1});
    mine->setid(300);
    auto* other = new KSStack();
    other->setname(KSString("other"));
    KSdispatcher->appendstack(other);
    KSCard* othercard = other->newcard();
    // Built by hand because the helper works on the fixture's own card. This image is never
    // opened, so its pattern comes from the stored data alone.
    auto* theirs = new KSImage();
    theirs->setparent(othercard);
    theirs->setrect({0, 0, 2, 2});
    theirs->attach(ATTACH_NEW);
    theirs->setflag(true, F_TRUE_COLOR);
    KSBitmap* b = ksnewbitmap(32, 2, 2, 0);
    for (uint16_t y = 0; y < 2; y++)
        for (uint16_t x = 0; x < 2; x++) KSscreen->setpixel(b, x, y, 2);
    theirs->compress(b, true, false);
    KSscreen->destroyimage(b);
    theirs->setid(300);
    // One pixel is enough to tell the patterns apart, since each image here is a single colour.
    auto first = [](KSPixmap p) {
        KSBitmap* bits = KSscreen->getimage(p, 0, 0, 1, 1);
        uint32_t v = KSscreen->getpixel(bits, 0, 0) & 0xFFFFFF;
        KSscreen->destroyimage(bits);
        return v;
    };
    // The second argument decides which stack is searched first, so the same id can lead to two
    // different images.
    KSPixmap held = KSpatterncache->lookup(300, card);
    ASSERT_NE(held, nullptr);
    KSPixmap fromother = KSpatterncache->lookup(300, othercard);
    ASSERT_NE(fromother, nullptr);
    EXPECT_NE(held, fromother);
    EXPECT_EQ(first(held), 1u);
    EXPECT_EQ(first(fromother), 2u);
    // Looked up again from either stack while both are held: the same two.
    KSPixmap again = KSpatterncache->lookup(300, othercard);
    EXPECT_EQ(again, fromother);
    // Each repeated lookup is released at once, so only the two handles held from the start still
    // count.
    KSpatterncache->release(again);
    again = KSpatterncache->lookup(300, card);
    EXPECT_EQ(again, held);
    KSpatterncache->release(again);
    // This stack's image goes while its pattern is held: the id now finds
    // the other stack's, and an image made with the id is drawn afresh.
    ASSERT_TRUE(mine->del());
    delete mine;
    again = KSpatterncache->lookup(300, card);
    EXPECT_EQ(again, fromother);
    KSpatterncache->release(again);
    KSImage* remade = addimage(0, 0, 2, 2, Pixels{3, 3, 3, 3});
    remade->setid(300);
    again = KSpatterncache->lookup(300, card);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(first(again), 3u);
    KSpatterncache->release(again);
    // This pattern's image is long gone, yet its release must still find the entry, or the cache
    // would not be empty at the end.
    KSpatterncache->release(held);
    KSpatterncache->release(fromother);
    EXPECT_EQ(KSpatterncache->size(), 0u);
    // The stack leaves the dispatcher before it is deleted, and only after the patterns drawn from
    // its image were released.
    KSdispatcher->removestack(other);
    delete other;
}

} // namespace

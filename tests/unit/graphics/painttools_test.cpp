// Painting on an image with the freehand and shape tools, through the
// pointer as a user paints, read back from the image's pixels and mask.
#include <gtest/gtest.h>

#include <algorithm>

#include "paintfixture.h"

namespace {

class PaintTools : public PaintFixture {};

// ---- brush, eraser, spray -------------------------------------------------------------

TEST_F(PaintTools, ABrushStrokeStampsEveryPixelOfTheLineInTheBrushColour) {
    drag(TOOL_BRUSH, {{5, 5}, {15, 5}});
    // Three rows of red from one end's stamp to the other, nothing outside.
    EXPECT_EQ(row(3, 2, 18), ".................");
    for (int16_t y = 4; y <= 6; y++) EXPECT_EQ(row(y, 2, 18), "..RRRRRRRRRRRRR..") << y;
    EXPECT_EQ(row(7, 2, 18), ".................");
    EXPECT_TRUE(image->getstate(IS_UNSAVED));
    EXPECT_FALSE(image->getstate(IS_TOOL));
}

TEST_F(PaintTools, AFastDiagonalMoveLeavesNoGaps) {
    // One move reported far from the press: the stamps follow the line.
    drag(TOOL_BRUSH, {{2, 2}, {20, 11}});
    for (int16_t x = 2; x <= 20; x++) {
        int16_t y = int16_t(2 + (x - 2) * 9 / 18);
        EXPECT_TRUE(pixel(x, y) == RED || pixel(x, int16_t(y + 1)) == RED) << x;
    }
}

TEST_F(PaintTools, ThePressAloneStampsOnce) {
    drag(TOOL_BRUSH, {{30, 20}});
    EXPECT_EQ(row(19, 28, 32), ".RRR.");
    EXPECT_EQ(row(20, 28, 32), ".RRR.");
    EXPECT_EQ(row(21, 28, 32), ".RRR.");
    EXPECT_EQ(row(22, 28, 32), ".....");
}

TEST_F(PaintTools, SprayStampsOnlyWhereThePointerIsReported) {
    drag(TOOL_SPRAY, {{2, 2}, {6, 2}, {10, 2}});
    EXPECT_EQ(row(2, 1, 11), ".R...R...R.");
}

TEST_F(PaintTools, EraserAndThirdButtonBrushMakeTransparentWhite) {
    drag(TOOL_BRUSH, {{5, 10}, {25, 10}});
    ASSERT_EQ(row(10, 4, 26), "RRRRRRRRRRRRRRRRRRRRRRR");
    drag(TOOL_ERASER, {{8, 10}, {10, 10}});
    drag(TOOL_BRUSH, {{20, 10}}, 3);
    EXPECT_EQ(row(10, 4, 26), "RRR.....RRRRRRR...RRRRR");
    // The erased pixels hold the erase colour under the clear mask.
    KSBitmap* b = KSscreen->getimage(image->imagepixmap, 9, 10, 1, 1);
    EXPECT_EQ(KSscreen->getpixel(b, 0, 0) & 0xFFFFFF, WHITE);
    KSscreen->destroyimage(b);
    EXPECT_EQ(KSrightpaint, 0) << "the third button's erasing ends with the tool";
}

TEST_F(PaintTools, AToolChosenDuringAStrokeWaitsForTheNextPress) {
    // As a script's "mouseMove" handler might: the stroke goes on as a
    // brush stroke, and no rectangle is drawn at the release.
    KScurtool = TOOL_BRUSH;
    at(5, 5);
    press();
    KScurtool = TOOL_RECTANGLE;
    at(15, 5);
    at(15, 25);
    release();
    EXPECT_EQ(row(5, 3, 17), ".RRRRRRRRRRRRR.");
    EXPECT_EQ(row(15, 3, 17), "...........RRR.");
    EXPECT_EQ(pixel(5, 25), CLEAR);
    EXPECT_EQ(KSbrushbitmap, nullptr);
    EXPECT_EQ(KSeditimage, nullptr);
}

TEST_F(PaintTools, CommandClickTogglesMagnifyInsteadOfPaintingWithoutAPalette) {
    // No "Magnify" stack: magnify mode cannot start, and nothing is painted.
    KSmodifierstate = PAINT_COMMAND;
    drag(TOOL_BRUSH, {{5, 5}, {9, 5}});
    KSmodifierstate = 0;
    EXPECT_FALSE(image->getstate(IS_MAGNIFY));
    EXPECT_EQ(row(5, 3, 11), ".........");
}

// ---- pencil, bucket, curve ------------------------------------------------------------

TEST_F(PaintTools, PencilDrawsOnePixelLinesAndTheThirdButtonErasesThem) {
    KSlinesize = 5;  // the pencil ignores the line size
    drag(TOOL_PENCIL, {{2, 4}, {8, 4}, {8, 6}});
    EXPECT_EQ(row(3, 1, 9), ".........");
    EXPECT_EQ(row(4, 1, 9), ".BBBBBBB.");
    EXPECT_EQ(row(5, 1, 9), ".......B.");
    EXPECT_EQ(row(6, 1, 9), ".......B.");
    drag(TOOL_PENCIL, {{4, 4}, {6, 4}}, 3);
    EXPECT_EQ(row(4, 1, 9), ".BB...BB.");
}

TEST_F(PaintTools, BucketFillsTheConnectedTransparentAreaThenTheAreaOfOneColour) {
    // A blue wall across the image splits it in two.
    drag(TOOL_PENCIL, {{20, 0}, {20, 39}});
    drag(TOOL_BUCKET, {{5, 5}});
    EXPECT_EQ(row(10, 18, 22), "RRB..");
    EXPECT_EQ(pixel(0, 39), RED);
    EXPECT_EQ(pixel(59, 0), CLEAR);
    // On an opaque pixel the fill follows its colour: the wall turns red.
    KSbrushcolor = color(WHITE);
    drag(TOOL_BUCKET, {{20, 7}});
    EXPECT_EQ(row(10, 18, 22), "RRW..");
    EXPECT_EQ(pixel(5, 5), RED);
}

TEST_F(PaintTools, CurveCollectsPointsAndFillsOnlyWithMoreThanTwo) {
    struct Case {
        const char* what;
        bool filled;
        std::initializer_list<KSPoint> points;
        const char* row12;  // x 9 to 31
    };
    const Case cases[] = {
        {"one point draws nothing", false, {{10, 12}}, "......................."},
        {"an open outline", false, {{10, 12}, {30, 12}}, ".BBBBBBBBBBBBBBBBBBBBB."},
        {"filled, a triangle", true, {{10, 5}, {30, 5}, {20, 20}}, "......BRRRRRRRRRB......"},
        {"filled with two points: only the line", true, {{10, 12}, {30, 12}}, ".BBBBBBBBBBBBBBBBBBBBB."},
    };
    for (const Case& c : cases) {
        KSfilled = c.filled;
        KSImage* i = addimage({0, 200, 40, 25});
        std::swap(image, i);
        drag(TOOL_CURVE, c.points);
        EXPECT_EQ(row(12, 9, 31), c.row12) << c.what;
        EXPECT_TRUE(KSpaintpoints.empty()) << c.what;
        std::swap(image, i);
    }
}

// ---- undo and the stored data ---------------------------------------------------------

TEST_F(PaintTools, UndoSwapsThePaintStepBackAndForth) {
    drag(TOOL_PENCIL, {{0, 0}, {4, 0}});
    drag(TOOL_PENCIL, {{0, 2}, {4, 2}});
    ASSERT_EQ(row(2, 0, 4), "BBBBB");
    ASSERT_TRUE(KSundos->undo());
    EXPECT_EQ(row(2, 0, 4), ".....");
    EXPECT_EQ(row(0, 0, 4), "BBBBB");
    ASSERT_TRUE(KSundos->undo());
    EXPECT_EQ(row(2, 0, 4), "BBBBB");
}

TEST_F(PaintTools, TheUndoStepLastsWhileOnlyOtherImagesLetTheirPixelsGo) {
    KSImage* other = addimage({300, 200, 20, 20});
    drag(TOOL_PENCIL, {{0, 0}, {4, 0}});
    drag(TOOL_PENCIL, {{0, 2}, {4, 2}});
    // Another image leaving the screen keeps the step.
    other->closeimage();
    ASSERT_TRUE(KSundos->undo());
    EXPECT_EQ(row(2, 0, 4), ".....");
    EXPECT_EQ(row(0, 0, 4), "BBBBB");
    ASSERT_TRUE(KSundos->undo());
    // The painted image leaving it drops the step with its buffers: an undo
    // then gives back nothing and takes nothing away.
    image->closeimage();
    EXPECT_EQ(KSundomask, nullptr);
    KSundos->undo();
    image->openimage();
    EXPECT_EQ(row(0, 0, 4), "BBBBB");
    EXPECT_EQ(row(2, 0, 4), "BBBBB");
}

TEST_F(PaintTools, PaintedPixelsBecomeTheStoredDataWhenCommitted) {
    drag(TOOL_BRUSH, {{10, 10}, {20, 10}});
    std::string before = picture();
    image->recompress();
    EXPECT_FALSE(image->getdata().empty());
    EXPECT_FALSE(image->getstate(IS_UNSAVED));
    // Decompressed again from the stored data, the picture is the same.
    image->closeimage();
    image->openimage();
    EXPECT_EQ(picture(), before);
}

TEST_F(PaintTools, PaintingAnotherImageCommitsTheFirst) {
    drag(TOOL_PENCIL, {{0, 0}, {3, 0}});
    EXPECT_EQ(KSeditedimage, image);
    KSImage* other = addimage({300, 200, 20, 20});
    KScurtool = TOOL_PENCIL;
    move(305, 205);
    press();
    release();
    EXPECT_EQ(KSeditedimage, other);
    EXPECT_FALSE(image->getstate(IS_UNSAVED));
    EXPECT_FALSE(image->getdata().empty());
}

// ---- shapes ---------------------------------------------------------------------------

TEST_F(PaintTools, ShapeRectanglesFollowShiftAndCentring) {
    struct Case {
        const char* what;
        uint16_t modifiers;
        bool centered;
        KSPoint from, to;
        KSRectangle shape;
    };
    const Case cases[] = {
        {"dragged up and left", 0, false, {10, 10}, {5, 20}, {5, 10, 6, 11}},
        {"shift makes a square", PAINT_SHIFT, false, {10, 10}, {5, 20}, {5, 10, 6, 6}},
        {"shift upwards", PAINT_SHIFT, false, {10, 20}, {14, 5}, {10, 16, 5, 5}},
        {"centred on the press", 0, true, {25, 25}, {35, 30}, {15, 20, 21, 11}},
    };
    for (const Case& c : cases) {
        KSmodifierstate = c.modifiers;
        KScentered = c.centered;
        drag(TOOL_RECTANGLE, {c.from, c.to});
        EXPECT_EQ(KSshaperect, c.shape) << c.what;
    }
    KSmodifierstate = 0;
}

TEST_F(PaintTools, TheRubberBandRestoresWhatThePreviousShapeCovered) {
    drag(TOOL_PENCIL, {{0, 30}, {59, 30}});
    // Dragged out large, then back small: only the small outline stays,
    // and the line it crossed is whole again.
    drag(TOOL_RECTANGLE, {{2, 2}, {40, 35}, {6, 5}});
    EXPECT_EQ(row(2, 0, 10), "..BBBBB....");
    EXPECT_EQ(row(5, 0, 10), "..BBBBB....");
    EXPECT_EQ(row(6, 0, 10), "...........");
    EXPECT_EQ(row(30, 0, 45), std::string(46, 'B'));
    EXPECT_EQ(pixel(40, 35), CLEAR);
    EXPECT_EQ(KSeditimage, nullptr) << "the press's copy is freed at the release";
}

TEST_F(PaintTools, FilledShapesTakeTheBrushInsideAndThePenOnTheOutline) {
    KSfilled = true;
    drag(TOOL_RECTANGLE, {{2, 2}, {8, 6}});
    EXPECT_EQ(row(2, 1, 9), ".BBBBBBB.");
    EXPECT_EQ(row(4, 1, 9), ".BRRRRRB.");
    // With the option key the outline takes the brush too.
    KSmodifierstate = PAINT_OPTION;
    drag(TOOL_RECTANGLE, {{20, 2}, {26, 6}});
    KSmodifierstate = 0;
    EXPECT_EQ(row(2, 19, 27), ".RRRRRRR.");
    EXPECT_EQ(row(4, 19, 27), ".RRRRRRR.");
}

TEST_F(PaintTools, OvalsAndRoundedRectanglesStayInsideTheirRectangle) {
    for (uint32_t tool : {uint32_t(TOOL_OVAL), uint32_t(TOOL_ROUNDRECT)}) {
        KSImage* i = addimage({0, 200, 40, 30});
        std::swap(image, i);
        KSroundradius = 6;
        drag(tool, {{5, 5}, {25, 20}});
        EXPECT_EQ(KSshaperect, (KSRectangle{5, 5, 21, 16})) << tool;
        // The corners stay clear; the top and bottom are drawn in their
        // middle and each side once, inside the rectangle.
        EXPECT_EQ(pixel(5, 5), CLEAR) << tool;
        EXPECT_EQ(pixel(25, 20), CLEAR) << tool;
        EXPECT_EQ(pixel(15, 5), BLUE) << tool;
        EXPECT_EQ(pixel(15, 20), BLUE) << tool;
        std::string middle = row(12, 0, 39);
        EXPECT_EQ(std::count(middle.begin(), middle.end(), 'B'), 2) << tool << " " << middle;
        EXPECT_EQ(middle.substr(0, 5) + middle.substr(26), std::string(19, '.')) << tool;
        EXPECT_EQ(row(4, 0, 39) + row(21, 0, 39), std::string(80, '.')) << tool;
        std::swap(image, i);
    }
}

TEST_F(PaintTools, ShiftSnapsLinesToTheSlicesKeepingTheirLength) {
    KSmodifierstate = PAINT_SHIFT;
    // 10 right and 1 down is nearest to 0 degrees; 10 right and 9 down to 45.
    drag(TOOL_LINE, {{5, 5}, {15, 6}});
    drag(TOOL_LINE, {{5, 20}, {15, 29}});
    KSmodifierstate = 0;
    EXPECT_EQ(row(5, 4, 16), ".BBBBBBBBBBB.");
    EXPECT_EQ(pixel(15, 6), CLEAR);
    // Length 13.45 on the diagonal: 9.51 on each axis, truncated to 9.
    EXPECT_EQ(pixel(14, 29), BLUE);
    EXPECT_EQ(pixel(15, 29), CLEAR);
}

TEST_F(PaintTools, RegularPolygonHasAVertexAtTheMouse) {
    KSpolysides = 3;
    KScurtool = TOOL_REGULAR;
    at(30, 20);
    press();
    at(40, 20);
    EXPECT_EQ(KSpaintpoints.size(), 4u);
    EXPECT_EQ(KSpaintpoints[0], (KSPoint{40, 20}));
    EXPECT_EQ(KSpaintpoints[3], (KSPoint{40, 20}));
    // 120 degrees on: 30 + 10 cos 120 (-4.99..., the cosine a hair above
    // -0.5) and 20 + 8.66, each truncated toward zero.
    EXPECT_EQ(KSpaintpoints[1], (KSPoint{26, 28}));
    release();
    EXPECT_EQ(pixel(40, 20), BLUE);
    EXPECT_EQ(pixel(30, 20), CLEAR);
}

TEST_F(PaintTools, APolygonEndsOnItsFirstVertexClosedOrByADoubleClickOpen) {
    struct Case {
        const char* what;
        bool doubleclick;
        uint32_t closingedge;  // the colour on the edge back to the first vertex
    };
    const Case cases[] = {{"pressed on its first vertex", false, BLUE}, {"double-clicked", true, CLEAR}};
    for (const Case& c : cases) {
        KSImage* i = addimage({0, 200, 40, 30});
        std::swap(image, i);
        KScurtool = TOOL_POLYGON;
        at(5, 5);
        press();
        release();
        EXPECT_TRUE(image->getstate(IS_POLYGON)) << c.what;
        for (KSPoint p : {KSPoint{30, 5}, KSPoint{30, 25}}) {
            at(p.x, p.y);
            press();
            release();
        }
        if (c.doubleclick) {
            KSbuttonstate = 1;
            image->doubledown(1);
            image->doubleup(1);
            KSbuttonstate = 0;
        } else {
            at(5, 5);
            press();
            release();
        }
        EXPECT_FALSE(image->getstate(IS_POLYGON)) << c.what;
        EXPECT_EQ(pixel(17, 5), BLUE) << c.what;
        EXPECT_EQ(pixel(30, 15), BLUE) << c.what;
        EXPECT_EQ(pixel(17, 15), c.closingedge) << c.what;
        std::swap(image, i);
    }
}

TEST_F(PaintTools, ToolsWithoutAPaintActionStillTakeTheCommonStepsOfThePress) {
    drag(TOOL_PENCIL, {{0, 0}, {3, 0}});
    image->recompress();
    ASSERT_FALSE(image->getdata().empty());
    drag(TOOL_LASSO, {{10, 10}, {20, 20}});
    EXPECT_TRUE(image->getdata().empty());
    EXPECT_TRUE(image->getstate(IS_UNSAVED));
    EXPECT_EQ(KSundos->getobject(), image);
    EXPECT_EQ(row(0, 0, 4), "BBBB.");
}

} // namespace

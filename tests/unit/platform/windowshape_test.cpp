// A stack window shaped by an image and given an image as its icon, on the
// headless back-end: the window's outline, the pixels drawn through the
// shape, and the icon's pixels.
#include <gtest/gtest.h>

#include <string>

#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "script/statement.h"
#include "platform/screendevice.h"
#include "../enginefixture.h"

namespace {

class WindowShape : public EngineTest {
protected:
    void SetUp() override {
        device = std::make_unique<KSScreenDC>(std::make_unique<KSHeadlessDisplay>());
        previous = KSscreen;
        KSscreen = device.get();
        device->open();
        stack = new KSStack();
        stack->setname(KSString("Shaped"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        card->resize(200, 100);
        stack->setrect({10, 10, 200, 100});
        KSdefaultstack = stack;
        stack->openrect(WM_TOPLEVEL);
        // A 40 x 20 red picture whose left half is opaque and right half
        // transparent.
        card->setscript(KSString(
            "on build pMiddle\n"
            "  create image \"Pic\"\n"
            "  set the rect of image \"Pic\" to \"100,0,140,20\"\n"
            "  put numToChar(0) & numToChar(255) & numToChar(0) & numToChar(0) into tPixel\n"
            "  repeat 800\n    put tPixel after tData\n  end repeat\n"
            "  set the imageData of image \"Pic\" to tData\n"
            "  repeat 20\n"
            "    repeat 10\n      put numToChar(255) after tAlpha\n    end repeat\n"
            "    repeat 10\n      put numToChar(pMiddle) after tAlpha\n    end repeat\n"
            "    repeat 20\n      put numToChar(0) after tAlpha\n    end repeat\n"
            "  end repeat\n"
            "  set the alphaData of image \"Pic\" to tAlpha\n"
            "end build\n"
            "on shape\n  set the windowShape of this stack to the id of image \"Pic\"\nend shape\n"
            "on unshape\n  set the windowShape of this stack to 0\nend unshape\n"
            "on seticon\n  set the icon of this stack to the id of image \"Pic\"\nend seticon\n"
            "on badicon\n  set the icon of this stack to 999999\nend badicon\n"));
    }
    // The picture's columns 10 to 19 have the alpha given.
    void build(int middle) {
        std::string n = std::to_string(middle);
        KSParameter p{KSString(n)};
        ASSERT_EQ(card->message("build", &p), ES_NORMAL);
    }
    void TearDown() override {
        stack->close();
        KSdefaultstack = nullptr;
        KSdispatcher->removestack(stack);
        delete stack;
        KSscreen = previous;
        device.reset();
    }
    KSHostWindow* host() { return reinterpret_cast<KSHostWindow*>(stack->getwindow()); }
    uint32_t pixel(int32_t x, int32_t y) {
        const KSRasterBuffer& b = host()->buffer;
        return reinterpret_cast<const uint32_t*>(b.base + int64_t(y) * b.stride)[x];
    }

    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
};

TEST_F(WindowShape, AnImagesAlphaShapesTheWindowAndItsDrawing) {
    build(200);
    ASSERT_EQ(card->message("shape"), ES_NORMAL);
    ASSERT_NE(host(), nullptr);
    ASSERT_NE(stack->getshapemask(), nullptr);
    // The outline is the opaque half; the window has no frame.
    ASSERT_EQ(host()->shape.size(), 1u);
    EXPECT_EQ(host()->shape[0].x, 0);
    EXPECT_EQ(host()->shape[0].width, 20);
    EXPECT_EQ(host()->shape[0].height, 20);
    EXPECT_TRUE(host()->style.frameless);
    // Drawn through the mask: the card shows inside, nothing outside it or
    // beyond the mask's size.
    stack->drawwindow({0, 0, 200, 100});
    EXPECT_EQ(pixel(5, 5) >> 24, 0xFFu);
    EXPECT_EQ(pixel(15, 5) >> 24, 200u);
    EXPECT_EQ(pixel(30, 5), 0u);
    EXPECT_EQ(pixel(100, 50), 0u);
    // A second draw of a part leaves the rest of the kept buffer as it
    // was: its pixels are not multiplied by the mask again.
    stack->drawwindow({0, 0, 10, 10});
    EXPECT_EQ(pixel(15, 15) >> 24, 200u);
    // No shape any more: the whole window is drawn again.
    ASSERT_EQ(card->message("unshape"), ES_NORMAL);
    EXPECT_EQ(stack->getshapemask(), nullptr);
    ASSERT_NE(host(), nullptr);
    EXPECT_TRUE(host()->shape.empty());
    stack->drawwindow({0, 0, 200, 100});
    EXPECT_EQ(pixel(100, 50) >> 24, 0xFFu);
}

TEST_F(WindowShape, APictureWithoutPartialAlphaShapesByItsMask) {
    build(255);
    ASSERT_EQ(card->message("shape"), ES_NORMAL);
    ASSERT_NE(host(), nullptr);
    EXPECT_EQ(stack->getshapemask(), nullptr);
    ASSERT_EQ(host()->shape.size(), 1u);
    EXPECT_EQ(host()->shape[0].width, 20);
    // Unmasked, the window is drawn whole; the window system cuts it.
    stack->drawwindow({0, 0, 200, 100});
    EXPECT_EQ(pixel(100, 50) >> 24, 0xFFu);
}

TEST_F(WindowShape, TheIconImageBecomesTheWindowsIcon) {
    build(255);
    ASSERT_EQ(card->message("seticon"), ES_NORMAL);
    ASSERT_NE(host(), nullptr);
    ASSERT_EQ(host()->iconwidth, 128);
    ASSERT_EQ(host()->icon.size(), 128u * 128u);
    // Straight pixels: the opaque half is red, the other transparent.
    EXPECT_EQ(host()->icon[10 * 128 + 10], 0xFFFF0000u);
    EXPECT_EQ(host()->icon[10 * 128 + 100] >> 24, 0u);
    // An id naming no image leaves the icon as it was.
    ASSERT_EQ(card->message("badicon"), ES_NORMAL);
    EXPECT_EQ(host()->icon[10 * 128 + 10], 0xFFFF0000u);
}

}  // namespace

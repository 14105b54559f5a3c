// A drawing context that draws nothing and keeps only its clip, ink and
// opacity: tests derive from it and override the operations they record.
#pragma once

#include "object/context.h"

// Each operation has an empty or fixed body here, so a derived class overrides just the calls its
// test looks at. The override marks tie each signature to KSContext: a change there stops this
// class compiling instead of leaving a stale copy behind.
class KSNullContext : public KSContext {
public:
    void begin(uint8_t) override {}
    void end() override {}
    // Answers as a screen context, so code that branches on the type takes its screen path.
    uint32_t gettype() const override { return CONTEXT_SCREEN; }
    void setclip(const KSRectangle& r) override { clip = r; }
    const KSRectangle& getclip() const override { return clip; }
    // Leaves the stored clip alone: getclip still gives the last rectangle passed to setclip.
    void clearclip() override {}
    void setorigin(int16_t, int16_t) override {}
    void reserved() override {}
    void setquality(uint8_t) override {}
    void setfunction(uint8_t i) override { ink = i; }
    uint8_t getfunction() const override { return ink; }
    void setopacity(uint8_t o) override { opacity = o; }
    uint8_t getopacity() const override { return opacity; }
    void setfont(const char*, uint16_t, uint16_t, KSFont*) override {}
    void setforeground(const KSColor&) override {}
    void setbackground(const KSColor&) override {}
    void setdashes(uint16_t, const uint8_t*, uint16_t) override {}
    void setfillstyle(uint16_t, KSPixmap, int16_t, int16_t) override {}
    // Reports a solid fill with no pattern whatever setfillstyle was given, and writes all four
    // outputs so a caller that saves and restores the style reads no unset values.
    void getfillstyle(uint16_t& style, KSPixmap& pattern, int16_t& x, int16_t& y) const override {
        style = FILL_SOLID;
        pattern = nullptr;
        x = y = 0;
    }
    void setlineatts(uint16_t, uint16_t, uint16_t, uint16_t) override {}
    void drawline(int16_t, int16_t, int16_t, int16_t) override {}
    void drawlines(const KSPoint*, uint16_t) override {}
    void drawsegments(const KSSegment*, uint16_t) override {}
    void drawtext(int16_t, int16_t, const char*, uint16_t, KSFont*, uint8_t) override {}
    void drawrect(const KSRectangle&) override {}
    void fillrect(const KSRectangle&) override {}
    // Goes through the virtual fillrect, so a derived class that records fillrect also sees
    // batched rectangles, one by one and in order. A count of 0 makes no call.
    void fillrects(const KSRectangle* rects, uint16_t count) override {
        for (uint16_t i = 0; i < count; i++) fillrect(rects[i]);
    }
    void fillpolygon(const KSPoint*, uint16_t) override {}
    void drawroundrect(const KSRectangle&, uint16_t) override {}
    void fillroundrect(const KSRectangle&, uint16_t) override {}
    void drawarc(const KSRectangle&, uint16_t, uint16_t) override {}
    void drawsegment(const KSRectangle&, uint16_t, uint16_t) override {}
    void fillarc(const KSRectangle&, uint16_t, uint16_t) override {}
    void drawpath(KSPath*) override {}
    void fillpath(KSPath*) override {}
    void drawpict(const uint8_t*, uint32_t, const KSRectangle&, const KSRectangle&) override {}
    void draweps(double, double, double, double, double, int16_t, int16_t, const char*, const char*, uint32_t,
                 uint32_t, uint32_t, const char*, uint16_t, uint16_t, const KSRectangle&) override {}
    void drawimage(const KSBitmap*, const KSBitmap*, KSPixmap, KSPixmap, int16_t, int16_t, uint16_t, uint16_t,
                   int16_t, int16_t) override {}
    void drawscaledimage(KSPixmap, KSPixmap, int16_t, int16_t, uint16_t, uint16_t, int16_t, int16_t, uint16_t,
                         uint16_t, uint16_t, uint16_t) override {}
    // Text measures 0 wide, so positions computed from widths do not depend on fonts.
    uint32_t textwidth(KSFont*, const char*, uint16_t) override { return 0; }
    void applywindowshape(const KSWindowShape&, uint32_t, uint32_t) override {}
    void drawtheme(uint32_t, const uint8_t*) override {}
    void copyarea(KSPixmap, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t) override {}
    void combinearea(KSPixmap, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t) override {}
    // There are no pixels to lock, so the result is null; a test of code that writes into the
    // bitmap has to override this and unlockbitmap together.
    KSBitmap* lockbitmap() override { return nullptr; }
    void unlockbitmap(KSBitmap*) override {}
    KSRegion getopaqueregion() override { return nullptr; }
    void clear() override {}
    uint16_t getdepth() const override { return 32; }
    const KSColor& getblack() const override { return black; }
    const KSColor& getwhite() const override { return white; }
    const KSColor& getgray() const override { return gray; }
    const KSColor& getlightgray() const override { return lightgray; }

    // getclip returns a reference to this member, so a reference held across setclip shows the new
    // rectangle.
    KSRectangle clip;
    uint8_t ink = INK_SRC_COPY;
    // Starts at 255, the largest value the type holds.
    uint8_t opacity = 255;
    // Left as KSColor's default constructor makes them; a test that must tell them apart sets them
    // itself.
    KSColor black, white, gray, lightgray;
};

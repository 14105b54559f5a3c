// The scrollbar control: one class for the scroll bar (arrows, a trough and
// a thumb), the scale (a slider) and the progress bar. A value range runs
// from startValue to endValue (either way round); the thumb covers
// thumbSize of it from thumbPosition. Every move by the user or a script
// goes through update, which keeps the thumb inside the range and sends the
// scroll messages. Fields and groups embed scroll bars of this class.
#pragma once

#include <cstdint>
#include <string>

#include "object/control.h"

class KSStream;

constexpr uint8_t TAG_SCROLLBAR = 15;

// Flag bits of a scrollbar.
enum : uint32_t {
    F_SB_ORIENTATION = 0x7,  // 1 horizontal, 0 vertical
    F_SB_HORIZONTAL = 0x1,
    F_SB_HAS_VALUES = 0x4000,  // the record carries the four values
    F_SB_SCALE = 0x8000,
    F_SB_HAS_RANGE = 0x10000,  // the record carries the range texts and numberFormat
    F_SB_SHOW_VALUE = 0x20000,
    F_SB_PROGRESS = 0x40000,
    F_SB_STYLE = F_SB_SCALE | F_SB_PROGRESS,
};

// The pressed part while the mouse tracks a scrollbar: 3 and 4 (the arrows)
// send their message even at the end of the range. Set by the tracking.
extern uint8_t KSscrollmode;
enum : uint8_t { SM_NONE = 0, SM_LINE_DEC = 3, SM_LINE_INC = 4 };

class KSScrollbar : public KSControl {
public:
    KSScrollbar();
    KSScrollbar(const KSScrollbar& other);
    ~KSScrollbar() override = default;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_SCROLLBAR; }
    const char* gettypestring() const override { return "scrollbar"; }
    uint32_t open() override;
    void setrect(const KSRectangle& r) override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    // The scroll bar's own drawing is not part of this build: it shows as
    // a plain framed rectangle.
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // ---- what owners of embedded scroll bars use ----
    double getthumb() const { return thumbPosition; }
    // Position (not clamped), visible extent (thumb size and page
    // increment), line increment and content extent (the end).
    void setvalues(double position, double size, double lineinc, double end);
    // A new position without a message; the thumb redraws.
    void movethumb(double position);
    // The trough keeps its size: the short side grows by twice the change.
    void setborderwidth(uint8_t width);
    // Moves the thumb to a value kept inside the range and sends the
    // message with the formatted position (and "scrollbarDrag" after it
    // when it was not handled).
    void update(double value, const char* message);

    // ---- reading the values ----
    double getthumbsize() const { return thumbSize; }
    double getlineinc() const { return lineInc; }
    double getpageinc() const { return pageInc; }
    double getstartvalue() const { return startValue; }
    double getendvalue() const { return endValue; }
    bool isvertical() const { return (flags & F_SB_ORIENTATION) == 0; }

private:
    // Horizontal exactly when wider than high.
    void setorientation();
    // Disabled exactly when everything is visible, for the plain scroll bar
    // outside the Motif look.
    void applyrange();
    void resetrange();
    // Recomputes the bar's thickness left after the value label.
    void computebarwidth();
    std::string format(double value) const;

    double thumbPosition = 0;
    double thumbSize = 8192;
    double lineInc = 512;
    double pageInc = 8192;
    uint16_t barwidth = 0;
    uint16_t nffw = 0;  // numberFormat: width, trailing and forced digits
    uint16_t nftrailing = 0;
    uint16_t nfforce = 0;
    std::string startvaluetext;  // as the script set them; empty: the default
    std::string endvaluetext;
    double startValue = 0;
    double endValue = 65535;
    uint8_t hovered = 0;
};

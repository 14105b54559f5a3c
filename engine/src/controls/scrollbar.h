// The scrollbar control: one class for the scroll bar (arrows, a trough and
// a thumb), the scale (a slider) and the progress bar. A value range runs
// from startValue to endValue (either way round); the thumb covers
// thumbSize of it from thumbPosition. Every move by the user or a script
// goes through update, which keeps the thumb inside the range and sends the
// scroll messages. Fields and groups embed scroll bars of this class.
#pragma once

#include <cstdint>
#include <vector>
#include <string>

#include "object/control.h"
#include "object/recordtags.h"
#include "object/theme.h"

class KSStream;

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

// State bit: the thumb is pressed (being dragged, or shown pressed).
constexpr uint32_t CS_SB_THUMB = 0x2000;

// The tracking of the one scrollbar the pointer is working: the part
// pressed (3 and 4, the arrows, send their message even at the end of the
// range), the position the thumb had when it was pressed, and the theme
// part last hovered.
extern uint8_t KSscrollmode;
enum : uint8_t {
    SM_NONE = 0,  // the thumb, or nothing
    SM_BEGINNING = 1,
    SM_END = 2,
    SM_LINE_DEC = 3,
    SM_LINE_INC = 4,
    SM_PAGE_DEC = 5,
    SM_PAGE_INC = 6,
};
extern double KSdragorigin;
extern uint32_t KShoverpart;
// The values a scrollbar hands its theme, refreshed on every request:
// startValue, thumbPosition, endValue, thumbSize, pageInc, lineInc.
extern double KSwidgetvalues[WIDGET_NSCROLLVALUES];

class KSScrollbar : public KSControl {
    friend struct KSScrollbarProps;

public:
    KSScrollbar();
    KSScrollbar(const KSScrollbar& other);
    ~KSScrollbar() override = default;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_SCROLLBAR; }
    const char* gettypestring() const override { return "scrollbar"; }
    uint32_t open() override;
    bool kdown(KSString key, uint32_t keycode) override;
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    // The auto-repeat of the arrows and page areas: "internal" is the first
    // step, "internal2" the ones after it.
    void timer(const char* message, KSParameter* params) override;
    void setrect(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    // Through the theme when it draws this kind of widget, else in the
    // Motif, Macintosh or Windows 95 look.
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

    // ---- geometry ----
    // The rectangle the bar occupies: the control's, less the Motif focus
    // border and the room of a shown value.
    KSRectangle getbarrect();
    // Where the thumb lies for a position; no length when there is no thumb.
    KSRectangle getthumbrect(double position);
    uint16_t getbarwidth() const { return barwidth; }
    // The theme's widget kind and the description the theme draws,
    // hit-tests and measures.
    uint32_t getwidgettype();
    void getwidgetinfo(KSWidgetInfo& info);
    // The tracking mode a press at (x, y) starts (SM_NONE on the thumb).
    uint8_t hittest(int16_t x, int16_t y);

private:
    static const KSPropertyTable<KSPropRow<KSScrollbar>>& proprows();
    // Horizontal exactly when wider than high.
    void setorientation();
    // Disabled exactly when everything is visible, for the plain scroll bar
    // outside the Motif look.
    void applyrange();
    void resetrange();
    // Recomputes the bar's thickness left after the value label.
    void computebarwidth();
    std::string format(double value) const;

    // The Macintosh look without a theme.
    static bool plainmac();
    // A theme is loaded and draws this kind of widget.
    bool themed();

    // ---- tracking (scrollbartrack.cpp) ----
    // One step of the repeat for the current mode.
    void repeatstep();
    // The square of the first (decrement) or last arrow.
    KSRectangle arrowrect(bool last);
    // The pressed thumb redrawn, as the look shows it.
    void redrawthumb();

    // ---- drawing (scrollbardraw.cpp) ----
    void drawvalue(KSContext& dc, const KSRectangle& thumb);
    void drawticks(KSContext& dc, const KSRectangle& track);
    void drawprogress(KSContext& dc, const KSRectangle& inner, int64_t fillend);
    void drawshadedprogress(KSContext& dc, const KSRectangle& inner, int64_t fillend);
    void drawmacscale(KSContext& dc, const KSRectangle& bar);
    void drawscale(KSContext& dc, const KSRectangle& bar);
    void drawmacthumb(KSContext& dc, const KSRectangle& thumb);
    // An arrow square: 0 up, 1 down, 2 left, 3 right.
    void drawarrow(KSContext& dc, const KSRectangle& square, int direction, bool pressed, bool disabled);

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

// The graphic control: a vector shape on a card. Its style chooses the
// shape (rectangle, rounded rectangle, polygon, freehand curve, oval or arc,
// regular polygon, line, vector movie); the points of polygons, curves and
// lines are kept in card coordinates and the control rectangle follows them,
// grown by the room the pen, the arrow heads and the markers need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "object/control.h"
#include "object/recordtags.h"
#include "vectormovie.h"

class KSStream;

// The style in the low three bits of the flags word.
enum KSGraphicStyle : uint8_t {
    GS_RECTANGLE = 0,
    GS_ROUNDRECT = 1,
    GS_POLYGON = 2,
    GS_CURVE = 3,
    GS_OVAL = 4,
    GS_REGULAR = 5,
    GS_LINE = 6,
    GS_VECTORMOVIE = 7,
};

// Flag bits of a graphic; filled is the object's opaque bit.
enum : uint32_t {
    F_G_STYLE = 0x7,
    F_G_ROUND_ENDS = 0x4000,
    F_G_MARKER_DRAWN = 0x20000,
    F_G_MARKER_FILLED = 0x40000,
    F_G_DONT_RESIZE = 0x80000,
    F_G_DASHES = 0x100000,
    F_G_START_ARROW = 0x200000,
    F_G_END_ARROW = 0x400000,
    F_G_SHOW_NAME = 0x800000,
    F_G_ANTIALIASED = 0x1000000,
    F_G_LABEL = 0x2000000,
};

// State bit: a polygon, curve or line is being drawn with the mouse.
constexpr uint32_t CS_G_CREATING = 0x2000;

// The most points a shape drawn with the mouse takes, and the most any
// point list, marker list or dash list holds (its count is 16 bits wide in
// the record).
constexpr size_t KS_MAX_DRAWN_POINTS = 32767;
constexpr size_t KS_MAX_GRAPHIC_POINTS = 65535;

// The fewest sides of a regular polygon.
constexpr int16_t MIN_POLY_SIDES = 3;

class KSGraphic : public KSControl {
    friend struct KSGraphicProps;

public:
    KSGraphic();
    KSGraphic(const KSGraphic& other);
    ~KSGraphic() override = default;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_GRAPHIC; }
    const char* gettypestring() const override { return "graphic"; }
    bool mfocus(int16_t x, int16_t y) override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    bool isdrawingpolygon() const override;
    // Moves the points with the rectangle, or scales them from the copy
    // kept at the first resize.
    void setrect(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;
    // Tests against the drawn shape: an unfilled shape only near its
    // outline.
    bool maskrect(const KSRectangle& r) override;
    void fliph() override;
    void flipv() override;

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // The label when one is set, else the name.
    KSString getlabel() const;

    // ---- geometry ----
    // The points' rectangle of a control rectangle, and the other way.
    KSRectangle insetrect(const KSRectangle& r) const;
    // Takes the points relative to the inset rectangle into scaleCache
    // unless it holds them already.
    void makescalecache();
    // The points from scaleCache, fitted to the points' rectangle n.
    void scalepoints(const KSRectangle& n);
    KSRectangle outsetrect(const KSRectangle& r) const;
    // The control rectangle from the points (polygons, curves and lines).
    void computerect();
    // A polygon ends on its first point.
    void closepolygon();

    // ---- reading the shape ----
    uint8_t getstyle() const { return uint8_t(flags & F_G_STYLE); }
    const std::vector<KSPoint>& getpoints() const { return points; }
    const std::vector<KSPoint>& getmarkers() const { return markers; }
    const std::vector<int8_t>& getdashes() const { return dashes; }
    // The regular polygon's vertices (the first repeated last), computed
    // when needed.
    const std::vector<KSPoint>& getoutline();
    uint16_t getlinesize() const { return lineSize; }
    uint16_t getarrowsize() const { return arrowSize; }
    uint16_t getarcangle() const { return arcAngle; }
    uint16_t getstartangle() const { return startAngle; }
    uint16_t getpolysides() const { return polySides; }
    uint16_t getroundradius() const { return roundRadius; }
    KSVectorMovie* getmovie() const { return movie.get(); }
    // The length of an arrow head from its base to its tip.
    uint16_t arrowlength() const;

protected:
    static const KSPropertyTable<KSPropRow<KSGraphic>>& proprows();

private:
    void setstyle(uint8_t style) { flags = (flags & ~F_G_STYLE) | style; }
    bool hasstyle(uint8_t a, uint8_t b = 0xFF, uint8_t c = 0xFF, uint8_t d = 0xFF) const {
        uint8_t s = getstyle();
        return s == a || s == b || s == c || s == d;
    }
    // The room the pen and the arrow heads take on each side.
    int32_t lineallowance() const;
    int32_t arrowallowance() const;
    // Where the shape is drawn: the rectangle less the focus border, the
    // border and half the pen.
    KSRectangle drawingrect() const;
    void makeoutline(const KSRectangle& r);
    void drawlines(KSContext& dc, const std::vector<KSPoint>& pts);
    void fillpolygons(KSContext& dc, const std::vector<KSPoint>& pts);
    void drawarrow(KSContext& dc, KSPoint from, KSPoint to);
    void drawlabel(KSContext& dc, const KSRectangle& r);
    void drawlabelline(KSContext& dc, int16_t x, int16_t y, KSString line, KSFont* font, uint16_t style);
    void closemarkers();
    // Sets the label; false when it is the one there.
    bool setlabel(KSString value);
    // Ends drawing a polygon with the mouse.
    void endcreating(bool droplast);

    // Property setters with behaviour of their own; changed tells whether
    // anything is different. False with the execution error.
    bool setstyleprop(KSString value);
    bool setpointsprop(KSString value, bool relative);
    bool setmarkersprop(KSString value);
    bool setdashesprop(KSString value);
    bool setshortprop(KSExecContext& ep, int16_t& out);

    uint16_t lineSize = 1;
    uint16_t angle = 0;
    uint16_t startAngle = 0;
    uint16_t arcAngle = 360;
    uint16_t roundRadius = 15;
    uint16_t arrowSize = 3;
    uint16_t polySides = 4;
    uint16_t markerLineSize = 1;
    std::vector<int8_t> dashes;
    std::vector<KSPoint> outline;
    std::vector<KSPoint> points;
    std::vector<KSPoint> markers;
    std::vector<KSPoint> scaleCache;
    KSRectangle scaleRect{};
    std::string label;
    // The movie of the vector movie style, made when its data is set; each
    // copy of the graphic has its own over a copy of the data.
    std::unique_ptr<KSVectorMovie> movie;
    KSPoint startpoint{};  // the start of the segment drawn with the mouse
};

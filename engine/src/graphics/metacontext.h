// The recording context: a drawing context that draws nothing. Every drawing
// call becomes a mark, a small record in an arena the context owns, and the
// marks form a tree of groups that follows the begin/end pairs of the drawing
// code. Printing makes one per printed object, lets the object draw into it,
// plays the recording onto a page and deletes it.
//
// A mark keeps the stroke, fill and background state in force when it was
// made, and the clip. Inks and opacities reach the playback only through
// groups: a group mark holds the ink and opacity current at its begin.
//
// Pixmaps, bitmaps, fonts and picture data are kept by pointer, not copied:
// they must outlive the playback, which follows the object's drawing at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object/context.h"

// The line attributes of stroked marks.
struct KSMetaStroke {
    uint16_t style = LINE_SOLID;
    uint16_t width = 1;
    uint16_t cap = 1;
    uint16_t join = 0;
};

// The fill of filled and stroked marks (strokes take its colour), and the
// background behind text drawn with the image flag (only its colour counts).
struct KSMetaFill {
    uint16_t style = FILL_SOLID;
    KSColor color;
    KSPixmap pattern = nullptr;
    int16_t x = 0;
    int16_t y = 0;
};

// Mark types.
enum : uint32_t {
    MARK_LINE = 1,
    MARK_POLYGON = 2,
    MARK_TEXT = 3,
    MARK_RECTANGLE = 4,
    MARK_ROUND_RECTANGLE = 5,
    MARK_ARC = 6,
    MARK_IMAGE = 7,
    MARK_PICTURE = 8,
    MARK_THEME = 10,
    MARK_GROUP = 11,
};

// The header of every mark; the payload of each type follows in the record
// types below.
struct KSMark {
    uint32_t type = 0;
    KSMark* next = nullptr;      // the next mark of the same group
    KSMark* previous = nullptr;  // the previous mark of the same group
    KSRectangle clip;            // the context's clip when the mark was made
    KSMetaStroke* stroke = nullptr;  // stroked marks
    KSMetaFill* fill = nullptr;      // stroked and filled marks
    // The colour behind text drawn with the image flag, and behind stippled
    // strokes and fills; none when nothing is behind.
    KSMetaFill* background = nullptr;
};

struct KSLineMark : KSMark {
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t x2 = 0;
    int16_t y2 = 0;
};

// Stroked: an open polyline; filled: the closed polygon.
struct KSPolygonMark : KSMark {
    KSPoint* points = nullptr;  // a copy in the arena; none when the copy failed
    uint16_t count = 0;
};

// Drawn with the image flag when the header has a background.
struct KSTextMark : KSMark {
    KSFont* font = nullptr;            // none: the mark prints nothing
    int16_t x = 0;
    int16_t y = 0;
    char* text = nullptr;  // a copy in the arena
    uint16_t length = 0;   // in bytes
};

struct KSRectangleMark : KSMark {
    KSRectangle rect;
};

struct KSRoundRectangleMark : KSMark {
    KSRectangle rect;
    uint16_t radius = 0;
};

struct KSArcMark : KSMark {
    KSRectangle bounds;
    uint16_t start = 0;
    uint16_t angle = 0;
    uint8_t segment = 0;  // 1: drawn with its radii (drawsegment), or filled
};

struct KSImageMark : KSMark {
    KSPixmap image = nullptr;
    // Recorded by drawscaledimage at full resolution: the image as scaled for
    // display, for a target that cannot scale the image itself.
    KSPixmap displayed = nullptr;
    KSPixmap maskpixmap = nullptr;
    const KSBitmap* mask = nullptr;   // 1 bit a pixel
    const KSBitmap* alpha = nullptr;  // 8 bits a pixel
    KSRectangle source;
    KSRectangle destination;
};

struct KSPictureMark : KSMark {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    KSRectangle clip;  // the picture's own clip
    KSRectangle frame;
};

struct KSThemeMark : KSMark {
    uint32_t kind = 0;
    uint8_t record[40] = {};
};

struct KSGroupMark : KSMark {
    KSMark* first = nullptr;
    KSMark* last = nullptr;
    uint8_t opacity = 255;
    uint8_t function = INK_SRC_COPY;
};

// One level of the state stack: the group its marks go into, and the begins
// answered at this level without a group of their own.
struct KSMetaState {
    KSMetaState* previous = nullptr;
    uint32_t nesting = 0;
    KSGroupMark* group = nullptr;
    // The context's ink and opacity at the begin that opened the level: what
    // is drawn inside is a plain copy at full opacity, as on any context,
    // and end puts them back.
    uint8_t function = INK_SRC_COPY;
    uint8_t opacity = 255;
};

// One block of the arena: this header, then the data handed out from it.
struct KSMetaChunk {
    KSMetaChunk* previous = nullptr;
    uint8_t* free = nullptr;  // the first byte not handed out
    size_t freecount = 0;
    size_t size = 0;  // bytes of the block, header included
};

class KSMetaContext : public KSContext {
public:
    // Records within bounds (the printed object's rectangle): the first clip
    // and the clip of the root group.
    explicit KSMetaContext(const KSRectangle& bounds);
    KSMetaContext(const KSMetaContext&) = delete;
    KSMetaContext& operator=(const KSMetaContext&) = delete;
    ~KSMetaContext() override;

    void begin(uint8_t force) override;
    void end() override;
    uint32_t gettype() const override;
    void setclip(const KSRectangle& clip) override;
    const KSRectangle& getclip() const override;
    void clearclip() override;
    void setorigin(int16_t x, int16_t y) override;
    void reserved() override;
    void setquality(uint8_t quality) override;
    void setfunction(uint8_t ink) override;
    uint8_t getfunction() const override;
    void setopacity(uint8_t opacity) override;
    uint8_t getopacity() const override;
    void setfont(const char* name, uint16_t size, uint16_t style, KSFont* font) override;
    void setforeground(const KSColor& color) override;
    void setbackground(const KSColor& color) override;
    void setdashes(uint16_t offset, const uint8_t* dashes, uint16_t count) override;
    void setfillstyle(uint16_t style, KSPixmap pattern, int16_t x, int16_t y) override;
    void getfillstyle(uint16_t& style, KSPixmap& pattern, int16_t& x, int16_t& y) const override;
    void setlineatts(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) override;
    void drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override;
    void drawlines(const KSPoint* points, uint16_t count) override;
    void drawsegments(const KSSegment* segments, uint16_t count) override;
    void drawtext(int16_t x, int16_t y, const char* text, uint16_t length, KSFont* font, uint8_t image) override;
    void drawrect(const KSRectangle& r) override;
    void fillrect(const KSRectangle& r) override;
    void fillrects(const KSRectangle* rects, uint16_t count) override;
    void fillpolygon(const KSPoint* points, uint16_t count) override;
    void drawroundrect(const KSRectangle& r, uint16_t radius) override;
    void fillroundrect(const KSRectangle& r, uint16_t radius) override;
    void drawarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) override;
    void drawsegment(const KSRectangle& bounds, uint16_t start, uint16_t angle) override;
    void fillarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) override;
    void drawpath(KSPath* path) override;
    void fillpath(KSPath* path) override;
    void drawpict(const uint8_t* data, uint32_t length, const KSRectangle& frame, const KSRectangle& clip) override;
    void draweps(double x, double y, double angle, double xscale, double yscale, int16_t xoffset, int16_t yoffset,
                 const char* prolog, const char* text, uint32_t headerlength, uint32_t pagestart,
                 uint32_t pagelength, const char* fontname, uint16_t size, uint16_t style,
                 const KSRectangle& bounds) override;
    void drawimage(const KSBitmap* mask, const KSBitmap* alpha, KSPixmap maskpixmap, KSPixmap image, int16_t sx,
                   int16_t sy, uint16_t w, uint16_t h, int16_t dx, int16_t dy) override;
    void drawscaledimage(KSPixmap unscaled, KSPixmap displayed, int16_t sx, int16_t sy, uint16_t w, uint16_t h,
                         int16_t dx, int16_t dy, uint16_t scaledwidth, uint16_t scaledheight,
                         uint16_t unscaledwidth, uint16_t unscaledheight) override;
    uint32_t textwidth(KSFont* font, const char* text, uint16_t length) override;
    void applywindowshape(const KSWindowShape& shape, uint32_t width, uint32_t height) override;
    void drawtheme(uint32_t kind, const uint8_t* record) override;
    void copyarea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w, uint16_t h) override;
    void combinearea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                     uint16_t h) override;
    KSBitmap* lockbitmap() override;
    void unlockbitmap(KSBitmap* bitmap) override;
    KSRegion getopaqueregion() override;
    void clear() override;
    uint16_t getdepth() const override;
    const KSColor& getblack() const override;
    const KSColor& getwhite() const override;
    const KSColor& getgray() const override;
    const KSColor& getlightgray() const override;

    // Plays the whole recording onto another context.
    void render(KSContext& target) const;
    // Plays one mark (a group with all its children) onto target, cut to clip.
    static void playmark(KSContext& target, const KSMark* mark, const KSRectangle& clip);

    // The root group: its children are the marks made outside any group.
    const KSGroupMark* root() const { return rootgroup; }
    // The rectangle the context was made with.
    const KSRectangle& getbounds() const { return bounds; }
    // The newest chunk of the arena, or none.
    const KSMetaChunk* getarena() const { return arena; }
    const KSMetaState* getstate() const { return f_state_stack; }
    // A block of n bytes (rounded up to keep records aligned) from the
    // arena; none when the heap has no room.
    void* alloc(size_t n);

private:
    // A new mark of type t with room for size bytes, appended to the open
    // group; none when the arena has no room.
    KSMark* makemark(uint32_t type, size_t size, bool stroked, bool filled);
    template <typename T> T* make(uint32_t type, bool stroked, bool filled);
    // Makes the record of that kind safe to change; false when none can be had.
    bool preparestroke();
    bool preparefill(KSMetaFill*& record, bool& shared, const KSColor& initial);

    KSRectangle bounds;
    uint8_t function = INK_SRC_COPY;
    uint8_t opacity = 255;
    KSRectangle clip;
    KSFont* font = nullptr;
    KSMetaStroke* stroke = nullptr;
    KSMetaFill* fill = nullptr;
    KSMetaFill* background = nullptr;
    uint8_t strokeshared = 0;
    uint8_t fillshared = 0;
    uint8_t backgroundshared = 0;
    KSMetaState* f_state_stack = nullptr;
    KSMetaChunk* arena = nullptr;
    KSGroupMark* rootgroup = nullptr;
};

// The vector movie a graphic of style "vectormovie" shows: a block of data a
// script sets as the graphic's text, holding frames that each name a display
// list of paths with their transforms, fill colours and line styles. The
// data is indexed on first use and the current frame is rendered with the
// span rasteriser into a 32-bit image, which the graphic composites.
//
// The data, all values big-endian, back to back:
//   header       ten u16: width, height, -, frames, display lists, colours,
//                line styles, transforms, paths, -
//   frame table  one u16 a frame: its display list from 1, 0 for none
//   lists        u16 entry count n, u16 unused, n entries of four u16:
//                path, transform, fill colour, line style (each from 1, 0 none)
//   colours      4 bytes each: red, green, blue, unused
//   line styles  8 bytes each: red, green, blue, unused, u16 width in
//                1/256 pixel, u16 unused
//   transforms   six i32 each: a, b, c, d (16.16 factors), tx, ty
//   paths        u16 command count k, u16 point count m, k command bytes
//                (a pad byte when k is odd), m points of two i16
//
// Every count is checked against the data: data shorter than its counts say
// does not load, and the movie shows nothing. A reference to a path,
// transform, colour or line style that does not exist leaves its entry out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/drawtypes.h"
#include "script/rectangles.h"
#include "script/kstring.h"

// The largest frame image made, in pixels; a bigger movie shows nothing.
constexpr uint32_t KS_MAX_MOVIE_PIXELS = 4096 * 4096;
// The most path points one frame transforms; the entries after that budget
// is spent are not drawn.
constexpr uint32_t KS_MAX_FRAME_POINTS = 1u << 24;

class KSVectorMovie {
public:
    // A movie over a copy of the bytes: nothing indexed, no image.
    explicit KSVectorMovie(KSString data);
    ~KSVectorMovie();
    KSVectorMovie(const KSVectorMovie&) = delete;
    KSVectorMovie& operator=(const KSVectorMovie&) = delete;

    // Indexes the data and makes the frame image; nothing when loaded, or
    // when the data does not hold what its counts describe.
    void load();
    bool isloaded() const { return loadCount != 0; }
    // The number of frames, loading first; 0 when the data does not load.
    uint16_t getframecount();
    // Frame n counted from 1: 0 and 1 are the first frame, anything past the
    // end the last. The image goes stale when the display list changes.
    void setframe(uint32_t n);
    uint32_t getcurrentframe() const { return currentFrame; }
    // The image of the current frame, rendered first when stale; null when
    // not loaded or when the screen gave no image.
    KSPixmap getframeimage();
    const KSRectangle& getrect() const { return rect; }
    // Undoes a load: the image and the indexes go, the data stays.
    void release();
    // The bytes as set (without the terminator), for copies of the graphic.
    KSString getdata() const { return KSString(data.data(), uint32_t(data.size() - 1)); }

    // Draws the current frame into width x height 32-bit pixels (cleared
    // first), rows stride bytes apart. Loaded movies only.
    void render(uint8_t* base, uint32_t stride);
    // Whether the image holds the current frame.
    bool isrendered() const { return rendered; }

private:
    struct Entry {
        uint16_t path;
        uint16_t transform;
        uint16_t fill;
        uint16_t line;
    };
    struct List {
        uint32_t first;  // index in entries
        uint16_t count;
    };
    struct LineStyle {
        uint32_t colour;
        uint16_t width;
    };
    struct Transform {
        int32_t a, b, c, d, tx, ty;
    };
    struct Path {
        uint32_t commands;  // offset of the command bytes in data
        uint16_t ncommands;
        uint32_t points;  // index of the first x in coords
        uint16_t npoints;
    };

    // Reads the data into the tables; false when it is too short.
    bool index();
    void drawentry(const Entry& e, uint8_t* base, uint32_t stride, uint32_t& budget);
    // The display list of a frame (from 1), 0 for none.
    uint16_t listof(uint32_t frame) const;

    uint32_t loadCount = 0;
    std::string data;  // the bytes and one NUL
    bool failed = false;  // the data was found short: not indexed again
    uint16_t header[10] = {};
    std::vector<uint16_t> frameTable;
    std::vector<List> displayLists;
    std::vector<Entry> entries;
    std::vector<uint32_t> colours;
    std::vector<LineStyle> lineStyles;
    std::vector<Transform> transforms;
    std::vector<Path> paths;
    std::vector<int16_t> coords;
    KSRectangle rect{};
    KSPixmap image = nullptr;
    uint32_t currentFrame = 0;
    bool rendered = false;
};

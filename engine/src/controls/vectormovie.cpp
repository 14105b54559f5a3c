/*
 * Turns a block of big-endian data into tables once and draws single frames from them. Loading
 * reads the sections in order, checking each length before it is read, and creates the image;
 * short data is remembered as failed and not tried again. Choosing a frame only marks the image
 * stale when its display list differs, and the next request for the image draws it. Drawing places
 * each entry's points with its transform and passes them to the scan services, which call back
 * into a span filler. Path commands are read from the data block itself, so it must stay unchanged
 * while the movie is loaded.
 */
#include "vectormovie.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "object/scanservices.h"
#include "object/screen.h"

namespace {

// Positions in the header of ten words. Words 2 and 9 are read with the others but not used.
enum : uint32_t {
    H_WIDTH = 0,
    H_HEIGHT = 1,
    H_FRAMES = 3,
    H_LISTS = 4,
    H_COLOURS = 5,
    H_LINE_STYLES = 6,
    H_TRANSFORMS = 7,
    H_PATHS = 8,
    HEADER_WORDS = 10,
};
// The factor 1.0 in 16.16 fixed point.
constexpr int32_t IDENTITY = 65536;
constexpr uint32_t OPAQUE_ALPHA = 0xff000000;

// Big-endian values read from the data, never past its end.
class Reader {
public:
    Reader(const std::string& d, size_t n) : data(reinterpret_cast<const uint8_t*>(d.data())), size(n) {}
    // Compares with what is left instead of adding to the position, so a large n cannot overflow.
    // The reads and skip do not check anything themselves: each needs a has before it that covers
    // its bytes.
    bool has(size_t n) const { return n <= size - at; }
    uint8_t byte() { return data[at++]; }
    uint16_t u16() {
        uint16_t v = uint16_t(data[at] << 8 | data[at + 1]);
        at += 2;
        return v;
    }
    int32_t i32() {
        // The bytes are widened to unsigned before the shifts, so a high first byte does not shift
        // into the sign of an int.
        uint32_t v = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
        at += 4;
        return int32_t(v);
    }
    void skip(size_t n) { at += n; }
    size_t offset() const { return at; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

uint32_t opaque(uint8_t r, uint8_t g, uint8_t b) { return OPAQUE_ALPHA | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// Two 8-bit channels (in bits 0-7 and 16-23) times c / 255, rounded.
uint32_t scale2(uint32_t channels, uint32_t c) {
    // Divides by 255 without a division, on both channels at once. For 200 at c = 128: 25600 + 128
    // = 25728, plus 25728 >> 8 = 100 gives 25828, and >> 8 gives 100. A channel's sum stays below
    // 65536, so nothing carries into its neighbour.
    uint32_t u = channels * c + 0x800080;
    return ((u + ((u >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
}

// Writes spans of one colour into 32-bit rows, mixing partly covered pixels
// with what is there in all four channels.
struct MovieFiller {
    uint8_t* base;
    uint32_t stride;
    uint32_t colour;
    uint8_t* row = nullptr;

    // The sink holds a pointer to this filler, which must outlive the scan call it is passed to.
    KSSpanSink sink() { return KSSpanSink{this, start, down, fill}; }

    static void start(void* self, int32_t y) {
        auto* f = static_cast<MovieFiller*>(self);
        // Sets the row that down and fill work from, so it has to come first. A negative y starts
        // at row 0.
        f->row = f->base + size_t(f->stride) * size_t(std::max(y, 0));
    }
    static void down(void* self, int32_t dy) {
        auto* f = static_cast<MovieFiller*>(self);
        f->row += size_t(f->stride) * size_t(dy);
    }
    static void fill(void* self, int32_t x0, int32_t x1, uint8_t c) {
        auto* f = static_cast<MovieFiller*>(self);
        auto* p = reinterpret_cast<uint32_t*>(f->row);
        // Movie colours are opaque, so full coverage replaces the pixels without mixing.
        if (c == 255) {
            std::fill(p + x0, p + x1, f->colour);
            return;
        }
        if (c == 0) return;
        const uint32_t rb = scale2(f->colour & 0xff00ff, c), ag = scale2((f->colour >> 8) & 0xff00ff, c);
        for (int32_t x = x0; x < x1; x++) {
            uint32_t px = p[x];
            // The two weights add up to 255, so no channel can pass 255 and the halves join
            // without overlap. Opaque red at c = 128 over a cleared pixel gives 0x80800000: the
            // colour is stored already multiplied by its alpha.
            p[x] = (rb + scale2(px & 0xff00ff, 255u - c)) | (ag + scale2((px >> 8) & 0xff00ff, 255u - c)) << 8;
        }
    }
};

int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The added NUL means data is never empty, so size() - 1, the length of the real bytes, cannot
// wrap.
KSVectorMovie::KSVectorMovie(KSString bytes) : data(bytes.view()) { data.push_back('\0'); }

KSVectorMovie::~KSVectorMovie() {
    while (loadCount) release();
}

// Fills the tables in the order of the data. On false the tables read so far remain filled, and
// load clears them through release.
bool KSVectorMovie::index() {
    // The length leaves out the NUL added by the constructor.
    Reader r(data, data.size() - 1);
    if (!r.has(HEADER_WORDS * 2)) return false;
    for (uint16_t& h : header) h = r.u16();

    if (!r.has(size_t(header[H_FRAMES]) * 2)) return false;
    frameTable.resize(header[H_FRAMES]);
    for (uint16_t& f : frameTable) f = r.u16();

    displayLists.clear();
    entries.clear();
    for (uint32_t i = 0; i < header[H_LISTS]; i++) {
        if (!r.has(4)) return false;
        uint16_t n = r.u16();
        r.skip(2);
        if (!r.has(size_t(n) * 8)) return false;
        // The start index is taken before the list's own entries are added.
        displayLists.push_back(List{uint32_t(entries.size()), n});
        for (uint32_t k = 0; k < n; k++) {
            Entry e;
            e.path = r.u16();
            e.transform = r.u16();
            e.fill = r.u16();
            e.line = r.u16();
            entries.push_back(e);
        }
    }

    if (!r.has(size_t(header[H_COLOURS]) * 4)) return false;
    colours.resize(header[H_COLOURS]);
    for (uint32_t& c : colours) {
        // Separate initialisers run from left to right, which keeps the byte order; as arguments
        // of one call the reads could run in any order.
        uint8_t red = r.byte(), green = r.byte(), blue = r.byte();
        r.skip(1);
        c = opaque(red, green, blue);
    }

    if (!r.has(size_t(header[H_LINE_STYLES]) * 8)) return false;
    lineStyles.resize(header[H_LINE_STYLES]);
    for (LineStyle& l : lineStyles) {
        uint8_t red = r.byte(), green = r.byte(), blue = r.byte();
        r.skip(1);
        l.colour = opaque(red, green, blue);
        l.width = r.u16();
        r.skip(2);
    }

    if (!r.has(size_t(header[H_TRANSFORMS]) * 24)) return false;
    transforms.resize(header[H_TRANSFORMS]);
    for (Transform& t : transforms) {
        t.a = r.i32();
        t.b = r.i32();
        t.c = r.i32();
        t.d = r.i32();
        t.tx = r.i32();
        t.ty = r.i32();
    }

    paths.clear();
    coords.clear();
    for (uint32_t i = 0; i < header[H_PATHS]; i++) {
        if (!r.has(4)) return false;
        Path p;
        p.ncommands = r.u16();
        p.npoints = r.u16();
        // An odd number of commands is followed by a pad byte: 5 commands take 6 bytes.
        size_t commandbytes = size_t(p.ncommands) + (p.ncommands & 1);
        if (!r.has(commandbytes + size_t(p.npoints) * 4)) return false;
        // Only the offset is kept; drawentry reads the commands from data.
        p.commands = uint32_t(r.offset());
        r.skip(commandbytes);
        p.points = uint32_t(coords.size());
        for (uint32_t k = 0; k < 2u * p.npoints; k++) coords.push_back(int16_t(r.u16()));
        paths.push_back(p);
    }
    return true;
}

// Repeated calls do nothing and do not raise the count, so a single release undoes them all.
void KSVectorMovie::load() {
    if (loadCount || failed) return;
    if (!index()) {
        // Short data stays unloaded; the tables it filled are dropped.
        failed = true;
        // The count is still 0 here, so release skips the decrement and goes straight to clearing
        // the tables.
        release();
        return;
    }
    rendered = false;
    rect = KSRectangle{0, 0, header[H_WIDTH], header[H_HEIGHT]};
    currentFrame = 0;
    loadCount = 1;
    // Two 16-bit sides multiply to less than 2^32, so the product cannot wrap past the limit.
    // Without an image the movie still counts as loaded.
    if (KSscreen && rect.width && rect.height && uint32_t(rect.width) * rect.height <= KS_MAX_MOVIE_PIXELS)
        image = KSscreen->createpixmap(rect.width, rect.height, 32);
}

uint16_t KSVectorMovie::getframecount() {
    load();
    // The header keeps its old values after a release, hence the test for loaded.
    return isloaded() ? header[H_FRAMES] : 0;
}

uint16_t KSVectorMovie::listof(uint32_t frame) const {
    // A frame past the table has no list, which also covers a movie without frames.
    return frame < frameTable.size() ? frameTable[frame] : 0;
}

void KSVectorMovie::setframe(uint32_t n) {
    load();
    if (!isloaded()) return;
    // With 10 frames, 0 and 1 give index 0, 10 gives 9 and 12 gives 9 too.
    uint32_t last = std::min<uint32_t>(n, header[H_FRAMES]);
    uint32_t frame = last ? last - 1 : 0;
    // Frames that share a display list look the same, so the drawn image is kept.
    if (listof(frame) != listof(currentFrame)) rendered = false;
    currentFrame = frame;
}

KSPixmap KSVectorMovie::getframeimage() {
    if (!isloaded()) return nullptr;
    if (image && !rendered && KSscreen) {
        void* pixels = nullptr;
        uint32_t stride = 0;
        // Rows shorter than the frame's width would be written past their end, so such an image is
        // not drawn.
        if (KSscreen->lockpixmap(image, pixels, stride) && pixels && stride >= uint32_t(rect.width) * 4) {
            render(static_cast<uint8_t*>(pixels), stride);
            KSscreen->unlockpixmap(image);
        }
    }
    return image;
}

void KSVectorMovie::render(uint8_t* base, uint32_t stride) {
    if (!isloaded() || !base) return;
    // Row by row over the visible width, leaving any padding between rows alone.
    for (uint32_t y = 0; y < rect.height; y++) std::memset(base + size_t(y) * stride, 0, size_t(rect.width) * 4);
    // Set before the list is looked up: a frame without a list is finished once it is cleared.
    rendered = true;
    uint16_t d = listof(currentFrame);
    if (d == 0 || d > displayLists.size()) return;
    const List& list = displayLists[d - 1];
    // One budget for the whole frame, used up by its entries in turn.
    uint32_t budget = KS_MAX_FRAME_POINTS;
    for (uint32_t i = 0; i < list.count; i++) drawentry(entries[list.first + i], base, stride, budget);
}

void KSVectorMovie::drawentry(const Entry& e, uint8_t* base, uint32_t stride, uint32_t& budget) {
    // References count from 1. An entry needs a path and a fill or a line; transform 0 means the
    // points stay where they are.
    if (e.path == 0 || e.path > paths.size() || e.transform > transforms.size() || e.fill > colours.size() ||
        e.line > lineStyles.size() || (e.fill == 0 && e.line == 0))
        return;
    const Path& p = paths[e.path - 1];
    if (p.npoints > budget) {
        // Spending the rest makes later entries with points fail too: with 100 left, a path of 150
        // is skipped, and so is one of 50 after it.
        budget = 0;
        return;
    }
    budget -= p.npoints;
    Transform t{IDENTITY, 0, 0, IDENTITY, 0, 0};
    if (e.transform) t = transforms[e.transform - 1];
    std::vector<int32_t> placed(size_t(p.npoints) * 2);
    const int16_t* in = coords.data() + p.points;
    // A 16-bit coordinate times a 32-bit factor needs 64 bits. With a = 32768, x = 100 and c = 0
    // the shift gives 50, and tx is then added in the units of the points.
    for (uint32_t k = 0; k < p.npoints; k++) {
        int64_t x = in[2 * k], y = in[2 * k + 1];
        // Arithmetic shifts of the 64-bit sums; a result beyond 32 bits
        // stays at the edge of the range.
        placed[2 * k] = clamp32(((x * t.a + y * t.c) >> 16) + t.tx);
        placed[2 * k + 1] = clamp32(((x * t.b + y * t.d) >> 16) + t.ty);
    }
    const auto* commands = reinterpret_cast<const uint8_t*>(data.data()) + p.commands;
    // The fill comes before the stroke, so the outline lies on top of it.
    if (e.fill && KSscanservices.fill) {
        MovieFiller f{base, stride, colours[e.fill - 1]};
        KSSpanSink sink = f.sink();
        KSscanservices.fill(commands, p.ncommands, placed.data(), p.npoints, sink, rect, false);
    }
    if (e.line && KSscanservices.stroke) {
        const LineStyle& l = lineStyles[e.line - 1];
        MovieFiller f{base, stride, l.colour};
        KSSpanSink sink = f.sink();
        KSscanservices.stroke(commands, p.ncommands, placed.data(), p.npoints, sink, rect, l.width);
    }
}

// The image and tables go only when the count reaches 0. The failed mark stays, so short data is
// not read again, and a later load starts at the first frame.
void KSVectorMovie::release() {
    if (loadCount) loadCount--;
    if (loadCount) return;
    if (image && KSscreen) KSscreen->freepixmap(image);
    image = nullptr;
    frameTable.clear();
    displayLists.clear();
    entries.clear();
    colours.clear();
    lineStyles.clear();
    transforms.clear();
    paths.clear();
    coords.clear();
    rect = KSRectangle{};
    rendered = false;
}

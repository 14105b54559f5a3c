#include "pict.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "combiners.h"
#include "object/context.h"
#include "object/font.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/textattrs.h"

namespace {

// ---- the opcodes this interpreter acts on; the rest are skipped by the
// lengths of the published table ----

enum : uint16_t {
    OP_NOP = 0x00,
    OP_CLIP = 0x01,
    OP_BKPAT = 0x02,
    OP_TXFONT = 0x03,
    OP_TXFACE = 0x04,
    OP_TXMODE = 0x05,
    OP_PNSIZE = 0x07,
    OP_PNMODE = 0x08,
    OP_PNPAT = 0x09,
    OP_FILLPAT = 0x0A,
    OP_OVSIZE = 0x0B,
    OP_ORIGIN = 0x0C,
    OP_TXSIZE = 0x0D,
    OP_FGCOLOR = 0x0E,
    OP_BKCOLOR = 0x0F,
    OP_VERSION = 0x11,
    OP_BKPIXPAT = 0x12,
    OP_PNPIXPAT = 0x13,
    OP_FILLPIXPAT = 0x14,
    OP_RGBFGCOL = 0x1A,
    OP_RGBBKCOL = 0x1B,
    OP_LINE = 0x20,
    OP_LINEFROM = 0x21,
    OP_SHORTLINE = 0x22,
    OP_SHORTLINEFROM = 0x23,
    OP_LONGTEXT = 0x28,
    OP_DHTEXT = 0x29,
    OP_DVTEXT = 0x2A,
    OP_DHDVTEXT = 0x2B,
    OP_FONTNAME = 0x2C,
    OP_FRAMERECT = 0x30,   // to 0x34, then the "same" forms at 0x38
    OP_FRAMERRECT = 0x40,  // round rectangles
    OP_FRAMEOVAL = 0x50,
    OP_FRAMEARC = 0x60,
    OP_FRAMEPOLY = 0x70,
    OP_FRAMERGN = 0x80,
    OP_BITSRECT = 0x90,
    OP_BITSRGN = 0x91,
    OP_PACKBITSRECT = 0x98,
    OP_PACKBITSRGN = 0x99,
    OP_DIRECTBITSRECT = 0x9A,
    OP_DIRECTBITSRGN = 0x9B,
    OP_SHORTCOMMENT = 0xA0,
    OP_LONGCOMMENT = 0xA1,
    OP_ENDPIC = 0xFF,
    OP_HEADER = 0x0C00,
};

// The five verbs of a shape family, in opcode order (low three bits).
enum Verb : uint8_t { FRAME = 0, PAINT = 1, ERASE = 2, INVERT = 3, FILL = 4 };

// Transfer modes: the source modes, and the pattern modes 8 above them.
constexpr uint16_t MODE_SRC_COPY = 0;
constexpr uint16_t MODE_SRC_OR = 1;
constexpr uint16_t MODE_PAT_COPY = 8;
constexpr uint16_t MODE_DITHER = 64;

// Text faces of the picture's text state.
constexpr uint8_t TEXT_BOLD = 1;
constexpr uint8_t TEXT_ITALIC = 2;
constexpr uint8_t TEXT_UNDERLINE = 4;
constexpr uint8_t TEXT_CONDENSE = 32;
constexpr uint8_t TEXT_EXTEND = 64;

// The ink of a transfer mode (pattern modes as their source modes); the
// arithmetic modes are the inks 18 to 25.
uint8_t inkofmode(uint16_t mode) {
    mode &= uint16_t(~MODE_DITHER);
    if (mode >= 32 && mode <= 39) return uint8_t(INK_BLEND + (mode - 32));
    static constexpr uint8_t SOURCE[8] = {INK_SRC_COPY,       INK_SRC_OR,      INK_SRC_XOR,     INK_NOT_SRC_AND,
                                          INK_NOT_SRC_COPY,   INK_NOT_SRC_OR,  INK_NOT_SRC_XOR, INK_SRC_AND};
    return SOURCE[mode & 7];
}

// The classic font numbers the text state may name without a name opcode;
// any other number is the application font.
struct ClassicFont {
    uint16_t id;
    const char* name;
};
constexpr ClassicFont CLASSIC_FONTS[] = {
    {0, "Chicago"}, {2, "New York"}, {4, "Monaco"}, {20, "Times"}, {21, "Helvetica"}, {22, "Courier"},
};

const char* classicfont(uint16_t id) {
    for (const ClassicFont& f : CLASSIC_FONTS)
        if (f.id == id) return f.name;
    return "Geneva";
}

// The colours of the old eight-colour model.
bool classiccolor(uint32_t code, uint16_t& r, uint16_t& g, uint16_t& b) {
    struct Entry {
        uint32_t code;
        uint16_t r, g, b;
    };
    static constexpr Entry COLORS[] = {
        {33, 0, 0, 0},           {30, 0xFFFF, 0xFFFF, 0xFFFF}, {205, 0xDD6B, 0x08C2, 0x06A2},
        {341, 0x0000, 0x8000, 0x11B0}, {409, 0x0000, 0x0000, 0xD400}, {273, 0x0241, 0xAB54, 0xEAFF},
        {137, 0xF2D7, 0x0856, 0x84EC}, {69, 0xFC00, 0xF37D, 0x052F},
    };
    for (const Entry& e : COLORS)
        if (e.code == code) {
            r = e.r;
            g = e.g;
            b = e.b;
            return true;
        }
    return false;
}

KSColor colorof(uint16_t r, uint16_t g, uint16_t b) {
    KSColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = 7;
    c.pixel = 0xFF000000u | uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | uint32_t(b >> 8);
    return c;
}

uint32_t opaque(const KSColor& c) { return c.pixel | 0xFF000000u; }

// ---- reading ----

struct Rect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool isempty() const { return right <= left || bottom <= top; }
};

struct Point {
    int32_t v = 0, h = 0;
};

// The data from a position to the end; a read past the end fails the
// reader, and a failed reader reads zeros from then on.
struct Reader {
    const uint8_t* data;
    uint32_t pos;
    uint32_t end;
    bool ok = true;

    bool has(uint32_t n) const { return ok && end - pos >= n; }
    bool need(uint32_t n) {
        if (!has(n)) ok = false;
        return ok;
    }
    void skip(uint32_t n) {
        if (need(n)) pos += n;
    }
    uint8_t u8() {
        if (!need(1)) return 0;
        return data[pos++];
    }
    uint16_t u16() {
        if (!need(2)) return 0;
        uint16_t v = uint16_t(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        return v;
    }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() {
        uint32_t hi = u16();
        return hi << 16 | u16();
    }
    Rect rect() {
        Rect r;
        r.top = i16();
        r.left = i16();
        r.bottom = i16();
        r.right = i16();
        return r;
    }
    Point point() {
        Point p;
        p.v = i16();
        p.h = i16();
        return p;
    }
};

// A region as rectangles in picture coordinates, band by band.
using Region = std::vector<Rect>;
// Beyond this many rectangles a region is taken for bad data.
constexpr size_t MAX_REGION_RECTS = 1 << 16;

// Reads a region: its size (counting its own ten bytes), its bounds, then
// for a region that is no rectangle the rows where its edges change, each a
// row number and the columns where the inside begins or ends, closed by
// 0x7FFF, and a last 0x7FFF.
bool readregion(Reader& in, Region& out) {
    out.clear();
    uint16_t size = in.u16();
    Rect bounds = in.rect();
    if (!in.ok || size < 10) return in.ok = false;
    if (size == 10) {
        if (!bounds.isempty()) out.push_back(bounds);
        return true;
    }
    Reader body{in.data, in.pos, in.pos + std::min<uint32_t>(size - 10u, in.end - in.pos)};
    in.skip(size - 10u);
    if (!in.ok) return false;
    std::vector<int32_t> edges;  // sorted: each pair begins and ends a run
    int32_t row = 0;
    bool started = false;
    for (;;) {
        int32_t y = body.i16();
        if (!body.ok) return in.ok = false;
        if (y == 0x7FFF) break;
        if (started && y > row)
            for (size_t i = 0; i + 1 < edges.size(); i += 2) {
                if (out.size() >= MAX_REGION_RECTS) return in.ok = false;
                out.push_back({row, edges[i], y, edges[i + 1]});
            }
        started = true;
        row = y;
        for (;;) {
            int32_t x = body.i16();
            if (!body.ok) return in.ok = false;
            if (x == 0x7FFF) break;
            auto at = std::lower_bound(edges.begin(), edges.end(), x);
            if (at != edges.end() && *at == x) edges.erase(at);
            else if (edges.size() < MAX_REGION_RECTS) edges.insert(at, x);
            else return in.ok = false;
        }
    }
    return true;
}

bool readpolygon(Reader& in, std::vector<Point>& out) {
    out.clear();
    uint16_t size = in.u16();
    in.rect();
    if (!in.ok || size < 10) return in.ok = false;
    uint32_t count = (size - 10u) / 4;
    if (!in.has(size - 10u)) return in.ok = false;
    out.reserve(count);
    for (uint32_t i = 0; i < count; i++) out.push_back(in.point());
    in.skip((size - 10u) % 4);
    return in.ok;
}

// Unpacks one run-length coded row: a flag byte n, then n + 1 items as
// they are (n < 128), or one item repeated 257 - n times (n > 128); items
// are bytes, or 16-bit words for word packing. Output stops at the row's
// size; missing bytes stay 0.
void unpackrow(const uint8_t* p, uint32_t n, bool words, std::vector<uint8_t>& row) {
    if (row.empty()) return;
    uint32_t unit = words ? 2 : 1;
    size_t at = 0, size = row.size();
    uint32_t i = 0;
    while (i < n && at < size) {
        uint8_t flag = p[i++];
        if (flag < 128) {
            uint32_t count = (flag + 1u) * unit;
            uint32_t take = std::min(count, n - i);
            size_t room = std::min<size_t>(take, size - at);
            std::memcpy(row.data() + at, p + i, room);
            at += room;
            i += take;
        } else if (flag > 128) {
            if (n - i < unit) break;
            for (uint32_t k = 0; k < 257u - flag && at < size; k++)
                for (uint32_t b = 0; b < unit && at < size; b++) row[at++] = p[i + b];
            i += unit;
        }
    }
}

// The description of a block of pixels in the picture.
struct PixMap {
    uint32_t rowbytes = 0;
    Rect bounds;
    bool pixmap = false;  // a colour pixel map, else a 1-bit bit map
    uint16_t packtype = 0;
    uint16_t pixelsize = 1;
    uint16_t cmpcount = 1;
    uint32_t clut[256] = {};
};

bool readpixmap(Reader& in, PixMap& pm, bool direct) {
    uint16_t rb = in.u16();
    pm.pixmap = (rb & 0x8000) != 0;
    pm.rowbytes = rb & 0x3FFF;
    pm.bounds = in.rect();
    if (!pm.pixmap) return in.ok;
    in.u16();  // version
    pm.packtype = in.u16();
    in.u32();  // packed size
    in.u32();  // resolutions
    in.u32();
    in.u16();  // pixel type
    pm.pixelsize = in.u16();
    pm.cmpcount = in.u16();
    in.u16();  // component size
    in.u32();  // plane bytes
    in.u32();  // colour table handle
    in.u32();  // reserved
    if (!in.ok) return false;
    if (direct) return pm.pixelsize == 16 || pm.pixelsize == 32 ? true : (in.ok = false);
    if (pm.pixelsize != 1 && pm.pixelsize != 2 && pm.pixelsize != 4 && pm.pixelsize != 8) return in.ok = false;
    in.u32();  // seed
    uint16_t flags = in.u16();
    uint32_t n = in.u16() + 1u;
    if (!in.has(n * 8)) return in.ok = false;
    for (uint32_t i = 0; i < n; i++) {
        uint16_t value = in.u16();
        uint16_t r = in.u16(), g = in.u16(), b = in.u16();
        // A device table lists its entries in pixel order.
        uint32_t index = flags & 0x8000 ? i : value;
        if (index < 256) pm.clut[index] = opaque(colorof(r, g, b));
    }
    return in.ok;
}

// ---- drawing ----

class Interpreter {
public:
    Interpreter(KSContext* dc, const uint8_t* data, uint32_t length, const KSRectangle& frame,
                const KSRectangle& clip)
        : dc(dc), in{data, 0, length}, frame(frame), clip(clip) {}
    ~Interpreter();
    uint32_t run();

private:
    struct Pattern {
        uint8_t bits[8] = {};
        bool colored = false;  // a colour pattern of one colour
        KSColor color;
    };
    static Pattern solidpattern(uint8_t bits) {
        Pattern p;
        std::memset(p.bits, bits, sizeof p.bits);
        return p;
    }

    // Picture coordinates to the context's.
    int32_t mapx(int32_t h) const;
    int32_t mapy(int32_t v) const;
    int32_t scaleh(int32_t n) const;
    int32_t scalev(int32_t n) const;
    KSRectangle maprect(const Rect& r) const;
    void applyclip();

    bool step(uint16_t op);
    bool skipop(uint16_t op);
    bool readpattern(Pattern& p, bool pixpat);
    void usepattern(const Pattern& p);
    void setink(uint16_t mode);
    void useink(uint8_t ink);
    void shape(uint8_t family, uint8_t verb);
    bool text(uint16_t op);
    bool bits(uint16_t op);
    void drawpixels(const PixMap& pm, const Rect& src, const Rect& dst, uint16_t mode, const Region* mask,
                    Reader& rows, bool packed, bool direct);
    KSPixmap patternpixmap(const Pattern& p);

    KSContext* dc;
    Reader in;
    KSRectangle frame;
    KSRectangle clip;
    Rect picframe;
    uint32_t version = 0;
    KSRectangle saved;
    KSRectangle baseclip;
    KSRectangle current;  // the clip in force

    int32_t originh = 0, originv = 0;
    KSColor fore = colorof(0, 0, 0);
    KSColor back = colorof(0xFFFF, 0xFFFF, 0xFFFF);
    Pattern penpat = solidpattern(0xFF);
    Pattern fillpat = solidpattern(0xFF);
    Pattern backpat = solidpattern(0);
    int32_t penh = 1, penv = 1;
    uint16_t penmode = MODE_PAT_COPY;
    Point penloc, textloc;
    uint16_t txfont = 0, txsize = 0, txmode = MODE_SRC_OR;
    uint8_t txface = 0;
    Point ovalsize;
    Rect lastrect[4];  // rectangle, round rectangle, oval, arc
    int32_t arcstart = 0, arcangle = 0;
    std::vector<Point> lastpoly;
    Region lastregion;
    std::map<uint16_t, std::string> fontnames;
    uint8_t activeink = INK_SRC_COPY;  // the ink of the group open, if any
    std::vector<std::pair<std::vector<uint8_t>, KSPixmap>> patterns;  // pixmaps made, freed at the end
};

Interpreter::~Interpreter() {
    for (auto& p : patterns)
        if (KSscreen) KSscreen->freepixmap(p.second);
}

int32_t floordiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return int32_t(std::clamp<int64_t>(q, -(int64_t(1) << 30), int64_t(1) << 30));
}

int32_t Interpreter::mapx(int32_t h) const {
    return frame.x + floordiv((int64_t(h) - originh - picframe.left) * frame.width, picframe.right - picframe.left);
}

int32_t Interpreter::mapy(int32_t v) const {
    return frame.y + floordiv((int64_t(v) - originv - picframe.top) * frame.height, picframe.bottom - picframe.top);
}

int32_t Interpreter::scaleh(int32_t n) const {
    return floordiv(int64_t(n) * frame.width, picframe.right - picframe.left);
}

int32_t Interpreter::scalev(int32_t n) const {
    return floordiv(int64_t(n) * frame.height, picframe.bottom - picframe.top);
}

// Edges clamped to the 16-bit space of the context.
KSRectangle edges(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    left = std::clamp<int64_t>(left, -32768, 32767);
    top = std::clamp<int64_t>(top, -32768, 32767);
    right = std::clamp<int64_t>(right, left, left + 65535);
    bottom = std::clamp<int64_t>(bottom, top, top + 65535);
    return {int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

KSRectangle intersect(const KSRectangle& a, const KSRectangle& b) {
    int32_t l = std::max<int32_t>(a.x, b.x), t = std::max<int32_t>(a.y, b.y);
    int32_t r = std::min(a.right(), b.right()), bt = std::min(a.bottom(), b.bottom());
    if (r <= l || bt <= t) return {};
    return edges(l, t, r, bt);
}

KSRectangle Interpreter::maprect(const Rect& r) const {
    int32_t l = mapx(r.left), t = mapy(r.top), rt = mapx(r.right), b = mapy(r.bottom);
    if (rt <= l || b <= t) return {};
    return edges(l, t, rt, b);
}

void Interpreter::applyclip() { dc->setclip(current); }

uint32_t Interpreter::run() {
    if (!dc || !in.data || in.end < 10) return PICT_FAILED;
    in.u16();  // the size: too small a field for large pictures, so the data's own length counts
    picframe = in.rect();
    if (picframe.isempty() || frame.isempty()) return PICT_FAILED;
    // The version opcode: one byte of 1 after a one-byte opcode, or the
    // two-byte opcode with 0x02FF.
    if (in.has(2) && in.data[in.pos] == OP_VERSION && in.data[in.pos + 1] == 1) {
        version = 1;
        in.skip(2);
    } else if (in.has(4) && in.data[in.pos] == 0 && in.data[in.pos + 1] == OP_VERSION &&
               in.data[in.pos + 2] == 2 && in.data[in.pos + 3] == 0xFF) {
        version = 2;
        in.skip(4);
    } else {
        return PICT_FAILED;
    }
    saved = dc->getclip();
    baseclip = intersect(saved, clip);
    current = baseclip;
    applyclip();
    dc->setquality(0);
    dc->setfunction(INK_SRC_COPY);
    uint32_t result = PICT_FAILED;
    for (;;) {
        if (version == 2 && (in.pos & 1)) in.skip(1);
        uint16_t op = version == 2 ? in.u16() : in.u8();
        if (!in.ok) break;
        if (op == OP_ENDPIC) {
            result = PICT_DRAWN;
            break;
        }
        if (!step(op) || !in.ok) break;
    }
    useink(INK_SRC_COPY);
    dc->setclip(saved);
    return result;
}

// The length of an opcode's data from the published table; false for an
// opcode a version 1 picture does not have.
bool Interpreter::skipop(uint16_t op) {
    if (version == 1 && op > OP_LONGCOMMENT) return false;
    Region r;
    std::vector<Point> p;
    if (op >= 0x0100 && op <= 0x7FFF) {
        in.skip(uint32_t(op >> 8) * 2);
    } else if (op >= 0x8000 && op <= 0x80FF) {
    } else if (op >= 0x8100 || (op >= 0xD0 && op <= 0xFE)) {
        in.skip(in.u32());
    } else if (op >= 0xB0 && op <= 0xCF) {
    } else if ((op >= 0x24 && op <= 0x27) || (op >= 0x2D && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
               (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF)) {
        in.skip(in.u16());
    } else if (op >= 0x35 && op <= 0x37) {
        in.skip(8);
    } else if ((op >= 0x3D && op <= 0x3F) || (op >= 0x4D && op <= 0x4F) || (op >= 0x5D && op <= 0x5F) ||
               (op >= 0x7D && op <= 0x7F) || (op >= 0x8D && op <= 0x8F) || (op >= 0x17 && op <= 0x19)) {
    } else if (op >= 0x45 && op <= 0x47) {
        in.skip(8);
    } else if (op >= 0x55 && op <= 0x57) {
        in.skip(8);
    } else if (op >= 0x65 && op <= 0x67) {
        in.skip(12);
    } else if (op >= 0x6D && op <= 0x6F) {
        in.skip(4);
    } else if (op >= 0x75 && op <= 0x77) {
        readpolygon(in, p);
    } else if (op >= 0x85 && op <= 0x87) {
        readregion(in, r);
    } else {
        switch (op) {
        case 0x06: in.skip(4); break;  // extra space
        case 0x10: in.skip(8); break;  // text ratio
        case 0x15: in.skip(2); break;  // fractional pen position
        case 0x16: in.skip(2); break;  // extra character space
        case 0x1C: break;              // highlight mode
        case 0x1D: in.skip(6); break;  // highlight colour
        case 0x1E: break;              // default highlight
        case 0x1F: in.skip(6); break;  // operation colour
        default: return false;
        }
    }
    return in.ok;
}

bool Interpreter::step(uint16_t op) {
    switch (op) {
    case OP_NOP: return true;
    case OP_CLIP: {
        Region r;
        if (!readregion(in, r)) return false;
        // The region's bounds serve as the clip.
        Rect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const Rect& x : r) {
            b.top = std::min(b.top, x.top);
            b.left = std::min(b.left, x.left);
            b.bottom = std::max(b.bottom, x.bottom);
            b.right = std::max(b.right, x.right);
        }
        current = r.empty() ? KSRectangle{} : intersect(baseclip, maprect(b));
        applyclip();
        return true;
    }
    case OP_BKPAT: return readpattern(backpat, false);
    case OP_PNPAT: return readpattern(penpat, false);
    case OP_FILLPAT: return readpattern(fillpat, false);
    case OP_BKPIXPAT: return readpattern(backpat, true);
    case OP_PNPIXPAT: return readpattern(penpat, true);
    case OP_FILLPIXPAT: return readpattern(fillpat, true);
    case OP_TXFONT: txfont = in.u16(); return in.ok;
    case OP_TXFACE: txface = in.u8(); return in.ok;
    case OP_TXMODE: txmode = in.u16(); return in.ok;
    case OP_TXSIZE: txsize = in.u16(); return in.ok;
    case OP_PNSIZE: {
        Point p = in.point();
        penv = std::max(p.v, 0);
        penh = std::max(p.h, 0);
        return in.ok;
    }
    case OP_PNMODE: penmode = in.u16(); return in.ok;
    case OP_OVSIZE: ovalsize = in.point(); return in.ok;
    case OP_ORIGIN: {
        int32_t dh = in.i16(), dv = in.i16();
        originh = std::clamp(originh + dh, -(1 << 20), 1 << 20);
        originv = std::clamp(originv + dv, -(1 << 20), 1 << 20);
        return in.ok;
    }
    case OP_FGCOLOR:
    case OP_BKCOLOR: {
        uint32_t code = in.u32();
        uint16_t r, g, b;
        if (in.ok && classiccolor(code, r, g, b)) (op == OP_FGCOLOR ? fore : back) = colorof(r, g, b);
        return in.ok;
    }
    case OP_RGBFGCOL:
    case OP_RGBBKCOL: {
        uint16_t r = in.u16(), g = in.u16(), b = in.u16();
        if (in.ok) (op == OP_RGBFGCOL ? fore : back) = colorof(r, g, b);
        return in.ok;
    }
    case OP_VERSION: in.skip(version == 2 ? 2 : 1); return in.ok;
    case OP_HEADER: in.skip(24); return in.ok;
    case OP_LINE:
    case OP_LINEFROM:
    case OP_SHORTLINE:
    case OP_SHORTLINEFROM: {
        Point from = penloc, to;
        if (op == OP_LINE || op == OP_SHORTLINE) from = in.point();
        if (op == OP_LINE || op == OP_LINEFROM) {
            to = in.point();
        } else {
            int32_t dh = int8_t(in.u8()), dv = int8_t(in.u8());
            to = {from.v + dv, from.h + dh};
        }
        if (!in.ok) return false;
        penloc = to;
        if (penh == 0 || penv == 0) return true;
        usepattern(penpat);
        int32_t w = std::max(1, scaleh(penh));
        dc->setlineatts(uint16_t(std::min(w, 255)), LINE_SOLID, 0, 0);
        int32_t half = w >> 1;
        setink(penmode);
        dc->drawline(int16_t(std::clamp(mapx(from.h) + half, -32768, 32767)),
                     int16_t(std::clamp(mapy(from.v) + half, -32768, 32767)),
                     int16_t(std::clamp(mapx(to.h) + half, -32768, 32767)),
                     int16_t(std::clamp(mapy(to.v) + half, -32768, 32767)));
        useink(INK_SRC_COPY);
        return true;
    }
    case OP_LONGTEXT:
    case OP_DHTEXT:
    case OP_DVTEXT:
    case OP_DHDVTEXT: return text(op);
    case OP_FONTNAME: {
        uint16_t size = in.u16();
        if (!in.has(size)) return in.ok = false;
        Reader body{in.data, in.pos, in.pos + size};
        in.skip(size);
        uint16_t id = body.u16();
        uint8_t n = body.u8();
        if (body.has(n)) fontnames[id] = std::string(reinterpret_cast<const char*>(body.data + body.pos), n);
        return in.ok;
    }
    case OP_BITSRECT:
    case OP_BITSRGN:
    case OP_PACKBITSRECT:
    case OP_PACKBITSRGN:
    case OP_DIRECTBITSRECT:
    case OP_DIRECTBITSRGN: return bits(op);
    case OP_SHORTCOMMENT: in.skip(2); return in.ok;
    case OP_LONGCOMMENT: {
        in.u16();
        in.skip(in.u16());
        return in.ok;
    }
    default: break;
    }
    // The shape families: five verbs with their data, three reserved, then
    // the same five on the shape drawn last.
    if (op >= OP_FRAMERECT && op <= 0x8F) {
        uint8_t family = uint8_t((op - OP_FRAMERECT) >> 4);  // rect, rrect, oval, arc, poly, rgn
        uint8_t verb = op & 7;
        bool same = (op & 8) != 0;
        if (verb > FILL) return skipop(op);
        if (!same) {
            if (family <= 3) {
                lastrect[family] = in.rect();
                if (family == 3) {
                    arcstart = in.i16();
                    arcangle = in.i16();
                }
            } else if (family == 4) {
                if (!readpolygon(in, lastpoly)) return false;
            } else if (!readregion(in, lastregion)) {
                return false;
            }
        } else if (family == 3) {
            arcstart = in.i16();
            arcangle = in.i16();
        }
        if (!in.ok) return false;
        shape(family, verb);
        return true;
    }
    return skipop(op);
}

bool Interpreter::readpattern(Pattern& p, bool pixpat) {
    uint16_t type = pixpat ? in.u16() : 0;
    for (uint8_t& b : p.bits) b = in.u8();
    p.colored = false;
    if (!pixpat || !in.ok) return in.ok;
    if (type == 2) {
        uint16_t r = in.u16(), g = in.u16(), b = in.u16();
        p.colored = true;
        p.color = colorof(r, g, b);
        return in.ok;
    }
    if (type != 1) return in.ok = false;
    // A full colour pattern: a pixel map and its rows, drawn here by its
    // one-bit form.
    PixMap pm;
    if (!readpixmap(in, pm, false)) return false;
    int32_t rows = pm.bounds.bottom - pm.bounds.top;
    if (rows < 0) return in.ok = false;
    for (int32_t y = 0; y < rows && in.ok; y++) {
        if (pm.rowbytes < 8) in.skip(pm.rowbytes);
        else in.skip(pm.rowbytes > 250 ? in.u16() : in.u8());
    }
    return in.ok;
}

KSPixmap Interpreter::patternpixmap(const Pattern& p) {
    std::vector<uint8_t> key(p.bits, p.bits + 8);
    uint32_t f = opaque(fore), b = opaque(back);
    for (int s = 0; s < 32; s += 8) {
        key.push_back(uint8_t(f >> s));
        key.push_back(uint8_t(b >> s));
    }
    for (auto& e : patterns)
        if (e.first == key) return e.second;
    if (!KSscreen || patterns.size() >= 64) return nullptr;
    KSPixmap pm = KSscreen->createpixmap(8, 8, 32);
    void* data = nullptr;
    uint32_t stride = 0;
    if (!pm || !KSscreen->lockpixmap(pm, data, stride) || !data || stride < 32) {
        KSscreen->freepixmap(pm);
        return nullptr;
    }
    // Pattern rows repeat from the frame's corner, as the picture was drawn.
    for (uint32_t y = 0; y < 8; y++) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + y * stride);
        for (uint32_t x = 0; x < 8; x++) row[x] = (p.bits[y] >> (7 - x)) & 1 ? f : b;
    }
    KSscreen->unlockpixmap(pm);
    patterns.push_back({key, pm});
    return pm;
}

void Interpreter::usepattern(const Pattern& p) {
    if (p.colored) {
        dc->setforeground(p.color);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        return;
    }
    int ones = 0;
    for (uint8_t b : p.bits) ones += __builtin_popcount(b);
    if (ones == 64 || ones == 0) {
        dc->setforeground(ones ? fore : back);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        return;
    }
    dc->setforeground(fore);
    dc->setbackground(back);
    if (KSPixmap pm = patternpixmap(p)) {
        dc->setfillstyle(FILL_TILED, pm, frame.x, frame.y);
    } else {
        // Without pixmaps the pattern shows as its nearer solid.
        if (ones < 32) dc->setforeground(back);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    }
}

// Drawing with another ink goes through a group of its own; the group of
// the ink before is closed first.
void Interpreter::useink(uint8_t ink) {
    if (ink == activeink) return;
    if (activeink != INK_SRC_COPY) dc->end();
    dc->setfunction(ink);
    if (ink != INK_SRC_COPY) dc->begin(0);
    activeink = ink;
}

void Interpreter::setink(uint16_t mode) { useink(inkofmode(mode)); }

// The ink an arc's QuickDraw angles (clockwise from twelve o'clock, the
// arc clockwise for a positive angle) become in the context's terms
// (counter-clockwise from three o'clock).
void arcangles(int32_t s, int32_t a, uint16_t& start, uint16_t& angle) {
    int32_t from = a >= 0 ? 90 - (s + a) : 90 - s;
    start = uint16_t(((from % 360) + 360) % 360);
    angle = uint16_t(std::min(std::abs(a), 360));
}

void Interpreter::shape(uint8_t family, uint8_t verb) {
    KSRectangle r;
    std::vector<KSPoint> points;
    if (family <= 3) {
        r = maprect(lastrect[family]);
        if (r.isempty()) return;
    } else if (family == 4) {
        for (const Point& p : lastpoly)
            points.push_back({int16_t(std::clamp(mapx(p.h), -32768, 32767)),
                              int16_t(std::clamp(mapy(p.v), -32768, 32767))});
        if (points.size() < 2 || points.size() > 65535) return;
    }
    switch (verb) {
    case FRAME:
        if (family != 5 && (penh == 0 || penv == 0)) return;
        usepattern(penpat);
        setink(penmode);
        break;
    case PAINT:
        usepattern(penpat);
        setink(penmode);
        break;
    case ERASE:
        usepattern(backpat);
        useink(INK_SRC_COPY);
        break;
    case INVERT:
        dc->setforeground(fore);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        useink(INK_REVERSE);
        break;
    default:
        usepattern(fillpat);
        useink(INK_SRC_COPY);
        break;
    }
    if (verb == FRAME && family != 5) {
        int32_t w = std::max(1, scaleh(penh));
        dc->setlineatts(uint16_t(std::min(w, 255)), LINE_SOLID, 0, 0);
        int32_t half = w >> 1;
        if (family == 4) {
            // The pen hangs right of and below each point.
            for (KSPoint& p : points) {
                p.x = int16_t(std::clamp(p.x + half, -32768, 32767));
                p.y = int16_t(std::clamp(p.y + half, -32768, 32767));
            }
            dc->drawlines(points.data(), uint16_t(points.size()));
        } else if (int32_t(r.width) <= w || int32_t(r.height) <= w) {
            // The pen fills a shape no wider than itself.
            dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
            dc->fillrect(r);
        } else {
            // The context centres its pen on the outline: moved in by half
            // the pen, the pen stays inside the shape.
            KSRectangle inner = edges(r.x + half, r.y + half, r.right() - half, r.bottom() - half);
            uint16_t start, angle;
            switch (family) {
            case 0: dc->drawrect(inner); break;
            case 1: dc->drawroundrect(inner, uint16_t(std::clamp(scaleh(ovalsize.h) - 1, 0, 65535))); break;
            case 2: dc->drawarc(inner, 0, 360); break;
            default:
                arcangles(arcstart, arcangle, start, angle);
                dc->drawarc(inner, start, angle);
                break;
            }
        }
    } else if (family == 5) {
        // A framed region shows here as the region painted.
        std::vector<KSRectangle> rects;
        for (const Rect& x : lastregion) {
            KSRectangle m = maprect(x);
            if (!m.isempty()) rects.push_back(m);
        }
        for (size_t i = 0; i < rects.size(); i += 65535)
            dc->fillrects(rects.data() + i, uint16_t(std::min<size_t>(65535, rects.size() - i)));
    } else if (family == 4) {
        if (points.size() >= 3) dc->fillpolygon(points.data(), uint16_t(points.size()));
    } else {
        uint16_t start, angle;
        switch (family) {
        case 0: dc->fillrect(r); break;
        case 1: dc->fillroundrect(r, uint16_t(std::clamp(scaleh(ovalsize.h) - 1, 0, 65535))); break;
        case 2: dc->fillarc(r, 0, 360); break;
        default:
            arcangles(arcstart, arcangle, start, angle);
            dc->fillarc(r, start, angle);
            break;
        }
    }
    useink(INK_SRC_COPY);
}

bool Interpreter::text(uint16_t op) {
    if (op == OP_LONGTEXT) {
        textloc = in.point();
    } else {
        int32_t dh = op == OP_DVTEXT ? 0 : in.u8();
        int32_t dv = op == OP_DHTEXT ? 0 : in.u8();
        textloc.h += dh;
        textloc.v += dv;
    }
    uint8_t n = in.u8();
    if (!in.has(n)) return in.ok = false;
    const char* s = reinterpret_cast<const char*>(in.data + in.pos);
    in.skip(n);
    if (n == 0 || !KSobjecthooks.loadfont) return true;
    auto named = fontnames.find(txfont);
    std::string name = named != fontnames.end() ? named->second : classicfont(txfont);
    int32_t size = scalev(txsize ? txsize : 12);
    if (size <= 0) return true;
    uint16_t style = KSTextAttrs::PLAIN;
    if (txface & TEXT_BOLD) style = uint16_t((style & ~0xF) | 7);
    if (txface & TEXT_CONDENSE) style = uint16_t((style & ~0xF0) | 0x30);
    if (txface & TEXT_EXTEND) style = uint16_t((style & ~0xF0) | 0x70);
    if (txface & TEXT_ITALIC) style |= 0x100;
    if (txface & TEXT_UNDERLINE) style |= 0x1000;
    KSFont* font = KSobjecthooks.loadfont(name.c_str(), uint16_t(std::min(size, 65535)), style);
    if (!font) return true;
    // Picture text is in the engine's own 8-bit set.
    if (font->unicode) return true;
    dc->setfont(name.c_str(), uint16_t(std::min(size, 65535)), style, font);
    dc->setforeground(fore);
    dc->setbackground(back);
    int32_t x = mapx(textloc.h), y = mapy(textloc.v);
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return true;
    dc->drawtext(int16_t(x), int16_t(y), s, n, font, (txmode & 7) == MODE_SRC_COPY);
    return true;
}

bool Interpreter::bits(uint16_t op) {
    bool direct = op == OP_DIRECTBITSRECT || op == OP_DIRECTBITSRGN;
    bool region = op == OP_BITSRGN || op == OP_PACKBITSRGN || op == OP_DIRECTBITSRGN;
    bool packed = op != OP_BITSRECT && op != OP_BITSRGN;
    if (direct) in.u32();  // the base address field
    PixMap pm;
    if (!readpixmap(in, pm, direct)) return false;
    if (direct && !pm.pixmap) return in.ok = false;
    Rect src = in.rect(), dst = in.rect();
    uint16_t mode = in.u16();
    Region mask;
    if (region && !readregion(in, mask)) return false;
    if (!in.ok) return false;
    drawpixels(pm, src, dst, mode, region ? &mask : nullptr, in, packed, direct);
    return in.ok;
}

// Reads every row of the pixel data (so that the picture goes on after it)
// and draws the part of the source rectangle that lands in the clip, scaled
// to the destination by nearest pixels. The destination is drawn in strips
// of rows, so that a large one needs no large buffer.
void Interpreter::drawpixels(const PixMap& pm, const Rect& src, const Rect& dst, uint16_t mode,
                             const Region* mask, Reader& rows, bool packed, bool direct) {
    int32_t height = pm.bounds.bottom - pm.bounds.top;
    int32_t width = pm.bounds.right - pm.bounds.left;
    if (height < 0 || width < 0) {
        rows.ok = false;
        return;
    }
    // How each row is stored.
    bool words = false, planes = false, rgb = false, counted = packed && pm.rowbytes >= 8;
    uint32_t rowsize = pm.rowbytes;
    if (direct) {
        uint16_t pack = pm.packtype ? pm.packtype : (pm.pixelsize == 16 ? 3 : 4);
        if (pm.rowbytes < 8 || pack == 1) {
            counted = false;
        } else if (pm.pixelsize == 32 && pack == 2) {
            counted = false;
            rgb = true;
            rowsize = uint32_t(width) * 3;
        } else if (pm.pixelsize == 16 && pack == 3) {
            words = true;
        } else if (pm.pixelsize == 32 && pack == 4) {
            planes = true;
            rowsize = uint32_t(width) * (pm.cmpcount == 4 ? 4 : 3);
        } else {
            rows.ok = false;
            return;
        }
    }
    // A row that does not hold its pixels is bad data.
    uint32_t bpp = pm.pixmap ? pm.pixelsize : 1;
    if (!rgb && !planes && uint64_t(width) * bpp > uint64_t(pm.rowbytes) * 8) {
        rows.ok = false;
        return;
    }
    KSRectangle target = maprect(dst);
    KSRectangle visible = intersect(target, current);
    int32_t sw = src.right - src.left, sh = src.bottom - src.top;
    bool draw = !visible.isempty() && sw > 0 && sh > 0 && KSscreen;
    // Pixels left out (masked, outside the source, clear bits of a bit map
    // laid over what is there) are transparent.
    bool overlay = !pm.pixmap && (mode & 7) == MODE_SRC_OR;

    constexpr int32_t STRIP = 64;
    int32_t striptop = visible.y, stripend = std::min<int32_t>(visible.y + STRIP, visible.bottom());
    std::vector<uint32_t> block(draw ? size_t(visible.width) * (stripend - striptop) : 0, 0);
    std::vector<uint8_t> inside;
    bool transparent = false;  // a pixel of the strip is left out
    int32_t written = 0;       // rows of the strip filled
    // The mask's cover of the strip's pixels.
    auto maskstrip = [&] {
        if (!mask) return;
        inside.assign(size_t(visible.width) * (stripend - striptop), 0);
        KSRectangle strip = edges(visible.x, striptop, visible.right(), stripend);
        for (const Rect& x : *mask) {
            KSRectangle m = intersect(maprect(x), strip);
            for (int32_t y = m.y; y < m.bottom(); y++)
                std::memset(inside.data() + size_t(y - striptop) * visible.width + (m.x - visible.x), 1, m.width);
        }
    };
    // Draws the strip and starts the next one; rows not filled show nothing.
    auto flush = [&] {
        if (written < stripend - striptop) transparent = true;
        KSPixmap image = KSscreen->createpixmap(visible.width, uint16_t(stripend - striptop), 32);
        void* data = nullptr;
        uint32_t stride = 0;
        if (image && KSscreen->lockpixmap(image, data, stride) && data && stride >= uint32_t(visible.width) * 4) {
            for (int32_t y = 0; y < stripend - striptop; y++)
                std::memcpy(static_cast<uint8_t*>(data) + size_t(y) * stride,
                            block.data() + size_t(y) * visible.width, size_t(visible.width) * 4);
            KSscreen->unlockpixmap(image);
            // The image takes its ink itself.
            useink(INK_SRC_COPY);
            dc->setfunction(transparent ? uint8_t(INK_BLEND_SRC_OVER) : inkofmode(mode));
            dc->drawimage(nullptr, nullptr, nullptr, image, 0, 0, visible.width, uint16_t(stripend - striptop),
                          visible.x, int16_t(striptop));
            dc->setfunction(INK_SRC_COPY);
        }
        KSscreen->freepixmap(image);
        striptop = stripend;
        stripend = std::min<int32_t>(striptop + STRIP, visible.bottom());
        std::fill(block.begin(), block.end(), 0);
        transparent = false;
        written = 0;
        maskstrip();
    };
    if (draw) maskstrip();

    std::vector<uint8_t> row(rowsize, 0);
    std::vector<uint32_t> pixels(size_t(width), 0);
    // Destination rows in order, each with the source row it shows.
    auto sourcerow = [&](int32_t y) { return src.top + floordiv(int64_t(y - target.y) * sh, target.height); };
    int32_t nexty = visible.y;
    for (int32_t r = 0; r < height; r++) {
        // Every row is read past; only a row some visible row shows is unpacked.
        int32_t sy = pm.bounds.top + r;
        // Rows whose source lies above the pixel map show nothing.
        while (draw && nexty < visible.bottom() && sourcerow(nexty) < sy) nexty++;
        bool shown = draw && nexty < visible.bottom() && sourcerow(nexty) == sy;
        uint32_t n = rowsize;
        if (counted) n = pm.rowbytes > 250 ? rows.u16() : rows.u8();
        if (!rows.has(n)) {
            rows.ok = false;
            return;
        }
        if (shown) {
            std::fill(row.begin(), row.end(), 0);
            if (counted) unpackrow(rows.data + rows.pos, n, words, row);
            else if (rowsize) std::memcpy(row.data(), rows.data + rows.pos, rowsize);
        }
        rows.skip(n);
        if (!shown) continue;
        // This row's pixels as opaque colours.
        for (int32_t x = 0; x < width; x++) {
            uint32_t p = 0;
            if (planes) {
                uint32_t plane = uint32_t(width), off = pm.cmpcount == 4 ? plane : 0;
                p = uint32_t(row[off + x]) << 16 | uint32_t(row[off + plane + x]) << 8 | row[off + 2 * plane + x];
            } else if (rgb) {
                p = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
            } else if (direct && pm.pixelsize == 16) {
                uint32_t v = uint32_t(row[2 * x]) << 8 | row[2 * x + 1];
                uint32_t r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
                p = (r5 << 3 | r5 >> 2) << 16 | (g5 << 3 | g5 >> 2) << 8 | (b5 << 3 | b5 >> 2);
            } else if (direct) {
                p = uint32_t(row[4 * x + 1]) << 16 | uint32_t(row[4 * x + 2]) << 8 | row[4 * x + 3];
            } else {
                uint32_t bit = uint32_t(x) * bpp;
                uint32_t v = (row[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1);
                if (!pm.pixmap) {
                    pixels[size_t(x)] = v ? opaque(fore) : (overlay ? 0 : opaque(back));
                    continue;
                }
                p = pm.clut[v];
            }
            pixels[size_t(x)] = p | 0xFF000000u;
        }
        for (; nexty < visible.bottom() && sourcerow(nexty) == sy; nexty++) {
            while (nexty >= stripend) flush();
            written++;
            uint32_t* out = block.data() + size_t(nexty - striptop) * visible.width;
            const uint8_t* in = mask ? inside.data() + size_t(nexty - striptop) * visible.width : nullptr;
            for (int32_t x = visible.x; x < visible.right(); x++) {
                int32_t sx = src.left + floordiv(int64_t(x - target.x) * sw, target.width) - pm.bounds.left;
                uint32_t p = sx >= 0 && sx < width ? pixels[size_t(sx)] : 0;
                if (in && !in[x - visible.x]) p = 0;
                if (p == 0) transparent = true;
                out[x - visible.x] = p;
            }
        }
    }
    if (!draw) return;
    while (striptop < visible.bottom()) flush();
}

}  // namespace

uint32_t ksdrawpicture(KSContext* dc, const uint8_t* data, uint32_t length, const KSRectangle& frame,
                       const KSRectangle& clip) {
    Interpreter interpreter(dc, data, length, frame, clip);
    return interpreter.run();
}

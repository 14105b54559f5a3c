// GIF decoding: the LZW reader and the composition of the frames of an
// animation, on plain memory.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "object/screen.h"
#include "object/stack.h"

namespace {

constexpr uint32_t TABLE_SIZE = 4100;  // the code table, with a few spare entries
constexpr uint32_t LAST_CODE = TABLE_SIZE - 1;
constexpr uint32_t STACK_SIZE = 4101;
constexpr uint32_t MAX_WIDTH = 12;

// The disposal bits of a graphic control extension, kept in place.
constexpr uint8_t DISPOSE_MASK = 0x1C;
constexpr uint8_t DISPOSE_BACKGROUND = 8;
constexpr uint8_t DISPOSE_PREVIOUS = 12;

// Every frame is kept as a whole picture of the logical screen, so the
// frames a picture keeps cost the screen's pixels each, whatever their own
// size. They may come to this many times the pixels the frames' data
// fill, or to the free allowance, whichever is more (and never past the
// pixels a picture may hold): a few bytes that declare a large screen and
// fill a pixel or two of it cost what a small picture does, and an
// animation whose later frames change a corner of its screen keeps them.
constexpr uint64_t COMPOSED_PER_FILLED = 64;
constexpr uint64_t FREE_COMPOSED_PIXELS = uint64_t(1) << 20;

enum : uint8_t { BLOCK_EXTENSION = 0x21, BLOCK_IMAGE = 0x2C, BLOCK_TRAILER = 0x3B, LABEL_CONTROL = 0xF9 };

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p(data), end(data + size) {}
    bool left(size_t n) const { return size_t(end - p) >= n; }
    bool atend() const { return p >= end; }
    uint8_t byte() { return *p++; }
    uint16_t word() {
        uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    void skip(size_t n) { p += std::min(n, size_t(end - p)); }

    const uint8_t* p;
    const uint8_t* end;
};

// One frame's indexes out of its LZW data.
class LZW {
public:
    explicit LZW(Reader& r) : in(r) {}

    // Decodes one frame's data into out (width x height indexes, rows in
    // interlaced order when asked). The buffer grows as the data reaches
    // further into the frame: a frame's size costs nothing until its data
    // shows it is there. False when the data is damaged beyond what a
    // truncated frame is.
    bool decode(uint32_t minsize, std::vector<uint8_t>& into, uint32_t w, uint32_t h, bool interlaced) {
        // Codes of more than 12 bits cannot address the table.
        if (minsize == 0 || minsize > MAX_WIDTH - 1) return false;
        out = &into;
        width = w;
        count = w * h;
        pass = interlaced ? 1 : 0;
        position = blockleft = buffer = bits = 0;
        emitted = 0;
        clear = 1u << minsize;
        endcode = clear + 1;
        this->minsize = minsize;
        reset();
        int32_t previous = -1;  // none after a clear code
        uint32_t code = readcode();
        while (code != endcode) {
            if (code == clear) {
                reset();
                previous = -1;
                code = readcode();
                continue;
            }
            if (code > LAST_CODE) return false;
            if (previous < 0) {
                if (!emit(code)) return false;
            } else if (used[code]) {
                if (!emit(code)) return false;
                while (next <= LAST_CODE && used[next]) next++;
                if (next > LAST_CODE) {
                    if (in.atend()) return false;
                    next = LAST_CODE;
                }
                if (next == threshold && codewidth < MAX_WIDTH) {
                    codewidth++;
                    threshold = 2 * next + 1;
                }
                fill(next, first[code], first[previous], previous);
            } else {
                fill(code, first[previous], first[previous], previous);
                if (!emit(code)) return false;
            }
            previous = int32_t(code);
            code = readcode();
        }
        return true;
    }

private:
    void reset() {
        std::memset(used, 0, sizeof used);
        for (uint32_t i = 0; i < clear; i++) fill(i, uint8_t(i), uint8_t(i), -1);
        next = clear + 2;
        codewidth = minsize + 1;
        threshold = 2 * clear - 1;
    }
    void fill(uint32_t code, uint8_t suffix, uint8_t firstbyte, int32_t prefixcode) {
        used[code] = true;
        this->suffix[code] = suffix;
        first[code] = firstbyte;
        prefix[code] = prefixcode;
    }

    // The next code; the end code once the data runs out.
    uint32_t readcode() {
        while (bits < codewidth) {
            if (blockleft == 0) {
                if (in.atend()) return endcode;
                blockleft = in.byte();
                continue;
            }
            if (in.atend()) return endcode;
            buffer |= uint32_t(in.byte()) << bits;
            bits += 8;
            blockleft--;
        }
        uint32_t code = buffer & ((1u << codewidth) - 1);
        buffer >>= codewidth;
        bits -= codewidth;
        if (code == threshold && codewidth < MAX_WIDTH) {
            codewidth++;
            threshold = 2 * code + 1;
        }
        return code;
    }

    // Writes the string of a code at the pixel position.
    bool emit(uint32_t code) {
        if (code > LAST_CODE || !used[code]) return false;
        uint32_t depth = 0;
        for (int32_t c = int32_t(code); c >= 0; c = prefix[c]) {
            if (depth >= STACK_SIZE - 1 || !used[c]) return false;
            stack[depth++] = suffix[c];
        }
        while (depth > 0) {
            uint8_t b = stack[--depth];
            if (position < count) {
                if (position >= out->size()) grow();
                (*out)[position] = b;
                emitted++;
            }
            advance();
        }
        return true;
    }

    // Room up to the position at least, doubling as the data goes on.
    void grow() {
        size_t want = std::max<size_t>({size_t(position) + 1, out->size() * 2, MIN_GROWTH});
        out->resize(std::min<size_t>(want, count));
    }

public:
    // Whether the last frame's data reached every one of its pixels.
    bool whole() const { return emitted == count; }

private:

    void advance() {
        position++;
        if (pass == 0 || width == 0) return;
        if (position % width == 0 && position < count) {
            if (pass <= 2) position += 7 * width;
            else if (pass == 3) position += 3 * width;
            else position += width;  // pass 4: every second row
        }
        while (position >= count && pass != 0) {
            switch (pass) {
            case 1:
                pass = 2;
                position = 4 * width;
                break;
            case 2:
                pass = 3;
                position = 2 * width;
                break;
            case 3:
                pass = 4;
                position = width;
                break;
            default:
                // Data past the last pass has nowhere to go.
                pass = 0;
                position = count;
                break;
            }
        }
    }

    static constexpr size_t MIN_GROWTH = 4096;

    Reader& in;
    std::vector<uint8_t>* out = nullptr;
    uint32_t width = 0;
    uint32_t count = 0;
    uint32_t pass = 0;
    uint32_t position = 0;
    uint32_t emitted = 0;
    uint32_t blockleft = 0;
    uint32_t buffer = 0;
    uint32_t bits = 0;
    uint32_t minsize = 0;
    uint32_t clear = 0;
    uint32_t endcode = 0;
    uint32_t next = 0;
    uint32_t codewidth = 0;
    uint32_t threshold = 0;
    bool used[TABLE_SIZE];
    uint8_t suffix[TABLE_SIZE];
    uint8_t first[TABLE_SIZE];
    int32_t prefix[TABLE_SIZE];
    uint8_t stack[STACK_SIZE];
};

void readtable(Reader& r, std::vector<KSRGB>& colors, uint32_t n) {
    colors.assign(n, KSRGB{});
    for (uint32_t i = 0; i < n && r.left(3); i++) {
        colors[i].red = r.byte();
        colors[i].green = r.byte();
        colors[i].blue = r.byte();
    }
}

void clearrect(std::vector<uint8_t>& mask, size_t stride, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
    for (uint32_t y = top; y < top + h; y++)
        for (uint32_t x = left; x < left + w; x++) mask[y * stride + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
}

}  // namespace

bool ksgifdecode(const uint8_t* data, size_t size, bool constantmask, KSGifPicture& out,
                 const std::function<void(const KSGifFrame&)>& sink) {
    if (!data || size < 13) return false;
    Reader r(data, size);
    r.skip(6);
    out = KSGifPicture{};
    uint32_t sw = r.word(), sh = r.word();
    uint8_t packed = r.byte();
    r.skip(2);
    out.width = uint16_t(sw);
    out.height = uint16_t(sh);
    out.ncolors = 2u << (packed & 7);
    out.colors.assign(out.ncolors, KSRGB{});
    if (packed & 0x80) {
        readtable(r, out.colors, out.ncolors);
        if (r.atend()) return true;
    }
    uint64_t npixels = uint64_t(sw) * sh;
    if (npixels == 0 || npixels > KS_MAX_PICTURE_PIXELS) return true;

    // Nothing of the screen's size is made before a frame's data has shown
    // the frame whole: a file that declares a large screen and holds a
    // sliver of a frame costs what the sliver does. The index buffer grows
    // with the data of the frame being decoded.
    std::vector<uint8_t> indexes;
    std::vector<KSRGB> global;
    bool haveglobal = false;
    size_t stride = ksmaskstride(sw);
    // The canvas frames are composed on, in place; it starts cleared, so
    // that the first frame's disposal applies to what the second is
    // composed on as any other frame's does. Made only for a sink.
    std::vector<uint32_t> canvas;
    // Which pixels of the canvas frames have painted: the mask of a frame
    // with transparency.
    std::vector<uint8_t> painted;
    // The first frame's mask, for constantmask (empty: it had none).
    std::vector<uint8_t> firstmask;
    uint16_t delay = 0;
    uint32_t transparent = 0;
    bool hastransparency = false;
    uint8_t disposal = 0;
    // The screens the kept frames make, and the pixels their data fill.
    uint64_t composed = 0;
    uint64_t filled = 0;
    auto lzw = std::make_unique<LZW>(r);

    while (!r.atend()) {
        uint8_t block = r.byte();
        if (block == BLOCK_TRAILER) break;
        if (block == BLOCK_EXTENSION) {
            if (!r.left(2)) break;
            uint8_t label = r.byte();
            uint8_t length = r.byte();
            if (label == LABEL_CONTROL && length == 4 && r.left(4)) {
                uint8_t flags = r.byte();
                delay = r.word();
                uint8_t index = r.byte();
                if (flags & 1) {
                    hastransparency = true;
                    transparent = index;
                }
                disposal = flags & DISPOSE_MASK;
                length = r.left(1) ? r.byte() : 0;
            }
            while (length != 0 && !r.atend()) {
                r.skip(length);
                length = r.left(1) ? r.byte() : 0;
            }
            continue;
        }
        if (block != BLOCK_IMAGE) continue;
        if (!r.left(9)) break;
        int16_t left = int16_t(r.word()), top = int16_t(r.word());
        uint32_t fw = r.word(), fh = r.word();
        uint8_t fpacked = r.byte();
        if (left < 0 || top < 0 || uint32_t(left) + fw > sw || uint32_t(top) + fh > sh) break;
        if (fpacked & 0x80) {
            if (!haveglobal) {
                global = out.colors;
                haveglobal = true;
            }
            uint32_t n = 1u << ((fpacked & 7) + 1);
            if (!r.left(size_t(n) * 3)) break;
            readtable(r, out.colors, n);
            out.ncolors = n;
        }
        if (!r.left(1)) break;
        uint32_t minsize = r.byte();
        // The frame would cost a screen more than its data could pay for:
        // decoding ends, and the frames before it stay.
        uint64_t allowed = std::max(FREE_COMPOSED_PIXELS, COMPOSED_PER_FILLED * (filled + uint64_t(fw) * fh));
        if (composed + npixels > std::min<uint64_t>(allowed, KS_MAX_PICTURE_PIXELS)) break;
        // A frame is kept only when its data reaches every one of its
        // pixels: decoding stops at a frame whose data ends early (or that
        // has no pixels), and the frames before it stay.
        if (fw == 0 || fh == 0 || !lzw->decode(minsize, indexes, fw, fh, (fpacked & 0x40) != 0) || !lzw->whole())
            break;
        composed += npixels;
        filled += uint64_t(fw) * fh;
        out.framecount++;
        if (!sink) {
            hastransparency = false;
            continue;
        }
        if (canvas.empty()) {
            canvas.assign(npixels, 0);
            painted.assign(stride * sh, 0);
        }
        std::vector<uint32_t> saved;
        std::vector<uint8_t> savedpainted;
        if (disposal == DISPOSE_PREVIOUS && hastransparency) {
            saved = canvas;
            savedpainted = painted;
        }
        // The frame's pixels through the colour table in force; an index
        // past it shows black. The canvas then holds the frame as it is to
        // be shown, what earlier frames left around and under it included.
        for (uint32_t y = 0; y < fh; y++) {
            const uint8_t* row = indexes.data() + size_t(y) * fw;
            uint32_t cy = uint32_t(top) + y;
            uint32_t* to = canvas.data() + size_t(cy) * sw + uint32_t(left);
            uint8_t* bits = painted.data() + cy * stride;
            for (uint32_t x = 0; x < fw; x++) {
                uint8_t index = row[x];
                if (hastransparency && index == transparent) continue;
                uint32_t cx = uint32_t(left) + x;
                to[x] = index < out.ncolors ? ksrgbword(out.colors[index]) : 0;
                bits[cx / 8] |= uint8_t(0x80u >> (cx % 8));
            }
        }
        const std::vector<uint8_t>* mask = nullptr;
        if (hastransparency) mask = constantmask && out.framecount > 1 ? &firstmask : &painted;
        if (out.framecount == 1 && hastransparency) firstmask = painted;
        if (mask && mask->empty()) mask = nullptr;
        sink(KSGifFrame{canvas.data(), mask, std::max<uint16_t>(delay, 1)});
        if (disposal == DISPOSE_BACKGROUND) {
            for (uint32_t y = uint32_t(top); y < uint32_t(top) + fh; y++)
                std::fill_n(canvas.begin() + ptrdiff_t(size_t(y) * sw + uint32_t(left)), fw, 0u);
            clearrect(painted, stride, uint32_t(left), uint32_t(top), fw, fh);
        } else if (disposal == DISPOSE_PREVIOUS && hastransparency) {
            canvas = std::move(saved);
            painted = std::move(savedpainted);
        }
        hastransparency = false;
    }

    if (haveglobal) {
        out.colors = std::move(global);
        out.ncolors = uint32_t(out.colors.size());
    }
    // A transparent index announced for a frame that never came leaves the
    // table.
    if (hastransparency && transparent < out.ncolors) {
        out.colors.erase(out.colors.begin() + ptrdiff_t(transparent));
        out.ncolors--;
        out.dropped = int32_t(transparent);
    }
    return true;
}

bool ksgifdecode(const uint8_t* data, size_t size, bool constantmask, KSGifPicture& out) {
    std::vector<KSGifPicture::Frame> frames;
    auto keep = [&](const KSGifFrame& f) {
        KSGifPicture::Frame frame;
        frame.pixels.assign(f.pixels, f.pixels + size_t(out.width) * out.height);
        if (f.mask) {
            frame.mask = *f.mask;
            size_t stride = ksmaskstride(out.width);
            for (uint32_t y = 0; y < out.height; y++)
                for (uint32_t x = 0; x < out.width; x++)
                    if (!ksmaskbit(frame.mask, stride, x, y)) frame.pixels[size_t(y) * out.width + x] = 0;
        }
        frame.delay = f.delay;
        frames.push_back(std::move(frame));
    };
    if (!ksgifdecode(data, size, constantmask, out, keep)) return false;
    out.frames = std::move(frames);
    return true;
}

bool ksgifsetcolors(std::vector<uint8_t>& file, const std::vector<KSRGB>& colors) {
    KSGifPicture table;
    if (!ksgifdecode(file.data(), file.size(), false, table, nullptr)) return false;
    uint8_t packed = file[10];
    size_t count = 2u << (packed & 7);
    // A screen without a table of its own gets one, of the size its
    // descriptor gives; its entries were black.
    if (!(packed & 0x80)) {
        file.insert(file.begin() + 13, count * 3, 0);
        file[10] |= 0x80;
    }
    for (size_t i = 0; i < colors.size(); i++) {
        // The entry dropped from the table the decoder answered keeps its
        // colour; those after it are one place further in the file.
        size_t entry = table.dropped >= 0 && i >= size_t(table.dropped) ? i + 1 : i;
        size_t at = 13 + entry * 3;
        if (entry >= count || at + 3 > file.size()) break;
        file[at] = colors[i].red;
        file[at + 1] = colors[i].green;
        file[at + 2] = colors[i].blue;
    }
    return true;
}

// ---- the image's frames ----

namespace {

// Rows of a band put at a time: the pixels go from the decoder's canvas to
// the pixmap through a bitmap of a few rows, not a copy of the picture.
constexpr uint64_t BAND_PIXELS = uint64_t(1) << 18;

// A new pixmap of the picture's words, each 0 outside the mask.
KSPixmap pixmapofwords(const uint32_t* pixels, const std::vector<uint8_t>* mask, uint16_t w, uint16_t h,
                       uint16_t depth) {
    KSPixmap p = KSscreen->createpixmap(w, h, depth);
    if (!p) return nullptr;
    // Rows past 32767 are out of a put's reach: a taller picture goes whole.
    uint16_t rows = h > INT16_MAX ? h : uint16_t(std::clamp<uint64_t>(BAND_PIXELS / w, 1, h));
    KSBitmap* band = ksbitmapfrompixels(pixels, w, rows);
    if (!band) return p;
    size_t stride = ksmaskstride(w);
    for (uint32_t top = 0; top < h; top += rows) {
        uint16_t n = uint16_t(std::min<uint32_t>(rows, h - top));
        for (uint32_t y = 0; y < n; y++) {
            uint32_t* to = reinterpret_cast<uint32_t*>(band->data + size_t(y) * band->bytesperline);
            std::memcpy(to, pixels + size_t(top + y) * w, size_t(w) * 4);
            if (mask)
                for (uint32_t x = 0; x < w; x++)
                    if (!ksmaskbit(*mask, stride, x, top + y)) to[x] = 0;
        }
        KSscreen->putimage(p, band, 0, 0, 0, int16_t(top), w, n);
    }
    KSscreen->destroyimage(band);
    return p;
}

}  // namespace

void KSImage::decodegif(uint16_t depth) {
    if (data.empty() || !KSscreen) return;
    KSGifPicture picture;
    std::vector<KSImageFrame> made;
    // Each frame becomes its pixmaps as the decoder composes it.
    auto keep = [&](const KSGifFrame& f) {
        KSImageFrame frame;
        frame.delay = int16_t(std::min<uint16_t>(f.delay, INT16_MAX));
        frame.image = pixmapofwords(f.pixels, f.mask, picture.width, picture.height, depth);
        if (f.mask) {
            frame.maskbits = ksbitmapfrommask(*f.mask, picture.width, picture.height);
            frame.mask = KSscreen->createpixmap(picture.width, picture.height, 1);
            if (frame.mask && frame.maskbits)
                KSscreen->putimage(frame.mask, frame.maskbits, 0, 0, 0, 0, picture.width, picture.height);
        }
        made.push_back(frame);
    };
    if (!ksgifdecode(data[0].data(), data[0].size(), getflag(F_CONSTANT_MASK), picture, keep)) return;
    // The frames of an earlier decoding went with the image's own release.
    frames = std::move(made);
    currentframe = 0;
    if (maskbits) KSscreen->destroyimage(maskbits);
    maskbits = nullptr;
    datawidth = picture.width;
    dataheight = picture.height;
    colornames.assign(picture.ncolors, std::string());
    colors.clear();
    for (KSRGB c : picture.colors) {
        KSColor color = kscolorofrgb(c);
        KSscreen->alloccolor(color, false);
        colors.push_back(color);
    }
    setcolorcount();
    if (frames.empty()) return;
    maskbits = frames[0].maskbits;
    maskpixmap = frames[0].mask;
    imagepixmap = frames[0].image;
    if (!getflag(F_REPEAT_COUNT_SAVED)) repeatcount = -1;
}

void KSImage::setframe(int32_t n) {
    KSStack* stack = getstack();
    if (frames.empty() || n == currentframe || (stack && stack->getstate(CS_EFFECT))) return;
    int32_t count = int32_t(frames.size());
    if (n >= 0 && n < count) {
        currentframe = int16_t(n);
    } else if (repeatsleft != 0) {
        int32_t wrap;
        if (getflag(F_PALINDROME_FRAMES)) {
            bool backwards = getstate(IS_BACKWARDS);
            wrap = backwards ? 1 : count - 2;
            if (backwards) state &= ~IS_BACKWARDS;
            else state |= IS_BACKWARDS;
        } else {
            wrap = n < 0 ? count - 1 : 0;
        }
        wrap = std::clamp(wrap, 0, count - 1);
        if (repeatsleft > 0) repeatsleft--;
        if (repeatsleft != 0) currentframe = int16_t(wrap);
    }
    KSImageFrame& f = frames[size_t(currentframe)];
    // Scaled copies of the frame shown so far are the image's own; the
    // frames' pixmaps belong to the frames.
    if (unscaledimage || unscaledmask) {
        if (KSscreen && !getstate(IS_FOREIGN_MASK) && maskpixmap) KSscreen->freepixmap(maskpixmap);
        if (KSscreen && !getstate(IS_FOREIGN_IMAGE) && imagepixmap) KSscreen->freepixmap(imagepixmap);
        unscaledimage = unscaledmask = nullptr;
    }
    maskbits = f.maskbits;
    maskpixmap = f.mask;
    imagepixmap = f.image;
    if (datawidth != rect.width || dataheight != rect.height) {
        // The resize step keeps the frame's pixmaps as the originals and
        // shows scaled copies.
        rescale();
        f.maskbits = maskbits;
    }
    for (size_t i = users.size(); i-- > 0;) users[i]->redraw(users[i]->getrect());
    redraw(rect);
}

// GIF decoding: the LZW reader and the composition of the frames of an
// animation, on plain memory.
#include <algorithm>
#include <cstring>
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
    // interlaced order when asked). False when the data is damaged beyond
    // what a truncated frame is.
    bool decode(uint32_t minsize, uint8_t* into, uint32_t w, uint32_t h, bool interlaced) {
        // Codes of more than 12 bits cannot address the table.
        if (minsize == 0 || minsize > MAX_WIDTH - 1) return false;
        out = into;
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
                out[position] = b;
                emitted++;
            }
            advance();
        }
        return true;
    }

public:
    // The pixels the last frame's data reached.
    uint32_t reached() const { return emitted; }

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

    Reader& in;
    uint8_t* out = nullptr;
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

void copyrect(std::vector<uint32_t>& to, const std::vector<uint32_t>& from, uint32_t stride, uint32_t left,
              uint32_t top, uint32_t w, uint32_t h) {
    for (uint32_t y = top; y < top + h; y++)
        std::copy_n(from.begin() + ptrdiff_t(size_t(y) * stride + left), w, to.begin() + ptrdiff_t(size_t(y) * stride + left));
}

}  // namespace

bool ksgifdecode(const uint8_t* data, size_t size, bool constantmask, KSGifPicture& out) {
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

    // The buffers of the screen's size are made at the first frame: a file
    // that declares a large screen and holds no frame costs nothing.
    std::vector<uint8_t> indexes;
    std::vector<KSRGB> global;
    bool haveglobal = false;
    size_t stride = ksmaskstride(sw);
    // The canvas starts cleared, so the first frame's disposal applies to
    // what the second is composed on as any other frame's does.
    std::vector<uint32_t> canvas;
    // Which pixels of the canvas frames have painted: the mask of a frame
    // with transparency.
    std::vector<uint8_t> painted;
    uint16_t delay = 0;
    uint32_t transparent = 0;
    bool hastransparency = false;
    uint8_t disposal = 0;
    uint64_t budget = KS_MAX_PICTURE_PIXELS;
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
        if (indexes.empty()) {
            indexes.assign(npixels, 0);
            canvas.assign(npixels, 0);
            painted.assign(stride * sh, 0);
        }
        // Pixels the frame does not reach keep the index they had; a frame
        // whose data reaches none has no picture and ends the file.
        if (!lzw->decode(minsize, indexes.data(), fw, fh, (fpacked & 0x40) != 0) || lzw->reached() == 0) break;
        // Every frame is a whole picture of the screen's size.
        if (budget < npixels) break;
        budget -= npixels;

        KSGifPicture::Frame frame;
        // The frame's pixels through the colour table in force; an index
        // past it shows black.
        std::vector<uint32_t> saved;
        std::vector<uint8_t> savedpainted;
        if (disposal == DISPOSE_PREVIOUS && hastransparency) {
            saved = canvas;
            savedpainted = painted;
        }
        frame.pixels = canvas;
        for (uint32_t y = 0; y < fh; y++)
            for (uint32_t x = 0; x < fw; x++) {
                uint8_t index = indexes[size_t(y) * fw + x];
                if (hastransparency && index == transparent) continue;
                uint32_t cx = uint32_t(left) + x, cy = uint32_t(top) + y;
                frame.pixels[size_t(cy) * sw + cx] = index < out.ncolors ? ksrgbword(out.colors[index]) : 0;
                painted[cy * stride + cx / 8] |= uint8_t(0x80u >> (cx % 8));
            }
        if (hastransparency) {
            // The canvas takes the frame's opaque pixels; the frame shows
            // what the canvas holds so far, earlier frames included.
            copyrect(canvas, frame.pixels, sw, uint32_t(left), uint32_t(top), fw, fh);
            frame.mask = constantmask && !out.frames.empty() ? out.frames[0].mask : painted;
        }
        if (disposal == DISPOSE_BACKGROUND) {
            for (uint32_t y = uint32_t(top); y < uint32_t(top) + fh; y++)
                std::fill_n(canvas.begin() + ptrdiff_t(size_t(y) * sw + uint32_t(left)), fw, 0u);
            clearrect(painted, stride, uint32_t(left), uint32_t(top), fw, fh);
        } else if (disposal == DISPOSE_PREVIOUS && hastransparency) {
            canvas = std::move(saved);
            painted = std::move(savedpainted);
        } else if (!hastransparency) {
            copyrect(canvas, frame.pixels, sw, uint32_t(left), uint32_t(top), fw, fh);
        }
        if (!frame.mask.empty())
            for (uint32_t y = 0; y < sh; y++)
                for (uint32_t x = 0; x < sw; x++)
                    if (!ksmaskbit(frame.mask, stride, x, y)) frame.pixels[size_t(y) * sw + x] = 0;
        frame.delay = std::max<uint16_t>(delay, 1);
        out.frames.push_back(std::move(frame));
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
    }
    return true;
}

// ---- the image's frames ----

void KSImage::decodegif(uint16_t depth) {
    if (data.empty() || !KSscreen) return;
    KSGifPicture picture;
    if (!ksgifdecode(data[0].data(), data[0].size(), getflag(F_CONSTANT_MASK), picture)) return;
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
    // The frames of an earlier decoding went with the image's own release.
    frames.clear();
    currentframe = 0;
    if (maskbits) KSscreen->destroyimage(maskbits);
    maskbits = nullptr;
    for (const KSGifPicture::Frame& f : picture.frames) {
        KSImageFrame frame;
        frame.delay = int16_t(std::min<uint16_t>(f.delay, INT16_MAX));
        frame.image = KSscreen->createpixmap(picture.width, picture.height, depth);
        if (KSBitmap* b = ksbitmapfrompixels(f.pixels.data(), picture.width, picture.height)) {
            if (frame.image) KSscreen->putimage(frame.image, b, 0, 0, 0, 0, picture.width, picture.height);
            KSscreen->destroyimage(b);
        }
        if (!f.mask.empty()) {
            frame.maskbits = ksbitmapfrommask(f.mask, picture.width, picture.height);
            frame.mask = KSscreen->createpixmap(picture.width, picture.height, 1);
            if (frame.mask && frame.maskbits)
                KSscreen->putimage(frame.mask, frame.maskbits, 0, 0, 0, 0, picture.width, picture.height);
        }
        frames.push_back(frame);
    }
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

// The picture readers that decode as they import: BMP, XBM, XPM and the
// netpbm kinds P1 to P6. Each reads from a stream and answers a picture of
// 32-bit pixels or a one-bit plane, or a failure; every size and count the
// file gives is checked before anything is made from it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "object/colornames.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/imageservices.h"
#include "object/screen.h"
#include "object/stream.h"
#include "script/execcontext.h"
#include "script/textconvert.h"

namespace {

// Succeeds only when the stream hands over exactly n bytes. read takes count as the number wanted
// and leaves in it the number delivered, so a file that ends early shows up as a smaller count and
// is a failure here, not a half-filled buffer.
bool readbytes(KSStream& s, void* out, uint32_t n) {
    uint32_t count = n;
    return s.read(out, 1, count) == IO_NORMAL && count == n;
}

// Puts a little-endian value together byte by byte, so the result doesn't depend on the byte order
// or alignment of the machine: the bytes 0x36 0x01 give 0x0136, or 310. v is left alone when the
// read fails.
bool readle16(KSStream& s, uint32_t& v) {
    uint8_t b[2];
    if (!readbytes(s, b, 2)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8;
    return true;
}

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
bool readle32(KSStream& s, uint32_t& v) {
    uint8_t b[4];
    if (!readbytes(s, b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The gate that the readers here pass their sizes through before they allocate. The sides are
// limited first, so the 64-bit product can't overflow, and 0xFFFF is also the largest side the
// later casts to uint16_t can carry unchanged. Zero on either side is refused.
bool fits(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF &&
           width * height <= KS_MAX_PICTURE_PIXELS;
}

// A one-bit plane of the picture's size, rows of (width + 7) / 8 bytes.
void makeplane(KSReadPicture& out) {
    // width and height of out must be set before this call, since the plane's size comes from
    // them. The onebit flag is what KSImage::readnetpbm later looks at to choose between
    // storeplanes and storepixels.
    out.onebit = true;
    out.bits.assign(ksmaskstride(out.width) * out.height, 0);
}

// A decimal number at p (after white space); false when there is none.
bool readnumber(const char*& p, const char* end, uint64_t& v) {
    while (p < end && std::isspace(uint8_t(*p))) p++;
    // The white space stays consumed even when no number follows, so the caller finds p on the
    // character that stopped the scan. v keeps its earlier value in that case.
    if (p >= end || !std::isdigit(uint8_t(*p))) return false;
    v = 0;
    while (p < end && std::isdigit(uint8_t(*p))) {
        // Capped at 2 to the 40th so that a very long run of digits can't wrap round to a small,
        // plausible number. The cap lies far above the limits the callers apply, and the remaining
        // digits are still consumed, which leaves p after the whole number.
        v = std::min<uint64_t>(v * 10 + uint64_t(*p - '0'), uint64_t(1) << 40);
        p++;
    }
    return true;
}

// ---- BMP ----

constexpr uint32_t BMP_FILE_HEADER = 14;
// The two header sizes double as the test for the header's kind: the size field read from the file
// is compared with them, and it decides how wide the fields and the palette entries are.
constexpr uint32_t BMP_OS2_HEADER = 12;
constexpr uint32_t BMP_WINDOWS_HEADER = 40;
constexpr uint32_t BMP_MAX_PALETTE = 256;

}  // namespace

// Reads strictly forwards: file header, picture header, palette, rows. It never seeks, which is
// why the data offset in the file has to agree with the place where the palette ends. Rows are
// turned into opaque 0xFFRRGGBB words, stored top row first whatever their order in the file.
uint32_t ksreadbmp(KSStream& s, KSReadPicture& out) {
    out = KSReadPicture{};
    uint32_t type, filesize, hotx, hoty, offset, headersize;
    if (!readle16(s, type) || !readle32(s, filesize) || !readle16(s, hotx) || !readle16(s, hoty) ||
        !readle32(s, offset) || !readle32(s, headersize))
        return KSREAD_FAILED;
    uint32_t width, height, planes, bpp, compression = 0, colorsused = 0, entrysize;
    if (headersize == BMP_OS2_HEADER) {
        if (!readle16(s, width) || !readle16(s, height) || !readle16(s, planes) || !readle16(s, bpp))
            return KSREAD_FAILED;
        // Palette entries of this header are three bytes: blue, green and red. The Windows header
        // adds a fourth byte, which is read to keep the position right but not used.
        entrysize = 3;
    } else if (headersize == BMP_WINDOWS_HEADER) {
        uint32_t skipped, important;
        if (!readle32(s, width) || !readle32(s, height) || !readle16(s, planes) || !readle16(s, bpp) ||
            !readle32(s, compression) || !readle32(s, skipped) || !readle32(s, skipped) ||
            !readle32(s, skipped) || !readle32(s, colorsused) || !readle32(s, important))
            return KSREAD_FAILED;
        colorsused &= 0xFFFF;
        entrysize = 4;
    } else {
        // Any other header size is refused, because its fields and palette can't be placed.
        return KSREAD_FAILED;
    }
    // Widths and heights are signed in the Windows form: a negative height
    // says the rows are stored top down; a negative width is no picture.
    // Compressed data is not read.
    bool topdown = false;
    if (headersize == BMP_WINDOWS_HEADER && int32_t(height) < 0) {
        topdown = true;
        // Negated in 64 bits, since the lowest 32-bit value has no positive counterpart in 32. A
        // stored 0xFFFFFFFE is -2 and gives two rows, top down; 0x80000000 gives 2147483648, which
        // fits then refuses.
        height = uint32_t(-int64_t(int32_t(height)));
    }
    // A negative width needs no test of its own: read as unsigned it is at least 2147483648, far
    // beyond the largest side fits accepts.
    if (planes != 1 || compression != 0 || !fits(width, height)) return KSREAD_FAILED;
    // A colour count of zero means the full table for the depth: 4 bits give 16 entries, 8 bits
    // give 256. Depths of 24 and more carry their colours in the pixels and get no palette, and
    // the next line does the same for 16 bits without a count.
    uint32_t npalette = bpp >= 24 ? 0 : colorsused == 0 ? (bpp < 32 ? 1u << std::min(bpp, 31u) : 0) : colorsused;
    if (bpp == 16 && colorsused == 0) npalette = 0;
    // The palette is a fixed array of this many entries, so a larger count must stop here, before
    // the loop that fills it.
    if (npalette > BMP_MAX_PALETTE) return KSREAD_FAILED;
    uint64_t expected = uint64_t(BMP_FILE_HEADER) + headersize + uint64_t(npalette) * entrysize;
    // For a Windows header with 4 bits per pixel and no colour count, the data must start at 14 +
    // 40 + 16 * 4 = 118. With a gap or an overlap the rows would be read from the wrong place, as
    // nothing here seeks to the offset.
    if (offset != expected) return KSREAD_FAILED;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return KSREAD_FAILED;
    uint32_t palette[BMP_MAX_PALETTE] = {};
    for (uint32_t i = 0; i < npalette; i++) {
        uint8_t e[4];
        if (!readbytes(s, e, entrysize)) return KSREAD_FAILED;
        palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    out.width = width;
    out.height = height;
    out.hotx = int32_t(hotx);
    out.hoty = int32_t(hoty);
    out.hashot = true;
    // Rows are padded to a multiple of four bytes. A row of 5 pixels at 24 bits needs 15 bytes:
    // (120 + 31) / 32 is 4, times 4 makes 16, so one byte of padding is read along with it.
    size_t rowsize = ((size_t(width) * bpp + 31) / 32) * 4;
    // Checked before the pixels are allocated, so a short file with a large declared size costs no
    // memory.
    if (s.remaining() < uint64_t(rowsize) * height) return KSREAD_FAILED;
    out.pixels.assign(size_t(width) * height, 0);
    std::vector<uint8_t> row(rowsize);
    // A pixel may hold an index past a shortened palette, for instance 9 at 4 bits with only 6
    // colours. It becomes opaque black and doesn't read beyond the entries the file gave.
    auto lookup = [&](uint32_t index) { return index < npalette ? palette[index] : 0xFF000000u; };
    for (uint32_t r = 0; r < height; r++) {
        if (!readbytes(s, row.data(), uint32_t(rowsize))) {
            out = KSReadPicture{};
            return KSREAD_FAILED;
        }
        // Rows are normally stored bottom up: in a picture of 10 rows the first one read goes to
        // row 9. Only a negative height in the file makes the first one row 0.
        uint32_t* target = out.pixels.data() + size_t(topdown ? r : height - 1 - r) * width;
        for (uint32_t x = 0; x < width; x++) {
            switch (bpp) {
            case 1:
                // The leftmost pixel is the highest bit of its byte, so x = 0 shifts by 7 and x =
                // 7 by 0.
                target[x] = lookup((row[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                // Two pixels to a byte, the left one in the upper half.
                target[x] = lookup(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
                break;
            case 8:
                target[x] = lookup(row[x]);
                break;
            case 16: {
                // Five bits each of red, green and blue.
                uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
                uint32_t rr = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                // Five bits are widened to eight by repeating the top three below them, so both
                // ends of the range are reached: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4
                // = 132. A bare shift would leave white at 248.
                target[x] = 0xFF000000u | (rr << 3 | rr >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
                break;
            }
            default: {
                // Serves 24 and 32 bits, the two depths left after the check above. The bytes are
                // blue, green, red; the fourth byte at 32 bits is skipped over and the pixel made
                // opaque.
                const uint8_t* p = row.data() + size_t(x) * (bpp / 8);
                target[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                break;
            }
            }
        }
    }
    return KSREAD_OK;
}

// ---- XBM ----

namespace {

constexpr uint32_t XBM_LINE = 128;

// Mirrors a byte by swapping its halves, then pairs, then single bits: 0x13 becomes 0x31, then
// 0xC4, then 0xC8. XBM keeps the leftmost pixel in the lowest bit, while the planes here keep it
// in the highest.
uint8_t reversebits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A line without its line feed or a carriage return before it.
bool getline(KSStream& s, char* buffer, uint32_t size) {
    if (KSIO::readline(buffer, size, s) != IO_NORMAL) return false;
    size_t n = std::strlen(buffer);
    // Files written with carriage return and line feed would otherwise leave the return at the end
    // of the line, where it could be taken for part of a value.
    if (n > 0 && buffer[n - 1] == '\r') buffer[n - 1] = '\0';
    return true;
}

}  // namespace

// Reads the "#define" lines up to the one that declares the bits, then the byte values as text.
// The hot spot starts at the middle of the picture and moves only when a hot line says so; such a
// line must follow the width and height lines, which set the middle.
uint32_t ksreadxbm(KSStream& s, KSReadPicture& out) {
    out = KSReadPicture{};
    char line[XBM_LINE + 1];
    int64_t width = 0, height = 0;
    for (;;) {
        if (!getline(s, line, sizeof line)) return KSREAD_FAILED;
        // Until a width other than zero is known, each line must begin with "#". This turns away
        // text that is no XBM at its first line.
        if (line[0] != '#' && width == 0) return KSREAD_FAILED;
        // Lines are taken apart from the right. In "#define cat_width 16" the last space leads to
        // the value 16 and the last underscore to the key "width 16". Keys are therefore compared
        // by their opening letters only.
        char* space = std::strrchr(line, ' ');
        char* underscore = std::strrchr(line, '_');
        if (!space || !underscore) return KSREAD_FAILED;
        long value = std::strtol(space + 1, nullptr, 10);
        const char* key = underscore + 1;
        if (std::strncmp(key, "width", 5) == 0) {
            width = value;
            out.hotx = int32_t(value / 2);
            *underscore = '\0';
            // With the line cut at the underscore, "#define cat_width 16" has become "#define
            // cat", and the word after its last space is the picture's name, "cat".
            const char* word = std::strrchr(line, ' ');
            out.name = word ? word + 1 : line;
        } else if (std::strncmp(key, "height", 6) == 0) {
            height = value;
            out.hoty = int32_t(value / 2);
        } else if (std::strncmp(key, "hot", 3) == 0) {
            // A value of -1 stands for no hot spot, and the middle set by the size lines stays.
            if (value != -1) {
                *underscore = '\0';
                // "#define cat_x_hot 3" has been cut to "#define cat_x", so the letter after the
                // underscore before it tells which coordinate this is. Anything but x counts as y.
                char* previous = std::strrchr(line, '_');
                if (previous && previous[1] == 'x') out.hotx = int32_t(value);
                else out.hoty = int32_t(value);
            }
        } else if (std::strncmp(key, "bit", 3) == 0) {
            break;
        }
    }
    if (width < 0 || height < 0 || !fits(uint64_t(width), uint64_t(height))) return KSREAD_FAILED;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.hashot = true;
    makeplane(out);
    size_t stride = ksmaskstride(out.width);
    // The values are looked for from the line after the declaration onwards.
    if (!getline(s, line, sizeof line)) return KSREAD_FAILED;
    const char* p = line;
    for (uint32_t y = 0; y < out.height; y++)
        for (size_t i = 0; i < stride; i++) {
            // Each pass yields one byte of the plane. Spaces and the opening brace are passed
            // over; when no hexadecimal digit follows, the rest of the line is given up and the
            // next one read. Line breaks may thus fall anywhere between values, and a file that
            // runs out of lines before the plane is full fails.
            for (;;) {
                while (*p && (std::isspace(uint8_t(*p)) || *p == '{')) p++;
                char* end = nullptr;
                unsigned long v = std::isxdigit(uint8_t(*p)) ? std::strtoul(p, &end, 16) : 0;
                if (end && end != p) {
                    // strtoul takes the "0x" itself. Values wider than a byte keep their low eight
                    // bits.
                    out.bits[y * stride + i] = reversebits(uint8_t(v));
                    // Steps over the one character that ended the number, normally the comma, but
                    // not over the end of the line, which would carry p outside the text.
                    p = *end ? end + 1 : end;
                    break;
                }
                if (!getline(s, line, sizeof line)) {
                    out = KSReadPicture{};
                    return KSREAD_FAILED;
                }
                p = line;
            }
        }
    return KSREAD_OK;
}

// ---- XPM ----

namespace {

constexpr uint32_t XPM_LINE = 2048;
// The characters of a pixel are packed into a 32-bit key, one byte each, so four is the most that
// can be told apart.
constexpr int64_t XPM_MAX_CHARS_PER_PIXEL = 4;

// The rank of a context key, 0 for a word that is none.
int contextrank(const std::string& word) {
    // Ordered from least to most wanted, since the rank is also the preference: colour beats grey,
    // grey beats four-level grey, and that beats monochrome. "s" is a symbolic name and is
    // recognised only so that its words aren't mixed into another value.
    static const char* const keys[] = {"s", "m", "g4", "g", "c"};
    for (int i = 0; i < 5; i++)
        if (word == keys[i]) return i + 1;
    return 0;
}

// A colour value of a colour line: "None" (any case) is a transparent
// pixel; a colour name of the engine's table or "#" with 3, 6, 9 or 12
// hexadecimal digits gives the colour, each channel taken to 8 bits. False
// for anything else: a colour the file names but no one can show is a
// damaged file, not black.
bool parsecolor(const std::string& value, uint32_t& pixel, bool& transparent) {
    transparent = value.size() == 4 && kscomparenocase(value.c_str(), "none", 4) == 0;
    if (transparent) {
        // The pixel word itself stays opaque black. That it can't be seen is recorded in the mask
        // alone, through the transparent flag.
        pixel = 0xFF000000u;
        return true;
    }
    KSColor c;
    if (!kslookupcolor(KSString(value.data(), uint32_t(value.size())), c)) return false;
    // The channels of a KSColor have 16 bits and the pixel takes the upper eight of each: 0x8080
    // becomes 0x80.
    pixel = 0xFF000000u | uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
    return true;
}

// The next line that is not a comment line.
bool skipcomment(KSStream& s, char* line) {
    if (!getline(s, line, XPM_LINE + 1)) return false;
    if (std::strncmp(line, "/*", 2) == 0) return getline(s, line, XPM_LINE + 1);
    return true;
}

}  // namespace

// Works line by line in the order of the format: signature, declaration, size line, colour lines,
// pixel strings. The colour lines fill a table from key to pixel, and the strings are then looked
// up in it, so both places must form their keys in the same way.
uint32_t ksreadxpm(KSStream& s, KSReadPicture& out) {
    out = KSReadPicture{};
    std::vector<char> buffer(XPM_LINE + 1);
    char* line = buffer.data();
    // The 2048 in the scan format below is the size of this array less its closing zero. The two
    // must change together with XPM_LINE.
    char word[XPM_LINE + 1];
    if (!getline(s, line, XPM_LINE + 1) || std::sscanf(line, "/* %2048s */", word) != 1 ||
        std::strcmp(word, "XPM") != 0)
        return KSREAD_FAILED;
    if (!getline(s, line, XPM_LINE + 1) || std::strncmp(line, "static char", 11) != 0) return KSREAD_FAILED;
    if (!getline(s, line, XPM_LINE + 1)) return KSREAD_FAILED;
    // A comment may stand between the declaration and the size line, and may run over several
    // lines. It is skipped through the line that closes it.
    if (std::strncmp(line, "/*", 2) == 0) {
        while (!std::strstr(line, "*/"))
            if (!getline(s, line, XPM_LINE + 1)) return KSREAD_FAILED;
        if (!getline(s, line, XPM_LINE + 1)) return KSREAD_FAILED;
    }
    long long width, height, ncolors, cpp;
    // Width, height, number of colours and characters per pixel, as in "16 16 3 1". sscanf counts
    // only the four numbers, so a line that goes on with further values, such as a hot spot, is
    // accepted too.
    if (std::sscanf(line, "\"%lld %lld %lld %lld\",", &width, &height, &ncolors, &cpp) != 4) return KSREAD_FAILED;
    // The number of colours can't exceed the number of pixels. That product is reached only after
    // fits has accepted both sides, so it can't overflow, and it also bounds the loop over the
    // colour lines.
    if (width <= 0 || height <= 0 || !fits(uint64_t(width), uint64_t(height)) || ncolors <= 0 ||
        ncolors > int64_t(width) * height || cpp <= 0 || cpp > XPM_MAX_CHARS_PER_PIXEL)
        return KSREAD_FAILED;

    // The first entry of a key is the one a pixel finds. A transparent
    // entry keeps a colour of its own, so it stays a colour of the table.
    struct Entry {
        uint32_t pixel;
        bool transparent;
    };
    std::unordered_map<uint32_t, Entry> colors;
    bool anytransparent = false;
    for (long long i = 0; i < ncolors; i++) {
        if (!skipcomment(s, line)) return KSREAD_FAILED;
        const char* p = std::strchr(line, '"');
        // The line must hold all the characters of the key after the quote, or the loop below
        // would run past the end of the text.
        if (!p || std::strlen(p + 1) < size_t(cpp)) return KSREAD_FAILED;
        p++;
        uint32_t key = 0;
        // Two characters "ab" give 97 * 256 + 98 = 24930. Characters above 127 count as negative
        // and wrap, which does no harm as long as the pixel loop further down computes its keys
        // identically.
        for (long long k = 0; k < cpp; k++) key = key * 256 + uint32_t(int32_t(int8_t(*p++)));
        const char* close = std::strchr(p, '"');
        std::string rest(p, close ? size_t(close - p) : std::strlen(p));
        // Indexed by rank from 1 to 5; element 0 is not used, as 0 means a word that is no key.
        std::string values[6];
        bool present[6] = {};
        int context = 0;
        bool valuenext = false;
        size_t at = 0;
        // Splits the rest into words. A key opens a context and the words after it are its value,
        // joined by single spaces: "c light blue" gives "light blue" under rank 5.
        while (at < rest.size()) {
            while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) at++;
            size_t start = at;
            while (at < rest.size() && rest[at] != ' ' && rest[at] != '\t') at++;
            if (start == at) break;
            std::string w = rest.substr(start, at - start);
            // The word right after a key is its value even if it looks like a key itself. In "s c
            // c red" the first c is the symbolic name and the second opens the colour.
            int rank = valuenext ? 0 : contextrank(w);
            if (rank) {
                context = rank;
                present[rank] = true;
                // If a key is repeated on the line, its last value replaces the earlier one.
                values[rank].clear();
                valuenext = true;
            } else if (context == 0) {
                // A word before the first key belongs to no context, so the line can't be
                // understood.
                return KSREAD_FAILED;
            } else {
                if (!values[context].empty()) values[context] += ' ';
                values[context] += w;
                valuenext = false;
            }
        }
        int best = 0;
        // Takes the highest rank present and stops at 2: a symbolic name alone gives no colour,
        // and the file is refused.
        for (int r = 5; r >= 2 && !best; r--)
            if (present[r]) best = r;
        if (!best) return KSREAD_FAILED;
        Entry entry{};
        if (!parsecolor(values[best], entry.pixel, entry.transparent)) return KSREAD_FAILED;
        anytransparent = anytransparent || entry.transparent;
        colors.emplace(key, entry);
    }

    // One line has to be read to find out whether a comment precedes the pixels. When it doesn't,
    // this is already the first pixel string, and the loop below uses it before it reads another;
    // that is what first is for.
    if (!skipcomment(s, line)) return KSREAD_FAILED;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    uint64_t total = uint64_t(width) * uint64_t(height), n = 0;
    out.pixels.assign(size_t(total), 0);
    size_t stride = ksmaskstride(out.width);
    // A set bit means the pixel shows. The mask is made only if some colour is transparent, and
    // storepixels takes an empty mask to mean that the file brings none.
    if (anytransparent) out.mask.assign(stride * out.height, 0xFF);
    bool first = true;
    // Pixels are counted over the whole picture and not per line, so a string needn't hold exactly
    // one row. The row is worked out from n only where the mask needs it.
    while (n < total) {
        if (!first && !getline(s, line, XPM_LINE + 1)) {
            out = KSReadPicture{};
            return KSREAD_FAILED;
        }
        first = false;
        const char* p = std::strchr(line, '"');
        if (!p) {
            out = KSReadPicture{};
            return KSREAD_FAILED;
        }
        p++;
        while (n < total && *p && *p != '"') {
            uint32_t key = 0;
            for (long long k = 0; k < cpp; k++) {
                // A string that ends in the middle of a key is a failure; the key is not continued
                // in the next string.
                if (!*p || *p == '"') {
                    out = KSReadPicture{};
                    return KSREAD_FAILED;
                }
                key = key * 256 + uint32_t(int32_t(int8_t(*p++)));
            }
            auto found = colors.find(key);
            // A key that names no colour is a damaged file.
            if (found == colors.end()) {
                out = KSReadPicture{};
                return KSREAD_FAILED;
            }
            if (found->second.transparent) {
                uint64_t y = n / out.width, x = n % out.width;
                // Clears the pixel's bit: for x = 10 that is byte 1 of the row, ANDed with ~0x20,
                // or 0xDF.
                out.mask[size_t(y * stride + x / 8)] &= uint8_t(~(0x80u >> (x % 8)));
            }
            out.pixels[size_t(n++)] = found->second.pixel;
        }
    }
    return KSREAD_OK;
}

// ---- netpbm ----

namespace {

// The size and maximum, with the comments between them, must lie within this many bytes from the
// start of the file.
constexpr uint32_t PBM_HEADER = 256;
constexpr uint64_t PBM_MAX_MAXIMUM = 65535;

// The most bytes a picture file may hold: a stored data block counts its
// size in 32 bits.
constexpr size_t MAX_FILE_BYTES = 0x7FFFFFFF;

// The rest of the stream from its position; false past the limit.
bool readrest(KSStream& s, std::string& data) {
    data.clear();
    char chunk[65536];
    for (;;) {
        uint32_t count = sizeof chunk;
        KSIOStatus st = s.read(chunk, 1, count);
        // count comes back as the number of bytes delivered, and these are added even when the end
        // was reached with them. The limit is tested before the append, so data never grows past
        // it.
        if (st == IO_ERROR || data.size() + count > MAX_FILE_BYTES) return false;
        data.append(chunk, count);
        if (st == IO_EOF || count < sizeof chunk) return true;
    }
}

// A sample to 8 bits, values above the maximum taken as it; samples wider
// than a byte are rounded to the nearest.
uint32_t scale(uint64_t v, uint64_t maximum) {
    // Samples up to 255 are scaled by plain division: 50 of 100 gives 127. With a maximum of
    // 65535, 32768 gives (8355840 + 32767) / 65535 = 128, where it would be 127 without the
    // rounding. The maximum must not be zero, which the caller checks.
    uint64_t rounding = maximum > 255 ? maximum / 2 : 0;
    return uint32_t((std::min<uint64_t>(v, maximum) * 255 + rounding) / maximum);
}
uint32_t grey(uint32_t g) { return 0xFF000000u | g << 16 | g << 8 | g; }

}  // namespace

// Reads the header from a fixed buffer, returns to the first byte after it and takes the rest in
// one piece, so the text kinds and the binary kinds are parsed from memory. With mask set, only
// the one-bit kinds P1 and P4 are accepted, as a mask is a plane.
uint32_t ksreadnetpbm(KSStream& s, bool mask, KSReadPicture& out) {
    out = KSReadPicture{};
    char header[PBM_HEADER];
    uint32_t count = PBM_HEADER;
    if (s.read(header, 1, count) == IO_ERROR || count < 3) return KSREAD_FAILED;
    char kind = header[1];
    if (header[0] != 'P' || kind < '1' || kind > '6' || (mask && kind != '1' && kind != '4')) return KSREAD_FAILED;
    bool text = kind <= '3';
    bool onebit = kind == '1' || kind == '4';
    // One-bit kinds have no maximum in their header. The 255 given here stands in for it, so the
    // checks below pass and samplebytes comes out as 1.
    uint64_t values[3] = {0, 0, 255};
    uint32_t nvalues = onebit ? 2 : 3;
    const char* p = header + 2;
    const char* end = header + count;
    // i moves on only when a number was read. In "P5", "# note", "4 2", "255" the first try stops
    // at "#", the line is dropped, and the same value is tried again on the next line.
    for (uint32_t i = 0; i < nvalues;) {
        if (readnumber(p, end, values[i])) {
            i++;
            continue;
        }
        // A comment, or anything else that is not a number, to its line's end.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) return KSREAD_FAILED;
        p = lf + 1;
    }
    uint64_t width = values[0], height = values[1], maximum = values[2];
    if (!fits(width, height) || maximum == 0 || maximum > PBM_MAX_MAXIMUM) return KSREAD_FAILED;
    // Binary samples above 255 take two bytes, most significant first.
    uint32_t samplebytes = maximum > 255 ? 2 : 1;
    if (text) {
        while (p < end && std::isspace(uint8_t(*p))) p++;
    } else {
        if (p >= end) return KSREAD_FAILED;
        // Exactly one byte separates a binary header from its samples. Skipping more would swallow
        // samples that happen to equal a space or a line feed.
        p++;
    }
    // The header read has gone past the start of the samples, so the position is set back. The
    // offset is counted from the beginning of the stream, where the picture must start.
    if (s.seekset(p - header) != IO_NORMAL) return KSREAD_FAILED;
    std::string data;
    if (!readrest(s, data)) return KSREAD_FAILED;
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    size_t npixels = size_t(width) * height;
    size_t stride = ksmaskstride(out.width);
    const char* d = data.data();
    const char* dend = d + data.size();
    auto fail = [&out]() {
        out = KSReadPicture{};
        return KSREAD_FAILED;
    };
    // Every value takes at least a byte: data too short for them all is
    // refused before the picture is made.
    uint64_t needed = kind == '4' ? uint64_t(stride) * height
                                  : uint64_t(npixels) * (kind == '3' || kind == '6' ? 3 : 1) *
                                        (kind >= '5' ? samplebytes : 1);
    // For P5 and P6 this is the test that keeps the sample loop inside the data, as that loop
    // checks nothing itself. A P6 picture of 4 by 2 with a maximum of 65535 needs 8 * 3 * 2 = 48
    // bytes.
    if (data.size() < needed) return fail();
    if (onebit) makeplane(out);
    else out.pixels.assign(npixels, 0);
    switch (kind) {
    case '1':
        for (size_t i = 0; i < npixels; i++) {
            while (d < dend && std::isspace(uint8_t(*d))) d++;
            if (d >= dend) return fail();
            // The digits needn't be separated, so "0110" is four pixels. At a width of 10, pixel
            // 17 is column 7 of row 1 and sets the lowest bit of that row's first byte. A
            // character other than "1" leaves its bit clear.
            if (*d++ == '1') out.bits[(i / width) * stride + (i % width) / 8] |= uint8_t(0x80u >> (i % width % 8));
        }
        break;
    case '2':
    case '3': {
        uint32_t per = kind == '2' ? 1 : 3;
        for (size_t i = 0; i < npixels; i++) {
            uint32_t c[3];
            for (uint32_t k = 0; k < per; k++) {
                uint64_t v;
                if (!readnumber(d, dend, v)) return fail();
                c[k] = scale(v, maximum);
            }
            out.pixels[i] = per == 1 ? grey(c[0]) : 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
        }
        break;
    }
    case '4':
        if (data.size() < stride * height) return fail();
        // P4 rows already have the layout of a plane, padded to whole bytes with the leftmost
        // pixel in the highest bit, so they are copied as they are.
        std::memcpy(out.bits.data(), d, stride * height);
        break;
    case '5':
    case '6': {
        uint32_t per = kind == '5' ? 1 : 3;
        const uint8_t* u = reinterpret_cast<const uint8_t*>(d);
        // k counts samples within the current pixel. u is captured by reference and moved on by
        // the loop, so sample(0) is the first sample of whichever pixel the loop has reached.
        auto sample = [&](uint32_t k) {
            return scale(samplebytes == 2 ? uint32_t(u[2 * k]) << 8 | u[2 * k + 1] : u[k], maximum);
        };
        for (size_t i = 0; i < npixels; i++, u += per * samplebytes)
            out.pixels[i] = per == 1 ? grey(sample(0)) : 0xFF000000u | sample(0) << 16 | sample(1) << 8 | sample(2);
        break;
    }
    default:
        return fail();
    }
    return KSREAD_OK;
}

// ---- between the coders and the image control ----

KSBitmap* ksbitmapfrompixels(const uint32_t* pixels, uint32_t width, uint32_t height) {
    // Returns null when there is no screen or a side is out of range. Otherwise the caller owns
    // the bitmap and gives it back with destroyimage.
    if (!KSscreen || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return nullptr;
    // Every row is written below: the bitmap need not be cleared first.
    KSBitmap* b = KSscreen->createimage(32, uint16_t(width), uint16_t(height), false, 0);
    // The screen may answer with a bitmap that has no data or another depth. The copy below writes
    // four bytes per pixel, so such a bitmap is given back at once.
    if (!b || !b->data || b->bitsperpixel != 32) {
        if (b) KSscreen->destroyimage(b);
        return nullptr;
    }
    b->redmask = b->greenmask = b->bluemask = 255;
    // Copied row by row, because a row of the bitmap takes bytesperline bytes, which may be more
    // than width * 4, while the source rows lie close together.
    for (uint32_t y = 0; y < height; y++)
        std::memcpy(b->data + size_t(y) * b->bytesperline, pixels + size_t(y) * width, size_t(width) * 4);
    return b;
}

KSBitmap* ksbitmapfrommask(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height) {
    size_t stride = ksmaskstride(width);
    // The mask must hold all its rows, or the copy below would read past its end. A longer one is
    // accepted and the excess ignored.
    if (!KSscreen || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || mask.size() < stride * height)
        return nullptr;
    KSBitmap* b = KSscreen->createimage(1, uint16_t(width), uint16_t(height), true, 0);
    if (!b || !b->data || b->bitsperpixel != 1) {
        if (b) KSscreen->destroyimage(b);
        return nullptr;
    }
    for (uint32_t y = 0; y < height; y++)
        std::memcpy(b->data + size_t(y) * b->bytesperline, mask.data() + y * stride, stride);
    return b;
}

// The way back from ksbitmapfrompixels: the rows are packed without the bitmap's padding. The
// result is empty for a null bitmap or one that isn't 32 bits deep, so callers test for emptiness.
std::vector<uint32_t> kswordsofbitmap(const KSBitmap* bitmap) {
    std::vector<uint32_t> words;
    if (!bitmap || !bitmap->data || bitmap->bitsperpixel != 32) return words;
    words.resize(size_t(bitmap->width) * bitmap->height);
    for (uint32_t y = 0; y < bitmap->height; y++)
        std::memcpy(words.data() + size_t(y) * bitmap->width, bitmap->data + size_t(y) * bitmap->bytesperline,
                    size_t(bitmap->width) * 4);
    return words;
}

// The counterpart for one-bit planes, with rows of ksmaskstride bytes as ksbitmapfrommask expects
// them.
std::vector<uint8_t> ksmaskofbitmap(const KSBitmap* bitmap) {
    std::vector<uint8_t> mask;
    if (!bitmap || !bitmap->data || bitmap->bitsperpixel != 1) return mask;
    size_t stride = ksmaskstride(bitmap->width);
    mask.resize(stride * bitmap->height);
    for (uint32_t y = 0; y < bitmap->height; y++)
        std::memcpy(mask.data() + y * stride, bitmap->data + size_t(y) * bitmap->bytesperline, stride);
    return mask;
}

// Overwrites the pixels of an existing bitmap in place. If the depth is wrong or there are too few
// words, the bitmap is left unchanged and the caller isn't told.
void ksputwords(KSBitmap* bitmap, const std::vector<uint32_t>& words) {
    if (!bitmap || !bitmap->data || bitmap->bitsperpixel != 32 ||
        words.size() < size_t(bitmap->width) * bitmap->height)
        return;
    for (uint32_t y = 0; y < bitmap->height; y++)
        std::memcpy(bitmap->data + size_t(y) * bitmap->bytesperline, words.data() + size_t(y) * bitmap->width,
                    size_t(bitmap->width) * 4);
}

KSRGB ksrgbofcolor(const KSColor& c) { return {uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)}; }

KSColor kscolorofrgb(KSRGB c) {
    KSColor k;
    // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 0x80 becomes
    // 0x8080. ksrgbofcolor takes the upper half, so a colour comes back unchanged from the round
    // trip.
    k.red = uint16_t(c.red * 257);
    k.green = uint16_t(c.green * 257);
    k.blue = uint16_t(c.blue * 257);
    k.flags = 7;
    k.pixel = ksrgbword(c);
    return k;
}

// Appends to the vector if one is given and otherwise writes to the stream. The answer is the
// number of bytes delivered, and 0 means failure; an empty file therefore counts as one. The size
// limit keeps the answer within 32 bits.
uint32_t ksdeliver(const std::string& file, std::vector<uint8_t>* out, KSStream* stream) {
    if (file.empty() || file.size() > 0xFFFFFFF0u) return 0;
    if (out) out->insert(out->end(), file.begin(), file.end());
    else if (!stream || stream->write(file.data(), 1, uint32_t(file.size())) != IO_NORMAL) return 0;
    return uint32_t(file.size());
}

// ---- import into the image ----

namespace {

constexpr uint32_t SNIFF_BYTES = 32;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
// be16 returns an unsigned 32-bit value, so the shift by 16 can't touch a sign bit.
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// The size the header of a GIF, PNG or JPEG file kept compressed declares;
// false when there is none, or when it is past what a picture may hold: such
// a file is refused before anything is decoded or made of that size.
bool keptsize(const std::string& file, uint32_t format, uint16_t& width, uint16_t& height) {
    const auto* p = reinterpret_cast<const uint8_t*>(file.data());
    uint32_t w = 0, h = 0;
    if (format == F_FORMAT_GIF) {
        // Ten bytes cover the six of the signature and the two sizes that follow, which GIF stores
        // low byte first.
        if (file.size() < 10) return false;
        w = p[6] | p[7] << 8;
        h = p[8] | p[9] << 8;
    } else if (format == F_FORMAT_PNG) {
        // The first chunk is the header, IHDR.
        if (file.size() < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
        w = be32(p + 16);
        h = be32(p + 20);
    } else if (!ksjpegsize(p, file.size(), w, h)) {
        return false;
    }
    // Besides refusing oversized pictures this makes the two casts below lossless, as both sides
    // are then at most 0xFFFF.
    if (!fits(w, h)) return false;
    width = uint16_t(w);
    height = uint16_t(h);
    return true;
}

}  // namespace

// The kind is told by the first bytes, not by the file's name. BMP, XBM, XPM and netpbm are
// decoded at once by their read methods; GIF, PNG, JPEG and QuickDraw files only have their size
// checked and are stored as they came, so callers follow up with keptdecodes. Both ways meet at
// the end, where the rectangle and name are set. A mask stream is used only for netpbm.
KSIOStatus KSImage::import(const char* path, KSStream& stream, KSStream* maskstream) {
    uint8_t head[SNIFF_BYTES] = {};
    uint32_t n = SNIFF_BYTES;
    // Goes back to the start after the look at the first bytes, since the readers expect to see
    // the file from its beginning.
    if (stream.read(head, 1, n) == IO_ERROR || stream.seekset(0) != IO_NORMAL) return IO_ERROR;
    auto starts = [&](const char* text) {
        size_t len = std::strlen(text);
        // n is what was really read, so a file shorter than the text can't match through the zeros
        // the array was filled with.
        return n >= len && std::memcmp(head, text, len) == 0;
    };
    KSIOStatus status = IO_ERROR;
    uint32_t keep = 0;
    uint64_t start = 0;
    if (starts("GIF")) {
        if (!starts("GIF87a") && !starts("GIF89a")) return IO_ERROR;
        keep = F_FORMAT_GIF;
    } else if (starts("\x89PNG")) {
        keep = F_FORMAT_PNG;
    } else if (starts("\xFF\xD8")) {
        keep = F_FORMAT_JPEG;
    } else if (starts("BM")) {
        status = readbmp(stream);
    } else if (starts("#define")) {
        status = readxbm(stream);
    } else if (starts("/* XPM */")) {
        status = readxpm(stream);
    } else if (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        // The mask is read first because storing the picture depends on it: a mask of another size
        // is dropped there, and storeplanes also compresses the one that stays.
        if (maskstream && readnetpbm(*maskstream, true) != IO_NORMAL) return IO_ERROR;
        status = readnetpbm(stream, false);
    } else {
        // A QuickDraw picture, perhaps after a 512-byte header of zeros.
        if (n >= 8 && std::all_of(head, head + 8, [](uint8_t b) { return b == 0; })) {
            start = PICT_HEADER;
            // n holds the count of the first read and must ask for the full number again. The
            // tests below then look at the bytes after the header.
            n = SNIFF_BYTES;
            if (stream.seekset(int64_t(start)) != IO_NORMAL || stream.read(head, 1, n) == IO_ERROR) return IO_ERROR;
        }
        if (n < 14 || head[10] != 0x00 || head[11] != 0x11 || head[12] != 0x02 || head[13] != 0xFF) return IO_ERROR;
        // The frame's corners are signed, with the high byte first: a frame from -10 to 90 is 100
        // wide. The difference of two such values is at most 65535, and one whose corners are
        // reversed is taken as 0.
        int32_t top = int16_t(be16(head + 2)), left = int16_t(be16(head + 4));
        int32_t bottom = int16_t(be16(head + 6)), right = int16_t(be16(head + 8));
        uint32_t w = uint32_t(std::clamp(right - left, 0, 0xFFFF)), h = uint32_t(std::clamp(bottom - top, 0, 0xFFFF));
        // The picture is drawn into pixmaps of its frame's size.
        if (uint64_t(w) * h > KS_MAX_PICTURE_PIXELS) return IO_ERROR;
        datawidth = uint16_t(w);
        dataheight = uint16_t(h);
        keep = F_FORMAT_PICT;
    }
    if (keep) {
        std::string bytes;
        // Starts at the picture itself, so the empty header before a QuickDraw picture isn't
        // stored.
        if (stream.seekset(int64_t(start)) != IO_NORMAL || !readrest(stream, bytes)) return IO_ERROR;
        // A QuickDraw picture keeps the frame size worked out above; for the other kinds keptsize
        // replaces both values.
        uint16_t w = datawidth, h = dataheight;
        if (keep != F_FORMAT_PICT && !keptsize(bytes, keep, w, h)) return IO_ERROR;
        // The old data goes only after the file has been read and its size accepted, so a file
        // refused up to this point leaves the stored data in place.
        freedata(false);
        // The whole file is one block. keptdecodes finds it again as data[0].
        data.assign(1, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        flags = (flags & ~F_IMAGE_FORMAT) | keep;
        datawidth = w;
        dataheight = h;
        status = IO_NORMAL;
    }
    if (status != IO_NORMAL) return status;
    // An image whose location is locked keeps its rectangle, whatever the size of the new picture.
    if (!getflag(F_LOCK_LOCATION)) {
        rect.width = datawidth;
        rect.height = dataheight;
    }
    // Uses the part of the path after the last slash, and only for an image that has no name yet.
    // readxbm may already have set the one found inside the file.
    if (!hasname() && path) {
        const char* slash = std::strrchr(path, '/');
        setname(KSString(slash ? slash + 1 : path));
    }
    return IO_NORMAL;
}

// Runs a decoder's check over the stored file, which import doesn't do. Other formats answer true,
// as there is no kept PNG, JPEG or GIF to check; an image marked as one of the three but without
// data answers false.
bool KSImage::keptdecodes() const {
    uint32_t format = getformat();
    if (format != F_FORMAT_PNG && format != F_FORMAT_JPEG && format != F_FORMAT_GIF) return true;
    if (data.empty()) return false;
    if (format == F_FORMAT_GIF) {
        // A GIF without a frame that decodes holds no picture. The frames
        // are only checked: none is composed.
        KSGifPicture picture;
        return ksgifdecode(data[0].data(), data[0].size(), getflag(F_CONSTANT_MASK), picture, nullptr) &&
               picture.framecount > 0;
    }
    return format == F_FORMAT_JPEG ? ksjpegchecks(data[0].data(), data[0].size())
                                   : kspngchecks(data[0].data(), data[0].size(), KSscreengamma);
}

// Loads the picture an image refers to by filename. The name is tried as a file first and as a URL
// when it can't be opened. IS_READING is cleared only on success, so after a failure the state
// still shows it.
KSIOStatus KSImage::openfile() {
    state |= IS_READING;
    // Until import knows the real size, the size of the rectangle stands for it, and it remains so
    // if nothing can be read.
    datawidth = rect.width;
    dataheight = rect.height;
    // With file access disabled a referenced file (or URL) a stack names is
    // not read either.
    if (KSnofiles) return IO_ERROR;
    KSStream* stream = KSStream::open(filename, "rb");
    KSExecContext ctx(this, nullptr, nullptr);
    if (!stream) {
        // The name goes into the context as its value, and ksresolveurlpath leaves there what it
        // fetched. Nothing fetched is a failure, not an empty picture.
        ctx.copysvalue(KSString(filename.data(), uint32_t(filename.size())));
        ksresolveurlpath(ctx);
        KSString fetched = ctx.gettext();
        if (fetched.length == 0) return IO_ERROR;
        stream = KSStream::fakeopen(fetched);
        if (!stream) return IO_ERROR;
    }
    flags &= ~(F_IMAGE_FORMAT | F_TRUE_COLOR);
    // Without a path, import doesn't name the image after the file.
    KSIOStatus status = import(nullptr, *stream, nullptr);
    if (status == IO_NORMAL) state &= ~IS_READING;
    // An image that is already open needs the colours of its new table allocated on the screen
    // here. True colour pictures and the kept formats are passed over.
    if (isopen() && getformat() == F_FORMAT_RLE && !getflag(F_TRUE_COLOR) && KSscreen)
        for (KSColor& c : colors) KSscreen->alloccolor(c, false);
    KSStream::close(stream);
    return status;
}

// A 32-bit picture: its colours become the image's table (or it stays true
// colour) and it is compressed into the stored data.
static KSIOStatus storepixels(KSImage& image, const KSReadPicture& picture) {
    // Made first, so that a failure leaves the image as it was. A bitmap coming back also proves
    // that KSscreen is set, which the calls below rely on.
    KSBitmap* bitmap = ksbitmapfrompixels(picture.pixels.data(), picture.width, picture.height);
    if (!bitmap) return IO_ERROR;
    image.datawidth = uint16_t(picture.width);
    image.dataheight = uint16_t(picture.height);
    // A mask of another size than the picture is no mask of it; a mask the
    // picture brings replaces any other.
    KSBitmap* own = picture.mask.empty() ? nullptr : ksbitmapfrommask(picture.mask, picture.width, picture.height);
    if (!picture.mask.empty() && !own) {
        KSscreen->destroyimage(bitmap);
        return IO_ERROR;
    }
    // A mask already there survives only if the picture brings none and the sizes agree.
    if (image.maskbits &&
        (own || image.maskbits->width != picture.width || image.maskbits->height != picture.height)) {
        KSscreen->destroyimage(image.maskbits);
        image.maskbits = nullptr;
    }
    // The image owns the mask from here on, so it isn't destroyed with the working bitmaps below.
    if (own) image.maskbits = own;
    image.setflag(false, F_TRUE_COLOR);
    // quantize may answer with a new bitmap, the same one or none. The comparison below keeps the
    // same bitmap from being destroyed twice.
    KSBitmap* result = image.quantize(bitmap, true);
    image.compress(result ? result : bitmap, false, false);
    if (result && result != bitmap) KSscreen->destroyimage(result);
    KSscreen->destroyimage(bitmap);
    return IO_NORMAL;
}

// A one-bit picture: black and white, stored as two run-length coded
// planes, the set bits black.
static KSIOStatus storeplanes(KSImage& image, const KSReadPicture& picture) {
    KSBitmap* plane = ksbitmapfrommask(picture.bits, picture.width, picture.height);
    if (!plane) return IO_ERROR;
    // Both planes are made before anything in the image is touched, so running out of bitmaps
    // leaves the old picture whole.
    KSBitmap* inverse = KSscreen->copyimage(plane, true);
    if (!inverse) {
        KSscreen->destroyimage(plane);
        return IO_ERROR;
    }
    image.freedata(false);
    image.datawidth = uint16_t(picture.width);
    image.dataheight = uint16_t(picture.height);
    image.setflag(false, F_TRUE_COLOR);
    // The old colours are released while the table still lists them; after the assignment below
    // they could no longer be found.
    for (KSColor& c : image.getcolortable()) KSscreen->freecolor(c);
    // The order has to match the planes stored below: colour 0, black, goes with the set bits in
    // data[0], and colour 1, white, with their inverse in data[1].
    image.getcolortable() = {kscolorofrgb({0, 0, 0}), kscolorofrgb({255, 255, 255})};
    image.getcolortablenames().assign(2, std::string());
    image.setcolorcount();
    image.data.assign(2, {});
    KSImage::compressplane(plane, image.data[0]);
    KSImage::compressplane(inverse, image.data[1]);
    KSscreen->destroyimage(plane);
    KSscreen->destroyimage(inverse);
    // As in storepixels, a mask of another size can't belong to this picture. One that fits is
    // compressed as well, because the planes are stored here directly and not through compress.
    if (image.maskbits && (image.maskbits->width != picture.width || image.maskbits->height != picture.height)) {
        KSscreen->destroyimage(image.maskbits);
        image.maskbits = nullptr;
    }
    if (image.maskbits) KSImage::compressplane(image.maskbits, image.maskdata);
    return IO_NORMAL;
}

KSIOStatus KSImage::readbmp(KSStream& stream) {
    KSReadPicture picture;
    if (ksreadbmp(stream, picture) != KSREAD_OK) return IO_ERROR;
    // The 16 bits of the file are taken as signed: 0xFFFF becomes -1.
    xhot = int16_t(picture.hotx);
    yhot = int16_t(picture.hoty);
    return storepixels(*this, picture);
}

KSIOStatus KSImage::readxbm(KSStream& stream) {
    KSReadPicture picture;
    if (ksreadxbm(stream, picture) != KSREAD_OK) return IO_ERROR;
    // The values come from text and can be far larger than 16 bits, so they are limited and not
    // cut off: 70000 becomes 32767, where a plain cast would give 4464.
    xhot = int16_t(std::clamp(picture.hotx, int32_t(INT16_MIN), int32_t(INT16_MAX)));
    yhot = int16_t(std::clamp(picture.hoty, int32_t(INT16_MIN), int32_t(INT16_MAX)));
    if (!hasname() && !picture.name.empty())
        setname(KSString(picture.name.data(), uint32_t(picture.name.size())));
    return storeplanes(*this, picture);
}

KSIOStatus KSImage::readxpm(KSStream& stream) {
    KSReadPicture picture;
    if (ksreadxpm(stream, picture) != KSREAD_OK) return IO_ERROR;
    return storepixels(*this, picture);
}

KSIOStatus KSImage::readnetpbm(KSStream& stream, bool mask) {
    KSReadPicture picture;
    if (ksreadnetpbm(stream, mask, picture) != KSREAD_OK) return IO_ERROR;
    // A mask replaces only maskbits and leaves the picture data alone. The new plane is made
    // before the old one is destroyed, so a failure keeps the old mask.
    if (mask) {
        KSBitmap* bits = ksbitmapfrommask(picture.bits, picture.width, picture.height);
        if (!bits) return IO_ERROR;
        if (maskbits) KSscreen->destroyimage(maskbits);
        maskbits = bits;
        return IO_NORMAL;
    }
    return picture.onebit ? storeplanes(*this, picture) : storepixels(*this, picture);
}

// ---- the services the commands call ----

void ksinstallimageservices() {
    // Only a control of the image class has a picture.
    KSimageservices.importfile = [](KSControl* control, const char* path, KSStream& stream, KSStream* mask) {
        // The services are handed plain controls. The cast gives null for a control that isn't an
        // image, and each service then fails or does nothing.
        auto* image = dynamic_cast<KSImage*>(control);
        if (!image) return IO_ERROR;
        image->setflag(true, F_ALWAYS_BUFFER);
        KSIOStatus status = image->import(path, stream, mask);
        // PNG and JPEG files are kept as they came: one that does not decode
        // brings no picture.
        if (status == IO_NORMAL && !image->keptdecodes()) status = IO_ERROR;
        return status;
    };
    KSimageservices.exportimage = [](KSControl* control, KSStream* stream, KSStream* mask, KSExecContext* ep,
                                     uint16_t format) {
        auto* image = dynamic_cast<KSImage*>(control);
        return image ? image->exportimage(stream, mask, ep, format) : IO_ERROR;
    };
    KSimageservices.windowshape = [](KSControl* control, KSWindowShape*& mask, std::vector<KSRectangle>& region) {
        // Set before the cast, so the caller has a defined value even when the control turns out
        // to be no image.
        mask = nullptr;
        auto* image = dynamic_cast<KSImage*>(control);
        return image && image->windowshapeof(mask, region);
    };
    KSimageservices.iconpixels = [](KSControl* control, uint16_t size, std::vector<uint32_t>& argb) {
        auto* image = dynamic_cast<KSImage*>(control);
        return image && image->iconpixels(size, argb);
    };
    KSimageservices.grabscreen = [](KSControl* control, KSRectangle& r, KSWindow window, const char* display) {
        auto* image = dynamic_cast<KSImage*>(control);
        return image && image->snapshot(r, window, display);
    };
    KSimageservices.takepixels = [](KSControl* control, KSBitmap* bits) {
        if (auto* image = dynamic_cast<KSImage*>(control)) image->compress(bits, true, false);
    };
    KSimageservices.drawicon = [](KSControl* control, KSContext& dc, int16_t x, int16_t y, bool hilite) {
        auto* image = dynamic_cast<KSImage*>(control);
        if (!image) return;
        // The image is left open or closed as it was found. For the time of the opening buffering
        // is forced on, so that there are pixels to draw, and the global setting is put back right
        // after.
        bool wasopen = image->isopen();
        if (!wasopen) {
            bool buffer = KSbufferimages;
            KSbufferimages = true;
            image->open();
            KSbufferimages = buffer;
        }
        image->drawcentered(&dc, x, y, hilite);
        if (!wasopen) image->close();
    };
    KSimageservices.adduser = [](KSControl* control, KSObject* user) {
        if (auto* image = dynamic_cast<KSImage*>(control)) image->adduser(user);
    };
    KSimageservices.removeuser = [](KSControl* control, KSObject* user) {
        if (auto* image = dynamic_cast<KSImage*>(control)) image->removeuser(user);
    };
    // Makes an image of its own from a file and returns it open, or returns null. The stream is
    // closed on both outcomes, and an image that can't be read or shows nothing is deleted here,
    // so the caller has nothing to clean up after a null.
    KSimageservices.readfile = [](const char* path, KSObject* parent) -> KSControl* {
        KSStream* stream = KSStream::open(path, "rb");
        if (!stream) return nullptr;
        auto* image = new KSImage();
        image->setparent(parent);
        image->setflag(true, F_ALWAYS_BUFFER);
        // keptdecodes runs only after import succeeded, since it looks at the data import stored.
        bool read = image->import(path, *stream, nullptr) == IO_NORMAL && image->keptdecodes();
        KSStream::close(stream);
        if (read) {
            // Opened as a button opens its icon: with its pixels made,
            // though it stands on no card.
            bool buffer = KSbufferimages;
            KSbufferimages = true;
            image->open();
            KSbufferimages = buffer;
            // A picture whose data does not decode shows nothing: the
            // caller falls back to what it shows without one.
            read = image->haspicture();
            // Opened a few lines up, so it is closed again before it is deleted below.
            if (!read) image->close();
        }
        if (!read) {
            delete image;
            return nullptr;
        }
        return image;
    };
    KSimageservices.setcursor = [](KSControl* control) {
        auto* image = dynamic_cast<KSImage*>(control);
        if (!image) return false;
        image->setcursor();
        // Whether it worked is read from the global cursor, which is null when there is none.
        return KSimagecursor != nullptr;
    };
    KSimageservices.setpaintshape = [](KSControl* control, uint32_t property) {
        if (auto* image = dynamic_cast<KSImage*>(control)) image->setpaintshape(property);
    };
}

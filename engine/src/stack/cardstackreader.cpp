/*
 * Unpacks an old-format card stack from its container into the plain records the importer uses.
 * read() recognises the container, hands the data fork to readblocks() and then, if that
 * succeeded, the resource fork to readresources(). readblocks() walks the chain of sized blocks up
 * to TAIL, and readblock() sends each to its decoder. The STAK block has to come before the
 * others, because the format it sets picks the field offsets in them. Records are appended to the
 * reader's members and not cleared between calls, so one reader serves one file. Damaged blocks
 * usually end the read, while trouble in the resource fork is only logged.
 */
#include "cardstackreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stack/importlog.h"

namespace {

// A bounded view of bytes: reads outside it give 0 and mark it bad.
struct View {
    const uint8_t* p = nullptr;
    size_t n = 0;
    // Sticky: the view's own methods never clear it, so a caller can make a run of reads and test
    // it once. Until that test, a 0 may be a real value or a failed read.
    bool bad = false;

    // Subtracts instead of adding, so a huge count from the file cannot wrap round. With n = 10,
    // at = 8 and count = 4 the test is 4 <= 2, which fails; the first test keeps n - at from going
    // below zero.
    bool has(size_t at, size_t count) const { return at <= n && count <= n - at; }
    uint8_t u8(size_t at) {
        if (!has(at, 1)) return fail();
        return p[at];
    }
    uint16_t u16(size_t at) {
        if (!has(at, 2)) return fail();
        return uint16_t(p[at] << 8 | p[at + 1]);
    }
    uint32_t u32(size_t at) {
        if (!has(at, 4)) return fail();
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }
    int16_t s16(size_t at) { return int16_t(u16(at)); }
    // The bytes of a NUL-terminated text from at; next is the offset after
    // its NUL. A text that runs to the end without one marks the view bad.
    std::pair<const uint8_t*, size_t> cstring(size_t at, size_t& next) {
        if (at >= n) {
            bad = true;
            next = n;
            return {p + n, 0};
        }
        const void* nul = std::memchr(p + at, 0, n - at);
        if (!nul) {
            bad = true;
            next = n;
            return {p + at, n - at};
        }
        size_t length = size_t(static_cast<const uint8_t*>(nul) - (p + at));
        next = at + length + 1;
        return {p + at, length};
    }
    // A range outside the view gives an empty view that is already bad. The parent is not marked,
    // so the caller has to test the result or check the range first.
    View sub(size_t at, size_t count) const {
        if (!has(at, count)) return View{nullptr, 0, true};
        return View{p + at, count, false};
    }

private:
    uint8_t fail() {
        bad = true;
        return 0;
    }
};

// Puts the first character in the highest byte, the order View::u32 uses, so the two compare
// directly: "STAK" becomes 0x5354414B.
uint32_t fourcc(const char* t) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint8_t(t[3]);
}

const uint32_t T_STAK = fourcc("STAK"), T_LIST = fourcc("LIST"), T_PAGE = fourcc("PAGE"),
               T_BKGD = fourcc("BKGD"), T_CARD = fourcc("CARD"), T_BMAP = fourcc("BMAP"),
               T_STBL = fourcc("STBL"), T_FTBL = fourcc("FTBL"), T_FREE = fourcc("FREE"),
               T_MAST = fourcc("MAST"), T_PRFT = fourcc("PRFT"), T_PRNT = fourcc("PRNT"),
               T_PRST = fourcc("PRST"), T_TAIL = fourcc("TAIL"), T_ICON = fourcc("ICON"),
               T_CURS = fourcc("CURS"), T_SND = fourcc("snd ");
// A block of this type read from a file is 512 bytes whatever its size says.
const uint32_t T_FIXED_512 = 0xFFFF5354;

// The sizes of the layouts the reader knows.
constexpr size_t MACBINARY_HEADER = 128;
constexpr size_t RECOGNITION_WINDOW = 2048;
constexpr size_t BLOCK_HEADER = 8;
constexpr size_t PART_HEADER = 30;
constexpr size_t CARD_STYLE_ENTRY = 24;
constexpr size_t GRID_WIDTH = 512;
// A BinHex file expands at most this far (run-length coding can multiply a
// byte 255 times; a damaged file must not fill the memory).
constexpr size_t MAX_BINHEX_OUTPUT = 64u << 20;

// Part types and the flags that matter to the reader.
enum : uint8_t { PART_BUTTON = 1, PART_FIELD = 2 };
constexpr uint16_t STYLE_LENGTH_FLAG = 0x8000;

// Old-format style word bits (in the high byte) and the engine's.
enum : uint16_t {
    OLD_BOLD = 0x100,
    OLD_ITALIC = 0x200,
    OLD_UNDERLINE = 0x400,
    OLD_GROUP = 0x8000,
    OLD_PLAIN = 0xFFFF,
    TS_PLAIN = 0x55,
    TS_BOLD = 0x57,
    TS_ITALIC = 0x100,
    TS_UNDERLINE = 0x1000,
    TS_LINK = 0x4000,
};

// The 64 characters of BinHex 4.0, in the order of their six-bit values.
const char BINHEX_ALPHABET[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr uint8_t BINHEX_RUN = 0x90;

// Decodes the BinHex text from its opening colon: six-bit characters (line
// ends skipped) up to the closing colon, then the run-length expansion.
bool debinhex(const uint8_t* text, size_t size, std::string& out) {
    int8_t values[256];
    // -1 marks a character outside the alphabet; such a character makes the decoding fail instead
    // of adding wrong bits.
    std::memset(values, -1, sizeof values);
    for (int i = 0; i < 64; i++) values[uint8_t(BINHEX_ALPHABET[i])] = int8_t(i);
    std::string packed;
    uint32_t bits = 0;
    int count = 0;
    bool closed = false;
    for (size_t i = 0; i < size; i++) {
        uint8_t c = text[i];
        if (c == '\r' || c == '\n') continue;
        if (c == ':') {
            closed = true;
            break;
        }
        if (values[c] < 0) return false;
        // Four characters of six bits fill 24 bits, which leave as three bytes, highest first.
        // Clearing bits after each group keeps the shifts for a short last group simple.
        bits = bits << 6 | uint32_t(values[c]);
        if (++count == 4) {
            packed.push_back(char(bits >> 16));
            packed.push_back(char(bits >> 8));
            packed.push_back(char(bits));
            bits = 0;
            count = 0;
        }
    }
    // Without the closing colon the text was cut off, so nothing decoded so far is used.
    if (!closed) return false;
    // What is left of the last group of four: its whole bytes.
    if (count == 2) packed.push_back(char(bits >> 4));
    // Three characters hold 18 bits: the upper 16 are two bytes and the last 2 are padding. Two
    // characters hold 12 bits, of which 8 count. A single leftover character holds no whole byte
    // and is dropped.
    if (count == 3) {
        packed.push_back(char(bits >> 10));
        packed.push_back(char(bits >> 2));
    }
    out.clear();
    bool havelast = false;
    uint8_t last = 0;
    for (size_t i = 0; i < packed.size(); i++) {
        uint8_t b = uint8_t(packed[i]);
        if (b == BINHEX_RUN) {
            if (i + 1 >= packed.size()) return false;
            uint8_t n = uint8_t(packed[++i]);
            // A zero count stands for the byte 0x90 itself. It also becomes the last byte, so a
            // run marker right after it repeats 0x90.
            if (n == 0) {
                out.push_back(char(BINHEX_RUN));
                last = BINHEX_RUN;
                havelast = true;
                continue;
            }
            // A run with no byte before it has nothing to repeat.
            if (!havelast) return false;
            if (out.size() + n > MAX_BINHEX_OUTPUT) return false;
            // The count includes the byte already written, so one less is added: 41 90 04 gives
            // four bytes of 41, and a count of 1 adds none.
            out.append(size_t(n - 1), char(last));
            continue;
        }
        if (out.size() >= MAX_BINHEX_OUTPUT) return false;
        out.push_back(char(b));
        last = b;
        havelast = true;
    }
    return true;
}

// Rectangles of the file: top, left, bottom, right.
struct Rect {
    int32_t top, left, bottom, right;
};
Rect readrect(View& v, size_t at) {
    return Rect{v.s16(at), v.s16(at + 2), v.s16(at + 4), v.s16(at + 6)};
}

// A picture's rectangle with the left rounded down and the width rounded
// up to multiples of 32.
void pictureextent(const Rect& r, int32_t& left, int32_t& width, int32_t& height) {
    // C++ gives a negative remainder for a negative left, so 32 is added and the remainder taken
    // again, which makes the rounding go down on both sides of zero. Left -5 gives 27 and becomes
    // -32; left 10 becomes 0.
    left = r.left - (((r.left % 32) + 32) % 32);
    // Measured from the rounded left, so the right edge stays covered: left 10 and right 100 give
    // width 100, rounded up to 128. An empty or reversed rectangle keeps a width of 0 or less,
    // which callers must test before decoding.
    width = r.right - left;
    if (width > 0) width = (width + 31) / 32 * 32;
    height = r.bottom - r.top;
}

}  // namespace

uint16_t ksimporttextstyle(uint16_t style) {
    // Has to come first: 0xFFFF has every attribute bit set and would otherwise turn into bold,
    // italic, underlined and grouped text.
    if (style == OLD_PLAIN) return TS_PLAIN;
    // The weight is a value in the low byte, while the other attributes are single bits added to
    // it. Bold italic, 0x0300, gives 0x57 | 0x100 = 0x157.
    uint16_t out = (style & OLD_BOLD) ? TS_BOLD : TS_PLAIN;
    if (style & OLD_ITALIC) out |= TS_ITALIC;
    if (style & OLD_UNDERLINE) out |= TS_UNDERLINE;
    if (style & OLD_GROUP) out |= TS_LINK;
    return out;
}

std::string ksimportconverttext(const uint8_t* text, size_t length) {
    std::string out(reinterpret_cast<const char*>(text), length);
    for (char& c : out)
        if (c == '\r') c = '\n';
    return out;
}

std::string ksimportconvertscript(const uint8_t* text, size_t length) {
    std::string out;
    // Only a starting size: the three comparison characters each grow to two, so the result can be
    // longer than the input.
    out.reserve(length);
    for (size_t i = 0; i < length; i++) {
        switch (text[i]) {
        case '\r': out.push_back('\n'); break;
        case 0xAD: out += "<>"; break;
        case 0xB2: out += "<="; break;
        case 0xB3: out += ">="; break;
        case 0xC2: out.push_back('\\'); break;
        default: out.push_back(char(text[i])); break;
        }
    }
    return out;
}

int KSCardStackReader::read(const std::string& file, const std::string& resourcefork, std::string& log) {
    View v{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    // A bare data fork: its first block is the stack block.
    if (v.has(4, 4) && v.u32(4) == T_STAK) {
        int r = readblocks(v.p, v.n, true, log);
        if (r == 0 && !resourcefork.empty())
            readresources(reinterpret_cast<const uint8_t*>(resourcefork.data()), resourcefork.size(), log);
        return r;
    }
    // MacBinary: a 128-byte header with zeros at 0, 74 and 82.
    if (v.has(0, MACBINARY_HEADER) && v.u8(0) == 0 && v.u8(74) == 0 && v.u8(82) == 0) {
        // A header that looks like MacBinary but has another file type ends the search here;
        // BinHex is not tried.
        if (v.u32(65) != T_STAK) return 2;
        // The length byte is capped at the 63 bytes of the name field, and a NUL inside the field
        // ends the name earlier.
        size_t namelength = std::min<size_t>(v.u8(1), 63);
        const uint8_t* n = v.p + 2;
        const void* nul = std::memchr(n, 0, namelength);
        if (nul) namelength = size_t(static_cast<const uint8_t*>(nul) - n);
        name.assign(reinterpret_cast<const char*>(n), namelength);
        size_t datalength = v.u32(83), reslength = v.u32(87);
        size_t avail = v.n - MACBINARY_HEADER;
        // A length larger than the file is cut to what is there. The block walk then decides
        // whether the data still reaches its TAIL block.
        if (datalength > avail) datalength = avail;
        int r = readblocks(v.p + MACBINARY_HEADER, datalength, true, log);
        if (r != 0) return r;
        // The data fork is padded to a multiple of 128 before the resource fork starts: 1000 bytes
        // take 1024, so the fork begins at 1152.
        size_t resat = MACBINARY_HEADER + (datalength + 127) / 128 * 128;
        if (resat < v.n && reslength > 0) readresources(v.p + resat, std::min(reslength, v.n - resat), log);
        return 0;
    }
    // BinHex 4.0: a text that names itself in the first 2048 bytes.
    size_t window = std::min(v.n, RECOGNITION_WINDOW);
    static const char MARK[] = "BinHex";
    // The mark must lie wholly inside the window, but the colon that opens the data may come
    // anywhere after it.
    const void* mark = memmem(v.p, window, MARK, sizeof MARK - 1);
    if (!mark) return 2;
    size_t at = size_t(static_cast<const uint8_t*>(mark) - v.p) + sizeof MARK - 1;
    const void* colon = std::memchr(v.p + at, ':', v.n - at);
    if (!colon) return 2;
    at = size_t(static_cast<const uint8_t*>(colon) - v.p) + 1;
    std::string bytes;
    if (!debinhex(v.p + at, v.n - at, bytes)) return 2;
    View b{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    size_t namelength = b.u8(0);
    if (!b.has(1, namelength)) return 2;
    name.assign(bytes.data() + 1, namelength);
    // Steps over the length byte, the name and the one byte that follows the name. The offsets
    // below count from the file type.
    size_t h = 1 + namelength + 1;
    uint32_t type = b.u32(h);
    size_t datalength = b.u32(h + 10), reslength = b.u32(h + 14);
    size_t datastart = h + 20;
    // One test covers the header reads above, as a failed one leaves b.bad set. The has() call
    // proves datastart <= b.n, without which the subtraction on the next line could wrap.
    if (b.bad || type != T_STAK || !b.has(datastart, 0)) return 2;
    datalength = std::min(datalength, b.n - datastart);
    int r = readblocks(b.p + datastart, datalength, false, log);
    if (r != 0) return r;
    // The two bytes skipped are the checksum that follows the data fork in BinHex.
    size_t resat = datastart + datalength + 2;
    if (resat < b.n && reslength > 0) readresources(b.p + resat, std::min(reslength, b.n - resat), log);
    return 0;
}

int KSCardStackReader::readblocks(const uint8_t* data, size_t size, bool fromstream, std::string& log) {
    View v{data, size};
    size_t at = 0;
    for (;;) {
        if (!v.has(at, BLOCK_HEADER)) {
            ksimportlog(log, "Error: stack data ends without its TAIL block");
            return 2;
        }
        size_t blocksize = v.u32(at);
        uint32_t type = v.u32(at + 4);
        // Applied before the size check, so a nonsense size in such a block does not end the walk.
        // BinHex data passes fromstream as false and keeps the stored size.
        if (fromstream && type == T_FIXED_512) blocksize = 512;
        // A size below 8 could not even hold the block's own header, and a size of 0 would keep
        // the loop at the same offset for ever.
        if (blocksize < BLOCK_HEADER || !v.has(at, blocksize)) {
            ksimportlog(log, "Error: section size %zu at offset %zu does not fit the data", blocksize, at);
            return 2;
        }
        if (!readblock(v.p + at, blocksize, type, fromstream, log)) return 2;
        at += blocksize;
        if (type == T_TAIL) break;
    }
    // The card order from the PAGE blocks, now that the LIST block gave the
    // size of their entries.
    for (const std::string& page : pageblocks) {
        // An entry needs four bytes of card id and one of flags; a smaller step would read the
        // flags from the next entry. The stack is still accepted, only without a card order.
        if (pageentrysize < 5) {
            ksimportlog(log, "Error: page entry size %u too small, card order ignored", unsigned(pageentrysize));
            break;
        }
        View p{reinterpret_cast<const uint8_t*>(page.data()), page.size()};
        for (size_t e = 24; p.has(e, pageentrysize); e += pageentrysize) {
            uint32_t id = p.u32(e);
            // A zero id marks the unused rest of this page; the next page is still read.
            if (id == 0) break;
            pages.push_back({id, (p.u8(e + 4) & 0x10) != 0});
            haspages = true;
        }
    }
    return 0;
}

bool KSCardStackReader::readblock(const uint8_t* block, size_t size, uint32_t type, bool fromstream,
                                  std::string& log) {
    View v{block, size};
    if (type == T_STAK) {
        uint8_t f = v.u8(108);
        // Formats 0 and 1 are both treated as 1 below, and anything above 2 stops the read because
        // its offsets are not known.
        if (v.bad || f > 2) {
            ksimportlog(log, "Error: unknown stack format %u", unsigned(f));
            return false;
        }
        format = f == 2 ? 2 : 1;
        cardheight = v.u16(440);
        cardwidth = v.u16(442);
        // The old format gets 512 by 342 whatever the block says. In format 2 a single zero
        // dimension replaces both.
        if (format == 1 || cardheight == 0 || cardwidth == 0) {
            cardwidth = 512;
            cardheight = 342;
        }
        if (size > 1536) {
            size_t next;
            // A script without its NUL is kept up to the end of the block, since the bad mark is
            // not tested after this call.
            auto [text, length] = v.cstring(1536, next);
            script = ksimportconvertscript(text, length);
        }
        return true;
    }
    if (type == T_LIST) {
        pageentrysize = v.u16(format == 1 ? 24 : 28);
    } else if (type == T_PAGE) {
        // Copied whole and decoded after the walk, because the entry size may not be known yet.
        pageblocks.emplace_back(reinterpret_cast<const char*>(block), size);
    } else if (type == T_BKGD || type == T_CARD) {
        return readlayer(block, size, type == T_CARD, log);
    } else if (type == T_BMAP) {
        readpicture(block, size, log);
    } else if (type == T_STBL) {
        uint16_t count = v.u16(18);
        // Ends at the count or at the last whole entry, whichever comes first. In the file the
        // style word, at 12, stands before the size, at 14, so the reads are out of file order to
        // match the record.
        for (size_t i = 0, e = 26; i < count && v.has(e, CARD_STYLE_ENTRY); i++, e += CARD_STYLE_ENTRY)
            styles.push_back({v.u16(e), v.u16(e + 10), v.u16(e + 14), ksimporttextstyle(v.u16(e + 12))});
    } else if (type == T_FTBL) {
        uint16_t count = v.u16(18);
        size_t e = 24;
        // Needs room for the id and at least the NUL of an empty name.
        for (uint16_t i = 0; i < count && v.has(e, 3); i++) {
            KSImportFont font;
            font.id = v.u16(e);
            size_t next;
            auto [text, length] = v.cstring(e + 2, next);
            if (v.bad) break;
            font.name.assign(reinterpret_cast<const char*>(text), length);
            fonts.push_back(std::move(font));
            // Entries start at even offsets. A six-letter name at 26 has its NUL at 32, so next is
            // 33 and the following entry starts at 34.
            e = next + (next & 1);
        }
    } else if (type != T_FREE && type != T_MAST && type != T_PRFT && type != T_PRNT && type != T_PRST &&
               type != T_TAIL) {
        ksimportlog(log, "Error: unknown section type -> %x", unsigned(type));
        // An unknown block in a bare or MacBinary file is logged and skipped; in BinHex data it
        // ends the read.
        return fromstream;
    }
    return true;
}

bool KSCardStackReader::readlayer(const uint8_t* block, size_t size, bool card, std::string& log) {
    View v{block, size};
    bool f2 = format == 2;
    KSImportLayer layer;
    layer.id = v.u32(8);
    layer.bitmapid = v.u32(f2 ? 16 : 12);
    layer.flags = v.u8(f2 ? 20 : 18);
    // A card stores its background's id before the part counts, which moves the later fields by
    // four bytes. In format 2 the part count is at 36 for a background and at 40 for a card, and
    // the parts start at 50 or 54.
    size_t shift = card ? 4 : 0;
    if (card) layer.backgroundid = v.u32(f2 ? 36 : 32);
    uint16_t nparts = v.u16((f2 ? 36 : 32) + shift);
    uint16_t ncontents = v.u16((f2 ? 44 : 40) + shift);
    size_t at = (f2 ? 50 : 46) + shift;
    if (v.bad) {
        ksimportlog(log, "Error: %s section too short", card ? "card" : "background");
        return false;
    }
    // Layer, picture and sound ids raise highestid; the ids of parts, icons and cursors do not.
    seeid(layer.id);
    for (uint16_t i = 0; i < nparts; i++) {
        uint16_t partsize = v.u16(at);
        // The minimum of 30 keeps the fixed fields below inside the part, so p can only turn bad
        // at the name or the script.
        if (v.bad || partsize < PART_HEADER || !v.has(at, partsize)) {
            ksimportlog(log, "Error: bad part %u in %s %u", unsigned(i), card ? "card" : "background",
                        unsigned(layer.id));
            return false;
        }
        View p = v.sub(at, partsize);
        // Moved on before the type test, so a part of unknown type is skipped without losing the
        // place of the next one.
        at += partsize;
        uint8_t type = p.u8(4);
        if (type != PART_BUTTON && type != PART_FIELD) {
            if (card) ksimportlog(log, "Error: Unknown object type %x", unsigned(type));
            else ksimportlog(log, "Error: bad object type %x", unsigned(type));
            continue;
        }
        KSImportPart part;
        part.field = type == PART_FIELD;
        part.id = p.u16(2);
        part.flags = p.u8(5);
        Rect r = readrect(p, 6);
        part.left = int16_t(r.left);
        part.top = int16_t(r.top);
        // The right and bottom edges count as part of the object: left 10 and right 109 give a
        // width of 100.
        part.width = r.right - r.left + 1;
        part.height = r.bottom - r.top + 1;
        part.moreflags = p.u8(14);
        part.style = p.u8(15);
        part.titlewidth = p.u16(16);
        part.iconid = p.u16(18);
        part.align = p.u8(21);
        part.fontid = p.u16(22);
        part.size = p.u16(24);
        part.rawstyle = p.u16(26);
        part.textstyle = ksimporttextstyle(part.rawstyle);
        if (part.field) part.textheight = p.u16(28);
        size_t next;
        auto [nametext, namelength] = p.cstring(30, next);
        part.name = ksimportconverttext(nametext, namelength);
        // One byte lies between the name's NUL and the script. Both texts need their NUL inside
        // the part, or the whole layer is refused.
        auto [scripttext, scriptlength] = p.cstring(next + 1, next);
        if (p.bad) {
            ksimportlog(log, "Error: bad part %u in %s %u", unsigned(part.id), card ? "card" : "background",
                        unsigned(layer.id));
            return false;
        }
        part.script = ksimportconvertscript(scripttext, scriptlength);
        layer.parts.push_back(std::move(part));
    }
    for (uint16_t i = 0; i < ncontents; i++) {
        KSImportText t;
        int16_t id = v.s16(at);
        t.cardpart = id < 0;
        // The sign only tells where the part lies: -5 is part 5 of the card, 5 is part 5 of the
        // background. Widening before the negation keeps -32768 in range.
        t.partid = uint16_t(id < 0 ? -int32_t(id) : id);
        t.cardid = card ? layer.id : 0;
        if (f2) {
            size_t length = v.u16(at + 2);
            if (v.bad || !v.has(at + 4, length)) {
                ksimportlog(log, "Error: bad part contents %u in %u", unsigned(i), unsigned(layer.id));
                return false;
            }
            View c = v.sub(at + 4, length);
            // The high bit of the first byte says that style runs come before the text. Without it
            // a single byte is skipped.
            if (length > 0 && (c.u8(0) & 0x80)) {
                size_t stylelength = c.u16(0) & ~STYLE_LENGTH_FLAG;
                // The style length counts its own two bytes, so 10 means two runs, at 2 and 6,
                // with the text starting at 10. A one-byte content fails here too, since its u16
                // read gives 0.
                if (stylelength < 2 || stylelength > length) {
                    ksimportlog(log, "Error: bad part contents %u in %u", unsigned(i), unsigned(layer.id));
                    return false;
                }
                for (size_t s = 2; s + 4 <= stylelength; s += 4) t.runs.push_back({c.u16(s), c.u16(s + 2)});
                t.text = ksimportconverttext(c.p + stylelength, length - stylelength);
            } else if (length > 0) {
                t.text = ksimportconverttext(c.p + 1, length - 1);
            }
            // Four bytes of header plus the text, rounded up to an even size: lengths 5 and 6 both
            // advance by 10.
            at += (4 + length + 1) & ~size_t(1);
        } else {
            size_t next;
            auto [text, length] = v.cstring(at + 2, next);
            if (v.bad) {
                ksimportlog(log, "Error: bad part contents %u in %u", unsigned(i), unsigned(layer.id));
                return false;
            }
            t.text = ksimportconverttext(text, length);
            at = next;
        }
        layer.contents.push_back(std::move(t));
    }
    size_t next;
    // Unlike a part, a layer whose name or script lacks its NUL is still accepted, with the text
    // up to the block's end.
    auto [nametext, namelength] = v.cstring(at, next);
    layer.name = ksimportconverttext(nametext, namelength);
    auto [scripttext, scriptlength] = v.cstring(next, next);
    layer.script = ksimportconvertscript(scripttext, scriptlength);
    // A block that ends before its name or script has neither.
    if (v.bad) {
        if (namelength == 0) layer.name.clear();
        if (scriptlength == 0) layer.script.clear();
    }
    (card ? cards : backgrounds).push_back(std::move(layer));
    return true;
}

void KSCardStackReader::readpicture(const uint8_t* block, size_t size, std::string& log) {
    View v{block, size};
    bool f2 = format == 2;
    KSImportPicture pic;
    pic.id = v.u32(8);
    Rect maskrect = readrect(v, f2 ? 32 : 28);
    Rect imagerect = readrect(v, f2 ? 40 : 36);
    size_t masksize = v.u32(f2 ? 56 : 52);
    size_t dataat = f2 ? 64 : 60;
    if (v.bad) {
        ksimportlog(log, "Error: picture section too short");
        return;
    }
    seeid(pic.id);
    size_t avail = size > dataat ? size - dataat : 0;
    // The image data starts right after the mask's, so a mask size beyond the block is cut and
    // leaves the image no bytes.
    size_t maskbytes = std::min(masksize, avail);
    int32_t left, width, height;
    if (masksize != 0) {
        pictureextent(maskrect, left, width, height);
        pic.maskleft = left;
        pic.masktop = maskrect.top;
        if (width > 0 && height > 0)
            pic.mask = ksdecodecardbitmap(block + dataat, maskbytes, uint32_t(width), uint32_t(height), log);
    }
    pictureextent(imagerect, left, width, height);
    pic.left = left;
    pic.top = imagerect.top;
    if (width > 0 && height > 0)
        pic.image = ksdecodecardbitmap(block + dataat + maskbytes, avail - maskbytes, uint32_t(width),
                                       uint32_t(height), log);
    pictures.push_back(std::move(pic));
}

void KSCardStackReader::readresources(const uint8_t* fork, size_t size, std::string& log) {
    View v{fork, size};
    size_t dataoffset = v.u32(0), mapoffset = v.u32(4);
    size_t typelist = mapoffset + v.u16(mapoffset + 24);
    size_t namelist = mapoffset + v.u16(mapoffset + 26);
    // The fork stores its counts less one, here and for each type's references. Widening first
    // keeps 0xFFFF from wrapping to 0.
    size_t ntypes = size_t(v.u16(typelist)) + 1;
    if (v.bad) {
        ksimportlog(log, "Error: damaged resource fork");
        return;
    }
    // Type entries may share reference lists: no more references are
    // visited than the fork could hold.
    size_t budget = size / 12 + 1;
    for (size_t t = 0; t < ntypes; t++) {
        size_t entry = typelist + 2 + t * 8;
        uint32_t type = v.u32(entry);
        size_t count = size_t(v.u16(entry + 4)) + 1;
        size_t refs = typelist + v.u16(entry + 6);
        if (v.bad) break;
        for (size_t r = 0; r < count; r++) {
            if (budget-- == 0) {
                ksimportlog(log, "Error: damaged resource fork");
                return;
            }
            size_t ref = refs + r * 12;
            int16_t id = v.s16(ref);
            uint16_t nameoffset = v.u16(ref + 2);
            // The top byte of this word holds the resource's attributes; the lower 24 bits are the
            // offset of its data.
            size_t data = dataoffset + (v.u32(ref + 4) & 0xFFFFFF);
            size_t length = v.u32(data);
            if (v.bad) {
                ksimportlog(log, "Error: damaged resource fork");
                return;
            }
            std::string resname;
            if (nameoffset != 0xFFFF) {
                size_t n = namelist + nameoffset;
                uint8_t namelength = v.u8(n);
                if (v.has(n + 1, namelength)) resname.assign(reinterpret_cast<const char*>(v.p + n + 1), namelength);
                // A bad name costs only the name. The mark was clear before the name was read, and
                // left set it would make the next reference look damaged.
                v.bad = false;
            }
            View res = v.sub(data + 4, length);
            if (res.bad) {
                ksimportlog(log, "Error: resource %d runs past the fork", int(id));
                continue;
            }
            // 32 by 32 bits are 128 bytes. A shorter resource falls through to the last branch and
            // is logged as not converted.
            if (type == T_ICON && res.has(0, 128)) {
                KSImportPicture icon;
                // Resource ids are signed; going through 16 bits keeps a negative one small, so -1
                // becomes 65535 and not 0xFFFFFFFF.
                icon.id = uint32_t(uint16_t(id));
                icon.name = resname;
                icon.image = KSBitPlane(32, 32);
                std::memcpy(icon.image.bits.data(), res.p, 128);
                icon.left = iconleft;
                icon.top = icontop;
                iconleft += 32;
                // Icons are laid out in rows of 16: after the one at 480 the next left would be
                // 512, so it returns to 0 and the row moves down 32.
                if (iconleft > int32_t(GRID_WIDTH) - 1) {
                    iconleft = 0;
                    icontop += 32;
                }
                icons.push_back(std::move(icon));
            } else if (type == T_CURS && res.has(0, 68)) {
                KSImportPicture cursor;
                cursor.id = uint32_t(uint16_t(id));
                cursor.name = resname;
                cursor.image = KSBitPlane(16, 16);
                // The resource holds 32 bytes of image, 32 of mask and then the hot spot, vertical
                // before horizontal.
                std::memcpy(cursor.image.bits.data(), res.p, 32);
                cursor.mask = KSBitPlane(16, 16);
                std::memcpy(cursor.mask.bits.data(), res.p + 32, 32);
                cursor.hoty = res.s16(64);
                cursor.hotx = res.s16(66);
                cursor.left = cursor.maskleft = cursorleft;
                cursor.top = cursor.masktop = cursortop;
                cursorleft += 16;
                if (cursorleft > int32_t(GRID_WIDTH) - 1) {
                    cursorleft = 0;
                    cursortop += 16;
                }
                cursors.push_back(std::move(cursor));
            } else if (type == T_SND) {
                KSImportSound sound;
                sound.id = uint32_t(uint16_t(id));
                sound.name = resname;
                uint32_t count_ = 0;
                uint16_t rate = 0;
                uint8_t encoding = 0, basenote = 0;
                size_t samples = 0;
                // Both formats say where their sound header is: the first in
                // its one command's parameter (after a modifier), the
                // second in its command right after the header.
                const size_t header = res.u32(res.u16(0) == 1 ? 16 : 10);
                count_ = res.u32(header + 4);
                // The rate is a 16.16 fixed-point number; only its whole part is read.
                rate = res.u16(header + 8);
                encoding = res.u8(header + 20);
                basenote = res.u8(header + 21);
                samples = header + 22;
                // One test covers all the header reads, whichever offset failed. Only encoding 0,
                // plain samples, is converted.
                if (res.bad || encoding != 0) {
                    ksimportlog(log, "Error: sound %d not converted", int(id));
                    continue;
                }
                seeid(sound.id);
                // A count larger than the resource is cut to the bytes that are there; the has()
                // test keeps the subtraction from wrapping.
                size_t n = std::min<size_t>(count_, res.has(samples, 0) ? res.n - samples : 0);
                sound.samples.assign(reinterpret_cast<const char*>(res.p + samples), n);
                // Turns unsigned samples into signed ones: silence goes from 128 to 0, 255 to 127
                // and 0 to -128.
                for (char& s : sound.samples) s = char(uint8_t(s) + 128);
                // The rate for the base note, kept within 16 bits (a note far
                // below middle C would otherwise wrap round to a low rate).
                double r = rate / std::pow(1.05946309434, double(int(basenote) - 60));
                sound.rate = uint16_t(std::clamp(r, 0.0, 65535.0));
                sounds.push_back(std::move(sound));
            } else {
                char typetext[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
                ksimportlog(log, "Not converting %4.4s id %5d \"%s\"", typetext, int(id), resname.c_str());
            }
        }
    }
}

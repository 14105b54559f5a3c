// RTF: the reader understands fonts, sizes, colours, bold, italic,
// underline, strikeout, shift, paragraphs, tabs, hex and Unicode characters
// and the character-set words, and skips everything else; the writer makes
// a self-contained document with its own font and colour tables. Sizes are
// standard half-points.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "field/block.h"
#include "field/paragraph.h"
#include "field/textformats.h"
#include "object/stream.h"
#include "script/textconvert.h"

namespace {

enum RtfWord : uint16_t {
    W_B = 1, W_BLUE = 2, W_CF = 3, W_INFO = 4, W_STYLESHEET = 6, W_HEADER = 7, W_PICT = 8, W_OBJECT = 9,
    W_COLORTBL = 10, W_DN = 11, W_F = 12, W_FONTTBL = 13, W_FS = 14, W_GREEN = 15, W_HIGHLIGHT = 16, W_I = 17,
    W_PAR = 18, W_RED = 19, W_STRIKE = 20, W_TAB = 21, W_UL = 22, W_ULNONE = 23, W_UP = 24, W_PLAIN = 25,
    W_U = 27, W_FCHARSET = 28, W_MAC = 29, W_ANSI = 30, W_UC = 31,
};

const KSNameRow words[] = {
    {"ansi", W_ANSI},   {"b", W_B},           {"blue", W_BLUE},         {"cf", W_CF},
    {"colortbl", W_COLORTBL}, {"dn", W_DN},   {"f", W_F},               {"fcharset", W_FCHARSET},
    {"fonttbl", W_FONTTBL}, {"fs", W_FS},     {"green", W_GREEN},       {"header", W_HEADER},
    {"highlight", W_HIGHLIGHT}, {"i", W_I},   {"info", W_INFO},         {"line", W_PAR},
    {"mac", W_MAC},     {"object", W_OBJECT}, {"par", W_PAR},           {"pc", W_ANSI},
    {"pca", W_ANSI},    {"pict", W_PICT},     {"plain", W_PLAIN},       {"red", W_RED},
    {"strike", W_STRIKE}, {"stylesheet", W_STYLESHEET}, {"tab", W_TAB}, {"u", W_U},
    {"uc", W_UC},       {"ul", W_UL},         {"ulnone", W_ULNONE},     {"up", W_UP},
};

constexpr uint16_t GROUP_TAG = 12;
constexpr uint32_t MAX_WORD = 72;
// Entries of a document's font or colour table that are kept; later ones
// are ignored.
constexpr size_t MAX_TABLE = 256;

const char HELVETICA[] = "Helvetica";

bool isletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a byte starts a two-byte character in a double-byte charset.
bool isleadbyte(uint8_t charset, unsigned char b) {
    switch (charset) {
    case CHARSET_JAPANESE: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case CHARSET_CHINESE: case CHARSET_KOREAN: case CHARSET_SIMPLE_CHINESE: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

class RtfReader {
public:
    RtfReader(KSString source, KSTextOwner* owner)
        : src(source.ptr ? source.ptr : ""), end(src + source.length), out(owner),
          styles(ksbaseimportstyle(owner)), translate(KStranslatechars) {
        fonts.push_back({HELVETICA, uint16_t(sizeof HELVETICA - 1), 0, 0});
    }
    KSParagraph* read();

private:
    struct Font {
        const char* name;
        uint16_t length;
        int32_t number;
        uint8_t charset;
    };
    struct Color {
        uint8_t red = 0, green = 0, blue = 0;
    };
    // A control word and its parameter; false at a control symbol.
    bool word(uint16_t& id, bool& known, int32_t& param, bool& hasparam);
    void control();
    void fonttable();
    void colortable();
    void skipgroup();
    void flush();
    void collectbyte(unsigned char c);
    void collectunit(uint16_t u);
    void hexchar(unsigned char b);
    void style(uint16_t id, int32_t param, bool hasparam);
    uint8_t charset() const {
        uint8_t cs = styles.top().charset;
        return cs == 255 ? 0 : cs;
    }

    const char* src;
    const char* end;
    const char* p = nullptr;
    KSTextBuilder out;
    KSStyleStack styles;
    bool translate;
    std::vector<Font> fonts;
    std::vector<Color> colors;
    // Units read from \u outside a two-byte font wait here as a run of
    // their own.
    bool unicoderun = false;
    int32_t fallback = 1;  // \uc: bytes after \u that stand for it
    int32_t skipping = 0;
    // A lead byte of a double-byte character waiting for its second byte.
    int leadbyte = -1;
};

void RtfReader::flush() {
    if (unicoderun) {
        KSImportStyle s = styles.top();
        s.charset = CHARSET_UNICODE;
        out.flush(s);
        unicoderun = false;
        return;
    }
    out.flush(styles.top());
}

void RtfReader::collectbyte(unsigned char c) {
    if (unicoderun) flush();
    leadbyte = -1;
    if (charset() == 0) {
        out.addbyte(char(c));
        return;
    }
    char unit[4];
    uint32_t n = 0;
    char ch = char(c);
    kstounicode(&ch, 1, unit, sizeof unit, n, 0);
    if (n >= 2) {
        uint16_t u;
        std::memcpy(&u, unit, 2);
        out.addunit(u);
    }
}

void RtfReader::collectunit(uint16_t u) {
    if (charset() != 0) {
        out.addunit(u);
        return;
    }
    char host;
    if (kshostchar(u, host)) {
        collectbyte((unsigned char)host);
        return;
    }
    // Outside a font with a code page the units make a Unicode run, the
    // form the writer gives such runs.
    if (!unicoderun) {
        flush();
        unicoderun = true;
    }
    out.addunit(u);
}

void RtfReader::hexchar(unsigned char b) {
    uint8_t cs = charset();
    if (cs == 0) {
        collectbyte(translate ? KScharsetin[b] : b);
        return;
    }
    char bytes[2];
    uint32_t n = 0;
    if (leadbyte >= 0) {
        bytes[n++] = char(leadbyte);
        leadbyte = -1;
    } else if (isleadbyte(cs, b)) {
        leadbyte = b;
        return;
    }
    bytes[n++] = char(b);
    char units[8];
    uint32_t written = 0;
    kstounicode(bytes, n, units, sizeof units, written, cs);
    for (uint32_t i = 0; i + 1 < written; i += 2) {
        uint16_t u;
        std::memcpy(&u, units + i, 2);
        out.addunit(u);
    }
}

bool RtfReader::word(uint16_t& id, bool& known, int32_t& param, bool& hasparam) {
    const char* w = p;
    while (p < end && isletter(*p) && uint32_t(p - w) < MAX_WORD) p++;
    uint32_t n = uint32_t(p - w);
    while (p < end && isletter(*p)) p++;  // an over-long word is no word
    char lower[MAX_WORD];
    for (uint32_t i = 0; i < n; i++) lower[i] = char(kstolower((unsigned char)w[i]));
    known = n != 0 && kslookupname(words, uint32_t(std::size(words)), KSString(lower, n), id);
    hasparam = false;
    param = 0;
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        p++;
    }
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
        hasparam = true;
        p++;
    }
    if (v > INT32_MAX) v = INT32_MAX;
    param = int32_t(negative ? -v : v);
    if (p < end && *p == ' ') p++;
    return n != 0;
}

void RtfReader::skipgroup() {
    uint32_t depth = 1;
    while (p < end && depth > 0) {
        char c = *p++;
        if (c == '\\' && p < end) p++;
        else if (c == '{') depth++;
        else if (c == '}') depth--;
    }
    flush();
    styles.importstyles(GROUP_TAG, KSImportStyle(), true);
}

void RtfReader::fonttable() {
    uint32_t depth = 1;
    Font f{HELVETICA, uint16_t(sizeof HELVETICA - 1), 0, 0};
    const char* name = p;
    while (p < end) {
        char c = *p;
        if (c == '{') {
            depth++;
            p++;
            name = p;
        } else if (c == '}') {
            p++;
            if (--depth == 0) break;
            name = p;
        } else if (c == ';') {
            const char* s = name;
            while (s < p && (*s == ' ' || *s == '\n' || *s == '\r')) s++;
            if (s < p) {
                f.name = s;
                f.length = uint16_t(std::min<ptrdiff_t>(p - s, 256));
            }
            if (fonts.size() < MAX_TABLE) fonts.push_back(f);
            f = Font{HELVETICA, uint16_t(sizeof HELVETICA - 1), 0, 0};
            p++;
            name = p;
        } else if (c == '\\') {
            p++;
            uint16_t id;
            bool known, hasparam;
            int32_t param;
            if (p < end && !isletter(*p)) {
                p++;
            } else {
                word(id, known, param, hasparam);
                if (known && id == W_F) f.number = param;
                else if (known && id == W_FCHARSET) f.charset = kscharsetfromwin(uint8_t(std::clamp(param, 0, 255)));
            }
            name = p;
        } else {
            p++;
        }
    }
    flush();
    styles.importstyles(GROUP_TAG, KSImportStyle(), true);
}

void RtfReader::colortable() {
    uint32_t depth = 1;
    Color c;
    while (p < end) {
        char ch = *p;
        if (ch == '{') {
            depth++;
            p++;
        } else if (ch == '}') {
            p++;
            if (--depth == 0) break;
        } else if (ch == ';') {
            if (colors.size() < MAX_TABLE) colors.push_back(c);
            c = Color();
            p++;
        } else if (ch == '\\') {
            p++;
            uint16_t id;
            bool known, hasparam;
            int32_t param;
            if (p < end && !isletter(*p)) {
                p++;
                continue;
            }
            word(id, known, param, hasparam);
            uint8_t v = uint8_t(std::clamp(param, 0, 255));
            if (known && id == W_RED) c.red = v;
            else if (known && id == W_GREEN) c.green = v;
            else if (known && id == W_BLUE) c.blue = v;
        } else {
            p++;
        }
    }
    flush();
    styles.importstyles(GROUP_TAG, KSImportStyle(), true);
}

void RtfReader::style(uint16_t id, int32_t param, bool hasparam) {
    flush();
    KSImportStyle r;
    bool clear = hasparam && param == 0;
    switch (id) {
    case W_B: r.style = S_BOLD; break;
    case W_I: r.style = S_ITALIC; break;
    case W_STRIKE: r.style = S_STRIKEOUT; break;
    case W_UL: r.style = S_UNDERLINE; break;
    case W_ULNONE: r.style = S_UNDERLINE; clear = true; break;
    case W_DN: r.shift = 4; break;
    case W_UP: r.shift = -4; break;
    case W_CF:
    case W_HIGHLIGHT: {
        if (param < 0 || size_t(param) >= colors.size()) return;
        const Color& c = colors[size_t(param)];
        KSColor k;
        k.red = uint16_t(c.red * 257);
        k.green = uint16_t(c.green * 257);
        k.blue = uint16_t(c.blue * 257);
        k.flags = 7;
        if (id == W_CF) {
            r.textcolor = k;
            r.hastextcolor = true;
        } else {
            r.backcolor = k;
            r.hasbackcolor = true;
        }
        clear = false;
        break;
    }
    case W_F: {
        r.face = HELVETICA;
        r.facelength = uint16_t(sizeof HELVETICA - 1);
        r.charset = 0;
        for (size_t i = 1; i < fonts.size(); i++) {
            if (fonts[i].number == param) {
                r.face = fonts[i].name;
                r.facelength = fonts[i].length;
                r.charset = fonts[i].charset;
                break;
            }
        }
        clear = false;
        break;
    }
    case W_FS:
        if (param < 1 || param > 131070) return;
        r.size = uint16_t(param / 2);
        clear = false;
        break;
    case W_PLAIN: {
        KSImportStyle off;
        off.style = S_BOLD | S_ITALIC | S_UNDERLINE | S_STRIKEOUT;
        styles.mergetop(off, true);
        r.face = HELVETICA;
        r.facelength = uint16_t(sizeof HELVETICA - 1);
        r.size = 14;
        r.hastextcolor = true;
        r.textcolor.flags = 7;
        clear = false;
        break;
    }
    default: return;
    }
    styles.mergetop(r, clear);
}

void RtfReader::control() {
    // p is just after the backslash.
    if (p >= end) return;
    char c = *p;
    if (c == '\\' || c == '{' || c == '}') {
        collectbyte((unsigned char)c);
        p++;
        return;
    }
    if (c == '\n' || c == '\r') {
        p++;
        if (c == '\r' && p < end && *p == '\n') p++;
        flush();
        out.endparagraph();
        return;
    }
    if (c == '*') {
        p++;
        skipgroup();
        return;
    }
    if (c == '\'') {
        int hi = p + 1 < end ? hexvalue(p[1]) : -1;
        int lo = p + 2 < end ? hexvalue(p[2]) : -1;
        if (hi < 0 || lo < 0) {
            p++;  // the backslash and quote alone mean nothing
            return;
        }
        p += 3;
        if (skipping > 0) {
            skipping--;
            return;
        }
        hexchar((unsigned char)(hi * 16 + lo));
        return;
    }
    if (!isletter(c)) {
        p++;
        return;
    }
    uint16_t id;
    bool known, hasparam;
    int32_t param;
    word(id, known, param, hasparam);
    if (!known) return;
    switch (id) {
    case W_FONTTBL: fonttable(); return;
    case W_COLORTBL: colortable(); return;
    case W_INFO: case W_STYLESHEET: case W_HEADER: case W_PICT: case W_OBJECT: skipgroup(); return;
    case W_PAR:
        flush();
        out.endparagraph();
        return;
    case W_TAB: collectbyte(9); return;
    case W_MAC: translate = false; return;
    case W_ANSI: translate = true; return;
    case W_UC: fallback = std::clamp(param, 0, 16); return;
    case W_U: {
        collectunit(uint16_t(param < 0 ? param + 65536 : param));
        skipping = fallback;
        return;
    }
    default: style(id, param, hasparam); return;
    }
}

KSParagraph* RtfReader::read() {
    p = src;
    if (p < end && *p == '{') p++;
    while (p < end) {
        char c = *p;
        if (c == '\n' || c == '\r') {
            p++;
            continue;
        }
        if (c == '{') {
            p++;
            skipping = 0;
            flush();
            styles.importstyles(GROUP_TAG, KSImportStyle(), false);
            continue;
        }
        if (c == '}') {
            p++;
            skipping = 0;
            flush();
            styles.importstyles(GROUP_TAG, KSImportStyle(), true);
            continue;
        }
        if (c == '\\') {
            p++;
            control();
            continue;
        }
        p++;
        if (skipping > 0) {
            skipping--;
            continue;
        }
        collectbyte((unsigned char)c);
    }
    flush();
    return out.finish();
}

// ---- the writer ---------------------------------------------------------------------------

bool sameface(const std::string& a, const std::string& b) { return KSString(a).equalsnocase(KSString(b)); }

struct ExportFont {
    std::string name;
    uint8_t charset;
};
struct ExportColor {
    uint8_t red, green, blue;
};

const ExportColor presets[16] = {
    {0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},   {128, 0, 128},
    {128, 128, 0},   {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};
constexpr size_t MAX_EXPORT_COLORS = 255;

// Style words in the order they end (and, backwards, begin), as bits of a
// mask.
struct StyleWord {
    const char* on;
    const char* off;
};
const StyleWord stylewords[] = {{"\\i ", "\\i0 "}, {"\\b ", "\\b0 "}, {"\\strike ", "\\strike0 "}, {"\\ul ", "\\ul0 "}};
uint8_t stylemask(uint16_t s) {
    return uint8_t(((s & S_ITALIC) ? 1 : 0) | ((s & 0xF) == 7 ? 2 : 0) | ((s & S_STRIKEOUT) ? 4 : 0) |
                   ((s & S_UNDERLINE) ? 8 : 0));
}

class RtfWriter {
public:
    RtfWriter() {
        fonts.push_back({"MS Sans-Serif", 0});
        colors.assign(std::begin(presets), std::end(presets));
    }
    void paragraph(KSParagraph& p, const KSRunFont& base);
    void separate() { body += "\n\\par "; }
    void document(std::string& out);

private:
    size_t fontindex(const KSRunFont& f);
    size_t colorindex(const KSColor& c);
    void closegroups();
    void text(KSBlock& b, const char* t, uint32_t from, uint32_t to, uint8_t charset);
    void put(const char* s) { body += s; }
    void putf(const char* format, long value) {
        char b[32];
        std::snprintf(b, sizeof b, format, value);
        body += b;
    }

    std::vector<ExportFont> fonts;
    std::vector<ExportColor> colors;
    bool fontused = false;
    bool colorused = false;
    std::string body;
    // The open groups of the paragraph being written and the style the
    // reader holds inside them.
    bool fontgroup = false;
    bool shiftgroup = false;
    KSRunFont groupfont;
    bool grouphascolor = false, grouphasback = false;
    KSColor groupcolor, groupback;
    int16_t shift = 0;
    // The style words in force (stylemask), and outside the open groups.
    uint8_t style = 0;
    uint8_t outerstyle = 0;
    void setstyle(uint8_t want) {
        for (size_t i = 0; i < std::size(stylewords); i++)
            if ((style & ~want) & (1u << i)) put(stylewords[i].off);
        for (size_t i = std::size(stylewords); i-- > 0;)
            if ((want & ~style) & (1u << i)) put(stylewords[i].on);
        style = want;
    }
};

size_t RtfWriter::fontindex(const KSRunFont& f) {
    fontused = true;
    for (size_t i = 0; i < fonts.size(); i++)
        if (fonts[i].name == f.face && fonts[i].charset == f.charset) return i;
    fonts.push_back({f.face, f.charset});
    return fonts.size() - 1;
}

size_t RtfWriter::colorindex(const KSColor& c) {
    colorused = true;
    uint8_t r = uint8_t(c.red >> 8), g = uint8_t(c.green >> 8), b = uint8_t(c.blue >> 8);
    size_t best = 0;
    long bestdistance = -1;
    for (size_t i = 0; i < colors.size(); i++) {
        long dr = long(colors[i].red) - r, dg = long(colors[i].green) - g, db = long(colors[i].blue) - b;
        long d = dr * dr + dg * dg + db * db;
        if (d == 0) return i;
        if (bestdistance < 0 || d < bestdistance) {
            bestdistance = d;
            best = i;
        }
    }
    if (colors.size() < MAX_EXPORT_COLORS) {
        colors.push_back({r, g, b});
        return colors.size() - 1;
    }
    // A full table lends the nearest colour it has.
    return best;
}

void RtfWriter::closegroups() {
    if (!shiftgroup && !fontgroup) return;
    if (shiftgroup) put("}");
    if (fontgroup) put("}");
    shiftgroup = fontgroup = false;
    shift = 0;
    // Closing a group ends every style set inside it.
    style = outerstyle;
}

void RtfWriter::text(KSBlock& b, const char* t, uint32_t from, uint32_t to, uint8_t charset) {
    if (b.getimagesource()) return;
    if (!b.isunicode()) {
        for (uint32_t i = from; i < to; i++) {
            unsigned char c = (unsigned char)t[i];
            if (c < 32 || c > 127 || c == '\\' || c == '{' || c == '}') putf("\\'%02lX", c);
            else body.push_back(char(c));
        }
        return;
    }
    for (uint32_t i = from; i + 1 < to; i += 2) {
        uint16_t u;
        std::memcpy(&u, t + i, 2);
        char bytes[8];
        uint32_t n = 0;
        bool lost = true;
        // Units of a Unicode font and surrogates have no code page: they go
        // as their Unicode values.
        if (!(u >= 0xD800 && u < 0xE000) && charset != CHARSET_UNICODE && charset != CHARSET_UTF8) {
            ksfromunicode(t + i, 2, bytes, sizeof bytes, n, charset);
            lost = n == 0 || (n == 1 && bytes[0] == '?' && u != '?');
        }
        if (lost) {
            // A character the run's set lacks goes as its Unicode value.
            putf("\\u%ld?", long(int16_t(u)));
            continue;
        }
        for (uint32_t k = 0; k < n; k++) putf("\\'%02lX", (unsigned char)bytes[k]);
    }
}

void RtfWriter::paragraph(KSParagraph& para, const KSRunFont& base) {
    fontgroup = shiftgroup = false;
    shift = 0;
    style = outerstyle = 0;
    groupfont = base;
    grouphascolor = grouphasback = false;
    const char* t = para.gettext();
    for (KSBlock* b : ksringsnapshot(para.getblocks())) {
        uint32_t from = b->getindex();
        uint32_t to = std::min<uint32_t>(from + b->getbytelength(), para.gettextlength());
        if (from >= to) continue;
        KSRunFont f = ksrunfont(*b, base);
        KSColor color, back;
        bool hascolor = b->getcolor(color);
        bool hasback = b->getbackcolor(back);
        int16_t newshift = 0;
        b->getshift(newshift);
        auto samecolor = [](const KSColor& x, const KSColor& y) {
            return x.red >> 8 == y.red >> 8 && x.green >> 8 == y.green >> 8 && x.blue >> 8 == y.blue >> 8;
        };
        bool samegroup = sameface(f.face, groupfont.face) && f.size == groupfont.size &&
                         f.charset == groupfont.charset &&
                         hascolor == grouphascolor && hasback == grouphasback &&
                         (!hascolor || samecolor(color, groupcolor)) && (!hasback || samecolor(back, groupback));
        bool plain = sameface(f.face, base.face) && f.size == base.size && !hascolor && !hasback &&
                     f.charset == base.charset;
        if ((fontgroup && !samegroup) || (!fontgroup && !plain) || newshift != shift) closegroups();
        uint8_t want = stylemask(f.style) & uint8_t(~stylemask(base.style));
        setstyle(style & want);
        if (!fontgroup && !shiftgroup) outerstyle = style;
        if (!fontgroup && !plain) {
            put("{");
            if (!sameface(f.face, base.face) || f.charset != base.charset) putf("\\f%ld ", long(fontindex(f)));
            if (f.size != base.size) putf("\\fs%ld ", long(f.size) * 2);
            if (hascolor) putf("\\cf%ld ", long(colorindex(color)));
            if (hasback) putf("\\highlight%ld ", long(colorindex(back)));
            fontgroup = true;
            groupfont = f;
            grouphascolor = hascolor;
            grouphasback = hasback;
            groupcolor = color;
            groupback = back;
        }
        if (!fontgroup) {
            groupfont = base;
            grouphascolor = grouphasback = false;
        }
        if (newshift != 0 && !shiftgroup) {
            put(newshift > 0 ? "{\\dn " : "{\\up ");
            shiftgroup = true;
            shift = newshift;
        }
        setstyle(want);
        text(*b, t, from, to, f.charset);
    }
    closegroups();
    setstyle(0);
}

void RtfWriter::document(std::string& out) {
    out += "{\\rtf1\\mac ";
    if (fontused) {
        out += "{\\fonttbl";
        char b[64];
        for (size_t i = 0; i < fonts.size(); i++) {
            std::snprintf(b, sizeof b, "{\\f%zu\\fnil \\fcharset%u ", i, unsigned(kscharsettowin(fonts[i].charset)));
            out += b;
            std::string name = fonts[i].name.empty() ? std::string("nil") : fonts[i].name;
            for (char c : name)
                if (c != '\\' && c != '{' && c != '}' && c != ';') out.push_back(c);
            out += ";}";
        }
        out += "}";
    }
    if (colorused) {
        out += "{\\colortbl";
        char b[48];
        for (const ExportColor& c : colors) {
            std::snprintf(b, sizeof b, "\\red%u\\green%u\\blue%u;", c.red, c.green, c.blue);
            out += b;
        }
        out += "}";
    }
    out += '\n';
    out += body;
    out += '}';
}

}  // namespace

KSParagraph* ksimportrtf(KSString text, KSTextOwner* owner) {
    RtfReader reader(text, owner);
    return reader.read();
}

void ksexportrtf(KSParagraph* first, KSParagraph* last, std::string& out) {
    RtfWriter w;
    if (first) {
        KSRunFont base = ksownerfont(first->getowner());
        bool any = false;
        kseachparagraph(first, last, [&](KSParagraph& p) {
            if (any) w.separate();
            any = true;
            w.paragraph(p, base);
        });
    }
    w.document(out);
}

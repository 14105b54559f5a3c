// HTML-like text: one "<p>" element per paragraph, font elements for face,
// size, language and colours, one element per style, "<sub>" and "<sup>"
// for the shift, "a" elements for links and "img" for image runs. The
// reader takes back what the writer writes and a subset of ordinary HTML:
// headings, lists, preformatted text, a title and the Latin-1 entities.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "field/block.h"
#include "field/paragraph.h"
#include "field/textformats.h"
#include "object/colornames.h"
#include "object/stream.h"
#include "script/textconvert.h"

namespace {

// ---- tables -------------------------------------------------------------------------------

enum HtmlTag : uint16_t {
    // isheading() takes T_H1 to T_H6 as one unbroken range, so those six stay next to each other
    // and in this order.
    T_HTML, T_HEAD, T_BODY, T_ADDRESS, T_H1, T_H2, T_H3, T_H4, T_H5, T_H6, T_TITLE, T_BLOCKQUOTE, T_P, T_BR,
    T_HR, T_PRE, T_EM, T_VAR, T_CITE, T_FONT, T_BIG, T_SMALL, T_U, T_I, T_STRONG, T_B, T_CODE, T_SAMP, T_KBD,
    T_TT, T_KEY, T_DFN, T_STRIKE, T_LI, T_UL, T_OL, T_MENU, T_DIR, T_DL, T_DT, T_DD, T_A, T_GROUP, T_IMG,
    T_TABLE, T_TR, T_TD, T_TH, T_CAPTION, T_SUB, T_SUP, T_BOX, T_THREEDBOX, T_CONDENSED, T_EXPANDED, T_COUNT
};

// The importers' other style words (S_BOLD and the rest: textformats.h).
constexpr uint16_t S_BOX = 0x400;
constexpr uint16_t S_THREEDBOX = 0x800;
constexpr uint16_t S_LINK = 0x4000;
constexpr uint16_t S_CONDENSED = 0x30;
constexpr uint16_t S_EXPANDED = 0x70;

// The rows stand in byte order, as entitytable() sorts its own rows for the same lookup, and a new
// name belongs at its sorted place. Names are in lower case because tag() lowers what it reads.
// Two names may share an id: link is read as group.
const KSNameRow tagnames[] = {
    {"a", T_A},           {"address", T_ADDRESS}, {"b", T_B},
    {"big", T_BIG},       {"blockquote", T_BLOCKQUOTE}, {"body", T_BODY},
    {"box", T_BOX},       {"br", T_BR},           {"caption", T_CAPTION},
    {"cite", T_CITE},     {"code", T_CODE},       {"condensed", T_CONDENSED},
    {"dd", T_DD},         {"dfn", T_DFN},         {"dir", T_DIR},
    {"dl", T_DL},         {"dt", T_DT},           {"em", T_EM},
    {"expanded", T_EXPANDED}, {"font", T_FONT},   {"group", T_GROUP},
    {"h1", T_H1},         {"h2", T_H2},           {"h3", T_H3},
    {"h4", T_H4},         {"h5", T_H5},           {"h6", T_H6},
    {"head", T_HEAD},     {"hr", T_HR},           {"html", T_HTML},
    {"i", T_I},           {"img", T_IMG},         {"kbd", T_KBD},
    {"key", T_KEY},       {"li", T_LI},           {"link", T_GROUP},
    {"menu", T_MENU},     {"ol", T_OL},           {"p", T_P},
    {"pre", T_PRE},       {"samp", T_SAMP},       {"small", T_SMALL},
    {"strike", T_STRIKE}, {"strong", T_STRONG},   {"sub", T_SUB},
    {"sup", T_SUP},       {"table", T_TABLE},     {"td", T_TD},
    {"th", T_TH},         {"threedbox", T_THREEDBOX}, {"title", T_TITLE},
    {"tr", T_TR},         {"tt", T_TT},           {"u", T_U},
    {"ul", T_UL},         {"var", T_VAR},
};

// The style a tag stands for when it carries no attributes.
KSImportStyle tagstyle(uint16_t tag) {
    // The style starts out as KSImportStyle makes it and a case sets just what its tag changes. A
    // tag without a case, such as code or tt, gives that untouched style, which tag() still hands
    // to the style stack.
    KSImportStyle s;
    switch (tag) {
    case T_ADDRESS: case T_EM: case T_VAR: case T_CITE: case T_I: s.style = S_ITALIC; break;
    case T_H1: s.size = 34; s.style = S_BOLD; break;
    case T_H2: s.size = 24; s.style = S_BOLD; break;
    case T_H3: s.size = 18; s.style = S_BOLD; break;
    case T_H4: s.size = 14; s.style = S_BOLD; break;
    case T_H5: s.size = 12; s.style = S_BOLD | S_ITALIC; break;
    case T_H6: s.size = 10; s.style = S_BOLD; break;
    case T_BIG: s.size = 18; break;
    case T_SMALL: s.size = 10; break;
    case T_U: s.style = S_UNDERLINE; break;
    case T_STRONG: case T_B: s.style = S_BOLD; break;
    case T_STRIKE: s.style = S_STRIKEOUT; break;
    case T_A: s.style = S_LINK; break;
    // A positive shift is a subscript and a negative one a superscript; the writer picks its
    // element by the same sign.
    case T_SUB: s.shift = 4; break;
    case T_SUP: s.shift = -4; break;
    case T_BOX: s.style = S_BOX; break;
    case T_THREEDBOX: s.style = S_THREEDBOX; break;
    case T_CONDENSED: s.style = S_CONDENSED; break;
    case T_EXPANDED: s.style = S_EXPANDED; break;
    default: break;
    }
    return s;
}

bool isheading(uint16_t tag) { return tag >= T_H1 && tag <= T_H6; }
// These tags end the paragraph before them and go through blocktag(). T_P is not among them, since
// tag() has rules of its own for it.
bool isblock(uint16_t tag) {
    return isheading(tag) || tag == T_BLOCKQUOTE || tag == T_BR || tag == T_HR || tag == T_LI || tag == T_DT ||
           tag == T_DD;
}

// The Latin-1 entity names from 160 on.
const char* const latin1names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// The 100 entity names sorted in byte order, made once.
const std::vector<KSNameRow>& entitytable() {
    static const std::vector<KSNameRow> table = [] {
        std::vector<KSNameRow> t;
        // The place in latin1names plus 160 is the character's code: Agrave is entry 32 and so
        // 192, agrave is entry 64 and so 224. An entry added or dropped in the middle would shift
        // every code after it.
        for (uint16_t i = 0; i < 96; i++) t.push_back({latin1names[i], uint16_t(160 + i)});
        t.push_back({"quot", 34});
        t.push_back({"amp", 38});
        t.push_back({"lt", 60});
        t.push_back({"gt", 62});
        // Byte order puts capitals before small letters, which keeps names that differ only in
        // case, such as Agrave and agrave, apart.
        std::sort(t.begin(), t.end(),
                  [](const KSNameRow& a, const KSNameRow& b) { return std::strcmp(a.name, b.name) < 0; });
        return t;
    }();
    return table;
}

// Language names to charset numbers, in byte order for the lookup. Several names may give one
// number: en and en-US are both 0.
const KSNameRow languages[] = {
    {"ar", 5},  {"el", 12}, {"en", 0},  {"en-UC", 17}, {"en-US", 0}, {"he", 6},    {"ja", 2},
    {"ko", 4},  {"po", 11}, {"ru", 7},  {"th", 14},    {"uk", 10},   {"zh-CN", 13}, {"zh-TW", 3},
};
// Indexed by charset number, for the writer: 2 gives ja, which the languages table reads back as
// 2.
const char* const languagenames[19] = {"en", "en", "ja", "zh-TW", "ko", "ar", "he", "ru", "tr", "bg",
                                       "uk", "po", "el", "zh-CN", "th", "vn", "li", "en-UC", "en-UC"};

// Point sizes for the HTML sizes 0 to 7, indexed by the size itself: size 3 is 12 points and size
// 7 is 25.
const uint16_t htmlsizes[8] = {14, 8, 10, 12, 14, 17, 20, 25};

// Takes a plain char and compares it directly, so bytes from 128 on, which may be negative, are
// fine here and the locale plays no part.
bool isspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// ---- the reader ---------------------------------------------------------------------------

// The longest tag or entity name looked up.
constexpr uint32_t MAX_NAME = 72;

// Reads the source in one pass. read() moves p along and hands characters, entities and tags to
// their methods, each of which leaves p behind what it consumed. Text gathers in the builder out
// and gets its style when it is flushed, so whatever changes the style stack flushes first;
// otherwise text already read would take the new style.
class HtmlReader {
public:
    HtmlReader(KSString source, KSTextOwner* owner, std::string* label)
        : src(source.ptr ? source.ptr : ""), end(src + source.length), out(owner),
          styles(ksbaseimportstyle(owner)), label(label) {}

    KSParagraph* read();

private:
    void character(char c);
    // A character code from an entity (ISO / Unicode).
    void code(uint32_t c);
    void entity();
    void tag();
    void endparagraph();
    void blocktag(uint16_t tag, bool closing);
    void attributetag(uint16_t tag, bool closing, const char* attrs, const char* attrsend);
    // Charsets 0 and 255 take single bytes; any other charset on top of the stack means that text
    // is added as two-byte units.
    bool unicodesection() const {
        uint8_t cs = styles.top().charset;
        return cs != 0 && cs != 255;
    }

    const char* src;
    const char* end;
    const char* p = nullptr;
    KSTextBuilder out;
    KSStyleStack styles;
    std::string* label;
    // Attribute values decoded for the faces they name; kept until the
    // import ends, since styles point into them.
    std::vector<std::unique_ptr<std::string>> faces;
    bool pre = false;
    // Set when a line break of the source was read as a space, and cleared at the end of a
    // paragraph. It tells the tags that begin a new paragraph to drop that space from the end of
    // the old one.
    bool linebreak = false;
    // Whether anything has been read that a paragraph break can follow.
    bool started = false;
};

KSParagraph* HtmlReader::read() {
    p = src;
    while (p < end) {
        char c = *p;
        if (c == '\n' || c == '\r') {
            p++;
            // A carriage return and the line feed after it count as one break.
            if (c == '\r' && p < end && *p == '\n') p++;
            // In preformatted text a source line is a paragraph; elsewhere the break is only a
            // space.
            if (pre) {
                endparagraph();
                continue;
            }
            linebreak = true;
            c = ' ';
            // After a two-character break p now stands on its line feed, so the p++ below steps
            // past the whole break and not just half of it.
            p--;  // judged as a space at its place
        }
        if (c == ' ' && !pre) {
            const char* next = p + 1;
            // A break before any text of the paragraph is layout and adds nothing: a p tag, a line
            // break and abc give abc without a leading space. When another space follows the
            // break, it is kept.
            if (out.buffer().empty() && linebreak && (next >= end || *next != ' ')) {
                p++;
                continue;
            }
            character(' ');
            p++;
            continue;
        }
        if (c == '&') {
            entity();
            continue;
        }
        if (c == '<') {
            tag();
            continue;
        }
        character(c);
        p++;
    }
    // The last paragraph needs no closing tag: what is still gathered is flushed in the style on
    // top of the stack before the ring is handed over.
    out.flush(styles.top());
    return out.finish();
}

void HtmlReader::character(char c) {
    started = true;
    if (!unicodesection()) {
        out.addbyte(c);
        return;
    }
    // Plain characters in a two-byte section are units like its entities.
    char unit[4];
    uint32_t n = 0;
    // n is the number of bytes written to unit. When the conversion gives less than one whole
    // unit, nothing is added.
    kstounicode(&c, 1, unit, sizeof unit, n, 0);
    if (n >= 2) {
        uint16_t u;
        std::memcpy(&u, unit, 2);
        out.addunit(u);
    }
}

void HtmlReader::code(uint32_t c) {
    started = true;
    if (unicodesection()) {
        // A code above 0xFFFF becomes a surrogate pair. For 0x1F600 the remainder is 0xF600, whose
        // upper bits give 0xD83D and whose lower ten bits give 0xDE00.
        if (c > 0xFFFF) {
            c -= 0x10000;
            out.addunit(uint16_t(0xD800 + (c >> 10)));
            out.addunit(uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.addunit(uint16_t(c));
        }
        return;
    }
    if (c < 256) {
        // Entity codes are Latin-1 here, while one-byte runs hold the engine's own set, hence the
        // table.
        out.addbyte(char(KScharsetin[c]));
        return;
    }
    // A character beyond Latin-1 that the engine's set has is that
    // character (as the writer gives it, so); any other outside a two-byte
    // section makes a Unicode run of its own.
    if (char h; ksenginechar(c, h)) {
        out.addbyte(h);
        return;
    }
    // The text before the character is flushed in its own style, then the character alone in a
    // copy with another charset. The style stack is not touched, so the text after it goes on as
    // before.
    out.flush(styles.top());
    KSImportStyle s = styles.top();
    uint8_t cs = c > 0xFFFF ? uint8_t(CHARSET_UNICODE) : kscharsetofchar(uint16_t(c));
    // The charset must not be 0 here, as 0 marks a one-byte run and the text added below is
    // two-byte units.
    s.charset = cs != 0 ? cs : uint8_t(CHARSET_UNICODE);
    if (c > 0xFFFF) {
        c -= 0x10000;
        out.addunit(uint16_t(0xD800 + (c >> 10)));
        out.addunit(uint16_t(0xDC00 + (c & 0x3FF)));
    } else {
        out.addunit(uint16_t(c));
    }
    out.flush(s);
}

void HtmlReader::entity() {
    const char* q = p + 1;
    // An ampersand before a space or at the end of the source is plain text, as in "a & b".
    if (q >= end || isspace(*q)) {
        character('&');
        p = q;
        return;
    }
    if (*q == '#') {
        const char* d = q + 1;
        uint32_t value = 0, digits = 0;
        // The loop takes at most eight digits, so value stays below 100000000 and cannot overflow.
        // The eighth is read only so that the test below can refuse the number.
        while (d < end && *d >= '0' && *d <= '9' && digits <= 7) {
            value = value * 10 + uint32_t(*d - '0');
            d++;
            digits++;
        }
        // The limit 0x10FFFF is the last Unicode code point, and the highest that code() can split
        // into a surrogate pair.
        if (digits == 0 || digits > 7 || d >= end || *d != ';' || value > 0x10FFFF) {
            // Not a character number: "&#" stays as text.
            character('&');
            character('#');
            p = q + 1;
            return;
        }
        code(value);
        p = d + 1;
        return;
    }
    const char* semi = q;
    while (semi < end && *semi != ';' && uint32_t(semi - q) <= MAX_NAME) semi++;
    uint16_t id;
    // The name is looked up as written, without lowering, because case tells entities apart. For
    // an unknown name only the ampersand is added and p goes just past it, so the name itself is
    // then read as ordinary text.
    if (semi >= end || *semi != ';' ||
        !kslookupname(entitytable().data(), uint32_t(entitytable().size()), KSString(q, uint32_t(semi - q)), id)) {
        character('&');
        p = q;
        return;
    }
    code(id);
    p = semi + 1;
}

// The flush comes first, so that the text gathered belongs to the paragraph being ended and takes
// the style in force at its end.
void HtmlReader::endparagraph() {
    out.flush(styles.top());
    out.endparagraph();
    linebreak = false;
    started = true;
}

void HtmlReader::tag() {
    const char* q = p + 1;
    if (q >= end || isspace(*q)) {
        character('<');
        p = q;
        return;
    }
    const char* close = static_cast<const char*>(std::memchr(q, '>', size_t(end - q)));
    // A tag that is never closed runs to the end of the source, and nothing after it is read as
    // text.
    const char* tagend = close ? close : end;
    // p is moved on before the tag is looked at, so every return below leaves the reader past it.
    // A tag with an unknown name is dropped this way, while the text around it stays.
    p = close ? close + 1 : end;
    if (*q == '!') return;
    bool closing = *q == '/';
    if (closing) q++;
    const char* name = q;
    while (q < tagend && !isspace(*q)) q++;
    uint32_t n = uint32_t(q - name);
    // The length is checked before the name is copied: lower holds MAX_NAME characters and no
    // terminator.
    if (n == 0 || n > MAX_NAME) return;
    char lower[MAX_NAME];
    for (uint32_t i = 0; i < n; i++) lower[i] = char(kstolower((unsigned char)name[i]));
    uint16_t id;
    if (!kslookupname(tagnames, uint32_t(std::size(tagnames)), KSString(lower, n), id)) return;
    if (isblock(id)) {
        blocktag(id, closing);
        return;
    }
    switch (id) {
    case T_P:
        if (!closing) {
            // The first p tag ends nothing, but it sets started, so the next one ends a paragraph
            // even if that one is empty. Thus an empty p element followed by one holding b gives
            // two paragraphs.
            if (started) {
                if (linebreak) out.droptrailingspace();
                endparagraph();
            }
            started = true;
        } else {
            // Whatever lies between a paragraph's end and the next tag is
            // the layout of the source.
            const char* next = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
            // This also swallows the line feed that ksexporthtml() puts between paragraphs, which
            // would otherwise be read as a space.
            p = next ? next : end;
        }
        return;
    case T_PRE: pre = !closing; return;
    case T_TITLE:
        if (closing) {
            // Taking the buffer removes the title from the field's text, whether or not the caller
            // wants a label.
            std::string t = out.takebuffer();
            if (label) *label = t;
        }
        return;
    case T_UL: case T_OL: case T_MENU: case T_DIR: case T_DL: return;
    case T_FONT: case T_A: case T_IMG: attributetag(id, closing, q, tagend); return;
    default:
        // Text read so far belongs to the style before this tag, so it is flushed before the stack
        // changes.
        out.flush(styles.top());
        styles.importstyles(id, tagstyle(id), closing);
        return;
    }
}

void HtmlReader::blocktag(uint16_t id, bool closing) {
    // Headings and block quotes are set off by an empty paragraph and carry a style; the other
    // block tags only break the line.
    bool spaced = isheading(id) || id == T_BLOCKQUOTE;
    // A closing tag with no text gathered ends no paragraph, but the style its opening tag put on
    // the stack must still come off.
    if (closing && out.buffer().empty()) {
        if (spaced) {
            out.flush(styles.top());
            styles.importstyles(id, tagstyle(id), true);
        }
        return;
    }
    if (started) {
        if (linebreak) out.droptrailingspace();
        endparagraph();
        // The second end makes the empty paragraph. The text a, a heading b and the text c become
        // five paragraphs: a, empty, b, empty, c.
        if (spaced) out.endparagraph();
    }
    started = true;
    // Only now does the style change, after endparagraph() has flushed the old text with the style
    // it was read in.
    if (spaced) styles.importstyles(id, tagstyle(id), closing);
}

// An attribute value with the entities a writer escapes decoded.
std::string attributevalue(const char* v, const char* e) {
    std::string s;
    while (v < e) {
        if (*v == '&') {
            const char* semi = static_cast<const char*>(std::memchr(v, ';', size_t(e - v)));
            // No escape looked for here is longer than this, so a stray ampersand does not reach
            // for a semicolon far behind it. An ampersand that starts no known escape is kept as
            // it is.
            if (semi && semi - v <= 8) {
                std::string name(v + 1, semi);
                int c = -1;
                if (name == "quot") c = '"';
                else if (name == "amp") c = '&';
                else if (name == "lt") c = '<';
                else if (name == "gt") c = '>';
                if (c >= 0) {
                    s.push_back(char(c));
                    // The decoded character is not looked at again, so an escaped ampersand
                    // followed by "lt;" gives the four characters of the escape and not a
                    // less-than sign.
                    v = semi + 1;
                    continue;
                }
            }
        }
        s.push_back(*v++);
    }
    return s;
}

void HtmlReader::attributetag(uint16_t id, bool closing, const char* a, const char* e) {
    // The text before the tag is flushed first, so that it takes none of the style, link or image
    // set below.
    out.flush(styles.top());
    KSImportStyle rec;
    bool anyattribute = false, lang = false, face = false;
    // A closing tag skips the loop, so attributes in it have no effect.
    while (!closing && a < e) {
        while (a < e && isspace(*a)) a++;
        const char* name = a;
        while (a < e && *a != '=' && !isspace(*a)) a++;
        std::string key(name, a);
        for (char& c : key) c = char(kstolower((unsigned char)c));
        while (a < e && isspace(*a)) a++;
        // A name without a value is passed over and does not count as an attribute, so an a tag
        // with nothing else still becomes a plain link below.
        if (a >= e || *a != '=') {
            if (a == name) a++;
            continue;
        }
        a++;
        while (a < e && isspace(*a)) a++;
        const char* v = a;
        const char* ve;
        if (a < e && *a == '"') {
            v = ++a;
            while (a < e && *a != '"') a++;
            ve = a;
            if (a < e) a++;
        } else {
            while (a < e && !isspace(*a)) a++;
            ve = a;
        }
        std::string value = attributevalue(v, ve);
        anyattribute = true;
        if (key == "face") {
            size_t comma = value.find(',');
            // A comma and a w at the end belong to the face name and are kept. Otherwise a comma
            // separates alternatives and only the first counts: "Arial,Helvetica" gives Arial.
            bool wide = value.size() >= 2 && value[value.size() - 2] == ',' &&
                        (value.back() == 'w' || value.back() == 'W');
            if (comma != std::string::npos && !wide) value.resize(comma);
            // Each string is allocated on its own because rec.face points at its characters:
            // growing the vector moves the pointers but not the strings.
            faces.push_back(std::make_unique<std::string>(value));
            rec.face = faces.back()->data();
            rec.facelength = uint16_t(std::min<size_t>(value.size(), 256));
            face = true;
        } else if (key == "size") {
            const char* s = value.c_str();
            bool relative = *s == '+' || *s == '-';
            char* after = nullptr;
            // What follows the number decides how it is read: "6pt" is 6 points and a bare "6" is
            // the HTML size 6, which is 20 points. A bare number above 7 is taken as points.
            long n = std::strtol(s, &after, 10);
            if (after == s) continue;
            bool points = std::strcmp(after, "pt") == 0;
            // Relative sizes count from 4: "+1" becomes 5 and gives 17 points, "-1" becomes 3 and
            // gives 12.
            if (relative) n += 4;
            if (points) {
                if (n > 0 && n <= UINT16_MAX) rec.size = uint16_t(n);
            } else if (n >= 0 && n <= 7) {
                rec.size = htmlsizes[n];
            } else if (n > 7 && n <= UINT16_MAX) {
                rec.size = uint16_t(n);
            }
        } else if (key == "color" || key == "bgcolor") {
            KSColor c;
            std::string cname;
            if (!ksparsecolor(KSString(value), c, cname)) continue;
            if (key == "color") {
                rec.textcolor = c;
                rec.hastextcolor = true;
            } else {
                rec.backcolor = c;
                rec.hasbackcolor = true;
            }
        } else if (key == "lang") {
            uint16_t cs = 0;
            if (!kslookupname(languages, uint32_t(std::size(languages)), KSString(value), cs)) cs = 0;
            rec.charset = uint8_t(cs);
            lang = true;
        } else if (key == "src") {
            out.imagesource = value;
            out.hasimagesource = true;
            // The style is put on the stack for just one character. The space stands for the
            // image, the flush makes it a run that takes the source set above, and then the style
            // comes off again.
            styles.importstyles(id, rec, false);
            character(' ');
            out.flush(styles.top());
            styles.importstyles(id, rec, true);
        } else if (key == "href" || key == "name") {
            out.linktext = value;
            out.haslinktext = true;
            // The href form sets the link style and the name form does not. The writer uses that
            // same style bit to choose between the two.
            if (key == "href") rec.style |= S_LINK;
        }
    }
    // A face named without a language returns to one-byte text, even inside a two-byte section.
    if (face && !lang) rec.charset = 0;
    // An a tag without attributes is how the writer marks a run that has the link style but no
    // link text.
    if (id == T_A && !anyattribute) rec.style |= S_LINK;
    // An image is one character: it opens nothing that a close would end.
    if (id == T_IMG) return;
    styles.importstyles(id, rec, closing);
}

// ---- the writer ---------------------------------------------------------------------------

// Elements in the order they open inside a font element.
enum Element : uint8_t { E_FONT, E_EXPANDED, E_CONDENSED, E_THREEDBOX, E_BOX, E_U, E_A, E_STRIKE, E_B, E_I, E_SHIFT };
const char* const elementnames[] = {"font", "expanded", "condensed", "threedbox", "box", "u",
                                    "a",    "strike",   "b",         "i"};

bool haselement(uint16_t style, Element e) {
    switch (e) {
    // The whole four bits are compared, since the bits of S_CONDENSED (0x30) are all contained in
    // S_EXPANDED (0x70) and a test of single bits would take expanded text for condensed.
    case E_EXPANDED: return ((style >> 4) & 0xF) == 7;
    case E_CONDENSED: return ((style >> 4) & 0xF) == 3;
    case E_THREEDBOX: return (style & S_THREEDBOX) != 0;
    case E_BOX: return (style & S_BOX) != 0;
    case E_U: return (style & S_UNDERLINE) != 0;
    case E_A: return (style & S_LINK) != 0;
    case E_STRIKE: return (style & S_STRIKEOUT) != 0;
    case E_B: return (style & 0xF) == 7;
    case E_I: return (style & S_ITALIC) != 0;
    default: return false;
    }
}

void escapeattribute(const std::string& v, std::string& out) {
    for (char c : v) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
}

// The longest code, 1114111, takes ten characters with its signs, so the buffer is large enough.
void writecode(uint32_t c, std::string& out) {
    char b[16];
    std::snprintf(b, sizeof b, "&#%u;", c);
    out += b;
}

void writebyte(unsigned char h, std::string& out) {
    unsigned char c = KScharsetout[h];
    if (h >= 128 && (c < 32 || (c >= 127 && c < 160))) {
        // A character Latin-1 lacks (the translation gives it a control
        // code's place): its Unicode value, which reads back as itself.
        char b = char(h), unit[4];
        uint32_t n = 0;
        kstounicode(&b, 1, unit, sizeof unit, n, 0);
        // The translated code stands in when the conversion gives no whole unit.
        uint16_t u = c;
        if (n >= 2) std::memcpy(&u, unit, 2);
        writecode(u, out);
    } else if (c < 32 || (c >= 127 && c < 160)) writecode(c, out);
    else if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c >= 160) {
        out.push_back('&');
        out += latin1names[c - 160];
        out.push_back(';');
    } else {
        out.push_back(char(h));
    }
}

// Case is ignored, so runs whose face names differ only in case share one font element.
bool sameface(const std::string& a, const std::string& b) { return KSString(a).equalsnocase(KSString(b)); }

struct FontElement {
    bool open = false;
    std::string face;
    uint16_t size = 0;
    uint8_t charset = 0;
    bool hascolor = false, hasbackcolor = false;
    KSColor color, backcolor;
};

bool samefont(const FontElement& a, const FontElement& b) {
    auto same = [](const KSColor& x, const KSColor& y) {
        // Only the upper eight bits are compared because writecolor() writes no more than these:
        // 0x12FF and 0x1200 both come out as 12, and a new element between them would change
        // nothing.
        return x.red >> 8 == y.red >> 8 && x.green >> 8 == y.green >> 8 && x.blue >> 8 == y.blue >> 8;
    };
    return sameface(a.face, b.face) && a.size == b.size && a.charset == b.charset && a.hascolor == b.hascolor &&
           a.hasbackcolor == b.hasbackcolor && (!a.hascolor || same(a.color, b.color)) &&
           (!a.hasbackcolor || same(a.backcolor, b.backcolor));
}

void writecolor(const char* attr, const KSColor& c, std::string& out) {
    char b[32];
    std::snprintf(b, sizeof b, " %s=\"#%02X%02X%02X\"", attr, c.red >> 8, c.green >> 8, c.blue >> 8);
    out += b;
}

// Writes one paragraph's runs: elements open in a stack, so that every
// close matches the latest open.
void exporthtmlparagraph(KSParagraph& para, const KSRunFont& base, std::string& out) {
    // An empty paragraph has no runs to write; ksexporthtml() still puts its p element around it,
    // so the line is kept.
    if (para.gettextlength() == 0) return;
    std::vector<Element> open;
    FontElement font;
    int16_t shift = 0;
    auto closeto = [&](size_t depth) {
        while (open.size() > depth) {
            Element e = open.back();
            open.pop_back();
            // The sign of the shift picks the closing tag, so shift may be reset to 0 only after
            // the tag is written.
            if (e == E_SHIFT) out += shift > 0 ? "</sub>" : "</sup>";
            else {
                out += "</";
                out += elementnames[e];
                out += '>';
            }
            if (e == E_FONT) font.open = false;
            if (e == E_SHIFT) shift = 0;
        }
    };
    // Gives the place of an element in the stack, or SIZE_MAX when it is not open.
    auto depthof = [&](Element e) -> size_t {
        for (size_t i = 0; i < open.size(); i++)
            if (open[i] == e) return i;
        return SIZE_MAX;
    };
    const char* text = para.gettext();
    for (KSBlock* b : ksringsnapshot(para.getblocks())) {
        uint16_t from = b->getindex();
        uint32_t to = std::min<uint32_t>(uint32_t(from) + b->getbytelength(), para.gettextlength());
        if (from >= to) continue;
        KSRunFont rf = ksrunfont(*b, base);
        const std::string* link = b->getlinktext();
        uint16_t style = rf.style;
        // A run with link text gets an a element of its own below. Without the bit here no plain a
        // element is opened around it, and one left open by the run before is closed. rf.style
        // keeps the bit for the choice between href and name.
        if (link) style &= uint16_t(~S_LINK);
        int16_t newshift = 0;
        b->getshift(newshift);
        FontElement want;
        // A run font without a face (an empty name, or only a charset) is
        // drawn in the owner's face: it names none, as face="" would read
        // back as no face at all.
        want.face = rf.face.empty() ? base.face : rf.face;
        want.size = rf.size;
        want.charset = rf.charset;
        want.hascolor = b->getcolor(want.color);
        want.hasbackcolor = b->getbackcolor(want.backcolor);
        // Only what differs from the owner's font is written, so a run in the field's own font
        // needs no font element.
        bool needfont = !(sameface(want.face, base.face) && want.size == base.size && !want.hascolor &&
                          !want.hasbackcolor && want.charset == base.charset);
        // The shift element is the innermost.
        if (newshift != shift) {
            size_t d = depthof(E_SHIFT);
            if (d != SIZE_MAX) closeto(d);
        }
        // Style elements the run lacks, and everything opened inside them.
        size_t cut = open.size();
        for (size_t i = 0; i < open.size(); i++) {
            Element e = open[i];
            if (e != E_FONT && e != E_SHIFT && (!haselement(style, e) || haselement(base.style, e))) {
                cut = i;
                break;
            }
        }
        // After a bold italic x, a y that is only italic closes both elements, since italic lies
        // inside bold, and the loop below opens italic again for y.
        closeto(cut);
        if (font.open && (!needfont || !samefont(font, want))) closeto(depthof(E_FONT));
        if (needfont && !font.open) {
            // A font element opened inside style elements would have to close
            // before them: close those first so that it stays outermost.
            closeto(0);
            out += "<font";
            if (!sameface(want.face, base.face)) {
                out += " face=\"";
                escapeattribute(want.face, out);
                out += '"';
            }
            if (want.size != base.size) {
                char sz[24];
                // A bare number up to 7 would be read back as an HTML size, so small sizes carry
                // the unit: 6 is written as "6pt", where "6" would come back as 20 points.
                if (want.size < 8) std::snprintf(sz, sizeof sz, " size=\"%upt\"", want.size);
                else std::snprintf(sz, sizeof sz, " size=\"%u\"", want.size);
                out += sz;
            }
            if (want.charset != base.charset) {
                out += " lang=\"";
                out += languagenames[want.charset < 19 ? want.charset : 0];
                out += '"';
            }
            if (want.hascolor) writecolor("color", want.color, out);
            if (want.hasbackcolor) writecolor("bgcolor", want.backcolor, out);
            out += '>';
            font = want;
            font.open = true;
            open.push_back(E_FONT);
        }
        for (Element e : {E_EXPANDED, E_CONDENSED, E_THREEDBOX, E_BOX, E_U, E_A, E_STRIKE, E_B, E_I}) {
            // A style the owner's font already has is not written, nor is an element that is still
            // open from the run before.
            if (!haselement(style, e) || haselement(base.style, e) || depthof(e) != SIZE_MAX) continue;
            out += '<';
            out += elementnames[e];
            out += '>';
            open.push_back(e);
        }
        if (newshift != 0 && depthof(E_SHIFT) == SIZE_MAX) {
            // Only the direction is written, not the amount: the reader gives each sub a shift of
            // 4 and each sup one of -4.
            out += newshift > 0 ? "<sub>" : "<sup>";
            open.push_back(E_SHIFT);
            shift = newshift;
        }
        if (link) {
            out += (rf.style & S_LINK) ? "<a href=\"" : "<a name=\"";
            escapeattribute(*link, out);
            out += "\">";
        }
        // For an image run its source is written and not its text; the reader puts a space in that
        // place again.
        if (const std::string* image = b->getimagesource()) {
            out += "<img src=\"";
            escapeattribute(*image, out);
            out += "\">";
        } else if (b->isunicode()) {
            // Every two-byte unit is written as a number, even a plain letter: A becomes 65. An
            // odd byte at the end of the run is left out.
            for (uint32_t i = from; i + 1 < to; i += 2) {
                uint16_t u;
                std::memcpy(&u, text + i, 2);
                uint32_t c = u;
                if (u >= 0xD800 && u < 0xDC00 && i + 3 < to) {
                    uint16_t low;
                    std::memcpy(&low, text + i + 2, 2);
                    if (low >= 0xDC00 && low < 0xE000) {
                        // The reverse of the split in code(): 0xD83D and 0xDE00 give 0x1F600. A
                        // surrogate without its partner is written as its own number.
                        c = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (low - 0xDC00);
                        i += 2;
                    }
                }
                writecode(c, out);
            }
        } else {
            for (uint32_t i = from; i < to; i++) writebyte((unsigned char)text[i], out);
        }
        if (link) out += "</a>";
    }
    // All elements end with the paragraph, so none reaches across the closing p tag and the next
    // paragraph starts with an empty stack.
    closeto(0);
}

}  // namespace

// The label is set only when a closing title tag is read; otherwise it keeps what it held. It may
// be null.
KSParagraph* ksimporthtml(KSString text, KSTextOwner* owner, std::string* label) {
    HtmlReader reader(text, owner, label);
    return reader.read();
}

void ksexporthtml(KSParagraph* first, KSParagraph* last, std::string& out) {
    if (!first) return;
    // The font of the first paragraph's owner is the base for the whole range, and the runs are
    // written as differences from it.
    KSRunFont base = ksownerfont(first->getowner());
    bool any = false;
    kseachparagraph(first, last, [&](KSParagraph& p) {
        // The line feed goes between paragraphs and not after the last one.
        if (any) out.push_back('\n');
        any = true;
        out += "<p>";
        exporthtmlparagraph(p, base, out);
        out += "</p>";
    });
}

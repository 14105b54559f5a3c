// The plain forms of a field's text: one-byte text, UTF-16 text (the
// unicodeText property) and Mac styled text, which is one-byte text with a
// TextEdit style table; and the clipboard's conversions between them and
// the paragraphs it holds.
#include <algorithm>
#include <cstring>

#include "field/block.h"
#include "field/field.h"
#include "field/paragraph.h"
#include "field/textformats.h"
#include "field/textowner.h"
#include "object/stream.h"
#include "object/transfer.h"
#include "script/textconvert.h"

namespace {

// Converts a field's paragraphs to and from flat text, either one-byte or UTF-16, and to and from
// a binary style table that accompanies the one-byte form. Exporters walk paragraphs and their
// runs and append to a string. Importers feed characters to a KSTextBuilder, flush it whenever the
// style or charset changes, end a paragraph at each line feed and take the result from finish().
// Style offsets are byte positions in the exported text, so ksexporttext and ksexportstyled must
// count separators and run widths alike. The hooks at the end choose a converter by clipboard kind
// and work without an owner.
constexpr uint16_t UNIT_LF = 10;
// Stands in for a surrogate that has no partner, so that broken UTF-16 still yields a valid
// character.
constexpr uint16_t REPLACEMENT = 0xFFFD;
// Bytes per table entry: start at 0 (4 bytes), height at 4, ascent at 6, family at 8, face at 10,
// a filler byte at 11, size at 12, then red, green and blue at 14, 16 and 18. The export's writes
// and the import's offsets must both keep to this.
constexpr size_t STYLE_ENTRY = 20;
// The table starts with a 16-bit count, so this is the largest number of entries it can state.
constexpr uint32_t MAX_STYLE_ENTRIES = 65535;

// Face bits of a style-scrap entry.
constexpr uint8_t SF_BOLD = 1;
constexpr uint8_t SF_ITALIC = 2;
constexpr uint8_t SF_UNDERLINE = 4;
constexpr uint8_t SF_CONDENSE = 32;
constexpr uint8_t SF_EXTEND = 64;

struct Family {
    int16_t number;
    const char* name;
};
const Family families[] = {{3, "Geneva"}, {4, "Monaco"}, {20, "Times"}, {21, "Helvetica"}, {22, "Courier"}};

// Reads through memcpy because the data may start at an odd address. The unit is taken in host
// byte order, and the caller must have checked that two bytes are there.
uint16_t unitat(const char* s) {
    uint16_t u;
    std::memcpy(&u, s, 2);
    return u;
}

bool ishigh(uint16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool islow(uint16_t u) { return u >= 0xDC00 && u < 0xE000; }

}  // namespace

// Gives null for a number outside the list; ksimportstyled then leaves the run without a face
// name.
const char* ksfamilyname(int16_t family) {
    for (const Family& f : families)
        if (f.number == family) return f.name;
    return nullptr;
}

// The name need not end in a 0 byte, so the lengths are compared first and a mere prefix does not
// match. Case is ignored. An unlisted face gives 0, which ksfamilyname maps to no name, so such a
// face does not survive export and import.
int16_t ksfamilynumber(const char* name, uint32_t length) {
    for (const Family& f : families)
        if (std::strlen(f.name) == length && KSString(name, length).equalsnocase(KSString(f.name))) return f.number;
    return 0;
}

// ---- text -----------------------------------------------------------------------------------

void ksexporttext(KSParagraph* first, KSParagraph* last, bool unicode, std::string& out) {
    // Line feeds go between paragraphs, not after the last: two paragraphs "a" and "b" give
    // "a\nb".
    bool any = false;
    kseachparagraph(first, last, [&](KSParagraph& p) {
        if (any) {
            if (unicode) {
                char lf[2];
                std::memcpy(lf, &UNIT_LF, 2);
                out.append(lf, 2);
            } else {
                out.push_back('\n');
            }
        }
        any = true;
        p.copytext(out, unicode);
    });
}

// Empty two-byte runs don't count, as they add no characters that one-byte text would lose.
bool kshasunicode(KSParagraph* first, KSParagraph* last) {
    bool found = false;
    kseachparagraph(first, last, [&](KSParagraph& p) {
        for (KSBlock* b : ksringsnapshot(p.getblocks()))
            if (b->isunicode() && b->getbytelength() != 0) found = true;
    });
    return found;
}

KSParagraph* kstexttoparagraphs(KSString text, KSTextOwner* owner, bool unicode) {
    KSTextBuilder out(owner);
    KSImportStyle style = ksbaseimportstyle(owner);
    const uint8_t ownercharset = ksownercharset(owner);
    // The charset of the text collected since the last flush (255: none yet).
    uint8_t current = 255;
    auto flushas = [&](uint8_t cs) {
        KSImportStyle s = style;
        // The 255 marker must not reach a run, so it becomes charset 0. The owner's charset in the
        // base style is replaced here in either case.
        s.charset = cs == 255 ? 0 : cs;
        out.flush(s);
    };
    const char* s = text.ptr ? text.ptr : "";
    if (!unicode) {
        for (uint32_t i = 0; i < text.length && s[i] != '\0'; i++) {
            if (s[i] == '\n') {
                // Text has to be flushed before its paragraph ends: endparagraph() styles only
                // recorded stretches and then empties the buffer. On an empty line the flush does
                // nothing.
                flushas(0);
                out.endparagraph();
                continue;
            }
            out.addbyte(s[i]);
        }
        flushas(0);
        return out.finish();
    }
    // An odd last byte is no unit.
    uint32_t n = text.length / 2;
    for (uint32_t i = 0; i < n; i++) {
        uint16_t u = unitat(s + 2 * i);
        if (u == 0) break;
        if (u == UNIT_LF) {
            // The charset carries over the line feed, so the next paragraph starts in the same
            // one.
            flushas(current);
            out.endparagraph();
            continue;
        }
        bool pair = false;
        // The bound on i + 1 keeps a high surrogate at the very end from reading past the text; it
        // is replaced like any other lone one.
        if (ishigh(u) && i + 1 < n && islow(unitat(s + 2 * i + 2))) pair = true;
        else if (ishigh(u) || islow(u)) u = REPLACEMENT;
        // Filled by kshostchar below, and used only when need ends up 0, which requires that call
        // to have succeeded.
        char host = 0;
        uint8_t need = pair ? uint8_t(CHARSET_UNICODE) : kscharsetofchar(u);
        // A Latin-1 character the host's set lacks keeps its unit.
        if (need == 0 && !kshostchar(u, host))
            need = current != 0 && current != 255 ? current : uint8_t(CHARSET_UNICODE);
        // With a two-byte owner, plain characters join the two-byte run instead of splitting it.
        // Take "A", a character of the owner's charset, "B": all three land in one run. With a
        // one-byte owner the same text makes three runs.
        if (need == 0) {
            if (ownercharset != 0) need = current == 0 || current == 255 ? ownercharset : current;
            else if (pair) need = CHARSET_UNICODE;
        } else if (pair && current != 0 && current != 255) {
            // A surrogate pair inside a two-byte run stays in that run's charset rather than
            // opening a new run.
            need = current;
        }
        // What was collected belongs to the old charset, so it is flushed before the first
        // character of the new one is added.
        if (need != current) {
            if (current != 255) flushas(current);
            current = need;
        }
        if (need == 0) {
            out.addbyte(host);
        } else {
            out.addunit(u);
            // The increment consumes the low surrogate, so the loop does not meet it again as a
            // lone one.
            if (pair) out.addunit(unitat(s + 2 * (++i)));
        }
    }
    flushas(current);
    return out.finish();
}

// Unlike kstexttoparagraphs, this decides each character by itself: one the engine's set has
// becomes one byte even in the middle of two-byte text, and the owner's charset plays no part in
// the choice.
KSParagraph* ksforeigntoparagraphs(KSString units, KSTextOwner* owner) {
    KSTextBuilder out(owner);
    KSImportStyle style = ksbaseimportstyle(owner);
    uint8_t current = 0;
    auto flushas = [&](uint8_t cs) {
        KSImportStyle s = style;
        s.charset = cs;
        out.flush(s);
    };
    const char* s = units.ptr ? units.ptr : "";
    uint32_t n = units.length / 2;
    for (uint32_t i = 0; i < n; i++) {
        uint16_t u = unitat(s + 2 * i);
        if (u == 0) break;
        if (u == UNIT_LF) {
            flushas(current);
            out.endparagraph();
            continue;
        }
        bool pair = ishigh(u) && i + 1 < n && islow(unitat(s + 2 * i + 2));
        if (!pair && (ishigh(u) || islow(u))) u = REPLACEMENT;
        // The engine's own character when its set has one.
        char host = 0;
        bool own = !pair && ksenginechar(u, host);
        uint8_t need = own ? 0 : pair ? uint8_t(CHARSET_UNICODE) : kscharsetofchar(u);
        // Charset 0 would mean one-byte text, but the engine's set has no byte for this character,
        // so it is kept as a Unicode unit.
        if (!own && need == 0) need = CHARSET_UNICODE;
        if (need != current) {
            flushas(current);
            current = need;
        }
        if (own) {
            out.addbyte(host);
        } else {
            out.addunit(u);
            if (pair) out.addunit(unitat(s + 2 * (++i)));
        }
    }
    flushas(current);
    return out.finish();
}

// ---- styled text ----------------------------------------------------------------------------

void ksexportstyled(KSParagraph* first, KSParagraph* last, bool unicode, std::string& out) {
    struct Entry {
        uint32_t start;
        int16_t height, ascent, family;
        uint8_t face;
        int16_t size;
        uint16_t red, green, blue;
    };
    std::vector<Entry> entries;
    KSTextOwner* owner = first ? first->getowner() : nullptr;
    // The fallback for runs without a font of their own; ksrunfont then returns it whole.
    KSRunFont base = ksownerfont(owner);
    KSFont* parentfont = nullptr;
    if (owner) {
        const char* name;
        uint16_t size, style;
        owner->getfontattrs(name, size, style, parentfont);
    }
    uint32_t offset = 0;
    bool any = false;
    kseachparagraph(first, last, [&](KSParagraph& p) {
        // Counts the line feed ksexporttext puts between paragraphs; without it the starts in
        // later paragraphs would drift.
        if (any) offset += unicode ? 2 : 1;
        any = true;
        for (KSBlock* b : ksringsnapshot(p.getblocks())) {
            uint32_t n = std::min<uint32_t>(uint32_t(b->getindex()) + b->getbytelength(), p.gettextlength());
            // Turns the clipped end back into a length, with a guard so that a run starting past
            // the text's end gives 0 instead of wrapping round.
            n = n > b->getindex() ? n - b->getindex() : 0;
            if (n == 0) continue;
            // Where the run's text lands in the exported text: a run of the
            // other kind changes width on the way.
            uint32_t exported = b->isunicode() ? (unicode ? n & ~1u : n / 2) : (unicode ? n * 2 : n);
            KSRunFont f = ksrunfont(*b, base);
            KSFont* font = b->getfontstruct(parentfont);
            // Zeroed, so a run without a colour of its own is written as 0, 0, 0.
            Entry e{};
            e.start = offset;
            e.ascent = int16_t(ksfontascent(font));
            e.height = int16_t(ksfontascent(font) + ksfontdescent(font));
            e.family = ksfamilynumber(f.face.data(), uint32_t(f.face.size()));
            uint16_t facebits = ksfacefromstyle(f.style);
            e.face = uint8_t(facebits & 0xFF);
            // Underline is taken from the style word directly and added to whatever
            // ksfacefromstyle returned.
            if (f.style & 0x1000) e.face |= SF_UNDERLINE;
            e.size = int16_t(f.size);
            KSColor c;
            if (b->getcolor(c)) {
                e.red = c.red;
                e.green = c.green;
                e.blue = c.blue;
            }
            // Past the table's limit the last entry covers the rest.
            if (entries.size() < MAX_STYLE_ENTRIES) entries.push_back(e);
            offset += exported;
        }
    });
    uint16_t count = uint16_t(entries.size());
    auto put16 = [&out](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    put16(count);
    // Written field by field because the struct has padding of its own; the table needs exactly
    // STYLE_ENTRY bytes per entry, in host byte order.
    for (const Entry& e : entries) {
        out.append(reinterpret_cast<const char*>(&e.start), 4);
        put16(uint16_t(e.height));
        put16(uint16_t(e.ascent));
        put16(uint16_t(e.family));
        out.push_back(char(e.face));
        out.push_back('\0');
        put16(uint16_t(e.size));
        put16(e.red);
        put16(e.green);
        put16(e.blue);
    }
}

KSParagraph* ksimportstyled(KSString text, KSString styles, KSTextOwner* owner, bool unicode) {
    // For UTF-16 text the style table is ignored and only the characters are imported.
    if (unicode) return kstexttoparagraphs(text, owner, true);
    struct Entry {
        uint32_t start;
        KSImportStyle style;
    };
    std::vector<Entry> entries;
    const char* t = styles.ptr ? styles.ptr : "";
    uint32_t declared = 0;
    if (styles.length >= 2) declared = unitat(t);
    uint32_t present = styles.length >= 2 ? uint32_t((styles.length - 2) / STYLE_ENTRY) : 0;
    // The declared count is not relied on alone: a table of 45 bytes that declares 5 entries holds
    // (45 - 2) / 20 = 2 whole ones, and only those are read.
    uint32_t count = std::min(declared, present);
    // Only the text before a 0 byte is read.
    uint32_t length = 0;
    while (length < text.length && text.ptr[length] != '\0') length++;
    for (uint32_t i = 0; i < count; i++) {
        const char* e = t + 2 + size_t(i) * STYLE_ENTRY;
        uint32_t start;
        std::memcpy(&start, e, 4);
        // Starts past the text or going back are no runs.
        if (start > length || (!entries.empty() && start < entries.back().start)) continue;
        // Height and ascent, at offsets 4 and 6, are passed over; they follow from the font.
        int16_t family, size;
        std::memcpy(&family, e + 8, 2);
        uint8_t face = uint8_t(e[10]);
        std::memcpy(&size, e + 12, 2);
        KSImportStyle s;
        if (const char* name = ksfamilyname(family)) {
            s.face = name;
            s.facelength = uint16_t(std::strlen(name));
        }
        s.charset = 0;
        if (size > 0) s.size = uint16_t(size);
        // Bits left out here are filled in by the builder's apply(): italic alone, 0x100, becomes
        // 0x155. When condense and extend are both set, 0x30 | 0x70 gives 0x70, so extend wins.
        if (face & SF_ITALIC) s.style |= 0x100;
        if (face & SF_BOLD) s.style |= 0x7;
        if (face & SF_CONDENSE) s.style |= 0x30;
        if (face & SF_EXTEND) s.style |= 0x70;
        if (face & SF_UNDERLINE) s.style |= 0x1000;
        std::memcpy(&s.textcolor.red, e + 14, 2);
        std::memcpy(&s.textcolor.green, e + 16, 2);
        std::memcpy(&s.textcolor.blue, e + 18, 2);
        s.textcolor.flags = 7;
        // Set for every entry, so 0, 0, 0 comes in as an explicit black and not as "no colour".
        s.hastextcolor = true;
        // When two entries share a start the later one replaces the earlier. Starts in the list
        // are therefore strictly rising, which the loop below needs to find each of them.
        if (!entries.empty() && entries.back().start == start) entries.back().style = s;
        else entries.push_back({start, s});
    }
    KSTextBuilder out(owner);
    // Styles the text that comes before the first entry, or all of it when the table has none.
    KSImportStyle plain;
    plain.charset = 0;
    size_t next = 0;
    // Points into entries, which must not grow from here on.
    const KSImportStyle* current = &plain;
    // Runs in step with the table's offsets, line feeds included. For "abcd" with entries at 0 and
    // 2, "ab" is flushed in the first style when i reaches 2 and "cd" in the second after the
    // loop.
    for (uint32_t i = 0; i <= length; i++) {
        while (next < entries.size() && entries[next].start == i) {
            out.flush(*current);
            current = &entries[next++].style;
        }
        if (i == length) break;
        if (text.ptr[i] == '\n') {
            // The current style stays in force across the line feed until the next entry starts.
            out.flush(*current);
            out.endparagraph();
            continue;
        }
        out.addbyte(text.ptr[i]);
    }
    out.flush(*current);
    return out.finish();
}

// ---- the clipboard's conversions --------------------------------------------------------------

namespace {

// The styled flavour as one piece of data: the text's length (u32, host
// order), the text, then the style table.
void packstyled(const std::string& text, const std::string& table, std::string& out) {
    uint32_t n = uint32_t(text.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    out += text;
    out += table;
}

KSDLlist* importtext(uint32_t kind, KSString data) {
    switch (kind) {
    case TK_HTML: return ksimporthtml(data, nullptr, nullptr);
    case TK_RTF: return ksimportrtf(data, nullptr);
    case TK_UNICODE: return kstexttoparagraphs(data, nullptr, true);
    case TK_STYLED: {
        uint32_t n = 0;
        if (data.length >= 4) std::memcpy(&n, data.ptr, 4);
        // The order of the tests matters: below 4 bytes the subtraction would wrap. If the stated
        // length doesn't fit, the whole data is read as plain one-byte text. Otherwise, with n =
        // 5, the text is bytes 4 to 8 and the table starts at 9.
        if (data.length < 4 || n > data.length - 4) return kstexttoparagraphs(data, nullptr, false);
        return ksimportstyled(KSString(data.ptr + 4, n), KSString(data.ptr + 4 + n, data.length - 4 - n), nullptr,
                              false);
    }
    default: return kstexttoparagraphs(data, nullptr, false);
    }
}

bool exporttext(KSDLlist* list, uint32_t kind, std::string& out) {
    auto* first = static_cast<KSParagraph*>(list);
    out.clear();
    switch (kind) {
    case TK_HTML: ksexporthtml(first, nullptr, out); return true;
    case TK_RTF: ksexportrtf(first, nullptr, out); return true;
    case TK_UNICODE:
        // Without two-byte text the kind is declined: the result is false and out stays empty.
        if (!kshasunicode(first, nullptr)) return false;
        ksexporttext(first, nullptr, true, out);
        return true;
    case TK_STYLED: {
        std::string text, table;
        ksexporttext(first, nullptr, false, text);
        // Must use the same unicode flag as the text export above, since the table's starts are
        // offsets into that text.
        ksexportstyled(first, nullptr, false, table);
        packstyled(text, table, out);
        return true;
    }
    case TK_TEXT: ksexporttext(first, nullptr, false, out); return true;
    default: return false;
    }
}

// Paragraphs belong to the field that owns them and to everything that
// holds that field.
bool textbelongsto(KSDLlist* list, KSObject* o) {
    // The cast gives null when the paragraph has no owner or one that is not a field, and the
    // answer is then false. The list must hold at least one paragraph.
    auto* f = dynamic_cast<KSField*>(static_cast<KSParagraph*>(list)->getowner());
    for (KSObject* p = f; p; p = p->getparent())
        if (p == o) return true;
    return false;
}

}  // namespace

void ksinstallstyledtexthooks() {
    KStransferhooks.importtext = importtext;
    // The hook passes only the units, so the wrapper supplies the null owner.
    KStransferhooks.importforeign = [](KSString units) -> KSDLlist* { return ksforeigntoparagraphs(units, nullptr); };
    KStransferhooks.exporttext = exporttext;
    KStransferhooks.textbelongsto = textbelongsto;
}

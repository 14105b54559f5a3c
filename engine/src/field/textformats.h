// The styled-text formats of a field's paragraphs: HTML-like text, RTF,
// one-byte and UTF-16 text, and Mac styled text (one-byte text with a
// TextEdit style table). Each importer builds a new ring of paragraphs for
// an owner (the field whose font is the base style; null for none) that
// the caller owns; each exporter writes a ring, or the part of it from
// first to last, into a byte string.
//
// The importers share a style stack (what the tags or groups open so far)
// and a text builder that collects a paragraph's bytes and the styled
// stretches, and applies the styles as run attributes when the paragraph
// ends. Outside input never fails: what cannot be read is skipped or kept
// as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "field/paragraph.h"
#include "object/textattrs.h"
#include "script/kstring.h"

class KSTextOwner;

// ---- the style stack ----

// The deepest a stack of opened styles grows; deeper opens are ignored,
// and so are the closes that match them.
constexpr uint16_t KS_STYLE_DEPTH = 10;

class KSStyleStack {
public:
    explicit KSStyleStack(const KSImportStyle& base);
    // Opening: pushes a level for the tag whose style is the one below with
    // record merged in. Closing: removes the nearest level of the tag (a
    // close that matches an ignored open only uses that up); the levels
    // above it are made again from their own records.
    void importstyles(uint16_t tag, const KSImportStyle& record, bool closing);
    const KSImportStyle& top() const { return levels[depth].current; }
    // Changes the top level in place (RTF formatting words inside a group).
    void mergetop(const KSImportStyle& record, bool clear);
    uint16_t getdepth() const { return depth; }

private:
    struct Level {
        KSImportStyle current;
        KSImportStyle own;
        uint16_t tag = 0;
    };
    Level levels[KS_STYLE_DEPTH + 1];
    uint16_t depth = 0;
    // Opens refused at full depth, per tag.
    std::vector<uint32_t> ignored;
};

// ---- the paragraph builder ----

// Style words as the importers add them: the weight and expansion alone,
// so that bold and condensed together stay both (the applier fills in a
// medium weight and a normal width where none is set).
constexpr uint16_t S_BOLD = 0x7;
constexpr uint16_t S_ITALIC = 0x100;
constexpr uint16_t S_UNDERLINE = 0x1000;
constexpr uint16_t S_STRIKEOUT = 0x2000;

class KSBlock;

class KSTextBuilder {
public:
    explicit KSTextBuilder(KSTextOwner* owner);
    ~KSTextBuilder();
    KSTextBuilder(const KSTextBuilder&) = delete;
    KSTextBuilder& operator=(const KSTextBuilder&) = delete;

    // Collects a byte or a UTF-16 unit (host order) of the current
    // paragraph; past the paragraph limit the rest is dropped and the
    // result says "text truncated" once the import ends.
    void addbyte(char c);
    void addunit(uint16_t unit);
    // Bytes collected in the current paragraph, and since the last flush.
    const std::string& buffer() const { return text; }
    bool hasunflushed() const { return text.size() > flushed; }
    // Removes a last byte that is a space (nothing when it was flushed).
    void droptrailingspace();
    // The bytes collected since the last flush take the style (and the
    // pending link text or image source, which are used up by it).
    void flush(const KSImportStyle& style);
    // The collected bytes become a paragraph and a new one begins.
    void endparagraph();
    // Ends the last paragraph and hands over the ring (never empty).
    KSParagraph* finish();
    // Takes the bytes of the current paragraph out, with their styles (the
    // text of a title element).
    std::string takebuffer();

    // Waiting for the next flush: a link text and an image source.
    std::string linktext;
    bool haslinktext = false;
    std::string imagesource;
    bool hasimagesource = false;

    KSTextOwner* getowner() const { return owner; }

private:
    struct Stretch {
        uint32_t from;
        uint32_t to;
        KSImportStyle style;
        std::string linktext;
        std::string imagesource;
        bool haslinktext;
        bool hasimagesource;
    };
    void apply(KSBlock& run, const Stretch& s);

    KSTextOwner* owner;
    KSParagraph* ring = nullptr;
    std::string text;
    size_t flushed = 0;
    std::vector<Stretch> stretches;
    bool truncated = false;
};

// The host character for a UTF-16 unit below 256, when the host's set has
// one that converts back to the same unit; false otherwise (the unit then
// needs a Unicode run).
bool kshostchar(uint16_t unit, char& c);

// The base style of an import: the owner's font charset when it has one.
KSImportStyle ksbaseimportstyle(KSTextOwner* owner);
// The engine charset of the owner's font (0 without one).
uint8_t ksownercharset(KSTextOwner* owner);

// ---- what the exporters share ----

// The owner's font, and each run's: face up to its first comma, size,
// style word and engine charset.
struct KSRunFont {
    std::string face;
    uint16_t size = 0;
    uint16_t style = 0;
    uint8_t charset = 0;
};
KSRunFont ksownerfont(KSTextOwner* owner);
// The run's own font, else the owner's (the paragraph is open).
KSRunFont ksrunfont(KSBlock& run, const KSRunFont& owner);
// Calls each for the paragraphs from first to last (null: to the end of
// the ring), each opened around the call.
template <class F> void kseachparagraph(KSParagraph* first, KSParagraph* last, F each) {
    if (!first) return;
    KSParagraph* p = first;
    for (;;) {
        KSParagraph* next = p->getnext();
        p->open();
        p->mergeblocks();
        each(*p);
        p->close();
        if (p == last || next == first) break;
        p = next;
    }
}

// ---- the formats ----

// HTML-like text. label, when given, gets the text of a title element
// (untouched without one).
KSParagraph* ksimporthtml(KSString text, KSTextOwner* owner, std::string* label);
// The paragraphs from first to last (last null: to the end of the ring).
void ksexporthtml(KSParagraph* first, KSParagraph* last, std::string& out);

KSParagraph* ksimportrtf(KSString text, KSTextOwner* owner);
void ksexportrtf(KSParagraph* first, KSParagraph* last, std::string& out);

// One-byte text (unicode false) or UTF-16 in host order; paragraphs are
// separated by a line feed (the byte or the unit 10).
void ksexporttext(KSParagraph* first, KSParagraph* last, bool unicode, std::string& out);
KSParagraph* kstexttoparagraphs(KSString text, KSTextOwner* owner, bool unicode);
// UTF-16 text (host order) whose characters the engine's set has become
// one-byte text, the others Unicode runs of their script's charset.
KSParagraph* ksforeigntoparagraphs(KSString units, KSTextOwner* owner);
bool kshasunicode(KSParagraph* first, KSParagraph* last);

// The TextEdit style table of the paragraphs' text as ksexporttext writes
// it: a count and 20-byte entries, integers in host order.
void ksexportstyled(KSParagraph* first, KSParagraph* last, bool unicode, std::string& out);
KSParagraph* ksimportstyled(KSString text, KSString styles, KSTextOwner* owner, bool unicode);

// The face name of a styled-text font family number: 0 the system font,
// 3 Geneva, 4 Monaco, 20 Times, 21 Helvetica, 22 Courier; null for others
// (the owner's font), and the number back for a name.
const char* ksfamilyname(int16_t family);
int16_t ksfamilynumber(const char* name, uint32_t length);

// Installs the clipboard's conversions of styled text.
void ksinstallstyledtexthooks();

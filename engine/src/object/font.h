// Fonts as the engine names them: a text name (a family, with ",charset"
// after it for a Unicode font), a size in points and the 16-bit text style
// word. The font list turns each (name, size, style) into one loaded
// record, once, and hands out the same record on every later request; the
// records live as long as the list. Drawing contexts, the screen's text
// width and text layout read the record.
//
// Every text measurer asks its questions through the metrics below, which
// answer from the record and, for Unicode text, from the font system that
// loaded it. The font system is installed at start-up; a fixed-width system
// serves tests that need exact layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/dllist.h"
#include "script/kstring.h"

class KSExecContext;

// The face bits a style word gives.
enum : uint16_t {
    FACE_BOLD = 1,
    FACE_ITALIC = 2,
    FACE_CONDENSE = 32,
    FACE_EXTEND = 64,
};

// The loaded font.
struct KSFontStruct {
    int16_t family = 0;     // the font system's family; 0 when none was found (the default face)
    uint16_t size = 0;      // in points, as requested; one point is one pixel
    uint16_t face = 0;      // FACE_... bits from the style word
    uint16_t ascent = 0;    // pixels above the baseline
    uint32_t descent = 0;   // pixels below it
    uint8_t wide = 0;       // 1 when some 8-bit character is wider than 255 pixels
    uint8_t charset = 0;    // the charset named after a comma in the font name; 0 when none
    uint8_t unicode = 0;    // 1 when charset is not 0: text in this font is UTF-16
    uint8_t widths[256] = {};  // each 8-bit character's width (only when unicode is 0)
};
// The font handle as drawing contexts and the screen see it.
using KSFont = KSFontStruct;

// The face bits of a style word: italic for either slant bit, bold from
// weight 6 up, condense below the normal width and extend above it.
uint16_t ksfacefromstyle(uint16_t style);

// ---- the font system ----

// What loading and measuring needs of the system's fonts. Each member is set
// by the font system installed at start-up; all are null before.
struct KSFontServices {
    // Completes a record whose size, face, charset and unicode flag are set
    // and whose ascent (size - 1) and descent (size / 7 + 1) are the
    // defaults: the family of the name (the requested name cut at its comma;
    // whole is the name as requested), the ascent when the face is taller
    // than the size, and for an 8-bit font the width table and wide flag.
    void (*load)(KSFontStruct& font, const std::string& name, KSString whole) = nullptr;
    // The width in pixels of UTF-16 units (surrogate pairs joined) in a font.
    uint32_t (*unicodewidth)(const KSFontStruct& font, const uint16_t* units, uint32_t count) = nullptr;
    // The family names, one each, sorted ignoring case.
    std::vector<std::string> (*families)() = nullptr;
    // The sizes from 6 to 72 a family has; none for an unknown name.
    std::vector<uint16_t> (*sizes)(const std::string& name) = nullptr;
    // The engine charset of the script a family is for: 0 when it covers
    // English, else the charset of the first script it covers.
    uint8_t (*charset)(const std::string& name) = nullptr;
};
extern KSFontServices KSfontservices;

// A font system for tests: every character is width pixels wide, every font
// has the ascent and descent given.
KSFontServices ksfixedwidthfonts(uint8_t width, uint16_t ascent, uint32_t descent);

// ---- the metrics every text measurer uses ----

// The width of text in the font: bytes of an 8-bit font summed from the
// width table (measured as Unicode when a width does not fit the table),
// length / 2 UTF-16 units of a Unicode font (an odd last byte is ignored).
// 0 without a font.
uint32_t kstextwidth(const KSFontStruct* font, const char* text, uint32_t length);
// The width of UTF-16 units: in a Unicode font as they are, in an 8-bit font
// as the characters of the engine's set they stand for.
uint32_t kstextwidth16(const KSFontStruct* font, const uint16_t* units, uint32_t count);
inline uint16_t ksfontascent(const KSFontStruct* font) { return font ? font->ascent : 0; }
inline uint32_t ksfontdescent(const KSFontStruct* font) { return font ? font->descent : 0; }
inline uint8_t ksfontcharset(const KSFontStruct* font) { return font ? font->charset : 0; }
// Whether text in the font is UTF-16.
inline bool ksfonttwobyte(const KSFontStruct* font) { return font && font->unicode; }

// ---- the list ----

// One loaded font: the name as requested, its size and style word, and the record.
class KSFontNode : public KSDLlist {
public:
    KSFontNode(KSString name, uint16_t size, uint16_t style);
    // The record when the node answers the request: the same name ignoring
    // case, then any node for a size of 0, else the same size and style.
    KSFontStruct* matches(KSString name, uint16_t size, uint16_t style);
    const std::string& getname() const { return name; }

private:
    std::string name;
    uint16_t size;
    uint16_t style;
    KSFontStruct font;
};

class KSFontList {
public:
    KSFontList() = default;
    KSFontList(const KSFontList&) = delete;
    KSFontList& operator=(const KSFontList&) = delete;
    ~KSFontList();

    // The record of the first node that matches, or of a new node loaded now.
    KSFontStruct* getfont(KSString name, uint16_t size, uint16_t style);
    // The family names, one a line.
    void getfontnames(KSExecContext& ep);
    // The sizes of the named family, one a line; empty for an unknown name.
    void getfontsizes(KSString name, KSExecContext& ep);
    // The engine charset of the named family's script (0 without a font
    // system).
    uint8_t getfontcharset(KSString name);
    // Always "plain\nbold\nitalic\nbold-italic".
    void getfontstyles(KSString name, uint16_t size, KSExecContext& ep);

private:
    KSFontNode* fonts = nullptr;
};

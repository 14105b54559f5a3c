// Fonts from the system: fontconfig finds the faces, FreeType measures and
// renders them. A family is a name fontconfig knows (or a language alone,
// which stands for the face fontconfig prefers for it); a face is a family
// in one weight, slant and width at one pixel size (point size at 72 dpi).
//
// Faces and glyphs are loaded on first use and kept for the life of the
// process; their addresses never change. Characters a face lacks are taken
// from the face fontconfig offers for them, in the same style and size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The family every face falls back to: index 0 of the family table.
constexpr const char* KS_HOST_DEFAULT_FAMILY = "DejaVu Sans";

// The index of the family (case and blanks ignored) among the families
// fontconfig has, in the language when one is given; 0 when fontconfig has
// no face of that family name. An empty family with a language is the
// language's preferred face, always found. The same request gives the same
// index.
int32_t kshostfontfamily(const std::string& family, const std::string& language);
// Whether the family has a face that covers the language.
bool kshostfontcoverslanguage(int32_t family, const std::string& language);

// Style bits of a face request.
constexpr uint32_t HOST_FONT_BOLD = 1;
constexpr uint32_t HOST_FONT_ITALIC = 2;
constexpr uint32_t HOST_FONT_CONDENSED = 4;
constexpr uint32_t HOST_FONT_EXPANDED = 8;

struct KSHostFace;

// A loaded glyph: its hinted advance in whole pixels and the box of its
// pixels, placed by left and top from the pen point on the baseline (top
// counts upwards). The antialiased coverage of the box (0 outside, 255
// inside, one byte a pixel, width x height) is kept for faces of ordinary
// sizes; the glyphs of very large faces are rendered a part at a time with
// kshostfontrender.
struct KSHostGlyph {
    int32_t advance = 0;
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool rendered = false;
    std::vector<uint8_t> coverage;
};

// The face of the family in that style (HOST_FONT_...) at that many pixels;
// null when no face can be loaded at all.
KSHostFace* kshostfontface(int32_t family, uint32_t style, uint32_t pixels);
// The face's rounded ascent and descent in pixels.
void kshostfontmetrics(const KSHostFace* face, int32_t& ascent, int32_t& descent);
// The glyph of a character (a Unicode code point), from a fallback face when
// this one lacks it, else the face's missing-character glyph. The record
// stays valid until the next call.
const KSHostGlyph& kshostfontglyph(KSHostFace* face, uint32_t codepoint);
// The coverage of the part of a character's glyph in the box of w x h
// pixels whose top-left corner is left pixels right of the pen point and
// top pixels above the baseline, into out (w x h bytes, row by row).
void kshostfontrender(KSHostFace* face, uint32_t codepoint, int32_t left, int32_t top, uint32_t w, uint32_t h,
                      uint8_t* out);
// The file the face was loaded from.
const std::string& kshostfontfile(const KSHostFace* face);
// Where a face's glyphs come from, for drawing them with another library:
// the file and the face's index in it, whether the face is emboldened or
// slanted by hand (it has no weight or slant of its own), and its size.
struct KSHostFaceSource {
    std::string file;
    int32_t index = 0;
    bool embolden = false;
    bool oblique = false;
    uint32_t pixels = 0;
};
bool kshostfontsource(const KSHostFace* face, KSHostFaceSource& out);
// The face that draws a character (this one, or the fallback that has it)
// and the glyph's index in that face's file; index 0 is the face's
// missing-character glyph.
KSHostFace* kshostfontglyphface(KSHostFace* face, uint32_t codepoint, uint32_t& glyphindex);

// The first family name of every installed face, once each, sorted
// ignoring case; names beginning with "." or "%" are left out.
std::vector<std::string> kshostfontfamilies();
// The sizes from 6 to 72 the family has: all of them for a scalable family,
// the bitmap sizes otherwise; none for a family fontconfig does not know.
std::vector<uint16_t> kshostfontsizes(const std::string& family);

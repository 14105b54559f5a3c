#include "font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

struct KSHostFace {
    FT_Face ft = nullptr;
    std::string file;
    int32_t family = 0;
    uint32_t style = 0;
    uint32_t pixels = 0;
    bool embolden = false;  // the face has no weight of its own for a bold request
    int32_t ascent = 0;
    int32_t descent = 0;
    std::unordered_map<uint32_t, KSHostGlyph> glyphs;
    // The face each missing character is taken from; null when none has it.
    std::unordered_map<uint32_t, KSHostFace*> fallbacks;
};

namespace {

struct Family {
    std::string name;
    std::string language;
    std::string key;  // the name folded for comparison
};

// Fontconfig compares family names ignoring case and blanks; so does the table.
std::string foldname(const std::string& name) {
    std::string s;
    for (char c : name)
        if (c != ' ') s += char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Everything lives as long as the process: handed-out faces and glyphs keep
// their addresses, and nothing is torn down in an order that could matter.
struct State {
    FT_Library library = nullptr;
    bool tried = false;
    std::vector<Family> families{{KS_HOST_DEFAULT_FAMILY, "", foldname(KS_HOST_DEFAULT_FAMILY)}};
    std::map<std::tuple<int32_t, uint32_t, uint32_t>, std::unique_ptr<KSHostFace>> faces;
    std::map<std::tuple<std::string, int32_t, uint32_t, uint32_t>, std::unique_ptr<KSHostFace>> loaded;
};

State& state() {
    static State* s = new State;
    return *s;
}

FT_Library library() {
    State& s = state();
    if (!s.tried) {
        s.tried = true;
        if (FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
    }
    return s.library;
}

// A cap on the glyphs a face keeps: past it the cache starts again.
constexpr size_t MAX_GLYPHS = 4096;

struct PatternHolder {
    FcPattern* p;
    explicit PatternHolder(FcPattern* p) : p(p) {}
    ~PatternHolder() {
        if (p) FcPatternDestroy(p);
    }
    PatternHolder(const PatternHolder&) = delete;
    PatternHolder& operator=(const PatternHolder&) = delete;
};

struct FontSetHolder {
    FcFontSet* s;
    explicit FontSetHolder(FcFontSet* s) : s(s) {}
    ~FontSetHolder() {
        if (s) FcFontSetDestroy(s);
    }
    FontSetHolder(const FontSetHolder&) = delete;
    FontSetHolder& operator=(const FontSetHolder&) = delete;
};

const FcChar8* fc(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// The installed faces matching the pattern's family and language, with the
// objects asked for.
FcFontSet* listfaces(const std::string& family, const std::string& language, FcObjectSet* objects) {
    PatternHolder pattern(FcPatternCreate());
    if (!pattern.p) return nullptr;
    if (!family.empty()) FcPatternAddString(pattern.p, FC_FAMILY, fc(family));
    if (!language.empty()) FcPatternAddString(pattern.p, FC_LANG, fc(language));
    FcFontSet* set = FcFontList(nullptr, pattern.p, objects);
    return set;
}

bool hasfaces(const std::string& family, const std::string& language) {
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (!objects) return false;
    FontSetHolder set(listfaces(family, language, objects));
    FcObjectSetDestroy(objects);
    return set.s && set.s->nfont > 0;
}

// The request for a family in a style, for fontconfig to complete.
FcPattern* request(const Family& family, uint32_t style) {
    FcPattern* p = FcPatternCreate();
    if (!p) return nullptr;
    if (!family.name.empty()) FcPatternAddString(p, FC_FAMILY, fc(family.name));
    if (!family.language.empty()) FcPatternAddString(p, FC_LANG, fc(family.language));
    FcPatternAddInteger(p, FC_WEIGHT, style & HOST_FONT_BOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, style & HOST_FONT_ITALIC ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(p, FC_WIDTH,
                        style & HOST_FONT_CONDENSED  ? FC_WIDTH_CONDENSED
                        : style & HOST_FONT_EXPANDED ? FC_WIDTH_EXPANDED
                                                     : FC_WIDTH_NORMAL);
    return p;
}

// The face of the file, made once for each style and size.
KSHostFace* loadfile(const std::string& file, int32_t index, uint32_t style, uint32_t pixels, bool embolden,
                     bool oblique) {
    State& s = state();
    uint32_t synth = (embolden ? 1u : 0u) | (oblique ? 2u : 0u);
    auto key = std::make_tuple(file, index, pixels, synth);
    auto it = s.loaded.find(key);
    if (it != s.loaded.end()) return it->second.get();
    FT_Library lib = library();
    FT_Face ft = nullptr;
    if (!lib || FT_New_Face(lib, file.c_str(), index, &ft) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(ft, 0, pixels) != 0) {
        // A bitmap face has only its strikes: the nearest one serves.
        if (ft->num_fixed_sizes <= 0) {
            FT_Done_Face(ft);
            return nullptr;
        }
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; i++)
            if (std::abs(ft->available_sizes[i].height - int(pixels)) <
                std::abs(ft->available_sizes[best].height - int(pixels)))
                best = i;
        if (FT_Select_Size(ft, best) != 0) {
            FT_Done_Face(ft);
            return nullptr;
        }
    }
    if (oblique) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
        FT_Set_Transform(ft, &shear, nullptr);
    }
    auto face = std::make_unique<KSHostFace>();
    face->ft = ft;
    face->file = file;
    face->style = style;
    face->pixels = pixels;
    face->embolden = embolden;
    face->ascent = int32_t((ft->size->metrics.ascender + 63) >> 6);
    face->descent = int32_t((-ft->size->metrics.descender + 63) >> 6);
    KSHostFace* raw = face.get();
    s.loaded.emplace(key, std::move(face));
    return raw;
}

// The face fontconfig matches to the pattern, completed with the defaults;
// with a character, only a face that has it.
KSHostFace* matchface(FcPattern* pattern, uint32_t style, uint32_t pixels, int64_t character) {
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    PatternHolder match(FcFontMatch(nullptr, pattern, &result));
    if (!match.p) return nullptr;
    if (character >= 0) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(match.p, FC_CHARSET, 0, &has) != FcResultMatch ||
            !FcCharSetHasChar(has, FcChar32(character)))
            return nullptr;
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.p, FC_FILE, 0, &file) != FcResultMatch || !file) return nullptr;
    int index = 0;
    FcPatternGetInteger(match.p, FC_INDEX, 0, &index);
    FcBool embolden = FcFalse;
    FcPatternGetBool(match.p, FC_EMBOLDEN, 0, &embolden);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match.p, FC_SLANT, 0, &slant);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match.p, FC_WEIGHT, 0, &weight);
    bool bold = (style & HOST_FONT_BOLD) && (embolden || weight < FC_WEIGHT_DEMIBOLD);
    bool oblique = (style & HOST_FONT_ITALIC) && slant == FC_SLANT_ROMAN;
    return loadfile(reinterpret_cast<const char*>(file), index, style, pixels, bold, oblique);
}

// Copies the rendered bitmap of the glyph slot into the glyph.
void takebitmap(const FT_GlyphSlot slot, KSHostGlyph& g) {
    const FT_Bitmap& b = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = b.width;
    g.height = b.rows;
    g.coverage.assign(size_t(b.width) * b.rows, 0);
    if (!b.buffer) return;
    int pitch = b.pitch < 0 ? -b.pitch : b.pitch;
    for (uint32_t y = 0; y < b.rows; y++) {
        const uint8_t* row = b.buffer + size_t(y) * pitch;
        uint8_t* out = g.coverage.data() + size_t(y) * b.width;
        switch (b.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            if (b.num_grays == 256) {
                std::memcpy(out, row, b.width);
            } else if (b.num_grays > 1) {
                for (uint32_t x = 0; x < b.width; x++) out[x] = uint8_t(row[x] * 255u / (b.num_grays - 1));
            }
            break;
        case FT_PIXEL_MODE_MONO:
            for (uint32_t x = 0; x < b.width; x++) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            break;
        default:
            break;
        }
    }
}

void renderglyph(KSHostFace* face, FT_UInt index, KSHostGlyph& g) {
    FT_Face ft = face->ft;
    if (FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT) != 0) return;
    if (face->embolden) FT_GlyphSlot_Embolden(ft->glyph);
    g.advance = int32_t((ft->glyph->advance.x + 32) >> 6);
    if (ft->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return;
    takebitmap(ft->glyph, g);
}

}  // namespace

int32_t kshostfontfamily(const std::string& family, const std::string& language) {
    State& s = state();
    if (family.empty() && language.empty()) return 0;
    std::string key = foldname(family);
    for (size_t i = 0; i < s.families.size(); i++)
        if (s.families[i].key == key && s.families[i].language == language) return int32_t(i);
    if (!family.empty() && !hasfaces(family, "")) return 0;
    if (s.families.size() >= 32767) return 0;
    s.families.push_back({family, language, key});
    return int32_t(s.families.size() - 1);
}

bool kshostfontcoverslanguage(int32_t family, const std::string& language) {
    const State& s = state();
    if (family < 0 || size_t(family) >= s.families.size() || language.empty()) return true;
    const Family& f = s.families[size_t(family)];
    return f.name.empty() || hasfaces(f.name, language);
}

KSHostFace* kshostfontface(int32_t family, uint32_t style, uint32_t pixels) {
    State& s = state();
    if (family < 0 || size_t(family) >= s.families.size()) family = 0;
    pixels = std::clamp<uint32_t>(pixels, 1, 65535);
    auto key = std::make_tuple(family, style, pixels);
    auto it = s.faces.find(key);
    if (it != s.faces.end()) return it->second.get();
    PatternHolder pattern(request(s.families[size_t(family)], style));
    KSHostFace* face = pattern.p ? matchface(pattern.p, style, pixels, -1) : nullptr;
    if (!face) return nullptr;
    // Faces of different families may share a file; each request keeps its own
    // record so that its fallbacks follow its own language.
    auto own = std::make_unique<KSHostFace>();
    own->ft = face->ft;
    own->file = face->file;
    own->family = family;
    own->style = style;
    own->pixels = pixels;
    own->embolden = face->embolden;
    own->ascent = face->ascent;
    own->descent = face->descent;
    KSHostFace* raw = own.get();
    s.faces.emplace(key, std::move(own));
    return raw;
}

void kshostfontmetrics(const KSHostFace* face, int32_t& ascent, int32_t& descent) {
    ascent = face ? face->ascent : 0;
    descent = face ? face->descent : 0;
}

const std::string& kshostfontfile(const KSHostFace* face) {
    static const std::string none;
    return face ? face->file : none;
}

const KSHostGlyph& kshostfontglyph(KSHostFace* face, uint32_t codepoint) {
    static const KSHostGlyph empty;
    if (!face || !face->ft) return empty;
    auto it = face->glyphs.find(codepoint);
    if (it != face->glyphs.end()) return it->second;
    if (face->glyphs.size() >= MAX_GLYPHS) face->glyphs.clear();
    KSHostGlyph& g = face->glyphs[codepoint];
    KSHostFace* from = face;
    FT_UInt index = FT_Get_Char_Index(face->ft, codepoint);
    if (index == 0) {
        auto f = face->fallbacks.find(codepoint);
        KSHostFace* other = nullptr;
        if (f != face->fallbacks.end()) {
            other = f->second;
        } else {
            const State& s = state();
            Family any{"", s.families[size_t(face->family)].language, ""};
            PatternHolder pattern(request(any, face->style));
            FcCharSet* chars = FcCharSetCreate();
            if (pattern.p && chars && FcCharSetAddChar(chars, codepoint)) {
                FcPatternAddCharSet(pattern.p, FC_CHARSET, chars);
                other = matchface(pattern.p, face->style, face->pixels, codepoint);
            }
            if (chars) FcCharSetDestroy(chars);
            if (other && other->ft == face->ft) other = nullptr;
            if (face->fallbacks.size() >= MAX_GLYPHS) face->fallbacks.clear();
            face->fallbacks[codepoint] = other;
        }
        if (other) {
            FT_UInt i = FT_Get_Char_Index(other->ft, codepoint);
            if (i != 0) {
                from = other;
                index = i;
            }
        }
    }
    renderglyph(from, index, g);
    return g;
}

std::vector<std::string> kshostfontfamilies() {
    std::vector<std::string> names;
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (!objects) return names;
    FontSetHolder set(listfaces("", "", objects));
    FcObjectSetDestroy(objects);
    if (!set.s) return names;
    for (int i = 0; i < set.s->nfont; i++) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(set.s->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch || !name) continue;
        std::string n(reinterpret_cast<const char*>(name));
        if (n.empty() || n[0] == '.' || n[0] == '%') continue;
        names.push_back(std::move(n));
    }
    auto lower = [](const std::string& s) {
        std::string l(s);
        for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
        return l;
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return lower(a) < lower(b);
    });
    names.erase(std::unique(names.begin(), names.end(),
                            [&](const std::string& a, const std::string& b) { return lower(a) == lower(b); }),
                names.end());
    return names;
}

std::vector<uint16_t> kshostfontsizes(const std::string& family) {
    std::vector<uint16_t> sizes;
    if (family.empty()) return sizes;
    FcObjectSet* objects = FcObjectSetBuild(FC_SCALABLE, FC_PIXEL_SIZE, nullptr);
    if (!objects) return sizes;
    FontSetHolder set(listfaces(family, "", objects));
    FcObjectSetDestroy(objects);
    if (!set.s || set.s->nfont == 0) return sizes;
    bool scalable = false;
    for (int i = 0; i < set.s->nfont; i++) {
        FcBool b = FcFalse;
        if (FcPatternGetBool(set.s->fonts[i], FC_SCALABLE, 0, &b) == FcResultMatch && b) scalable = true;
        double px = 0;
        for (int j = 0; FcPatternGetDouble(set.s->fonts[i], FC_PIXEL_SIZE, j, &px) == FcResultMatch; j++) {
            int n = int(px + 0.5);
            if (n >= 6 && n <= 72) sizes.push_back(uint16_t(n));
        }
    }
    if (scalable) {
        sizes.clear();
        for (uint16_t n = 6; n <= 72; n++) sizes.push_back(n);
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// Fontconfig keeps a block it allocates while parsing its configuration
// files and never frees. The allocation's recorded stack ends inside the
// library, so leak checking in sanitizer builds leaves the library's blocks
// alone; the code here frees every pattern and set it asks for.
#if defined(__SANITIZE_ADDRESS__)
#define KS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KS_LEAK_CHECKED 1
#endif
#endif
#ifdef KS_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

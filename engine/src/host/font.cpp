#include "font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_SIZES_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace {

// A font file opened once for each way it is drawn (emboldened or slanted
// when the face has no weight or slant of its own); each pixel size is a
// size object of its own.
struct Source {
    FT_Face ft = nullptr;
    std::string file;
    int32_t index = 0;
    bool embolden = false;
    bool oblique = false;
    std::map<uint32_t, FT_Size> sizes;
};

}  // namespace

struct KSHostFace {
    Source* source = nullptr;
    FT_Size size = nullptr;
    int32_t family = 0;
    uint32_t style = 0;
    uint32_t pixels = 0;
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
    std::map<std::tuple<std::string, int32_t, uint32_t>, std::unique_ptr<Source>> sources;
    std::map<std::tuple<Source*, uint32_t>, std::unique_ptr<KSHostFace>> loaded;
    size_t cached = 0;  // bytes of coverage all glyphs hold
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

// What the faces keep of their glyphs: past a face's count or everyone's
// bytes the caches start again.
constexpr size_t MAX_GLYPHS = 4096;
constexpr size_t MAX_CACHED_BYTES = size_t(16) << 20;
// Faces larger than this render their glyphs a part at a time.
constexpr uint32_t MAX_CACHED_PIXELS = 256;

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

// The face of the file at a size, made once.
KSHostFace* loadfile(const std::string& file, int32_t index, uint32_t pixels, bool embolden, bool oblique) {
    State& s = state();
    auto key = std::make_tuple(file, index, (embolden ? 1u : 0u) | (oblique ? 2u : 0u));
    auto it = s.sources.find(key);
    Source* source;
    if (it != s.sources.end()) {
        source = it->second.get();
    } else {
        FT_Library lib = library();
        FT_Face ft = nullptr;
        if (!lib || FT_New_Face(lib, file.c_str(), index, &ft) != 0) return nullptr;
        if (oblique) {
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
            FT_Set_Transform(ft, &shear, nullptr);
        }
        auto made = std::make_unique<Source>();
        made->ft = ft;
        made->file = file;
        made->index = index;
        made->embolden = embolden;
        made->oblique = oblique;
        source = made.get();
        s.sources.emplace(key, std::move(made));
    }
    auto loaded = s.loaded.find({source, pixels});
    if (loaded != s.loaded.end()) return loaded->second.get();
    FT_Face ft = source->ft;
    FT_Size size = nullptr;
    if (FT_New_Size(ft, &size) != 0 || FT_Activate_Size(size) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(ft, 0, pixels) != 0) {
        // A bitmap face has only its strikes: the nearest one serves.
        int best = -1;
        for (int i = 0; i < ft->num_fixed_sizes; i++)
            if (best < 0 || std::abs(ft->available_sizes[i].height - int(pixels)) <
                                std::abs(ft->available_sizes[best].height - int(pixels)))
                best = i;
        if (best < 0 || FT_Select_Size(ft, best) != 0) {
            FT_Done_Size(size);
            return nullptr;
        }
    }
    auto face = std::make_unique<KSHostFace>();
    face->source = source;
    face->size = size;
    face->pixels = pixels;
    face->ascent = int32_t((size->metrics.ascender + 63) >> 6);
    face->descent = int32_t((-size->metrics.descender + 63) >> 6);
    KSHostFace* raw = face.get();
    s.loaded.emplace(std::make_tuple(source, pixels), std::move(face));
    return raw;
}

// The face's own file at its own size, ready to load glyphs.
FT_Face activate(const KSHostFace* face) {
    FT_Activate_Size(face->size);
    return face->source->ft;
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
    return loadfile(reinterpret_cast<const char*>(file), index, pixels, bold, oblique);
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

// Loads a glyph into the face's slot, emboldened when the face asks for it.
bool loadglyph(const KSHostFace* face, FT_UInt index, FT_Int32 flags) {
    FT_Face ft = activate(face);
    if (FT_Load_Glyph(ft, index, flags) != 0) return false;
    if (face->source->embolden) FT_GlyphSlot_Embolden(ft->glyph);
    return true;
}

void makeglyph(const KSHostFace* face, FT_UInt index, KSHostGlyph& g) {
    if (!loadglyph(face, index, FT_LOAD_DEFAULT)) return;
    FT_GlyphSlot slot = face->source->ft->glyph;
    g.advance = int32_t((slot->advance.x + 32) >> 6);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && face->pixels > MAX_CACHED_PIXELS) {
        // Only the box: the pixels are rendered where they are drawn.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        g.left = int32_t(box.xMin >> 6);
        g.top = int32_t((box.yMax + 63) >> 6);
        g.width = uint32_t(((box.xMax + 63) >> 6) - g.left);
        g.height = uint32_t(g.top - (box.yMin >> 6));
        return;
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    takebitmap(slot, g);
    g.rendered = true;
}

// The face that has a character, and the glyph's index there: this one,
// else the fallback fontconfig offers (found once), else this one's
// missing-character glyph.
const KSHostFace* facefor(KSHostFace* face, uint32_t codepoint, FT_UInt& index) {
    index = FT_Get_Char_Index(face->source->ft, codepoint);
    if (index != 0) return face;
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
        if (other && other->source == face->source) other = nullptr;
        if (face->fallbacks.size() >= MAX_GLYPHS) face->fallbacks.clear();
        face->fallbacks[codepoint] = other;
    }
    if (other) {
        FT_UInt i = FT_Get_Char_Index(other->source->ft, codepoint);
        if (i != 0) {
            index = i;
            return other;
        }
    }
    return face;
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
    // Families may share a file; each request keeps a record of its own so
    // that its fallbacks follow its own language.
    auto own = std::make_unique<KSHostFace>();
    own->source = face->source;
    own->size = face->size;
    own->family = family;
    own->style = style;
    own->pixels = pixels;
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
    return face ? face->source->file : none;
}

bool kshostfontsource(const KSHostFace* face, KSHostFaceSource& out) {
    if (!face) return false;
    out.file = face->source->file;
    out.index = face->source->index;
    out.embolden = face->source->embolden;
    out.oblique = face->source->oblique;
    out.pixels = face->pixels;
    return true;
}

KSHostFace* kshostfontglyphface(KSHostFace* face, uint32_t codepoint, uint32_t& glyphindex) {
    glyphindex = 0;
    if (!face) return nullptr;
    FT_UInt index = 0;
    const KSHostFace* from = facefor(face, codepoint, index);
    glyphindex = index;
    return const_cast<KSHostFace*>(from);
}

const KSHostGlyph& kshostfontglyph(KSHostFace* face, uint32_t codepoint) {
    static const KSHostGlyph empty;
    if (!face) return empty;
    auto it = face->glyphs.find(codepoint);
    if (it != face->glyphs.end()) return it->second;
    State& s = state();
    if (s.cached >= MAX_CACHED_BYTES) {
        for (auto& f : s.faces) f.second->glyphs.clear();
        s.cached = 0;
    }
    if (face->glyphs.size() >= MAX_GLYPHS) {
        for (auto& [c, g] : face->glyphs) s.cached -= std::min(s.cached, g.coverage.size());
        face->glyphs.clear();
    }
    KSHostGlyph& g = face->glyphs[codepoint];
    FT_UInt index;
    const KSHostFace* from = facefor(face, codepoint, index);
    makeglyph(from, index, g);
    s.cached += g.coverage.size();
    return g;
}

void kshostfontrender(KSHostFace* face, uint32_t codepoint, int32_t left, int32_t top, uint32_t w, uint32_t h,
                      uint8_t* out) {
    if (!out || w == 0 || h == 0) return;
    std::memset(out, 0, size_t(w) * h);
    FT_Library lib = library();
    if (!face || !lib) return;
    FT_UInt index;
    const KSHostFace* from = facefor(face, codepoint, index);
    if (!loadglyph(from, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP)) return;
    FT_GlyphSlot slot = from->source->ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
        // A bitmap glyph is small: the part of it in the box.
        KSHostGlyph g;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
        takebitmap(slot, g);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                int64_t gx = int64_t(left) + x - g.left, gy = int64_t(g.top) - top + y;
                if (gx >= 0 && gy >= 0 && gx < g.width && gy < g.height)
                    out[size_t(y) * w + x] = g.coverage[size_t(gy) * g.width + size_t(gx)];
            }
        return;
    }
    // The box's top-left corner moves to the bitmap's, whose rows run
    // downwards from its top while the outline's y runs upwards.
    FT_Outline_Translate(&slot->outline, -FT_Pos(left) * 64, (FT_Pos(h) - top) * 64);
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.rows = h;
    target.width = w;
    target.pitch = int(w);
    target.buffer = out;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    target.num_grays = 256;
    FT_Outline_Get_Bitmap(lib, &slot->outline, &target);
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
// GLib and GStreamer (host/gstmovie.cpp) likewise keep allocations of their
// own for the life of the process (type data, thread pools, plugin state),
// reached through frames the checker cannot follow. The movie decoders pull
// in the libav libraries and, through them, the SRT transport library, whose
// load-time constructors set up blocks that the checker now and then counts
// as lost: the stack it records ends inside that library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n"
           "leak:libgstbase-1.0.so\nleak:libsrt-gnutls.so\nleak:libavformat.so\nleak:libavcodec.so\n";
}
// Quietly: what a program writes to standard error is checked by its tests.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

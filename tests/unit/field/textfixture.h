// Runs and lines over the fixed-width fonts (every character 8 pixels,
// ascent 12, descent 4), owned by a small text owner whose tab stops,
// colours and images a test sets, and drawn on a context that keeps what
// was drawn.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../enginefixture.h"
#include "field/block.h"
#include "field/line.h"
#include "field/paragraph.h"
#include "field/textowner.h"
#include "../nullcontext.h"
#include "object/colors.h"
#include "object/globalproperties.h"
#include "object/theme.h"
#include "object/object.h"

// Colours told apart by their pixel (and by red, for comparisons).
inline KSColor testcolor(uint32_t pixel) {
    KSColor c;
    c.pixel = pixel;
    // Keeps the low 16 bits, enough to tell the small pixel values used here apart.
    c.red = uint16_t(pixel);
    return c;
}

// Answers the text code from plain public fields that a test may change at any time, and records
// drawing and redraw requests in vectors instead of carrying them out.
class TestOwner : public KSTextOwner {
public:
    KSStack* getstack() override { return stack; }
    void getfontattrs(const char*& n, uint16_t& s, uint16_t& y, KSFont*& f) override {
        // The caller gets a pointer into name, which is good until name is assigned again.
        n = name.c_str();
        s = size;
        y = style;
        f = font;
    }
    void gettabs(const uint16_t*& s, uint16_t& count, bool& v) override {
        if (stops.empty()) {
            // With no stops set, one stop is worked out from the current font. It is kept in a
            // member because the caller receives its address and reads it after this returns.
            defaultstop = ksdefaulttabstop(font);
            s = &defaultstop;
            count = 1;
        } else {
            s = stops.data();
            count = uint16_t(stops.size());
        }
        v = vgrid;
    }
    int16_t getleftmargin() override { return leftmargin; }
    const KSLinkatts& getlinkatts() override { return link; }
    void setforeground(KSContext& dc, uint16_t role) override { dc.setforeground(getcolor(role)); }
    // A role missing from colors makes at() throw, so a test that needs another role has to add it
    // first.
    KSColor getcolor(uint16_t role) override { return colors.at(role); }
    bool getautoarm() override { return autoarm; }
    void draw3d(KSContext&, const KSRectangle& r) override { frames.push_back(r); }
    void redrawrect(const KSRectangle& r) override { redraws.push_back(r); }
    int32_t getcontentwidth() override { return contentwidth; }
    int32_t gethmargins() override { return hmargins; }
    int32_t getfirstindent() override { return firstindent; }
    bool getthreedhilite() override { return threedhilite; }
    void drawhiliteframe(KSContext&, const KSRectangle& r) override { hiliteframes.push_back(r); }
    KSObject* openimage(KSString source, KSBlock& user) override {
        auto it = images.find(source.str());
        // An unknown source yields null and registers no user, so users lists blocks whose open
        // succeeded.
        if (it == images.end()) return nullptr;
        users.push_back(&user);
        return it->second;
    }
    // Removes every entry for the block, so one close also clears a block that opened images more
    // than once.
    void closeimage(KSObject*, KSBlock& user) override { std::erase(users, &user); }
    void drawimage(KSContext&, KSObject* image, int16_t x, int16_t y) override {
        drawnimages.push_back({image, KSPoint{x, y}});
    }

    KSStack* stack = nullptr;
    std::string name = "Fixed";
    uint16_t size = 12;
    uint16_t style = 0x55;
    KSFont* font = nullptr;
    std::vector<uint16_t> stops;
    uint16_t defaultstop = 0;
    bool vgrid = false;
    int16_t leftmargin = 4;
    bool autoarm = false;
    KSLinkatts link;
    std::map<uint16_t, KSColor> colors{{CR_FOREGROUND, testcolor(1)},
                                       {CR_BACKGROUND, testcolor(2)},
                                       {CR_HILITE, testcolor(3)},
                                       {CR_BORDER, testcolor(4)}};
    // The images are borrowed: whoever fills the map keeps ownership of them.
    std::map<std::string, KSObject*> images;
    std::vector<KSBlock*> users;
    std::vector<KSRectangle> frames, redraws, hiliteframes;
    // At 8 pixels a character, 100 pixels hold 12 characters (96 pixels).
    int32_t contentwidth = 100;
    int32_t hmargins = 0;
    int32_t firstindent = 0;
    bool threedhilite = false;
    struct Drawn {
        KSObject* image;
        KSPoint at;
    };
    std::vector<Drawn> drawnimages;
};

// Keeps the text drawn with its place and colour, lines, rectangles and clips.
class TextContext : public KSNullContext {
public:
    // A snapshot taken at the moment of drawing: later changes of the foreground or the clip do
    // not alter entries already kept.
    struct Text {
        int16_t x, y;
        std::string text;
        uint32_t fore;
        bool filled;
        KSRectangle clip;
    };
    TextContext() { white.pixel = 0xFFFFFF; }
    void setforeground(const KSColor& c) override { fore = c.pixel; }
    void setbackground(const KSColor& c) override { back = c.pixel; }
    // Remembers the font pointer and drops the name, size and style.
    void setfont(const char*, uint16_t, uint16_t, KSFont* f) override { font = f; }
    void drawtext(int16_t x, int16_t y, const char* t, uint16_t n, KSFont*, uint8_t image) override {
        texts.push_back({x, y, std::string(t, n), fore, image != 0, clip});
    }
    void drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override {
        lines.push_back({x1, y1, x2, y2});
    }
    void drawrect(const KSRectangle& r) override {
        rects.push_back(r);
        // Grows in step with rects, so rectcolors[i] is the foreground rects[i] was drawn with.
        rectcolors.push_back(fore);
    }
    uint32_t fore = 0;
    uint32_t back = 0;
    KSFont* font = nullptr;
    std::vector<Text> texts;
    std::vector<KSSegment> lines;
    std::vector<KSRectangle> rects;
    std::vector<uint32_t> rectcolors;
};

class TextTest : public EngineTest {
protected:
    // The globals are saved in the initializer list, before the body replaces them, so that the
    // destructor can put them back for tests that run later in the same process.
    TextTest()
        : savedservices(KSfontservices), savedload(KSobjecthooks.loadfont), savedlook(KSlookandfeel),
          savedtheme(KStheme) {
        KSfontservices = ksfixedwidthfonts(8, 12, 4);
        // The Motif look, without a theme: selected text takes the
        // background colour.
        KSlookandfeel = 2;
        KStheme = nullptr;
        fonts = new KSFontList;
        list = fonts;
        // A plain function pointer cannot carry this, so the lambda captures nothing and reaches
        // the fonts through the static list. That allows one live fixture at a time.
        KSobjecthooks.loadfont = [](const char* n, uint16_t s, uint16_t y) -> KSFont* {
            return list->getfont(KSString(n), s, y);
        };
        owner.font = list->getfont(KSString("Fixed"), 12, 0x55);
    }
    ~TextTest() override {
        // The paragraphs go first, while the fonts and hooks their runs were opened with are still
        // in place. Left to member destruction, they would outlive the font list.
        paragraphs.clear();
        delete fonts;
        list = nullptr;
        KSobjecthooks.loadfont = savedload;
        KSfontservices = savedservices;
        KSlookandfeel = savedlook;
        KStheme = savedtheme;
    }

    // A paragraph of the owner holding the text as one run, opened.
    KSParagraph& paragraph(const std::string& text) {
        // Held by unique_ptr so that references returned earlier stay valid when the vector grows.
        paragraphs.push_back(std::make_unique<KSParagraph>(&owner));
        KSParagraph& p = *paragraphs.back();
        p.settext(KSString(text));
        p.getblocks()->open();
        return p;
    }
    // The paragraph cut into runs at the indices, each opened.
    static std::vector<KSBlock*> cutat(KSParagraph& p, std::vector<uint16_t> at) {
        std::vector<KSBlock*> runs{p.getblocks()};
        // Each split is made on the last run so far, so the indices must ascend. Two indices give
        // three runs, the first being the paragraph's original one.
        for (uint16_t i : at) runs.push_back(runs.back()->split(i));
        return runs;
    }
    static std::vector<std::string> pieces(const KSParagraph& p) {
        std::vector<std::string> v;
        KSBlock* b = p.getblocks();
        // The runs form a ring, so the walk ends on coming back to the first one. The body runs
        // before the test, which means the paragraph must have at least one run.
        do {
            v.emplace_back(p.gettext() + b->getindex(), b->getbytelength());
            b = b->nextof<KSBlock>();
        } while (b != p.getblocks());
        return v;
    }
    // UTF-16 in host order of an ASCII text.
    static std::string utf16(const std::string& ascii) {
        std::string s;
        for (char c : ascii) {
            // Going through uint8_t keeps a char with its high bit set from being sign-extended.
            uint16_t u = static_cast<uint8_t>(c);
            s.append(reinterpret_cast<const char*>(&u), 2);
        }
        return s;
    }
    // Asks for the same style, 0x55, as the owner's font, so two results differ by name or size
    // alone.
    KSFont* fixed(const char* name, uint16_t size = 12) { return list->getfont(KSString(name), size, 0x55); }

    KSFontServices savedservices;
    KSFont* (*savedload)(const char*, uint16_t, uint16_t);
    uint16_t savedlook;
    KSTheme* savedtheme;
    KSFontList* fonts;
    static inline KSFontList* list = nullptr;
    TestOwner owner;
    std::vector<std::unique_ptr<KSParagraph>> paragraphs;
};

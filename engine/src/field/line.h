// A laid-out line of a paragraph: the consecutive style runs from a first
// to a last one, with the line's width (the runs measured left to right,
// tabs at their real x), ascent and descent. Lines wrap words: a line ends
// after trailing spaces, before the word that did not fit, or in East Asian
// text between any two characters. Alignment is the paragraph's business.
#pragma once

#include <cstdint>

#include "object/font.h"
#include "script/dllist.h"

class KSBlock;
class KSContext;
class KSParagraph;

class KSLine : public KSDLlist {
public:
    explicit KSLine(KSParagraph* paragraph = nullptr) : paragraph(paragraph) {}

    KSParagraph* getparagraph() const { return paragraph; }
    KSBlock* getfirst() const { return first; }
    KSBlock* getlast() const { return last; }
    uint16_t getwidth() const { return width; }
    uint16_t getheight() const { return uint16_t(ascent + descent); }
    uint16_t getascent() const { return ascent; }
    uint16_t getdescent() const { return descent; }
    // How much taller the line's tallest run stands than a line of the
    // owner's font: a fixed line height grows by it, so that a large run
    // keeps the gap above it that the owner's font has.
    uint16_t getgrowth() const { return getheight() > base ? uint16_t(getheight() - base) : 0; }
    // The bytes the line covers.
    void getrange(uint16_t& start, uint16_t& length) const;

    // Ascent and descent grow to hold the run's; the owner's font gives
    // the height the line's growth counts from.
    void setmetrics(KSBlock* run, KSFont* parentfont);
    // The width to repaint: the line's width (at least 1), kept until the
    // field has redrawn it.
    uint16_t setdirtywidth();
    uint16_t getdirtywidth() const { return dirtywidth; }
    void cleardirtywidth() { dirtywidth = 0; }

    // The line takes every run of the ring from the one given: the layout
    // of a field that does not wrap.
    void setall(KSBlock* firstrun, KSFont* parentfont);
    // Takes over the layout of a line just built, which is emptied for
    // reuse; the repaint width covers the old extent and the new.
    void setatts(KSLine& source);
    // Adds the run, or the head of it that fits, to the line. True: placed,
    // and the line may take more; false: the line is complete. Either way
    // the next line starts at run, or after a split (split set) at the
    // piece after run.
    bool fit(KSBlock*& run, int32_t maxwidth, KSFont* parentfont, bool& split);

    // The index at x on the line: the character under it in charmode, else
    // the nearest boundary.
    uint16_t findblock(int32_t x, bool charmode, KSFont* parentfont);
    // The x of an index on the line.
    int32_t getcursorx(uint16_t index, KSFont* parentfont);
    // Draws the runs from x on the baseline y, the part in [selstart,
    // selend) selected.
    void draw(KSContext& dc, int16_t x, int16_t y, uint16_t selstart, uint16_t selend, const char* parentname,
              uint16_t parentsize, uint16_t parentstyle, KSFont* parentfont);

private:
    void append(KSBlock* run, KSFont* parentfont);
    // Ascent and descent from the runs first to last.
    void remeasure(KSFont* parentfont);

    KSParagraph* paragraph;
    KSBlock* first = nullptr;
    KSBlock* last = nullptr;
    uint16_t width = 0;
    uint16_t ascent = 0;
    uint16_t descent = 0;
    uint16_t base = UINT16_MAX;  // the height of a line of the owner's font
    // While a line is built: its runs up to this one are known to hold no
    // place to break, and the x after it. A long word of many runs then
    // costs each new run one look back over the runs added since.
    KSBlock* nobreak = nullptr;
    int32_t nobreakx = 0;
    uint16_t dirtywidth = 0;
};

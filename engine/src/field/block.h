// A style run: a stretch of a paragraph's text that shares one set of
// character attributes (font, size, style, text and background colour,
// shift, link text, image). A run measures its text, maps pixel offsets to
// text indices, finds where a line may break, splits itself and draws its
// text with tabs, underline, strikeout, boxes and the selection; an image
// run draws an image in place of its one character.
//
// Indices are byte offsets into the paragraph's text; a run whose text is
// UTF-16 (a Unicode run) takes two bytes a character, and is read only up
// to its last whole unit. Widths are pixels and come from the font metrics
// (object/font.h), or from a printing context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "object/drawtypes.h"
#include "object/font.h"
#include "script/dllist.h"
#include "script/kstring.h"

class KSContext;
class KSObject;
class KSStream;
enum KSIOStatus : uint32_t;
class KSParagraph;
class KSStack;
class KSTextOwner;

// Flag bits of a run.
enum : uint32_t {
    BF_FONT = 0x8,                 // a font of its own: name, size, style and font-table index
    BF_TEXT_COLOR = 0x4000,
    BF_SHIFT = 0x10000,
    BF_BACK_COLOR = 0x20000,
    BF_TEXT_COLOR_NAME = 0x40000,
    BF_HAS_TAB = 0x80000,          // follows the text: set whenever it holds a tab
    BF_BACK_COLOR_NAME = 0x100000,
    BF_LINK_TEXT = 0x200000,
    BF_IMAGE_SOURCE = 0x400000,    // an image run
    BF_LINK_PRESSED = 0x8000000,   // the pointer is down on the link that holds the run
    BF_VISITED = 0x10000000,       // never stored
    BF_UNICODE = 0x20000000,       // the text is UTF-16 units in host order
    BF_ATTRIBUTES = 0x77C008,      // any of these: the run has attributes
};

// The font of a run without an owner, and what a font-table index out of
// range stands for.
constexpr const char* FALLBACK_FONT_NAME = "helvetica";
constexpr uint16_t FALLBACK_FONT_SIZE = 14;
constexpr uint16_t FALLBACK_FONT_STYLE = 0x55;  // plain

// The optional attributes of a run.
struct KSBlockAtts {
    KSColor textcolor;             // valid with BF_TEXT_COLOR
    KSColor backcolor;             // valid with BF_BACK_COLOR
    std::string textcolorname;     // with BF_TEXT_COLOR_NAME; never in an image run
    std::string backcolorname;     // with BF_BACK_COLOR_NAME; never in an image run
    std::string linktext;          // with BF_LINK_TEXT
    std::string imagesource;       // with BF_IMAGE_SOURCE
    KSObject* image = nullptr;     // the image the source names while the run is open; not owned
    int16_t imagex = 0;            // where an image run was last drawn: x and baseline
    int16_t imagey = 0;
    std::string fontname;          // with BF_FONT
    uint16_t fontsize = 0;
    uint16_t fontindex = 0;        // in the stack's font table: the stored form of the font
    uint16_t fontstyle = 0;
    int16_t shift = 0;             // with BF_SHIFT; positive moves down
};

class KSBlock : public KSDLlist {
public:
    explicit KSBlock(KSParagraph* paragraph = nullptr);
    // The same paragraph, flags, font and range, and copies of every
    // attribute; no image, no cached width, closed.
    KSBlock(const KSBlock& other);
    KSBlock& operator=(const KSBlock&) = delete;
    // Closes, frees the attributes and leaves the ring.
    ~KSBlock() override;

    // ---- the image-user hooks: the image changed, or is being deleted ----
    void touch() override;
    void forget(void* image) override;

    // ---- life cycle ----
    // Fonts, colour pixels and images exist while the run is open. The
    // first open fetches the own font from the stack's font table, sets the
    // Unicode flag from the font, allocates the colours, opens the image
    // and forgets the cached width.
    void open();
    void close();
    uint16_t getopened() const { return opened; }

    KSParagraph* getparagraph() const { return paragraph; }
    void setparagraph(KSParagraph* p) { paragraph = p; }
    uint32_t getflags() const { return flags; }
    bool getflag(uint32_t bits) const { return (flags & bits) != 0; }

    // ---- attributes ----
    // Link text and image source take the value (empty removes).
    void setlinktext(KSString value);
    void setimagesource(KSString value);
    // A font name, size or style gives the run a font of its own, starting
    // from the owner's (a size or style of 0 takes the owner's); an empty
    // name makes the run follow the owner's font again.
    void setfontname(KSString name);
    void setfontsize(uint16_t size);
    void setfontstyle(uint16_t style);
    // Null removes the colour; a name is kept with it unless this is an
    // image run.
    void setcolor(const KSColor* color, KSString name);
    void setbackcolor(const KSColor* color, KSString name);
    void setshift(int16_t shift);
    // Frees link text and image source.
    void clearrefs();
    // Frees every attribute.
    void freeatts();
    // The own font moves from the old stack's font table into the table of
    // the stack that now holds the text.
    void changestack(KSStack* oldstack);
    // Equal flags, fonts, colours, shift and link text: the two runs can
    // become one. Image runs never can.
    bool sameattributes(const KSBlock& other) const;

    bool hasattributes() const { return (flags & BF_ATTRIBUTES) != 0; }
    // False without a font of its own.
    bool getfont(const char*& name, uint16_t& size, uint16_t& style) const;
    bool getshift(int16_t& shift) const;
    bool getcolor(KSColor& color) const;
    bool getbackcolor(KSColor& color) const;
    const char* getcolorname() const;      // null when none
    const char* getbackcolorname() const;  // null when none
    // Null when absent.
    const std::string* getlinktext() const;
    const std::string* getimagesource() const;
    KSObject* getimage() const { return atts ? atts->image : nullptr; }
    uint16_t getfontindex() const { return atts ? atts->fontindex : 0; }
    // The own font, or the parent's, which the run then remembers.
    KSFont* getfontstruct(KSFont* parentfont);
    void clearwidth() { width = 0; }
    void sethilite(bool on);
    bool gethilite() const { return getflag(BF_LINK_PRESSED); }
    void setvisited(bool on);
    bool getvisited() const { return getflag(BF_VISITED); }

    // ---- the range ----
    void getindex(uint16_t& i, uint16_t& l) const {
        i = index;
        l = length;
    }
    uint16_t getindex() const { return index; }
    uint16_t getbytelength() const { return length; }
    // A new range in the text as it is now; an image run left empty loses
    // its attributes.
    void setindex(KSString text, uint16_t newindex, uint16_t newlength);
    void moveindex(KSString text, int32_t dindex, int32_t dlength);
    // In characters.
    uint16_t getlength() const;
    uint16_t getcharsize() const { return isunicode() ? 2 : 1; }
    bool isunicode() const { return getflag(BF_UNICODE); }
    // Bytes of n characters of this run; at, decided by the run that holds
    // the character before the index.
    uint32_t bytecount(uint32_t n) const { return n * getcharsize(); }
    uint32_t bytecountat(uint16_t at, uint32_t n) const;
    // An index inside a Unicode run at an odd offset moves back a byte.
    uint16_t alignindex(uint16_t i) const;
    // Cuts the run at an index inside it: the piece from there on is a new
    // run after this one, opened when this is, without link text or image
    // source. Null when the index is not inside.
    KSBlock* split(uint16_t at);

    // The engine charset of a font (the given one, else the run's, else the
    // owner's): 1 for a Unicode font, 2 for another with a charset, else 0;
    // 0 while the run is closed.
    uint8_t getcharset(KSFont* font) const;

    // ---- the character at a paragraph index (false outside the run) ----
    bool isspace(uint16_t at) const;
    // Punctuation but the apostrophe and the curly single quotes.
    bool iswordbreak(uint16_t at) const;
    bool ischar(uint16_t at, uint16_t c) const;
    // The index of the first tab in [from, to) of the run; to when none.
    uint16_t findtab(uint16_t from, uint16_t to) const;

    // ---- measuring ----
    // The advance of the tab at the index from x: to the next stop, or in a
    // vGrid owner to the stop of the tab's column.
    int32_t gettabwidth(int32_t x, uint16_t at);
    int32_t getascent(KSFont* parentfont);
    int32_t getdescent(KSFont* parentfont);
    // The run's width starting at x (tabs depend on it); cached unless the
    // run has a tab or the context prints.
    uint16_t getwidth(KSContext* dc, int32_t x, KSFont* parentfont);
    // The width of count bytes from the index, starting at x.
    int32_t getsubwidth(KSContext* dc, int32_t x, uint16_t from, uint16_t count, KSFont* parentfont);
    // The width from the run's start (at x) to the index.
    int32_t getcursorx(int32_t x, uint16_t at, KSFont* parentfont);
    // The index at x pixels into the run, which starts at cx on its line:
    // the character under x in charmode, else the nearest boundary.
    uint16_t getcursorindex(int32_t cx, int32_t x, bool charmode, bool lastinline, KSFont* parentfont);
    // Whether the run ends the part of a line that fits maxwidth pixels
    // from x; the run is split (split set) when the break falls inside it.
    // False: the line breaks before this run.
    bool fit(int32_t x, int32_t maxwidth, bool firstonline, KSFont* parentfont, bool& split);

    // ---- the stored record (tag 13) ----
    // The flag word (visited written as 0), the font, colours, shift, link
    // text and image source by their flags, then the range.
    KSIOStatus save(KSStream& stream);
    // Reads the record after its tag; the range is the paragraph's to check.
    KSIOStatus load(KSStream& stream, const char* version);

    // ---- drawing ----
    // Draws the run at x (cx on its line) on the baseline y, with the part
    // in [selstart, selend) selected.
    void draw(KSContext& dc, int16_t x, int16_t cx, int16_t y, uint16_t selstart, uint16_t selend,
              const char* parentname, uint16_t parentsize, uint16_t parentstyle, KSFont* parentfont);
    // Draws count bytes from the index at x (cx on the line), tabs skipped
    // to their stops; with fillback the text's box is filled first.
    void drawstring(KSContext& dc, int32_t x, int32_t cx, int16_t y, uint16_t from, uint16_t count, KSFont* font,
                    bool fillback);

private:
    KSTextOwner* getowner() const;
    KSBlockAtts& makeatts();
    // The end of the text the run can read: its range, cut to the
    // paragraph's text and, in a Unicode run, to the last whole unit.
    uint16_t getend() const;
    const char* gettext() const;
    // The font measuring uses: the own one, else the parent's (the
    // Unicode flag then follows it while the run is open).
    KSFont* usefont(KSFont* parentfont);
    void setunicodefrom(KSFont* font);
    // Sets or clears BF_HAS_TAB from the run's text in the paragraph text given.
    void settabflag(KSString text);
    // Bytes of the character at the index: 1, 2, or 4 for a surrogate pair.
    uint16_t charbytes(uint16_t at) const;
    uint16_t unitat(uint16_t at) const;
    uint32_t measure(KSContext* dc, KSFont* font, uint16_t from, uint16_t count) const;
    // The tab advance with the tab's column carried along a walk (-1: not
    // counted yet).
    int32_t tabadvance(int32_t x, uint16_t at, int32_t& column);
    // The tabs of the paragraph before the index.
    int32_t tabsbefore(uint16_t at) const;
    uint32_t counttabs(uint16_t from, uint16_t to) const;
    bool isimagerun() const { return atts && atts->image && getflag(BF_IMAGE_SOURCE); }
    void openimage();
    void closeimage();
    // Takes the font fields from the stack's font table (or the names
    // given) and loads the record.
    void loadfont();
    // Gives the run a font of its own (the owner's, the first time) and
    // has change(atts, owner's size, owner's style) alter one part of it.
    template <class Change> void changefont(Change change);
    KSBlock* cut(uint16_t at, bool keeprefs);

    KSParagraph* paragraph;
    uint32_t flags = 0;
    KSFont* font = nullptr;
    std::unique_ptr<KSBlockAtts> atts;
    uint16_t index = 0;
    uint16_t length = 0;
    uint16_t width = 0;
    uint16_t opened = 0;
};

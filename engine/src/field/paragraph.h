// A paragraph of a field's text: one line-feed-free stretch of text, the
// ring of style runs that covers it in order without gaps, and the ring of
// lines it is laid out into. It keeps its own share of the field's
// selection (start, end, anchor and the caret, the focus), does the
// character-level editing (insert, delete, split, join, copy), moves the
// caret by character, word and sentence, answers clicks, lays itself out
// and draws.
//
// Indices are byte offsets into the text; a character of a Unicode run
// takes two bytes. A paragraph holds at most KS_MAX_PARAGRAPH bytes: text
// that would pass it is cut at a character boundary, the rest of the edit
// goes ahead, and the result is set to "text truncated".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "object/drawtypes.h"
#include "object/font.h"
#include "script/dllist.h"
#include "script/kstring.h"
#include "script/rectangles.h"

class KSBlock;
class KSContext;
class KSLine;
class KSStack;
class KSStream;
class KSTextOwner;
enum KSIOStatus : uint32_t;

// The most text a paragraph holds, in bytes.
constexpr uint16_t KS_MAX_PARAGRAPH = 65501;
// An index that names no place: no selection in this paragraph, or the
// anchor lies in another one. As an insertion index, the place before the
// start.
constexpr uint16_t KS_NO_INDEX = 65535;

// Counts every change of a paragraph's length and every paragraph deleted:
// a place remembered in a ring of paragraphs (KSTextIndex) holds while the
// count stands still.
extern uint64_t KSparagraphedits;

// State bits of a paragraph.
enum : uint16_t {
    PS_FROM_START = 1,  // the selection continues from the previous paragraph
    PS_TO_END = 2,      // the selection continues into the next paragraph
    PS_HILITED = 3,     // both: the whole paragraph is hilited (list fields)
    PS_RUNS_CHANGED = 4,  // runs were split, merged or re-ranged: lay out again
    PS_COUNTED = 8,       // counted in KSparagraphselections
};

// Counts every layout of a paragraph and every paragraph whose lines were
// dropped: heights remembered in a ring hold while it stands still.
extern uint64_t KSparagraphlayouts;

// The number of paragraphs, in every field, with a selection or a hilite:
// while it is 0 there is no selection to look for.
extern uint32_t KSparagraphselections;

// textAlign values the geometry takes.
enum : uint16_t {
    PA_LEFT = 0,
    PA_CENTER = 512,
    PA_RIGHT = 1024,
    PA_JUSTIFY = 1536,
};

// Keyboard actions a paragraph moves its caret by.
enum : uint8_t {
    PM_CHAR_LEFT = 17,
    PM_WORD_LEFT = 18,
    PM_CHAR_RIGHT = 19,
    PM_WORD_RIGHT = 20,
    PM_SENTENCE_BACK = 28,
    PM_START = 29,
    PM_SENTENCE_FORWARD = 32,
    PM_END = 33,
};

// Deletions by key.
enum : uint8_t {
    PD_CHAR_BACK = 1,
    PD_WORD_BACK = 2,
    PD_CHAR_FORWARD = 3,
    PD_WORD_FORWARD = 4,
};

// The character attributes of a range: getatts starts from what the caller
// puts here (the owner's) and reports in mixed which differ over the range.
struct KSRangeAtts {
    std::string name;
    uint16_t size = 0;
    uint16_t style = 0;
    bool hascolor = false;
    KSColor color;
    bool hasbackcolor = false;
    KSColor backcolor;
    int16_t shift = 0;
    uint8_t mixed = 0;  // RM_... bits
};
enum : uint8_t {
    RM_NAME = 1,
    RM_SIZE = 2,
    RM_STYLE = 4,
    RM_COLOR = 8,  // a text or background colour differs, or only some runs have one
    RM_SHIFT = 16,
};

// A character attribute given to each run of a stretch: the value and the
// run's setter for it.
struct KSRunAttr {
    KSString text;                   // a font name, link text or image source
    uint16_t size = 0;               // 0: the owner's
    uint16_t style = 0;              // 0: the owner's
    const KSColor* color = nullptr;  // null removes the colour
    KSString colorname;
    int16_t shift = 0;
    void (*apply)(KSBlock& run, const KSRunAttr& a) = nullptr;
    // An image source: typing after the image starts a plain run.
    bool image = false;
};

// The ranges drawing marks besides the selection (KS_NO_INDEX: none).
struct KSParagraphMarks {
    uint16_t foundfrom = KS_NO_INDEX;  // the found box
    uint16_t foundto = KS_NO_INDEX;
    uint16_t compfrom = KS_NO_INDEX;  // inline input being composed
    uint16_t compto = KS_NO_INDEX;
    uint16_t clausefrom = KS_NO_INDEX;  // its converted clause
    uint16_t clauseto = KS_NO_INDEX;
};

class KSParagraph : public KSDLlist {
public:
    explicit KSParagraph(KSTextOwner* owner = nullptr) : owner(owner) {}
    // The same owner, the text and a copy of every run; no lines, closed,
    // caret at 0, no selection.
    KSParagraph(const KSParagraph& other);
    KSParagraph& operator=(const KSParagraph&) = delete;
    // Closes, frees text, runs and lines and leaves the ring.
    ~KSParagraph() override;

    KSTextOwner* getowner() const { return owner; }
    void setparent(KSTextOwner* o) { owner = o; }
    KSParagraph* getnext() const { return nextof<KSParagraph>(); }
    KSParagraph* getprev() const { return prevof<KSParagraph>(); }

    // ---- open and close ----
    // The first open opens the runs (or makes a plain one); the last close
    // merges the runs, drops the lines and the selection and closes the runs.
    void open();
    void close();
    uint16_t getopened() const { return opened; }

    // ---- the text ----
    // The text (never null) and its length in bytes.
    const char* gettext() const { return text ? text.get() : ""; }
    uint16_t gettextlength() const { return length; }
    KSString getstring() const { return KSString(gettext(), length); }
    // The capacity of the buffer.
    uint16_t getsize() const { return size; }
    // The number of characters (a Unicode run's two bytes count once).
    uint32_t getcharcount();
    // Replaces the text and covers it with one plain, closed run. At most
    // KS_MAX_PARAGRAPH bytes are kept: false, and the result reports it,
    // when the text was cut.
    bool settext(KSString value);
    // Takes a buffer holding length bytes of text in place of the old one;
    // the runs are kept, the last stretched to the new end (a first one is
    // made when there is none).
    void setbuffer(std::unique_ptr<char[]> buffer, uint16_t length);
    // Appends the text run by run to dest as UTF-16 or as one-byte text,
    // converting the runs of the other kind.
    void copytext(std::string& dest, bool unicode);
    // The same for a buffer laid out like the text (source holds length
    // bytes whose runs are this paragraph's).
    void copyruns(const char* source, std::string& dest, bool unicode);
    // The runs' own fonts move to the font table of the stack that now holds
    // the paragraph.
    void changestack(KSStack* oldstack);
    // With no buffer an empty one; every run and line is dropped and one
    // plain run covers the text.
    void makedefaultblock();
    // One run like the one given covers the whole text: the style new text
    // takes from the text it joins. The copy keeps no image and is neither
    // pressed nor visited.
    void restyle(const KSBlock& like);

    // ---- runs ----
    // The first run of the ring; null before any.
    KSBlock* getblocks() const { return blocks; }
    // The run that holds the index (an index at a run's end belongs to the
    // next; past the end, the last run; KS_NO_INDEX is 0). With splitimage,
    // an image run gives a new empty run beside it instead, so that new text
    // never enters the image.
    KSBlock* indextoblock(uint16_t index, bool splitimage);
    void removeemptyblocks();
    // Joins neighbouring runs with the same attributes.
    void mergeblocks();
    void deleteblocks();
    // Gives the runs of [from, to) an attribute (cut at from and to).
    void setatts(uint16_t from, uint16_t to, const KSRunAttr& a);
    // The attributes of the range's first run over what atts holds, with
    // the mixed bits; true when any run of the range has a font, colour or
    // shift of its own.
    bool getatts(uint16_t from, uint16_t to, KSRangeAtts& atts);
    // The start and end of the link that holds a run: its neighbours with
    // the link style count too.
    void getlinkstart(KSBlock* run, uint16_t& index);
    void getlinkend(KSBlock* run, uint16_t& index);
    bool getvisited(uint16_t index);
    void setvisited(uint16_t from, uint16_t to, bool on);
    // Null when the run at the index has none.
    const std::string* getlinktext(uint16_t index);
    const std::string* getimagesource(uint16_t index);

    // ---- selection ----
    uint16_t getfocus() const { return focusedindex; }
    void setfocusindex(uint16_t index);
    uint16_t getstart() const { return startindex; }
    uint16_t getend() const { return endindex; }
    uint16_t getanchor() const { return anchorindex; }
    uint16_t getstate() const { return state; }
    // Start and anchor at start, end (and the caret, unless none) at end;
    // the flags say the selection continues from before and after.
    void setselection(uint16_t start, uint16_t end, bool fromstart, bool toend);
    bool isselection() const;
    // The whole paragraph hilited (list fields), or not.
    void sethilite(bool on);
    bool gethilite() const { return (state & PS_HILITED) == PS_HILITED; }
    void resetselection();
    void getselectionrange(uint16_t& from, uint16_t& to) const;
    // Records the lines of the range for repainting.
    void markdirty(uint16_t from, uint16_t to);
    // The area the recorded lines cover, from the paragraph's top; empty
    // when none is recorded.
    KSRectangle getdirtyrect(uint16_t align, uint16_t fixedheight);
    void cleardirty();

    // ---- geometry (y counts from 1 at the paragraph's top) ----
    KSLine* getlines() const { return lines; }
    uint16_t getheight(uint16_t fixedheight) const;
    uint16_t getwidth() const;
    void getmaxmetrics(uint16_t& width, uint16_t& ascent, uint16_t& descent) const;
    int32_t getalignedx(uint16_t index, KSLine* line, KSFont* parentfont, uint16_t align);
    // The line that holds the index and the index's place on it.
    KSLine* indextoline(uint16_t index, uint16_t align, uint16_t fixedheight, int32_t& x, int32_t& y,
                        KSFont* parentfont);
    // The caret's rectangle at the index (KS_NO_INDEX: the focus).
    KSRectangle indextoloc(uint16_t index, uint16_t align, uint16_t fixedheight, KSFont* parentfont);
    // The bottom of the line that holds the index.
    int32_t getybottom(uint16_t index, uint16_t fixedheight) const;
    // Walks down from line (the first when null) while y lies below it,
    // reducing y; true, with line null, when y lies below the last line.
    bool getlineat(uint16_t fixedheight, int32_t& y, KSLine*& line) const;
    // For a range in field-wide indices, widens left and right to the x
    // extents of the lines it touches here, then moves the range on past
    // this paragraph and its line feed.
    void getxextents(int32_t& from, int32_t& to, int32_t& left, int32_t& right, uint16_t align,
                     KSFont* parentfont);
    // The text with the character that ends each wrapped line but the last
    // replaced by a line feed; with unicode all of it as UTF-16 (host
    // order), else its bytes as they are held.
    std::string getformattedtext(bool unicode = false);

    // ---- editing ----
    // Inserts text at the caret; line feeds in it split the paragraph, the
    // new paragraphs following this one. True when paragraphs were made.
    bool finsertnew(KSString text);
    void deletestring(uint16_t from, uint16_t to);
    // Overwrites bytes from an index with as many others (what does not
    // fit the text is left out); the runs stay as they are.
    void replacebytes(uint16_t at, KSString bytes);
    void deleteselection();
    // Splits at the caret (a line feed there is consumed); the new
    // paragraph follows this one.
    void split();
    // The text after the caret as a paragraph of its own, out of the ring;
    // null at the end.
    KSParagraph* cutoff();
    // Appends the next paragraph of the ring, which is deleted; the caller
    // must not call it on the last paragraph of its text. False, with both
    // unchanged, when the two would not fit one paragraph.
    bool join();
    // A new paragraph holding a copy of [from, to), runs included.
    KSParagraph* copystring(uint16_t from, uint16_t to);
    KSParagraph* copyselection();
    // Deletes by key (PD_...): 0 done, with the deleted text as a new
    // paragraph in deleted; -1 at the start going back, 1 at the end going
    // forward (nothing deleted).
    int fdel(uint8_t action, KSParagraph*& deleted);
    // Moves the caret (PM_...): 0 when it moved inside the paragraph, else
    // the action the owner continues with in a neighbouring paragraph.
    uint8_t movefocus(uint8_t action);
    // The range under a point: the character (or boundary) at x on the
    // line at y, or with wordmode the word or link. True for a link.
    bool getclickindex(int32_t x, int32_t y, uint16_t align, uint16_t fixedheight, uint16_t& si, uint16_t& ei,
                       KSFont* parentfont, bool wordmode, bool charmode);
    // A click or drag at a point: 0 handled here, 1 the point lies below
    // the paragraph, -1 above.
    struct FocusMode {
        bool extend = false;
        bool wordmode = false;
        bool paramode = false;
        // With the anchor in another paragraph: > 0 the selection runs from
        // this paragraph's start (the anchor is before it), < 0 to its end.
        int direction = 0;
        bool atfirst = false;
        bool atlast = false;
        bool clear = false;
        bool shift = false;  // the shift key is down
    };
    int setfocus(int32_t x, int32_t y, uint16_t align, uint16_t fixedheight, const FocusMode& mode,
                 KSFont* parentfont);

    // ---- the stored record (tag 12 and the run records) ----
    // Merges equal runs, then writes the text with a 0 after it and, unless
    // it is one plain one-byte run, the run records.
    KSIOStatus save(KSStream& stream);
    // Reads the record after its tag. Runs must lie in order inside the
    // text (a Unicode run of whole units): anything else is a stream error.
    // Gaps between runs get plain runs.
    KSIOStatus load(KSStream& stream, const char* version);

    // ---- layout and drawing ----
    // One line holding every run (owners that do not wrap).
    void layout(KSFont* parentfont);
    // Lines wrapped to the owner's width, reusing the line nodes.
    void relayout(KSFont* parentfont);
    // Draws the lines from (x, y) down, with the selection, found box and
    // composition; fixedheight 0: each line's own metrics.
    void draw(KSContext& dc, int16_t x, int16_t y, uint16_t align, uint16_t fixedheight,
              const KSParagraphMarks& marks, KSFont* parentfont);

private:
    // Makes a plain run when there is none.
    void ensureblocks() {
        if (!blocks) makedefaultblock();
    }
    void deletelines();
    // Joins neighbouring runs with the same attributes; true when any were.
    bool mergeruns();
    // Room for needed bytes and one more.
    void reserve(uint32_t needed);
    // Inserts bytes at the caret into the run that takes them; the caret
    // moves past them.
    void insertbytes(const char* s, uint16_t n);
    // The run whose text holds the index (the last at the end).
    KSBlock* runat(uint16_t index) const;
    // An index moved back to the start of its character.
    uint16_t align(uint16_t index) const;
    uint16_t clampindex(uint16_t index) const;
    // Bytes of the character before and at the index.
    uint16_t charbefore(uint16_t index) const;
    uint16_t charat(uint16_t index) const;
    bool isspaceat(uint16_t index) const;
    bool iswordbreakat(uint16_t index) const;
    bool ischarat(uint16_t index, uint16_t c) const;
    // The word around an index: back and forward to a space or word-break
    // punctuation.
    void wordaround(uint16_t index, uint16_t& si, uint16_t& ei) const;
    // Splits at the caret, consuming a line feed there when asked.
    KSParagraph* splitat(bool consume);
    // The line that holds the index, with the y of its top.
    KSLine* lineof(uint16_t index, uint16_t fixedheight, int32_t& top) const;
    uint16_t lineheight(const KSLine* l, uint16_t fixedheight) const;
    int32_t alignoffset(KSLine* line, uint16_t align) const;
    void drawselection(KSContext& dc, KSLine* line, int32_t x, int32_t left, int32_t top, uint16_t height,
                       uint16_t selfrom, uint16_t selto, KSFont* parentfont);
    void clampselection();
    // Brings KSparagraphselections up to date after the selection changed.
    void countselection();
    // setfocus before the count.
    int focusat(int32_t x, int32_t y, uint16_t align, uint16_t fixedheight, const FocusMode& mode,
                KSFont* parentfont);

    KSTextOwner* owner;
    std::unique_ptr<char[]> text;
    uint16_t size = 0;
    uint16_t length = 0;
    KSBlock* blocks = nullptr;
    KSLine* lines = nullptr;
    uint16_t focusedindex = 0;
    uint16_t startindex = KS_NO_INDEX;
    uint16_t endindex = KS_NO_INDEX;
    uint16_t anchorindex = KS_NO_INDEX;
    uint16_t opened = 0;
    uint16_t state = 0;
};

// The number (from 1) of the first hilited paragraph of the ring, or the
// number of paragraphs when none is: the item a field used as a list or
// menu has picked.
uint32_t ksfirsthilitedline(KSParagraph* paragraphs);

// The paragraph records of a text: reads tag-12 records while they last
// (the first other byte is put back), appending to the ring; a failing one
// is deleted and its error answered, the ones read stay.
KSIOStatus ksloadparagraphs(KSParagraph*& ring, KSTextOwner* owner, KSStream& s, const char* version);
KSIOStatus kssaveparagraphs(KSParagraph* ring, KSStream& s);
// Copies of every paragraph of a ring, as a new ring.
KSParagraph* kscopyparagraphs(KSParagraph* ring);
void ksdeleteparagraphs(KSParagraph*& ring);
// Paragraphs of a text, one per line feed, each one plain run.
KSParagraph* kstexttoparagraphs(KSString text, KSTextOwner* owner);

// Sets the result to "text truncated": an edit had to cut text at the
// paragraph limit.
void kstexttruncated();

// A paragraph ring kept by a record as a plain list node.
inline KSParagraph* ring(KSDLlist* p) { return static_cast<KSParagraph*>(p); }

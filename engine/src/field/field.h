// The field control: styled text on cards. A field keeps a text for every
// card it is placed on (or one shared text), shows the current card's text
// as a ring of paragraphs while it is open, takes and loses the keyboard
// focus with its messages, routes mouse presses by tool and button, and
// undoes its own edits.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "field/paragraph.h"
#include "field/textindex.h"
#include "field/textowner.h"
#include "object/control.h"
#include "object/propertytable.h"
#include "object/recordtags.h"

class KSCdata;
class KSExpression;
class KSStream;
struct KSUndoRecord;

// Flag bits of a field.
constexpr uint32_t FF_VGRID = 0x1;
constexpr uint32_t FF_HGRID = 0x2;
constexpr uint32_t FF_TEXT_ALIGN = 0x600;
constexpr uint32_t FF_AUTO_TAB = 0x4000;
constexpr uint32_t FF_DONT_SEARCH = 0x8000;
constexpr uint32_t FF_DONT_WRAP = 0x10000;
constexpr uint32_t FF_FIXED_LINE_HEIGHT = 0x20000;
constexpr uint32_t FF_LOCK_TEXT = 0x40000;
constexpr uint32_t FF_SHOW_LINES = 0x80000;
constexpr uint32_t FF_SHARED_TEXT = 0x100000;
constexpr uint32_t FF_LIST_BEHAVIOR = 0x200000;
constexpr uint32_t FF_MULTIPLE_HILITES = 0x1000000;
constexpr uint32_t FF_NONCONTIGUOUS_HILITES = 0x2000000;
constexpr uint32_t FF_TAB_STOPS = 0x4000000;
constexpr uint32_t FF_NO_AUTO_HILITE = 0x10000000;
constexpr uint32_t FF_TOGGLE_HILITES = 0x20000000;
constexpr uint32_t FF_3D_HILITE = 0x40000000;
constexpr uint32_t FF_AUTO_ARM = 0x80000000;
// The flag word of a field that serves a combo or popup button.
constexpr uint32_t FF_BUTTON_FIELD = 0x136960;

// State bits of a field.
constexpr uint32_t FS_BUSY = 0x2;
constexpr uint32_t FS_SELECTING = 0x2000;
constexpr uint32_t FS_IBEAM = 0x10000;
constexpr uint32_t FS_CHANGED = 0x20000;
constexpr uint32_t FS_DRAG_OVER = 0x100000;
constexpr uint32_t FS_DRAG_START = 0x200000;
constexpr uint32_t FS_IMPORTING = 0x400000;  // styled text is being read in
constexpr uint32_t FS_KILLED = 0x40000;         // the last key cut to the paragraph's end
constexpr uint32_t FS_KILL_APPENDS = 0x80000;   // the next such cut follows the last on the clipboard

// What a key does in a field (the key tables map keys to these).
enum KSKeyAction : uint8_t {
    KA_INSERT = 0,
    KA_DELETE_CHAR_BACK = 1,
    KA_DELETE_WORD_BACK = 2,
    KA_DELETE_CHAR_FORWARD = 3,
    KA_DELETE_WORD_FORWARD = 4,
    KA_HELP = 5,
    KA_UNDO = 6,
    KA_CUT = 7,
    KA_KILL_TO_END = 8,
    KA_COPY = 9,
    KA_PASTE = 10,
    KA_TAB = 11,
    KA_FOCUS_FIRST = 12,
    KA_FOCUS_LAST = 13,
    KA_FOCUS_NEXT = 14,
    KA_FOCUS_PREVIOUS = 15,
    KA_RETURN = 16,
    KA_CHAR_LEFT = 17,
    KA_WORD_LEFT = 18,
    KA_CHAR_RIGHT = 19,
    KA_WORD_RIGHT = 20,
    KA_LINE_UP = 21,
    KA_LINE_DOWN = 22,
    KA_PAGE_UP = 23,
    KA_PAGE_DOWN = 24,
    KA_LINE_START = 25,
    KA_LINE_END = 26,
    KA_LINE_START2 = 27,
    KA_SENTENCE_BACK = 28,
    KA_PARAGRAPH_START = 29,
    KA_TEXT_START = 30,
    KA_LINE_END2 = 31,
    KA_SENTENCE_FORWARD = 32,
    KA_PARAGRAPH_END = 33,
    KA_TEXT_END = 34,
    KA_CENTRE = 35,
    KA_SCROLL_UP = 36,
    KA_SCROLL_DOWN = 37,
    KA_INSERT_UNICODE = 38,  // UTF-16 text from the input method
};
// The key tables: the default one (a plain and a Command column) and the
// one read while Control is held (one column).
enum KSKeyTable : uint8_t { KT_DEFAULT = 0, KT_CONTROL = 1 };

class KSField : public KSControl, public KSTextOwner {
    friend struct KSFieldProps;
    friend struct KSFieldChunks;

public:
    KSField();
    // Tab stops, per-card texts, label and scroll bars are copied; the
    // scroll position, layout and selection are not.
    KSField(const KSField& other);
    ~KSField() override;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_FIELD; }
    const char* gettypestring() const override { return "field"; }
    uint32_t open() override;
    void close() override;
    void focusin() override;
    void focusout() override;
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    void timer(const char* message, KSParameter* params) override;
    // A key for the field: its messages, then the action the key tables
    // give it. False when the field leaves the key to others.
    bool kdown(KSString key, uint32_t keycode) override;
    void select() override;
    void undo(KSUndoRecord* r) override;
    KSStack* getstack() override { return KSControl::getstack(); }
    // text, formattedText, hilitedLines and the styled-text forms; the
    // others as every control.
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    // The focus border's width while it is drawn inside the rectangle.
    uint16_t getinset() override { return focusinset() ? KSfocuswidth : 0; }
    // The control's record with 4 opaque, 16 pressed inside, 32 focused,
    // 64 lockText.
    uint32_t getinfo(KSControl*& which) override;
    // The scroll bars move with the rectangle.
    void setrect(const KSRectangle& r) override;
    // Places the scroll bars along the bottom and right edges.
    void setsbrects() override;
    // Border, background, text, grids and the insertion point.
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;
    KSControl* findnum(uint32_t type, uint16_t& counter) override;
    KSControl* findname(uint32_t type, KSString name) override;
    bool count(uint32_t type, KSObject* stop, uint32_t& n) override;
    using KSControl::count;
    // The card's record handed over: a copy with duplicate, else taken out
    // of the ring; an empty one when there is none (and for the shared
    // record taken without duplicate).
    KSCdata* getcdata(uint32_t cardid, bool duplicate) override;
    // replacecdata: the first record of the list becomes the card's text.
    void putcdata(KSCdata*& list, uint32_t cardid) override;
    void purgecdata() override;
    void newfontindex(KSStack* oldstack) override;

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // Prepares the field that is the list or entry of a combo or popup button.
    void initforbutton(KSControl* button, KSString text);

    // ---- per-card texts ----
    // The record of a card (0 with sharedText) in a ring, or with create a
    // new empty one appended; null otherwise.
    KSCdata* getcarddata(KSCdata*& ring, uint32_t cardid, bool create);
    // The whole text of a card (0: the current one; the shown text while
    // open), paragraphs separated by line feeds.
    std::string gettext(uint32_t cardid = 0);
    // The bytes the text of a ring takes with a line feed after every
    // paragraph.
    static uint32_t gettextlength(KSParagraph* first);
    uint32_t gettextlength() { return paragraphs ? textindex.length(paragraphs) : 0; }
    // Replaces a card's text; with formatted only an empty line ends a
    // paragraph and single line feeds become spaces; with unicode the text
    // is UTF-16 and its line feeds two bytes. The text no longer counts as
    // changed.
    void settext(uint32_t cardid, KSString text, bool formatted, bool unicode);
    void settext(KSString text) { settext(0, text, false, false); }
    // The card's record takes the ring; its old paragraphs are deleted.
    void setparagraphs(KSParagraph* list, uint32_t cardid);
    // Each shown paragraph as laid out, a line feed where a wrapped line
    // ends; empty while closed. With unicode the whole text is UTF-16 (host
    // order), else its bytes as the text property gives them.
    std::string getformattedtext(bool unicode = false);
    // The text of lines [first, first + count) of a card's text held as
    // paragraphs, where it starts and whether a line feed follows; false
    // when the text has fewer paragraphs or is not held as paragraphs.
    bool getlines(uint32_t cardid, uint32_t first, uint32_t count, std::string& out, uint32_t& start, bool& more);
    // The number of lines as chunks count them and the length of a card's
    // text.
    void measuretext(uint32_t cardid, uint32_t& lines, uint32_t& length);
    // ---- styled text (field/fieldtext.cpp) ----
    // The paragraphs of a card's text (0: the current card): the shown ones
    // when that is the current card's, else the stored ones; null when the
    // card has none.
    KSParagraph* gettextparagraphs(uint32_t cardid);
    // htmlText, rtfText and unicodeText of a card's text.
    void gettextprop(uint32_t cardid, uint32_t which, KSExecContext& ep);
    // Reads the text in the format of one of them into a card's text (0:
    // the current card); false, with the result set, while an import is
    // under way.
    bool setstyledtext(uint32_t cardid, uint32_t which, KSString text);
    // A card's text becomes the ring, which the field takes.
    void setparagraphs(uint32_t cardid, KSParagraph* ring);
    // htmlText, rtfText and unicodeText of [si, ei) of a card's text
    // (clipped, aligned, not empty).
    void getrangetext(KSParagraph* ring, uint32_t which, KSExecContext& ep, uint32_t si, uint32_t ei);
    // Reads the format in place of [si, ei): the imported paragraphs join
    // the text on either side. False, with the result set, while another
    // import is under way.
    bool setrangetext(uint32_t cardid, uint32_t which, KSString text, uint32_t si, uint32_t ei);
    // The paragraphs shown; null while closed.
    KSParagraph* getparagraphs() const { return paragraphs; }

    // ---- ranges of a card's text (byte indices over the whole text, a
    // line feed counting one; a range past the end is clipped) ----
    // An index that falls inside a two-byte character moved to its start.
    uint32_t alignindex(KSParagraph* first, uint32_t index);
    // The paragraph from start that holds si, with si and ei made relative
    // to it; past the last paragraph both become its length.
    static KSParagraph* indextoparagraph(KSParagraph* start, uint32_t& si, uint32_t& ei);
    // Of the shown text, or of the ring given.
    std::string getchars(uint32_t si, uint32_t ei, KSParagraph* r = nullptr);
    // Replaces [si, ei) of a card's text. Text that would overfill a
    // paragraph is cut and the result says "text truncated". Without
    // keepundo the undo list is emptied.
    void settextindex(uint32_t cardid, uint32_t si, uint32_t ei, KSString text, bool keepundo);

    // ---- the selection ----
    void setselection(uint32_t from, uint32_t to);
    // False without a selection.
    bool getselection(uint32_t& from, uint32_t& to);
    // Selects [si, ei) of the shown text (an insertion point when equal);
    // with focus the field asks for the keyboard focus first. False when
    // the field is closed, not traversable or refused the focus.
    bool seltext(uint32_t si, uint32_t ei, bool focus);
    // The selected range: a list field's run of hilited lines, a text
    // field's selection or insertion point (only while it is the active
    // field, unless inactive). With wholeline the lines that hold it; with
    // includelf a selection ending a paragraph takes its line feed.
    bool selectedmark(bool wholeline, uint32_t& si, uint32_t& ei, bool inactive, bool includelf);
    std::string selectedtext();
    std::string selectedchunk();
    std::string selectedline();
    std::string selectedloc();
    // "char 3 to 5 of field 1", "line 2 to 3 of card field 1".
    std::string returnchunk(uint32_t si, uint32_t ei);
    std::string linechunk(uint32_t si, uint32_t ei, KSParagraph* r = nullptr);
    // The point of an index in card coordinates, "x,y"; empty while closed.
    std::string indextoloc(uint32_t index);
    // Ends the text selection of the field.
    void unselect();
    // The insertion point as an index over the whole text.
    uint32_t getfocusindex();
    // Puts the insertion point (or with the word, line and extend modes of
    // the press, the selection) at the point (card coordinates).
    void setfocusat(int16_t x, int16_t y);
    // Deletes the selected text, keeping it for undo. False without one.
    bool deleteselection();
    // Inserts copies' of a paragraph ring at the index (the ring is taken).
    void insertparagraphs(KSParagraph* ring, uint32_t at);

    // ---- the text under the pointer (or the last click) ----
    // The range under the point: the character, with word the word (a
    // list field: the line), with wholeline the line. With insideonly a
    // point below the text answers false.
    bool locmark(bool wholeline, bool word, bool useclick, bool insideonly, uint32_t& si, uint32_t& ei);
    std::string loctext(bool useclick);
    std::string locchar(bool useclick);
    std::string locchunk(bool useclick);
    std::string loccharchunk(bool useclick);
    std::string locline(bool useclick);
    // What a click or mouse function (FN_CLICK_..., FN_MOUSE_...) answers
    // for this field; clickField is "field n", or "card field n" for a
    // field lying on a card under hcAddressing.
    std::string pointtext(uint32_t function, bool useclick);
    // The index of the first character of the paragraph at a height
    // counted from the first paragraph's top.
    uint32_t ytoindex(int32_t y);

    // ---- mouse selection, links, drag and drop (fieldmouse.cpp,
    // fielddrag.cpp) ----
    // A button-1 press at a point (card coordinates) starts a selection;
    // with wordmode by words, on a triple click by paragraphs, with Shift
    // extending the one there is. A press on the selection of the active
    // field starts a text drag instead.
    void startselection(int16_t x, int16_t y, bool wordmode);
    // While the button is held the selection follows the pointer.
    void extendselection(int16_t x, int16_t y);
    // The mouse selection ends; the selected text becomes the display's
    // primary selection.
    void endselection();
    // Offers the selected text to other programs as the primary
    // selection; gives that up when nothing is selected.
    void offerselection();
    // A Shift-click extends from the far end of the selection.
    void resetanchors();
    // The insertion point follows the pointer while text is dragged over
    // the field; the selection stays.
    void positioncursor();
    // The arrow over the selected text, the I-beam elsewhere.
    void setmousecursor();
    // Inserts text at the insertion point as if typed: a text under 32
    // bytes is first offered byte by byte as keys ("keyDown", "keyUp").
    void pastetext(std::string text);
    // Whether the run at si starts a link: its first and last run and the
    // rectangle the range [si, ei) covers (card coordinates).
    bool findlink(uint32_t si, uint32_t ei, KSRectangle& r, KSBlock*& first, KSBlock*& last);
    // A press on the selection drags it: the field is the drag source and
    // the first drop target, the selected text on the drag board.
    void startdrag();
    // Dragged text enters the field: true when it becomes the drop target.
    bool acceptdrop();
    // The drag left the field: no caret, no drop target.
    void leavedrop();
    // The field is the drop target: the character offset under the pointer.
    bool droptarget(uint32_t& offset);
    // Dragged text from another field goes in at offset, selected.
    void droptext(uint32_t offset);
    // The drag source loses the text it dragged (unless copied).
    void deletedragged();
    // The drag is over: no source or target bits.
    void enddrag() { state &= ~(FS_DRAG_OVER | FS_DRAG_START); }

    // ---- hilited lines of list fields (numbered from 1) ----
    // False, with EE_HILITED_LINES, when an entry is no number.
    bool sethilitedlines(KSString list, bool scroll);
    std::string gethilitedlines();
    uint32_t clearhilites();

    // ---- clipboard ----
    // Copies of the selected paragraphs (a list field's hilited ones);
    // null without a selection.
    KSParagraph* cloneselection();
    bool copytext();
    bool cuttext();
    bool copychunk(uint32_t cardid, uint32_t si, uint32_t ei);
    bool cutchunk(uint32_t cardid, uint32_t si, uint32_t ei);
    // Replaces the selection with copies of the list, for undo; with
    // deletelist the list is deleted afterwards. False when the field
    // cannot take text.
    bool pasteparagraphs(KSParagraph* list, bool deletelist);

    // ---- text attributes of a range ----
    // textFont, textSize, textStyle, textShift, foreColor, backColor,
    // linkText, imageSource and visited; any other property fails with
    // EE_FIELD_RANGE_PROPERTY.
    bool settextatts(uint32_t cardid, uint32_t which, KSExecContext& ep, uint32_t si, uint32_t ei);
    // The same and the formatted geometry; "mixed" when the range differs.
    bool gettextatts(uint32_t cardid, uint32_t which, KSExecContext& ep, bool effective, uint32_t si,
                     uint32_t ei);

    // ---- layout and scrolling ----
    // The area text is drawn in: the rectangle inside the border and the
    // scroll bars.
    KSRectangle gettextrect();
    int32_t getcontentheight();
    int32_t getalignoffset();
    // Lays out every shown paragraph and sums the text's size.
    void recompute() override;
    // After an edit of a paragraph (the focused one unless another is
    // given): lays it out again (with relayout, or when it has no lines)
    // and brings the text's size up to date from it; with redraw only its
    // changed lines are drawn again, unless its height changed or it grew
    // wider than the field.
    void updateparagraph(bool relayout, bool redraw, KSParagraph* edited = nullptr);
    // A shown paragraph's size as laid out before a change of its runs.
    struct LaidOut {
        KSParagraph* p;
        uint16_t height, width, ascent, descent;
    };
    std::vector<LaidOut> beforechange(const std::vector<KSParagraph*>& ps);
    // Lays out again the shown paragraphs given (each once), whose runs
    // changed, and brings the text's size up to date from their old and
    // new sizes: the other paragraphs are not laid out again.
    void relayoutparagraphs(const std::vector<LaidOut>& changed);
    // Lays out one paragraph as the field does: wrapped unless dontWrap.
    void layoutone(KSParagraph* p, KSFont* font);
    // Lays out again the shown paragraphs from first to last, which an edit
    // made of the ones it had laid out as old, and brings the text's size
    // up to date from the difference: their height, and whether the text
    // below them moved or the whole field is to be drawn again.
    struct Relaid {
        int32_t height = 0;
        bool whole = false;
    };
    Relaid relayoutrange(const std::vector<LaidOut>& old, KSParagraph* first, KSParagraph* last);
    // Then the scroll bars follow and only what changed is drawn again.
    void showrelaid(KSParagraph* first, const Relaid& relaid);
    uint32_t gettextheight() const { return textheight; }
    uint32_t gettextwidth() {
        freshwidth();
        return textwidth;
    }
    // The top of a shown paragraph, counted like firstvisibley.
    int32_t paragraphtoy(KSParagraph* p);
    // Scroll by a delta, clamped to the text; a change sends
    // "scrollbarDrag" with the new value.
    bool hscroll(int32_t delta, bool redraw) override;
    bool vscroll(int32_t delta, bool redraw) override;
    // A scroll bar moved: the text follows its thumb.
    void readscrollbars() override;
    int32_t gethscroll() const { return hscroll_; }
    // The scroll bars follow the text's size and scroll.
    void resetscrollbars(bool moveonly);
    void resetscrollbars() override { resetscrollbars(false); }

    // ---- the insertion point ----
    // Shows the caret at loc (inside the paragraph whose top is paragraphy),
    // with scroll first scrolling it into view; only while the field has
    // the focus (or a drag over it) and takes typing.
    void placecursor(bool scroll, KSRectangle loc, int32_t paragraphy);
    // The caret at the focused paragraph's insertion point.
    void replacecursor(bool scroll);
    void removecursor();
    bool cursorisshown() const;
    KSRectangle getcursorrect() const;

    // ---- typing (field/fieldkeys.cpp) ----
    // The action of a key in a table's column (1: Command in the default
    // table; the Control table has only column 1); 0 for a key not listed.
    static uint8_t lookupkey(uint8_t table, uint32_t keycode, uint8_t column);
    // Inserts typed text (KA_INSERT), or UTF-16 text (KA_INSERT_UNICODE)
    // from the input method, replacing the selection; typing merges into
    // one undo record.
    void inserttext(uint8_t action, KSString text, uint32_t keycode);
    void deletekey(uint8_t action);
    // Cuts from the insertion point to the paragraph's end (or the line
    // break there); a run of such cuts collects on the clipboard.
    void killtoend();
    void tabkey(uint8_t action, KSString text, uint32_t keycode);
    void returnkey();
    void keyfocus(uint8_t action);
    void movekey(uint8_t action);
    void wheelscroll(uint8_t action);
    void centrecursor();
    void keyhelp();
    void keyundo();
    void keycut();
    void keycopy();
    void keypaste();

    // ---- inline input (field/fieldcompose.cpp) ----
    void startcomposition();
    // The caret's offset in the uncommitted text, in characters.
    void setcompositioncursor(uint16_t offset);
    // The clause being converted, in characters of the uncommitted text.
    void setcompositionhilite(uint16_t start, uint16_t end);
    // Where the input method shows its window: the place of a character of
    // the uncommitted text (65535: the caret's) in window coordinates.
    // False while not composing or past the text.
    bool getcompositionpoint(KSPoint& p, uint16_t offset);
    // Ends the composition: with fix the input method is asked to commit,
    // with del the uncommitted text goes.
    void stopcomposition(bool del, bool fix);
    void deletecomposition();
    bool iscomposing() const;
    // The paragraph holding the uncommitted text of a composition in this
    // field, with its marks for drawing; null when there is none.
    KSParagraph* compositionmarks(KSParagraphMarks& marks);

    // The keyboard follows the script of the font at the insertion point;
    // a composition ends first when the script changes.
    void setkeyboardscript();

    // ---- focus and state ----
    void resetscroll();
    bool istextchanged() const { return (state & FS_CHANGED) != 0; }
    int32_t getvscroll() const { return vscroll_; }
    // Moves the shown text to a vertical scroll position (clamped to the
    // text); the lines follow it.
    void setvscroll(int32_t value);

    // ---- what runs and lines ask of their owner ----
    void getfontattrs(const char*& name, uint16_t& size, uint16_t& style, KSFont*& font) override;
    void gettabs(const uint16_t*& stops, uint16_t& count, bool& vgrid) override;
    int16_t getleftmargin() override { return int16_t(leftmargin); }
    const KSLinkatts& getlinkatts() override;
    void setforeground(KSContext& dc, uint16_t role) override;
    KSColor getcolor(uint16_t role) override;
    bool getautoarm() override { return getflag(FF_AUTO_ARM); }
    void draw3d(KSContext& dc, const KSRectangle& r) override;
    void redrawrect(const KSRectangle& r) override { redraw(r); }
    int32_t getcontentwidth() override;
    int32_t gethmargins() override { return int32_t(leftmargin) + rightmargin; }
    int32_t getfirstindent() override { return getflag(FF_DONT_WRAP) ? 0 : firstindent; }
    bool getthreedhilite() override { return getflag(FF_3D_HILITE); }
    void drawhiliteframe(KSContext& dc, const KSRectangle& r) override { draw3d(dc, r); }
    // Images of image runs (field/fieldimages.cpp).
    KSObject* openimage(KSString source, KSBlock& user) override;
    void closeimage(KSObject* image, KSBlock& user) override;
    void drawimage(KSContext& dc, KSObject* image, int16_t x, int16_t y) override;
    // An image of the stack shown in the text is being deleted.
    void forget(void* image) override;

    // ---- find (field/fieldfind.cpp) ----
    // Searches a card's text (0 with sharedText) by a find mode (FIND_...),
    // after the found box when mark is set and the field has one; never
    // wraps. With mark a match becomes the found box. False for a
    // dontSearch field, a card without text or no match.
    bool find(KSExecContext& ep, uint32_t cardid, uint32_t mode, KSString text, bool mark);
    // The found box goes (KSfoundfield too) and the field is drawn again.
    void clearfound();
    // Scrolls the found box into view and puts the insertion point there.
    void scrolltofound();
    // The found range, or with wholeline the line holding it; false
    // without a found box. The box lies in the text of the card it was
    // found on, whether or not the field is open.
    bool foundmark(bool wholeline, uint32_t& si, uint32_t& ei);
    // The paragraphs of the text the found box lies in; null when gone.
    KSParagraph* foundring();
    std::string foundtext();
    std::string foundchunk();
    std::string foundline();
    std::string foundloc();

    // ---- sort (field/fieldsort.cpp) ----
    // Sorts the lines (paragraphs, keeping their runs; a last empty line
    // stays last) or the items (plain text) of a card's text by a sort
    // type and direction, with a key expression evaluated with "each".
    // False when a key failed (its error in the execution errors): the
    // text is left as it was.
    bool sort(KSExecContext& ep, uint32_t cardid, bool items, uint32_t direction, uint32_t type, KSExpression* key);

    KSControl* getvscrollbar() const { return vscrollbar; }
    KSControl* gethscrollbar() const { return hscrollbar; }
    const std::vector<uint16_t>& gettabstops() const { return tabstops; }
    void settabstops(std::vector<uint16_t> stops);
    int16_t getfirstindentvalue() const { return firstindent; }

private:
    // ---- properties (field/fieldprops.cpp) ----
    static const KSPropertyTable<KSPropRow<KSField>>& proprows();
    // Lays the text out again after a property changed and draws the
    // field: with reset from the top (keeping hilites and a selection),
    // else at the old scroll position.
    void reformat(bool reset);
    bool setstyle(KSString value);
    // lockText and traversalOn: a list field stays locked.
    bool setlockflag(uint32_t bit, KSExecContext& ep);
    bool setsharedtext(KSExecContext& ep);
    bool setlistbehavior(KSExecContext& ep);
    bool settabstopsprop(KSString value);
    bool setscrollbarwidth(KSExecContext& ep);
    // hScroll or vScroll: a negative number or one that is no number fails
    // without an error of its own.
    bool setscroll(bool horizontal, KSExecContext& ep);
    // Creates or deletes an embedded scroll bar; true when it changed.
    bool setscrollbar(bool vertical, bool on);
    std::string getpageheights();
    int32_t getformattedsize(uint32_t which);
    // The found range as [from, to) of a paragraph starting at base.
    void foundmarks(uint32_t base, uint16_t length, KSParagraphMarks& marks) const;

    bool islist() const { return getflag(FF_LIST_BEHAVIOR); }
    bool islocked() const { return getflag(FF_LOCK_TEXT); }
    // The id the current card's text is kept under.
    uint32_t textcardid();
    // The id a card's text is kept under (0: the current card's).
    uint32_t textkey(uint32_t cardid) {
        return getflag(FF_SHARED_TEXT) ? 0 : cardid ? cardid : textcardid();
    }
    // The paragraphs of a card's text as they are held: null when the card
    // has none or holds them as one string.
    KSParagraph* heldparagraphs(uint32_t cardid);
    // Shows the record of the current card (taking its paragraphs).
    void showcurrent() { showtext(textcardid()); }
    // Shows the record kept under an id (taking its paragraphs).
    void showtext(uint32_t key);
    // Puts the shown paragraphs back into the record they were taken from,
    // which need not be the current card's: a card left for one without
    // this field is current before the field closes, and find, mark and
    // sort make cards current without opening them.
    void storeparagraphs();
    void openparagraphs();
    void closeparagraphs(KSParagraph* ring);
    // The paragraph of a ring that holds a whole-text index and the offset
    // in it.
    KSParagraph* locate(KSParagraph* ring, uint32_t index, uint16_t& offset);
    // An offset in a paragraph moved back to the start of its character.
    static uint16_t alignoffset(KSParagraph* p, uint16_t offset);
    KSParagraph* locate(uint32_t index, uint16_t& offset) { return locate(paragraphs, index, offset); }
    // Deletes [from, to) of a ring (the shown one: of the shown text).
    void deleterange(KSParagraph*& ring, uint32_t from, uint32_t to);
    void deleterange(uint32_t from, uint32_t to) { deleterange(paragraphs, from, to); }
    // The same from an offset of one paragraph of the ring to an offset of
    // the same or a later one.
    void deleterange(KSParagraph*& ring, KSParagraph* p1, uint16_t o1, KSParagraph* p2, uint16_t o2);
    void insertparagraphs(KSParagraph*& ring, KSParagraph* list, uint32_t at);
    // The same at an offset of a paragraph of the ring; the paragraph the
    // inserted text ends in.
    KSParagraph* insertparagraphs(KSParagraph*& ring, KSParagraph* list, KSParagraph* p, uint16_t offset);
    KSParagraph* copyrange(uint32_t from, uint32_t to);
    // Copies of the paragraphs of a ring that [from, to) touches, each cut
    // to its share of the range.
    KSParagraph* copyrange(KSParagraph* ring, uint32_t from, uint32_t to);
    // Whether the shown paragraphs are the text of a card (0: the
    // current one).
    bool isshown(uint32_t cardid) { return paragraphs && textkey(cardid) == shownid; }
    // The record of the text stored for a card that is not shown (0: the
    // card whose text the field keeps), made when missing, its one-string
    // form turned into paragraphs and never without a paragraph.
    KSCdata* storedtext(uint32_t cardid);
    // Joins a paragraph with the next, cutting the end of the first (from
    // keep on) when the two would not fit one paragraph.
    void fitjoin(KSParagraph* p, uint16_t keep);
    // The field's font, alignment and fixed line height for layout.
    KSFont* fieldfont();
    uint16_t fixedheight() const { return getflag(FF_FIXED_LINE_HEIGHT) ? lineheight : 0; }
    uint16_t alignment() const { return uint16_t(flags & FF_TEXT_ALIGN); }
    void drawtext(KSContext& dc, const KSRectangle& dirty);
    // A three-D border around b: the theme's frame, else a bevel.
    void drawframe(KSContext& dc, const KSRectangle& b);
    void drawcursor(KSContext& dc);
    // The timer ticks: the caret's blink, and the scroll while a selection
    // or a drag is outside the text.
    void blink();
    void dragscroll();
    // Whether a focus border is drawn inside the rectangle.
    bool focusinset();
    // Where text coordinates start: the rectangle's left and top, inside a
    // focus border, which grows the rectangle outward, so that the text
    // stays where it was when the field takes or loses the focus.
    int32_t textleft() { return rect.x + (focusinset() ? KSfocuswidth : 0); }
    int32_t texttop() { return rect.y + (focusinset() ? KSfocuswidth : 0); }
    // Where the paragraphs are drawn: a line starts at textx() plus its own
    // offset, and a paragraph's top lies at texty() plus its y (counted
    // from firstvisibley). Every hit test maps a window point back through
    // the same origin, so that a point falls in the line box drawn there.
    int32_t textx() { return textleft() + getalignoffset() - hscroll_ - 2; }
    int32_t texty() { return texttop() - 6; }
    // Whether a window row lies below the last line box.
    bool belowtext(int32_t y) { return y - texty() >= int32_t(topmargin) + int32_t(textheight) - vscroll_; }
    // The widest line and the tallest metrics of the laid-out paragraphs.
    void measure();
    // The rectangle scroll limits are measured against.
    KSRectangle visiblerect();
    bool scrolllimits(int32_t& hmax, int32_t& vmax);
    int32_t hlimit();
    int32_t vlimit();
    // The widest line measured again when it may have shrunk.
    void freshwidth();
    // The area drawtext draws in.
    KSRectangle textarea();
    // The top of a shown paragraph (counted like firstvisibley) when it
    // starts above the bottom of the text, found from the first visible
    // paragraph; false for one below, or not after the first visible.
    bool shownparagraphtop(KSParagraph* target, int32_t& y);
    static void clearselection(KSParagraph* p);
    void markchanged() { state |= FS_CHANGED; }
    // ---- typing helpers (field/fieldkeys.cpp) ----
    // Puts the insertion point at an index (ending the selection) and
    // shows it, scrolling it into view.
    void setinsertion(uint32_t index);
    // The index of the nearest place to a point in text coordinates (x as
    // the caret's, y from the first paragraph's top).
    uint32_t keyindexat(int32_t x, int32_t y);
    // The caret's place for an index in the same coordinates.
    KSRectangle keylocation(uint32_t index);
    uint32_t movedindex(uint8_t action, uint32_t from, int32_t rememberedx);
    // Joins a paragraph with the next, keeping the first visible and the
    // focused paragraph valid; false when they would not fit one.
    bool joinkeyparagraph(KSParagraph* p);
    // The same for a shown paragraph, laid out again with what it took in.
    bool joinshown(KSParagraph* p, Relaid& relaid);
    // A deletion by key becomes the undo record, in place of the last.
    void pushdeletion(uint32_t index, KSParagraph* deleted);
    // The undo records go; the paragraph index keeps its place.
    void freeundo();
    // Text inserted while composing is the uncommitted text.
    void notecomposition(uint32_t at, uint32_t length);
    void dropfieldundo();
    void freescrollbars();
    bool takefocusfromstack();
    // An autoArm list field hilites and focuses the line under the pointer
    // (card y) and unhilites every other.
    void armline(int16_t y);
    // After its scrollbar moved, an autoArm list field focuses the line at
    // the top of the shown text.
    void focustopline();
    // The range a press at a point (card coordinates) takes: the
    // character boundary, the word or the paragraph, as whole-text indices.
    void hitrange(int16_t x, int16_t y, bool word, bool line, uint32_t& from, uint32_t& to);
    // Selects [from, to) with the insertion point at caret.
    void applyselection(uint32_t from, uint32_t to, uint32_t caret);
    // A press or drag on a line of a list field.
    void listfocusat(int16_t x, int16_t y);
    // The release of a press on a link: "linkClicked"; true when a
    // handler took it.
    bool linkrelease();
    // Dragged text let go over this field, which it came from.
    void dropown();
    // The vertical scroll of each card's text, kept with a vertical scroll
    // bar only: stored when the text is put away, restored when shown.
    void storevscroll(uint32_t cardid);
    void restorevscroll();

    KSCdata* cardtexts = nullptr;
    KSCdata* previoustext = nullptr;
    KSParagraph* paragraphs = nullptr;
    // Finds paragraphs of the shown or a stored text from the last one found.
    KSTextIndex textindex;
    // The pictures of files that image runs show, by source, each with the
    // number of runs showing it; the field owns them.
    struct FileImage {
        KSControl* image;
        uint32_t runs;
    };
    std::unordered_map<std::string, FileImage> fileimages;
    std::unordered_map<KSObject*, std::string> fileimagesources;
    KSParagraph* oldparagraphs = nullptr;
    int32_t hscroll_ = 0;
    int32_t vscroll_ = 0;
    uint32_t textheight = 0;
    uint32_t textwidth = 0;
    // The widest line may have shrunk: textwidth is at least the true width.
    bool widthstale = false;
    uint16_t lineheight = 0;
    uint16_t maxascent = 0;
    uint16_t maxdescent = 0;
    int16_t firstindent = 0;
    uint16_t scrollbarwidth = 20;
    std::vector<uint16_t> tabstops;
    KSParagraph* firstvisible = nullptr;
    int32_t firstvisibley = 8;
    KSParagraph* focused = nullptr;
    int32_t focusedy = 8;
    KSControl* vscrollbar = nullptr;
    KSControl* hscrollbar = nullptr;
    std::string label;
    struct CardScroll {
        uint32_t cardid;
        int32_t vscroll;
    };
    std::vector<CardScroll> cardscrolls;
    // The found box: foundlength 0 when there is none.
    uint32_t foundstart = 0;
    uint16_t foundlength = 0;
    // The card whose text holds it (0 with sharedText).
    uint32_t foundcardid = 0;
    // The id of the record shown while open (0 with sharedText).
    uint32_t shownid = 0;
};

// The field with the insertion point or text selection; the field of the
// last click in text.
extern KSField* KSactivefield;
extern KSField* KSclickfield;
// The field showing the insertion point.
extern KSField* KScursorfield;

// The engine-wide press state (selection modes, a pressed link, the
// anchor) lets go of a field that closes or goes away.
void ksfieldmouseforget(KSField* f);

// Registers the field class (type 57, record tag 10) and installs the
// paragraph record hooks of per-card texts and the field services.
void ksregisterfieldclass();
// Installs what the interpreter, the editing commands and the clipboard ask
// of fields: text and ranges of a card's text, the selection, range
// attributes, copy, cut and paste.
void ksinstallfieldservices();
// Installs the find, the found functions and the sort of field text.
void ksinstallfindservices();
// Installs the field side of the platform's input method: composing in the
// field with the insertion point.
void ksinstallcompositionservices();
// Installs the field side of dragging text (the drag services of
// KSfieldservices).
void ksinstallfielddrag();

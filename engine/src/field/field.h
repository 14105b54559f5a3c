// The field control: styled text on cards. A field keeps a text for every
// card it is placed on (or one shared text), shows the current card's text
// as a ring of paragraphs while it is open, takes and loses the keyboard
// focus with its messages, routes mouse presses by tool and button, and
// undoes its own edits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "field/paragraph.h"
#include "field/textowner.h"
#include "object/control.h"

class KSCdata;
class KSStream;
struct KSUndoRecord;

constexpr uint8_t TAG_FIELD = 10;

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

class KSField : public KSControl, public KSTextOwner {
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
    void select() override;
    void undo(KSUndoRecord* r) override;
    KSStack* getstack() override { return KSControl::getstack(); }
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    // Fields draw through their display code, which is not part of this
    // build yet: nothing is drawn.
    void draw(KSContext*, const KSRectangle&, bool) override {}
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
    // The whole text shown (open) or of the current card, paragraphs
    // separated by line feeds.
    std::string gettext();
    // Replaces the text of the current card (the shown text while open);
    // the text no longer counts as changed.
    void settext(KSString text);
    // ---- styled text (field/fieldtext.cpp) ----
    // The paragraphs of a card's text (0: the current card): the shown ones
    // when that is the current card's, else the stored ones; null when the
    // card has none.
    KSParagraph* gettextparagraphs(uint32_t cardid);
    // htmlText, rtfText and unicodeText of a card's text.
    void gettextprop(uint32_t cardid, uint32_t which, KSExecContext& ep);
    // Each reads its format into a card's text (0: the current card); false,
    // with the result set, while an import is under way.
    bool sethtmltext(uint32_t cardid, KSString text);
    bool setrtftext(uint32_t cardid, KSString text);
    bool setunicodetext(uint32_t cardid, KSString text);
    // A card's text becomes the ring, which the field takes.
    void setparagraphs(uint32_t cardid, KSParagraph* ring);
    // The paragraphs shown; null while closed.
    KSParagraph* getparagraphs() const { return paragraphs; }

    // ---- selection and editing of the shown text (byte indices over the
    // whole text, a line feed counting one) ----
    void setselection(uint32_t from, uint32_t to);
    // False without a selection.
    bool getselection(uint32_t& from, uint32_t& to);
    // Ends the text selection of the field.
    void unselect();
    // The insertion point as an index over the whole text.
    uint32_t getfocusindex();
    // Puts the insertion point at the character under a point (card
    // coordinates), ending the selection.
    void setfocusat(int16_t x, int16_t y);
    // Deletes the selected text, keeping it for undo. False without one.
    bool deleteselection();
    // Replaces [from, to) with the text; with clearundo the undo list is
    // emptied first.
    void settextindex(uint32_t from, uint32_t to, KSString text, bool clearundo);
    // Inserts copies' of a paragraph ring at the index (the ring is taken).
    void insertparagraphs(KSParagraph* ring, uint32_t at);
    uint32_t gettextlength();

    // ---- focus and state ----
    void resetscroll();
    bool istextchanged() const { return (state & FS_CHANGED) != 0; }
    int32_t getvscroll() const { return vscroll_; }
    // Moves the shown text to a vertical scroll position (never above the
    // top); the lines follow it.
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
    KSObject* openimage(KSString, KSBlock&) override { return nullptr; }
    void closeimage(KSObject*, KSBlock&) override {}
    void drawimage(KSContext&, KSObject*, int16_t, int16_t) override {}

    KSControl* getvscrollbar() const { return vscrollbar; }
    KSControl* gethscrollbar() const { return hscrollbar; }
    const std::vector<uint16_t>& gettabstops() const { return tabstops; }
    void settabstops(std::vector<uint16_t> stops);
    int16_t getfirstindentvalue() const { return firstindent; }

private:
    bool islist() const { return getflag(FF_LIST_BEHAVIOR); }
    bool islocked() const { return getflag(FF_LOCK_TEXT); }
    // The id the current card's text is kept under.
    uint32_t textcardid();
    // Shows the record of the current card (taking its paragraphs).
    void showcurrent();
    // Puts the shown paragraphs back into the current record.
    void storeparagraphs();
    void openparagraphs();
    void closeparagraphs(KSParagraph* ring);
    // The paragraph that holds a whole-text index and the offset in it.
    KSParagraph* locate(uint32_t index, uint16_t& offset);
    // Deletes [from, to) of the shown text.
    void deleterange(uint32_t from, uint32_t to);
    KSParagraph* copyrange(uint32_t from, uint32_t to);
    static void clearselection(KSParagraph* p);
    void markchanged() { state |= FS_CHANGED; }
    void dropfieldundo();
    void freescrollbars();
    bool takefocusfromstack();
    // An autoArm list field hilites and focuses the line under the pointer
    // (card y) and unhilites every other.
    void armline(int16_t y);
    // The index under a point (card coordinates): 0 above the text, its
    // end below it.
    uint32_t indexat(int16_t x, int16_t y);
    // While the button is held: the selection runs from the click to the
    // pointer.
    void extendselection(int16_t x, int16_t y);
    // The vertical scroll of each card's text, kept with a vertical scroll
    // bar only: stored when the text is put away, restored when shown.
    void storevscroll(uint32_t cardid);
    void restorevscroll();

    KSCdata* cardtexts = nullptr;
    KSCdata* previoustext = nullptr;
    KSParagraph* paragraphs = nullptr;
    KSParagraph* oldparagraphs = nullptr;
    int32_t hscroll_ = 0;
    int32_t vscroll_ = 0;
    uint32_t textheight = 0;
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
    uint32_t clickanchor = 0;
};

// The field with the insertion point or text selection; the field of the
// last click in text.
extern KSField* KSactivefield;
extern KSField* KSclickfield;

// Registers the field class (type 57, record tag 10) and installs the
// paragraph record hooks of per-card texts and the field services.
void ksregisterfieldclass();

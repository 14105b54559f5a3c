// Typing in a field: a key's messages, the two key tables that turn keys
// into actions, and each action: inserting text (with the font of the
// keyboard's script), deleting, cutting to the paragraph's end, new
// paragraphs, tabs, focus moves, caret movement with its remembered column,
// and the scrolling keys.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "field.h"
#include "field/block.h"
#include "field/line.h"
#include "object/keysyms.h"
#include "object/card.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {


// Turns a key pressed in a field into messages and then into an edit, a move or a scroll. kdown
// offers the key to handlers first, then picks an action from one of two tables and calls its
// method. inserttext, deletekey and returnkey hide the caret, take the paragraph's place in the
// text index and a mark before touching the text, then tell the index what changed, show the new
// layout and put the caret back. movekey gets its target index from movedindex. The remembered
// column and the selection anchor carry over from one key to the next.
struct KeyRow {
    uint32_t key;
    uint8_t action[2];  // plain, Command (the Control table uses column 1)
};

// Letters are listed in both cases; a row with key 0 ends a table.
constexpr KeyRow DEFAULT_KEYS[] = {
    {XK_HOME, {KA_LINE_START2, KA_TEXT_START}},
    {XK_LEFT, {KA_CHAR_LEFT, KA_WORD_LEFT}},
    {XK_UP, {KA_LINE_UP, KA_TEXT_START}},
    {XK_RIGHT, {KA_CHAR_RIGHT, KA_WORD_RIGHT}},
    {XK_DOWN, {KA_LINE_DOWN, KA_TEXT_END}},
    {XK_PAGE_UP, {KA_PAGE_UP, KA_PAGE_UP}},
    {XK_PAGE_DOWN, {KA_PAGE_DOWN, KA_PAGE_DOWN}},
    {XK_SELECT, {KA_LINE_END, KA_FOCUS_LAST}},
    {XK_END, {KA_LINE_END2, KA_TEXT_END}},
    {XK_BACKSPACE, {KA_DELETE_CHAR_BACK, KA_DELETE_WORD_BACK}},
    {XK_DELETE, {KA_DELETE_CHAR_FORWARD, KA_DELETE_WORD_FORWARD}},
    {XK_INSERT, {KA_PASTE, KA_COPY}},
    {XK_TAB, {KA_TAB, KA_TAB}},
    {XK_RETURN, {KA_RETURN, KA_FOCUS_NEXT}},
    {XK_KP_ENTER, {KA_RETURN, KA_FOCUS_NEXT}},
    {'c', {KA_INSERT, KA_COPY}},
    {'C', {KA_INSERT, KA_COPY}},
    {'v', {KA_INSERT, KA_PASTE}},
    {'V', {KA_INSERT, KA_PASTE}},
    {'x', {KA_INSERT, KA_CUT}},
    {'X', {KA_INSERT, KA_CUT}},
    {'z', {KA_INSERT, KA_UNDO}},
    {'Z', {KA_INSERT, KA_UNDO}},
    {XK_OSF_HELP, {KA_HELP, KA_HELP}},
    {XK_OSF_CUT, {KA_CUT, KA_CUT}},
    {XK_OSF_COPY, {KA_COPY, KA_COPY}},
    {XK_OSF_PASTE, {KA_PASTE, KA_PASTE}},
    {XK_OSF_UNDO, {KA_UNDO, KA_UNDO}},
    {XK_WHEEL_UP, {KA_SCROLL_UP, KA_INSERT}},
    {XK_WHEEL_DOWN, {KA_SCROLL_DOWN, KA_INSERT}},
    {XK_F1, {KA_UNDO, KA_UNDO}},
    {XK_F2, {KA_CUT, KA_CUT}},
    {XK_F3, {KA_COPY, KA_COPY}},
    {XK_F4, {KA_PASTE, KA_PASTE}},
    {0, {0, 0}},
};

// kdown reads column 1 of this table whether or not Command is also down, so column 0 stays 0. The
// row with key 0 must stay last, as lookupkey has no other end to its scan.
constexpr KeyRow CONTROL_KEYS[] = {
    {XK_HOME, {0, KA_FOCUS_FIRST}},
    {XK_LEFT, {0, KA_WORD_LEFT}},
    {XK_UP, {0, KA_FOCUS_PREVIOUS}},
    {XK_RIGHT, {0, KA_WORD_RIGHT}},
    {XK_DOWN, {0, KA_FOCUS_NEXT}},
    {XK_PAGE_UP, {0, KA_PAGE_UP}},
    {XK_PAGE_DOWN, {0, KA_PAGE_DOWN}},
    {XK_SELECT, {0, KA_FOCUS_LAST}},
    {XK_END, {0, KA_FOCUS_LAST}},
    {XK_BACKSPACE, {0, KA_DELETE_WORD_BACK}},
    {XK_DELETE, {0, KA_DELETE_WORD_BACK}},
    {XK_INSERT, {0, KA_COPY}},
    {XK_TAB, {0, KA_TAB}},
    {XK_KP_TAB, {0, KA_TAB}},
    {XK_RETURN, {0, KA_FOCUS_NEXT}},
    {XK_KP_ENTER, {0, KA_FOCUS_NEXT}},
    {'a', {0, KA_LINE_START2}},
    {'A', {0, KA_LINE_START2}},
    {'b', {0, KA_CHAR_LEFT}},
    {'B', {0, KA_CHAR_LEFT}},
    {'d', {0, KA_DELETE_CHAR_FORWARD}},
    {'D', {0, KA_DELETE_CHAR_FORWARD}},
    {'e', {0, KA_LINE_END2}},
    {'E', {0, KA_LINE_END2}},
    {'f', {0, KA_CHAR_RIGHT}},
    {'F', {0, KA_CHAR_RIGHT}},
    {'h', {0, KA_DELETE_CHAR_BACK}},
    {'H', {0, KA_DELETE_CHAR_BACK}},
    {'k', {0, KA_KILL_TO_END}},
    {'K', {0, KA_KILL_TO_END}},
    {'l', {0, KA_CENTRE}},
    {'L', {0, KA_CENTRE}},
    {'n', {0, KA_LINE_DOWN}},
    {'N', {0, KA_LINE_DOWN}},
    {'p', {0, KA_LINE_UP}},
    {'P', {0, KA_LINE_UP}},
    {'v', {0, KA_PAGE_DOWN}},
    {'V', {0, KA_PAGE_DOWN}},
    {'y', {0, KA_PASTE}},
    {'Y', {0, KA_PASTE}},
    {'[', {0, KA_LINE_START2}},
    {']', {0, KA_LINE_END2}},
    {XK_OSF_HELP, {0, KA_HELP}},
    {XK_OSF_CUT, {0, KA_CUT}},
    {XK_OSF_COPY, {0, KA_COPY}},
    {XK_OSF_PASTE, {0, KA_PASTE}},
    {XK_OSF_UNDO, {0, KA_UNDO}},
    {XK_F1, {0, KA_UNDO}},
    {XK_F2, {0, KA_CUT}},
    {XK_F3, {0, KA_COPY}},
    {XK_F4, {0, KA_PASTE}},
    {0, {0, 0}},
};

// Relies on the X11 order of the arrow keysyms, which are consecutive: left, up, right, down.
bool isarrow(uint32_t k) { return k >= XK_LEFT && k <= XK_DOWN; }

// The column up and down moves keep: the caret's x when a movement other
// than a line move last placed it, for the field and index it was placed at.
struct RememberedX {
    KSField* field = nullptr;
    uint32_t index = 0;
    int32_t x = 0;
};
// One record serves all fields. The pointer is only compared with the current field, never
// followed, and the x counts only while the caret is still at the recorded index.
RememberedX rememberedx;

// The fixed end of a selection that Shift with movement keys extends.
struct KeyAnchor {
    KSField* field = nullptr;
    uint32_t index = 0;
};
// Shared by all fields like the remembered column. movekey believes it only when the index is
// still one end of this field's selection, so a selection made by other means does not pick up an
// old anchor.
KeyAnchor keyanchor;

// The engine charset a font name carries after its comma (0 for none).
uint8_t charsetofname(const std::string& name) {
    // "Times,Unicode" looks up "Unicode"; "Times" and "Times," both give 0, since nothing follows
    // a comma.
    size_t comma = name.find(',');
    if (comma == std::string::npos || comma + 1 >= name.size()) return 0;
    return kscharsetfromname(KSString(name.data() + comma + 1, uint32_t(name.size() - comma - 1)));
}

// Without a screen or a script name the answer is 0, which inserttext takes as plain one-byte
// text.
uint8_t keyboardcharset() {
    const char* script = KSscreen ? KSscreen->getkeyboardscript() : nullptr;
    return script ? kscharsetfromname(KSString(script)) : 0;
}

// Text in a charset as UTF-16 in host order; empty when nothing converts.
std::string toutf16(KSString text, uint8_t charset) {
    // Converts twice: the first call has no buffer and only reports the bytes needed, the second
    // fills a string of that size. The result is cut to what was written and to an even count, so
    // it never ends in half a UTF-16 unit.
    uint32_t need = 0;
    kstounicode(text.ptr, text.length, nullptr, 0, need, charset);
    if (need == 0) return {};
    std::string out(need, '\0');
    uint32_t got = 0;
    kstounicode(text.ptr, text.length, out.data(), need, got, charset);
    out.resize(std::min(got, need) & ~1u);
    return out;
}

// Tells movedindex which neighbour to go on in when a move runs off its paragraph: the previous
// one for these actions, the next one for the others that movesinparagraph accepts.
bool movesbackward(uint8_t a) {
    return a == KA_CHAR_LEFT || a == KA_WORD_LEFT || a == KA_SENTENCE_BACK || a == KA_PARAGRAPH_START;
}

// These are the moves a paragraph can work out from its own text with movefocus. Line, page and
// whole-text moves need positions in the field and take the other half of movedindex.
bool movesinparagraph(uint8_t a) {
    switch (a) {
    case KA_CHAR_LEFT:
    case KA_WORD_LEFT:
    case KA_CHAR_RIGHT:
    case KA_WORD_RIGHT:
    case KA_SENTENCE_BACK:
    case KA_PARAGRAPH_START:
    case KA_SENTENCE_FORWARD:
    case KA_PARAGRAPH_END:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- the key tables ----------------------------------------------------------------------

uint8_t KSField::lookupkey(uint8_t table, uint32_t keycode, uint8_t column) {
    // The first row with the key wins. A key without a row, or a column past the two there are,
    // gives 0.
    const KeyRow* rows = table == KT_CONTROL ? CONTROL_KEYS : DEFAULT_KEYS;
    if (column > 1) return 0;
    for (const KeyRow* r = rows; r->key != 0; r++)
        if (r->key == keycode) return r->action[column];
    return 0;
}

// ---- routing ---------------------------------------------------------------------------

bool KSField::kdown(KSString key, uint32_t keycode) {
    // A false answer means the key was not used here; true means a handler or an action consumed
    // it.
    if ((state & FS_BUSY) || isdisabled() || (!getflag(F_VISIBLE) && !KSshowinvisibles)) return false;
    // A handler may close or take the field away: nothing more is done then.
    auto gone = [this] { return !opened || !paragraphs; };
    bool isreturn = keycode == XK_RETURN, isenter = keycode == XK_KP_ENTER;
    bool istab = keycode == XK_TAB || keycode == XK_KP_TAB;
    // Handlers get the key code as decimal text, so Return, 0xFF0D among the X11 keysyms, arrives
    // as "65293". A handler that ends normally has taken the key.
    if (isreturn || isenter || istab) {
        char code[16];
        std::snprintf(code, sizeof code, "%u", keycode);
        if (message_with("rawKeyDown", KSString(code)) == ES_NORMAL || gone()) return true;
    }
    // With text arrows off, an arrow key is the base object's business alone, and the caret does
    // not move.
    if (isarrow(keycode) && !KStextarrows) return KSObject::kdown(key, keycode);
    // Return and Enter have messages of their own, and here an error in the handler stops the key
    // as well. Tab is left out of both branches because tabkey sends its own message later.
    if (isreturn || isenter) {
        KSExecStatus st = message(isreturn ? "returnInField" : "enterInField");
        if (st == ES_NORMAL || st == ES_ERROR || gone()) return true;
    } else if (!istab) {
        if (KSObject::kdown(key, keycode) || gone()) return true;
    }
    if (!focused) return false;

    uint16_t mods = KSmodifierstate;
    // Control is tested first, so Control with Command uses the Control table.
    uint8_t action = (mods & MS_CONTROL) ? lookupkey(KT_CONTROL, keycode, 1)
                                         : lookupkey(KT_DEFAULT, keycode, (mods & MS_COMMAND) ? 1 : 0);
    if (action == KA_INSERT && (mods & MS_COMMAND)) return false;  // left to the menus
    // inserttext and the deleting methods do not test the lock themselves: this branch keeps them
    // from being reached in a locked field. Tab may pass because tabkey checks the lock before it
    // inserts anything.
    if (islocked() && action != KA_TAB && action != KA_SCROLL_UP && action != KA_SCROLL_DOWN) {
        movekey(action);
        return true;
    }
    switch (action) {
    case KA_INSERT: inserttext(action, key, keycode); break;
    case KA_DELETE_CHAR_BACK:
    case KA_DELETE_WORD_BACK:
    case KA_DELETE_CHAR_FORWARD:
    case KA_DELETE_WORD_FORWARD: deletekey(action); break;
    case KA_HELP: keyhelp(); break;
    case KA_UNDO: keyundo(); break;
    case KA_CUT: keycut(); break;
    case KA_KILL_TO_END: killtoend(); break;
    case KA_COPY: keycopy(); break;
    case KA_PASTE: keypaste(); break;
    case KA_TAB: tabkey(action, key, keycode); break;
    case KA_FOCUS_FIRST:
    case KA_FOCUS_LAST:
    case KA_FOCUS_NEXT:
    case KA_FOCUS_PREVIOUS: keyfocus(action); break;
    case KA_RETURN: returnkey(); break;
    case KA_CENTRE: centrecursor(); break;
    case KA_SCROLL_UP:
    case KA_SCROLL_DOWN: wheelscroll(action); break;
    default: movekey(action); break;
    }
    return true;
}

// ---- keeping the layout ------------------------------------------------------------------

void KSField::setinsertion(uint32_t index) {
    // An insertion point is a selection whose two ends are equal. The focused paragraph's top is
    // taken again afterwards, as the caret may now stand in another paragraph.
    setselection(index, index);
    KSactivefield = this;
    if (focused) focusedy = paragraphtoy(focused);
}

// Adds the paragraph's top in the text to the caret's rectangle within the paragraph. The sum is
// made in 32 bits and then clamped to the 16-bit field: a top of 40000 gives 32767 instead of
// wrapping to a negative y. An index that has no paragraph gives an empty rectangle.
KSRectangle KSField::keylocation(uint32_t index) {
    uint16_t offset = 0;
    KSParagraph* target = locate(index, offset);
    if (!target) return {};
    int32_t top = textindex.topof(paragraphs, target, fixedheight()).top;
    KSRectangle loc = target->indextoloc(offset, alignment(), fixedheight(), fieldfont());
    loc.y = int16_t(std::clamp<int32_t>(top + loc.y, INT16_MIN, INT16_MAX));
    return loc;
}

// The reverse of keylocation: y counts from the top of the text, and a y above it gives index 0.
// Paragraphs not yet laid out are laid out on the way, because heights and lines are needed to
// find the place.
uint32_t KSField::keyindexat(int32_t x, int32_t y) {
    if (y < 0) return 0;
    uint16_t fixed = fixedheight();
    uint16_t align = alignment();
    KSFont* font = fieldfont();
    uint32_t base = 0;
    int32_t top = 0;
    KSParagraph* from = paragraphs;
    // The paragraph at y when every paragraph up to it is laid out (the
    // index finds it); else the walk from the first lays them out.
    KSTextPlace at = textindex.bytop(paragraphs, y, fixed);
    if (at.p && at.p->getlines()) {
        from = at.p;
        base = at.start;
        top = at.top;
    }
    for (KSParagraph* p = from;; p = p->getnext()) {
        if (p != from && p == paragraphs) break;
        if (!p->getlines()) p->layout(font);
        int32_t h = p->getheight(fixed);
        if (y < top + h) {
            // getlineat changes the y it is given, so a copy goes in and the untouched value is
            // kept for getclickindex below.
            int32_t iny = y - top;
            int32_t rest = iny;
            KSLine* line = nullptr;
            // When no line is found at that height, the paragraph's last line is used: the lines
            // form a ring, so it is the one before the first.
            if (p->getlineat(fixed, rest, line) || !line) line = p->getlines()->prevof<KSLine>();
            uint16_t s, n;
            line->getrange(s, n);
            int32_t left = p->getalignedx(s, line, font, align);
            // An x at or left of the line gives the line's start. The line-start move depends on
            // this by passing an x far to the left, and the line-end move on the test below in the
            // same way.
            if (x <= left) return base + s;
            if (x >= left + line->getwidth()) {
                uint32_t e = std::min<uint32_t>(uint32_t(s) + n, p->gettextlength());
                // A wrapped line's caret goes before the character that
                // ends it, not onto the next line.
                if (line->next() != p->getlines() && e > s) {
                    // For a wrapped line covering indexes 10 to 20, the caret goes to 19 in a
                    // one-byte run and to 18 in a UTF-16 run, where a unit takes two bytes.
                    KSBlock* b = p->indextoblock(uint16_t(e - 1), false);
                    e -= b->isunicode() ? std::min<uint32_t>(2, e - s) : 1;
                }
                return base + e;
            }
            uint16_t si = 0, ei = 0;
            p->getclickindex(x, iny, align, fixed, si, ei, font, false, false);
            return base + std::min<uint32_t>(si, p->gettextlength());
        }
        top += h;
        // The break after a paragraph takes one index: if the first paragraph has 3 bytes, the
        // second starts at 4.
        base += p->gettextlength() + 1u;
    }
    return base ? base - 1 : 0;
}

// ---- inserting ---------------------------------------------------------------------------

void KSField::inserttext(uint8_t action, KSString text, uint32_t keycode) {
    // The selection and any composition are deleted before the index is read, so that index is
    // where the new text really starts; the undo record and the count of inserted bytes both build
    // on it.
    if (!text.length || !focused || !opened) return;
    markchanged();
    removecursor();
    bool replaced = deleteselection();
    if (iscomposing()) deletecomposition();
    uint32_t at = getfocusindex();

    // The later choice wins: the keyboard's charset, then the low byte of the key code for Unicode
    // input, then the field font's own charset if that font is two-byte.
    uint8_t charset = keyboardcharset();
    if (action == KA_INSERT_UNICODE && keycode) charset = uint8_t(keycode & 0xFF);
    KSFont* ffont = fieldfont();
    if (ksfonttwobyte(ffont)) charset = ksfontcharset(ffont);

    std::string bytes(text.ptr, text.length);
    if (action != KA_INSERT_UNICODE) {
        if (charset == 0) {
            if (iscomposing()) stopcomposition(false, false);
            // The extend modifier sets the high bit of a single typed byte: "a", 0x61, becomes
            // 0xE1.
            if (bytes.size() == 1 && (KSmodifierstate & (2u << KSextendkey))) bytes[0] = char(bytes[0] | 0x80);
        } else {
            // Plain ASCII typed on a keyboard of another script stays one-byte text unless the
            // field's font is two-byte. If nothing converts, the bytes go in as they came.
            bool high = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
            if (high || ksfonttwobyte(ffont)) {
                std::string units = toutf16(text, charset);
                if (!units.empty()) {
                    bytes = std::move(units);
                    action = KA_INSERT_UNICODE;
                }
            }
        }
    }
    if (action == KA_INSERT_UNICODE) bytes.resize(bytes.size() & ~size_t(1));
    if (bytes.empty()) return;

    KSParagraph* p = focused;
    uint16_t offset = p->getfocus();
    // The font of the run the text goes into, and the charset it is for.
    KSRangeAtts atts;
    {
        const char* name;
        uint16_t size, style;
        KSFont* f;
        getfontattrs(name, size, style, f);
        atts.name = name ? name : "";
    }
    // New text continues the run of the character before the caret; at the start of a paragraph,
    // where there is none, offset 0 is asked instead. The field's own font, filled in above,
    // serves as the starting value.
    p->getatts(offset > 0 ? uint16_t(offset - 1) : offset, offset, atts);
    uint8_t runcharset = charsetofname(atts.name);
    bool wide = p->indextoblock(offset > 0 ? uint16_t(offset - 1) : offset, false)->isunicode();
    if (wide && action != KA_INSERT_UNICODE) {
        // One-byte text cannot go into the UTF-16 run it continues: it goes
        // in as the characters it stands for.
        std::string units = toutf16(KSString(bytes), charset);
        if (units.empty()) return;
        bytes = std::move(units);
        action = KA_INSERT_UNICODE;
        // Making the two charsets equal keeps the font step further down from acting: the text
        // joins a run that already holds UTF-16, so its font must stay.
        runcharset = charset;
    }

    // The edit changes nothing before the paragraph: the index keeps it.
    KSTextPlace place = textindex.of(paragraphs, p);
    KSTextIndex::Mark since = KSTextIndex::begin();
    uint16_t before = p->gettextlength();
    bool made;
    if (action == KA_INSERT_UNICODE && !wide) {
        // UTF-16 goes into a run of its own: room is made with spaces (no
        // line feed among them), the room gets a Unicode font, then the
        // units go in.
        made = p->finsertnew(KSString(std::string(bytes.size(), ' ')));
    } else {
        made = p->finsertnew(KSString(bytes));
    }
    if (!place.p) {
        // Not found: nothing to keep.
    } else if (made) {
        textindex.changed(paragraphs, place, since);
    } else {
        // No paragraph was added, so the index gets a paragraph change of 0 and the difference in
        // bytes. When line feeds made paragraphs, the call above gives no counts.
        textindex.changed(paragraphs, place, since, 0, int64_t(p->gettextlength()) - before,
                          !KSTextIndex::haslinefeed(p));
    }
    uint32_t end = getfocusindex();
    if (made) {
        // Line feeds made new paragraphs: the insertion point is in the last.
        uint16_t o = 0;
        focused = locate(end, o);
        focusedy = paragraphtoy(focused);
        // The paragraphs from the first up to the new focused one must give up their selection, or
        // more than one would show a caret or hilite.
        for (KSParagraph* q = p; q != focused; q = q->getnext()) q->setselection(KS_NO_INDEX, KS_NO_INDEX, false, false);
        end = getfocusindex();
    }
    // Both indexes count over the whole field, so the breaks of new paragraphs are included.
    uint32_t inserted = end - at;

    // Text of another script than the run's takes the keyboard's font.
    bool unicode = action == KA_INSERT_UNICODE;
    // True when the run is for another charset, when one-byte text was typed under a script, or
    // when UTF-16 was put into a one-byte run. Text that made paragraphs keeps the font it went in
    // with.
    if (!made && (runcharset != charset || (charset != 0 && !unicode) || (unicode && !wide))) {
        std::string family = atts.name.substr(0, atts.name.find(','));
        const char* setname = kscharsettoname(charset ? charset : uint8_t(CHARSET_UNICODE));
        // Either way the name is owned here and must be freed with delete[]; a null result falls
        // back to the run's family name.
        char* screenfont = KSscreen ? KSscreen->fontforscript(setname, family.c_str()) : ksstrdup(family.c_str());
        std::string fontname = screenfont ? screenfont : family;
        delete[] screenfont;
        fontname = fontname.substr(0, fontname.find(','));
        // The charset name after the comma is what marks the font as Unicode: "Times" with no
        // charset name becomes "Times,Unicode". Any old suffix was cut off just before, so there
        // is never a second one.
        if (unicode) fontname += std::string(",") + (setname ? setname : "Unicode");
        uint16_t from = offset, to = p->getfocus();
        if (to > from && (runcharset != charset || unicode)) {
            KSRunAttr font;
            font.text = KSString(fontname);
            font.apply = [](KSBlock& b, const KSRunAttr& a) { b.setfontname(a.text); };
            p->setatts(from, to, font);
            p->setfocusindex(to);
        }
    }
    // Must come after the font change, since only then is the room a UTF-16 run. Two units are 4
    // bytes, so 4 spaces were inserted and the same 4 bytes are overwritten; no length or index
    // changes here.
    if (unicode && !wide && !made) p->replacebytes(offset, KSString(bytes));

    if (iscomposing()) notecomposition(at, inserted);
    // New paragraphs or a deleted selection can change the layout beyond this paragraph, so
    // everything is laid out again; plain typing updates the focused paragraph alone.
    if (made || replaced) recompute();
    else updateparagraph(true, true, focused);
    replacecursor(true);
    if (focused) rememberedx = {this, getfocusindex(), keylocation(getfocusindex()).x};

    if (iscomposing() || !KSundos) return;
    // Typing continues the record only where it left off: typing somewhere
    // else undoes on its own.
    KSUndoRecord* top = KSundos->getobject() == this ? KSundos->getstate() : nullptr;
    // Typing two letters at index 5 makes a record with first 5 and length 1; the second letter
    // starts at 6, which is 5 + 1, so the length grows to 2.
    if (top && top->kind == UNDO_TYPE_TEXT && top->first + top->length == at) {
        top->length += inserted;
    } else if (top && top->kind == UNDO_DELETE_TEXT && top->first == at) {
        top->kind = UNDO_TYPE_TEXT;
        top->length = inserted;
    } else {
        freeundo();
        auto* r = new KSUndoRecord();
        r->kind = UNDO_TYPE_TEXT;
        r->first = at;
        r->length = inserted;
        KSundos->savestate(this, r);
    }
}

// ---- deleting ----------------------------------------------------------------------------

namespace {

// A line break as deleted text: two empty paragraphs.
KSParagraph* linebreak(KSTextOwner* owner) {
    KSParagraph* r = nullptr;
    (new KSParagraph(owner))->appendto(r);
    (new KSParagraph(owner))->appendto(r);
    return r;
}

}  // namespace

// Takes over the deleted paragraphs: they go into the undo record, or are freed at once when there
// is no undo. The index is where the text was taken out.
void KSField::pushdeletion(uint32_t index, KSParagraph* deleted) {
    if (!KSundos) {
        ksdeleteparagraphs(deleted);
        return;
    }
    auto* r = new KSUndoRecord();
    r->kind = UNDO_DELETE_TEXT;
    r->first = index;
    r->paragraphs = deleted;
    freeundo();
    KSundos->savestate(this, r);
}

// Needs KSundos to exist; both callers here have checked that.
void KSField::freeundo() {
    // The paragraphs of the records given up are copies: none is in the
    // text the index serves, which keeps its place.
    KSTextIndex::Mark since = KSTextIndex::begin();
    KSundos->freestate();
    textindex.untouched(since);
}

// Joins a paragraph with the next one and lays out only the result, handing back what the caller
// needs to show it. False means there is no next paragraph or the join was refused. The old
// layout, place and mark must be taken before the join.
bool KSField::joinshown(KSParagraph* p, Relaid& relaid) {
    KSParagraph* n = p->getnext();
    if (n == paragraphs) return false;
    std::vector<LaidOut> old = beforechange({p, n});
    KSTextPlace place = textindex.of(paragraphs, p);
    KSTextIndex::Mark since = KSTextIndex::begin();
    // Paragraphs of 3 and 5 bytes count as 9 with their break; joined they hold 8, so the index is
    // told of one paragraph and one byte less.
    uint32_t before = uint32_t(p->gettextlength()) + n->gettextlength() + 1u;
    if (!joinkeyparagraph(p)) return false;
    relaid = relayoutrange(old, p, p);
    // The two became one: nothing before the first moved.
    if (place.p) textindex.changed(paragraphs, place, since, -1, int64_t(p->gettextlength()) - before, true);
    return true;
}

bool KSField::joinkeyparagraph(KSParagraph* p) {
    KSParagraph* n = p->getnext();
    if (n == paragraphs) return false;
    // Must be asked before the join, which does away with the next paragraph. Afterwards its
    // address is only compared, never followed.
    bool wasfirst = firstvisible == n;
    if (!p->join()) return false;
    // The next paragraph is gone: what pointed at it points at the joint.
    if (wasfirst) {
        firstvisible = p;
        firstvisibley -= p->getheight(fixedheight());
    }
    if (focused == n) focused = p;
    return true;
}

// Shift with any delete key cuts instead. With a selection, every delete action removes just the
// selection, whatever its direction or unit.
void KSField::deletekey(uint8_t action) {
    if (!focused) return;
    if (KSmodifierstate & MS_SHIFT) {
        keycut();
        return;
    }
    removecursor();
    uint32_t from = 0, to = 0;
    if (getselection(from, to)) {
        deleteselection();
        recompute();
        replacecursor(true);
        markchanged();
        return;
    }
    KSParagraph* p = focused;
    KSTextPlace place = textindex.of(paragraphs, p);
    KSTextIndex::Mark since = KSTextIndex::begin();
    p->removeemptyblocks();
    KSParagraph* deleted = nullptr;
    uint16_t before = p->gettextlength();
    // An answer of 0 means the paragraph deleted within itself and handed back the text. A
    // negative one means the caret was at its start, so it joins the previous paragraph; a
    // positive one means it joins the next.
    int answer = p->fdel(action, deleted);
    Relaid joined;
    bool join = answer != 0;
    if (answer == 0 && place.p) {
        // Bytes of the one paragraph went: nothing before it moved.
        textindex.changed(paragraphs, place, since, 0, int64_t(p->gettextlength()) - before, true);
    } else if (answer < 0) {
        if (p == paragraphs) return;
        KSParagraph* prev = p->getprev();
        if (!joinshown(prev, joined)) return;
        focused = prev;
        focusedy = paragraphtoy(prev);
        prev->setselection(KS_NO_INDEX, KS_NO_INDEX, false, false);
        deleted = linebreak(this);
    } else if (answer > 0) {
        if (p->getnext() == paragraphs || !joinshown(p, joined)) return;
        deleted = linebreak(this);
    }
    // The caret's index is read after the deletion and any join, so it is the point where undo has
    // to put the text back.
    pushdeletion(getfocusindex(), deleted);
    if (join) showrelaid(focused, joined);
    else updateparagraph(true, true, focused);
    replacecursor(true);
    markchanged();
    rememberedx = {this, getfocusindex(), keylocation(getfocusindex()).x};
}

// Kills in a row collect on the clipboard, which is cleared only for the first; movekey resets
// both flags, so a caret move starts afresh. With the caret after "abc" in "abcdef" above "ghi",
// the first kill adds "def", the second joins the lines and adds an empty paragraph, and the third
// replaces that one with "ghi".
void KSField::killtoend() {
    if (!focused || !KSclipboard) return;
    if (!(state & FS_KILLED)) KSclipboard->clear();
    removecursor();
    uint32_t from = 0, to = 0;
    // A selection is not killed but collapsed to the caret, and the kill runs from there.
    if (getselection(from, to)) setinsertion(getfocusindex());
    KSStack* s = getstack();
    KSWindow w = s ? s->getwindow() : KSWindow{};
    KSParagraph* p = focused;
    if (KSParagraph* cut = p->cutoff()) {
        cut->close();
        cut->setselection(KS_NO_INDEX, KS_NO_INDEX, false, false);
        if (!(state & FS_KILL_APPENDS)) KSclipboard->droplastparagraph();
        KSclipboard->addtext(cut, w);
        state |= FS_KILL_APPENDS;
        updateparagraph(true, true, p);
        markchanged();
    } else if (p->getnext() != paragraphs) {
        bool empty = p->getnext()->gettextlength() == 0;
        if (!joinkeyparagraph(p)) {
            state |= FS_KILLED;
            return;
        }
        // An empty next paragraph is a blank line of the killed text, so the flag stays and its
        // empty paragraph is kept. Otherwise the empty paragraph only stands for the break, and
        // the next cut takes its place.
        if (!empty) state &= ~FS_KILL_APPENDS;
        KSclipboard->addtext(new KSParagraph(this), w);
        updateparagraph(true, true, p);
        markchanged();
    }
    state |= FS_KILLED;
    replacecursor(true);
}

// ---- new paragraphs, tabs and focus ------------------------------------------------------

void KSField::returnkey() {
    if (!focused) return;
    KSRectangle loc = focused->indextoloc(KS_NO_INDEX, alignment(), fixedheight(), fieldfont());
    if (getflag(FF_AUTO_TAB)) {
        // The caret's bottom line against the text's visible bottom, both
        // from the field's top.
        int32_t y = int32_t(loc.y) - 1 + paragraphtoy(focused) + borderwidth - 6;
        int32_t height = int32_t(loc.height) + 2;
        KSRectangle tr = gettextrect();
        // Moves on when one more line would not fit. With a line height of 14 and a bottom at 100,
        // a y of 80 gives 108 and the focus leaves; a y of 70 gives 98 and the paragraph splits.
        // Nothing has been edited at this point.
        if (y + 2 * height > int32_t(tr.y) + tr.height - texttop()) {
            if (KSCard* card = getcard(0)) card->kfocusnext(false);
            return;
        }
    }
    removecursor();
    uint32_t from = 0, to = 0;
    bool selected = getselection(from, to);
    if (selected) {
        deleteselection();
        recompute();
    }
    // Read only after the selection is deleted, which may have changed the focused paragraph.
    KSParagraph* first = focused;
    KSTextPlace place = textindex.of(paragraphs, first);
    KSTextIndex::Mark since = KSTextIndex::begin();
    if (!selected) first->removeemptyblocks();
    // The paragraph splits in two, laid out again on their own.
    std::vector<LaidOut> old = beforechange({first});
    uint16_t before = first->gettextlength();
    first->split();
    KSParagraph* second = first->getnext();
    first->setselection(KS_NO_INDEX, KS_NO_INDEX, false, false);
    focused = second;
    second->setfocusindex(0);
    second->setselection(0, 0, false, false);
    Relaid relaid = relayoutrange(old, first, second);
    if (place.p) {
        // A paragraph of 8 bytes split into 3 and 5 counts 9 with the new break, so the index is
        // told of one paragraph and one byte more.
        int64_t after = int64_t(first->gettextlength()) + second->gettextlength() + 1;
        textindex.changed(paragraphs, place, since, 1, after - before, true);
    }
    focusedy = paragraphtoy(second);
    showrelaid(first, relaid);
    replacecursor(true);
    markchanged();
    rememberedx = {this, getfocusindex(), keylocation(getfocusindex()).x};
}

// The handler runs first and may close the field, hence the check after it. A tab is inserted only
// in an unlocked field with tab stops; otherwise the key moves the focus, backwards with Shift.
void KSField::tabkey(uint8_t action, KSString text, uint32_t keycode) {
    KSExecStatus st = text.length ? message_with("tabKey", text) : message("tabKey");
    if (st == ES_NORMAL || !opened || !paragraphs) return;
    if (!tabstops.empty() && !islocked()) {
        inserttext(KA_INSERT, text.length ? text : KSString("\t"), keycode);
        return;
    }
    (void)action;
    KSCard* card = getcard(0);
    if (!card) return;
    if (KSmodifierstate & MS_SHIFT) card->kfocusprev(false);
    else card->kfocusnext(false);
}

void KSField::keyfocus(uint8_t action) {
    KSCard* card = getcard(0);
    if (!card) return;
    switch (action) {
    case KA_FOCUS_FIRST: card->kfocusnext(true); break;
    case KA_FOCUS_LAST: card->kfocusprev(true); break;
    case KA_FOCUS_NEXT: card->kfocusnext(false); break;
    case KA_FOCUS_PREVIOUS: card->kfocusprev(false); break;
    default: break;
    }
}

// ---- movement ----------------------------------------------------------------------------

uint32_t KSField::movedindex(uint8_t action, uint32_t from, int32_t x) {
    uint32_t total = gettextlength();
    if (movesinparagraph(action)) {
        uint16_t offset = 0;
        KSParagraph* p = locate(from, offset);
        if (!p) return from;
        uint32_t base = from - offset;
        p->setfocusindex(offset);
        uint8_t away = p->movefocus(action);
        // The move ran off the paragraph. Crossing the break is itself the whole step for a
        // character: with "abc" above "def", left from 4 gives 3 and right from 3 gives 4. Longer
        // moves carry on in the neighbour. At either end of the text there is no neighbour and the
        // index stays in this paragraph.
        if (away != 0) {
            if (movesbackward(action) && p != paragraphs) {
                p = p->getprev();
                base -= p->gettextlength() + 1u;
                p->setfocusindex(p->gettextlength());
                if (action != KA_CHAR_LEFT) p->movefocus(action);
            } else if (!movesbackward(action) && p->getnext() != paragraphs) {
                base += p->gettextlength() + 1u;
                p = p->getnext();
                p->setfocusindex(0);
                if (action != KA_CHAR_RIGHT) p->movefocus(action);
            }
        }
        return base + p->getfocus();
    }
    KSRectangle loc = keylocation(from);
    int32_t line = int32_t(loc.height) + 2;
    int32_t page = int32_t(gettextrect().height);
    int32_t step = fixedheight() ? fixedheight() : line;
    switch (action) {
    // Probes a point 4 beyond the caret's line. With a caret y of 31 and height 12 the line runs
    // from 30 to 44, so up looks at 26 and down at 48.
    case KA_LINE_UP: return keyindexat(x, loc.y - 1 - 4);
    case KA_LINE_DOWN: return keyindexat(x, loc.y - 1 + line + 4);
    // A page is shortened by one line so that a line of the old page stays in view: from y 300
    // with a page of 200 and a step of 14, down goes to 486.
    case KA_PAGE_UP: return keyindexat(x, loc.y - page + step);
    case KA_PAGE_DOWN: return keyindexat(x, loc.y + page - step);
    case KA_LINE_START:
    case KA_LINE_START2: return keyindexat(INT32_MIN / 2, loc.y);
    case KA_LINE_END:
    case KA_LINE_END2: return keyindexat(INT32_MAX / 2, loc.y);
    case KA_TEXT_START: return 0;
    case KA_TEXT_END: return total;
    default: return from;
    }
}

void KSField::movekey(uint8_t action) {
    if (!focused) return;
    removecursor();
    state &= ~(FS_KILLED | FS_KILL_APPENDS);
    bool selecting = (state & FS_SELECTING) != 0;

    if (islist()) {
        // Depends on the order of the action constants, as does the range test for caret moves
        // further down.
        if (action < KA_CHAR_LEFT || action > KA_LINE_END) return;
        // The line above or below the focused one (or a page away) becomes
        // the hilited one.
        uint16_t fixed = fixedheight();
        int32_t top = 0;
        uint32_t n = 0, at = 0;
        for (KSParagraph* p = paragraphs; p != focused; p = p->getnext()) {
            top += p->getheight(fixed);
            at++;
        }
        int32_t h = focused->getheight(fixed);
        int32_t page = int32_t(gettextrect().height) - (fixed ? fixed : h);
        int32_t y = top;
        switch (action) {
        case KA_CHAR_LEFT:
        case KA_LINE_UP: y = top - 8; break;
        case KA_CHAR_RIGHT:
        case KA_LINE_DOWN: y = top + h + 4; break;
        case KA_PAGE_UP: y = top - page; break;
        case KA_PAGE_DOWN: y = top + page; break;
        case KA_LINE_START: y = 0; break;
        case KA_LINE_END: y = INT32_MAX / 2; break;
        default: break;
        }
        // The search keeps the last paragraph it saw, so a y past the end picks the last line, and
        // a negative y picks the first.
        KSParagraph* target = paragraphs;
        int32_t t = 0;
        for (KSParagraph* p : ksringsnapshot(paragraphs)) {
            target = p;
            int32_t ph = p->getheight(fixed);
            if (y < t + ph) break;
            t += ph;
            n++;
        }
        (void)at;
        // Leaves exactly one line hilited, even if several were before.
        for (KSParagraph* p : ksringsnapshot(paragraphs)) {
            bool on = p == target;
            if (p->gethilite() != on) p->sethilite(on);
        }
        focused = target;
        focusedy = paragraphtoy(target);
        KSactivefield = this;
        state &= ~FS_SELECTING;
        redraw(rect);
        replacecursor(true);
        message("selectionChanged");
        return;
    }

    bool shift = (KSmodifierstate & MS_SHIFT) != 0;
    uint32_t from = 0, to = 0;
    bool sel = getselection(from, to);
    uint32_t current = getfocusindex();
    // The end opposite the anchor is the one that moves. With the anchor at 5 and a selection from
    // 5 to 9, Shift-left goes on from 9; with a selection from 2 to 5, from 2. Without a valid
    // anchor the start is held and the end moves.
    bool anchored = sel && keyanchor.field == this && (keyanchor.index == from || keyanchor.index == to);
    if (sel) current = anchored ? (keyanchor.index == from ? to : from) : to;
    uint32_t anchor = anchored ? keyanchor.index : (sel ? from : current);

    // Left and right without Shift only drop the selection: from 2 to 5 they land on 2 or 5, not
    // on 1 or 6.
    if (!shift && sel && (action == KA_CHAR_LEFT || action == KA_CHAR_RIGHT)) {
        uint32_t target = action == KA_CHAR_LEFT ? from : to;
        setinsertion(target);
        replacecursor(true);
        rememberedx = {this, target, keylocation(target).x};
    } else {
        bool moves = action >= KA_CHAR_LEFT && action <= KA_TEXT_END;
        // The kept column is used only if the caret is still where it was recorded; otherwise the
        // caret's present x is taken.
        int32_t x = rememberedx.field == this && rememberedx.index == current ? rememberedx.x
                                                                             : keylocation(current).x;
        uint32_t target = moves ? movedindex(action, current, x) : current;
        if (shift && moves) {
            state |= FS_SELECTING;
            selecting = true;
            setselection(anchor, target);
            KSactivefield = this;
            keyanchor = {this, anchor};
            if (anchor == target) setinsertion(target);
        } else {
            setinsertion(target);
            keyanchor = {};
        }
        replacecursor(true);
        // Line moves keep the old x, not the one reached: from x 120 through a short line ending
        // at 40, the next move down aims at 120 again. Every other move, page moves included,
        // records the new x.
        if (action == KA_LINE_UP || action == KA_LINE_DOWN) rememberedx = {this, target, x};
        else rememberedx = {this, target, keylocation(target).x};
    }
    // A mouse or Shift selection ends with the key.
    if (selecting) {
        state &= ~FS_SELECTING;
        if (KSundos) KSundos->freestate();
        message("selectionChanged");
    }
}

// ---- scrolling ---------------------------------------------------------------------------

void KSField::wheelscroll(uint8_t action) {
    // Scrolls by 15 percent of the content's size, sideways with Shift: 400 gives 60. Multiplying
    // before dividing keeps the whole-number result from being lost.
    int32_t direction = action == KA_SCROLL_DOWN ? 1 : -1;
    if (KSmodifierstate & MS_SHIFT) hscroll(getcontentwidth() * direction * 15 / 100, true);
    else vscroll(getcontentheight() * direction * 15 / 100, true);
    resetscrollbars(true);
}

void KSField::centrecursor() {
    if (!focused) return;
    KSRectangle loc = focused->indextoloc(KS_NO_INDEX, alignment(), fixedheight(), fieldfont());
    int32_t y = paragraphtoy(focused) + loc.y;
    // The distance scrolled is how far the caret lies below half the content height; it is
    // negative, so upwards, when the caret is above that.
    vscroll(y - getcontentheight() / 2, true);
    resetscrollbars(true);
    replacecursor(false);
}

// ---- the one-line actions ----------------------------------------------------------------

void KSField::keyhelp() { message("help"); }

void KSField::keyundo() {
    if (KSundos) KSundos->undo();
}

void KSField::keycut() {
    // Layout and caret are left alone when nothing was cut. deletekey also comes here for Shift
    // with a delete key.
    if (cuttext()) {
        recompute();
        replacecursor(true);
    }
}

void KSField::keycopy() { copytext(); }

void KSField::keypaste() {
    if (!KSclipboard) return;
    // paste is not told which field to use, so this one is made the active field first. Whether
    // the field is still open is checked again before its caret is touched.
    KSactivefield = this;
    KSObject* out = nullptr;
    KSclipboard->paste(out);
    if (opened && paragraphs) replacecursor(true);
}

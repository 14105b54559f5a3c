// What cards and stacks ask of fields for the find command without knowing
// the field class: the field class fills these in when it registers. Null
// entries: no field class yet, so no field holds a hit.
#pragma once

#include <cstdint>

#include "script/execcontext.h"
#include "script/kstring.h"

class KSControl;
class KSExpression;

struct KSFieldServices {
    // Searches the field's text on the card with that id by a find mode
    // (1 normal, 2 whole, 3 word, 4 characters, 5 string). With mark the
    // match becomes the found box (after the field's previous one when it
    // has one) and the field becomes KSfoundfield.
    bool (*find)(KSControl* field, KSExecContext& ep, uint32_t cardid, uint32_t mode, KSString text,
                 bool mark) = nullptr;
    // Removes the field's found box; KSfoundfield is cleared.
    void (*clearfound)(KSControl* field) = nullptr;
    // Scrolls the field so that its found box shows.
    void (*scrolltofound)(KSControl* field) = nullptr;
    // What the found functions (FN_FOUND_TEXT, FN_FOUND_CHUNK,
    // FN_FOUND_LINE, FN_FOUND_LOC, FN_FOUND_FIELD) answer: empty without a
    // found box.
    void (*found)(uint32_t function, KSExecContext& ep) = nullptr;
    // Sorts the lines (styles kept) or items (plain text) of a card's text
    // (0: the current one) by a direction and type (SORT_...), with a key
    // expression evaluated with "each". False for a control that is no
    // field, and when a key failed (the text left as it was).
    bool (*sort)(KSControl* field, KSExecContext& ep, uint32_t cardid, bool items, uint32_t direction,
                 uint32_t type, KSExpression* key) = nullptr;

    // ---- text of a card (0: the current one), byte indices over the whole
    // text, a line feed counting one ----
    void (*gettext)(KSControl* field, uint32_t cardid, KSExecContext& ep) = nullptr;
    // While a card's text is held as paragraphs, its lines are its
    // paragraphs: the text of lines [first, first + count) into the
    // context, the index over the whole text where they start and whether
    // a line feed follows them. False when the text has fewer lines or is
    // held otherwise.
    bool (*getlines)(KSControl* field, uint32_t cardid, uint32_t first, uint32_t count, KSExecContext& ep,
                     uint32_t& start, bool& more) = nullptr;
    // The number of lines (split at line feeds, as chunks count them) and
    // the length of a card's text, read without copying it.
    void (*measuretext)(KSControl* field, uint32_t cardid, uint32_t& lines, uint32_t& length) = nullptr;
    // Replaces [si, ei) (clipped to the text).
    void (*settextindex)(KSControl* field, uint32_t cardid, uint32_t si, uint32_t ei, KSString text) = nullptr;
    // Replaces the whole text.
    void (*settext)(KSControl* field, uint32_t cardid, KSString text) = nullptr;
    // Makes the field the entry of a combo box: the button's id, parent
    // and name, no border, the margins of the look, the flags of an entry
    // (one shared text that does not wrap), and the text.
    void (*initforbutton)(KSControl* field, KSControl* button, KSString text) = nullptr;
    // Selects [si, ei) of the shown text (an insertion point when equal),
    // taking the keyboard focus. False when the field cannot take it.
    bool (*seltext)(KSControl* field, uint32_t si, uint32_t ei) = nullptr;
    // Ends the text selection, wherever it is.
    void (*unselectall)() = nullptr;
    // The field holding the text selection, or null.
    KSControl* (*selectionfield)() = nullptr;
    // Text attributes of a range; false with an execution error added.
    bool (*settextatts)(KSControl* field, uint32_t cardid, uint32_t which, KSExecContext& ep, uint32_t si,
                        uint32_t ei) = nullptr;
    bool (*gettextatts)(KSControl* field, uint32_t cardid, uint32_t which, KSExecContext& ep, bool effective,
                        uint32_t si, uint32_t ei) = nullptr;
    // The selected text of the field holding the text selection onto the
    // clipboard (cut: and out of the field). False without a selection.
    bool (*copyselection)(bool cut) = nullptr;
    // What the selection functions (FN_SELECTED_TEXT, FN_SELECTED_CHUNK,
    // FN_SELECTED_LINE, FN_SELECTED_LOC) answer for a field; null: the field
    // holding the text selection. Empty without a selection.
    void (*selection)(KSControl* field, uint32_t function, KSExecContext& ep) = nullptr;
    // What the click functions (FN_CLICK_CHAR, FN_CLICK_CHAR_CHUNK,
    // FN_CLICK_CHUNK, FN_CLICK_LINE, FN_CLICK_TEXT, FN_CLICK_FIELD), the
    // mouse functions (FN_MOUSE_CHAR ... FN_MOUSE_TEXT, over the field under
    // the pointer) and FN_DROP_CHUNK answer: empty when no field was
    // clicked, is under the pointer or takes a drop.
    void (*located)(uint32_t function, KSExecContext& ep) = nullptr;
    // Forgets the last clicked field: a new press starts a new click.
    void (*clearclick)() = nullptr;
    // A range of a field's text onto the clipboard (cut: and out of it).
    bool (*copychunk)(KSControl* field, uint32_t cardid, uint32_t si, uint32_t ei, bool cut) = nullptr;

    // ---- inline input from the platform's input method, for the field
    // that holds the insertion point ----
    // A step (CI_...) with the text composed or committed as UTF-16, and
    // the caret and converted clause in characters of it.
    void (*compose)(uint32_t step, KSString units, uint16_t caret, uint16_t clausefrom, uint16_t clauseto) = nullptr;
    // Where the input method's own window goes (window coordinates);
    // false while nothing is composed.
    bool (*compositionpoint)(int16_t& x, int16_t& y) = nullptr;
    // ---- dragging text (null: no control takes dragged text) ----
    // Dragged text enters the control: true when it becomes the drop target.
    bool (*acceptdrop)(KSControl* field) = nullptr;
    // The drag left it: no drop caret, no drop target.
    void (*leavedrop)(KSControl* field) = nullptr;
    // Whether it is the drop target, with the character offset under the
    // pointer.
    bool (*droptarget)(KSControl* field, uint32_t& offset) = nullptr;
    // Whether the control started a drag of its selected text.
    bool (*isdragsource)(KSControl* field) = nullptr;
    // The drag source's selected text goes (it was moved, not copied).
    void (*deletedragged)(KSControl* field) = nullptr;
    // The drag board's text goes in at the offset, selected.
    void (*droptext)(KSControl* field, uint32_t offset) = nullptr;
    // The drag is over for the control: neither source nor target.
    void (*enddrag)(KSControl* field) = nullptr;
};
enum KSComposeStep : uint32_t { CI_START = 1, CI_UPDATE = 2, CI_DONE = 3, CI_COMMIT = 4 };
extern KSFieldServices KSfieldservices;

// The field that shows the found box of the last find, or null. The field
// clears it when its box goes or the field itself does.
extern KSControl* KSfoundfield;

// Removes the found box of the last find, wherever it is.
inline void ksclearfound() {
    if (KSfoundfield && KSfieldservices.clearfound) KSfieldservices.clearfound(KSfoundfield);
}

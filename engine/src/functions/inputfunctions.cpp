/*
 * Answers script functions about keys, mouse, focus, drag and drop, the clipboard and object
 * geometry. ksnewinputfunction picks a class by function id; its parse stores parameter
 * expressions and chunks as owned pointers, and eval evaluates them later. The context passed to
 * eval is both scratch space and the place of the result, so a value needed later is taken into a
 * local before the context is used again. The rest of the state lives in engine globals such as
 * KSscreen and KSdefaultstack; a null one leads to a plain answer, not an error. The pointer
 * functions, globalLoc and localLoc share windoworigin and so agree on one coordinate system.
 */
#include "inputfunctions.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "object/card.h"
#include "object/control.h"
#include "object/enginestate.h"
#include "object/fieldservices.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/transfer.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/rectangles.h"
#include "script/scriptreader.h"
#include "script/textconvert.h"

namespace {

// The longest result, "-2147483648,-2147483648", takes 23 characters and a terminator, so it fits
// the 32 bytes.
void putpoint(KSExecContext& ep, int32_t x, int32_t y) {
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d", int(x), int(y));
    ep.copysvalue(KSString(text));
}

// Where the default stack's window lies on the screen; 0,0 without one.
void windoworigin(int32_t& x, int32_t& y) {
    // Zeroed before the early return, so that without a default stack window and screen
    // coordinates are the same.
    x = y = 0;
    if (!KSdefaultstack) return;
    const KSRectangle& r = KSdefaultstack->getrect();
    x = r.x;
    y = r.y;
}

// Tests one modifier bit. Without a screen no bit is set and the key reads "up".
void keystate(KSExecContext& ep, uint8_t bit) {
    uint8_t mods = KSscreen ? KSscreen->querymods() : 0;
    ep.setstaticcstring(mods & bit ? "down" : "up");
}

// The object's name in a form (P_NAME + P_SHORT, P_ID + P_LONG ...); empty
// for no object.
void putname(KSExecContext& ep, KSObject* o, uint32_t which) {
    // Cleared first, because names() is not called for a null object and an old value would
    // otherwise stay in the context.
    ep.clear();
    if (o) o->names(which, ep);
}

// The colour of the screen pixel under the pointer, as the eyedropper
// reads it: the screen gives the pixel's channels, whatever the bitmap
// that carried it says of its layout.
void mousecolor(KSExecContext& ep) {
    // The position and colour start at zero, so the answer without a screen is "0,0,0".
    int16_t x = 0, y = 0;
    KSColor c;
    c.red = c.green = c.blue = 0;
    if (KSscreen) {
        KSscreen->querymouse(x, y);
        KSscreen->dropper(nullptr, x, y, &c);
    }
    char text[40];
    // Each channel is cut to its high byte: 65535 gives 255 and 32768 gives 128.
    std::snprintf(text, sizeof text, "%d,%d,%d", c.red >> 8, c.green >> 8, c.blue >> 8);
    ep.copysvalue(KSString(text));
}

// Goes from the stack under the pointer to its current card and on to the card's mouse-focused
// control; a missing link leaves the result empty. A control on layer 3 gives "control 3".
void mousecontrol(KSExecContext& ep) {
    ep.clear();
    KSCard* card = KSmousestack ? KSmousestack->getcurcard() : nullptr;
    KSControl* c = card ? card->getmfocused() : nullptr;
    if (!c) return;
    // The layer number is fetched into a context of its own, so a failed getprop leaves ep empty
    // as cleared above.
    KSExecContext layer(ep);
    if (!c->getprop(0, P_LAYER, layer, KSString(), false)) return;
    ep.copysvalue(KSString("control " + layer.getstring()));
}

// Gives the long id of the control with keyboard focus on the focused stack's current card, or of
// the card itself when no control has it. No focused stack or no card gives empty.
void focusedobject(KSExecContext& ep) {
    ep.clear();
    KSCard* card = KSfocusedstack ? KSfocusedstack->getcurcard() : nullptr;
    if (!card) return;
    if (KSControl* c = card->getkfocused()) putname(ep, c, P_ID + P_LONG);
    else putname(ep, card, P_ID + P_LONG);
}

// Decides in three steps: the engine's own items by their type, then an image offered from
// outside, then a trial fetch of outside text. The kind stays "empty" when none applies, and also
// when own items have a type the switch does not list.
void clipboard(KSExecContext& ep) {
    const char* kind = "empty";
    // Without items of its own, the kind another program offers best.
    uint32_t type = KSclipboard ? KSclipboard->gettype() : uint32_t(TK_NONE);
    if (KSclipboard && !KSclipboard->isempty()) {
        switch (type) {
        case TK_HTML:
        case TK_RTF:
        case TK_STYLED: kind = "styled text"; break;
        case TK_IMAGE: kind = "image"; break;
        case TK_OBJECTS: kind = "objects"; break;
        case TK_TEXT: kind = "text"; break;
        case TK_UNICODE: kind = "unicode text"; break;
        default: break;
        }
    } else if (type == TK_IMAGE) {
        kind = "image";
    } else if (KSControl* field = KSfieldservices.selectionfield ? KSfieldservices.selectionfield() : nullptr) {
        // Nothing of the engine's own: the text another program copied
        // counts when a field could take it.
        KSValue text;
        // The order matters: the screen and the field's stack are checked before the fetch
        // dereferences them. The text is fetched just to see whether it is empty and is then
        // dropped.
        if (KSscreen && field->getstack() &&
            KSscreen->fetchtransferdata(text, field->getstack()->getwindow(), TRANSFER_CLIPBOARD, TK_TEXT) &&
            !text.isempty())
            kind = "text";
    }
    ep.setstaticcstring(kind);
}

// The names flushEvents takes, in the order of the screen's event kinds.
const char* const EVENT_KINDS[] = {"all",      "mousedown", "mouseup",  "keydown",   "keyup",
                                   "autokey",  "disk",      "activate", "highlevel", "system"};

// "x,y" of a value; false for anything else.
bool getpoint(KSExecContext& ep, int32_t& x, int32_t& y) { return ksstringtopoint(ep.gettext(), x, y); }

// Parses an object or chunk, adding code when it does not parse.
bool parsechunk(KSScriptReader& sp, KSChunk*& out, uint16_t code) {
    // The chunk is stored in the caller's member before it is parsed, so after a failed parse the
    // function's destructor still frees it.
    out = new KSChunk(false);
    if (out->parse(sp, false) == PS_NORMAL) return true;
    KSperror->addsp(code, sp);
    return false;
}

// Reads the next token even when it is no comma, so the callers treat false as a parse error and
// do not read on.
bool skipcomma(KSScriptReader& sp) {
    KSCharClass type;
    if (sp.next(type) == PS_NORMAL && type == CC_COMMA) return true;
    return false;
}

// Turns a chunk into an object; the part id is received but not passed on. A lookup that succeeds
// without an object counts as a failure, so after true the callers may dereference o.
bool resolve(KSChunk* chunk, KSExecContext& ep, KSObject*& o) {
    uint32_t partid = 0;
    o = nullptr;
    return chunk->getobj(ep, o, partid, true) && o;
}

}  // namespace

// Needs no parse of its own, as the base class reads "the f" and "f()". The cases must keep step
// with the ids ksnewinputfunction gives this class: one added only there would fall to the default
// and answer empty.
KSExecStatus KSInputState::eval(KSExecContext& ep) {
    switch (id) {
    case FN_SHIFT_KEY: keystate(ep, MS_SHIFT); break;
    case FN_COMMAND_KEY: keystate(ep, MS_COMMAND); break;
    case FN_OPTION_KEY: keystate(ep, MS_OPTION); break;
    case FN_CONTROL_KEY: keystate(ep, MS_CONTROL); break;
    case FN_CAPS_LOCK_KEY: keystate(ep, MS_CAPS_LOCK); break;
    case FN_MOUSE_CLICK: ep.setboolean(KSscreen && KSscreen->getmouseclick(0)); break;
    case FN_KEYS_DOWN:
        ep.clear();
        if (KSscreen) KSscreen->querykeysdown(ep);
        break;
    case FN_MOUSE_H:
    case FN_MOUSE_V:
    case FN_MOUSE_LOC: {
        int16_t x = 0, y = 0;
        if (KSscreen) KSscreen->querymouse(x, y);
        int32_t left, top;
        windoworigin(left, top);
        // The pointer comes in screen coordinates. With the pointer at 130,70 and the window at
        // 100,50 the result is 30,20; left of or above the window it is negative.
        int32_t h = x - left;
        int32_t v = y - top;
        if (id == FN_MOUSE_LOC) putpoint(ep, h, v);
        else ep.setint(id == FN_MOUSE_H ? h : v);
        break;
    }
    case FN_MOUSE_COLOR: mousecolor(ep); break;
    case FN_MOUSE_STACK: putname(ep, KSmousestack, P_NAME + P_SHORT); break;
    case FN_MOUSE_CONTROL: mousecontrol(ep); break;
    // The stored click position is given as it stands, without the subtraction of the window
    // origin that the pointer gets above.
    case FN_CLICK_H: ep.setint(KSclickx); break;
    case FN_CLICK_V: ep.setint(KSclicky); break;
    case FN_CLICK_LOC: putpoint(ep, KSclickx, KSclicky); break;
    case FN_CLICK_STACK: putname(ep, KSclickstack, P_NAME + P_LONG); break;
    case FN_SELECTED_OBJECT:
        ep.clear();
        if (KSselected) KSselected->getids(ep);
        break;
    case FN_FOCUSED_OBJECT: focusedobject(ep); break;
    case FN_MOVING_CONTROLS:
        ep.clear();
        if (KSscreen) KSscreen->listmoves(ep);
        break;
    case FN_MENU_OBJECT: putname(ep, KSmenuowner, P_NAME); break;
    case FN_DRAG_SOURCE: putname(ep, KSdragfrom, P_ID + P_LONG); break;
    case FN_DRAG_DESTINATION: putname(ep, KSdragto, P_ID + P_LONG); break;
    case FN_CLIPBOARD: clipboard(ep); break;
    case FN_MENUS:
    default: ep.clear(); break;
    }
    return ES_NORMAL;
}

// ---- mouse --------------------------------------------------------------------------

KSMouse::~KSMouse() { delete button; }

// Without a parameter button stays null, and eval then asks for button 0.
KSReaderStatus KSMouse::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    // "the mouse" reads nothing more: "of" after it is not a button number.
    if (the) return PS_NORMAL;
    if (!get0or1param(sp, button, false)) {
        KSperror->addsp(PE_MOUSE, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSMouse::eval(KSExecContext& ep) {
    uint16_t which = 0;
    if (button) {
        if (button->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_MOUSE);
        // Rounded half up, then clamped before the cast, because converting a double beyond the
        // range of uint16_t is undefined. 1.5 gives 2, -3 gives 0 and 70000 gives 65535.
        double n = std::trunc(ep.value.number() + 0.5);
        which = n <= 0 ? 0 : n >= 65535 ? 65535 : uint16_t(n);
    }
    ep.setstaticcstring(KSscreen && KSscreen->getmousebutton(which) ? "down" : "up");
    return ES_NORMAL;
}

// ---- flushEvents --------------------------------------------------------------------

KSFlushEvents::~KSFlushEvents() { delete kind; }

KSReaderStatus KSFlushEvents::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    // Written with parentheses, one parameter between them: what follows
    // the closing one is the rest of the expression, not part of the kind.
    // Without them the whole expression after the word is the kind.
    KSReaderPosition at = sp.getposition();
    // Only looks ahead: a form with "the" needs no look, otherwise an opening parenthesis decides.
    bool call = the || sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) == PS_NORMAL;
    // The reader goes back in front of the parenthesis, since get1param has to read it itself.
    sp.setposition(at);
    if (call ? !get1param(sp, kind, the) : ksparseexpression(sp, false, false, kind) != PS_NORMAL) {
        KSperror->addsp(PE_FLUSH_EVENTS, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSFlushEvents::eval(KSExecContext& ep) {
    if (kind->eval(ep) != ES_NORMAL) return fail(EE_FLUSH_EVENTS);
    KSString name = ep.gettext();
    // The index found is the number handed to flushevents, so reordering the table would flush the
    // wrong events. "mouseDown" matches entry 1, as case is ignored; an unknown name runs through
    // the loop without effect.
    for (uint32_t i = 0; i < std::size(EVENT_KINDS); i++) {
        if (name.equalsnocase(KSString(EVENT_KINDS[i]))) {
            if (KSscreen) KSscreen->flushevents(i);
            break;
        }
    }
    // Cleared after the loop, because name was taken from the text in ep.
    ep.clear();
    return ES_NORMAL;
}

// ---- coordinates --------------------------------------------------------------------

KSConvertLoc::~KSConvertLoc() { delete point; }

// Serves both directions; here toglobal only selects the error code.
KSReaderStatus KSConvertLoc::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get1param(sp, point, the)) {
        KSperror->addsp(toglobal ? PE_GLOBAL_LOC : PE_LOCAL_LOC, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSConvertLoc::eval(KSExecContext& ep) {
    uint16_t code = toglobal ? EE_GLOBAL_LOC : EE_LOCAL_LOC;
    if (point->eval(ep) != ES_NORMAL) return fail(code);
    int32_t x, y;
    if (!getpoint(ep, x, y)) {
        // Added directly rather than through fail(), which takes just a code, so that the text
        // that is no point appears in the error.
        KSeerror->add(code, line, column, ep.gettext());
        return ES_ERROR;
    }
    int32_t left, top;
    windoworigin(left, top);
    // With the window at 100,50, globalLoc turns "10,20" into "110,70" and localLoc turns "110,70"
    // back into "10,20".
    if (toglobal) putpoint(ep, x + left, y + top);
    else putpoint(ep, x - left, y - top);
    return ES_NORMAL;
}

// ---- object geometry ----------------------------------------------------------------

KSIntersectFunction::~KSIntersectFunction() {
    delete first;
    delete second;
}

// The parentheses are required, and whether "the" was written makes no difference. A first chunk
// already read when a later step fails stays in its member for the destructor.
KSReaderStatus KSIntersectFunction::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_LPAREN, sp);
        return PS_ERROR;
    }
    if (!parsechunk(sp, first, PE_INTERSECT)) return PS_ERROR;
    if (!skipcomma(sp)) {
        KSperror->addsp(PE_INTERSECT, sp);
        return PS_ERROR;
    }
    if (!parsechunk(sp, second, PE_INTERSECT)) return PS_ERROR;
    if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_RPAREN, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSIntersectFunction::eval(KSExecContext& ep) {
    KSObject* a;
    KSObject* b;
    // The second chunk is not looked up when the first fails. Past this line both pointers are
    // set, as resolve returns true only with an object.
    if (!resolve(first, ep, a) || !resolve(second, ep, b)) return fail(EE_INTERSECT);
    KSRectangle ra = a->getrect();
    KSRectangle rb = b->getrect();
    // An object without size takes the other's rectangle, so it meets any
    // object with a size.
    if (ra.isempty()) ra = rb;
    // Runs after ra may have taken rb's rectangle, so two objects without size both stay empty
    // here.
    if (rb.isempty()) rb = ra;
    ep.setboolean(!ksintersectrect(ra, rb).isempty());
    return ES_NORMAL;
}

KSWithin::~KSWithin() {
    delete object;
    delete point;
}

// Reads the chunk, a comma and then the point expression; separate error codes tell which of the
// two parameters did not parse.
KSReaderStatus KSWithin::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_LPAREN, sp);
        return PS_ERROR;
    }
    if (!parsechunk(sp, object, PE_WITHIN_OBJECT)) return PS_ERROR;
    if (!skipcomma(sp) || ksparseexpression(sp, true, false, point) != PS_NORMAL) {
        KSperror->addsp(PE_WITHIN_POINT, sp);
        return PS_ERROR;
    }
    if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_RPAREN, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSWithin::eval(KSExecContext& ep) {
    KSObject* o;
    if (!resolve(object, ep, o)) return fail(EE_WITHIN_OBJECT);
    if (point->eval(ep) != ES_NORMAL) return fail(EE_WITHIN_POINT);
    int32_t x, y;
    if (!getpoint(ep, x, y)) {
        KSeerror->add(EE_WITHIN_POINT, line, column, ep.gettext());
        return ES_ERROR;
    }
    bool inside;
    // Relies on the order of the object types: from OT_GROUP upwards the object is cast to
    // KSControl and asked about a one-pixel rectangle at the point, while lower types are tested
    // by their plain rectangle. A new type must be placed in that order accordingly.
    if (o->gettype() >= OT_GROUP) {
        // The range test has to come before the casts: 70000 narrowed to int16_t would become 4464
        // and could wrongly count as a hit.
        inside = x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767 &&
                 static_cast<KSControl*>(o)->maskrect(KSRectangle{int16_t(x), int16_t(y), 1, 1});
    } else {
        inside = kspointinrect(o->getrect(), x, y);
    }
    ep.setboolean(inside);
    return ES_NORMAL;
}

// ---- selectedButton -----------------------------------------------------------------

KSSelectedButton::~KSSelectedButton() {
    delete family;
    delete object;
}

KSReaderStatus KSSelectedButton::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_OF, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_OF, sp);
        return PS_ERROR;
    }
    // Card is the default, so the word "card" is skipped if present and changes nothing.
    if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_BACKGROUND) == PS_NORMAL) background = true;
    else sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_CARD);
    if (sp.skiptoken(KT_FACTOR, TT_PROPERTY, P_FAMILY) != PS_NORMAL) {
        KSperror->addsp(PE_SELECTED_BUTTON_FAMILY, sp);
        return PS_ERROR;
    }
    if (ksparseexpression(sp, true, false, family) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_PARAM, sp);
        return PS_ERROR;
    }
    // Without a second "of" the object stays null and eval uses the default stack. The chunk is
    // parsed only once "of" has been read.
    if (sp.skiptoken(KT_FACTOR, TT_OF, 0) == PS_NORMAL && !parsechunk(sp, object, PE_SELECTED_BUTTON_OBJECT))
        return PS_ERROR;
    return PS_NORMAL;
}

KSExecStatus KSSelectedButton::eval(KSExecContext& ep) {
    if (family->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_SELECTED_BUTTON_FAMILY);
    double n = std::trunc(ep.value.number() + 0.5);
    // The same rounding and clamping as for a mouse button: 2.5 means family 3, and a negative
    // number means 0.
    uint16_t f = n <= 0 ? 0 : n >= 65535 ? 65535 : uint16_t(n);
    KSCard* card = nullptr;
    if (object) {
        KSObject* o;
        if (!resolve(object, ep, o)) return fail(EE_SELECTED_BUTTON_OBJECT);
        // The type is checked before each cast. A stack stands for its current card, a card for
        // itself, and another type is an error.
        if (o->gettype() == OT_STACK) card = static_cast<KSStack*>(o)->getcurcard();
        else if (o->gettype() == OT_CARD) card = static_cast<KSCard*>(o);
        else return fail(EE_SELECTED_BUTTON_OBJECT);
    } else if (KSdefaultstack) {
        card = KSdefaultstack->getcurcard();
    }
    ep.clear();
    // With no card to ask, the result stays empty.
    if (card) ep.copysvalue(KSString(card->selectedbutton(f, background)));
    return ES_NORMAL;
}

// The first group of ids shares KSInputState, which keeps the id and switches on it in eval; the
// others have parameters and so a class with its own parse.
KSExpression* ksnewinputfunction(int32_t id) {
    switch (id) {
    case FN_SHIFT_KEY:
    case FN_COMMAND_KEY:
    case FN_OPTION_KEY:
    case FN_CONTROL_KEY:
    case FN_CAPS_LOCK_KEY:
    case FN_MOUSE_CLICK:
    case FN_KEYS_DOWN:
    case FN_MOUSE_H:
    case FN_MOUSE_V:
    case FN_MOUSE_LOC:
    case FN_MOUSE_COLOR:
    case FN_MOUSE_STACK:
    case FN_MOUSE_CONTROL:
    case FN_CLICK_H:
    case FN_CLICK_V:
    case FN_CLICK_LOC:
    case FN_CLICK_STACK:
    case FN_SELECTED_OBJECT:
    case FN_FOCUSED_OBJECT:
    case FN_MOVING_CONTROLS:
    case FN_MENU_OBJECT:
    case FN_MENUS:
    case FN_DRAG_SOURCE:
    case FN_DRAG_DESTINATION:
    case FN_CLIPBOARD: return new KSInputState(id);
    case FN_MOUSE: return new KSMouse();
    case FN_FLUSH_EVENTS: return new KSFlushEvents();
    case FN_GLOBAL_LOC: return new KSConvertLoc(true);
    case FN_LOCAL_LOC: return new KSConvertLoc(false);
    case FN_INTERSECT: return new KSIntersectFunction();
    case FN_WITHIN: return new KSWithin();
    case FN_SELECTED_BUTTON: return new KSSelectedButton();
    default: return nullptr;
    }
}

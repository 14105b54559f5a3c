/*
 * Carries out hide, show, lock, unlock and compact. ksnewshowhidecommand makes the statement for a
 * command id; parse then reads the words after the command into a word code and owned chunks,
 * expressions and visuals, and exec acts on them. Hide and show both start with parselead, which
 * separates the global items from references to objects. With a visual they run the visual's
 * statement first, then change the visible flag, then play the queued effects over the object.
 * Lock and unlock work on engine-wide flags, with the screen lock kept as a depth, and errors at
 * run time go to KSeerror with the statement's line and column.
 */
#include "commands/showhidecmds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/visualcmd.h"
#include "object/card.h"
#include "object/control.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"

namespace {

// The stack that holds the message box.
constexpr const char* MESSAGE_BOX = "Message Box";

// The largest count one flip takes.
constexpr uint32_t FLIP_STEP = UINT16_MAX;

// Reads the next token as a word of a table: true and its id, else the
// reader is left where it was.
bool nextword(KSScriptReader& sp, KSTableKind kind, uint32_t& which) {
    // Taken before next, because a token that turns out not to be in the table has already been
    // consumed by then.
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    // The order matters: type means something only after next succeeded, and lookup works on the
    // token next has just read. The caller's id is written only on a match, so it keeps its old
    // value after false.
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(kind, te) == PS_NORMAL) {
        which = te->which;
        return true;
    }
    sp.setposition(pos);
    return false;
}

// Drops further words of the show table, so that a global item may be written with more than one
// word. The loop ends at the first token outside the table, which nextword leaves unread for
// whoever reads next.
void skipshowwords(KSScriptReader& sp) {
    uint32_t word;
    while (nextword(sp, KT_SHOW, word)) {
    }
}

// "with visual ...": a new visual statement, or PS_NO_MATCH when no "with"
// follows; PS_ERROR when the clause does not parse.
KSReaderStatus parsevisual(KSScriptReader& sp, KSVisual*& visual) {
    if (!sp.skipword("with")) return PS_NO_MATCH;
    sp.skipword("visual");
    // Stored in the caller's field before it is parsed, so the statement's destructor frees it
    // even when the clause fails.
    visual = new KSVisual();
    return visual->parse(sp);
}

// Folds getobj's two answers, success and object, into one pointer, so that callers need a single
// null test. The part id is not needed by these commands.
KSObject* resolve(KSChunk* chunk, KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    return chunk->getobj(ep, o, partid, true) ? o : nullptr;
}

// The stack named "Message Box", looked for from the stack of the running
// object; null when there is none.
KSStack* messagebox(KSExecContext& ep) {
    // Covers both a run without an object and an object that belongs to no stack: each falls back
    // to the default stack.
    KSStack* from = ep.object ? ep.object->getstack() : nullptr;
    if (!from) from = KSdefaultstack;
    return from ? from->findstackname(KSString(MESSAGE_BOX)) : nullptr;
}

void redrawallstacks() {
    if (KSstacks) KSstacks->updateall(true);
}

// Plays the queued effects over the object in its stack window; an abort
// is an error at no position.
KSExecStatus playover(KSObject* o, bool& aborted) {
    aborted = false;
    KSStack* s = o->getstack();
    if (!s) {
        // With no stack there is no window to play in, so the queue is emptied; otherwise these
        // effects would wait for some later, unrelated play.
        KSeffects.clear();
        return ES_NORMAL;
    }
    // A stack or card is measured from the window's own corner. A stack at 200,100 of 640 by 480
    // without a current card gives the area 0,0,640,480, so its place on the screen does not shift
    // the effect.
    KSRectangle area = o->getrect();
    if (o->gettype() == OT_STACK || o->gettype() == OT_CARD)
        area = s->getcurcard() ? s->getcurcard()->getrect() : KSRectangle{0, 0, s->getrect().width, s->getrect().height};
    s->effectrect(area, aborted);
    if (!aborted) return ES_NORMAL;
    KSeerror->addpos(EE_ABORT, 0, 0);
    return ES_ERROR;
}

// Goes through count cards of the default stack, a flip at a time.
void flipcards(double count) {
    KSStack* s = KSdefaultstack;
    if (!s) return;
    // A negative count is a single flip by 0 and moves through no cards.
    if (count < 0) {
        s->flip(0);
        return;
    }
    // The cap keeps the count within 32 bits. 2.6 becomes 3, 0.4 becomes 0 and flips nothing, and
    // a NaN passes through min and then fails the loop test.
    double left = std::min(std::round(count), double(UINT32_MAX));
    while (left > 0) {
        // Large counts go in steps that fit the 16-bit argument: 70000 becomes a flip of 65535 and
        // then one of 4465.
        uint16_t step = uint16_t(std::min(left, double(FLIP_STEP)));
        // An abort, or a handler's error, ends the flip where it is.
        uint32_t errors = KSeerror->getsvalue().length;
        // Handlers may run in here. The length of the error text is compared with the one taken
        // before, since errors may already have been listed, and a changed default stack ends the
        // loop before s is used again.
        s->flip(step);
        left -= step;
        if (KSeerror->getsvalue().length != errors || KSdefaultstack != s) break;
    }
}

}  // namespace

// ---- hide --------------------------------------------------------------------------------

KSHide::KSHide() : what(SW_OBJECT) {}

// Both pointers are still null when parse stopped early or the statement names a global item, and
// deleting null does nothing.
KSHide::~KSHide() {
    delete object;
    delete visual;
}

namespace {

// What both hide and show read first. The card and background picture and
// window forms end the statement (done); a word of the table leaves its
// code; otherwise the object follows: SW_OBJECT, or SW_PICTURE after
// "picture" ["of"|"on"], with the reader before the object.
KSReaderStatus parselead(KSScriptReader& sp, uint32_t& what, bool& done, uint16_t nothing) {
    done = false;
    what = SW_OBJECT;
    // Kept from before the first word, because several forms below find only after reading that
    // word that it belongs to an object reference.
    KSReaderPosition start = sp.getposition();
    KSCharClass type;
    // A look ahead that tells an empty statement from one with words. A reader error is passed on
    // as it is, while a plain end is reported with the caller's own code.
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, nothing);
    sp.setposition(start);
    uint32_t word = 0;
    // No word of the table, so an object reference must follow; nextword has already put the
    // reader back in front of it.
    if (!nextword(sp, KT_SHOW, word)) return PS_NORMAL;
    switch (word) {
    case SW_CARDS:
    case SW_BACKGROUND:
        if (sp.skipword("picture")) {
            what = SW_PICTURE;
            done = true;
        } else if (sp.skipword("window")) {
            what = SW_TOOL;
            done = true;
        } else {
            // The word begins an object reference, so it is given back for the chunk parser to
            // read whole, and what is still SW_OBJECT.
            sp.setposition(start);
        }
        return PS_NORMAL;
    case SW_WINDOW:
        sp.setposition(start);
        return PS_NORMAL;
    case SW_PICTURE:
        // Tries "of" first and "on" only when that is missing; with neither, the object follows
        // directly.
        if (!sp.skipword("of")) sp.skipword("on");
        what = SW_PICTURE;
        return PS_NORMAL;
    default:
        what = word;
        return PS_NORMAL;
    }
}

}  // namespace

// Reads a global item, or an object with an optional visual. After a failure the statement may be
// half filled, which the destructor can handle.
KSReaderStatus KSHide::parse(KSScriptReader& sp) {
    initpoint(sp);
    bool done = false;
    if (parselead(sp, what, done, PE_HIDE_OBJECT) != PS_NORMAL) return PS_ERROR;
    if (done) return PS_NORMAL;
    if (what != SW_OBJECT && what != SW_PICTURE) {
        // The groups word stands alone, while the other global items may have more table words
        // behind them.
        if (what != SW_GROUPS) skipshowwords(sp);
        return PS_NORMAL;
    }
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_HIDE_OBJECT);
    // PS_NO_MATCH is a normal outcome here: visual stays null and exec hides the object at once.
    if (parsevisual(sp, visual) == PS_ERROR) return ksparseerror(sp, PE_HIDE_VISUAL);
    return PS_NORMAL;
}

// The global items return from the switch, so the code after it runs for SW_OBJECT alone, where
// parse has set object.
KSExecStatus KSHide::exec(KSExecContext& ep) {
    switch (what) {
    case SW_OBJECT:
        break;
    case SW_GROUPS:
        // The flag is shared by all stacks, so each of them has to be redrawn after the change.
        KSunderlinelinks = false;
        redrawallstacks();
        return ES_NORMAL;
    case SW_MENUBAR:
        if (KSscreen) KSscreen->hidemenubar();
        return ES_NORMAL;
    case SW_TASKBAR:
        if (KSscreen) KSscreen->hidetaskbar();
        return ES_NORMAL;
    case SW_MESSAGE:
        if (KSStack* box = messagebox(ep)) box->close();
        return ES_NORMAL;
    default:
        return ES_NORMAL;
    }
    KSObject* o = resolve(object, ep);
    if (!o) {
        KSeerror->addpos(EE_HIDE_OBJECT, line, column);
        return ES_ERROR;
    }
    if (!visual) {
        o->setsprop(P_VISIBLE, KSfalsestring);
        return ES_NORMAL;
    }
    if (visual->exec(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_HIDE_VISUAL, line, column);
        return ES_ERROR;
    }
    // The visual has run by now and its effects are waiting. The flag has to change before
    // playover, so that the effect leads to the picture without the object.
    o->setflag(false, F_VISIBLE);
    bool aborted = false;
    // The status is kept rather than returned, so that the mouse focus below is brought up to date
    // even when the effect was aborted.
    KSExecStatus st = playover(o, aborted);
    // The pointer may now be over what the hidden control covered.
    KSCard* card = KSmousestack ? KSmousestack->getcurcard() : nullptr;
    // The cast makes both sides KSObject pointers. Only when the hidden object had the focus is it
    // worked out again, from the last known mouse position.
    if (card && static_cast<KSObject*>(card->getmfocused()) == o) card->mfocus(KSmousex, KSmousey);
    return st;
}

// ---- show --------------------------------------------------------------------------------

KSShow::KSShow() : what(SW_OBJECT) {}

KSShow::~KSShow() {
    delete object;
    delete at;
    delete visual;
}

// Besides the forms shared with hide, this reads "all cards", "marked cards", a count of cards,
// and a place after "at".
KSReaderStatus KSShow::parse(KSScriptReader& sp) {
    initpoint(sp);
    bool done = false;
    if (parselead(sp, what, done, PE_SHOW_OBJECT) != PS_NORMAL) return PS_ERROR;
    if (done) return PS_NORMAL;
    uint32_t word = 0;
    switch (what) {
    case SW_OBJECT:
    case SW_PICTURE:
        break;
    case SW_ALL:
    case SW_MARKED:
        // "all" and "marked" mean nothing alone: the next table word has to be the one for cards.
        if (!nextword(sp, KT_SHOW, word) || word != SW_CARDS) return ksparseerror(sp, PE_SHOW_OBJECT);
        return PS_NORMAL;
    case SW_GROUPS:
        return PS_NORMAL;
    default:
        skipshowwords(sp);
        if (sp.skipword("at") && ksparseexpression(sp, false, true, at) != PS_NORMAL)
            return ksparseerror(sp, PE_SHOW_AT);
        return PS_NORMAL;
    }
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_SHOW_OBJECT);
    if (what == SW_OBJECT) {
        if (sp.skipword("at")) {
            if (ksparseexpression(sp, false, true, at) != PS_NORMAL) return ksparseerror(sp, PE_SHOW_AT);
        } else {
            // For "show 5 cards" the chunk parser has taken 5 as the object. When the word for
            // cards follows, what becomes SW_CARDS and object now holds the count. Any other table
            // word was consumed by nextword, hence the explicit return to pos.
            KSReaderPosition pos = sp.getposition();
            if (nextword(sp, KT_SHOW, word) && word == SW_CARDS) what = SW_CARDS;
            else sp.setposition(pos);
        }
    }
    if (parsevisual(sp, visual) == PS_ERROR) return ksparseerror(sp, PE_SHOW_VISUAL);
    return PS_NORMAL;
}

KSExecStatus KSShow::exec(KSExecContext& ep) {
    switch (what) {
    case SW_OBJECT:
        break;
    case SW_ALL:
    case SW_MARKED:
        if (KSStack* s = KSdefaultstack) {
            // Set before counting and flipping, so that the number of cards and the walk through
            // them follow the same restriction.
            if (what == SW_MARKED) s->setmarkedonly();
            uint32_t n = 0;
            s->count(OT_CARD, 0, nullptr, n);
            flipcards(n);
            // A handler of the card messages may have freed the stack.
            if (what == SW_MARKED && KSdefaultstack == s) s->clearmarkedonly();
        }
        return ES_NORMAL;
    case SW_CARDS: {
        if (!object) return ES_NORMAL;
        // The count is evaluated in a context of its own, so the caller's value is left alone.
        KSExecContext ctx(ep);
        double n = 0;
        if (object->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_SHOW_COUNT, line, column);
            return ES_ERROR;
        }
        // The position and error code are handed over, so getreal8 reports a value that is no
        // number and nothing is added here.
        if (!ctx.getreal8(n, line, column, EE_SHOW_COUNT)) return ES_ERROR;
        flipcards(n);
        return ES_NORMAL;
    }
    case SW_GROUPS:
        KSunderlinelinks = true;
        redrawallstacks();
        return ES_NORMAL;
    case SW_MENUBAR:
        if (KSscreen) KSscreen->showmenubar();
        return ES_NORMAL;
    case SW_TASKBAR:
        if (KSscreen) KSscreen->showtaskbar();
        return ES_NORMAL;
    case SW_MESSAGE:
        if (KSStack* box = messagebox(ep)) {
            // The box is placed by the stack of the running object, or by the default stack when
            // no object runs; with no such stack it opens at its own rectangle.
            KSStack* over = ep.object ? ep.object->getstack() : KSdefaultstack;
            box->openrect(over ? over->getrect() : box->getrect(), WM_MODELESS, nullptr, 0, 0);
        }
        return ES_NORMAL;
    default:
        return ES_NORMAL;
    }
    KSObject* o = resolve(object, ep);
    if (!o) {
        KSeerror->addpos(EE_SHOW_OBJECT, line, column);
        return ES_ERROR;
    }
    // The object is moved before it is made visible, so it does not show at its old place first.
    if (at) {
        KSExecContext ctx(ep);
        if (at->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_SHOW_AT, line, column);
            return ES_ERROR;
        }
        if (!o->setprop(0, P_LOCATION, ctx, KSString(), KSString(), false)) {
            // Takes the text of the refused location along, so that the error shows what was
            // given.
            KSeerror->add(EE_SHOW_LOCATION, line, column, ctx.gettext());
            return ES_ERROR;
        }
    }
    if (!visual) {
        o->setsprop(P_VISIBLE, KStruestring);
        return ES_NORMAL;
    }
    if (visual->exec(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_SHOW_VISUAL, line, column);
        return ES_ERROR;
    }
    // The same order as in hide: run the visual, change the flag, then play the effects.
    o->setflag(true, F_VISIBLE);
    bool aborted = false;
    return playover(o, aborted);
}

// ---- lock and unlock ---------------------------------------------------------------------

KSReaderStatus KSLock::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSReaderPosition start = sp.getposition();
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_LOCK_NOTHING);
    // The look ahead only serves to report a missing word and an unknown word with different
    // codes.
    sp.setposition(start);
    if (!nextword(sp, KT_LOCK, which)) return ksparseerror(sp, PE_LOCK_WORD);
    // The table word may itself stand for dialogs, so a following "dialogs" is optional.
    if (which == LW_DIALOGS) sp.skipword("dialogs");
    return PS_NORMAL;
}

KSExecStatus KSLock::exec(KSExecContext& ep) {
    switch (which) {
    case LW_COLORMAP:
        KSlockcolormap = true;
        if (KSscreen) KSscreen->updatecolorlock();
        break;
    case LW_CURSOR:
        KSlockcursor = true;
        break;
    case LW_DIALOGS:
        KSlockerrors = true;
        // Remembers which object locked the error dialogs; unlock clears the flag but leaves this
        // pointer.
        KSerrordialogobject = ep.object;
        break;
    case LW_MENUS:
        KSlockmenus = true;
        break;
    case LW_MESSAGES:
        // Set rather than counted: after two locks of messages a single unlock frees them, unlike
        // the screen lock.
        KSlockmessages = 1;
        break;
    case LW_MOVES:
        KSlockmoves = true;
        break;
    case LW_RECENT:
        KSlockrecent = true;
        break;
    case LW_SCREEN:
        // The depth stops at its largest: wrapping to 0 would unlock.
        if (KSlockscreen < UINT16_MAX) KSlockscreen++;
        break;
    }
    return ES_NORMAL;
}

KSUnlock::~KSUnlock() { delete visual; }

KSReaderStatus KSUnlock::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSReaderPosition start = sp.getposition();
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_UNLOCK_NOTHING);
    sp.setposition(start);
    if (!nextword(sp, KT_LOCK, which)) return ksparseerror(sp, PE_UNLOCK_WORD);
    if (which == LW_DIALOGS) sp.skipword("dialogs");
    // A visual is read for the screen alone; after another lock word a "with" stays unread.
    if (which == LW_SCREEN && parsevisual(sp, visual) == PS_ERROR) return ksparseerror(sp, PE_UNLOCK_VISUAL);
    return PS_NORMAL;
}

KSExecStatus KSUnlock::exec(KSExecContext& ep) {
    switch (which) {
    case LW_COLORMAP:
        KSlockcolormap = false;
        if (KSscreen) KSscreen->updatecolorlock();
        break;
    case LW_CURSOR:
        KSlockcursor = false;
        if (KSdefaultstack) KSdefaultstack->resetcursor(false);
        break;
    case LW_DIALOGS:
        KSlockerrors = false;
        break;
    case LW_MENUS:
        KSlockmenus = false;
        if (KSscreen) KSscreen->updatemenubar(true);
        break;
    case LW_MESSAGES:
        KSlockmessages = 0;
        break;
    case LW_MOVES:
        KSlockmoves = false;
        break;
    case LW_RECENT:
        KSlockrecent = false;
        break;
    case LW_SCREEN:
        // The screen was not locked. Lowering the depth would wrap it to its largest value, so the
        // screen is exposed instead.
        if (KSlockscreen == 0) {
            if (KSscreen) KSscreen->expose();
            break;
        }
        // With a depth of 2 this leaves 1 and stops: nothing is drawn and the visual is not run.
        // Only the unlock that brings the depth to 0 goes on.
        if (--KSlockscreen != 0) break;
        if (visual && visual->exec(ep) != ES_NORMAL) {
            KSeerror->addpos(EE_UNLOCK_VISUAL, line, column);
            return ES_ERROR;
        }
        // The default stack shows its card through the effects queued
        // meanwhile, then every stack draws what waited.
        if (KSdefaultstack) KSdefaultstack->flip(0);
        if (KSstacks) KSstacks->updateall(false);
        break;
    }
    return ES_NORMAL;
}

// ---- compact -----------------------------------------------------------------------------

KSCompact::~KSCompact() { delete target; }

KSReaderStatus KSCompact::parse(KSScriptReader& sp) {
    initpoint(sp);
    target = new KSChunk(false);
    if (target->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_COMPACT);
    return PS_NORMAL;
}

KSExecStatus KSCompact::exec(KSExecContext& ep) {
    KSObject* o = resolve(target, ep);
    if (!o) {
        KSeerror->addpos(EE_COMPACT_NO_STACK, line, column);
        return ES_ERROR;
    }
    // The chunk may name an object of another type, and the cast below is valid for stacks alone.
    if (o->gettype() != OT_STACK) {
        KSeerror->addpos(EE_COMPACT_NOT_STACK, line, column);
        return ES_ERROR;
    }
    static_cast<KSStack*>(o)->compact();
    return ES_NORMAL;
}

// Returns a newly allocated statement that the caller owns.
KSStatement* ksnewshowhidecommand(int32_t id) {
    switch (id) {
    case CMD_COMPACT:
        return new KSCompact();
    case CMD_HIDE:
        return new KSHide();
    case CMD_LOCK:
        return new KSLock();
    case CMD_SHOW:
        return new KSShow();
    case CMD_UNLOCK:
        return new KSUnlock();
    default:
        return nullptr;
    }
}

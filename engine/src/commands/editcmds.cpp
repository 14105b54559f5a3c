/*
 * Parses and runs the script commands that copy, cut, paste and select objects or field text, and
 * that undo and redo. Parsing keeps the operands as a chain of chunks; exec resolves them afresh
 * on each run, and a null chain means the current selection or, for select, nothing. Text ranges
 * go through the KSfieldservices hooks, while objects go through their own methods or the shared
 * clipboard and selection, which are tested for null before use. A chain is worked through in
 * order and stops at the first error, without undoing the targets already handled.
 */
#include "commands/editcmds.h"

#include <cstring>

#include "object/card.h"
#include "object/control.h"
#include "object/enginestate.h"
#include "object/fieldservices.h"
#include "object/group.h"
#include "object/imageservices.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/property.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

// Goes into the result and raises no error, so a script carries on after a locked object and has
// to read the result to notice.
const char* const lockedtext = "can't cut object (stack is password protected)";

// An object that belongs to no stack counts as not locked.
bool passwordlocked(KSObject* o) {
    KSStack* s = o->getstack();
    return s && s->haspassword() && !s->isunlocked();
}

// Targets parsed with errors held back: a line that names no target acts on
// the selection.
void optionaltargets(KSStatement& st, KSScriptReader& sp, KSChunk** targets) {
    // A failed attempt may have read several words; going back here leaves them for whatever
    // parses next.
    KSReaderPosition start = sp.getposition();
    KSerrorlock++;
    KSReaderStatus r = st.gettargets(sp, targets, false);
    KSerrorlock--;
    if (r != PS_NORMAL) {
        // Partly built chunks must go too, since exec takes a non-null chain to mean that targets
        // were named.
        KSStatement::deletetargets(targets);
        sp.setposition(start);
    }
}

// Clears o before the lookup, so it never carries over an earlier object, and succeeds only with
// an object in hand. The part id is dropped; code that needs it calls getobj again.
bool resolve(KSChunk* c, KSExecContext& ep, KSObject*& o) {
    uint32_t partid = 0;
    o = nullptr;
    return c->getobj(ep, o, partid, true) && o;
}

// Depends on the order of the OT_ values: a type added between OT_GROUP and OT_FIELD becomes a
// control here, and copyto would then clone it.
bool iscontrol(const KSObject* o) { return o->gettype() >= OT_GROUP && o->gettype() <= OT_FIELD; }

bool isfield(const KSObject* o) { return o && o->gettype() == OT_FIELD; }

// The range of a field's text a chunk's text parts mark (the whole text
// without them); false when there is none.
bool fieldrange(KSChunk* c, KSObject* o, KSExecContext& ep, uint32_t& si, uint32_t& ei) {
    if (!KSfieldservices.gettext) return false;
    // The text is fetched into a context of its own, which leaves the value in ep alone.
    KSExecContext cc(ep);
    uint32_t partid = 0;
    KSObject* again = nullptr;
    if (!c->getobj(ep, again, partid, true) || again != o) return false;
    KSfieldservices.gettext(static_cast<KSControl*>(o), partid, cc);
    // Starts with the whole text, so a length of 11 gives 0 to 11; mark narrows this only when the
    // chunk has text parts.
    si = 0;
    ei = cc.value.textlength();
    return !c->hastextparts() || c->mark(cc, si, ei, false, false);
}

// Copies or cuts a range of a field's text; false with errors added.
bool copyfieldtext(KSChunk* c, KSObject* o, KSExecContext& ep, bool cut) {
    uint32_t si = 0, ei = 0, partid = 0;
    KSObject* again = nullptr;
    // This lookup is only for the part id that copychunk needs; fieldrange repeats it and checks
    // the outcome.
    c->getobj(ep, again, partid, true);
    if (!KSfieldservices.copychunk || !fieldrange(c, o, ep, si, ei)) return false;
    KSfieldservices.copychunk(static_cast<KSControl*>(o), partid, si, ei, cut);
    return true;
}

// When no object was made, the variable keeps its old value.
void putlongid(KSObject* o, KSVarref* it, KSExecContext& ep) {
    if (!it || !o) return;
    KSExecContext ic(ep);
    // Through the property: a pasted substack answers as its property does.
    if (!o->getprop(0, P_ID + P_LONG, ic, KSString(), false)) o->names(P_ID + P_LONG, ic);
    it->set(ic);
}

} // namespace

// ---- copy -----------------------------------------------------------------------------

KSCopy::~KSCopy() {
    deletetargets(&targets);
    delete dest;
    delete it;
}

KSReaderStatus KSCopy::parse(KSScriptReader& sp) {
    initpoint(sp);
    getit(sp, it);
    optionaltargets(*this, sp, &targets);
    // Both operands are optional: without targets exec copies the selection, and without "to" dest
    // stays null and the copy goes to the clipboard.
    if (!targets || sp.skiptoken(KT_FACTOR, TT_TO, 0) != PS_NORMAL) return PS_NORMAL;
    dest = new KSChunk(false);
    if (dest->parse(sp, false) != PS_NORMAL) {
        KSperror->addsp(PE_COPY_DEST, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSCopy::exec(KSExecContext& ep) {
    if (!targets) {
        // A field's text selection comes first, then the selected objects.
        if (KSfieldservices.copyselection && KSfieldservices.copyselection(false)) return ES_NORMAL;
        // Each hook returns true when it has dealt with the copy, which ends the search; the
        // selected objects are reached only when both decline.
        if (KSimageservices.editselection && KSimageservices.editselection(IE_COPY)) return ES_NORMAL;
        if (KSselected) KSselected->copy();
        return ES_NORMAL;
    }
    if (dest) return copyto(ep);
    // Cleared once ahead of the loop, so a later target does not wipe out an earlier one. It also
    // comes before any target is resolved, so a copy that fails on its first target has still
    // emptied the clipboard.
    if (KSclipboard) KSclipboard->clear();
    for (KSChunk* c = targets; c; c = c->next) {
        KSObject* o = nullptr;
        if (resolve(c, ep, o) && isfield(o) && c->hastextparts()) {
            if (!copyfieldtext(c, o, ep, false)) {
                KSeerror->addpos(EE_COPY_TARGET, line, column);
                return ES_ERROR;
            }
            continue;
        }
        if (!o || c->hastextparts()) {
            // Text parts on something other than a field, such as a word of a button, give
            // EE_CHUNK_NO_TEXT; a target that yields no object gives EE_CHUNK_NO_OBJECT.
            // EE_COPY_TARGET follows in both cases.
            KSeerror->addpos(c->hastextparts() && o ? EE_CHUNK_NO_TEXT : EE_CHUNK_NO_OBJECT, line, column);
            KSeerror->addpos(EE_COPY_TARGET, line, column);
            return ES_ERROR;
        }
        if (passwordlocked(o)) {
            kssetresult(lockedtext);
            continue;
        }
        o->copy();
    }
    return ES_NORMAL;
}

// Clones the targets straight into the destination without using the clipboard.
KSExecStatus KSCopy::copyto(KSExecContext& ep) {
    KSObject* d = nullptr;
    if (!resolve(dest, ep, d)) {
        KSeerror->addpos(EE_COPY_NO_DEST, line, column);
        return ES_ERROR;
    }
    KSObject* made = nullptr;
    for (KSChunk* c = targets; c; c = c->next) {
        KSObject* o = nullptr;
        if (!resolve(c, ep, o)) {
            KSeerror->addpos(EE_COPY_TARGET, line, column);
            return ES_ERROR;
        }
        if (passwordlocked(o)) {
            kssetresult(lockedtext);
            // A locked object ends the whole command here, while the clipboard form skips it and
            // goes on. Copies made so far stay, but the variable is not set.
            return ES_NORMAL;
        }
        uint32_t type = o->gettype();
        // Types up to OT_CARD need a stack as destination, which also makes the cast below valid.
        // Of these, only OT_CARD has a branch of its own.
        if (type <= OT_CARD && d->gettype() != OT_STACK) {
            KSeerror->addpos(EE_COPY_DEST_KIND, line, column);
            return ES_ERROR;
        }
        if (type == OT_CARD) {
            auto* s = static_cast<KSStack*>(d);
            KSStack* olddefault = KSdefaultstack;
            // The clone call names no destination; the default stack carries it, and must be put
            // back afterwards whether or not the clone worked.
            KSdefaultstack = s;
            made = static_cast<KSCard*>(o)->clone(true, true);
            KSdefaultstack = olddefault;
        } else if (iscontrol(o) && type != OT_MAGNIFY) {
            KSObject* owner = d;
            // A stack as destination stands for its current card; a stack without one is refused
            // by the next test.
            if (owner->gettype() == OT_STACK) owner = static_cast<KSStack*>(owner)->getcurcard();
            if (!owner || (owner->gettype() != OT_CARD && owner->gettype() != OT_GROUP)) {
                KSeerror->addpos(EE_COPY_DEST_KIND, line, column);
                return ES_ERROR;
            }
            auto* control = static_cast<KSControl*>(o);
            KSObject* oldowner = control->getparent();
            // Read before setparent, while the control still hangs in its own stack, because
            // newfontindex needs the stack the copy came from.
            KSStack* oldstack = control->getstack();
            // The original is lent to the new owner so that its clone is made there. The screen
            // stays locked until the clone is attached, and the old owner is restored even when
            // cloning fails.
            control->setparent(owner);
            KSlockscreen++;
            KSControl* copy = control->clone(nullptr, 0);
            if (copy) {
                // The copy keeps the text and hilite it showed, for the card
                // it goes to, before it opens there.
                copy->newfontindex(oldstack);
                copy->attach(0);
                if (auto* g = dynamic_cast<KSGroup*>(copy)) g->assignids(g->getstack());
            }
            KSlockscreen--;
            control->setparent(oldowner);
            // Drawn only now, since the screen was locked while the copy was attached.
            if (copy) copy->redraw(copy->getrect());
            made = copy;
        } else {
            // Stacks, magnifiers, and clips until their classes come.
            KSeerror->addpos(EE_COPY_CANT, line, column);
            return ES_ERROR;
        }
        if (!made) {
            KSeerror->addpos(EE_COPY_CANT, line, column);
            return ES_ERROR;
        }
    }
    // Holds the last copy only: with three targets, the variable gets the id of the third.
    putlongid(made, it, ep);
    return ES_NORMAL;
}

// ---- cut ------------------------------------------------------------------------------

KSCut::~KSCut() { deletetargets(&targets); }

KSReaderStatus KSCut::parse(KSScriptReader& sp) {
    initpoint(sp);
    optionaltargets(*this, sp, &targets);
    return PS_NORMAL;
}

KSExecStatus KSCut::exec(KSExecContext& ep) {
    if (!targets) {
        if (KSfieldservices.copyselection && KSfieldservices.copyselection(true)) return ES_NORMAL;
        if (KSimageservices.editselection && KSimageservices.editselection(IE_CUT)) return ES_NORMAL;
        if (KSselected) KSselected->cut();
        return ES_NORMAL;
    }
    if (KSclipboard) KSclipboard->clear();
    for (KSChunk* c = targets; c; c = c->next) {
        KSObject* o = nullptr;
        if (resolve(c, ep, o) && isfield(o) && c->hastextparts()) {
            if (!copyfieldtext(c, o, ep, true)) {
                KSeerror->addpos(EE_CUT, line, column);
                return ES_ERROR;
            }
            continue;
        }
        // A stack can be copied but not cut, and is reported with the same code as a target that
        // yields no object.
        if (!o || o->gettype() == OT_STACK || c->hastextparts()) {
            KSeerror->addpos(o && c->hastextparts() ? EE_CHUNK_NO_TEXT : EE_CHUNK_NO_OBJECT, line, column);
            KSeerror->addpos(EE_CUT, line, column);
            return ES_ERROR;
        }
        if (passwordlocked(o)) {
            kssetresult(lockedtext);
            continue;
        }
        // Must come before the cut, or the selection would go on holding an object that has left
        // its place. If the cut then fails, the object stays unselected.
        if (KSselected) KSselected->forget(o);
        if (!o->cut()) {
            KSeerror->addpos(EE_CUT, line, column);
            return ES_ERROR;
        }
    }
    return ES_NORMAL;
}

// ---- paste, undo, redo ------------------------------------------------------------------

KSPaste::~KSPaste() { delete it; }

KSReaderStatus KSPaste::parse(KSScriptReader& sp) {
    initpoint(sp);
    getit(sp, it);
    return PS_NORMAL;
}

KSExecStatus KSPaste::exec(KSExecContext& ep) {
    KSObject* made = nullptr;
    // A failed paste sets the result and raises no error, so the handler goes on.
    if (!KSclipboard || !KSclipboard->paste(made)) kssetresult("can't paste (empty clipboard or locked destination)");
    putlongid(made, it, ep);
    return ES_NORMAL;
}

KSReaderStatus KSUndo::parse(KSScriptReader& sp) {
    initpoint(sp);
    return PS_NORMAL;
}

KSExecStatus KSUndo::exec(KSExecContext&) {
    if (KSundos) KSundos->undo();
    return ES_NORMAL;
}

KSReaderStatus KSRedo::parse(KSScriptReader& sp) {
    initpoint(sp);
    return PS_NORMAL;
}

// ---- select -------------------------------------------------------------------------------

KSSelect::~KSSelect() { deletetargets(&targets); }

// Takes "the", "text", a preposition and "of" as optional words ahead of the targets; "text" may
// stand on either side of the preposition.
KSReaderStatus KSSelect::parse(KSScriptReader& sp) {
    initpoint(sp);
    sp.skiptoken(KT_FACTOR, TT_THE, 0);
    if (sp.skipword("text")) text = true;
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) {
        KSperror->addsp(PE_SELECT_NOTHING, sp);
        return PS_ERROR;
    }
    const KSToken* te = nullptr;
    // Leaves the chain null, which exec takes as the order to clear both the text and the object
    // selection.
    if (type == CC_WORD && std::strcmp(sp.gettokenbuffer(), "empty") == 0) return PS_NORMAL;
    if (sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_PREP) {
        prep = te->which;
        if (sp.skipword("text")) text = true;
    } else {
        // The word read was no preposition but the start of a target, so it goes back for
        // gettargets.
        sp.backup();
    }
    sp.skiptoken(KT_FACTOR, TT_OF, 0);
    if (gettargets(sp, &targets, false) != PS_NORMAL || !targets) {
        KSperror->addsp(PE_SELECT_TARGETS, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSSelect::exec(KSExecContext& ep) {
    if (!targets) {
        if (KSfieldservices.unselectall) KSfieldservices.unselectall();
        if (KSselected) KSselected->clear(true);
        return ES_NORMAL;
    }
    // True for the first target only: it replaces the object selection, and later ones are added
    // to it.
    bool replace = true;
    for (KSChunk* c = targets; c; c = c->next, replace = false) {
        KSObject* o = nullptr;
        uint16_t code = 0;
        // Text is meant when "text" was said, when the chunk has text parts, or with any
        // preposition except PT_AT. So "select before" a field places an insertion point and does
        // not select the field as an object.
        bool fieldtext = text || c->hastextparts() || (prep != 0 && prep != PT_AT);
        if (!resolve(c, ep, o)) code = EE_CHUNK_NO_OBJECT;
        else if (!o->getopened() && o->getid() != 0) code = EE_SELECT_NOT_OPEN;
        else if (fieldtext && !isfield(o)) code = EE_CHUNK_NO_TEXT;
        if (!code && fieldtext) {
            uint32_t si = 0, ei = 0;
            if (!fieldrange(c, o, ep, si, ei)) {
                code = EE_CHUNK_MARK;
            } else {
                // Shrinks the range to an insertion point: 4 to 9 becomes 4 to 4 for before and 9
                // to 9 for after. Other prepositions keep the full range.
                if (prep == PT_BEFORE) ei = si;
                else if (prep == PT_AFTER) si = ei;
                // A field that cannot take the selection leaves it alone.
                if (KSfieldservices.seltext) KSfieldservices.seltext(static_cast<KSControl*>(o), si, ei);
                continue;
            }
        }
        if (code) {
            KSeerror->addpos(code, line, column);
            KSeerror->addpos(EE_SELECT, line, column);
            return ES_ERROR;
        }
        if (!KSselected) continue;
        if (replace) KSselected->clear(false);
        KSselected->add(o);
    }
    return ES_NORMAL;
}

// ---- the factory -------------------------------------------------------------------------

KSStatement* ksneweditcommand(int32_t id) {
    // Returns a new statement that the caller owns, or null for an id that is not one of these
    // commands.
    switch (id) {
    case CMD_COPY:
        return new KSCopy();
    case CMD_CUT:
        return new KSCut();
    case CMD_PASTE:
        return new KSPaste();
    case CMD_REDO:
        return new KSRedo();
    case CMD_SELECT:
        return new KSSelect();
    case CMD_UNDO:
        return new KSUndo();
    default:
        return nullptr;
    }
}

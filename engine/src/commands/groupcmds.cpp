/*
 * Parses and runs the statements that group, ungroup, place and remove controls, and that mark
 * inserted scripts as removed. Each parse stores chunks that name objects without looking them up;
 * exec resolves them to live objects, checks their types and only then casts them and calls the
 * card, stack or group. Group and ungroup fall back to the current selection when their line
 * yields no usable object, while place and remove report a parse error. The factory at the end
 * creates the statement for a command id.
 */
#include "commands/groupcmds.h"

#include <algorithm>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/controlclasses.h"
#include "object/group.h"
#include "object/object.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/scriptreader.h"

namespace {

// Gives null both for a missing chunk and for a failed lookup, so callers need one test and then
// add their own error code. The part id that getobj fills in is dropped.
KSObject* resolve(KSChunk* c, KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    if (!c || !c->getobj(ep, o, partid, true)) return nullptr;
    return o;
}

// A range test: it relies on the control types being numbered without foreign types between
// OT_GROUP and OT_FIELD.
bool iscontrol(const KSObject* o) { return o->gettype() >= OT_GROUP && o->gettype() <= OT_FIELD; }

// Words between the parts of place: any preposition.
bool isprepositiontype(uint32_t type) {
    return type == TT_PREP || type == TT_OF || type == TT_IN || type == TT_TO || type == TT_FROM;
}

// Saves the position before each token and returns to it at the first one that does not qualify,
// so the caller's next parse starts on that token. With "from card 2", the first pass consumes
// "from", the second reads "card" and steps back before it. No preposition at all is accepted too.
void skipprepositions(KSScriptReader& sp, bool onlyfrom) {
    for (;;) {
        KSReaderPosition pos = sp.getposition();
        KSCharClass type;
        const KSToken* te = nullptr;
        if (sp.next(type) != PS_NORMAL || type != CC_WORD || sp.lookup(KT_FACTOR, te) != PS_NORMAL ||
            !(onlyfrom ? te->type == TT_FROM : isprepositiontype(te->type))) {
            sp.setposition(pos);
            return;
        }
    }
}

// A new group for the group command: one that ungroup kept from the same
// stack, else a copy of the template group.
KSGroup* newgroup(KSStack* s) {
    // A kept group is used before any new one is made.
    if (KSObject* kept = kstakesavedgroup(s)) return static_cast<KSGroup*>(kept);
    KSControl* t = kstemplatecontrol(OT_GROUP);
    // Without a template the group is built from scratch. The type is checked before the cast, and
    // a control of another type is deleted here because nobody else holds it yet.
    KSControl* made = t ? t->clone(nullptr, 0) : ksnewcontrol(OT_GROUP);
    if (made && made->gettype() == OT_GROUP) return static_cast<KSGroup*>(made);
    delete made;
    return nullptr;
}

} // namespace

// ---- group --------------------------------------------------------------------------

KSGroupCmd::~KSGroupCmd() { deletetargets(&targets); }

KSReaderStatus KSGroupCmd::parse(KSScriptReader& sp) {
    initpoint(sp);
    // A line that names no valid target groups the selection.
    KSReaderPosition start = sp.getposition();
    // The lock is raised only around this trial parse and lowered before the result is looked at,
    // so both outcomes leave the counter balanced.
    KSerrorlock++;
    KSReaderStatus r = gettargets(sp, &targets, false);
    KSerrorlock--;
    if (r != PS_NORMAL) {
        // Targets read before the failure must go, since exec takes a non-null list to mean that
        // the line named its controls.
        deletetargets(&targets);
        sp.setposition(start);
    }
    return PS_NORMAL;
}

KSExecStatus KSGroupCmd::exec(KSExecContext& ep) {
    if (!targets) {
        if (KSselected) KSselected->group();
        return ES_NORMAL;
    }
    std::vector<KSControl*> controls;
    for (KSChunk* c = targets; c; c = c->next) {
        KSObject* o = resolve(c, ep);
        // Only controls lying directly on a card pass; one inside another group is refused. The
        // check on the parent is also what makes the later casts to KSCard valid.
        if (!o || !iscontrol(o) || !o->getparent() || o->getparent()->gettype() != OT_CARD) {
            KSeerror->addpos(EE_GROUP_TARGET, line, column);
            return ES_ERROR;
        }
        auto* control = static_cast<KSControl*>(o);
        // A control named twice is kept once; otherwise the loop below would detach it and append
        // it a second time.
        if (std::find(controls.begin(), controls.end(), control) == controls.end()) controls.push_back(control);
    }
    // The list cannot be empty here: targets is not null, and its first entry was either added or
    // ended the command with an error.
    auto* card = static_cast<KSCard*>(controls.back()->getparent());
    KSStack* s = card->getstack();
    // Controls of another stack would bring that stack's ids along.
    for (KSControl* c : controls)
        if (c->getstack() != s) {
            KSeerror->addpos(EE_GROUP_TARGET, line, column);
            return ES_ERROR;
        }
    // The group is obtained before any control is detached, so if there is none the controls are
    // still where they were.
    KSGroup* g = newgroup(s);
    if (!g) return ES_NORMAL;
    // The detached controls are chained through ring, which starts out null. Each is taken off its
    // own parent, as the targets may lie on different cards of the stack, and the finished ring
    // then goes to the group in one call.
    KSControl* ring = nullptr;
    for (KSControl* c : controls) {
        static_cast<KSCard*>(c->getparent())->removecontrol(c, false, true);
        s->removecontrol(c);
        c->appendto(ring);
    }
    g->reparent(ring, card);
    return ES_NORMAL;
}

// ---- ungroup ------------------------------------------------------------------------

KSUngroup::~KSUngroup() { delete object; }

KSReaderStatus KSUngroup::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSReaderPosition start = sp.getposition();
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) {
        sp.setposition(start);
        return PS_NORMAL;
    }
    // The token was read only to learn whether the line goes on; the chunk parser has to see it
    // again.
    sp.backup();
    object = new KSChunk(false);
    KSerrorlock++;
    KSReaderStatus r = object->parse(sp, false);
    KSerrorlock--;
    if (r != PS_NORMAL) {
        delete object;
        // Cleared so that exec turns to the selection and the destructor does not delete the chunk
        // twice.
        object = nullptr;
        sp.setposition(start);
    }
    return PS_NORMAL;
}

KSExecStatus KSUngroup::exec(KSExecContext& ep) {
    KSObject* o = nullptr;
    if (object) {
        o = resolve(object, ep);
        if (!o) {
            KSeerror->addpos(EE_UNGROUP_NO_OBJECT, line, column);
            return ES_ERROR;
        }
    } else if (KSselected) {
        o = KSselected->getfirst();
    }
    // With nothing selected o is still null, and that case gets the same error as an object that
    // is not a group.
    if (!o || o->gettype() != OT_GROUP) {
        KSeerror->addpos(EE_UNGROUP_NOT_GROUP, line, column);
        return ES_ERROR;
    }
    if (KSStack* s = o->getstack()) s->checkids(static_cast<KSGroup*>(o));
    return ES_NORMAL;
}

// ---- place --------------------------------------------------------------------------

KSPlace::~KSPlace() {
    delete group;
    delete card;
}

KSReaderStatus KSPlace::parse(KSScriptReader& sp) {
    initpoint(sp);
    group = new KSChunk(false);
    // On failure the half-read chunk stays in the member, where the destructor frees it.
    if (group->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_PLACE_GROUP);
    skipprepositions(sp, false);
    card = new KSChunk(false);
    if (card->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_PLACE_CARD);
    return PS_NORMAL;
}

KSExecStatus KSPlace::exec(KSExecContext& ep) {
    KSObject* g = resolve(group, ep);
    if (!g) {
        KSeerror->addpos(EE_PLACE_NO_GROUP, line, column);
        return ES_ERROR;
    }
    // A group inside another group cannot also lie on a card.
    KSObject* owner = g->getparent();
    if (g->gettype() != OT_GROUP || !owner || owner->gettype() == OT_GROUP) {
        KSeerror->addpos(EE_PLACE_NOT_GROUP, line, column);
        return ES_ERROR;
    }
    KSObject* c = resolve(card, ep);
    if (!c) {
        KSeerror->addpos(EE_PLACE_NO_CARD, line, column);
        return ES_ERROR;
    }
    if (c->gettype() != OT_CARD) {
        KSeerror->addpos(EE_PLACE_NOT_CARD, line, column);
        return ES_ERROR;
    }
    auto* target = static_cast<KSCard*>(c);
    // The group must come from the card's own stack, and a card that already has an object with
    // this id is refused, so placing a group twice on one card is an error.
    if (target->getstack() != g->getstack() || target->hasobjectid(g->getid())) {
        KSeerror->addpos(EE_PLACE_CARD, line, column);
        return ES_ERROR;
    }
    // Changed only after all the checks, so a refused place leaves the group's flag as it was.
    g->setflag(false, F_GROUP_NOT_BACKGROUND);
    target->newcontrol(static_cast<KSControl*>(g), true);
    return ES_NORMAL;
}

// ---- remove -------------------------------------------------------------------------

KSRemove::~KSRemove() {
    delete object;
    delete card;
}

KSReaderStatus KSRemove::parse(KSScriptReader& sp) {
    initpoint(sp);
    // Three forms share this start. The script form sets object, the "all" form sets neither
    // chunk, and the plain form sets object and card; the script and all flags tell exec which
    // pointers it may expect.
    sp.skiptoken(KT_FACTOR, TT_THE, 0);
    if (sp.skipword("script")) {
        sp.skiptoken(KT_FACTOR, TT_OF, 0);
        object = new KSChunk(false);
        if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_REMOVE_OBJECT);
        script = true;
    } else if (sp.skipword("all")) {
        KSCharClass type;
        // Takes the word after "all" without comparing it, so that "from" is next.
        if (sp.next(type) == PS_ERROR) return PS_ERROR;
        all = true;
    }
    if (script || all) {
        if (sp.skiptoken(KT_FACTOR, TT_FROM, 0) != PS_NORMAL) return ksparseerror(sp, PE_REMOVE_FROM);
        KSCharClass type;
        const KSToken* te = nullptr;
        if (sp.next(type) != PS_NORMAL || sp.lookup(KT_INSERT, te) != PS_NORMAL)
            return ksparseerror(sp, PE_REMOVE_WHERE);
        // A nonzero value in the KT_INSERT table means the front list, zero the back list.
        front = te->which != 0;
        return PS_NORMAL;
    }
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_REMOVE_OBJECT);
    skipprepositions(sp, true);
    card = new KSChunk(false);
    if (card->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_REMOVE_OBJECT);
    return PS_NORMAL;
}

KSExecStatus KSRemove::exec(KSExecContext& ep) {
    if (!script && !all) return removegroup(ep);
    KSInsertnode* head = front ? KSfrontscripts : KSbackscripts;
    // Handled before the lookup below, because this form has no object to resolve.
    if (all) {
        // The list is a ring, so the walk ends on coming back to head, and an empty list is
        // skipped. Nodes are only marked and stay linked, which keeps the step to the next node
        // valid.
        if (KSInsertnode* n = head) do {
                n->removed = true;
                n = n->nextof<KSInsertnode>();
            } while (n != head);
        return ES_NORMAL;
    }
    KSObject* o = resolve(object, ep);
    if (!o) {
        KSeerror->addpos(EE_REMOVE_NO_OBJECT, line, column);
        return ES_ERROR;
    }
    ksmarkinserted(o, head);
    return ES_NORMAL;
}

KSExecStatus KSRemove::removegroup(KSExecContext& ep) {
    KSObject* g = resolve(object, ep);
    if (!g) {
        KSeerror->addpos(EE_REMOVE_NO_OBJECT, line, column);
        return ES_ERROR;
    }
    if (g->gettype() != OT_GROUP) {
        KSeerror->addpos(EE_REMOVE_NOT_GROUP, line, column);
        return ES_ERROR;
    }
    g->setflag(false, F_GROUP_NOT_BACKGROUND);
    KSObject* c = resolve(card, ep);
    if (!c) {
        KSeerror->addpos(EE_REMOVE_NO_OBJECT, line, column);
        return ES_ERROR;
    }
    if (c->gettype() != OT_CARD) {
        KSeerror->addpos(EE_REMOVE_NOT_CARD, line, column);
        return ES_ERROR;
    }
    // Both casts rest on the type checks above: g is a group and c is a card.
    static_cast<KSCard*>(c)->removecontrol(static_cast<KSControl*>(g), true, true);
    return ES_NORMAL;
}

// ---- the factory --------------------------------------------------------------------

KSStatement* ksnewgroupcommand(int32_t id) {
    // Each call allocates a new statement whose pointers are null until its parse has run, so exec
    // must not be called before that.
    switch (id) {
    case CMD_GROUP:
        return new KSGroupCmd();
    case CMD_UNGROUP:
        return new KSUngroup();
    case CMD_PLACE:
        return new KSPlace();
    case CMD_REMOVE:
        return new KSRemove();
    default:
        return nullptr;
    }
}

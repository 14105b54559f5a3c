/*
 * Makes new stacks, cards and controls by copying the template of their kind, and also new folders
 * and aliases. The parse fixes which of the three routes applies through the folder and alias
 * flags and otype, and exec branches on them. Objects are made first, then named, and their long
 * id is put into "it"; folders and aliases report through the result instead. The templates and
 * the default stack are shared engine state, changed for the length of a copy and then put back.
 */
#include "os/paths.h"
#include "commands/createcmd.h"

#include <string>

#include "commands/filecmds.h"
#include "object/buttonservices.h"
#include "object/card.h"
#include "object/control.h"
#include "object/enginestate.h"
#include "object/group.h"
#include "object/stack.h"
#include "object/templates.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/pathservices.h"
#include "script/property.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

KSReaderStatus fail(KSScriptReader& sp, uint16_t code) {
    KSperror->addsp(code, sp);
    return PS_ERROR;
}

// Whether the next token starts the container: "in", or for a stack also
// "with". The reader stays where it was.
bool atcontainer(KSScriptReader& sp, bool stack) {
    // Only looks ahead: the position is restored on both outcomes, so the caller has to read the
    // word again before it parses the container.
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    bool found = false;
    if (sp.next(type) == PS_NORMAL) {
        found = (sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_IN) ||
                (stack && sp.lookup(KT_REPEAT, te) == PS_NORMAL && te->which == RF_WITH);
    }
    sp.setposition(pos);
    return found;
}

// The template a new object of a type is copied from.
KSControl* templatefor(uint32_t type) {
    // Menus and backgrounds have no template of their own: a menu starts as a copy of the button
    // template, a background as a copy of the group template.
    return kstemplatecontrol(type == OT_MENU ? OT_BUTTON : type == OT_BACKGROUND ? OT_GROUP : type);
}

} // namespace

KSCreate::~KSCreate() {
    delete newname;
    delete target;
    delete container;
    delete it;
}

KSReaderStatus KSCreate::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) != PS_NORMAL) return fail(sp, PE_CREATE_NOTHING);
    // "invisible" is an optional word before the type, so the type is then taken from the
    // following token. Running out of tokens in either place gives the same error.
    if (sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_PROPERTY && te->which == P_INVISIBLE) {
        visible = false;
        if (sp.next(type) != PS_NORMAL) return fail(sp, PE_CREATE_NOTHING);
    }
    if (sp.lookup(KT_FACTOR, te) != PS_NORMAL) return fail(sp, PE_CREATE_WORD);
    if (te->type == TT_PROPERTY && te->which == P_DEFAULT_FOLDER) {
        folder = true;
    } else if (te->type == TT_CHUNK && te->which == CT_ALIAS) {
        alias = true;
    } else {
        switch (te->type == TT_CHUNK ? te->which : 0) {
        case OT_STACK:
        case OT_BACKGROUND:
        case OT_CARD:
        case OT_GROUP:
        case OT_BUTTON:
        case OT_MENU:
        case OT_SCROLLBAR:
        case OT_PLAYER:
        case OT_IMAGE:
        case OT_GRAPHIC:
        case OT_EPS:
        case OT_FIELD:
            otype = te->which;
            break;
        default:
            return fail(sp, PE_CREATE_TYPE);
        }
    }
    // A folder sets no "it". The alias route looks the variable up too, though makealias reports
    // through the result only.
    if (!folder) getit(sp, it);
    // The name is optional for objects: "in" (or a stack's "with") may come
    // straight after the word. Folders and aliases must have one.
    KSReaderPosition pos = sp.getposition();
    // Starting from PS_NO_MATCH lets a skipped name take the same path as one that failed to
    // parse: newname is null and the reader is back at pos.
    KSReaderStatus st = PS_NO_MATCH;
    if (folder || alias || !atcontainer(sp, otype == OT_STACK)) {
        // A missing name is allowed for objects, so the attempt must not leave parse errors
        // behind.
        KSerrorlock++;
        st = ksparseexpression(sp, false, true, newname);
        KSerrorlock--;
    }
    if (st != PS_NORMAL) {
        delete newname;
        newname = nullptr;
        sp.setposition(pos);
        if (folder || alias) return fail(sp, PE_CREATE_FOLDER_NAME);
    }
    if (folder) return PS_NORMAL;
    if (alias) {
        if (sp.skiptoken(KT_FACTOR, TT_TO, PT_TO) != PS_NORMAL) return fail(sp, PE_CREATE_ALIAS_TO);
        sp.skipword("file");
        if (ksparseexpression(sp, false, true, target) != PS_NORMAL) return fail(sp, PE_CREATE_ALIAS_TARGET);
        return PS_NORMAL;
    }
    if (atcontainer(sp, otype == OT_STACK)) {
        // Reads the "in" or "with" that atcontainer only peeked at.
        sp.next(type);
        container = new KSChunk(false);
        if (container->parse(sp, false) != PS_NORMAL) return fail(sp, PE_CREATE_CONTAINER);
    }
    return PS_NORMAL;
}

KSExecStatus KSCreate::exec(KSExecContext& ep) {
    if (folder) return makefolder(ep);
    if (alias) return makealias(ep);
    KSObject* made = otype == OT_STACK ? makestack(ep) : makecontrol(ep);
    if (!made) return ES_ERROR;
    // The makers know nothing of the name; it is set afterwards as an ordinary property of the
    // finished object.
    if (newname) {
        KSExecContext nc(ep);
        if (newname->eval(nc) != ES_NORMAL) {
            KSeerror->addpos(EE_CREATE_NAME, line, column);
            return ES_ERROR;
        }
        made->setsprop(P_NAME, nc.gettext());
    }
    KSExecContext ic(ep);
    made->names(P_ID + P_LONG, ic);
    if (it) it->set(ic);
    return ES_NORMAL;
}

KSExecStatus KSCreate::makefolder(KSExecContext& ep) {
    KSExecContext nc(ep);
    if (newname->eval(nc) != ES_NORMAL) {
        KSeerror->addpos(EE_CREATE_NAME, line, column);
        return ES_ERROR;
    }
    // With KSnofiles set, the test stops before the system call and the script gets the same
    // message as for a failed one. The statement still ends normally, so a script learns of the
    // failure only from the result.
    bool ok = !KSnofiles && KSOS::createfolder(nc.gettext().view());
    kssetresult(ok ? nullptr : "can't create that directory");
    return ES_NORMAL;
}

KSExecStatus KSCreate::makealias(KSExecContext& ep) {
    KSExecContext nc(ep);
    if (newname->eval(nc) != ES_NORMAL) {
        KSeerror->addpos(EE_CREATE_ALIAS_NAME, line, column);
        return ES_ERROR;
    }
    KSExecContext tc(ep);
    if (target->eval(tc) != ES_NORMAL) {
        KSeerror->addpos(EE_CREATE_NAME, line, column);
        return ES_ERROR;
    }
    // The arguments are in the reverse of the script's order: "create alias A to B" passes B, the
    // existing target, first and A second.
    bool ok = !KSnofiles && KSOS::createalias(tc.gettext().view(), nc.gettext().view());
    kssetresult(ok ? nullptr : "can't create that alias");
    return ES_NORMAL;
}

KSObject* KSCreate::makestack(KSExecContext& ep) {
    KSObject* source = nullptr;
    if (container) {
        uint32_t partid = 0;
        // Both kinds of container are accepted here but used differently: a group is copied into
        // the new stack, while a stack becomes its main stack.
        if (!container->getobj(ep, source, partid, true) || !source ||
            (source->gettype() != OT_GROUP && source->gettype() != OT_STACK)) {
            KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
            return nullptr;
        }
    }
    if (!KStemplatestack) {
        KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
        return nullptr;
    }
    // The new stack is the default stack while it is opened and filled; both ways out after that
    // put the old one back.
    KSStack* olddefault = KSdefaultstack;
    // What the container gives is taken now: the new stack's messages run
    // scripts that may change it.
    KSStack* groupstack = source && source->gettype() == OT_GROUP ? source->getstack() : nullptr;
    std::string mainname = source && source->gettype() == OT_STACK ? source->getname().str() : std::string();
    // An invisible stack is copied from an invisible template, whose flag
    // is put back as soon as the copy is made (unless a "newStack" handler
    // replaced the template meanwhile).
    KSStack* t = KStemplatestack;
    bool wasvisible = t->getflag(F_VISIBLE);
    if (!visible) t->setflag(false, F_VISIBLE);
    KSStack* s = t->createstack();
    if (KStemplatestack == t) t->setflag(wasvisible, F_VISIBLE);
    // A stack made around a group takes the size and place of the stack the group comes from.
    if (groupstack) s->setrect(groupstack->getrect());
    KSdefaultstack = s;
    s->openrect(WM_BY_STYLE);
    if (groupstack) {
        // The background comes along as a copy with ids of the new stack,
        // on the new stack's card.
        if (KSControl* g = static_cast<KSControl*>(source)->clone(s, 0)) {
            g->newfontindex(groupstack);
            g->attach(0);
            if (auto* group = dynamic_cast<KSGroup*>(g)) group->assignids(s);
        }
    } else if (source && !s->setsprop(P_MAIN_STACK, KSString(mainname))) {
        if (s->del()) ksholddeleted(s);
        KSdefaultstack = olddefault;
        KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
        return nullptr;
    }
    KSdefaultstack = olddefault;
    return s;
}

KSObject* KSCreate::makecontrol(KSExecContext& ep) {
    KSStack* stack = KSdefaultstack;
    if (!stack || stack->getcantmodify()) {
        KSeerror->addpos(EE_CREATE_LOCKED, line, column);
        return nullptr;
    }
    KSObject* owner = nullptr;
    if (container) {
        uint32_t partid = 0;
        if (!container->getobj(ep, owner, partid, true) || !owner || owner->gettype() != OT_GROUP) {
            KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
            return nullptr;
        }
    }
    // The new id comes from the stack that will hold the object, which for a group is the group's
    // own stack and not necessarily the default one. It is checked before anything is copied.
    KSStack* idstack = owner ? owner->getstack() : stack;
    if (!idstack || !idstack->hasids(1)) {
        KSeerror->addpos(EE_STACK_NO_IDS, line, column);
        return nullptr;
    }
    KSObject* made = nullptr;
    if (otype == OT_CARD) {
        // Background editing ends with the groups that bring it.
        if (!KStemplatecard) {
            KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
            return nullptr;
        }
        made = KStemplatecard->clone(true, false);
    } else {
        KSControl* t = templatefor(otype);
        if (!t) {
            KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
            return nullptr;
        }
        // The template is shared, so its visibility and parent are changed only around the clone.
        // Both are put back before the result is tested, so a failed clone leaves the template as
        // it was too.
        bool wasvisible = t->getflag(F_VISIBLE);
        if (!visible) t->setflag(false, F_VISIBLE);
        t->setparent(owner);
        made = t->clone(owner, ATTACH_NEW);
        t->setparent(nullptr);
        t->setflag(wasvisible, F_VISIBLE);
        // A menu is a button copied from the button template; the service, when one is installed,
        // gives it its menu settings.
        if (made && otype == OT_MENU && made->gettype() == OT_BUTTON && KSbuttonservices.setmenuflags)
            KSbuttonservices.setmenuflags(static_cast<KSControl*>(made));
    }
    if (!made) KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
    return made;
}

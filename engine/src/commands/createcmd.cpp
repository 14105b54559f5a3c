#include "commands/createcmd.h"

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/control.h"
#include "object/stack.h"
#include "object/templates.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/property.h"
#include "script/scriptreader.h"
#include "script/varref.h"

namespace {

KSReaderStatus fail(KSScriptReader& sp, uint16_t code) {
    KSperror->addsp(code, sp);
    return PS_ERROR;
}

} // namespace

KSCreate::~KSCreate() {
    delete newname;
    delete container;
    delete it;
}

KSReaderStatus KSCreate::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) != PS_NORMAL) return fail(sp, PE_CREATE_NOTHING);
    if (sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_PROPERTY && te->which == P_INVISIBLE) {
        visible = false;
        if (sp.next(type) != PS_NORMAL) return fail(sp, PE_CREATE_NOTHING);
    }
    if (sp.lookup(KT_FACTOR, te) != PS_NORMAL) return fail(sp, PE_CREATE_WORD);
    // Cards and controls; stacks, folders and aliases are made elsewhere.
    switch (te->type == TT_CHUNK ? te->which : 0) {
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
    getit(sp, it);
    KSerrorlock++;
    KSReaderPosition pos = sp.getposition();
    if (ksparseexpression(sp, false, true, newname) != PS_NORMAL) {
        delete newname;
        newname = nullptr;
        sp.setposition(pos);
    }
    KSerrorlock--;
    if (sp.next(type) == PS_NORMAL) {
        if (sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_IN) {
            container = new KSChunk(false);
            if (container->parse(sp, false) != PS_NORMAL) return fail(sp, PE_CREATE_CONTAINER);
        } else {
            sp.backup();
        }
    }
    return PS_NORMAL;
}

KSExecStatus KSCreate::exec(KSExecContext& ep) {
    KSStack* stack = KSdefaultstack;
    if (!stack || stack->getcantmodify()) {
        KSeerror->addpos(EE_CREATE_LOCKED, line, column);
        return ES_ERROR;
    }
    KSObject* owner = nullptr;
    if (container) {
        uint32_t partid = 0;
        if (!container->getobj(ep, owner, partid, true) || !owner || owner->gettype() != OT_GROUP) {
            KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
            return ES_ERROR;
        }
    }
    KSObject* made = nullptr;
    if (otype == OT_CARD) {
        // Background editing ends with the groups that bring it.
        if (!KStemplatecard) {
            KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
            return ES_ERROR;
        }
        made = KStemplatecard->clone(true, false);
    } else {
        uint32_t ttype = otype == OT_MENU ? OT_BUTTON : otype == OT_BACKGROUND ? OT_GROUP : otype;
        KSControl* t = kstemplatecontrol(ttype);
        if (!t) {
            KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
            return ES_ERROR;
        }
        bool wasvisible = t->getflag(F_VISIBLE);
        if (!visible) t->setflag(false, F_VISIBLE);
        t->setparent(owner);
        made = t->clone(owner, ATTACH_NEW);
        t->setparent(nullptr);
        t->setflag(wasvisible, F_VISIBLE);
        if (made && otype == OT_MENU && made->gettype() == OT_BUTTON && KSbuttonservices.setmenuflags)
            KSbuttonservices.setmenuflags(static_cast<KSControl*>(made));
    }
    if (!made) {
        KSeerror->addpos(EE_CREATE_CONTAINER, line, column);
        return ES_ERROR;
    }
    if (newname) {
        KSExecContext nc(ep);
        if (newname->eval(nc) != ES_NORMAL) {
            KSeerror->addpos(EE_CREATE_NAME, line, column);
            return ES_ERROR;
        }
        KSString n = nc.gettext();
        if (n.length) made->setname(n);
        else made->clearname();
    }
    KSExecContext ic(ep);
    made->names(P_ID + P_LONG, ic);
    if (it) it->set(ic);
    return ES_NORMAL;
}

#include "commands/stackcmds.h"

#include <cstring>
#include <string>

#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "commands/filecmds.h"
#include "object/stream.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

constexpr uint32_t MODE_BY_STYLE = 16;

// The stack a chunk names. Without the object layer's resolution, a chunk
// made of stack parts only is resolved here: "this stack", stack "name or
// path" and a substack of it by name.
KSObject* resolvestack(KSChunk* chunk, KSExecContext& ep) {
    KSObject* object = nullptr;
    uint32_t partid = 0;
    if (KSchunkobjects.getobj) return chunk->getobj(ep, object, partid, true) ? object : nullptr;
    if (!chunk->stack || chunk->background || chunk->card || chunk->group || chunk->object ||
        chunk->hastextparts() || chunk->desttype != CD_PLAIN)
        return nullptr;
    KSStack* found = nullptr;
    for (KSChunkRef* part = chunk->stack; part; part = part->next) {
        if (part->kind == CT_THIS && !found) {
            found = KSdefaultstack;
            continue;
        }
        if (part->kind != CT_EXPRESSION || !part->start) return nullptr;
        KSExecContext ctx(ep);
        if (part->start->eval(ctx) != ES_NORMAL) return nullptr;
        found = found ? found->findsubstackname(ctx.gettext()) : ksfindstack(ctx.gettext());
        if (!found) return nullptr;
    }
    return found;
}

}  // namespace

// ---- save --------------------------------------------------------------------------------

KSSave::~KSSave() {
    delete target;
    delete filename;
}

KSReaderStatus KSSave::parse(KSScriptReader& sp) {
    initpoint(sp);
    target = new KSChunk(false);
    if (target->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_SAVE_STACK);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AS) == PS_NORMAL)
        if (ksparseexpression(sp, false, true, filename) != PS_NORMAL) return ksparseerror(sp, PE_SAVE_FILENAME);
    return PS_NORMAL;
}

KSExecStatus KSSave::exec(KSExecContext& ep) {
    KSresultvar->clear();
    if (KSnofiles) {
        KSeerror->addpos(EE_SAVE_NO_FILES, line, column);
        return ES_ERROR;
    }
    KSObject* object = resolvestack(target, ep);
    if (!object) {
        KSeerror->addpos(EE_SAVE_NO_STACK, line, column);
        return ES_ERROR;
    }
    if (object->gettype() != OT_STACK) {
        KSeerror->addpos(EE_SAVE_NOT_STACK, line, column);
        return ES_ERROR;
    }
    std::string name;
    if (filename) {
        KSExecContext ctx(ep);
        if (filename->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_SAVE_FILENAME, line, column);
            return ES_ERROR;
        }
        name = ctx.gettext().str();
    }
    static_cast<KSStack*>(object)->savestack(KSString(name));
    return ES_NORMAL;
}

// ---- go ----------------------------------------------------------------------------------

KSGo::~KSGo() { delete stack; }

KSReaderStatus KSGo::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skipword("invisible")) visible = false;
    while (sp.skipword("to") || sp.skipword("the")) {
    }
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st != PS_NORMAL) return st == PS_ERROR ? PS_ERROR : ksparseerror(sp, PE_GO_DESTINATION);
    const KSToken* te = nullptr;
    bool keyword = type == CC_WORD && sp.lookup(KT_FACTOR, te) == PS_NORMAL;
    if (keyword && te->type == TT_CHUNK && te->which == CT_STACK) {
        byid = sp.skipword("id");
    } else if (keyword) {
        // Cards, backgrounds, ordinals and directions are read by the full
        // go, which is not here yet.
        unsupported = true;
        ksskipstatement(sp);
        return PS_NORMAL;
    } else {
        sp.backup();
    }
    if (ksparseexpression(sp, false, true, stack) != PS_NORMAL) return ksparseerror(sp, PE_GO_DESTINATION);
    return PS_NORMAL;
}

KSStack* KSGo::findstack(KSExecContext& ep, bool byid) {
    KSresultvar->clear();
    KSString v = ep.gettext();
    bool header = false;
    for (uint32_t i = 0; !header && i + 11 <= v.length; i++)
        header = kscomparenocase(v.ptr + i, "# kestrune ", 11) == 0;
    if (header || (v.length > 8 && std::memcmp(v.ptr, "WINT", 4) == 0)) {
        // Stack-file data held in the value.
        std::string data(v.view());
        KSStream* s = KSStream::fakeopen(KSString(data));
        KSStack* out = nullptr;
        int r = KSdispatcher ? KSdispatcher->readfile(KSString(), KSString(), *s, out) : 2;
        KSStream::close(s);
        if (r == 0 && out) return out;
        if (KSresultvar->value.isempty()) KSresultvar->copytext(KSString("can't build stack from string"));
        return nullptr;
    }
    if (byid) {
        // Stacks are found by id among the stacks in memory.
        double n;
        if (!ksstringtonumber(v, n) || !KSdispatcher || !KSdispatcher->getstacks()) return nullptr;
        KSStack* s = KSdispatcher->getstacks();
        do {
            if (s->getid() == uint32_t(n < 0 ? 0 : n + 0.5)) return s;
            s = s->nextof<KSStack>();
        } while (s != KSdispatcher->getstacks());
        return nullptr;
    }
    return ksfindstack(v);
}

KSExecStatus KSGo::exec(KSExecContext& ep) {
    KSresultvar->clear();
    KSStack* target = nullptr;
    if (!unsupported) {
        KSExecContext ctx(ep);
        if (stack->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_GO_STACK, line, column);
            return ES_ERROR;
        }
        target = findstack(ctx, byid);
    }
    if (!target) {
        if (KSresultvar->value.isempty()) KSresultvar->copytext(KSString("No such card"));
        return ES_NORMAL;
    }
    if (!visible) target->setflag(false, F_VISIBLE);
    target->setcard(target->getcurcard(), true);
    target->openrect(MODE_BY_STYLE);
    if (target->getmode() == 1 || target->getmode() == 2) KSdefaultstack = target;
    return ES_NORMAL;
}

// ---- window-mode commands ---------------------------------------------------------

KSSubwindow::~KSSubwindow() { delete target; }

KSReaderStatus KSSubwindow::parse(KSScriptReader& sp) {
    initpoint(sp);
    target = new KSChunk(false);
    if (target->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_WINDOW_MODE);
    KSCharClass type;
    if (sp.next(type) == PS_NORMAL) {
        // A clause that is not read yet.
        unsupported = true;
        sp.backup();
        ksskipstatement(sp);
    }
    return PS_NORMAL;
}

KSExecStatus KSSubwindow::exec(KSExecContext& ep) {
    KSresultvar->clear();
    if (unsupported) return ksunbuiltform(mode == WM_MODAL ? "modal" : "window mode", line, column);
    KSerrorlock++;
    KSObject* object = resolvestack(target, ep);
    KSerrorlock--;
    if (!object) {
        // Not a stack reference: the value names a stack.
        KSExecContext ctx(ep);
        if (target->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_WINDOW_MODE, line, column);
            return ES_ERROR;
        }
        object = ksfindstack(ctx.gettext());
    }
    if (object && object->gettype() == OT_BUTTON) return ksunbuiltform("popup", line, column);
    if (!object || object->gettype() != OT_STACK) {
        if (KSresultvar->value.isempty()) KSresultvar->copytext(KSString("can't find stack"));
        return ES_NORMAL;
    }
    auto* stack = static_cast<KSStack*>(object);
    KSStack* olddefault = KSdefaultstack;
    if (mode > WM_TOPLEVEL_LOCKED) KSlockscreen = 0;
    // Dialogs and palettes open over the default stack, or over the top
    // stack when the default stack is not open.
    KSStack* over = olddefault && olddefault->getmode() != 0 ? olddefault : KStopstack;
    KSRectangle reference = over ? over->getrect() : stack->getrect();
    stack->openrect(reference, mode, nullptr, 0, 0);
    if (mode > WM_TOPLEVEL) KSdefaultstack = olddefault;
    else KSdefaultstack = stack;
    return ES_NORMAL;
}

KSStatement* ksnewstackcommand(int32_t id) {
    switch (id) {
    case CMD_TOPLEVEL:
        return new KSSubwindow(WM_TOPLEVEL);
    case CMD_MODELESS:
        return new KSSubwindow(WM_MODELESS);
    case CMD_PALETTE:
        return new KSSubwindow(WM_PALETTE);
    case CMD_MODAL:
        return new KSSubwindow(WM_MODAL);
    case CMD_GO:
        return new KSGo();
    case CMD_SAVE:
        return new KSSave();
    default:
        return nullptr;
    }
}

#include "os/paths.h"
#include "commands/clonecmds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/pathservices.h"
#include "script/property.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

// The stacks the dispatcher holds, in order.
std::vector<KSStack*> mainstacks() {
    return KSdispatcher ? ksringsnapshot(KSdispatcher->getstacks()) : std::vector<KSStack*>();
}

// Reads a main stack's file again while the stack stays in memory: it leaves
// the dispatcher's list for the read (so that the reader does not answer it
// as the stack already loaded) and takes its old place again. The loaded
// stack, or null with the reader's reason in the result.
KSStack* readagain(KSStack* main, const std::string& file) {
    std::vector<KSStack*> before = mainstacks();
    KSStack* after = main->nextof<KSStack>();
    KSdispatcher->removestack(main);
    // No script runs while the stack is out of the list.
    uint32_t oldlock = KSlockmessages;
    KSlockmessages = 1;
    KSStack* loaded = nullptr;
    if (KSdispatcher->loadfile(KSString(file), loaded) != LOAD_DONE) loaded = nullptr;
    KSlockmessages = oldlock;
    std::vector<KSStack*> now = mainstacks();
    auto held = [&now](KSStack* s) { return std::find(now.begin(), now.end(), s) != now.end(); };
    if (!held(main)) {
        if (after != main && held(after)) main->insertto(after);
        else KSdispatcher->appendstack(main);
    }
    if (!loaded && KSresultvar && KSresultvar->value.isempty()) kssetresult("can't find stack");
    // A stack the reader answered from memory is no new copy of the file.
    if (loaded && std::find(before.begin(), before.end(), loaded) != before.end()) {
        kssetresult("can't find stack");
        return nullptr;
    }
    return loaded;
}

// Drops a stack read but not shown.
void discard(KSStack* s) {
    uint32_t oldlock = KSlockmessages;
    KSlockmessages = 1;
    if (s->del()) ksholddeleted(s);
    KSlockmessages = oldlock;
}

} // namespace

// ---- clone ------------------------------------------------------------------

KSClone::~KSClone() {
    delete object;
    delete newname;
    delete it;
}

KSReaderStatus KSClone::parse(KSScriptReader& sp) {
    initpoint(sp);
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_CLONE_OBJECT);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AS) == PS_NORMAL)
        if (ksparseexpression(sp, false, true, newname) != PS_NORMAL) return ksparseerror(sp, PE_CLONE_NAME);
    getit(sp, it);
    return PS_NORMAL;
}

KSExecStatus KSClone::exec(KSExecContext& ep) {
    KSObject* source = nullptr;
    uint32_t partid = 0;
    if (!object->getobj(ep, source, partid, true) || !source) {
        KSeerror->addpos(EE_CLONE_OBJECT, line, column);
        return ES_ERROR;
    }
    KSStack* olddefault = KSdefaultstack;
    KSObject* made = nullptr;
    bool copied = true;
    switch (source->gettype()) {
    case OT_STACK:
        made = clonestack(static_cast<KSStack*>(source));
        break;
    case OT_CARD:
        made = clonecard(source);
        break;
    default:
        if (dynamic_cast<KSControl*>(source)) {
            made = clonecontrol(source);
        } else {
            // Audio and video clips are not copied: "it" names the clip
            // itself, and the name is not given to it.
            made = source;
            copied = false;
        }
        break;
    }
    if (!made) {
        KSdefaultstack = olddefault;
        return ES_ERROR;
    }
    if (newname && copied) {
        KSExecContext nc(ep);
        if (newname->eval(nc) != ES_NORMAL) {
            KSdefaultstack = olddefault;
            KSeerror->addpos(EE_CLONE_NAME, line, column);
            return ES_ERROR;
        }
        made->setsprop(P_NAME, nc.gettext());
    }
    KSExecContext ic(ep);
    made->names(P_ID + P_LONG, ic);
    if (it) it->set(ic);
    KSdefaultstack = olddefault;
    return ES_NORMAL;
}

KSObject* KSClone::clonestack(KSStack* source) {
    // A stack editing a background holds the group's controls on a
    // temporary card: the copy is made of its own cards.
    source->stopedit();
    KSStack* s = source->createstack();
    if (!newname) s->setsprop(P_NAME, KSString("Copy of " + source->getname().str()));
    KSdefaultstack = s;
    s->openrect(WM_BY_STYLE);
    return s;
}

KSObject* KSClone::clonecard(KSObject* source) {
    KSStack* from = source->getstack();
    KSStack* to = KSdefaultstack ? KSdefaultstack : from;
    if (!from || !to) {
        KSeerror->addpos(EE_CLONE_OBJECT, line, column);
        return nullptr;
    }
    if ((from == to && from->getcantmodify()) || (from != to && to->getcantmodify())) {
        KSeerror->addpos(EE_CLONE_CANT_MODIFY, line, column);
        return nullptr;
    }
    if (from != to && (!from->isunlocked() || !to->isunlocked())) {
        KSeerror->addpos(EE_CLONE_LOCKED, line, column);
        return nullptr;
    }
    // Background editing ends first; the temporary card it shows goes with
    // it, so the card is found again by its id, which the temporary card
    // shares with the card it stands for. The new card joins the default
    // stack, which stops editing too.
    uint32_t cardid = source->getid();
    bool editing = from->iseditingbackground();
    from->stopedit();
    to->stopedit();
    KSCard* card = editing ? from->getcard(cardid) : static_cast<KSCard*>(source);
    if (!card) {
        KSeerror->addpos(EE_CLONE_OBJECT, line, column);
        return nullptr;
    }
    if (!to->hasids(ksobjectsincopy(card))) {
        KSeerror->addpos(EE_STACK_NO_IDS, line, column);
        return nullptr;
    }
    // The copy joins the default stack (put back by the caller).
    KSdefaultstack = to;
    return card->clone(true, true);
}

KSObject* KSClone::clonecontrol(KSObject* source) {
    KSStack* s = source->getstack();
    if (source->gettype() == OT_GROUP && s && s->iseditingbackground()) {
        KSeerror->addpos(EE_CLONE_LOCKED, line, column);
        return nullptr;
    }
    if (s && s->getcantmodify()) {
        KSeerror->addpos(EE_CLONE_CANT_MODIFY, line, column);
        return nullptr;
    }
    if (s && !s->hasids(ksobjectsincopy(source))) {
        KSeerror->addpos(EE_STACK_NO_IDS, line, column);
        return nullptr;
    }
    KSControl* c = static_cast<KSControl*>(source)->clone(nullptr, ATTACH_CLONE);
    if (c && !c->getstack()) {
        // Nowhere to put it (a template without a default stack).
        delete c;
        c = nullptr;
    }
    if (!c) KSeerror->addpos(EE_CLONE_OBJECT, line, column);
    return c;
}

// ---- rename -----------------------------------------------------------------

KSRename::~KSRename() {
    delete oldname;
    delete newname;
}

KSReaderStatus KSRename::parse(KSScriptReader& sp) {
    initpoint(sp);
    sp.skipword("file");
    if (!sp.skipword("folder")) sp.skipword("directory");
    if (ksparseexpression(sp, false, true, oldname) != PS_NORMAL) return ksparseerror(sp, PE_RENAME);
    sp.skiptoken(KT_FACTOR, TT_TO, PT_TO);
    if (ksparseexpression(sp, false, true, newname) != PS_NORMAL) return ksparseerror(sp, PE_RENAME);
    return PS_NORMAL;
}

KSExecStatus KSRename::exec(KSExecContext& ep) {
    KSExecContext from(ep);
    if (oldname->eval(from) != ES_NORMAL) {
        KSeerror->addpos(EE_RENAME_OLD, line, column);
        return ES_ERROR;
    }
    KSExecContext to(ep);
    if (newname->eval(to) != ES_NORMAL) {
        KSeerror->addpos(EE_RENAME_NEW, line, column);
        return ES_ERROR;
    }
    bool ok = !KSnofiles && KSOS::rename(from.gettext().view(), to.gettext().view());
    kssetresult(ok ? nullptr : "can't rename file");
    return ES_NORMAL;
}

// ---- revert -----------------------------------------------------------------

KSExecStatus KSRevert::exec(KSExecContext&) {
    KSStack* top = KStopstack;
    if (!top || !KSdispatcher) return ES_NORMAL;
    uint32_t mode = top->getmode();
    if (mode == WM_ICONIC || mode == 0) mode = WM_BY_STYLE;
    KSRectangle place = top->getrect();
    KSStack* main = top;
    if (!main->ismainstack()) main = static_cast<KSStack*>(main->getparent());
    if (main == KSdispatcher->gethome()) {
        KSeerror->addpos(EE_REVERT_HOME, line, column);
        return ES_ERROR;
    }
    if (main->getparent() != KSdispatcher) return ES_NORMAL;
    kssetresult(nullptr);
    // The file is read before the stack goes: a file that no longer reads
    // leaves the stack as it was, with the reader's reason in the result.
    KSStack* loaded = readagain(main, main->getfilename());
    if (!loaded) return ES_NORMAL;
    uint32_t oldlock = KSlockmessages;
    KSlockmessages = 1;
    KSerrorlock++;
    std::vector<KSStack*> substacks = ksringsnapshot(main->getsubstacks());
    bool gone = main->del();
    if (gone)
        for (KSStack* s : substacks)
            if (s->getmode() != 0) s->close();
    KSerrorlock--;
    KSlockmessages = oldlock;
    if (!gone) {
        // A stack that runs a handler or is opening or closing stays; so
        // does its file's copy, which is dropped again.
        discard(loaded);
        return ES_NORMAL;
    }
    ksholddeleted(main);
    // Nothing may go on naming the old family until it is freed at the end
    // of the event: lookups by name would find it before the new one.
    auto old = [main](KSStack* s) { return s && (s == main || s->getparent() == main); };
    if (!KSdefaultstack || old(KSdefaultstack)) KSdefaultstack = loaded;
    if (old(KSstaticstack)) KSstaticstack = loaded;
    loaded->setrect(place);
    loaded->openrect(place, mode, nullptr, 0, 0);
    return ES_NORMAL;
}

// ---- define and undefine ----------------------------------------------------

KSDefineBase::~KSDefineBase() { delete object; }

KSReaderStatus KSDefineBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL || type != CC_WORD) return ksparseerror(sp, PE_DEFINE_NOTHING);
    name = sp.gettoken().str();
    sp.skiptoken(KT_FACTOR, TT_OF);
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_DEFINE_OBJECT);
    return PS_NORMAL;
}

KSExecStatus KSDefineBase::exec(KSExecContext&) { return ES_NORMAL; }

KSStatement* ksnewclonecommand(int32_t id) {
    switch (id) {
    case CMD_CLONE:
        return new KSClone();
    case CMD_RENAME:
        return new KSRename();
    case CMD_REVERT:
        return new KSRevert();
    case CMD_DEFINE:
        return new KSDefineBase(true);
    case CMD_UNDEFINE:
        return new KSDefineBase(false);
    default:
        return nullptr;
    }
}

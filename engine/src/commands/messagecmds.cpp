#include "messagecmds.h"

#include <cstring>
#include <string>

#include "object/control.h"
#include "object/enginestate.h"
#include "object/group.h"
#include "object/mediaservices.h"
#include "object/object.h"
#include "object/recording.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/systemservices.h"
#include "os/clock.h"
#include "script/chunk.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"

KSTargetRef* (*KSparseobjectrefhook)(KSScriptReader& sp) = nullptr;

namespace {

// The same for a keyword of the expression table.
bool skipkeyword(KSScriptReader& sp, KSTokenType type) {
    KSReaderPosition pos = sp.getposition();
    if (sp.skiptoken(KT_FACTOR, type, 0) == PS_NORMAL) return true;
    sp.setposition(pos);
    return false;
}

class MeRef : public KSTargetRef {
public:
    KSObject* resolve(KSExecContext& ep) override { return ep.object; }
};


// Any object reference, read as a chunk ("to this card", "to button 2 of
// card 3", "to me", a variable holding a reference).
class ChunkRef : public KSTargetRef {
public:
    KSObject* resolve(KSExecContext& ep) override {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        return chunk.getobj(ep, o, partid, true) ? o : nullptr;
    }
    KSChunk chunk{false};
};

bool isspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The parameters of a message text: pieces split at commas outside double
// quotes, each the value of the piece as an expression of the handler when
// it is one, else the piece's own text.
KSParameter* makeparams(KSString text, KSHandler* handler, KSExecContext& ep) {
    KSParameter* head = nullptr;
    KSParameter** tail = &head;
    KSerrorlock++;
    uint32_t start = 0;
    uint32_t i = 0;
    while (start < text.length) {
        while (i < text.length && text[i] != ',') {
            if (text[i] == '"') {
                i++;
                while (i < text.length && text[i] != '"')
                    i++;
            }
            if (i < text.length) i++;
        }
        KSString piece(text.ptr + start, i - start);
        KSParameter* p = nullptr;
        if (handler) {
            KSExecContext ctx(ep);
            ctx.copysvalue(piece);
            if (handler->eval(ctx) == ES_NORMAL) p = new KSParameter(ctx.value);
        }
        if (!p) p = new KSParameter(piece);
        *tail = p;
        tail = &p->next;
        start = ++i;
    }
    KSerrorlock--;
    return head;
}

}  // namespace

KSTargetRef* ksparseobjectref(KSScriptReader& sp) {
    auto* ref = new ChunkRef();
    if (ref->chunk.parse(sp, false) == PS_NORMAL) return ref;
    delete ref;
    return nullptr;
}

// ---- call and send ----------------------------------------------------------

KSCallSendBase::~KSCallSendBase() {
    delete message;
    delete eventclass;
    delete target;
    delete delayorprogram;
}

KSReaderStatus KSCallSendBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    handler = sp.gethandler();
    if (ksparseexpression(sp, false, true, message) != PS_NORMAL) return ksparseerror(sp, PE_SEND_MESSAGE);
    if (!skipkeyword(sp, TT_TO) && !skipkeyword(sp, TT_OF)) return PS_NORMAL;
    if (sp.skipword("program") || sp.skipword("process") || sp.skipword("application")) {
        program = true;
        if (ksparseexpression(sp, false, true, delayorprogram) != PS_NORMAL) return ksparseerror(sp, PE_SEND_TARGET);
        if (sp.skipword("with") && !sp.skipword("reply"))
            if (ksparseexpression(sp, false, true, eventclass) != PS_NORMAL) return ksparseerror(sp, PE_SEND_CLASS);
        if (sp.skipword("without")) {
            sp.skipword("reply");
            sp.skipword("waiting");
            reply = false;
        }
        return PS_NORMAL;
    }
    if (KSparseobjectrefhook) {
        target = KSparseobjectrefhook(sp);
        if (!target) return ksparseerror(sp, PE_SEND_TARGET);
    } else {
        if (!sp.skipword("me")) return ksparseerror(sp, PE_SEND_TARGET);
        target = new MeRef();
    }
    KSReaderPosition pos = sp.getposition();
    if (!skipkeyword(sp, TT_IN)) return PS_NORMAL;
    sp.setposition(pos);
    return getdelay(sp, delayorprogram, delayunit) == PS_NORMAL ? PS_NORMAL : PS_ERROR;
}

KSExecStatus KSCallSendBase::execprogram(KSExecContext& ep) {
    if (KSnofiles) {
        KSeerror->addpos(EE_SEND_NO_FILES, line, column);
        return ES_ERROR;
    }
    KSExecContext ctx(ep);
    if (delayorprogram->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_SEND_PROGRAM, line, column);
        return ES_ERROR;
    }
    std::string name = ctx.getstring();
    std::string classid;
    if (eventclass) {
        if (eventclass->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_SEND_MESSAGE, line, column);
            return ES_ERROR;
        }
        classid = ctx.getstring();
        // The event's class and id, four characters each: anything else is
        // refused before anything is sent.
        if (classid.size() != 8) {
            KSeerror->add(EE_SEND_MESSAGE, line, column, KSString(classid));
            return ES_ERROR;
        }
    }
    if (message->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_SEND_MESSAGE, line, column);
        return ES_ERROR;
    }
    KSString c(classid);
    if (KSsystemservices.sendappleevent)
        KSsystemservices.sendappleevent(ctx.gettext(), KSString(name), eventclass ? &c : nullptr, reply);
    else if (KSresultvar)
        KSresultvar->copytext(KSString("no such program"));
    return ES_NORMAL;
}

KSExecStatus KSCallSendBase::exec(KSExecContext& ep) {
    if (program) return execprogram(ep);

    KSObject* object = target ? target->resolve(ep) : ep.object;
    if (!object) {
        KSeerror->addpos(EE_SEND_TARGET, line, column);
        return ES_ERROR;
    }
    double delay = 0;
    if (delayorprogram) {
        KSExecContext ctx(ep);
        if (delayorprogram->eval(ctx) != ES_NORMAL || !ctx.str2num()) {
            KSeerror->addpos(EE_SEND_DELAY, line, column);
            return ES_ERROR;
        }
        delay = ctx.value.number();
        if (delayunit == FN_MILLISECONDS) delay /= 1000.0;
        else if (delayunit == FN_TICKS) delay /= 60.0;
    }
    KSExecContext ctx(ep);
    if (message->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_SEND_MESSAGE, line, column);
        return ES_ERROR;
    }
    KSString text = ctx.gettext();
    uint32_t n = 0;
    while (n < text.length && !isspace(text[n]))
        n++;
    std::string name(text.ptr ? text.ptr : "", n);
    KSParameter* params =
        n < text.length ? makeparams(KSString(text.ptr + n + 1, text.length - n - 1), handler, ep) : nullptr;

    if (delayorprogram) {
        if (!KSscreen) {
            KSParameter::deletechain(params);
            return ES_NORMAL;
        }
        KSscreen->addtimer(object, KSString(name).clone(), KSOS::time() + delay, params);
        return ES_NORMAL;
    }

    // Sent messages get through even while messages are locked.
    uint32_t oldlock = KSlockmessages;
    KSlockmessages = 0;
    bool pushed = false;
    if (KSndebugcontexts < 100) {
        ep.line = line;
        KSdebugcontexts[KSndebugcontexts++] = &ep;
        pushed = true;
    }
    KSExecStatus st = object->message(name.c_str(), params, sendflag, true);
    if (st == ES_NOT_HANDLED) {
        // Nobody took it: the text runs as a command in the target.
        std::string command = name;
        if (params) {
            KSExecContext pctx(ep);
            if (params->eval(pctx) == ES_NORMAL) {
                KSString t = pctx.gettext();
                command += ' ';
                command.append(t.ptr ? t.ptr : "", t.length);
            }
        }
        if (object->domess(KSString(command))) {
            st = ES_NORMAL;
        } else {
            KSeerror->add(EE_COMMAND_FAILED, line, column, KSString(name));
            st = ES_ERROR;
        }
    } else if (st == ES_ERROR) {
        KSeerror->add(EE_SEND_MESSAGE, line, column, KSString(name));
    } else if (st == ES_PASS || st == ES_PASS_ALL) {
        // A handler that passed the message ends its own message, not the
        // handler that sent it.
        st = ES_NORMAL;
    }
    KSParameter::deletechain(params);
    if (pushed) KSndebugcontexts--;
    KSlockmessages = oldlock;
    return st;
}

// ---- cancel -----------------------------------------------------------------

KSCancel::~KSCancel() { delete id; }

KSReaderStatus KSCancel::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, id) != PS_NORMAL) return ksparseerror(sp, PE_CANCEL);
    return PS_NORMAL;
}

KSExecStatus KSCancel::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (id->eval(ctx) != ES_NORMAL || !ctx.str2num()) {
        KSeerror->addpos(EE_CANCEL, line, column);
        return ES_ERROR;
    }
    double d = ctx.value.number();
    if (d < 0) return ES_NORMAL;
    int64_t n = ksdoubletoint64(d + 0.5);
    if (n > 0 && n <= int64_t(UINT32_MAX) && KSscreen) KSscreen->cancelmessageid(uint32_t(n));
    return ES_NORMAL;
}

// ---- insert -----------------------------------------------------------------

KSInsert::~KSInsert() { delete object; }

KSReaderStatus KSInsert::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_THE) == PS_ERROR) return PS_ERROR;
    if (!sp.skipword("script") || !skipkeyword(sp, TT_OF)) return ksparseerror(sp, PE_INSERT_SCRIPT);
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_INSERT_OBJECT);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_INTO) != PS_NORMAL) return ksparseerror(sp, PE_INSERT_INTO);
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) != PS_NORMAL || sp.lookup(KT_INSERT, te) != PS_NORMAL)
        return ksparseerror(sp, PE_INSERT_WHERE);
    front = te->which == IW_FRONT;
    return PS_NORMAL;
}

KSExecStatus KSInsert::exec(KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    if (!object->getobj(ep, o, partid, true) || !o || !o->checkscript()) {
        KSeerror->addpos(EE_INSERT, line, column);
        return ES_ERROR;
    }
    KSInsertnode*& head = front ? KSfrontscripts : KSbackscripts;
    // One live entry an object: the one inserted last comes first.
    ksmarkinserted(o, head);
    (new KSInsertnode(o))->inserthead(head);
    kspathchanged();
    return ES_NORMAL;
}

// ---- start, stop and library ------------------------------------------------

KSStartStopBase::~KSStartStopBase() {
    delete object;
    delete stackname;
}

KSReaderStatus KSStartStopBase::parseusing(KSScriptReader& sp) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    bool reference = false;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD) {
        const KSToken* te = nullptr;
        reference = sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_CHUNK &&
                    (te->which == CT_STACK || te->which == CT_THIS);
    }
    sp.setposition(pos);
    if (reference) {
        object = new KSChunk(false);
        return object->parse(sp, false);
    }
    return ksparseexpression(sp, false, true, stackname);
}

KSStack* KSStartStopBase::findusing(KSExecContext& ep, bool compile) {
    KSStack* stack = nullptr;
    if (object) {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        if (!object->getobj(ep, o, partid, true) || !o || o->gettype() != OT_STACK) return nullptr;
        stack = static_cast<KSStack*>(o);
    } else {
        KSExecContext ctx(ep);
        if (stackname->eval(ctx) != ES_NORMAL || !KSdefaultstack) return nullptr;
        KSValue name = ctx.value;  // a stack file's scripts may run while it loads
        stack = KSdefaultstack->findstackname(name.textview());
        if (stack && compile && !stack->parsescript(false)) return nullptr;
    }
    return stack;
}

KSReaderStatus KSStart::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (mode != SM_USING) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_ERROR) return PS_ERROR;
        if (st != PS_NORMAL) return ksparseerror(sp, PE_START_NOTHING);
        const KSToken* te = nullptr;
        if (sp.lookup(KT_START, te) != PS_NORMAL) return ksparseerror(sp, PE_START_MODE);
        mode = te->which;
        // "start player 1": the word begins the reference.
        if (mode == SM_PLAYER) sp.backup();
    }
    if (mode == SM_USING) {
        if (parseusing(sp) != PS_NORMAL) return ksparseerror(sp, PE_START_OBJECT);
        return PS_NORMAL;
    }
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_START_OBJECT);
    return PS_NORMAL;
}

KSExecStatus KSStart::exec(KSExecContext& ep) {
    if (mode == SM_USING) {
        KSStack* stack = findusing(ep, true);
        if (!stack) {
            KSeerror->addpos(EE_START_OBJECT, line, column);
            return ES_ERROR;
        }
        ksusestack(stack);
        return stack->message("libraryStack") == ES_ERROR ? ES_ERROR : ES_NORMAL;
    }
    // What starts follows from the object, whatever the word.
    KSObject* o = nullptr;
    uint32_t partid = 0;
    if (!object->getobj(ep, o, partid, true) || !o) {
        KSeerror->addpos(EE_START_OBJECT, line, column);
        return ES_ERROR;
    }
    switch (o->gettype()) {
    case OT_PLAYER:
        if (KSclipservices.playeraction) KSclipservices.playeraction(static_cast<KSControl*>(o), PA_START);
        return ES_NORMAL;
    case OT_GROUP: {
        KSStack* s = o->getstack();
        if (s && s->getcantmodify()) {
            KSeerror->addpos(EE_START_CANT_MODIFY, line, column);
            return ES_ERROR;
        }
        if (s) s->startedit(static_cast<KSGroup*>(o));
        return ES_NORMAL;
    }
    default:
        KSeerror->addpos(EE_START_KIND, line, column);
        return ES_ERROR;
    }
}

KSReaderStatus KSStop::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_STOP_NOTHING);
    const KSToken* te = nullptr;
    if (sp.lookup(KT_START, te) != PS_NORMAL) return ksparseerror(sp, PE_STOP_MODE);
    mode = te->which;
    if (mode == SM_RECORDING) return PS_NORMAL;
    if (mode == SM_USING) {
        if (parseusing(sp) != PS_NORMAL) return ksparseerror(sp, PE_START_OBJECT);
        return PS_NORMAL;
    }
    // Editing, and the sound playing now, need no object.
    KSReaderPosition pos = sp.getposition();
    st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    bool ended = st != PS_NORMAL;
    if (!ended && type == CC_WORD && sp.lookup(KT_COMMAND, te) == PS_NORMAL && te->type == TT_ELSE) ended = true;
    sp.setposition(pos);
    if (ended && (mode == SM_EDITING || mode == SM_PLAYER || mode == SM_PLAYING)) return PS_NORMAL;
    if (mode == SM_PLAYER) sp.backup();
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_STOP_OBJECT);
    return PS_NORMAL;
}

KSExecStatus KSStop::exec(KSExecContext& ep) {
    if (mode == SM_USING) {
        KSStack* stack = findusing(ep, false);
        if (!stack) {
            KSeerror->addpos(EE_START_OBJECT, line, column);
            return ES_ERROR;
        }
        ksreleasestack(stack);
        stack->message("releaseStack");
        return ES_NORMAL;
    }
    KSObject* o = nullptr;
    if (object) {
        uint32_t partid = 0;
        bool hadnone = KSeerror->isempty();
        if (!object->getobj(ep, o, partid, true) || !o) {
            if (mode != SM_EDITING) {
                KSeerror->addpos(EE_STOP_OBJECT, line, column);
                return ES_ERROR;
            }
            // Editing stops without the group (while it is edited, its
            // card may not show it): the failed lookup is no error then.
            o = nullptr;
            if (hadnone) KSeerror->clear();
        }
    }
    switch (mode) {
    case SM_EDITING: {
        // Without a group this ends the editing of a background in the
        // default stack; with one, in the group's stack.
        if (o && o->gettype() != OT_GROUP) {
            KSeerror->addpos(EE_STOP_EDITING, line, column);
            return ES_ERROR;
        }
        KSStack* s = o ? o->getstack() : KSdefaultstack;
        if (s) s->stopedit();
        return ES_NORMAL;
    }
    case SM_MOVING:
        if (KSscreen) KSscreen->stopmove(o, false);
        return ES_NORMAL;
    case SM_PLAYER:
    case SM_PLAYING:
        // A player of the play command stops and goes, any other pauses;
        // without a player the audio clip playing now stops.
        if (o && o->gettype() == OT_PLAYER) {
            if (KSclipservices.playeraction) KSclipservices.playeraction(static_cast<KSControl*>(o), PA_STOP);
        } else if (KSclipservices.stopaudio) {
            KSclipservices.stopaudio();
        }
        return ES_NORMAL;
    case SM_RECORDING:
        ksstoprecording();
        return ES_NORMAL;
    default:
        // Drag stops nothing.
        return ES_NORMAL;
    }
}

// ---- breakpoint -------------------------------------------------------------

KSReaderStatus KSBreakpointCmd::parse(KSScriptReader& sp) {
    initpoint(sp);
    return PS_NORMAL;
}

KSExecStatus KSBreakpointCmd::exec(KSExecContext& ep) {
    kstracebreak(ep, line, column);
    return ES_NORMAL;
}

// ---- quit -------------------------------------------------------------------

KSQuit::~KSQuit() { delete code; }

KSReaderStatus KSQuit::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    sp.setposition(pos);
    if (st != PS_NORMAL) return PS_NORMAL;
    // The exit code is optional: what does not read as one is skipped.
    KSerrorlock++;
    if (ksparseexpression(sp, false, true, code) != PS_NORMAL) {
        delete code;
        code = nullptr;
        sp.setposition(pos);
        ksskipstatement(sp);
    }
    KSerrorlock--;
    return PS_NORMAL;
}

KSExecStatus KSQuit::exec(KSExecContext& ep) {
    KSObject* card = ksdefaultcard();
    if (card) {
        KSExecStatus st = card->message("shutDownRequest");
        if (st != ES_PASS && st != ES_NOT_HANDLED) return ES_NORMAL;
        card->message("shutDown");
    }
    if (code) {
        KSExecContext ctx(ep);
        KSerrorlock++;
        if (code->eval(ctx) == ES_NORMAL && ctx.str2num())
            KSexitcode = ksdoubletoint32(ksroundhalfaway(ctx.value.number()));
        KSerrorlock--;
    }
    KSquit = true;
    KSexittotop = true;
    return ES_NORMAL;
}

KSStatement* ksnewmessagecommand(int32_t id) {
    switch (id) {
    case CMD_BREAKPOINT:
        return new KSBreakpointCmd();
    case CMD_CALL:
        return new KSCall();
    case CMD_CANCEL:
        return new KSCancel();
    case CMD_INSERT:
        return new KSInsert();
    case CMD_LIBRARY:
        return new KSLibrary();
    case CMD_QUIT:
        return new KSQuit();
    case CMD_SEND:
        return new KSSend();
    case CMD_START:
        return new KSStart();
    case CMD_STOP:
        return new KSStop();
    default:
        return nullptr;
    }
}

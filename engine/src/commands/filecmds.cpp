/*
 * These statements open, close, position and signal things outside the engine, and close stacks
 * too. ksnewfilecommand makes the statement, parse stores its operands as expressions, and exec
 * evaluates them on each run. The evaluated name is the key into the shared tables KSfiles,
 * KSprocesses and KSsockets, where open and accept add entries and the other commands look them
 * up. parse must have succeeded before exec runs, since exec uses the required operands without
 * null tests. KSnofiles makes open, accept and kill fail before they touch anything outside, apart
 * from an open that is handed to go.
 */
#include "commands/filecmds.h"

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>

#include "commands/readwrite.h"
#include "commands/stackcmds.h"
#include "net/socket.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/printer.h"
#include "object/stack.h"
#include "object/screen.h"
#include "object/stream.h"
#include "object/systemservices.h"
#include "os/clock.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/parser.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

// Drops the time-outs queued for a socket that its script has not heard:
// closed, the socket is not spoken of again. (A busy machine may queue a
// second time-out before the script has heard the first and closed it.)
void dropqueuedtimeouts(const KSSocket* s) {
    // Without a screen there is no message queue to search.
    if (!KSscreen) return;
    // The index moves on only when a message is kept. After message 1 is removed, the former
    // message 2 stands at 1 and must be tested there, and the count is read again each round.
    for (uint32_t i = 0; i < KSscreen->getnpendingmessages();) {
        const KSPendingMessage& m = KSscreen->getpendingmessage(i);
        bool queued = false;
        // The cheap tests come first, so parameters are evaluated only for time-outs sent to this
        // socket's object. The name must match as well, because one object may own several
        // sockets.
        if (m.object == s->object && m.params && std::strcmp(m.message, "socketTimeout") == 0) {
            KSExecContext ep;
            queued = m.params->eval(ep) == ES_NORMAL && ep.gettext() == KSString(s->name);
        }
        if (queued) KSscreen->removemessage(i, true);
        else i++;
    }
}

// How long kill waits for a process it asked to end: steps of 0.05 seconds.
constexpr int KILL_WAITS = 19;
// 19 waits of 0.05 seconds make about 0.95 seconds before kill gives up.
constexpr double KILL_STEP = 0.05;

// Evaluates an expression into its own context; false when it fails.
bool evaluate(KSExpression* e, KSExecContext& ep, KSExecContext& out) {
    // The copy gives the expression the caller's context while ep itself stays unchanged. It also
    // overwrites whatever out held, so one context can serve several operands in turn.
    out = ep;
    return e->eval(out) == ES_NORMAL;
}

// A name of the open tables: NUL-terminated, so a text holding a NUL byte
// names nothing that can be opened.
bool tablename(KSExecContext& ctx, std::string& out) {
    // The tables are searched with c_str(), which ends at the first NUL: "a", NUL, "b" would
    // otherwise find the entry named "a". Empty text passes as an empty name, and its pointer may
    // be null, hence the "" below.
    KSString t = ctx.gettext();
    if (t.length && std::memchr(t.ptr, 0, t.length)) return false;
    out.assign(t.ptr ? t.ptr : "", t.length);
    return true;
}

// The signals kill knows by name.
struct SignalName {
    // Names stand without the "sig" prefix and are compared without regard to case, so "XFSZ"
    // finds the entry "xfsz".
    const char* name;
    int number;
};
constexpr SignalName signalnames[] = {
    {"xfsz", SIGXFSZ},
};

}  // namespace

// Takes the text before str2num converts the context in place, since the end-of-file forms are not
// numbers. On success exactly one form applies: atend is set and offset stays 0, or offset holds
// the position.
bool ksfileposition(KSExecContext& ep, KSFilePosition& out) {
    KSString t = ep.gettext();
    out = {};
    // The length tests guard both reads: empty text has no first character, and only a text of
    // exactly three characters is compared with "eof".
    if ((t.length && t.ptr[0] == '\x04') || (t.length == 3 && kscomparenocase(t.ptr, "eof", 3) == 0)) {
        out.atend = true;
        return true;
    }
    if (!ep.str2num()) return false;
    double d = ep.value.number();
    // Infinity and NaN have no whole-number form, so they are refused before the conversion. A
    // fraction is accepted and rounded.
    if (!std::isfinite(d)) return false;
    out.offset = ksdoubletoint64(ksroundhalfaway(d));
    return true;
}

// Returns ES_ERROR itself, so a caller can report the failure and leave exec in one statement.
KSExecStatus ksunbuiltform(const char* word, uint32_t line, uint32_t column) {
    KSeerror->add(EE_COMMAND_FAILED, line, column, KSString(word));
    return ES_ERROR;
}

// ---- open --------------------------------------------------------------------------

KSOpen::~KSOpen() {
    // A statement uses only some of these, and a parse that failed part way leaves the rest null,
    // which delete accepts.
    delete name;
    delete message;
    delete go;
}

// Reads an optional socket word, the kind, the name, then "for" with a mode and "with" with a
// message. Words that do not begin with a known kind are handed over whole to a go statement, and
// the fields left at their defaults then play no part.
KSReaderStatus KSOpen::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_ACCEPT, TT_UNDEFINED, SOCKET_SECURE) == PS_NORMAL) secure = true;
    else if (sp.skiptoken(KT_ACCEPT, TT_UNDEFINED, SOCKET_DATAGRAM) == PS_NORMAL) datagram = true;
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_OPEN_NOTHING);
    const KSToken* te = nullptr;
    if (sp.lookup(KT_OPEN, te) != PS_NORMAL) {
        // "open stack ...", "open card 3": the go command does the work.
        sp.backup();
        go = new KSGo();
        // The lock covers go's parse alone. It is lowered before the status is tested, so both
        // ways out leave the counter as it was and this statement can report its own error.
        KSerrorlock++;
        KSReaderStatus st = go->parse(sp);
        KSerrorlock--;
        if (st != PS_NORMAL) return ksparseerror(sp, PE_OPEN_KIND);
        return PS_NORMAL;
    }
    kind = te->which;
    // Printing takes no name, so name stays null; exec has to deal with this kind before it
    // evaluates the name.
    if (kind == KIND_PRINTING) {
        if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) == PS_NORMAL) {
            if (sp.skiptoken(KT_LOCK, TT_UNDEFINED, LW_DIALOGS) == PS_NORMAL) dialog = true;
            if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AS) == PS_NORMAL && sp.skipword("sheet")) sheet = true;
        }
        return PS_NORMAL;
    }
    sp.skiptoken(KT_FACTOR, TT_TO, PT_TO);
    // The name is an expression evaluated at each run, so the same statement can open a different
    // target every time.
    if (ksparseexpression(sp, false, true, name) != PS_NORMAL) return ksparseerror(sp, PE_OPEN_NAME);
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_FOR) == PS_NORMAL) {
        // for [text | binary] mode
        if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_OPEN_FOR);
        if (sp.lookup(KT_OPEN_MODE, te) != PS_NORMAL) return ksparseerror(sp, PE_OPEN_MODE);
        // With "for binary read" the first word clears text and the second gives the mode. A
        // second "text" or "binary" is refused, and so is either one without a mode after it. With
        // "for read" alone, text keeps its default of true.
        if (te->which == MODE_TEXT || te->which == MODE_BINARY) {
            text = te->which == MODE_TEXT;
            if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_OPEN_FOR);
            if (sp.lookup(KT_OPEN_MODE, te) != PS_NORMAL || te->which == MODE_TEXT || te->which == MODE_BINARY)
                return ksparseerror(sp, PE_OPEN_MODE);
        }
        mode = te->which;
    }
    // The first "with" introduces the message and a second one the verification words, so the
    // order of these two blocks decides how the statement is read.
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) == PS_NORMAL) {
        sp.skiptoken(KT_MESSAGE_WORD, TT_CHUNK);
        if (ksparseexpression(sp, false, true, message) != PS_NORMAL) return ksparseerror(sp, PE_VERIFICATION);
    }
    // The verification words: a wrong word is reported but the statement
    // stands.
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) == PS_NORMAL) {
        if (sp.skiptoken(KT_SSL, TT_UNDEFINED, SSL_VERIFICATION) != PS_NORMAL) KSperror->addsp(PE_VERIFICATION, sp);
    } else if (sp.skiptoken(KT_MESSAGE_WORD, TT_PREP, PT_WITHOUT) == PS_NORMAL) {
        if (sp.skiptoken(KT_SSL, TT_UNDEFINED, SSL_VERIFICATION) == PS_NORMAL) verify = false;
        else KSperror->addsp(PE_VERIFICATION, sp);
    }
    return PS_NORMAL;
}

KSExecStatus KSOpen::exec(KSExecContext& ep) {
    // go runs before the result is cleared and before the KSnofiles test, so opening a stack
    // leaves both matters to the go command.
    if (go) return go->exec(ep);
    // An empty result after the command means success, so a text left by an earlier command has to
    // be removed first.
    kssetresult(nullptr);
    if (KSnofiles) {
        KSeerror->addpos(EE_NO_FILES, line, column);
        return ES_ERROR;
    }
    if (kind == KIND_PRINTING) {
        // A job that cannot start has said why in the result.
        if (KSprinter) {
            if (dialog) KSprinter->setshowdialog(sheet);
            KSprinter->openprinting();
        }
        return ES_NORMAL;
    }
    KSExecContext ctx;
    if (!evaluate(name, ep, ctx)) {
        KSeerror->addpos(EE_OPERAND, line, column);
        return ES_ERROR;
    }
    // Sockets leave before the name check below because opensocket makes its own and answers a bad
    // name with its own text.
    if (kind == KIND_SOCKET) return opensocket(ep, ctx);
    std::string path;
    bool valid = tablename(ctx, path);
    uint32_t index;
    switch (kind) {
    case KIND_PROCESS:
        // A process already open is kept and reported, unlike a file, which is closed and opened
        // anew.
        if (valid && KSOpenTables::findprocess(path.c_str(), index)) {
            kssetresult("process is already open");
            break;
        }
        if (!valid) {
            kssetresult("not opened");
            break;
        }
        // A path ending in ".app" is an ordinary program here.
        if (KSsystemservices.openprocess && KSsystemservices.openprocess(path.c_str(), nullptr, mode) &&
            KSOpenTables::findname(KSprocesses, path.c_str(), index))
            KSprocesses[index].textmode = text;
        break;
    case KIND_FILE:
    case KIND_DRIVER: {
        if (!valid) {
            kssetresult("can't open that file");
            break;
        }
        // An earlier opening of the same path is closed first, so a second open does not add a
        // second record beside it. This happens before the new opening is tried: if that fails,
        // the earlier one is closed all the same.
        KSOpenTables::closefile(path.c_str());
        const char* how = nullptr;
        switch (mode) {
        case OM_READ: how = "rb"; break;
        case OM_WRITE: how = "wb"; break;
        case OM_APPEND: how = "ab"; break;
        case OM_UPDATE: how = "r+b"; break;
        default: break;  // neither: nothing is opened
        }
        KSStream* stream = nullptr;
        // Update reads and writes a file that is there: a missing one is
        // not made (write and append make it).
        if (how)
            stream = kind == KIND_DRIVER ? KSStream::opendevice(path.c_str(), how)
                                         : KSStream::open(path.c_str(), how, mode != OM_UPDATE);
        // The stream is null both when opening failed and when the mode matched no case above, so
        // the two give the same result text.
        if (!stream) {
            kssetresult("can't open that file");
            break;
        }
        KSFileRecord r;
        // path ends with this call while the record stays in the table, so the record gets its own
        // copy of the name.
        r.name = ksstrdup(path.c_str());
        r.mode = mode;
        // Read fills only ihandle, write and append only ohandle. Update puts the same stream into
        // both, so code that releases a record must not treat the two as separate streams.
        r.ihandle = mode == OM_READ || mode == OM_UPDATE ? stream : nullptr;
        r.ohandle = mode == OM_READ ? nullptr : stream;
        r.textmode = text;
        KSfiles.push_back(r);
        break;
    }
    default:
        break;  // directories and the standard streams open nothing
    }
    return ES_NORMAL;
}

// Failures of the name or the connection end in ES_NORMAL so that the script can go on and test
// the result. Only a message expression that fails to evaluate is an execution error.
KSExecStatus KSOpen::opensocket(KSExecContext& ep, KSExecContext& namectx) {
    std::string socketname;
    uint32_t index;
    if (!tablename(namectx, socketname)) {
        kssetresult("can't find host");
        return ES_NORMAL;
    }
    // The name has to be unique in the table because close finds a socket by it.
    if (KSOpenTables::findsocket(socketname.c_str(), index)) {
        kssetresult("socket is already open");
        return ES_NORMAL;
    }
    std::string callback;
    if (message) {
        KSExecContext m;
        if (!evaluate(message, ep, m)) {
            KSeerror->addpos(EE_OPEN_MESSAGE, line, column);
            return ES_ERROR;
        }
        callback = m.getstring();
    }
    // Without a message the callback is a null pointer, not an empty text, so the two cases can be
    // told apart.
    KSNetSocket* s = KSNetSocket::opensocket(socketname.c_str(), datagram, ep.object, message ? &callback : nullptr,
                                             secure, verify);
    // A null return adds nothing, so code that walks KSsockets meets no null entry from here.
    if (s) KSsockets.push_back(s);
    return ES_NORMAL;
}

// ---- accept --------------------------------------------------------------------------

KSAccept::~KSAccept() {
    delete port;
    delete message;
}

KSReaderStatus KSAccept::parse(KSScriptReader& sp) {
    initpoint(sp);
    // The socket words may come in any order before the port.
    for (;;) {
        // The two words that set a flag are tested before the general case, which takes any other
        // word of the table and drops it. Tested first, the general case would swallow "secure"
        // and "datagram" without effect. The loop ends at the first token outside the table, where
        // the port begins.
        if (sp.skiptoken(KT_ACCEPT, TT_UNDEFINED, SOCKET_SECURE) == PS_NORMAL) secure = true;
        else if (sp.skiptoken(KT_ACCEPT, TT_UNDEFINED, SOCKET_DATAGRAM) == PS_NORMAL) datagram = true;
        else if (sp.skiptoken(KT_ACCEPT, TT_UNDEFINED) != PS_NORMAL) break;
    }
    if (ksparseexpression(sp, false, true, port) != PS_NORMAL) return ksparseerror(sp, PE_ACCEPT);
    // The message is required here, unlike in open, so exec can evaluate it without a null test.
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) != PS_NORMAL) return ksparseerror(sp, PE_ACCEPT);
    sp.skiptoken(KT_MESSAGE_WORD, TT_CHUNK);
    if (ksparseexpression(sp, false, true, message) != PS_NORMAL) return ksparseerror(sp, PE_ACCEPT);
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) == PS_NORMAL) {
        // A wrong word after "with" or "without" fails the whole statement here, whereas open
        // reports it and carries on.
        if (sp.skiptoken(KT_SSL, TT_UNDEFINED, SSL_VERIFICATION) != PS_NORMAL)
            return ksparseerror(sp, PE_VERIFICATION);
    } else if (sp.skiptoken(KT_MESSAGE_WORD, TT_PREP, PT_WITHOUT) == PS_NORMAL) {
        if (sp.skiptoken(KT_SSL, TT_UNDEFINED, SSL_VERIFICATION) != PS_NORMAL)
            return ksparseerror(sp, PE_VERIFICATION);
        // Listeners never verify their peers: the word changes nothing.
    }
    return PS_NORMAL;
}

KSExecStatus KSAccept::exec(KSExecContext& ep) {
    kssetresult(nullptr);
    // Listening lets any peer in: refused wherever opening a socket is.
    if (KSnofiles) {
        KSeerror->addpos(EE_NO_FILES, line, column);
        return ES_ERROR;
    }
    KSExecContext ctx;
    // The tests run from left to right: the value is read only after the port was evaluated and
    // converted. NaN counts as a bad operand, while infinity goes on to the range test below.
    if (!evaluate(port, ep, ctx) || !ctx.str2num() || std::isnan(ctx.value.number())) {
        KSeerror->addpos(EE_ACCEPT, line, column);
        return ES_ERROR;
    }
    // Rounds to the nearest whole number: 79.6 becomes 80 and 0.4 becomes 0. The value stays a
    // double until the range is checked, because a conversion to uint16_t could turn a bad number
    // into a valid port.
    const double n = std::floor(ctx.value.number() + 0.5);
    KSExecContext m;
    // The message is evaluated before the port range is judged, so a failing message is an
    // execution error even beside an impossible port.
    if (!evaluate(message, ep, m)) {
        KSeerror->addpos(EE_ACCEPT, line, column);
        return ES_ERROR;
    }
    // A number that is no port must not listen on some other port (65537
    // cut to 16 bits would be port 1), nor on one the system picks (0).
    if (!(n >= 1 && n <= 65535)) {
        kssetresult("not a valid port");
        return ES_NORMAL;
    }
    std::string callback = m.getstring();
    KSNetSocket* s = KSNetSocket::acceptconnections(uint16_t(n), ep.object, &callback, datagram, secure);
    if (s) KSsockets.push_back(s);
    return ES_NORMAL;
}

// ---- close -------------------------------------------------------------------------

KSClose::~KSClose() {
    delete name;
    delete stack;
}

// Tries a kind word with a name first, then the words for a window, and takes everything else as a
// reference to a stack. The last two leave kind at KIND_STACK, which sends exec to the stack code
// after its switch.
KSReaderStatus KSClose::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_CLOSE_NOTHING);
    const KSToken* te = nullptr;
    if (sp.lookup(KT_OPEN, te) == PS_NORMAL) {
        kind = te->which;
        if (kind != KIND_PRINTING && ksparseexpression(sp, false, true, name) != PS_NORMAL)
            return ksparseerror(sp, PE_CLOSE_NAME);
        return PS_NORMAL;
    }
    if (sp.lookup(KT_VISUAL, te) == PS_NORMAL) {
        // "close card window": the default stack.
        sp.skipword("window");
        return PS_NORMAL;
    }
    // The word already read belongs to the stack reference, so it is given back before the chunk
    // parses it.
    sp.backup();
    stack = new KSChunk(false);
    if (stack->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_CLOSE_STACK);
    return PS_NORMAL;
}

KSExecStatus KSClose::exec(KSExecContext& ep) {
    KSExecContext ctx;
    std::string path;
    uint32_t index;
    switch (kind) {
    case KIND_FILE:
    case KIND_DRIVER:
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_CLOSE_NAME, line, column);
            return ES_ERROR;
        }
        // A name that cannot be in the table and a file that is not open give the same text; a
        // successful close clears the result.
        if (tablename(ctx, path) && KSOpenTables::closefile(path.c_str())) kssetresult(nullptr);
        else kssetresult("file is not open");
        return ES_NORMAL;
    case KIND_PROCESS:
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_CLOSE_NAME, line, column);
            return ES_ERROR;
        }
        // The record stays until the process has been reaped.
        if (!tablename(ctx, path) || !KSOpenTables::findprocess(path.c_str(), index)) kssetresult("process is not open");
        else if (KSsystemservices.closeprocess) KSsystemservices.closeprocess(index);
        return ES_NORMAL;
    case KIND_SOCKET:
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_CLOSE_NAME, line, column);
            return ES_ERROR;
        }
        if (tablename(ctx, path) && KSOpenTables::findsocket(path.c_str(), index)) {
            kssetresult(nullptr);
            // The queued messages are matched by the socket's object and name, so this has to run
            // while the socket still exists, before it is told to close.
            dropqueuedtimeouts(KSsockets[index]);
            KSNetSocket::closewhendone(KSsockets[index]);
        } else {
            kssetresult("socket is not open");
        }
        return ES_NORMAL;
    case KIND_PRINTING:
        // The whole job ends here, however many levels were opened. While
        // file and process access is off it goes nowhere: the printer drops
        // a job opened before, and the command is refused as open is.
        if (KSprinter) KSprinter->closeprinting(true);
        if (KSnofiles) {
            KSeerror->addpos(EE_NO_FILES, line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    default:
        break;
    }
    // The default stack may be null; the test below then makes the command do nothing.
    KSObject* target = KSdefaultstack;
    if (stack) {
        uint32_t partid = 0;
        // Only a target of type OT_STACK gets through, which the cast to KSStack below depends on.
        if (!stack->getobj(ep, target, partid, true) || !target || target->gettype() != OT_STACK) {
            KSeerror->addpos(EE_CLOSE_NOT_STACK, line, column);
            return ES_ERROR;
        }
    }
    if (auto* s = static_cast<KSStack*>(target)) {
        s->close();
        // This comes last because the stack may be gone afterwards; nothing here touches it again.
        s->checkdestroy();
    }
    return ES_NORMAL;
}

// ---- seek --------------------------------------------------------------------------

KSSeek::~KSSeek() {
    delete position;
    delete name;
}

KSReaderStatus KSSeek::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_SEEK_NOTHING);
    const KSToken* te = nullptr;
    // The word's type is checked here and its id is kept as the mode, so exec can tell "to" from
    // the relative prepositions.
    if (sp.lookup(KT_FACTOR, te) != PS_NORMAL || (te->type != TT_TO && te->type != TT_FROM))
        return ksparseerror(sp, PE_SEEK_WORD);
    mode = te->which;
    if (ksparseexpression(sp, false, true, position) != PS_NORMAL) return ksparseerror(sp, PE_SEEK_POSITION);
    if (sp.skiptoken(KT_FACTOR, TT_IN) != PS_NORMAL) return ksparseerror(sp, PE_SEEK_IN);
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_SEEK_IN_NOTHING);
    // Only files can be positioned: other kinds from the same table, such as a process, are
    // refused while parsing.
    if (sp.lookup(KT_OPEN, te) != PS_NORMAL || te->which != KIND_FILE) return ksparseerror(sp, PE_SEEK_FILE);
    if (ksparseexpression(sp, false, true, name) != PS_NORMAL) return ksparseerror(sp, PE_SEEK_NAME);
    return PS_NORMAL;
}

KSExecStatus KSSeek::exec(KSExecContext& ep) {
    KSExecContext ctx;
    if (!evaluate(name, ep, ctx)) {
        KSeerror->addpos(EE_SEEK_NAME, line, column);
        return ES_ERROR;
    }
    std::string path;
    uint32_t index;
    // The context text is used for the error because path is left empty when the name holds a NUL.
    // A file that is not open is an execution error here, while close only sets the result.
    if (!tablename(ctx, path) || !KSOpenTables::findfile(path.c_str(), index) ||
        (!KSfiles[index].ihandle && !KSfiles[index].ohandle)) {
        KSeerror->add(EE_SEEK_NOT_OPEN, line, column, ctx.gettext());
        return ES_ERROR;
    }
    // For a file opened for update both handles are the same stream, so choosing the input handle
    // moves reading and writing together.
    KSStream* stream = KSfiles[index].ihandle ? KSfiles[index].ihandle : KSfiles[index].ohandle;
    KSExecContext at;
    if (!evaluate(position, ep, at)) {
        KSeerror->add(EE_SEEK_POSITION, line, column, at.gettext());
        return ES_ERROR;
    }
    KSFilePosition p;
    if (!ksfileposition(at, p)) {
        KSeerror->add(EE_SEEK_POSITION, line, column, at.gettext());
        return ES_ERROR;
    }
    KSIOStatus st;
    // "to 100" counts from the start, "to -10" goes to ten bytes before the end, and with the
    // other prepositions the offset counts from the current position.
    if (p.atend) st = stream->seekend(0);
    else if (mode == PT_TO) st = p.offset >= 0 ? stream->seekset(p.offset) : stream->seekend(p.offset);
    else st = stream->seekcur(p.offset);
    // A file moved in keeps its length when it is closed.
    stream->setflags(SF_APPEND);
    // The status is tested only after the flag is set, so a failed seek marks the stream too.
    if (st != IO_NORMAL) {
        KSeerror->add(EE_SEEK_POSITION, line, column, at.gettext());
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// ---- kill --------------------------------------------------------------------------

KSKill::~KSKill() {
    delete signal;
    delete name;
}

KSReaderStatus KSKill::parse(KSScriptReader& sp) {
    initpoint(sp);
    // "kill process x" leaves signal null, which means SIGTERM. In "kill 9 process x" the first
    // expression is the signal, and the word "process" must follow it.
    if (sp.skiptoken(KT_OPEN, TT_UNDEFINED, KIND_PROCESS) != PS_NORMAL) {
        if (ksparseexpression(sp, false, true, signal) != PS_NORMAL ||
            sp.skiptoken(KT_OPEN, TT_UNDEFINED, KIND_PROCESS) != PS_NORMAL)
            return ksparseerror(sp, PE_KILL_SIGNAL);
    }
    if (ksparseexpression(sp, false, true, name) != PS_NORMAL) return ksparseerror(sp, PE_KILL_PROCESS);
    return PS_NORMAL;
}

KSExecStatus KSKill::exec(KSExecContext& ep) {
    if (KSnofiles) {
        KSeerror->addpos(EE_KILL_PROCESS, line, column);
        return ES_ERROR;
    }
    int sig = SIGTERM;
    KSExecContext ctx;
    if (signal) {
        if (!evaluate(signal, ep, ctx)) {
            KSeerror->addpos(EE_KILL_SIGNAL, line, column);
            return ES_ERROR;
        }
        double n;
        // n is assigned only once str2num has succeeded, and the second test keeps infinity and
        // NaN away from the whole-number conversion.
        if (ctx.str2num() && std::isfinite(n = ctx.value.number())) {
            // -9 means 9.
            int64_t v = ksdoubletoint64(ksroundhalfaway(n));
            if (v < 0) v = -v;
            // A number above 1024 becomes -1, which the code below takes as a signal not to be
            // sent; 5000 therefore reaches no process. The limit also keeps the conversion to int
            // in range.
            sig = v > 1024 ? -1 : int(v);
        } else {
            KSString word = ctx.gettext();
            for (const SignalName& s : signalnames)
                if (word.length == std::strlen(s.name) && kscomparenocase(word.ptr, s.name, word.length) == 0)
                    sig = s.number;
        }
    }
    if (!evaluate(name, ep, ctx)) {
        KSeerror->addpos(EE_KILL_PROCESS, line, column);
        return ES_ERROR;
    }
    std::string process;
    uint32_t index;
    // The table is searched before the text is tried as a process id, so a process opened under
    // the name "1234" comes before the process with that id.
    if (!tablename(ctx, process) || !KSOpenTables::findprocess(process.c_str(), index)) {
        // A process id of the user's that the engine did not start. 0, -1
        // and other negative numbers would reach whole groups of processes.
        int32_t pid;
        if (sig < 0 || !ksstringtointeger(ctx.gettext(), pid) || !KSsystemservices.killprocess ||
            !KSsystemservices.killprocess(pid, sig))
            kssetresult("process is not open");
        return ES_NORMAL;
    }
    // Other signals need not end the process, so they are sent once, with no closing, waiting or
    // cleaning of the table.
    if (sig != SIGTERM && sig != SIGKILL) {
        if (sig >= 0 && KSsystemservices.killprocess) KSsystemservices.killprocess(KSprocesses[index].pid, sig);
        return ES_NORMAL;
    }
    // The process is closed first and then signalled. Its id is read from the record at the same
    // index, so the record has to outlast the closing.
    if (KSsystemservices.closeprocess) KSsystemservices.closeprocess(index);
    if (KSsystemservices.killprocess) KSsystemservices.killprocess(KSprocesses[index].pid, sig);
    // Wait a little for it to end; the reaping marks it with id 0.
    for (int i = 0;; i++) {
        KSOpenTables::reapchildren();
        // The index is looked up afresh in every round, since reaping, or whatever runs during the
        // wait, may have changed the table. A missing record counts as ended, as id 0 does.
        if (!KSOpenTables::findname(KSprocesses, process.c_str(), index) || KSprocesses[index].pid == 0) break;
        // Reached after 19 waits, with the process checked 20 times in all. The record then gets
        // the same id 0 that a reaped one has, though the process may still be running.
        if (i == KILL_WAITS) {
            kssetresult("process didn't die");
            KSprocesses[index].pid = 0;
            break;
        }
        bool quitting = false;
        // With a screen the wait goes through it and may report that the engine is quitting;
        // without one it is a plain pause.
        if (KSscreen) quitting = KSscreen->wait(KILL_STEP, false, false);
        else KSOS::wait(KILL_STEP);
        // An abort is the one way out of the loop that fails the statement and skips the cleaning
        // below.
        if (KSabortkeyhook && KSabortkeyhook()) {
            KSeerror->addpos(EE_KILL_ABORT, 0, 0);
            return ES_ERROR;
        }
        // Quitting or a stop request ends the waiting early without an error, and the table is
        // still cleaned.
        if (quitting || KSstoprequest.load()) break;
    }
    KSOpenTables::cleanprocesses();
    return ES_NORMAL;
}

// ---- the family --------------------------------------------------------------------

KSStatement* ksnewfilecommand(int32_t id) {
    // Each call makes a new statement that belongs to the caller. KSRead and KSWrite come from
    // readwrite.h, so this switch is where they join the commands of this family.
    switch (id) {
    case CMD_ACCEPT:
        return new KSAccept();
    case CMD_CLOSE:
        return new KSClose();
    case CMD_KILL:
        return new KSKill();
    case CMD_OPEN:
        return new KSOpen();
    case CMD_READ:
        return new KSRead();
    case CMD_SEEK:
        return new KSSeek();
    case CMD_WRITE:
        return new KSWrite();
    default:
        return nullptr;
    }
}

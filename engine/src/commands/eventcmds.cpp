/*
 * These commands let a script answer an event from another program, or ask for data itself. parse
 * turns the words after the command into expressions and flags. exec evaluates them and passes the
 * texts to optional hooks in KSsystemservices, each tested before it is called. A failed
 * evaluation adds an error at the statement's position and stops before the hook is reached. A
 * request puts its answer into the script's "it" variable.
 */
#include "commands/eventcmds.h"

#include <string>

#include "object/enginestate.h"
#include "object/systemservices.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

// The id of the word in the request table, or 0 when the next token is no
// word of it (the token stays).
uint32_t requestword(KSScriptReader& sp) {
    // The position is saved before the token is read, so a word outside the table can still be
    // read as the start of an expression.
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_APPLEEVENT, te) == PS_NORMAL)
        return te->which;
    sp.setposition(pos);
    return 0;
}

// "with" and an optional "keyword" before a keyword expression.
bool skipwithkeyword(KSScriptReader& sp) {
    // "keyword" is skipped only after "with", so both "with x" and "with keyword x" lead to the
    // same expression.
    if (!sp.skipword("with")) return false;
    sp.skipword("keyword");
    return true;
}

}  // namespace

// ---- reply ----------------------------------------------------------------------------

KSReply::~KSReply() {
    // Either pointer may still be null when parse stopped early or no keyword was given; deleting
    // null does nothing.
    delete data;
    delete keyword;
}

KSReaderStatus KSReply::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skipword("error") || sp.skipword("dialog") || sp.skipword("dialogs")) error = true;
    // The data is required, so exec may use it without a null test; the keyword is optional and is
    // tested there.
    if (ksparseexpression(sp, false, true, data) != PS_NORMAL) return ksparseerror(sp, PE_REPLY_DATA);
    if (skipwithkeyword(sp) && ksparseexpression(sp, true, false, keyword) != PS_NORMAL)
        return ksparseerror(sp, PE_REPLY_KEYWORD);
    return PS_NORMAL;
}

KSExecStatus KSReply::exec(KSExecContext& ep) {
    std::string word;
    if (keyword) {
        KSExecContext ctx(ep);
        if (keyword->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_REPLY_KEYWORD, line, column);
            return ES_ERROR;
        }
        word = ctx.getstring();
    }
    KSExecContext ctx(ep);
    if (data->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_REPLY_DATA, line, column);
        return ES_ERROR;
    }
    KSString w(word);
    // A null keyword tells the hook that none was given, which differs from a keyword that
    // evaluated to empty text.
    if (KSsystemservices.setaereply) KSsystemservices.setaereply(ctx.gettext(), keyword ? &w : nullptr, error);
    return ES_NORMAL;
}

// ---- request --------------------------------------------------------------------------

KSRequest::~KSRequest() {
    delete data;
    delete program;
    delete it;
}

KSReaderStatus KSRequest::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (requestword(sp) == AE_ITEM_EVENT) {
        KSReaderPosition pos = sp.getposition();
        KSCharClass type;
        // This look ahead only tells a missing item from a wrong one; the position is put back
        // because requestword reads the token itself.
        if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_REQUEST_ITEM);
        sp.setposition(pos);
        item = requestword(sp);
        // An item of 0 must not get through: exec takes 0 as the program form and would then use
        // the program expression, which is null here.
        if (item == 0 || item == AE_ITEM_EVENT) return ksparseerror(sp, PE_REQUEST_ITEM_WORD);
        if (skipwithkeyword(sp) && ksparseexpression(sp, true, false, data) != PS_NORMAL)
            return ksparseerror(sp, PE_REQUEST_DATA);
        getit(sp, it);
        return PS_NORMAL;
    }
    if (ksparseexpression(sp, false, true, data) != PS_NORMAL) return ksparseerror(sp, PE_REQUEST_DATA);
    // Each of these words is optional, so "request x from program y" and "request x y" fill the
    // same two expressions.
    sp.skipword("from");
    sp.skipword("of");
    if (!sp.skipword("program") && !sp.skipword("process")) sp.skipword("application");
    if (ksparseexpression(sp, false, true, program) != PS_NORMAL) return ksparseerror(sp, PE_REQUEST_PROGRAM);
    getit(sp, it);
    return PS_NORMAL;
}

KSExecStatus KSRequest::exec(KSExecContext& ep) {
    if (KSnofiles) {
        KSeerror->addpos(EE_REQUEST_NO_FILES, line, column);
        return ES_ERROR;
    }
    std::string answer;
    if (item != 0) {
        std::string word;
        if (data) {
            KSExecContext ctx(ep);
            if (data->eval(ctx) != ES_NORMAL) {
                KSeerror->addpos(EE_REQUEST_KEYWORD, line, column);
                return ES_ERROR;
            }
            word = ctx.getstring();
        }
        if (KSsystemservices.requestaedata) KSsystemservices.requestaedata(KSString(word), item, answer);
    } else {
        // The program is evaluated before the data, so when both would fail only the program's
        // error is reported.
        KSExecContext pc(ep);
        if (program->eval(pc) != ES_NORMAL) {
            KSeerror->addpos(EE_REQUEST_PROGRAM, line, column);
            return ES_ERROR;
        }
        std::string name = pc.getstring();
        KSExecContext ctx(ep);
        if (data->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_REQUEST_DATA, line, column);
            return ES_ERROR;
        }
        if (KSsystemservices.requestfromprogram)
            KSsystemservices.requestfromprogram(ctx.gettext(), KSString(name), answer);
        else if (KSresultvar)
            KSresultvar->copytext(KSString("no such program"));
    }
    // Without a hook the answer is still empty here, and "it" is set to that empty text, so no
    // earlier value remains.
    KSExecContext out(ep);
    out.copysvalue(KSString(answer));
    if (it) it->set(out);
    return ES_NORMAL;
}

KSStatement* ksneweventcommand(int32_t id) {
    switch (id) {
    case CMD_REPLY:
        return new KSReply();
    case CMD_REQUEST:
        return new KSRequest();
    default:
        return nullptr;
    }
}

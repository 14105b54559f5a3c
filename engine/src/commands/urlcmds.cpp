/*
 * Turns the load, unload and post commands into messages for the running object. Each parse stores
 * its expressions in the statement; exec evaluates them in separate copies of the context and
 * passes the texts to sendurlmessage, which builds the parameter chain, sends it and frees it.
 * Post alone reads an answer back: the handler leaves it in the global KSurlresultvar, which exec
 * clears before sending and copies into "it" afterwards.
 */
#include "commands/urlcmds.h"

#include "object/object.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

// Evaluates an expression into its own context; false after adding the code
// to the execution errors.
bool evaluate(KSExpression* e, KSExecContext& ep, KSExecContext& out, uint16_t code, uint32_t line,
              uint32_t column) {
    // Evaluation works on this copy, so ep keeps its own value and can serve for the next
    // expression; whatever out held before is overwritten.
    out = ep;
    if (e->eval(out) == ES_NORMAL) return true;
    KSeerror->addpos(code, line, column);
    return false;
}

// Sends the message with its texts as parameters to the running object, as
// the send command does; what the handler answers does not matter, but a
// message no handler answers leaves a result that says so.
void sendurlmessage(KSExecContext& ep, const char* name, KSString first, const KSString* second,
                    bool changedefault) {
    if (!ep.object) return;
    // The chain is owned here: it must live until the message call returns, and deletechain then
    // frees both links.
    auto* params = new KSParameter(first);
    if (second) params->next = new KSParameter(*second);
    ksurlmessageanswered(ep.object->message(KSString(name), params, changedefault, true));
    KSParameter::deletechain(params);
}

}  // namespace

// ---- load --------------------------------------------------------------------------------

KSLoad::~KSLoad() {
    delete url;
    delete message;
}

// Without a "with" clause message stays null, which exec and the destructor both accept.
KSReaderStatus KSLoad::parse(KSScriptReader& sp) {
    initpoint(sp);
    sp.skipword("url");
    if (ksparseexpression(sp, false, true, url) != PS_NORMAL) return ksparseerror(sp, PE_LOAD_URL);
    if (sp.skipword("with")) {
        sp.skiptoken(KT_MESSAGE_WORD, TT_CHUNK);
        if (ksparseexpression(sp, false, true, message) != PS_NORMAL) return ksparseerror(sp, PE_LOAD_MESSAGE);
    }
    return PS_NORMAL;
}

// The message is evaluated before the URL, so if both would fail only the message's error is
// reported. Without a message the cleared m still supplies a text, so loadURL gets two parameters
// either way.
KSExecStatus KSLoad::exec(KSExecContext& ep) {
    KSExecContext m(ep);
    m.clear();
    if (message && !evaluate(message, ep, m, EE_LOAD_MESSAGE, line, column)) return ES_ERROR;
    KSExecContext u;
    if (!evaluate(url, ep, u, EE_LOAD_URL, line, column)) return ES_ERROR;
    KSString callback = m.gettext();
    sendurlmessage(ep, "loadURL", u.gettext(), &callback, true);
    return ES_NORMAL;
}

// ---- unload ------------------------------------------------------------------------------

KSUnload::~KSUnload() { delete url; }

KSReaderStatus KSUnload::parse(KSScriptReader& sp) {
    initpoint(sp);
    sp.skipword("url");
    if (ksparseexpression(sp, false, true, url) != PS_NORMAL) return ksparseerror(sp, PE_UNLOAD);
    return PS_NORMAL;
}

KSExecStatus KSUnload::exec(KSExecContext& ep) {
    KSExecContext u;
    if (!evaluate(url, ep, u, EE_UNLOAD, line, column)) return ES_ERROR;
    sendurlmessage(ep, "unloadURL", u.gettext(), nullptr, false);
    return ES_NORMAL;
}

// ---- post --------------------------------------------------------------------------------

KSPost::~KSPost() {
    delete data;
    delete url;
    delete it;
}

// Unlike "url", the word "to" is required: it separates the data expression from the address.
KSReaderStatus KSPost::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, data) != PS_NORMAL) return ksparseerror(sp, PE_POST_DATA);
    if (sp.skiptoken(KT_FACTOR, TT_TO, PT_TO) != PS_NORMAL) return ksparseerror(sp, PE_POST_TO);
    sp.skipword("url");
    if (ksparseexpression(sp, false, true, url) != PS_NORMAL) return ksparseerror(sp, PE_POST_URL);
    getit(sp, it);
    return PS_NORMAL;
}

KSExecStatus KSPost::exec(KSExecContext& ep) {
    KSExecContext d, u;
    if (!evaluate(data, ep, d, EE_POST_DATA, line, column)) return ES_ERROR;
    if (!evaluate(url, ep, u, EE_POST_URL, line, column)) return ES_ERROR;
    // What an earlier transfer left must not pass for this one's answer
    // when no handler answers.
    if (KSurlresultvar) KSurlresultvar->clear();
    KSString urltext = u.gettext();
    sendurlmessage(ep, "postURL", d.gettext(), &urltext, false);
    KSExecContext out(ep);
    out.clear();
    // With no defined result out stays cleared, and "it" is still set below, so it does not keep
    // its old value.
    if (KSurlresultvar && KSurlresultvar->value.format() != VF_UNDEFINED) out.setvalue(KSurlresultvar->value);
    if (it) return it->set(out);
    return ES_NORMAL;
}

// The new statement is empty: parse must succeed before exec, which uses the required expressions
// without a null check.
KSStatement* ksnewurlcommand(int32_t id) {
    switch (id) {
    case CMD_LOAD:
        return new KSLoad();
    case CMD_UNLOAD:
        return new KSUnload();
    case CMD_POST:
        return new KSPost();
    default:
        return nullptr;
    }
}

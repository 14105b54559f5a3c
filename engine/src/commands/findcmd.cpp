/*
 * Reads a text search statement and hands it to the default stack. Parsing collects an optional
 * mode word, the text expression and an optional field after "in"; execution evaluates the text
 * and passes it to findtext with that mode and field. A successful parse must come first, since
 * execution uses the text expression without a null check.
 */
#include "commands/findcmd.h"

#include "object/fieldservices.h"
#include "object/object.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "object/stack.h"

KSFind::~KSFind() {
    delete text;
    delete field;
}

KSReaderStatus KSFind::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_FIND_NOTHING);
    const KSToken* te = nullptr;
    // A word missing from the KT_FIND table is put back, because it already belongs to the text;
    // mode then keeps its default of 1.
    if (type == CC_WORD && sp.lookup(KT_FIND, te) == PS_NORMAL) mode = te->which;
    else sp.backup();
    if (ksparseexpression(sp, false, true, text) != PS_NORMAL) return ksparseerror(sp, PE_FIND_TEXT);
    st = sp.skiptoken(KT_FACTOR, TT_IN);
    if (st == PS_ERROR) return PS_ERROR;
    if (st == PS_NORMAL) {
        // The chunk is stored before it is parsed, so after a failed parse the destructor still
        // frees it.
        field = new KSChunk(false);
        if (field->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_FIND_FIELD);
    }
    return PS_NORMAL;
}

KSExecStatus KSFind::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (text->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_FIND, line, column);
        return ES_ERROR;
    }
    KSString t = ctx.gettext();
    KSValue hold = ctx.value;  // keeps the text alive while the search runs scripts
    if (t.length == 0 || !KSdefaultstack) {
        // Finding nothing removes the box of the last find.
        ksclearfound();
        if (KSresultvar) KSresultvar->copytext(KSString("not found"));
        return ES_NORMAL;
    }
    KSdefaultstack->findtext(ep, mode, t, field);
    return ES_NORMAL;
}

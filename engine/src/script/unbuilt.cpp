/*
 * Lets scripts use a command or function word that has no implementation, and fails only when
 * execution reaches it. Parsing keeps a copy of the word and consumes what follows it. Running
 * never evaluates the parameters: it reports the word with its line and column and returns an
 * error.
 */
#include "unbuilt.h"

#include "error.h"
#include "keywords.h"
#include "parser.h"
#include "scriptreader.h"

KSReaderStatus KSUnbuiltStatement::parse(KSScriptReader& sp) {
    initpoint(sp);
    word.settext(sp.gettoken());
    // The rest of the statement, up to the line end or an "else".
    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) {
            return PS_NORMAL;
        }
        if (st == PS_ERROR) return PS_ERROR;
        if (type == CC_WORD) {
            const KSToken* te = nullptr;
            // An "else" ends the statement and is handed back: in "foo a b else bar", the words a
            // and b are skipped and the else is left for the caller.
            if (sp.lookup(KT_COMMAND, te) == PS_NORMAL && te->type == TT_ELSE) {
                sp.backup();
                return PS_NORMAL;
            }
        }
    }
}

KSExecStatus KSUnbuiltStatement::exec(KSExecContext&) {
    // The same report as a command that no handler answers.
    KSeerror->add(EE_COMMAND_FAILED, line, column, word.textview());
    return ES_ERROR;
}

KSUnbuiltFunction::~KSUnbuiltFunction() { freeparams(params, nparams); }

KSReaderStatus KSUnbuiltFunction::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    word.settext(sp.gettoken());
    // After "the" at most one parameter is read, and only behind "of"; without "of" the count
    // stays 0, which is no error.
    if (the) {
        if (sp.skiptoken(KT_FACTOR, TT_OF, 0) == PS_NORMAL) {
            if (ksparseexpression(sp, true, false, params[0]) != PS_NORMAL) {
                KSperror->addsp(PE_FUNCTION_PARAM, sp);
                return PS_ERROR;
            }
            nparams = 1;
        }
        return PS_NORMAL;
    }
    return getparams(sp, params, nparams) ? PS_NORMAL : PS_ERROR;
}

KSExecStatus KSUnbuiltFunction::eval(KSExecContext&) {
    KSeerror->add(EE_FUNCTION_FAILED, line, column, word.textview());
    return ES_ERROR;
}

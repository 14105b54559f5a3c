/*
 * Shared parsing helpers for statements, the argument lists they carry, and the statement that
 * calls a handler by name. The helpers work on one reader and peek by reading a token and stepping
 * back, so a line's "else" is left unread for whoever parses next. Parse failures go to KSperror,
 * with outer levels adding their own entry after the inner one, and run-time failures go to
 * KSeerror with the line and column saved during the parse. A handler call is parsed into a linked
 * list of parameters, which exec evaluates before it passes them to kscallhandler.
 */
#include "statement.h"

#include <cstdio>

#include "debug.h"
#include "error.h"
#include "expression.h"
#include "functioncall.h"
#include "handler.h"
#include "keywordids.h"
#include "keywords.h"
#include "operators.h"
#include "parser.h"
#include "scriptreader.h"
#include "chunk.h"
#include "varref.h"
#include "variable.h"

// Records only the position; the text after it stays unread.
KSReaderStatus KSStatement::parse(KSScriptReader& sp) {
    initpoint(sp);
    return PS_NORMAL;
}

// Reached only when a statement type has no exec of its own, hence a message on stderr instead of
// a script error.
KSExecStatus KSStatement::exec(KSExecContext&) {
    std::fputs("ERROR: tried to exec a statement\n", stderr);
    return ES_ERROR;
}

void KSStatement::initpoint(KSScriptReader& sp) {
    line = sp.getline();
    column = sp.getcolumn();
}

// Walks the chain in a loop, so a long script costs no stack depth; next is read before its node
// is deleted.
void KSStatement::deletestatements(KSStatement* head) {
    while (head) {
        KSStatement* n = head->next;
        delete head;
        head = n;
    }
}

// Builds a list of chunks joined by "and": for "a and b" the second pass hangs b on a's next. The
// list ends at a line end, or before "else" or "to", which stay unread. On failure the chunks
// already linked remain in targets, so the caller must free them with deletetargets; on success
// the list may still be null.
KSReaderStatus KSStatement::gettargets(KSScriptReader& sp, KSChunk** targets, bool dest) {
    *targets = nullptr;
    KSChunk* last = nullptr;
    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) {
            if (!last) return PS_NORMAL;  // an empty list at the line end
            KSperror->addsp(PE_TARGETS, sp);     // "and" followed by nothing
            return PS_ERROR;
        }
        if (st == PS_ERROR) return PS_ERROR;
        sp.backup();
        auto* c = new KSChunk(dest);
        if (c->parse(sp, false) != PS_NORMAL) {
            // This chunk isn't linked yet, so nobody else would free it.
            delete c;
            KSperror->addsp(PE_TARGETS, sp);
            return PS_ERROR;
        }
        if (last) last->next = c;
        else *targets = c;
        last = c;
        st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) return PS_NORMAL;
        if (st != PS_NORMAL) return PS_ERROR;
        const KSToken* te = nullptr;
        if (type == CC_WORD && sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_BINOP &&
            te->which == O_AND)
            continue;
        sp.backup();
        // skiptoken consumes a word it matches, so the backup inside puts "else" or "to" back for
        // the caller.
        if (sp.skiptoken(KT_COMMAND, TT_ELSE, 0) == PS_NORMAL ||
            sp.skiptoken(KT_FACTOR, TT_TO, 0) == PS_NORMAL) {
            sp.backup();
            return PS_NORMAL;
        }
        KSperror->addsp(PE_TARGET_END, sp);
        return PS_ERROR;
    }
}

void KSStatement::deletetargets(KSChunk** targets) {
    KSChunk* c = *targets;
    while (c) {
        KSChunk* n = c->next;
        delete c;
        c = n;
    }
    *targets = nullptr;
}

// Reads expressions separated by commas up to a line end or an unread "else". An empty list is a
// success with params null.
KSReaderStatus KSStatement::getparams(KSScriptReader& sp, KSParameter** params) {
    *params = nullptr;
    KSParameter* lastp = nullptr;
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_EOL || st == PS_EOF) {
        return PS_NORMAL;
    }
    if (st == PS_ERROR) return PS_ERROR;
    sp.backup();
    if (sp.skiptoken(KT_COMMAND, TT_ELSE, 0) == PS_NORMAL) {
        sp.backup();
        return PS_NORMAL;
    }
    for (;;) {
        auto* p = new KSParameter();
        // Linked before it is parsed, so a parameter that fails is still owned by the list, and
        // the caller frees it with the rest.
        if (lastp) lastp->next = p;
        else *params = p;
        lastp = p;
        if (p->parse(sp) != PS_NORMAL) {
            KSperror->addsp(PE_PARAMS, sp);
            return PS_ERROR;
        }
        st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) {
            return PS_NORMAL;
        }
        if (st == PS_ERROR) {
            KSperror->addsp(PE_LIST_END, sp);
            return PS_ERROR;
        }
        if (type != CC_COMMA) {
            sp.backup();
            if (sp.skiptoken(KT_COMMAND, TT_ELSE, 0) == PS_NORMAL) {
                sp.backup();
                return PS_NORMAL;
            }
            KSperror->addsp(PE_SEPARATOR, sp);
            return PS_ERROR;
        }
        // A comma must be followed by another parameter on the same line: "a," fails here instead
        // of giving a list of one.
        st = sp.next(type);
        if (st != PS_NORMAL) {
            KSperror->addsp(PE_PARAMS, sp);
            return PS_ERROR;
        }
        sp.backup();
    }
}

// Ors one bit per key name into mstate without clearing it first, so the caller sets the starting
// value. From 0, "shiftKey, optionKey" gives 1 | 4 = 5.
KSReaderStatus KSStatement::getmods(KSScriptReader& sp, uint16_t& mstate) {
    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) {
            return PS_NORMAL;
        }
        if (st != PS_NORMAL) {
            KSperror->addsp(PE_NO_MODIFIER_KEY, sp);
            return PS_ERROR;
        }
        sp.backup();
        if (sp.skiptoken(KT_COMMAND, TT_ELSE, 0) == PS_NORMAL) {
            sp.backup();
            return PS_NORMAL;
        }
        // The failed skiptoken stepped back, so the key name has to be read again; the token
        // buffer holds it in lower case, which makes the comparisons ignore case.
        sp.next(type);
        std::string word(sp.gettokenbuffer());
        if (word == "shiftkey") mstate |= 1;
        else if (word == "commandkey" || word == "cmdkey" || word == "ctrlkey") mstate |= 2;
        else if (word == "optionkey" || word == "altkey") mstate |= 4;
        else if (word == "controlkey") mstate |= 8;
        else {
            KSperror->addsp(PE_MODIFIER_KEY, sp);
            return PS_ERROR;
        }
        st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) {
            return PS_NORMAL;
        }
        if (st != PS_NORMAL || type != CC_COMMA) {
            if (st == PS_NORMAL) {
                sp.backup();
                if (sp.skiptoken(KT_COMMAND, TT_ELSE, 0) == PS_NORMAL) {
                    sp.backup();
                    return PS_NORMAL;
                }
            }
            KSperror->addsp(PE_SEPARATOR, sp);
            return PS_ERROR;
        }
    }
}

// Parses an optional "in <expression> [unit]". Without "in", delay and units keep the caller's
// values; without a unit word the delay counts in ticks, and the word read in its place is put
// back.
KSReaderStatus KSStatement::getdelay(KSScriptReader& sp, KSExpression*& delay, uint32_t& units) {
    if (sp.skiptoken(KT_FACTOR, TT_IN, 0) != PS_NORMAL) return PS_NORMAL;
    if (ksparseexpression(sp, false, true, delay) != PS_NORMAL) {
        KSperror->addsp(PE_DELAY, sp);
        return PS_ERROR;
    }
    units = FN_TICKS;
    KSCharClass type;
    if (sp.next(type) == PS_NORMAL) {
        std::string w(sp.gettokenbuffer());
        if (w == "millisecond" || w == "milliseconds" || w == "millisec" || w == "millisecs")
            units = FN_MILLISECONDS;
        else if (w == "second" || w == "seconds" || w == "sec" || w == "secs") units = FN_SECONDS;
        else if (w == "tick" || w == "ticks") units = FN_TICKS;
        else sp.backup();
    }
    return PS_NORMAL;
}

// Looks for an existing variable before making one, so the statements of a handler share a single
// "it". Outside a handler the result is null, which callers must allow for.
void KSStatement::getit(KSScriptReader& sp, KSVarref*& it) {
    it = nullptr;
    KSHandler* h = sp.gethandler();
    if (!h) return;
    KSString name("it", 2);
    if (h->findvar(name, &it) != PS_NORMAL) h->newvar(name, KSemptystring, &it);
}

// ---- parameters --------------------------------------------------------------

KSParameter::~KSParameter() { delete expression; }

void KSParameter::deletechain(KSParameter* head) {
    while (head) {
        KSParameter* n = head->next;
        delete head;
        head = n;
    }
}

uint32_t KSParameter::count(const KSParameter* head) {
    uint32_t n = 0;
    for (; head; head = head->next) n++;
    return n;
}

// Saves the position before each token, so the line end or "else" that stops the skip can be read
// again by the caller. After a reader error the position is not restored.
void ksskipstatement(KSScriptReader& sp) {
    for (;;) {
        KSReaderPosition pos = sp.getposition();
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st != PS_NORMAL) {
            if (st != PS_ERROR) sp.setposition(pos);
            return;
        }
        const KSToken* te = nullptr;
        if (type == CC_WORD && sp.lookup(KT_COMMAND, te) == PS_NORMAL && te->type == TT_ELSE) {
            sp.setposition(pos);
            return;
        }
    }
}

KSReaderStatus KSParameter::parse(KSScriptReader& sp) {
    line = sp.getline();
    column = sp.getcolumn();
    if (ksparseexpression(sp, false, false, expression) != PS_NORMAL) {
        // Reports the saved start of the parameter, because the reader has already moved into the
        // expression.
        KSperror->addpos(PE_PARAM_EXPRESSION, line, column);
        return PS_ERROR;
    }
    numberexpr = ksyieldsnumber(expression);
    auto* ref = dynamic_cast<KSVarref*>(expression);
    if (ref && !ref->haskey()) plainref = ref;
    ksslotarithmetic(expression, slotarithmetic);
    // A literal or constant can't change between calls, so its value is stored now and eval copies
    // it without running the expression.
    if (dynamic_cast<KSLiteral*>(expression) || dynamic_cast<KSConstantref*>(expression)) {
        literal = true;
        value = *expression->peek();
    }
    return PS_NORMAL;
}

// An undefined value means "not evaluated yet": only then does the expression run, and its result
// goes to ep without being stored here. A parameter with neither value nor expression yields a
// cleared ep.
KSExecStatus KSParameter::eval(KSExecContext& ep) {
    switch (value.format()) {
    case VF_UNDEFINED:
        if (!expression) {
            ep.clear();
            return ES_NORMAL;
        }
        if (expression->eval(ep) != ES_NORMAL) {
            KSeerror->addpos(EE_PARAM, line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    default:
        ep.value = value;
        return ES_NORMAL;
    }
}

void KSParameter::setvalue(const KSExecContext& ep) {
    value = ep.value;
    // Undefined is the mark for "not evaluated", so such a result is stored as empty; otherwise
    // eval would run the expression a second time.
    if (value.format() == VF_UNDEFINED) value.setempty();
}

KSVariable* KSParameter::getvarslow() { return expression ? expression->getvar() : nullptr; }

// ---- calls of script command handlers --------------------------------------

KSComref::~KSComref() { KSParameter::deletechain(params); }

KSReaderStatus KSComref::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSReaderStatus st = getparams(sp, &params);
    // site borrows the name and the list, which this object goes on owning and frees in its
    // destructor. The fields are filled even after a failed parse, before the status is tested.
    site.name = name;
    site.params = params;
    site.kind = HT_MESSAGE;
    toeval = ksfirsttoeval(params);
    if (st != PS_NORMAL) {
        KSperror->addsp(PE_COMMAND_PARAMS, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

// Checks for the abort key first, so a script that keeps calling handlers can be stopped, then
// evaluates the parameters, and only then makes the call. A null toeval skips the evaluation.
KSExecStatus KSComref::exec(KSExecContext& ep) {
    if (ksabortkeypressed()) {
        KSeerror->addpos(EE_ABORT, 0, 0);
        return ES_ERROR;
    }
    if (toeval && !ksevalparams(ep, toeval, line, column, EE_COMMAND_PARAM)) return ES_ERROR;
    KSExecStatus stat = kscallhandler(ep, HT_MESSAGE, name, params, line, site);
    // A message that was passed on, or that no handler took, is an error for a command called by
    // name. Exiting the handler ends only the callee, so the calling script carries on as normal;
    // other statuses go up unchanged.
    switch (stat) {
    case ES_ERROR:
    case ES_PASS:
    case ES_NOT_HANDLED:
    case ES_NOT_FOUND:
        KSeerror->add(EE_COMMAND_FAILED, line, column, name);
        return ES_ERROR;
    case ES_EXIT_HANDLER:
        return ES_NORMAL;
    default:
        return stat;
    }
}

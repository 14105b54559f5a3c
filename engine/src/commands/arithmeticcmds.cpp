/*
 * Parses and runs the statements that change a script variable or chunk in place. The four
 * arithmetic commands share one parse and one exec, steered by a constant table that gives each
 * its operation, word order and error codes. Combine and split share a base class in the same way,
 * as do intersect and union, with a flag choosing the direction. A successful parse has to come
 * before exec, which uses the parsed operands without checking that they were filled in. Errors
 * are pushed with the statement's own position.
 */
#include "commands/arithmeticcmds.h"

#include <cmath>

#include "script/chunk.h"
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

// The initialisers are positional, so they must follow the field order of KSArithmeticForm. Each
// command keeps a reference to its table, not a copy, so the tables must outlive every statement.
const KSArithmeticForm ADD_FORM = {
    KS_ARRAY_ADD, false, TT_TO,
    PE_ADD_SOURCE, PE_ADD_TO, PE_ADD_DEST,
    EE_ADD_SOURCE, EE_PLUS_ARRAY, EE_ADD_ARRAY_SOURCE, EE_ADD_DEST, EE_ADD_STORE,
    EE_PLUS_OVERFLOW, 0, true,
};

const KSArithmeticForm SUBTRACT_FORM = {
    KS_ARRAY_SUBTRACT, false, TT_FROM,
    PE_SUBTRACT_SOURCE, PE_SUBTRACT_FROM, PE_SUBTRACT_DEST,
    EE_SUBTRACT_SOURCE, EE_SUBTRACT_ARRAY, EE_SUBTRACT_ARRAY_SOURCE, EE_SUBTRACT_DEST, EE_SUBTRACT_STORE,
    EE_MINUS_OVERFLOW, 0, true,
};

const KSArithmeticForm MULTIPLY_FORM = {
    KS_ARRAY_MULTIPLY, true, TT_PREP,
    PE_MULTIPLY_SOURCE, PE_MULTIPLY_BY, PE_MULTIPLY_DEST,
    EE_MULTIPLY_SOURCE, EE_MULTIPLY_ARRAY, EE_MULTIPLY_ARRAY_SOURCE, EE_MULTIPLY_DEST, EE_MULTIPLY_STORE,
    EE_MULTIPLY_OVERFLOW, 0, false,
};

// The only form with a zero code: 5 / 0 reports EE_ARRAY_DIVIDE_ZERO, while a quotient too large
// for a double reports EE_DIVIDE_OVERFLOW.
const KSArithmeticForm DIVIDE_FORM = {
    KS_ARRAY_DIVIDE, true, TT_PREP,
    PE_DIVIDE_SOURCE, PE_DIVIDE_BY, PE_DIVIDE_DEST,
    EE_DIVIDE_SOURCE, EE_DIVIDE_ARRAY, EE_DIVIDE_ARRAY_SOURCE, EE_DIVIDE_DEST, EE_DIVIDE_STORE,
    EE_DIVIDE_OVERFLOW, EE_ARRAY_DIVIDE_ZERO, false,
};

// x is the destination's old value and y the source, which matters for subtract and divide.
// Division is the default case, and a zero divisor is not tested here: it yields an infinity or
// NaN that exec catches.
double compute(uint32_t operation, double x, double y) {
    switch (operation) {
    case KS_ARRAY_ADD:
        return x + y;
    case KS_ARRAY_SUBTRACT:
        return x - y;
    case KS_ARRAY_MULTIPLY:
        return x * y;
    default:
        return x / y;
    }
}

// The variable a word names in the handler being parsed, with its position
// set; null (the word given back) for anything else.
KSVarref* parsevariable(KSScriptReader& sp) {
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return nullptr;
    KSHandler* h = sp.gethandler();
    KSVarref* ref = nullptr;
    // There may be no handler around the statement, in which case no word counts as a variable.
    // The caller owns the returned reference.
    if (type == CC_WORD && h && h->findvar(sp.gettoken(), &ref) == PS_NORMAL) {
        ref->initpoint(sp);
        return ref;
    }
    // Without this the caller could not parse the same word again as the start of a chunk.
    sp.backup();
    return nullptr;
}

// The delimiter of combine and split: exactly one character.
bool evaldelimiter(KSExpression* e, KSExecContext& ep, char& out) {
    KSExecContext ctx(ep);
    if (e->eval(ctx) != ES_NORMAL) return false;
    // A numeric result has no text until it is converted, so a delimiter given as the number 1
    // becomes the character "1".
    if (ctx.format() == VF_NUMBER && !ctx.num2str()) return false;
    KSString s = ctx.gettext();
    // Empty text is refused as well as longer text, and out is then left untouched.
    if (s.length != 1) return false;
    out = s.ptr[0];
    return true;
}

}  // namespace

KSAdd::KSAdd() : KSArithmeticCommand(ADD_FORM) {}
KSSubtract::KSSubtract() : KSArithmeticCommand(SUBTRACT_FORM) {}
KSMultiply::KSMultiply() : KSArithmeticCommand(MULTIPLY_FORM) {}
KSDivide::KSDivide() : KSArithmeticCommand(DIVIDE_FORM) {}

// ---- add, subtract, multiply, divide ---------------------------------------------

KSArithmeticCommand::~KSArithmeticCommand() {
    // Operands that parse never reached are still null, so a half-parsed statement can be
    // destroyed too.
    delete source;
    delete destination;
    delete destvar;
}

KSReaderStatus KSArithmeticCommand::parsedestination(KSScriptReader& sp) {
    // A variable of the handler, with an optional key; else a chunk.
    if ((destvar = parsevariable(sp))) return destvar->parsekey(sp) == PS_NORMAL ? PS_NORMAL : PS_ERROR;
    // Stored in the member before parsing, so the destructor frees it if the parse fails.
    destination = new KSChunk(true);
    if (destination->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, form.pdest);
    return PS_NORMAL;
}

KSReaderStatus KSArithmeticCommand::parse(KSScriptReader& sp) {
    initpoint(sp);
    // "multiply x by 3" names its destination first, "add 3 to x" its value. parsedestination has
    // already dealt with its own error, so no second code is added here.
    if (form.destfirst && parsedestination(sp) != PS_NORMAL) return PS_ERROR;
    if (!form.destfirst && ksparseexpression(sp, false, true, source) != PS_NORMAL)
        return ksparseerror(sp, form.psource);
    KSReaderStatus st = sp.skiptoken(KT_FACTOR, KSTokenType(form.wordtype));
    // An error from the reader is passed on as it is; only a token of the wrong type earns the
    // form's missing-word code.
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, form.pword);
    if (!form.destfirst) return parsedestination(sp);
    if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, form.psource);
    return PS_NORMAL;
}

KSExecStatus KSArithmeticCommand::fail(uint16_t code) const {
    KSeerror->addpos(code, line, column);
    return ES_ERROR;
}

KSExecStatus KSArithmeticCommand::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    // An array source skips the conversion to a number, which would otherwise reject it.
    if (source->eval(ctx) != ES_NORMAL || (!ctx.value.isarray() && !ctx.str2num())) return fail(form.source);

    // A whole variable holding an array changes element by element. (A
    // variable first met in this statement is parsed as a chunk: it is the
    // same variable.)
    KSVariable* whole = destvar ? destvar->getvar() : destination->plainvariable();
    if (whole && whole->isarray()) {
        // ctx may hold a number or an array here, so this branch must come before the check that
        // refuses array sources.
        if (!whole->arithmetic(ctx, form.operation)) return fail(form.array);
        return ES_NORMAL;
    }
    // From here on the destination is a single value, and an array cannot be combined with that.
    if (ctx.value.isarray()) return fail(form.arraysource);
    double y = ctx.value.number();

    KSExecContext dc(ep);
    KSExecStatus st = destvar ? destvar->eval(dc) : destination->eval(dc);
    if (st != ES_NORMAL || !dc.str2num()) return fail(form.dest);  // empty reads as 0
    // "subtract 3 from x" with x at 10 computes 10 - 3 and stores 7.
    double r = compute(form.operation, dc.value.number(), y);
    if (!std::isfinite(r)) {
        // The destination keeps its value.
        if (form.zero && y == 0.0) return fail(form.zero);
        // Multiply and divide report the overflow code alone; add and subtract push it and then
        // the store code.
        if (!form.overflowstores) return fail(form.overflow);
        KSeerror->addpos(form.overflow, line, column);
        return fail(form.store);
    }
    dc.setnumber(r);
    st = destvar ? destvar->set(dc) : destination->set(dc, PT_INTO);
    if (st != ES_NORMAL) return fail(form.store);
    return ES_NORMAL;
}

// ---- combine and split -----------------------------------------------------------

KSCombineSplitBase::~KSCombineSplitBase() {
    delete variable;
    delete itemdelimiter;
    delete keydelimiter;
}

KSReaderStatus KSCombineSplitBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (!(variable = parsevariable(sp))) return ksparseerror(sp, PE_ARRAY_VARIABLE);
    // At most one of these words is consumed, as the tests stop at the first match.
    if (!sp.skipword("with") && !sp.skipword("by") && !sp.skipword("using"))
        return ksparseerror(sp, PE_ARRAY_WITH);
    // Single operands: in "split v by comma and colon" the "and" is ours.
    if (ksparseexpression(sp, true, false, itemdelimiter) != PS_NORMAL) return ksparseerror(sp, PE_ARRAY_DELIMITER);
    KSReaderStatus st = sp.skiptoken(KT_FACTOR, TT_BINOP, O_AND);
    // The key delimiter is optional: no "and" is fine, but once "and" has been consumed a second
    // operand must follow.
    if (st == PS_ERROR) return PS_ERROR;
    if (st == PS_NORMAL && ksparseexpression(sp, true, false, keydelimiter) != PS_NORMAL)
        return ksparseerror(sp, PE_ARRAY_DELIMITER);
    return PS_NORMAL;
}

KSExecStatus KSCombineSplitBase::exec(KSExecContext& ep) {
    char itemchar = 0, keychar = 0;
    // Both delimiters are checked before the variable is touched, so a bad one leaves it
    // unchanged. Without a key delimiter keychar stays 0 and is passed on as such.
    if (!evaldelimiter(itemdelimiter, ep, itemchar) || (keydelimiter && !evaldelimiter(keydelimiter, ep, keychar))) {
        KSeerror->addpos(EE_ARRAY_DELIMITER, line, column);
        return ES_ERROR;
    }
    KSVariable* v = variable->getvar();
    // With no variable behind the reference there is nothing to change, and the command still
    // succeeds.
    if (!v) return ES_NORMAL;
    if (iscombine) {
        // Only combine can report failure here, and its one error is text that is too long.
        if (!v->combine(itemchar, keychar, ep)) {
            KSeerror->addpos(EE_TEXT_TOO_LONG, line, column);
            return ES_ERROR;
        }
    } else {
        v->split(itemchar, keychar);
    }
    return ES_NORMAL;
}

// ---- intersect and union ---------------------------------------------------------

KSSetOpBase::~KSSetOpBase() {
    delete firstvar;
    delete secondvar;
}

KSReaderStatus KSSetOpBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (!(firstvar = parsevariable(sp))) return ksparseerror(sp, PE_ARRAY_VARIABLE);
    // Unlike combine and split, "using" is not accepted here.
    if (!sp.skipword("with") && !sp.skipword("by")) return ksparseerror(sp, PE_ARRAY_WITH);
    if (!(secondvar = parsevariable(sp))) return ksparseerror(sp, PE_ARRAY_VARIABLE);
    return PS_NORMAL;
}

KSExecStatus KSSetOpBase::exec(KSExecContext&) {
    KSVariable* first = firstvar->getvar();
    KSVariable* second = secondvar->getvar();
    if (!first || !second) return ES_NORMAL;
    // The operation is applied to the first variable; the second only supplies its value.
    if (isintersect) first->intersect(second->value);
    else first->unionwith(second->value);
    return ES_NORMAL;
}

// The caller owns the new statement and must parse it before running it.
KSStatement* ksnewarithmeticcommand(int32_t id) {
    switch (id) {
    case CMD_ADD:
        return new KSAdd();
    case CMD_SUBTRACT:
        return new KSSubtract();
    case CMD_MULTIPLY:
        return new KSMultiply();
    case CMD_DIVIDE:
        return new KSDivide();
    case CMD_COMBINE:
        return new KSCombine();
    case CMD_SPLIT:
        return new KSSplit();
    case CMD_INTERSECT:
        return new KSIntersect();
    case CMD_UNION:
        return new KSUnion();
    default:
        return nullptr;
    }
}

// Literal operands: the value is built once when the script is parsed, and
// every evaluation shares it (a reference count, never a copy of the text).
#include "expression.h"

KSLiteral::KSLiteral(KSString text, double number, bool statictext) {
    if (statictext) value.setstatic(text);
    else value.settext(text);
    value.setnumbertoo(number);
    operandkind = OK_NUMBER;
}

KSLiteral* KSLiteral::textonly(KSString text, bool statictext) {
    auto* l = new KSLiteral(text, 0, statictext);
    l->value.textonly();
    l->operandkind = OK_OTHER;
    return l;
}

KSExecStatus KSLiteral::eval(KSExecContext& ep) {
    ep.value = value;
    return ES_NORMAL;
}

bool KSLiteral::evalnumber(KSExecContext&, double& out) {
    if (!value.hasnumber()) return false;
    out = value.number();
    return true;
}

KSConstantref::KSConstantref(KSString text) { value.settext(text); }

KSExecStatus KSConstantref::eval(KSExecContext& ep) {
    ep.value = value;
    return ES_NORMAL;
}

// Literal operands: the value is built once when the script is parsed, and
// every evaluation shares it (a reference count, never a copy of the text).
#include "expression.h"

KSLiteral::KSLiteral(KSString text, double number, bool statictext) {
    if (statictext) value.setstatic(text);
    else value.settext(text);
    if (number != KS_NO_NUMBER) {
        value.setnumbertoo(number);
        operandkind = OK_NUMBER;
    }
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

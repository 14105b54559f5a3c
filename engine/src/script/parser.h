// The expression parser: builds an expression tree by operator precedence.
#pragma once

#include <cstdint>

class KSScriptReader;
class KSExpression;
enum KSReaderStatus : uint32_t;

// PS_NORMAL with the root in `out`, or PS_ERROR after adding a parse error
// (`out` may then hold a partial tree that the caller deletes). With single
// set it returns after one complete operand outside parentheses; with items
// set a "," outside parentheses joins items, otherwise it ends the expression.
KSReaderStatus ksparseexpression(KSScriptReader& sp, bool single, bool items, KSExpression*& out);

// The factories: a keyword's id becomes a new statement, function or
// operator object, which the caller then parses.
#pragma once

#include <cstdint>

class KSStatement;
class KSExpression;

struct KSFactory {
    static KSStatement* newstatement(int32_t id);
    static KSExpression* newfunction(int32_t id);
    static KSExpression* newoperator(int32_t id);
};

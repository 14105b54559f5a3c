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

// Extension points: later subsystems register the classes of their commands
// and functions here, so that the core does not depend on them. A hook
// answers null for an id it does not build.
extern KSStatement* (*KSnewcommandhook)(int32_t id);
extern KSExpression* (*KSnewfunctionhook)(int32_t id);

#include "factory.h"

#include "controlstatements.h"
#include "declarations.h"
#include "expression.h"
#include "operators.h"
#include "statement.h"
#include "unbuilt.h"

// Extension points: later subsystems register the classes of their commands
// and functions here, so the core does not depend on them.
KSStatement* (*KSnewcommandhook)(int32_t id) = nullptr;
KSExpression* (*KSnewfunctionhook)(int32_t id) = nullptr;

KSStatement* KSFactory::newstatement(int32_t id) {
    switch (id) {
    case 6:
        return new KSBreak();
    case 16:
        return new KSConstantCmd();
    case 35:
        return new KSExit();
    case 42:
        return new KSGlobal();
    case 48:
        return new KSIf();
    case 55:
        return new KSLocal();
    case 63:
        return new KSNext();
    case 67:
        return new KSPass();
    case 86:
        return new KSRepeat();
    case 99:
        return new KSHandlerKeyword();
    case 111:
        return new KSSwitch();
    case 112:
        return new KSThrow();
    case 115:
        return new KSTry();
    default:
        break;
    }
    if (KSnewcommandhook)
        if (KSStatement* s = KSnewcommandhook(id)) return s;
    if (id <= 0 || id == 83 || id == 114 || id > 127) return new KSStatement();
    return new KSUnbuiltStatement(id);
}

KSExpression* KSFactory::newfunction(int32_t id) {
    // Ids no word carries, and the template words, which only designate
    // objects inside chunk expressions: a plain expression that parses and
    // has no value.
    if (id <= 0 || id == 94 || id == 95 || id == 170 || id == 229 || (id >= 199 && id <= 210) || id > 232)
        return new KSExpression();
    if (KSnewfunctionhook)
        if (KSExpression* f = KSnewfunctionhook(id)) return f;
    return new KSUnbuiltFunction(id);
}

KSExpression* KSFactory::newoperator(int32_t id) { return ksnewoperator(id); }

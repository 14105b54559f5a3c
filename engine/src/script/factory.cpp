#include "factory.h"

#include "controlstatements.h"
#include "declarations.h"
#include "expression.h"
#include "keywords.h"
#include "operators.h"
#include "statement.h"
#include "unbuilt.h"

// Extension points: later subsystems register the classes of their commands
// and functions here, so the core does not depend on them.
KSStatement* (*KSnewcommandhook)(int32_t id) = nullptr;
KSExpression* (*KSnewfunctionhook)(int32_t id) = nullptr;

KSStatement* KSFactory::newstatement(int32_t id) {
    switch (id) {
    case CMD_BREAK:
        return new KSBreak();
    case CMD_CONSTANT:
        return new KSConstantCmd();
    case CMD_EXIT:
        return new KSExit();
    case CMD_GLOBAL:
        return new KSGlobal();
    case CMD_IF:
        return new KSIf();
    case CMD_LOCAL:
        return new KSLocal();
    case CMD_NEXT:
        return new KSNext();
    case CMD_PASS:
        return new KSPass();
    case CMD_REPEAT:
        return new KSRepeat();
    case CMD_HANDLER_KEYWORD:
        return new KSHandlerKeyword();
    case CMD_SWITCH:
        return new KSSwitch();
    case CMD_THROW:
        return new KSThrow();
    case CMD_TRY:
        return new KSTry();
    default:
        break;
    }
    if (KSnewcommandhook)
        if (KSStatement* s = KSnewcommandhook(id)) return s;
    // Ids no command word carries.
    if (id <= 0 || id == CMD_RESERVED_83 || id == CMD_RESERVED_114 || id > CMD_LAST)
        return new KSStatement();
    return new KSUnbuiltStatement(id);
}

KSExpression* KSFactory::newfunction(int32_t id) {
    // Ids no word carries, and the template words, which only designate
    // objects inside chunk expressions: a plain expression that parses and
    // has no value.
    if (id <= 0 || id == FN_RESERVED_94 || id == FN_RESERVED_95 || id == FN_RESERVED_170 ||
        id == FN_RESERVED_229 || (id >= FN_TEMPLATE_BUTTON && id <= FN_TEMPLATE_STACK) || id > FN_LAST)
        return new KSExpression();
    if (KSnewfunctionhook)
        if (KSExpression* f = KSnewfunctionhook(id)) return f;
    return new KSUnbuiltFunction(id);
}

KSExpression* KSFactory::newoperator(int32_t id) { return ksnewoperator(id); }

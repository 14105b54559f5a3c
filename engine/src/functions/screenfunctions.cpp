#include "screenfunctions.h"

#include "script/keywords.h"

#include "object/colornames.h"

KSExecStatus KSColorNames::eval(KSExecContext& ep) {
    kslistcolornames(ep);
    return ES_NORMAL;
}

KSExpression* ksnewscreenfunction(int32_t id) {
    switch (id) {
    case FN_COLOR_NAMES: return new KSColorNames();
    default: return nullptr;
    }
}

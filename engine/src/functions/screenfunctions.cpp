#include "screenfunctions.h"

#include "object/colornames.h"

KSExecStatus KSColorNames::eval(KSExecContext& ep) {
    kslistcolornames(ep);
    return ES_NORMAL;
}

KSExpression* ksnewscreenfunction(int32_t id) {
    switch (id) {
    case 32: return new KSColorNames();
    default: return nullptr;
    }
}

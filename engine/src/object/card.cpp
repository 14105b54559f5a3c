#include "card.h"

KSExecStatus KSCard::handle(uint8_t kind, KSString mname, KSParameter* params, bool pass,
                            bool throughcard) {
    // The card's own step; its background groups join the path with the
    // groups themselves.
    return KSObject::handle(kind, mname, params, pass, throughcard);
}

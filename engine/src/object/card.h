// A card: one page of a stack, showing its controls and its background groups.
#pragma once

#include "object.h"

class KSCard : public KSObject {
public:
    KSCard() = default;
    uint32_t gettype() const override { return OT_CARD; }
    const char* gettypestring() const override { return "card"; }
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass,
                        bool throughcard) override;
};

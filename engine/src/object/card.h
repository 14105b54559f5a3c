// A card: one page of a stack, showing its controls and its background groups.
#pragma once

#include "object.h"

class KSObjectRef;
class KSCdata;

class KSCard : public KSObject {
public:
    KSCard() = default;
    ~KSCard() override;
    uint32_t gettype() const override { return OT_CARD; }
    const char* gettypestring() const override { return "card"; }
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass,
                        bool throughcard) override;

    // The references to the controls and groups on the card, bottom first.
    KSObjectRef* getobjrefs() const { return objrefs; }
    void appendref(KSObjectRef* ref);

    // The record: tag 4, the common part, the named sets, the references.
    KSIOStatus save(KSStream& stream);
    // Reads what follows the tag.
    KSIOStatus load(KSStream& stream, const char* version);

private:
    KSObjectRef* objrefs = nullptr;
    KSCdata* cdata = nullptr;  // control data while the card is detached
};

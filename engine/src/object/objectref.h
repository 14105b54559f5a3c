// A card's reference to one of the controls or groups it shows. The stack
// owns its controls; a card keeps a ring of these references in layer order,
// bottom first. A reference holds the object's id, finds the object on
// first use and keeps the pointer.
#pragma once

#include <cstdint>

#include "script/dllist.h"

class KSObject;
class KSStream;
struct KSRefPlace;
enum KSIOStatus : uint32_t;

class KSObjectRef : public KSDLlist {
public:
    KSObjectRef() = default;
    ~KSObjectRef() override;
    // The card that holds the reference; its stack resolves the id.
    void setparent(KSObject* card) { parent = card; }
    KSObject* getparent() const { return parent; }
    // The object, found through the stack the first time and kept; an id
    // no control has gives null and is looked up again on the next call.
    KSObject* getref();
    // The object when it has been found, without looking for it.
    KSObject* peekref() const { return object; }
    void setref(KSObject* o);
    void clearref() { object = nullptr; }
    uint32_t getid() const { return id; }
    void setid(uint32_t i);
    // The reference's place in its card's index (refindex.h), or null.
    KSRefPlace* getplace() const { return place; }
    // The record: tag 7 and the id; load reads the id after the tag.
    KSIOStatus save(KSStream& stream);
    KSIOStatus load(KSStream& stream);

private:
    friend class KSRefIndex;
    uint32_t id = 0;
    KSObject* object = nullptr;
    KSObject* parent = nullptr;
    KSRefPlace* place = nullptr;
};

// The stack: a window of cards with their controls, and the substacks,
// audio and video clips it holds.
#pragma once

#include "object/object.h"

class KSCard;

// The number of stacks open in windows.
uint32_t ksopenstackcount();

class KSStack : public KSObject {
public:
    KSStack();
    ~KSStack() override;
    uint32_t gettype() const override { return OT_STACK; }
    const char* gettypestring() const override { return "stack"; }
    KSStack* getstack() override { return this; }
    std::string getlongid() override;
    // Replaces the script and compiles it; false (with a message on standard
    // error) when the script does not compile or has no handler.
    bool setscript(KSString text) override;

    uint32_t newid() { return ++lastid; }
    // The card with that id; 0: the current card.
    KSCard* getcardbyid(uint32_t cardid);
    KSCard* getcurcard() const { return curcard; }
    KSCard* getcards() const { return cards; }
    // Appends a new card (the first becomes the current card).
    KSCard* newcard();
    const std::string& getfilename() const { return filename; }
    void setfilename(KSString f) { filename.assign(f.ptr ? f.ptr : "", f.length); }

private:
    KSCard* cards = nullptr;
    KSCard* curcard = nullptr;
    uint32_t lastid = 1000;
    std::string filename;
};

// The tooltip: a small window of its own that shows the toolTip text of
// the object under the resting pointer, after a delay, for a while.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "object/stack.h"

// How long a shown tip stays, in milliseconds (the delay before it opens
// is the toolTipDelay setting).
constexpr uint32_t KStooltiptime = 5000;

class KSTooltip : public KSStack {
public:
    // Named "Tool Tip", with one card of the template's; neither hears
    // messages.
    KSTooltip();
    ~KSTooltip() override;
    // "internal" opens the tip, anything else closes it.
    void timer(const char* message, KSParameter* params) override;
    // The tip: its background, the text and a one-pixel border.
    void drawcontent(KSContext* dc, KSRectangle& area) override;
    // A new tip text (null: none, which cancels what is pending or shown).
    // The same text object again changes nothing, so that a tip shown once
    // is not opened again for it.
    void settip(const std::string* text);
    // The pointer rests at a point of the screen over an object (a card).
    void mousemove(int16_t x, int16_t y, KSObject* owner);
    // Forgets the owner when it is that object (it is going away).
    void cleartarget(KSObject* o);
    // Cancels what is pending and closes the tip.
    void closetip();
    // Shows the tip now, below the pointer (above it when there is no room).
    void opentip();

    const std::optional<std::string>& gettip() const { return tip; }
    KSObject* getowner() const { return owner; }

private:
    std::optional<std::string> tip;
    const void* tipsource = nullptr;  // which text object the tip came from, for comparison only
    KSFont* font = nullptr;
    int16_t x = 0;
    int16_t y = 0;
    KSObject* owner = nullptr;
};

// The engine's one tooltip, made at start-up (null before and after).
extern KSTooltip* KStooltip;
void kstooltipopen();
void kstooltipclose();

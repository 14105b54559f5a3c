// The magnifier: the control of the "Magnify" palette that shows the image
// in magnify mode enlarged and lets the user paint in it. It holds no
// picture of its own; its drawing and pointer events go to the magnified
// image through the magnify services.
#pragma once

#include <cstdint>

#include "object/control.h"
#include "object/recordtags.h"

class KSMagnify : public KSControl {
public:
    KSMagnify() = default;
    KSMagnify(const KSMagnify& source);
    ~KSMagnify() override;

    uint32_t gettype() const override { return OT_MAGNIFY; }
    uint32_t open() override;
    void close() override;
    // The magnifier never takes the keyboard focus.
    bool kfocusnext(bool) override { return false; }
    bool kfocusprev(bool) override { return false; }
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;

    // Reads the record after its tag byte: the object part only.
    KSIOStatus load(KSStream& stream, const char* version);

private:
    uint16_t cursorset = 0;  // the window's cursor was set for this visit
};

// Registers the magnifier class (type 55, record tag 16).
void ksregistermagnifierclass();

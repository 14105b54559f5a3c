// The colour palette control: the screen's colour palette as a grid of
// cells, one of which the user picks with the browse tool; the picked
// colour is its selectedColor.
#pragma once

#include <cstdint>
#include <vector>

#include "object/control.h"
#include "object/recordtags.h"

class KSStream;

class KSColorPalette : public KSControl {
public:
    KSColorPalette() = default;
    // A copy starts with no colour picked.
    KSColorPalette(const KSColorPalette& other) : KSControl(other) {}
    ~KSColorPalette() override = default;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_COLORS; }
    const char* gettypestring() const override { return "colorPalette"; }
    bool mfocus(int16_t x, int16_t y) override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // The grid for the screen's depth.
    static void gridsize(uint16_t depth, uint16_t& columns, uint16_t& rows);
    uint32_t getselectedpixel() const { return selected; }

private:
    static const KSPropertyTable<KSPropRow<KSColorPalette>>& proprows();
    uint32_t toolof();

    uint32_t selected = 0;  // the pixel of the picked colour
};

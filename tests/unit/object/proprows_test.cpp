#include <gtest/gtest.h>

#include <string>

#include "object/propertytable.h"
#include "script/rectangles.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "script/property.h"
#include "../enginefixture.h"

namespace {

// The least a class needs for its rows: the object's flags, whether it is
// open, and a redraw the test counts.
struct Kept {
    uint32_t flags = 0;
    uint8_t extra = 0;
    bool on = false;
    uint16_t bits16 = 0;
    uint32_t bits32 = 0;
    int16_t small = 0;
    int32_t big = 0;
    uint32_t count = 0;
    uint8_t choice = 0;
    int redraws = 0;
    KSRectangle rect{};

    bool getflag(uint32_t b) const { return flags & b; }
    void setflag(bool v, uint32_t b) { flags = v ? flags | b : flags & ~b; }
    bool getextraflag(uint8_t b) const { return extra & b; }
    void setextraflag(bool v, uint8_t b) { extra = uint8_t(v ? extra | b : extra & ~b); }
    bool getopened() const { return true; }
    const KSRectangle& getrect() const { return rect; }
    void redraw(const KSRectangle&) { redraws++; }

    static const KSPropertyTable<KSPropRow<Kept>>& rows();
};

constexpr const char* shapes[] = {"round", "square", "star", nullptr};

const KSPropertyTable<KSPropRow<Kept>>& Kept::rows() {
    using R = KSPropRow<Kept>;
    static constexpr R rows[] = {
        R::boolean(P_VISIBLE, &Kept::on),
        R::memberbits(P_LOOPING, &Kept::bits16, uint16_t(0x4)),
        R::memberbits(P_SHOW_BADGE, &Kept::bits32, uint32_t(0x10000), PO_NEGATE),
        R::i16(P_X_HOT, &Kept::small, EE_IMAGE_XHOT).range(-10, 10),
        R::i16(P_Y_HOT, &Kept::small, EE_IMAGE_YHOT).range(-10, 10).with(PO_REFUSE_OUTSIDE),
        R::i32(P_ANGLE, &Kept::big),
        R::u32(P_CURRENT_TIME, &Kept::count),
        R::choice(P_STYLE, &Kept::choice, shapes, EE_OBJECT_NUMBER),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

class PropRows : public EngineTest {
protected:
    std::string get(uint32_t which) {
        KSExecContext ep;
        KSPropCall c{0, which, ep, KSString(), KSString(), false};
        if (!ksgetproprow(kept, *Kept::rows().find(which), c)) return "<failed>";
        return ep.gettext().str();
    }
    bool set(uint32_t which, const std::string& v) {
        KSExecContext ep;
        ep.copysvalue(KSString(v));
        KSPropCall c{0, which, ep, KSString(), KSString(), false};
        return kswriteproprow(kept, *Kept::rows().find(which), c);
    }
    Kept kept;
};

// Each kind: a value written reads back as kept (clamped where the row
// clamps), and a value of the wrong sort fails and changes nothing.
TEST_F(PropRows, KindsReadBackWhatTheyKeep) {
    struct Case {
        uint32_t which;
        const char* written;
        bool ok;
        const char* read;
    } cases[] = {
        {P_VISIBLE, "true", true, "true"},
        {P_VISIBLE, "maybe", false, "true"},
        {P_LOOPING, "true", true, "true"},
        {P_LOOPING, "false", true, "false"},
        {P_SHOW_BADGE, "false", true, "false"},
        {P_SHOW_BADGE, "true", true, "true"},
        {P_X_HOT, "7", true, "7"},
        {P_X_HOT, "-300", true, "-10"},      // clamped
        {P_X_HOT, "x", false, "-10"},
        {P_Y_HOT, "11", false, "-10"},       // refused outside, shares the member
        {P_ANGLE, "-2000000", true, "-2000000"},
        {P_CURRENT_TIME, "4000000000", true, "4000000000"},
        {P_CURRENT_TIME, "many", false, "4000000000"},
        {P_STYLE, "STAR", true, "star"},     // a word in any case
        {P_STYLE, "circle", false, "star"},
        {P_STYLE, "round", true, "round"},
    };
    for (const Case& c : cases) {
        KSeerror->clear();
        EXPECT_EQ(set(c.which, c.written), c.ok) << c.which << " " << c.written;
        EXPECT_EQ(get(c.which), c.read) << c.which << " " << c.written;
    }
    // The negated bit is clear while the property reads true.
    EXPECT_EQ(kept.bits32 & 0x10000u, 0u);
    EXPECT_EQ(kept.bits16 & 0x4u, 0u);
}

// A write redraws only when what is kept changed.
TEST_F(PropRows, RedrawOnlyOnAChange) {
    ASSERT_TRUE(set(P_STYLE, "square"));
    ASSERT_TRUE(set(P_STYLE, "square"));
    ASSERT_TRUE(set(P_LOOPING, "true"));
    ASSERT_TRUE(set(P_LOOPING, "true"));
    EXPECT_EQ(kept.redraws, 2);
}

} // namespace

/*
 * Checks that a movie effect can be found from text, either a Base64 description or the bare type
 * SMPT with a direction. The helpers build a description's binary form length by length, so that a
 * case can spoil one piece before it is encoded. The fixture installs the media services first and
 * skips the tests when the smptealpha element is absent.
 */
#include "object/movieeffects.h"

#include <gtest/gtest.h>

#include <string>

#include "object/globalproperties.h"
#include "host/gstlibrary.h"
#include "platform/media.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {

// The most significant byte comes first, so be32(12) gives the bytes 0, 0, 0, 12.
std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

// The length counts the eight bytes of length and type as well as the data: atom("what", "smpt")
// starts with 12 and is 12 bytes long.
std::string atom(const char* type, const std::string& data) { return be32(uint32_t(8 + data.size())) + type + data; }

std::string encode(const std::string& bytes) {
    KSExecContext ctx;
    // The size is passed explicitly because the lengths contain zero bytes, which would end a C
    // string early.
    ctx.copysvalue(KSString(bytes.data(), uint32_t(bytes.size())));
    ksbase64encode(ctx);
    return ctx.getstring();
}

class MovieEffects : public ::testing::Test {
protected:
    void SetUp() override {
        ksinstallmediaservices();
        if (!ksgsthaselement("smptealpha")) GTEST_SKIP() << "GStreamer's smpte plug-in is not installed";
    }
};

// The names listed, one a line, and the description answer effect gives
// naming its wipe again.
TEST_F(MovieEffects, NamesAndDescriptionsFindTheirWipes) {
    const std::vector<KSMediaEffect>& effects = ksmovieeffects();
    std::string names = ksmovieeffectnames();
    EXPECT_EQ(names.substr(0, names.find('\n')), effects.front().name);
    for (const KSMediaEffect& e : effects) {
        uint32_t id = 0;
        bool reversed = true;
        std::string description = ksmovieeffectdescription(e);
        EXPECT_EQ(description.find('\n'), std::string::npos) << e.name;
        EXPECT_TRUE(ksmovieeffectfind(description, 0, id, reversed)) << e.name;
        EXPECT_EQ(id, e.id) << e.name;
        EXPECT_FALSE(reversed) << e.name;
    }
    // This switch is global, so it is turned off again below. The checks between are EXPECTs,
    // which carry on after a failure and so reach that line.
    KSdontuseqt = true;
    EXPECT_TRUE(ksmovieeffects().empty());
    EXPECT_EQ(ksmovieeffectnames(), "");
    KSdontuseqt = false;
}

// Descriptions are read with every length checked: a broken one names no
// effect.
TEST_F(MovieEffects, BrokenDescriptionsNameNothing) {
    const std::string whatsmpt = atom("what", "smpt");
    const std::string wipe1 = atom("wpID", be32(1));
    // The block's length includes its own eight-byte heading: two 12-byte atoms make 32, the
    // number written by hand in the case without "qtfx".
    auto block = [](const std::string& atoms) { return be32(uint32_t(atoms.size() + 8)) + "qtfx" + atoms; };
    // A length of 0 is less than an atom's own heading, and a reader stepping by it would never
    // advance; 4000 would carry it past the end.
    const struct {
        const char* what;
        std::string text;
        bool found;
    } cases[] = {
        {"whole", encode(block(whatsmpt + wipe1)), true},
        {"a short tail is left alone", encode(block(whatsmpt + wipe1) + "abc"), true},
        {"no qtfx", encode(be32(32) + "qtfy" + whatsmpt + wipe1), false},
        {"only the heading", encode(block("")), false},
        {"an atom of length 0", encode(block(be32(0) + "what" + "smpt" + wipe1)), false},
        {"an atom longer than the block", encode(block(whatsmpt + be32(4000) + "wpID" + be32(1))), false},
        {"another effect type", encode(block(atom("what", "dslv") + wipe1)), false},
        {"no wipe number", encode(block(whatsmpt)), false},
        {"a wipe number too short", encode(block(whatsmpt + atom("wpID", "ab"))), false},
        {"a wipe the framework lacks", encode(block(whatsmpt + atom("wpID", be32(9999)))), false},
        {"not Base64 of anything", "hello there", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        uint32_t id = 0;
        bool reversed = false;
        EXPECT_EQ(ksmovieeffectfind(c.text, 0, id, reversed), c.found) << c.what;
    }
}

// The wipes' bare type takes its wipe and way from the direction.
TEST_F(MovieEffects, TheTypeTakesItsWipeFromTheDirection) {
    // Opposite directions share a wipe and differ only in the reversed flag: VE_DOWN is wipe 2
    // forwards, VE_UP is wipe 2 backwards.
    const struct {
        uint32_t direction;
        uint32_t id;
        bool reversed;
    } cases[] = {{0, 1, false},      {VE_RIGHT, 1, false}, {VE_LEFT, 1, true}, {VE_DOWN, 2, false},
                 {VE_UP, 2, true},   {VE_OPEN, 101, false}, {VE_CLOSE, 101, true}};
    for (const auto& c : cases) {
        uint32_t id = 0;
        // Starting from the opposite value makes the check fail if the lookup leaves the flag
        // unset.
        bool reversed = !c.reversed;
        EXPECT_TRUE(ksmovieeffectfind("SMPT", c.direction, id, reversed)) << c.direction;
        EXPECT_EQ(id, c.id) << c.direction;
        EXPECT_EQ(reversed, c.reversed) << c.direction;
    }
}

}  // namespace

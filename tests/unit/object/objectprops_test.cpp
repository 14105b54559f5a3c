/*
 * Reads and writes object properties by number through getprop and setprop, then checks the text
 * that comes back, the stored fields, the flags and the error list. The fixture hangs a button
 * under a card of a new stack and puts a counting screen in KSscreen, so redraws and pixels
 * allocated or freed can be compared with exact numbers. The helpers get and set use a new
 * KSExecContext for each call, so no value carries over, while error lines pile up in KSeerror
 * until it is cleared. The last two tests split array keys and parse text styles instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/commands.h"
#include "controls/audioclip.h"
#include "object/card.h"
#include "object/colors.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/textattrs.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/property.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// An object of any type with an inset, whose fields the tests may read.
class PropObject : public KSObject {
public:
    // The defaults give a button without an inset. The fixture asks for an inset of 2, and the
    // numbers in the rectangle test depend on it.
    explicit PropObject(uint32_t t = OT_BUTTON, uint16_t i = 0) : type(t), inset(i) {}
    uint32_t gettype() const override { return type; }
    const char* gettypestring() const override { return "button"; }
    uint16_t getinset() override { return inset; }
    void redraw(const KSRectangle&) override { redraws++; }
    void setrectangle(const KSRectangle& r) { rect = r; }
    void setopen(uint8_t n) { opened = n; }
    uint8_t getborderwidth() const { return borderwidth; }
    uint32_t type;
    uint16_t inset;
    int redraws = 0;
};

// Hands out pixels, and reads the colour of pixel 0x10203 back as 1,2,3.
class PixelScreen : public KSScreenBase {
public:
    // The top byte 0xAB lies above the 24 bits that a pixel property reports. The first pixel is
    // 0xAB000001, so a read that forgot the mask would not give 1.
    void alloccolor(KSColor& c, bool) override { c.pixel = 0xAB000000u | uint32_t(++allocated); }
    void freecolor(KSColor&) override { freed++; }
    // Multiplying by 257 widens a channel from 8 to 16 bits by repeating its byte: 0x02 becomes
    // 0x0202 and 0xFF becomes 0xFFFF.
    void querycolor(KSColor& c) override {
        c.red = uint16_t(((c.pixel >> 16) & 0xFF) * 257);
        c.green = uint16_t(((c.pixel >> 8) & 0xFF) * 257);
        c.blue = uint16_t((c.pixel & 0xFF) * 257);
    }
    int allocated = 0;
    int freed = 0;
};

class ObjectProps : public EngineTest {
protected:
    void SetUp() override {
        // KSscreen is global and the new screen is a member of the fixture, so the old pointer
        // must come back in TearDown or it would be left pointing at a destroyed object.
        oldscreen = KSscreen;
        KSscreen = &screen;
        stack = new KSStack();
        stack->setname(KSString("props"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        object = new PropObject(OT_BUTTON, 2);
        // The parent link is what the id tests follow from the button to its card. The fixture
        // keeps the button itself and deletes it in TearDown.
        object->setparent(card);
        object->setid(1005);
        KSdefaultstack = KSstaticstack = stack;
    }
    void TearDown() override {
        // Deleted while KSscreen is still the fixture's screen, so anything the destructor asks of
        // the screen reaches the one the object was used with.
        delete object;
        KSscreen = oldscreen;
        KSobjecthooks = KSObjectHooks();
    }
    // A refused read gives "<failed>", which keeps it apart from a property that is merely empty.
    std::string get(KSObject* o, uint32_t which, bool effective = false) {
        KSExecContext ep;
        if (!o->getprop(0, which, ep, KSString(), effective)) return "<failed>";
        return ep.gettext().str();
    }
    // The value goes in as text, so parsing it is part of what is tested. The answer is setprop's
    // own, and the reason for a refusal is left for errors().
    bool set(KSObject* o, uint32_t which, const std::string& value, bool effective = false) {
        KSExecContext ep;
        ep.copysvalue(KSString(value));
        return o->setprop(0, which, ep, KSString(), KSString(), effective);
    }
    std::string errors() { return KSeerror->getsvalue().str(); }

    PixelScreen screen;
    KSScreenBase* oldscreen = nullptr;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    PropObject* object = nullptr;
};

TEST_F(ObjectProps, PlainRectangleLeavesOutTheInsetEffectiveIsStored) {
    object->setrectangle(KSRectangle{10, 20, 30, 40});
    // The stored rectangle is x, y, width, height and the property is left, top, right, bottom:
    // 10+30 gives 40 and 20+40 gives 60.
    EXPECT_EQ(get(object, 218, true), "10,20,40,60");
    EXPECT_EQ(get(object, 218), "12,22,38,58");
    // The plain width loses the inset on both sides: 30 - 2*2 = 26.
    EXPECT_EQ(get(object, 228), "26");
    EXPECT_EQ(get(object, 213), "25,40");  // the centre is the same either way
    // A plain set is grown back by the inset, an effective one is stored.
    EXPECT_TRUE(set(object, 218, "0,0,100,50"));
    EXPECT_EQ(get(object, 218, true), "-2,-2,102,52");
    EXPECT_TRUE(set(object, 218, "0,0,100,50", true));
    EXPECT_EQ(get(object, 218, true), "0,0,100,50");
}

TEST_F(ObjectProps, RedrawOnlyWhenOpenAndChanged) {
    object->setrectangle(KSRectangle{0, 0, 10, 10});
    // Sets the open count directly and runs no opening code, so the redraws counted below come
    // from the property writes alone.
    object->setopen(1);
    EXPECT_TRUE(set(object, 218, "0,0,10,10", true));
    EXPECT_TRUE(set(object, 214, "false"));  // lockLoc is clear already
    EXPECT_TRUE(set(object, 179, "7"));       // the alternate id draws nothing
    EXPECT_TRUE(set(object, 229, "2"));       // the border width is 2 already
    // Checked before the real changes, so that a redraw caused by one of the four writes without
    // visible effect can't be hidden in the later total.
    EXPECT_EQ(object->redraws, 0);
    EXPECT_TRUE(set(object, 218, "5,5,20,20", true));
    EXPECT_TRUE(set(object, 222, "false"));
    EXPECT_EQ(object->redraws, 2);
    object->setopen(0);
}

TEST_F(ObjectProps, ColourChannelsAndPatternIdsAsStored) {
    EXPECT_TRUE(set(object, 193, "255,0,0"));
    uint16_t pos;
    ASSERT_TRUE(object->getcindex(CR_FOREGROUND, pos));
    // Text channels run to 255 and stored ones to 0xFFFF, so 255 has to arrive as 0xFFFF and be
    // scaled down again on reading.
    EXPECT_EQ(object->getcolors()[pos].red, 0xFFFF);
    EXPECT_EQ(object->getcolors()[pos].green, 0);
    EXPECT_EQ(get(object, 193), "255,0,0");
    EXPECT_TRUE(set(object, 202, "5"));
    ASSERT_TRUE(object->getpindex(CR_FOREGROUND, pos));
    // The stored number is 136 above the one in the text (5 + 136 = 141), and the read at the end
    // takes the 136 off again.
    EXPECT_EQ(object->getpatterns()[pos], 141u);
    EXPECT_FALSE(object->getcindex(CR_FOREGROUND, pos));  // the pattern replaced the colour
    EXPECT_EQ(get(object, 202), "5");
}

TEST_F(ObjectProps, BadColourLeavesTheRoleAlone) {
    EXPECT_TRUE(set(object, 194, "red"));
    EXPECT_FALSE(set(object, 194, "not a colour"));
    // Compared before the next bad write, because each refusal would add another line to the list.
    EXPECT_EQ(errors(), "343,0,0,not a colour");
    EXPECT_EQ(get(object, 194), "red");
    // This role never had a colour, so the refused write must not leave an entry behind for it.
    EXPECT_FALSE(set(object, 195, "not a colour"));
    uint16_t pos;
    EXPECT_FALSE(object->getcindex(CR_HILITE, pos));
}

TEST_F(ObjectProps, ColoursOfAnOpenObjectAreAllocatedAndFreed) {
    object->setopen(1);
    EXPECT_TRUE(set(object, 193, "red"));
    EXPECT_EQ(screen.allocated, 1);
    EXPECT_EQ(get(object, 185), std::to_string(0x000001));  // the pixel's low 24 bits
    // Replacing a colour takes a new pixel and gives the old one back: two allocated, one freed.
    // Clearing it with empty text then frees the second.
    EXPECT_TRUE(set(object, 193, "blue"));
    EXPECT_EQ(screen.allocated, 2);
    EXPECT_EQ(screen.freed, 1);
    EXPECT_TRUE(set(object, 193, ""));
    EXPECT_EQ(screen.freed, 2);
    object->setopen(0);
}

// The flags whose writes do more than keep the bit: the keyboard focus they
// take away (even when the flag was already so), and a redraw only when the
// value changed.
TEST_F(ObjectProps, FlagWritesTriggerTheirEffects) {
    // Each row gives a write, the flags before it and what must hold after it. P_ENABLED and
    // P_INVISIBLE are the inverse of their flags: writing "false" to P_ENABLED on a disabled
    // object leaves F_DISABLED set, draws nothing, and still takes the focus away.
    struct Case {
        uint32_t which;
        const char* value;
        uint32_t flagsbefore;
        bool ok;
        uint32_t flagsafter;
        bool keepsfocus;
        int redraws;
    } cases[] = {
        {P_DISABLED, "true", 0, true, F_DISABLED, false, 1},
        {P_ENABLED, "false", F_DISABLED, true, F_DISABLED, false, 0},
        {P_ENABLED, "true", F_DISABLED, true, 0, true, 1},
        {P_INVISIBLE, "true", F_VISIBLE, true, 0, false, 1},
        {P_VISIBLE, "true", F_VISIBLE, true, F_VISIBLE, true, 0},
        {P_VISIBLE, "maybe", F_VISIBLE, false, F_VISIBLE, true, 0},
        {P_TRAVERSAL_ON, "false", 0, true, 0, false, 0},
        {P_TRAVERSAL_ON, "true", 0, true, F_TRAVERSAL_ON, true, 1},
    };
    // Only these three flags are reset and compared, so other flags the object carries don't
    // disturb the rows.
    constexpr uint32_t watched = F_DISABLED | F_VISIBLE | F_TRAVERSAL_ON;
    object->setopen(1);
    for (const Case& c : cases) {
        KSeerror->clear();
        object->setflag(false, watched);
        object->setflag(true, c.flagsbefore);
        // The focus is given back for every row, since an earlier row may have taken it. The
        // redraw count is zeroed last, after the preparations.
        object->setstate(true, CS_KFOCUSED);
        object->redraws = 0;
        EXPECT_EQ(set(object, c.which, c.value), c.ok) << c.which << " " << c.value;
        EXPECT_EQ(object->getflags() & watched, c.flagsafter) << c.which << " " << c.value;
        EXPECT_EQ(object->getstate(CS_KFOCUSED), c.keepsfocus) << c.which << " " << c.value;
        EXPECT_EQ(object->redraws, c.redraws) << c.which << " " << c.value;
        if (!c.ok) {
            EXPECT_EQ(errors(), "352,0,0,maybe");
        }
    }
    object->setopen(0);
}

// A card has no lock, look or focus of its own, and its rectangle comes
// from its window: those are refused, the rectangle on writes only.
TEST_F(ObjectProps, CardsRefuseTheirWindowsProperties) {
    for (uint32_t which : {P_LOCK_LOC, P_VISIBLE, P_DISABLED, P_TOOLTIP, P_TRAVERSAL_ON}) {
        KSeerror->clear();
        EXPECT_EQ(get(card, which), "<failed>") << which;
        EXPECT_FALSE(set(card, which, "true")) << which;
        // Two lines, because the refused read and the refused write each report 361.
        EXPECT_EQ(errors(), "361,0,0\n361,0,0") << which;
    }
    for (uint32_t which : {P_RECT, P_LEFT, P_WIDTH, P_LOCATION}) {
        KSeerror->clear();
        EXPECT_NE(get(card, which), "<failed>") << which;
        EXPECT_FALSE(set(card, which, "1,1,2,2")) << which;
        // A single line here shows that the read added no error and only the write was refused.
        EXPECT_EQ(errors(), "361,0,0") << which;
    }
}

TEST_F(ObjectProps, PixelsSetTheColourFromTheScreen) {
    EXPECT_EQ(get(object, 185), "");
    // The pixel is passed as decimal text, 66051 for 0x010203. The screen's querycolor splits it
    // into channels, which read back as 1,2,3.
    EXPECT_TRUE(set(object, 185, std::to_string(0x010203)));
    EXPECT_EQ(get(object, 193), "1,2,3");
    EXPECT_FALSE(set(object, 186, "pink"));
    EXPECT_NE(errors().find("358,0,0,pink"), std::string::npos);
}

TEST_F(ObjectProps, UnknownPropertiesFail) {
    EXPECT_EQ(get(object, 122), "<failed>");
    EXPECT_EQ(get(object, 446), "<failed>");
    EXPECT_FALSE(set(object, 180, "1"));  // the number is read only
    // The lines stand in the order of the calls: one 348 for each unknown property read, then 361
    // for the write to the read-only number.
    EXPECT_EQ(errors(), "348,0,0\n348,0,0\n361,0,0");
}

TEST_F(ObjectProps, SetspropAndBorderWidth) {
    EXPECT_TRUE(object->setsprop(229, KSString("7")));
    EXPECT_EQ(object->getborderwidth(), 7);
    EXPECT_EQ(get(object, 123), "7");
    // A width the record cannot hold is refused, the old one kept.
    EXPECT_FALSE(object->setsprop(229, KSString("1000")));
    EXPECT_EQ(object->getborderwidth(), 7);
    EXPECT_TRUE(object->setsprop(229, KSString("255")));
    EXPECT_EQ(object->getborderwidth(), 255);
}

TEST_F(ObjectProps, LongIdOfTheTemplateAndOfAControl) {
    // Without a parent the object counts as a template, and its long id names that instead of a
    // number.
    PropObject orphan;
    EXPECT_EQ(get(&orphan, 178), "the templateButton");
    std::string longid = get(object, 178);
    // Only the beginning is compared, because the test doesn't choose the card's id. rfind with
    // position 0 matches at the start or not at all.
    EXPECT_EQ(longid.rfind("button id 1005 of card id ", 0), 0u) << longid;
}

TEST_F(ObjectProps, HcAddressingNamesCardAndBackgroundObjects) {
    stack->setflag(true, F_HC_ADDRESSING);
    EXPECT_EQ(get(object, 177), "card button id 1005");
    PropObject inner;
    PropObject group(OT_GROUP);
    // Having a group as parent is what turns the prefix from "card" into "bkgnd".
    inner.setparent(&group);
    inner.setid(7);
    EXPECT_EQ(get(&inner, 177), "bkgnd button id 7");
    stack->setflag(false, F_HC_ADDRESSING);
    EXPECT_EQ(get(object, 177), "button id 1005");
}

TEST_F(ObjectProps, PropertiesOfAnAudioClipHaveItsFiveKeys) {
    KSAudioClip clip;
    clip.setparent(stack);
    KSExecContext ep;
    ASSERT_TRUE(clip.getprop(0, P_PROPERTIES, ep, KSString(), false));
    KSVariable v;
    v.value = ep.value;
    KSExecContext keys;
    v.getkeys(keys);
    std::string k = keys.gettext().str();
    // The keys are separated by newlines with none at the end, so five keys make four. The loop
    // below then checks which five they are.
    EXPECT_EQ(std::count(k.begin(), k.end(), '\n'), 4) << k;
    for (const char* name : {"altID", "id", "name", "playLoudness", "size"})
        EXPECT_NE(v.findelement(KSString(name), true, false), nullptr) << name;
}

TEST_F(ObjectProps, SplitPropSetsMovesBracketedKeys) {
    KSVariable a;
    a.makearray(8);
    // With true as its last argument findelement creates a missing element, so the result can be
    // used at once. The checks below pass false, and a missing key gives null.
    auto put = [&a](const char* key, const char* value) {
        a.findelement(KSString(key), true, true)->value.settext(KSString(value));
    };
    put("plain", "1");
    put("Colours[fore]", "red");
    put("colours[back]", "blue");
    // A bracket that is never closed doesn't make a set, so this key must stay in the array beside
    // "plain".
    put("odd[", "2");
    KSVariable* chain = nullptr;
    a.splitpropsets(chain);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->next, nullptr);  // both keys went into one set
    EXPECT_TRUE(chain->name.equalsnocase(KSString("colours")));
    EXPECT_EQ(chain->getnelements(), 2u);
    EXPECT_EQ(a.getnelements(), 2u);
    EXPECT_NE(a.findelement(KSString("odd["), true, false), nullptr);
    // The split hands the new sets over to the caller, who has to delete them.
    delete chain;
}

TEST(TextAttrs, StyleWordsParseAndReadBack) {
    // This test runs without the fixture, so it brings its own error lists to receive what parse
    // reports.
    ErrorLists lists;
    uint32_t flags = 0;
    std::string font;
    uint16_t height = 0, size = 0, style = 0;
    EXPECT_TRUE(KSTextAttrs::parse(255, KSString("Bold, Italic"), flags, font, height, size, style));
    EXPECT_EQ(style, 0x157);
    KSExecContext ep;
    KSTextAttrs::unparse(255, ep, flags, font, height, size, style);
    EXPECT_EQ(ep.gettext().str(), "bold,italic");
    // "plain" wipes out the styles named before it, so nothing of "bold" remains.
    EXPECT_TRUE(KSTextAttrs::parse(255, KSString("bold,plain"), flags, font, height, size, style));
    EXPECT_EQ(style, KSTextAttrs::PLAIN);
    EXPECT_TRUE(KSTextAttrs::parse(255, KSString("underline"), flags, font, height, size, style));
    KSTextAttrs::unparse(255, ep, flags, font, height, size, style);
    EXPECT_EQ(ep.gettext().str(), "underline");
    // A space after the comma is accepted, as in the first call, but one before it becomes part of
    // the word and "bold " is no style. The error carries the whole text, not just the bad word.
    EXPECT_FALSE(KSTextAttrs::parse(255, KSString("bold ,italic"), flags, font, height, size, style));
    EXPECT_EQ(lists.eerror.getsvalue().str(), "346,0,0,bold ,italic");
}

} // namespace

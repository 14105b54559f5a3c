// Finding objects by id, name and number across a stack, its family and
// every stack; menu picks through cascades; the stack record while a
// menubar group is scrolled out of sight.
#include <gtest/gtest.h>

#include <string>

#include "controls/button.h"
#include "object/card.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/group.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/keywordids.h"
#include "../enginefixture.h"

namespace {

class StackLookup : public EngineTest {
protected:
    void SetUp() override {
        main = newstack("Main");
        sub1 = substack("Sub1");
        sub2 = substack("Sub2");
        other = newstack("Other");
    }
    KSStack* newstack(const char* sname) {
        auto* s = new KSStack();
        s->setname(KSString(sname));
        KSdispatcher->appendstack(s);
        s->newcard()->resize(400, 300);
        return s;
    }
    KSStack* substack(const char* sname) {
        auto* s = new KSStack();
        s->setname(KSString(sname));
        s->newcard()->resize(400, 300);
        main->appendsubstack(s);
        return s;
    }
    static KSControl* make(uint32_t type, const char* cname, KSObject* owner) {
        KSControl* t = ksnewcontrol(type);
        t->setparent(owner);
        KSControl* c = t->clone(owner, ATTACH_NEW);
        delete t;
        c->setname(KSString(cname));
        return c;
    }
    static bool set(KSObject* o, uint32_t which, const char* value) { return o->setsprop(which, KSString(value)); }

    KSStack* main = nullptr;
    KSStack* sub1 = nullptr;
    KSStack* sub2 = nullptr;
    KSStack* other = nullptr;
};

TEST_F(StackLookup, ObjectsByIdAndName) {
    KSControl* g = make(OT_GROUP, "G", main->getcurcard());
    KSControl* inner = make(OT_BUTTON, "Inner", g);
    KSControl* onsub = make(OT_BUTTON, "OnSub", sub2->getcurcard());
    KSControl* elsewhere = make(OT_FIELD, "Far", other->getcurcard());
    // A button whose name is another one's id.
    KSControl* numbered = make(OT_BUTTON, std::to_string(onsub->getid()).c_str(), main->getcurcard());
    KSCard* later = sub2->newcard();  // the only card with its id

    struct Case {
        KSStack* from;
        uint32_t type;
        std::string name;
        KSObject* want;
    };
    const Case cases[] = {
        {main, OT_BUTTON, std::to_string(inner->getid()), inner},  // inside a group
        {main, OT_CONTROL, "Inner", inner},
        {main, OT_GROUP, "G", g},
        {main, OT_FIELD, "Inner", nullptr},  // the wrong type
        // An id before a name: the button named with that number loses.
        {main, OT_BUTTON, std::to_string(onsub->getid()), onsub},
        {sub1, OT_BUTTON, "OnSub", onsub},  // the family
        {sub1, OT_FIELD, "Far", elsewhere},  // every stack
        {main, OT_FIELD, std::to_string(elsewhere->getid()), elsewhere},
        {main, OT_BUTTON, "0", nullptr},
        {main, OT_BUTTON, "", nullptr},
        {main, OT_BUTTON, "Nothing", nullptr},
        {main, OT_CARD, std::to_string(later->getid()), later},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->getobjname(c.type, KSString(c.name)), c.want)
            << c.from->getname().str() << " " << c.type << " " << c.name;
    EXPECT_EQ(numbered->getname().str(), std::to_string(onsub->getid()));
    EXPECT_EQ(main->findcontrolid(OT_BUTTON, inner->getid()), inner);
    EXPECT_EQ(main->getobjid(OT_BUTTON, 0), nullptr);
    EXPECT_EQ(main->getcard(0), nullptr);
    EXPECT_EQ(sub2->findobjectid(OT_BUTTON, onsub->getid()), onsub);
    EXPECT_EQ(main->findobjectid(OT_FIELD, elsewhere->getid()), nullptr);  // not of the family
}

TEST_F(StackLookup, StacksOfAFamilyByNumberAndAlternateId) {
    struct Case {
        KSStack* from;
        const char* name;
        KSStack* want;
    };
    const Case cases[] = {
        {main, "2", sub2}, {main, "1", sub1}, {main, "3", nullptr}, {main, "0", nullptr},
        {sub1, "2", nullptr},  // a substack has no substacks
        {sub1, "Sub2", sub2}, {sub2, "Main", main},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->findsubstackname(KSString(c.name)), c.want) << c.from->getname().str() << " " << c.name;
    ASSERT_TRUE(set(sub2, P_ALT_ID, "77"));
    EXPECT_EQ(sub1->findstackaltid(77), sub2);
    EXPECT_EQ(other->findstackaltid(77), nullptr);
    EXPECT_EQ(other->getstackaltid(77), sub2);
}

TEST_F(StackLookup, AListedStackFileThatDoesNotLoadFindsNothing) {
    sub1->setstackfiles(KSString("Lost,/nonexistent/lost.ks"));
    EXPECT_EQ(sub1->findstackfile(KSString("Lost")), nullptr);
    EXPECT_FALSE(KSbusy);
    EXPECT_EQ(sub1->findstackfile(KSString("Unlisted")), nullptr);
}

TEST_F(StackLookup, NewIdsCountOnAfterDeletions) {
    KSControl* a = make(OT_BUTTON, "A", main->getcurcard());
    KSControl* b = make(OT_BUTTON, "B", main->getcurcard());
    uint32_t last = b->getid();
    main->getcurcard()->removecontrol(b, false, true);
    main->removecontrol(b);
    delete b;
    main->getcurcard()->removecontrol(a, false, true);
    main->removecontrol(a);
    delete a;
    EXPECT_EQ(main->newid(), last + 1);
    EXPECT_EQ(main->newid(), last + 2);
}

TEST_F(StackLookup, ClipsByIdAndName) {
    auto* clip = new KSObject();
    main->appendaclip(clip);
    clip->setname(KSString("Chime"));
    EXPECT_EQ(clip->getparent(), main);
    EXPECT_EQ(main->findclipid(OT_AUDIO_CLIP, clip->getid()), clip);
    EXPECT_EQ(main->findclipid(OT_VIDEO_CLIP, clip->getid()), nullptr);
    EXPECT_EQ(sub1->getobjname(OT_AUDIO_CLIP, KSString("Chime")), clip);
    EXPECT_EQ(main->findclipname(OT_AUDIO_CLIP, KSString("chime")), clip);
    main->removeaclip(clip);
    EXPECT_EQ(main->findclipid(OT_AUDIO_CLIP, clip->getid()), nullptr);
    delete clip;
}

TEST_F(StackLookup, MenuPickThroughCascades) {
    // A menu bar stack "Bar" with a cascade "Edit" to the menu stack
    // "EditMenu", whose "Copy" has accelerator C; a cascade in "EditMenu"
    // leads back to "Bar".
    KSStack* bar = newstack("Bar");
    KSStack* edit = newstack("EditMenu");
    KSControl* cascade = make(OT_BUTTON, "Edit", bar->getcurcard());
    ASSERT_TRUE(set(cascade, P_MENU_MODE, "cascade"));
    ASSERT_TRUE(set(cascade, P_MENU_NAME, "EditMenu"));
    KSControl* back = make(OT_BUTTON, "Back", edit->getcurcard());
    ASSERT_TRUE(set(back, P_MENU_MODE, "cascade"));
    ASSERT_TRUE(set(back, P_MENU_NAME, "Bar"));
    KSControl* copy = make(OT_BUTTON, "Copy", edit->getcurcard());
    ASSERT_TRUE(set(copy, P_ACCEL_KEY, "C"));

    EXPECT_EQ(bar->menupick('C'), "Edit|Copy");
    EXPECT_EQ(edit->menupick('C'), "Copy");
    // The cycle is not followed again: nothing for a key nobody has.
    EXPECT_EQ(bar->menupick('Q'), "");
    // Under a Unicode font the labels are 16-bit text, and so is the
    // separator between them.
    ASSERT_TRUE(set(bar, P_TEXT_FONT, "helvetica,unicode"));
    const uint16_t bar16 = '|';
    EXPECT_EQ(bar->menupick('C'), "Edit" + std::string(reinterpret_cast<const char*>(&bar16), 2) + "Copy");
    ASSERT_TRUE(set(bar, P_TEXT_FONT, "helvetica"));
    copy->setflag(true, F_DISABLED);
    EXPECT_EQ(bar->menupick('C'), "");
}

TEST_F(StackLookup, AStackWrapsAMenuOfControls) {
    KSStack* menu = newstack("Menu");
    KSControl* ring = nullptr;
    for (int i = 0; i < 3; i++) {
        KSControl* item = ksnewcontrol(OT_BUTTON);
        item->setrect({0, int16_t(i * 20), 100, 20});
        item->appendto(ring);
    }
    EXPECT_TRUE(menu->wrapcontrol(ring, 100, 60));
    EXPECT_FALSE(menu->getflag(F_RESIZABLE));
    EXPECT_EQ(menu->getrect().width, 100);
    EXPECT_EQ(menu->getrect().height, 60);
    KSCard* card = menu->getcurcard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->nextof<KSCard>(), card);  // the only card
    uint32_t n = 0;
    card->count(OT_BUTTON, 0, nullptr, n);
    EXPECT_EQ(n, 3u);
    // Each item has an id of the stack.
    EXPECT_EQ(menu->findcontrolid(OT_BUTTON, ring->getid()), ring);
    // Item 2 sits at 20 to 40: the menu opens with its middle under the
    // pointer; a number without a button keeps the default.
    menu->getbuttonbynumber(2, 7);
    EXPECT_EQ(menu->getmenuitemoffset(), 30);
    menu->getbuttonbynumber(9, 7);
    EXPECT_EQ(menu->getmenuitemoffset(), 7);
}

TEST_F(StackLookup, SavingStoresTheFullHeightAndKeepsTheOneInMemory) {
    KSControl* menubar = make(OT_GROUP, "Menus", main->getcurcard());
    menubar->setrect({0, 0, 400, 22});
    main->setrect({0, 0, 400, 278});
    main->setmenubar(KSString("Menus"));
    main->getcurcard()->open();
    EXPECT_EQ(main->getscroll(), 22);

    KSStream* s = KSStream::memory();
    ASSERT_EQ(main->save(*s), IO_NORMAL);
    ASSERT_EQ(KSIO::write_uint1(0, *s), IO_NORMAL);
    std::string file(s->data().view());
    KSStream::close(s);
    EXPECT_EQ(main->getrect().height, 278);
    // The stack's record, first in the file, holds x 0, y 0, width 400
    // and the card's whole height.
    size_t at = file.find(std::string("\0\0\0\0\x01\x90", 6));
    ASSERT_NE(at, std::string::npos);
    ASSERT_LE(at + 8, file.size());
    EXPECT_EQ(uint8_t(file[at + 6]) * 256 + uint8_t(file[at + 7]), 300);
    KSStream* in = KSStream::fakeopen(KSString(file));
    uint8_t tag = 0;
    ASSERT_EQ(KSIO::read_uint1(tag, *in), IO_NORMAL);
    auto* copy = new KSStack();
    KSdispatcher->appendstack(copy);
    ASSERT_EQ(copy->load(*in, "2.7", tag), IO_NORMAL);
    KSStream::close(in);
    // Read back, the stack leaves the menubar group's rows out again.
    EXPECT_EQ(copy->getrect().height, 278);

    // A stream that fails leaves the height as it was too.
    KSStream* shut = KSStream::fakeopen(KSString("x"));
    EXPECT_NE(main->save(*shut), IO_NORMAL);
    KSStream::close(shut);
    EXPECT_EQ(main->getrect().height, 278);
    main->getcurcard()->close();
}

}  // namespace

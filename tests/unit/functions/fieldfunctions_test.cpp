// The click and mouse functions over a locked field pressed and released
// through the card, as the dispatcher passes a click on: the point lies
// inside a long first word, so the widths of the glyphs do not matter.
#include <memory>
#include <string>

#include "../scriptfixture.h"
#include "field/field.h"
#include "object/card.h"
#include "object/control.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/screen.h"
#include "object/stack.h"

namespace {

class FieldFunctions : public ScriptTest {
protected:
    void SetUp() override {
        saved = KSscreen;
        screen = std::make_unique<KSScreenBase>();
        KSscreen = screen.get();
        stack = new KSStack();
        stack->setname(KSString("clicks"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        stack->makeheadlesswindow();
        KSControl* t = ksnewcontrol(OT_FIELD);
        field = static_cast<KSField*>(t->clone(card, ATTACH_NEW));
        delete t;
        field->setrect({10, 10, 400, 100});
        field->setflag(true, FF_LOCK_TEXT);
        field->settext(KSString("alphabetagammadelta epsilon"));
        // The card is open, as on screen: deleting a control closes it.
        card->open();
        KSdropoffset = 0;
    }
    void TearDown() override {
        card->close();
        KSscreen = saved;
        KSmousestack = nullptr;
        KSbuttonstate = 0;
    }
    void click(int16_t x, int16_t y) {
        KSmousex = KSclickx = x;
        KSmousey = KSclicky = y;
        KSmousestack = stack;
        card->mfocus(x, y);
        KSbuttonstate = 1;
        card->mdown(1);
        KSbuttonstate = 0;
        card->mup(1);
    }
    std::string answer(const char* expr) {
        EXPECT_EQ(run(std::string("put ") + expr), ES_NORMAL) << expr;
        return out;
    }

    KSScreenBase* saved = nullptr;
    std::unique_ptr<KSScreenBase> screen;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSField* field = nullptr;
};

TEST_F(FieldFunctions, AClickInALockedFieldNamesTheWordUnderIt) {
    EXPECT_EQ(answer("the clickChunk"), "");
    click(60, 25);
    EXPECT_EQ(KSclickfield, field);
    const ScriptCase cases[] = {
        {"the clickLoc", "60,25\n"},
        {"the clickField", "field 1\n"},
        {"the clickLine", "line 1 of field 1\n"},
        {"the clickText", "alphabetagammadelta\n"},
        {"the clickChunk", "char 1 to 19 of field 1\n"},
        {"the number of chars of the clickChar", "1\n"},
        {"word 1 to 3 of the clickCharChunk = \"char\" && word 4 of the clickCharChunk && \"to\"", "true\n"},
        {"the mouseText", "alphabetagammadelta\n"},
        {"the mouseChunk", "char 1 to 19 of field 1\n"},
        {"the mouseLine", "line 1 of field 1\n"},
        {"the number of chars of the mouseChar", "1\n"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(answer(c.script), c.output) << c.script;
    // Under hcAddressing a field lying on a card is a card field.
    stack->setflag(true, F_HC_ADDRESSING);
    EXPECT_EQ(answer("the clickField"), "card field 1\n");
    EXPECT_EQ(answer("the clickChunk"), "char 1 to 19 of card field 1\n");
    stack->setflag(false, F_HC_ADDRESSING);
    // The pointer off the field: the mouse functions have no field.
    card->mfocus(300, 250);
    EXPECT_EQ(answer("the mouseText & the mouseChunk"), "");
}

TEST_F(FieldFunctions, AClosedFieldAnswersNothing) {
    click(60, 25);
    field->close();
    EXPECT_EQ(answer("the clickText & the clickField & the clickChunk"), "");
    field->open();
}

TEST_F(FieldFunctions, TheDropChunkIsTheEmptyRangeAtTheDropOffset) {
    EXPECT_EQ(answer("the dropChunk"), "");
    KSdropfield = field;
    const struct {
        uint32_t offset;
        const char* chunk;
    } cases[] = {
        {0, "char 1 to 0 of field 1\n"},
        {5, "char 6 to 5 of field 1\n"},
        {27, "char 28 to 27 of field 1\n"},
        {900, "char 28 to 27 of field 1\n"},  // past the text: its end
    };
    for (const auto& c : cases) {
        KSdropoffset = c.offset;
        EXPECT_EQ(answer("the dropChunk"), c.chunk) << c.offset;
    }
    KSdropfield = nullptr;
}

TEST_F(FieldFunctions, DeletedObjectsLeaveNothingToName) {
    click(60, 25);
    ASSERT_EQ(run("select char 1 to 5 of field 1"), ES_NORMAL);
    KSControl* t = ksnewcontrol(OT_IMAGE);
    KSObject* image = t->clone(card, ATTACH_NEW);
    delete t;
    KSactiveimage = image;
    KSdropfield = field;
    EXPECT_EQ(answer("the selectedImage && the clickField && the selectedField && the dropChunk"),
              "image 1 field 1 field 1 char 1 to 0 of field 1\n");
    // Deleted, the field and the image are held for undo; then freed.
    ASSERT_EQ(run("delete field 1\ndelete image 1"), ES_NORMAL);
    EXPECT_EQ(answer("the selectedImage & the clickField & the selectedField & the dropChunk & the clickText"), "");
    field = nullptr;
    ksfreedeleted();
    EXPECT_EQ(KSactiveimage, nullptr);
    EXPECT_EQ(KSclickfield, nullptr);
}

}  // namespace

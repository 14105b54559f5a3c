// The display functions over screens with other display lists than the one
// a script run has, and the parse forms of the screen, font, stack and
// interaction-state functions with their parse errors.
#include <vector>

#include "../scriptfixture.h"
#include "object/font.h"
#include "object/screen.h"

namespace {

// A screen whose display list the test sets.
class DisplayScreen : public KSScreenBase {
public:
    uint32_t getdisplays(const KSDisplay*& out) override {
        out = list.empty() ? nullptr : list.data();
        return uint32_t(list.size());
    }
    uint16_t getdepth() override { return 24; }
    uint16_t getscreentype() override { return type; }

    std::vector<KSDisplay> list;
    uint16_t type = 4;
};

class ScreenFunctions : public ScriptTest {
protected:
    void SetUp() override {
        previous = KSscreen;
        KSscreen = &screen;
    }
    void TearDown() override { KSscreen = previous; }

    DisplayScreen screen;
    KSScreenBase* previous = nullptr;
};

TEST_F(ScreenFunctions, TwoDisplaysMainFirst) {
    screen.list = {{0, {0, 0, 1440, 900}, {0, 22, 1440, 850}}, {1, {1440, 0, 1120, 1024}, {1440, 0, 1120, 1000}}};
    const ScriptCase cases[] = {
        {"put the screenLoc", "720,450\n"},
        {"put the screenRect", "0,0,1440,900\n"},
        {"put the screenRects", "0,0,1440,900\n1440,0,2560,1024\n"},
        {"put the working screenRect", "0,22,1440,872\n"},
        {"put the working screenRects", "0,22,1440,872\n1440,0,2560,1000\n"},
        {"put the screenDepth && the screenColors && the screenType", "24 16777216 TrueColor\n"},
    };
    check(cases);
}

// A screen without a display answers empty rather than reading a display
// that is not there.
TEST_F(ScreenFunctions, NoDisplayGivesEmptyAnswers) {
    const ScriptCase cases[] = {
        {"put \"[\" & the screenLoc & \"|\" & the screenRect & \"|\" & the screenRects & \"]\"", "[||]\n"},
        {"put \"[\" & the working screenRect & \"|\" & the working screenRects & \"]\"", "[|]\n"},
    };
    check(cases);
}

// A type code the table does not name gives empty, not a value left over
// from before.
TEST_F(ScreenFunctions, UnnamedScreenTypeLeavesTheValue) {
    screen.type = 9;
    const ScriptCase cases[] = {{"put \"kept\" into x\nput the screenType into y\nput (y is empty) && x", "true kept\n"}};
    check(cases);
}

// fontLanguage names the charset the font system gives for the family.
TEST_F(ScreenFunctions, FontLanguageNamesTheFontsCharset) {
    KSFontServices saved = KSfontservices;
    KSfontservices.charset = [](const std::string& name) -> uint8_t {
        return name == "Mincho" ? 2 : name == "Song" ? 13 : name == "Nask" ? 5 : 0;
    };
    const ScriptCase cases[] = {
        {"put fontLanguage(\"Mincho\") && the fontLanguage of \"Song\" && fontLanguage(\"Nask\")",
         "Japanese SimpleChinese Arabic\n"},
        {"put fontLanguage(\"Anything\")", "ANSI\n"},
    };
    check(cases);
    KSfontservices = saved;
}

using FunctionParses = ScriptTest;

TEST_F(FunctionParses, ScreenAndInputForms) {
    const ScriptCase cases[] = {
        {"get the exists of stack \"none\"; put it && exists(stack \"none\")", "false false\n"},
        {"put fontStyles(\"a\", 1) = fontStyles(\"b\", 2)", "true\n"},
        {"put the fontSizes of \"DejaVu\" & \"x\" = fontSizes(\"DejaVu\") & \"x\"", "true\n"},
        {"put the mouse && mouse() && (the topStack = topStack())", "up up true\n"},
        {"put the globalLoc of \"1,2\" && localLoc(\"3,4\")", "1,2 3,4\n"},
        {"put the selectedButton of bg family 1 & \"x\"", "x\n"},
    };
    check(cases);
    const FailCase fails[] = {
        {"get exists()", 142},
        {"get exists(card 1", 125},
        {"get the exists", 124},
        {"get fontNames(1, 2)", 137},
        {"get fontSizes()", 138},
        {"get the fontLanguage", 123},
        {"get fontStyles(\"a\")", 139},
        {"get the fontStyles of \"a\"", 139},
        {"get topStack(1, 2)", 421},
        {"get the flushEvents", 135},
        {"get globalLoc()", 149},
        {"get localLoc(1, 2)", 221},
        {"get mouse(1, 2)", 246},
        {"get intersect button 1, button 2", 124},
        {"get intersect(button 1 button 2)", 202},
        {"get intersect(button 1, button 2", 125},
        {"get within(button 1)", 452},
        {"get within(, \"1,1\")", 451},
        {"get the selectedButton family 1", 123},
        {"get the selectedButton of 1", 367},
        {"get the selectedButton of family", 122},
        {"get the selectedButton of family 1 of", 368},
        {"get screenRect(1)", 141},
    };
    checkfails(fails);
}

}  // namespace

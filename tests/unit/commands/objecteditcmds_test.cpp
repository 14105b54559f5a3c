// The grammar of group, ungroup, place, remove, enable, disable, hilite,
// unhilite, flip, rotate, crop and grab, what each reports when its object
// is missing, and the turn rotate makes of an angle.
#include <cmath>
#include <string>

#include "commands/imagecmds.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// Compiles the commands that edit objects, matches broken forms to their parse errors, and runs
// commands whose object is missing to see whether they fail or do nothing. The script tests work
// without any stack, so every object reference fails to resolve. The angle conversion behind
// rotate is called directly with plain numbers.
class ObjectEditCommands : public ScriptTest {};

TEST_F(ObjectEditCommands, FormsThatParse) {
    // The table includes forms that look doubtful but are accepted: a doubled from in remove, any
    // word in place of scripts after remove all, and crop with or without to. Several commands
    // also work with no object at all.
    const char* forms[] = {
        "group",
        "group button 1",
        "group button 1 and field \"f\" and graphic id 3",
        "ungroup",
        "ungroup group 1",
        "ungroup me",
        "place group 1 onto card 2",
        "place group 1 into this card",
        "remove group 1 from card 2",
        "remove group 1 from from card 2",
        "remove script of me from front",
        "remove the script of button 1 from back",
        "remove script on button 1 from back",
        "remove all scripts from front",
        "remove all things from back",
        "enable button 1",
        "enable button 1 and button 2 and line 3 of button 4",
        "disable line 2 of button \"a\"",
        "hilite me",
        "unhilite button 1",
        "dehilite button 1",
        "flip horizontal",
        "flip up",
        "flip image 1 left",
        "flip img \"x\" vertical",
        "rotate 90",
        "rotate by -45.5",
        "rotate image 1 by x * 2",
        "rotate img 1 90",
        "crop to 1,2,3,4",
        "crop image 1 to x",
        "crop image 1 1,2,3,4",
        "grab me",
        "grab button 1 and button 2",
        "if x then enable button 1 else disable button 1",
    };
    for (const char* f : forms) {
        // The first line gives x a value, since some forms use it as a variable.
        std::string script = "on test\nput 1 into x\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

TEST_F(ObjectEditCommands, ParseErrors) {
    // A closing parenthesis can start neither an object nor an expression, so it tests a malformed
    // operand where the shorter forms test a missing one. After "remove group 1 from" a card is
    // expected, and its absence is reported with the same code as a missing group.
    const FailCase fails[] = {
        {"enable", PE_ENABLE_TARGET},
        {"disable )", PE_ENABLE_TARGET},
        {"hilite button 1 and", PE_ENABLE_TARGET},
        {"dehilite", PE_ENABLE_TARGET},
        {"flip image )", PE_FLIP_IMAGE},
        {"flip", PE_FLIP_DIRECTION},
        {"flip diagonal", PE_FLIP_DIRECTION},
        {"flip image 1", PE_FLIP_DIRECTION},
        {"rotate image ) by 3", PE_ROTATE_IMAGE},
        {"rotate", PE_ROTATE_ANGLE},
        {"rotate image 1 by", PE_ROTATE_ANGLE},
        {"rotate by )", PE_ROTATE_ANGLE},
        {"crop image ) to 1,2,3,4", PE_CROP_IMAGE},
        {"crop", PE_CROP_RECT},
        {"crop image 1 to", PE_CROP_RECT},
        {"grab", PE_GRAB},
        {"grab )", PE_GRAB},
        {"place", PE_PLACE_GROUP},
        {"place )", PE_PLACE_GROUP},
        {"place group 1", PE_PLACE_CARD},
        {"place group 1 onto", PE_PLACE_CARD},
        {"place group 1 onto )", PE_PLACE_CARD},
        {"remove", PE_REMOVE_OBJECT},
        {"remove script of )", PE_REMOVE_OBJECT},
        {"remove group 1 from", PE_REMOVE_OBJECT},
        {"remove script of me", PE_REMOVE_FROM},
        {"remove all scripts", PE_REMOVE_FROM},
        {"remove all scripts to front", PE_REMOVE_FROM},
        {"remove script of me from middle", PE_REMOVE_WHERE},
        {"remove all scripts from", PE_REMOVE_WHERE},
        {"remove all from back", PE_REMOVE_FROM},
    };
    checkfails(fails);
}

// Without a stack no object can be found.
TEST_F(ObjectEditCommands, ObjectsNotFound) {
    // These forms all compile and fail only when run. "crop image 1 to 1,2,3" has a bad rectangle
    // too, but reports the missing image, so the image comes first. A rotate that names no image
    // still checks its angle: "abc" is an error even with nothing to turn.
    const FailCase fails[] = {
        {"group button 1", EE_GROUP_TARGET},
        {"ungroup button 1", EE_UNGROUP_NO_OBJECT},
        {"ungroup", EE_UNGROUP_NOT_GROUP},
        {"place group 1 onto card 1", EE_PLACE_NO_GROUP},
        {"remove group 1 from card 1", EE_REMOVE_NO_OBJECT},
        {"remove script of button 1 from front", EE_REMOVE_NO_OBJECT},
        {"enable button 1", EE_MENU_MARK},
        {"hilite line 2 of button 1", EE_MENU_MARK},
        {"flip image 1 horizontal", EE_FLIP_NO_IMAGE},
        {"rotate image 1 by 90", EE_ROTATE_NO_IMAGE},
        {"crop image 1 to 1,2,3", EE_CROP_NO_IMAGE},
        {"grab button 1", EE_GRAB},
        {"rotate by \"abc\"", EE_ROTATE_ANGLE},
        {"rotate by 1 + \"a\"", EE_ROTATE_ANGLE},
    };
    checkfails(fails);
}

// Without an image in the command or one being edited, these change nothing.
TEST_F(ObjectEditCommands, NothingToEdit) {
    // "crop to 1,2,3" passes although it has only three numbers, so without an image the rectangle
    // is not rejected. A numeric angle is needed for rotate to succeed here.
    for (const char* s : {"flip horizontal", "rotate by 90", "crop to 1,2,3", "remove all scripts from front"})
        EXPECT_EQ(run(s), ES_NORMAL) << s << eerror.getsvalue().str();
}

TEST(RotateAngle, NearestWholeDegreeFrom0To359) {
    struct Case {
        double in;
        uint16_t turn;
    };
    // The angle is rounded before it is wrapped, with halves going away from zero: -45.5 becomes
    // -46 and then 314, where wrapping first would give 314.5 and round to 315. Likewise 359.5
    // becomes 360 and then 0, and -0.5 becomes -1 and then 359. For -1e9 the remainder is -280,
    // which wraps to 80. NaN and infinity have no remainder and give 0.
    const Case cases[] = {
        {0, 0},      {90, 90},      {360, 0},          {-720, 0},  {-90, 270},  {45.5, 46},
        {-45.5, 314}, {359.4, 359}, {359.5, 0},        {-0.4, 0},  {-0.5, 359}, {1e300, 0},
        {725, 5},    {-1e9, 80},    {std::nan(""), 0}, {HUGE_VAL, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ksrotateangle(c.in), c.turn) << c.in;
}

} // namespace

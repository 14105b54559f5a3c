#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "script/keywords.h"
#include "script/property.h"
#include "../scriptfixture.h"

namespace {

using GlobalProperties = ScriptTest;

// Every word that parses as a global property has a row to read it from.
TEST_F(GlobalProperties, EveryGlobalPropertyWordReads) {
    const KSTokenTable& factors = KStokentables[KT_FACTOR];
    int words = 0;
    for (uint16_t i = 0; i < factors.count; i++) {
        const KSToken& t = factors.rows[i];
        if (t.type != TT_PROPERTY || kspropertyclass(t.which) == PC_OBJECT) continue;
        run(std::string("get the ") + t.name);
        EXPECT_FALSE(hascode(eerror, EE_PROPERTY_GET)) << t.name;
        words++;
    }
    EXPECT_GT(words, 0);
}

// Every global setting keeps what is written: its own value written back
// reads the same, and a flag written the other way reads the other way. The
// settings apart answer fixed values, follow what this test has not got, or
// keep something other than what is written.
TEST_F(GlobalProperties, SettingsKeepWhatIsWritten) {
    const std::map<uint32_t, const char*> apart = {
        {P_SECURE_MODE, "can be set, never cleared"},
        {P_RECORDING, "writing true records nothing"},
        {P_ACCEPT_DROP, "the screen's flag, and there is no screen"},
        {P_COLOR_WORLD, "follows the screen's depth"},
        {P_EDIT_BACKGROUND, "the default stack's, and there is none"},
        {P_DEFAULT_STACK, "names a stack, and there is none"},
        {P_DEFAULT_MENUBAR, "names a group, and there is none"},
        {P_MULTI_EFFECT, "a fixed answer"},
        {P_ALLOW_FIELD_REDRAW, "a fixed answer"},
        {P_EDIT_MENUS, "a fixed answer"},
        {P_EDIT_SCRIPTS, "a fixed answer"},
        {P_ALLOW_KEY_IN_FIELD, "a fixed answer"},
        {P_REMAP_COLOR, "a fixed answer"},
        {P_USER_MODIFY, "a fixed answer"},
        {P_ARC_ANGLE, "kept modulo 360: 360 reads 0"},
        {P_WINDOW_BOUNDING_RECT, "at least one pixel wide and high"},
        {P_EXECUTION_CONTEXTS, "names the line that reads it"},
        {P_BRUSH, "installs an image of the script's stack, and there is none"},
        {P_ERASER, "installs an image of the script's stack, and there is none"},
        {P_SPRAY, "installs an image of the script's stack, and there is none"},
        {P_BRUSH_PATTERN, "a pattern made from an image, and there is none"},
        {P_PEN_PATTERN, "a pattern made from an image, and there is none"},
        {P_COLORMAP, "the screen's, and a true-colour screen refuses a write"},
    };
    const KSTokenTable& factors = KStokentables[KT_FACTOR];
    std::set<uint32_t> seen;
    for (uint16_t i = 0; i < factors.count; i++) {
        const KSToken& t = factors.rows[i];
        if (t.type != TT_PROPERTY || kspropertyclass(t.which) == PC_OBJECT) continue;
        if (apart.count(t.which) || !seen.insert(t.which).second) continue;
        const std::string the = std::string("the ") + t.name;
        run("put " + the + " into v\n"
            "set " + the + " to v\n"
            "if " + the + " is not v then put \"reads \" & " + the + " & \" for \" & v\n"
            "if v is among the items of \"true,false\" then\n"
            "  set " + the + " to not v\n"
            "  if " + the + " is v then put \"a flag that stays \" & v\n"
            "  set " + the + " to v\n"
            "end if");
        EXPECT_EQ(out, "") << t.name;
        EXPECT_EQ(eerror.getsvalue().str(), "") << t.name;
    }
    EXPECT_GT(seen.size(), 100u);
}

} // namespace

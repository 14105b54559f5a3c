#include <gtest/gtest.h>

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

} // namespace

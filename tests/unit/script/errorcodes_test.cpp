#include <gtest/gtest.h>

#include <cstring>

#include "script/errorcodes.h"

namespace {

// The two lists are numbered apart: one number reports different things in
// each, and a code one list lacks has no text there.
TEST(ErrorTexts, EachListByItsOwnNumbers) {
    struct Case {
        bool parse;
        uint16_t code;
        const char* text; // a part of the text; null when the list lacks the code
    };
    const Case cases[] = {
        {true, PE_FUNCTION_EMPTY, "without parameters"},
        {false, EE_DECOMPRESS_NOT_GZIP, "gzip"},
        {true, PE_SCRIPT, "does not compile"},     // the lowest parse code
        {false, EE_RECURSION, "recursion limit"},  // the lowest execution code
        {false, EE_STACK_FILE_VERSION, "version"}, // the highest execution code
        {true, PE_CHUNK_CONTAINER, "\"(\""},       // quotes survive the table
        {true, 11, nullptr},                       // an execution code only
        {false, 1, nullptr},                       // a parse code only
        {true, 0, nullptr},
        {false, 65535, nullptr},
    };
    for (const Case& c : cases) {
        const char* t = c.parse ? ksparseerrortext(c.code) : ksexecerrortext(c.code);
        if (!c.text) {
            EXPECT_EQ(t, nullptr) << c.parse << " " << c.code;
            continue;
        }
        ASSERT_NE(t, nullptr) << c.parse << " " << c.code;
        EXPECT_NE(std::strstr(t, c.text), nullptr) << t;
    }
}

} // namespace

// The grammar of find, convert and sort, and what find and convert do
// without a stack to search or dates to convert.
#include <string>

#include "../scriptfixture.h"
#include "script/errorcodes.h"

namespace {

using FindConvertSort = ScriptTest;

TEST_F(FindConvertSort, FormsThatCompile) {
    const char* forms[] = {
        "find x",
        "find \"a b\" in field 1",
        "find normal x",
        "find whole x in field \"f\"",
        "find word x",
        "find words x in field 1",
        "find chars x",
        "find characters x in field 1",
        "find string \"a b\"",
        "find string x & \"b\" in field (1 + 1)",
        "convert x to seconds",
        "convert x from seconds to dateItems",
        "convert x to long date and long time",
        "convert x from internet date to system abbreviated time",
        "convert x from english date and time to english short date",
        "convert line 2 of x to secs",
        "convert \"1/1/2000\" to dateitems",
        "convert (1 + 2) to date",
        "sort cards by the short name of this card",
        "sort marked cards of stack \"s\" descending numeric by the uNum of this card",
        "sort cds international by field 1",
        "sort marked cards dateTime by the uWhen of this card",
    };
    for (const char* f : forms) {
        std::string script = "on test\nput 1 into x\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

TEST_F(FindConvertSort, ParseErrors) {
    const FailCase fails[] = {
        {"find", PE_FIND_NOTHING},
        {"find whole", PE_FIND_TEXT},
        {"find x in", PE_FIND_FIELD},
        {"convert to seconds", PE_CONVERT_CONTAINER},
        {"convert ) to seconds", PE_CONVERT_CONTAINER},
        {"put 1 into x\nconvert x seconds", PE_CONVERT_TO},
        {"put 1 into x\nconvert x to", PE_CONVERT_END},
        {"put 1 into x\nconvert x to short", PE_CONVERT_END},
        {"put 1 into x\nconvert x to english", PE_CONVERT_END},
        {"put 1 into x\nconvert x to long date and", PE_CONVERT_END},
        {"put 1 into x\nconvert x to long date and and", PE_CONVERT_AND},
        {"put 1 into x\nconvert x to and", PE_CONVERT_AND},
        {"put 1 into x\nconvert x from nonsense to seconds", PE_CONVERT_FORM},
        {"put 1 into x\nconvert x to long \"date\"", PE_CONVERT_FORM},
        {"sort cards by", PE_SORT_KEY},
        {"sort lines of", PE_SORT_CONTAINER},
        {"sort descending numeric", PE_SORT_NOTHING},
    };
    checkfails(fails);
}

TEST_F(FindConvertSort, FindWithNothingToSearchIsNotFound) {
    const ScriptCase cases[] = {
        {"find \"\"\nput the result", "not found\n"},
        {"find empty in field 1\nput the result", "not found\n"},
        {"find whole \"x\"\nput the result", "not found\n"},
    };
    check(cases);
}

TEST_F(FindConvertSort, ConvertFailsUntilDatesCanBeConverted) {
    EXPECT_EQ(run("put 1 into x\nconvert x to seconds"), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_COMMAND_FAILED, "convert")) << eerror.getsvalue().str();
}

TEST_F(FindConvertSort, SortsOfCardsThatFail) {
    const FailCase fails[] = {
        // No key, no stack to sort, or no stack named.
        {"sort cards", EE_SORT_FAILED},
        {"sort marked cards", EE_SORT_FAILED},
        {"put \"a\" into x\nsort cards of x by 1", EE_SORT_FAILED},
    };
    checkfails(fails);
}

}  // namespace

// The grammar of find, convert and sort, what find does without a stack to
// search, and where convert leaves its result.
#include <string>

#include "../scriptfixture.h"
#include "script/errorcodes.h"

namespace {

using FindConvertSort = ScriptTest;

TEST_F(FindConvertSort, FormsThatCompile) {
    // These are compiled and not run, so the fields, cards and stack they name need not exist.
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
        // x is given a value first so that the forms have a variable to work on.
        std::string script = "on test\nput 1 into x\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

TEST_F(FindConvertSort, ParseErrors) {
    // For convert the code depends on where the form goes wrong. A form that breaks off, as after
    // "short" or "long date and", gives PE_CONVERT_END. An "and" where a form should start gives
    // PE_CONVERT_AND. A word that is no form gives PE_CONVERT_FORM, and so does "date" in quotes.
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
        {"put 1 into x\nconvert x to apple", PE_CONVERT_FORM},
        {"put 1 into x\nconvert x to long \"date\"", PE_CONVERT_FORM},
        {"sort cards by", PE_SORT_KEY},
        {"sort lines of", PE_SORT_CONTAINER},
        {"sort descending numeric", PE_SORT_NOTHING},
    };
    checkfails(fails);
}

TEST_F(FindConvertSort, FindWithNothingToSearchIsNotFound) {
    // Finding nothing is no execution error: the script goes on to its next line and learns of it
    // from the result, even when the field it names is not there.
    const ScriptCase cases[] = {
        {"find \"\"\nput the result", "not found\n"},
        {"find empty in field 1\nput the result", "not found\n"},
        {"find whole \"x\"\nput the result", "not found\n"},
    };
    check(cases);
}

// Seconds to seconds reads the same in any zone.
TEST_F(FindConvertSort, ConvertPutsItsResultBackOrSaysInvalidDate) {
    // A variable gets the converted value back, so x goes from 86400.4 to 86400, while a plain
    // value leaves its result in it. A failed conversion changes neither: x is still "apple" and
    // it is still 5, with "invalid date" in the result.
    const ScriptCase cases[] = {
        {"put 86400.4 into x\nconvert x to seconds\nput x && (the result is empty)", "86400 true\n"},
        {"convert 86400 from seconds to seconds\nput it", "86400\n"},
        {"put \"apple\" into x\nconvert x to seconds\nput x && the result", "apple invalid date\n"},
        {"put 5 into it\nconvert empty to seconds\nput it && the result", "5 invalid date\n"},
        // The result of an earlier failure is emptied.
        {"convert \"x\" to seconds\nconvert 7 to seconds\nput it && (the result is empty)", "7 true\n"},
    };
    check(cases);
    // A container that cannot be read is an execution error, unlike text that is no date, which is
    // reported in the result.
    const FailCase fails[] = {
        {"convert field 1 of card 99 to seconds", EE_CONVERT_CONTAINER},
    };
    checkfails(fails);
}

TEST_F(FindConvertSort, SortsOfCardsThatFail) {
    // These parse and fail when run. "sort cards" without a key gets this far, while "sort cards
    // by" is already stopped by the parser with PE_SORT_KEY. In the last row x holds "a", which
    // names no stack.
    const FailCase fails[] = {
        // No key, no stack to sort, or no stack named.
        {"sort cards", EE_SORT_FAILED},
        {"sort marked cards", EE_SORT_FAILED},
        {"put \"a\" into x\nsort cards of x by 1", EE_SORT_FAILED},
    };
    checkfails(fails);
}

}  // namespace

// launch and record: their grammar and errors; launch refuses before
// evaluating anything while file access is disabled.
#include <string>

#include "object/enginestate.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// Compiles launch and record in their accepted forms, matches the broken ones to their error
// codes, and then runs launch with file access switched off through a global flag to see which
// error comes first.
class LaunchCommands : public ScriptTest {};

TEST_F(LaunchCommands, FormsThatParse) {
    const char* forms[] = {
        "launch \"/bin/true\"",
        "launch \"doc\" with \"/bin/cat\"",
        "launch document \"doc\"",
        "launch document \"doc\" with \"/bin/cat\"",
        "record \"f\"",
        "record sound file \"f\"",
        "record file \"f\"",
    };
    for (const char* f : forms) {
        std::string script = "on test\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        // The error list is emptied so that a failure report shows only the errors of its own
        // form.
        perror.clear();
    }
}

TEST_F(LaunchCommands, Errors) {
    // Adding 1 to "a" fails when the script runs, so these cases compile and reach the execution
    // errors.
    const FailCase fails[] = {
        {"launch", PE_LAUNCH},
        {"launch \"x\" with", PE_LAUNCH},
        {"launch document", PE_LAUNCH},
        {"record", PE_RECORD},
        {"record sound file", PE_RECORD},
        {"launch (\"a\" + 1)", EE_LAUNCH},
        {"launch (\"a\" + 1) with \"/bin/cat\"", EE_LAUNCH},
        {"launch document (\"a\" + 1)", EE_LAUNCH},
        {"record (\"a\" + 1)", EE_RECORD},
    };
    checkfails(fails);
}

TEST_F(LaunchCommands, FileAccessDisabledIsCheckedFirst) {
    // The argument would fail too, so finding only the file access error proves that the flag is
    // tested before the argument is evaluated.
    KSnofiles = true;
    EXPECT_EQ(run("launch (\"a\" + 1)"), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_NO_FILES)) << eerror.getsvalue().str();
    EXPECT_FALSE(hascode(eerror, EE_LAUNCH)) << eerror.getsvalue().str();
    // The flag is global and must be cleared for the tests that follow.
    KSnofiles = false;
}

}  // namespace

// The grammar of reply and request, and what they do without an event.
#include <string>

#include "object/enginestate.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// Compiles reply and request statements inside a small handler to check which forms parse and
// which parse error a malformed one leaves, then runs one request with file access turned off.
class EventCommands : public ScriptTest {};

TEST_F(EventCommands, FormsThatParse) {
    const char* forms[] = {
        "reply \"x\"",
        "reply error \"bad\"",
        "reply \"x\" with keyword \"errs\"",
        "reply \"x\" with \"kywd\"",
        "request appleEvent data",
        "request ae data with keyword \"kywd\"",
        "request appleevent class",
        "request ae returnid",
        "request \"6*7\" from program \"other\"",
        "request x of process y",
        "request x from application y",
    };
    for (const char* f : forms) {
        std::string script = "on test\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        // perror outlives the pass through the loop, so it is emptied here to keep one form's
        // errors out of the message printed for the next.
        perror.clear();
    }
}

TEST_F(EventCommands, ParseErrors) {
    const FailCase fails[] = {
        {"reply", PE_REPLY_DATA},
        {"reply \"x\" with keyword", PE_REPLY_KEYWORD},
        {"request", PE_REQUEST_DATA},
        {"request \"x\" from program", PE_REQUEST_PROGRAM},
        {"request appleEvent", PE_REQUEST_ITEM},
        {"request ae nonsense", PE_REQUEST_ITEM_WORD},
        {"request ae ae", PE_REQUEST_ITEM_WORD},
        {"request ae data with keyword", PE_REQUEST_DATA},
    };
    checkfails(fails);
}

TEST_F(EventCommands, RequestIsRefusedWithoutFileAccess) {
    KSnofiles = true;
    EXPECT_EQ(run("request \"1\" from program \"x\""), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_REQUEST_NO_FILES)) << eerror.getsvalue().str();
    // KSnofiles is global and the class above adds no TearDown to reset it. The checks before this
    // line are EXPECT, not ASSERT, so a failing one still reaches the reset.
    KSnofiles = false;
}

}  // namespace

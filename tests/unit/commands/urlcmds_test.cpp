// load, unload and post: their grammar and errors, and the messages they
// send to the running object's URL handlers.
#include <string>

#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// The first fixture adds nothing to ScriptTest and serves the grammar and error tables. The second
// puts a stack in place whose script handles the three messages, and runs each line with a card of
// that stack as the running object. The handlers append what they receive to a global, or return
// it as url data, and the script then prints that.
class UrlCommands : public ScriptTest {};

TEST_F(UrlCommands, FormsThatParse) {
    const char* forms[] = {
        "load url \"http://a\"",
        "load \"http://a\" with message \"m\"",
        "load url \"http://a\" with callback \"m\"",
        "load url u with \"m\"",
        "unload url \"http://a\"",
        "unload \"http://a\"",
        "post \"d\" to url \"http://a\"",
        "post \"d\" & \"e\" to \"http://a\"",
    };
    for (const char* f : forms) {
        std::string script = "on test\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

TEST_F(UrlCommands, Errors) {
    // The sum "a" + 1 parses but fails when evaluated, so the last five rows reach the command,
    // and the code tells which of its expressions failed.
    const FailCase fails[] = {
        {"load", PE_LOAD_URL},
        {"load url", PE_LOAD_URL},
        {"load \"u\" with", PE_LOAD_MESSAGE},
        {"load \"u\" with message", PE_LOAD_MESSAGE},
        {"unload", PE_UNLOAD},
        {"unload url", PE_UNLOAD},
        {"post", PE_POST_DATA},
        {"post \"d\" url \"u\"", PE_POST_TO},
        {"post \"d\"", PE_POST_TO},
        {"post \"d\" to", PE_POST_URL},
        {"post \"d\" to url", PE_POST_URL},
        {"load (\"a\" + 1)", EE_LOAD_URL},
        {"load \"u\" with (\"a\" + 1)", EE_LOAD_MESSAGE},
        {"unload (\"a\" + 1)", EE_UNLOAD},
        {"post (\"a\" + 1) to \"u\"", EE_POST_DATA},
        {"post \"d\" to (\"a\" + 1)", EE_POST_URL},
    };
    checkfails(fails);
}

// The handlers of a stack's script answer what the commands send.
class UrlHandlers : public ScriptTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("library"));
        KSdispatcher->appendstack(stack);
        stack->newcard();
        // Each log entry ends with the paramCount, which tells an empty parameter from one that
        // was not sent. For "skip" postURL exits without returning a value.
        stack->setscript(KSString("global gLog\n"
                                  "on loadURL u, m\n  put u & \"/\" & m & \"/\" & the paramCount after gLog\nend loadURL\n"
                                  "on unloadURL u\n  put u & \"/\" & the paramCount after gLog\nend unloadURL\n"
                                  "on postURL d, u\n  if u is \"skip\" then exit postURL\n"
                                  "  return empty with url (d & \" to \" & u)\nend postURL\n"));
        // The test lines must declare the global as well; otherwise their gLog would be a local
        // variable and the handlers' text would not show.
        preamble = "global gLog";
    }
    ScriptParts fromstack() {
        // The messages start at this card, which has no handlers of its own here, and pass on to
        // the stack's script.
        KSCard* card = stack->getcurcard();
        return {.settings = [card](KSExecContext& ep) { ep.object = card; }};
    }
    KSStack* stack = nullptr;
};

TEST_F(UrlHandlers, TheMessagesCarryTheirParameters) {
    // The handlers append, so the second load and the unload empty gLog first; otherwise the
    // entries before would be printed too.
    const ScriptCase cases[] = {
        {"load url \"http://a\" with message \"m\"\nput gLog", "http://a/m/2\n"},
        // Without a message the second parameter is empty.
        {"put empty into gLog\nload \"http://b\"\nput gLog", "http://b//2\n"},
        {"put empty into gLog\nunload url \"http://a\"\nput gLog", "http://a/1\n"},
        {"post \"data\" to url \"http://p\"\nput it", "data to http://p\n"},
        // Nobody answers: the earlier transfer's data is not handed back.
        {"post \"data\" to url \"http://p\"\npost \"x\" to \"skip\"\nput \"[\" & it & \"]\"", "[]\n"},
    };
    check(cases, fromstack());
}

}  // namespace

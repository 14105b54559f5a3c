// A test that compiles a handler "test" with the engine's commands and
// functions, runs it without a user interface, and reads what it printed,
// the globals it left and the two error lists.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "enginefixture.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/scriptreader.h"
#include "script/variable.h"

// A script and what it prints.
struct ScriptCase {
    const char* script;
    const char* output;
};

// A script that fails, and an error it must leave (parse or execution).
struct FailCase {
    const char* script;
    int code;
};

// The parts of a script around the handler's own lines; all may be empty.
struct ScriptParts {
    std::string head{};    // script-level lines before the handler (constants, locals)
    std::string prefix{};  // the handler's first lines (setup shared by cases)
    std::string rest{};    // handlers after it
    std::function<void(KSExecContext&)> settings{};  // changes to the context before it runs
};

class ScriptTest : public EngineTest {
protected:
    ScriptTest() {
        KSnoui = true;
        KSexplicitvariables = false;
        KStrydepth = 0;
    }
    ~ScriptTest() override {
        hl.reset();
        KSnoui = oldnoui;
        KSexplicitvariables = false;
    }

    // Compiles the script as the handler list: the parse status, the errors
    // in perror.
    KSReaderStatus compile(const std::string& script) {
        text = script;
        hl = std::make_unique<KSHandlerlist>();
        return hl->parse(nullptr, KSString(text));
    }

    // Compiles the handler "test" (the preamble, the prefix and the body) in
    // its script and runs it: the status, with standard output in `out`.
    // The error lists and the result are emptied first. A script that does
    // not compile gives ES_ERROR with its errors in perror; a test that sets
    // mustcompile fails then.
    KSExecStatus run(const std::string& body, const ScriptParts& parts = {}) {
        perror.clear();
        eerror.clear();
        result.clear();
        out.clear();
        std::string lines = (preamble.empty() ? "" : preamble + "\n") + parts.prefix + body;
        if (compile(parts.head + "on test\n" + lines + "\nend test\n" + parts.rest) != PS_NORMAL) {
            if (mustcompile) ADD_FAILURE() << "parse failed: " << perror.getsvalue().str() << "\n" << body;
            return ES_ERROR;
        }
        KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("test"));
        KSExecContext ep(nullptr, hl.get(), h);
        if (parts.settings) parts.settings(ep);
        testing::internal::CaptureStdout();
        KSExecStatus st = h->exec(ep, nullptr);
        out = testing::internal::GetCapturedStdout();
        return st;
    }

    // Each case must run normally and print its output.
    template <size_t N> void check(const ScriptCase (&cases)[N], const ScriptParts& parts = {}) {
        for (const auto& c : cases) {
            EXPECT_EQ(run(c.script, parts), ES_NORMAL)
                << c.script << "\n" << perror.getsvalue().str() << eerror.getsvalue().str();
            EXPECT_EQ(out, c.output) << c.script;
        }
    }

    // Each case must fail with its code among the errors.
    template <size_t N> void checkfails(const FailCase (&cases)[N], const ScriptParts& parts = {}) {
        for (const auto& c : cases) {
            EXPECT_EQ(run(c.script, parts), ES_ERROR) << c.script;
            std::string errors = perror.getsvalue().str() + "\n" + eerror.getsvalue().str();
            EXPECT_TRUE(hascode(perror, c.code) || hascode(eerror, c.code))
                << c.script << " wants " << c.code << ", got:\n" << errors;
        }
    }

    // The bytes of an expression, computed after setup with the global gin
    // holding `in`; they come back through the global gout, so that results
    // with NUL bytes survive. The preamble must declare gin and gout.
    std::string eval(const std::string& expression, const std::string& setup = "", const std::string& in = "") {
        setglobal("gin", in);
        KSExecStatus st = run(setup + "\nput " + expression + " into gout");
        EXPECT_EQ(st, ES_NORMAL) << expression << "\n" << perror.getsvalue().str() << eerror.getsvalue().str();
        return global("gout");
    }

    static void setglobal(const char* name, const std::string& bytes) {
        ksfindglobal(KSString(name), true)->copytext(KSString(bytes));
    }
    // The text of a global variable, "<none>" when there is none.
    static std::string global(const char* name) {
        KSVariable* v = ksfindglobal(KSString(name), false);
        return v ? value(*v) : "<none>";
    }
    static std::string value(KSVariable& v) {
        KSExecContext ep;
        v.eval(ep);
        return ep.getstring();
    }

    KSError& perror = *KSperror;
    KSError& eerror = *KSeerror;
    KSVariable& result = *KSresultvar;
    KSVariable& urlresult = *KSurlresultvar;
    std::string preamble;  // lines every test handler of the fixture starts with
    bool mustcompile = false;
    std::string text, out;
    std::unique_ptr<KSHandlerlist> hl;

private:
    bool oldnoui = KSnoui;
};

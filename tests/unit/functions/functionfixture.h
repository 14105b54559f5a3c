// A fixture that runs a small script with the built-in commands and
// functions and captures what "put" writes to standard output.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "functions/function.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/factory.h"
#include "script/handler.h"
#include "script/scriptreader.h"
#include "script/variable.h"

struct FunctionCase {
    const char* script;
    const char* output;
};

// A script that fails, and an error it must leave (parse or execution).
struct FailCase {
    const char* script;
    int code;
};

class FunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        KSperror = &perror;
        KSeerror = &eerror;
        KSresultvar = &result;
        KSmsgvar = &msg;
        KSurlresultvar = &urlresult;
        oldcommands = KSnewcommandhook;
        oldfunctions = KSnewfunctionhook;
        ksregistercommands();
        KSnewfunctionhook = ksnewfunction;
        oldnoui = KSnoui;
        KSnoui = true;
        KSexittotop = false;
        KSexplicitvariables = false;
        KSerrorlock = 0;
    }
    void TearDown() override {
        hl.reset();
        while (KSglobals) {
            KSVariable* n = KSglobals->next;
            delete KSglobals;
            KSglobals = n;
        }
        KSnewcommandhook = oldcommands;
        KSnewfunctionhook = oldfunctions;
        KSnoui = oldnoui;
        KSresultvar = nullptr;
        KSmsgvar = nullptr;
        KSurlresultvar = nullptr;
        KSperror = nullptr;
        KSeerror = nullptr;
    }

    // Runs body as the handler "test" (the script's other handlers in
    // `rest`): the status, with standard output in `out`. `settings` may
    // change the context first; a script that does not compile gives
    // ES_ERROR with its errors in perror.
    KSExecStatus run(const std::string& body, const std::function<void(KSExecContext&)>& settings = {},
                     const std::string& rest = "") {
        perror.clear();
        eerror.clear();
        result.clear();
        out.clear();
        text = "on test\n" + body + "\nend test\n" + rest;
        hl = std::make_unique<KSHandlerlist>();
        if (hl->parse(nullptr, KSString(text)) != PS_NORMAL) return ES_ERROR;
        KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("test"));
        KSExecContext ep(nullptr, hl.get(), h);
        if (settings) settings(ep);
        testing::internal::CaptureStdout();
        KSExecStatus st = h->exec(ep, nullptr);
        out = testing::internal::GetCapturedStdout();
        return st;
    }

    template <size_t N>
    void check(const FunctionCase (&cases)[N], const std::function<void(KSExecContext&)>& settings = {}) {
        for (const auto& c : cases) {
            EXPECT_EQ(run(c.script, settings), ES_NORMAL)
                << c.script << "\n" << perror.getsvalue().str() << eerror.getsvalue().str();
            EXPECT_EQ(out, c.output) << c.script;
        }
    }

    // Each script must fail with its code among the errors.
    template <size_t N>
    void checkfails(const FailCase (&cases)[N], const std::function<void(KSExecContext&)>& settings = {}) {
        for (const auto& c : cases) {
            EXPECT_EQ(run(c.script, settings), ES_ERROR) << c.script;
            std::string errors = perror.getsvalue().str() + "\n" + eerror.getsvalue().str();
            EXPECT_TRUE(hascode(perror, c.code) || hascode(eerror, c.code))
                << c.script << " wants " << c.code << ", got:\n" << errors;
        }
    }

    static bool hascode(const KSError& e, int code) {
        std::string lines = "\n" + e.getsvalue().str();
        return lines.find("\n" + std::to_string(code) + ",") != std::string::npos;
    }

    KSError perror, eerror;
    KSVariable result{KSString("KSresult")}, msg{KSString("msg")}, urlresult{KSString("KSurlresult")};
    std::string text, out;
    std::unique_ptr<KSHandlerlist> hl;
    KSStatement* (*oldcommands)(int32_t) = nullptr;
    KSExpression* (*oldfunctions)(int32_t) = nullptr;
    bool oldnoui = false;
};

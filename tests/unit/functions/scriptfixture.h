// A fixture that compiles a handler with the real commands and built-in
// functions, runs it without a user interface, and passes bytes in and out
// through global variables (so that results with NUL bytes can be checked).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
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

class ScriptFixture : public ::testing::Test {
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

    // Runs body as the handler "test" with the globals gin, gin2 and gout
    // declared: the status; a script that does not compile gives ES_ERROR
    // with its parse errors in perror.
    KSExecStatus run(const std::string& body) {
        perror.clear();
        eerror.clear();
        text = "on test\nglobal gin, gin2, gout\n" + body + "\nend test\n";
        hl = std::make_unique<KSHandlerlist>();
        if (hl->parse(nullptr, KSString(text)) != PS_NORMAL) return ES_ERROR;
        KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("test"));
        KSExecContext ep(nullptr, hl.get(), h);
        testing::internal::CaptureStdout();
        KSExecStatus st = h->exec(ep, nullptr);
        out = testing::internal::GetCapturedStdout();
        return st;
    }
    // The bytes of an expression, computed after setup (gin holds `in`).
    std::string eval(const std::string& expression, const std::string& setup = "",
                     const std::string& in = "") {
        setglobal("gin", in);
        KSExecStatus st = run(setup + "\nput " + expression + " into gout");
        EXPECT_EQ(st, ES_NORMAL) << expression << "\n"
                                 << perror.getsvalue().str() << eerror.getsvalue().str();
        return global("gout");
    }
    static void setglobal(const char* name, const std::string& bytes) {
        ksfindglobal(KSString(name), true)->copytext(KSString(bytes));
    }
    static std::string global(const char* name) {
        KSVariable* v = ksfindglobal(KSString(name), false);
        if (!v) return "<none>";
        KSExecContext ep;
        v->eval(ep);
        return ep.getstring();
    }
    // Whether an error list holds the code, and (when given) that token.
    static bool hascode(const KSError& e, int code, const char* token = nullptr) {
        std::string lines = "\n" + e.getsvalue().str();
        size_t at = lines.find("\n" + std::to_string(code) + ",");
        if (at == std::string::npos) return false;
        if (!token) return true;
        size_t end = lines.find('\n', at + 1);
        std::string line = lines.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        std::string tail = std::string(",") + token;
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }

    KSError perror, eerror;
    KSVariable result{KSString("KSresult")}, msg{KSString("msg")}, urlresult{KSString("KSurlresult")};
    std::string text, out;
    std::unique_ptr<KSHandlerlist> hl;
    KSStatement* (*oldcommands)(int32_t) = nullptr;
    KSExpression* (*oldfunctions)(int32_t) = nullptr;
    bool oldnoui = false;
};

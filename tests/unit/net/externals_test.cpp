// External plug-ins through the test plug-in (tests/plugins/testexternal.c,
// built as plugins/testext.so beside this test program): what scripts
// cannot see of loading and unloading, and the callback table's edges.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "../enginefixture.h"
#include "../scriptfixture.h"
#include "net/externals.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/variable.h"
#include "standalone/hooks.h"

namespace {

std::string pluginpath() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, size_t(n > 0 ? n : 0));
    return path.substr(0, path.rfind('/')) + "/plugins/testext.so";
}

class Externals : public EngineTest {
protected:
    void SetUp() override { ksinstallhooks(); }
    KSStack* newstack(const char* name, bool withexternal) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->newcard();
        if (withexternal) {
            KSExecContext ep;
            ep.copysvalue(KSString(pluginpath()));
            s->setprop(0, P_EXTERNALS, ep, KSString(), KSString(), false);
            s->loadexternals();
        }
        return s;
    }
};

// An idle callback a plug-in gave another stack goes when the plug-in's
// library is unloaded, so no idle calls into code that has gone; while
// another stack keeps the library loaded the callback stays.
TEST_F(Externals, AnIdleCallbackGoesWithItsLibrary) {
    for (bool kept : {false, true}) {
        KSStack* loader = newstack("loader", true);
        ASSERT_NE(loader->getbundles(), nullptr) << "the test plug-in is not beside the test program";
        KSStack* keeper = kept ? newstack("keeper", true) : nullptr;
        KSStack* target = newstack("target", false);
        KSdefaultstack = target;
        EXPECT_EQ(loader->callexternal(HT_MESSAGE, KSString("extIdle"), nullptr), ES_NORMAL);
        EXPECT_NE(target->getidlecallback(), nullptr);
        loader->unloadexternals();
        EXPECT_EQ(loader->getbundles(), nullptr);
        EXPECT_EQ(target->getidlecallback() != nullptr, kept) << kept;
        if (keeper) keeper->unloadexternals();
        EXPECT_EQ(target->getidlecallback(), nullptr);
    }
}

// A stack given an idle callback may be deleted before the plug-in's
// library goes: unloading then looks at no stack that has gone.
TEST_F(Externals, AStackWithAnIdleCallbackMayGoFirst) {
    KSStack* loader = newstack("loader", true);
    ASSERT_NE(loader->getbundles(), nullptr);
    KSStack* target = newstack("target", false);
    KSdefaultstack = target;
    EXPECT_EQ(loader->callexternal(HT_MESSAGE, KSString("extIdle"), nullptr), ES_NORMAL);
    KSdefaultstack = loader;
    ASSERT_TRUE(target->del());
    delete target;
    loader->unloadexternals();
    EXPECT_EQ(loader->getbundles(), nullptr);
}

// Entries a plug-in cannot use: the empty one and numbers past the table
// fail through the request path, and an entry called without an error out
// value still answers.
TEST_F(Externals, CallbackEdges) {
    for (uint32_t entry : {1u, uint32_t(KSEXT_COUNT), 1000u}) {
        int error = 0;
        EXPECT_EQ(KSexternalhooks.callback(entry, "x", nullptr, nullptr, &error), nullptr) << entry;
        EXPECT_EQ(error, 1) << entry;
    }
    KSexternaltable[KSEXT_SETGLOBAL]("gEdge", "value", nullptr, nullptr);
    char* text = KSexternaltable[KSEXT_GETGLOBAL]("gEdge", nullptr, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "value");
    ksextfree(text);
    // Without a handler running there is nothing to evaluate in.
    int error = 0;
    EXPECT_EQ(KSexternaltable[KSEXT_EVALUATE]("1 + 1", nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, 1);
}

// The set-array entry with a count below 0 leaves the variable as it was
// and fails; a count of 0 empties it.
class ExternalArrays : public ScriptTest {};

TEST_F(ExternalArrays, SetArrayCounts) {
    ASSERT_EQ(run("global gArr\nput 1 into gArr[\"a\"]\nput 2 into gArr[\"b\"]"), ES_NORMAL);
    KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("test"));
    KSExecContext ep(nullptr, hl.get(), h);
    KSExecContext* old = KScurrentcontext;
    KScurrentcontext = &ep;
    struct Case {
        int32_t count;
        int error;
        uint32_t keys;
    };
    for (const Case& c : {Case{-1, 1, 2}, Case{INT32_MIN, 1, 2}, Case{0, 0, 0}}) {
        KSExternalArray rec{c.count, nullptr, nullptr};
        int error = -7;
        KSexternaltable[KSEXT_SETARRAY]("gArr", nullptr, &rec, &error);
        EXPECT_EQ(error, c.error) << c.count;
        KSVariable* v = ksfindglobal(KSString("gArr"), false);
        ASSERT_NE(v, nullptr);
        const char* keys[4];
        EXPECT_EQ(v->listelements(keys, 4), c.keys) << c.count;
    }
    KScurrentcontext = old;
}

}  // namespace

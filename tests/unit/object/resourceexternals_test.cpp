// Code-resource externals with entry points in this test program: what the
// parameter block carries each way, the pass flag, and the requests the
// code makes back through the block's entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../enginefixture.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/resourceexternals.h"
#include "object/stack.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"

namespace {

// What the last call of an external saw.
std::vector<std::string> seen;
int16_t seencount;

std::string text(KSHandle h) { return h ? std::string(*h) : std::string("(none)"); }

void remember(KSXCmdBlock* pb) {
    seen.clear();
    seencount = pb->paramcount;
    for (int16_t i = 0; i < pb->paramcount; i++) seen.push_back(text(pb->params[i]));
}

// Returns its parameters joined with returns.
void joiner(KSXCmdBlock* pb) {
    remember(pb);
    std::string all;
    for (const std::string& s : seen) all += (all.empty() ? "" : "\r") + s;
    pb->returnvalue = ksstringtohandle(KSString(all));
}

// Hands its first parameter back as the return value (the engine must not
// free it twice).
void echo(KSXCmdBlock* pb) {
    remember(pb);
    pb->returnvalue = pb->params[0];
}

void passer(KSXCmdBlock* pb) {
    remember(pb);
    pb->passflag = 1;
}

// Writes garbage over the block's count and slots: the engine frees what
// it made, not what the block says.
void scribbler(KSXCmdBlock* pb) {
    pb->paramcount = 9999;
    std::memset(pb->params, 0, sizeof pb->params);
}

// A length-prefixed string.
struct Str255 {
    unsigned char bytes[256];
    explicit Str255(const std::string& s = "") {
        bytes[0] = uint8_t(s.size());
        std::memcpy(bytes + 1, s.data(), s.size());
    }
    std::string str() const { return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]); }
    intptr_t arg() { return reinterpret_cast<intptr_t>(bytes); }
};

// Makes one request through the entry point of the block it is given.
struct Request {
    int16_t number;
    intptr_t args[3];
    int16_t result;
    intptr_t out;
};
Request request;
void requester(KSXCmdBlock* pb) {
    pb->request = request.number;
    std::memcpy(pb->inargs, request.args, sizeof request.args);
    pb->entrypoint(pb);
    request.result = pb->result;
    request.out = pb->outargs[0];
}

class ResourceExternals : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("externals"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        stack->addresourceexternal(false, KSString("joinAll"), "", joiner);
        stack->addresourceexternal(true, KSString("joinAll"), "", joiner);
        stack->addresourceexternal(false, KSString("echo"), "", echo);
        stack->addresourceexternal(false, KSString("passOn"), "", passer);
        stack->addresourceexternal(false, KSString("scribble"), "", scribbler);
        stack->addresourceexternal(false, KSString("xRequest"), "", requester);
        stack->addresourceexternal(false, KSString("noCode"), "", nullptr);
    }
    // Runs the lines as handler "test" of the card; the global "out".
    std::string run(const std::string& lines, const std::string& stackscript = "") {
        if (!stackscript.empty()) stack->setscript(KSString(stackscript));
        card->setscript(KSString("on test\n" + lines + "\nend test\n"));
        card->message("test");
        return global("out");
    }
    std::string global(const char* name) {
        KSVariable* v = ksfindglobal(KSString(name), false);
        if (!v) return "(none)";
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
};

TEST_F(ResourceExternals, ParametersAndTheReturnValue) {
    // Line feeds reach the code as returns; its returns come back as line
    // feeds, in the result for a command and as the value of a function.
    EXPECT_EQ(run("global out\njoinAll \"a\" & lf & \"b\", 2+3\nput the result into out"), "a\nb\n5");
    EXPECT_EQ(seen, (std::vector<std::string>{"a\rb", "5"}));
    EXPECT_EQ(run("global out\nput joinall(\"x\", \"y\") into out"), "x\ny");
    EXPECT_EQ(run("global out\necho \"same\" & lf & \"handle\"\nput the result into out"), "same\nhandle");
    // Without a return value the result is cleared.
    EXPECT_EQ(run("global out\nput \"old\" into out\nnoCode 1\nput \"[\" & the result & \"]\" into out"), "[]");
    // Sixteen slots: the rest are not passed.
    std::string many;
    for (int i = 1; i <= 17; i++) many += (i > 1 ? "," : "") + std::to_string(i);
    run("joinAll " + many);
    EXPECT_EQ(seencount, 16);
    EXPECT_EQ(seen.back(), "16");
    run("scribble " + many);
}

TEST_F(ResourceExternals, ThePassFlagLetsTheMessageGoOn) {
    // The stack's own handler runs first; what it passes reaches the
    // external, and what that passes goes on to the back of the path.
    std::string script = "on passOn x\nglobal out\nput \"stack \" & x & \";\" after out\npass passOn\nend passOn\n";
    EXPECT_EQ(run("global out\nput empty into out\npassOn 7", script), "stack 7;");
    EXPECT_EQ(seen, (std::vector<std::string>{"7"}));
    // A name no table holds, and a function call never runs a command row.
    EXPECT_EQ(stack->callexternal(HT_MESSAGE, KSString("unknown"), nullptr), ES_NOT_HANDLED);
    EXPECT_EQ(stack->callexternal(HT_FUNCTION, KSString("echo"), nullptr), ES_NOT_HANDLED);
    EXPECT_EQ(stack->callexternal(HT_MESSAGE, KSString("PASSON"), nullptr), ES_NOT_HANDLED);
    EXPECT_EQ(stack->callexternal(HT_MESSAGE, KSString("JOINALL"), nullptr), ES_NORMAL);
}

TEST_F(ResourceExternals, Requests) {
    auto ask = [&](int16_t number, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) {
        request = Request{number, {a, b, c}, -1, -1};
        run("xRequest");
        return request.result;
    };
    // Texts to Booleans ignore case; any other word fails.
    Str255 yes("TRUE"), no("false"), maybe("maybe");
    EXPECT_EQ(ask(XREQ_TEXT_TO_BOOLEAN, yes.arg()), XRESULT_SUCCESS);
    EXPECT_EQ(request.out, 1);
    EXPECT_EQ(ask(XREQ_TEXT_TO_BOOLEAN, no.arg()), XRESULT_SUCCESS);
    EXPECT_EQ(request.out, 0);
    EXPECT_EQ(ask(XREQ_TEXT_TO_BOOLEAN, maybe.arg()), XRESULT_FAILURE);
    // A request no one serves changes nothing else.
    EXPECT_EQ(ask(999, yes.arg()), XRESULT_NOT_SERVED);
    EXPECT_EQ(request.out, 0);
    EXPECT_EQ(yes.str(), "TRUE");

    // Numbers to text and back.
    Str255 s;
    struct NumberCase {
        int16_t request;
        intptr_t value;
        const char* text;
    };
    for (const NumberCase& c : {NumberCase{XREQ_UNSIGNED_TO_TEXT, 42, "42"}, NumberCase{XREQ_SIGNED_TO_TEXT, -42, "-42"}, NumberCase{XREQ_HEX_TO_TEXT, 255, "FF"}}) {
        EXPECT_EQ(ask(c.request, c.value, s.arg()), XRESULT_SUCCESS);
        EXPECT_EQ(s.str(), c.text) << c.request;
    }
    Str255 n("-17");
    ask(XREQ_TEXT_TO_SIGNED, n.arg());
    EXPECT_EQ(request.out, -17);
    double d = 2.5;
    ask(XREQ_REAL_TO_TEXT, reinterpret_cast<intptr_t>(&d), s.arg());
    EXPECT_EQ(s.str(), "2.5");
    ask(XREQ_BOOLEAN_TO_TEXT, 1, s.arg());
    EXPECT_EQ(s.str(), "true");

    // Strings: lengths, matches, conversions, scanning.
    const char* target = "one TWO three";
    Str255 two("two");
    ask(XREQ_TEXT_LENGTH, reinterpret_cast<intptr_t>(target));
    EXPECT_EQ(request.out, 13);
    ask(XREQ_TEXT_FIND, two.arg(), reinterpret_cast<intptr_t>(target));
    EXPECT_EQ(request.out, reinterpret_cast<intptr_t>(target + 4));
    ask(XREQ_TEXT_EQUAL, two.arg(), Str255("TWO").arg());
    EXPECT_EQ(request.out, 1);
    const char* lines = "first\rsecond";
    ask(XREQ_LINE_TO_PASCAL, reinterpret_cast<intptr_t>(lines), s.arg());
    EXPECT_EQ(s.str(), "first");
    const char* p = lines;
    ask(XREQ_SKIP_LINE, reinterpret_cast<intptr_t>(&p));
    EXPECT_EQ(p, lines + 5);
    ask(XREQ_PASCAL_TO_HANDLE, two.arg());
    KSHandle h = reinterpret_cast<KSHandle>(request.out);
    EXPECT_EQ(text(h), "two");
    ksdisposehandle(h);
    ask(XREQ_STATUS);
    h = reinterpret_cast<KSHandle>(request.out);
    EXPECT_EQ(text(h), "ready");
    ksdisposehandle(h);

    // Globals, evaluation and messages through the engine.
    Str255 name("xglobal");
    h = ksstringtohandle(KSString("stored"));
    EXPECT_EQ(ask(XREQ_SET_GLOBAL, name.arg(), reinterpret_cast<intptr_t>(h)), XRESULT_SUCCESS);
    ksdisposehandle(h);
    EXPECT_EQ(global("xglobal"), "stored");
    EXPECT_EQ(ask(XREQ_GET_GLOBAL, name.arg()), XRESULT_SUCCESS);
    h = reinterpret_cast<KSHandle>(request.out);
    EXPECT_EQ(text(h), "stored");
    ksdisposehandle(h);
    EXPECT_EQ(ask(XREQ_GET_GLOBAL, Str255("noSuchGlobal").arg()), XRESULT_FAILURE);
    Str255 expression("3 * 4");
    EXPECT_EQ(ask(XREQ_EVALUATE, expression.arg()), XRESULT_SUCCESS);
    h = reinterpret_cast<KSHandle>(request.out);
    EXPECT_EQ(text(h), "12");
    ksdisposehandle(h);
    Str255 message("global xglobal\nput 5 into xglobal");
    EXPECT_EQ(ask(XREQ_SEND_MESSAGE, message.arg()), XRESULT_SUCCESS);
    EXPECT_EQ(global("xglobal"), "5");
    // No such field or image on the card.
    EXPECT_EQ(ask(XREQ_GET_FIELD_BY_NAME, 1, Str255("nothing").arg()), XRESULT_FAILURE);
    EXPECT_EQ(ask(XREQ_SHOW_IMAGE_BY_NAME, 1, Str255("nothing").arg()), XRESULT_FAILURE);
}

}  // namespace

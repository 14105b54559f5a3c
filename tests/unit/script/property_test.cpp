/*
 * Builds a two-card stack and one button in memory, then checks what script expressions about them
 * evaluate to and which error codes bad ones leave behind. Tests read through value() and change
 * state through run(), both working from the same button, so "me" means that button throughout.
 * The cards resolve and count controls from a plain vector, which lets the fixture decide what
 * each card holds. Errors collect in KSeerror at run time and in KSperror while parsing, and tests
 * inspect these right after the call that filled them. Within a test the order matters, because
 * later expectations rest on properties set by earlier statements.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

class TestButton : public KSObject {
  public:
    uint32_t gettype() const override { return OT_BUTTON; }
    const char* gettypestring() const override { return "button"; }
};

// A card whose controls the tests place directly: found by position, id or
// name, counted by type.
class TestCard : public KSCard {
  public:
    // Narrows the controls to the requested type first, then resolves within that shorter list, so
    // positions count only controls of that type. OT_CONTROL keeps them all. The result still
    // belongs to the fixture, and null means no match.
    KSObject* getchild(uint32_t kind, KSString name, uint32_t type, uint32_t) override {
        std::vector<KSObject*> matching;
        for (KSObject* o : controls)
            if (type == OT_CONTROL || o->gettype() == type) matching.push_back(o);
        // The ordinal kinds are used as a contiguous range. With one button, CT_FIRST gives offset
        // 0 and finds it, while CT_FIRST + 1 gives offset 1, which is past the end and answers
        // null.
        if (kind >= CT_FIRST && kind <= CT_TENTH)
            return kind - CT_FIRST < matching.size() ? matching[kind - CT_FIRST] : nullptr;
        for (size_t i = 0; i < matching.size(); i++) {
            std::string n = name.str();
            // Ids are compared as decimal text, so "007" does not match id 7.
            if (kind == CT_ID && n == std::to_string(matching[i]->getid())) return matching[i];
            // An expression can be a position counted from 1 or a name ignoring case, and the
            // first control that fits either way wins. For controls named "2" and "ok", the
            // expression "2" finds the first by its name before the second is reached by position.
            if (kind == CT_EXPRESSION &&
                (n == std::to_string(i + 1) || matching[i]->getname().equalsnocase(name)))
                return matching[i];
        }
        return nullptr;
    }
    // Zero is a valid answer rather than a failure, so the result is true even for an empty card;
    // the "0" expected for card "two" relies on this.
    bool count(uint32_t type, uint32_t, KSObject*, uint32_t& n) override {
        n = 0;
        for (KSObject* o : controls)
            if (type == OT_CONTROL || o->gettype() == type) n++;
        return true;
    }
    // Holds pointers without owning them. Their order is the order positions are counted in.
    std::vector<KSObject*> controls;
};

// stack "props" with cards "one" and "two"; button "ok" on card one.
class Properties : public EngineTest {
  protected:
    // Cards are added in the order the tests number them, so "card 1" is one and "card 2" is two.
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("props"));
        KSdispatcher->appendstack(stack);
        one = new TestCard();
        one->setname(KSString("one"));
        stack->addcard(one);
        two = new TestCard();
        two->setname(KSString("two"));
        stack->addcard(two);
        button = new TestButton();
        button->setname(KSString("ok"));
        // The link up to the card and the entry in controls are separate records: the first gives
        // the button its owner, the second lets the card find it. Both must be set for a control
        // to be reachable in both directions.
        button->setparent(one);
        button->setid(stack->newid());
        one->controls.push_back(button);
        // Expressions such as "this stack" and "card 2" name no stack, and the tests expect them
        // to resolve to this one.
        KSdefaultstack = KSstaticstack = stack;
    }
    void TearDown() override { delete button; }
    // The value of an expression evaluated in a handler of the button, or
    // the execution errors when it fails.
    std::string value(const std::string& expression) {
        KSExecContext ep(button, nullptr, nullptr);
        // Clears what an earlier evaluation left, so a test reading KSeerror afterwards sees only
        // the errors of this expression.
        KSeerror->clear();
        // A failure answers the fixed word "error", and the details stay in KSeerror for the
        // caller.
        if (!button->eval(KSString(expression), ep)) return "error";
        return ep.gettext().str();
    }
    // Runs statements in a handler of the button.
    bool run(const std::string& statements) { return button->domess(KSString(statements)); }

    KSStack* stack = nullptr;
    TestCard* one = nullptr;
    TestCard* two = nullptr;
    TestButton* button = nullptr;
};

TEST_F(Properties, NamesAndIds) {
    std::string card1 = std::to_string(one->getid());
    std::string card2 = std::to_string(two->getid());
    std::string bid = std::to_string(button->getid());
    struct Case {
        std::string expression;
        std::string expected;
    } cases[] = {
        {"the long name of me", "button \"ok\" of card \"one\" of stack \"props\""},
        {"the long id of me", "button id " + bid + " of card id " + card1 + " of stack \"props\""},
        {"the short name of button 1", "ok"},
        {"the name of button \"OK\"", "button \"ok\""},
        {"the short id of button id " + bid, bid},
        {"the abbreviated id of card 2", "card id " + card2},
        {"the short name of last card", "two"},
        {"the long owner of me", "card \"one\" of stack \"props\""},
        {"the name of this stack", "stack \"props\""},
        // An unnamed object goes by its id.
        {"the short name of the target", "ok"},
    };
    // No message is being sent here, so the target is set by hand. It is reset after the loop so
    // that it does not outlive the button, which TearDown deletes.
    KStargetobject = button;
    for (const Case& c : cases)
        EXPECT_EQ(value(c.expression), c.expected) << c.expression;
    KStargetobject = nullptr;
    two->clearname();
    EXPECT_EQ(value("the name of card 2"), "card id " + card2);
    EXPECT_EQ(value("the long name of card 2"), "card id " + card2 + " of stack \"props\"");
}

TEST_F(Properties, Counts) {
    // A trailing comma ends the last item instead of opening an empty one, so "a,b," counts 2.
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"the number of lines of (\"a\" & return & \"b\")", "2"},
        {"the number of items of \"a,b,\"", "2"},
        {"the number of card buttons of card 1", "1"},
        {"the number of buttons of card \"two\"", "0"},
        {"the number of buttons", "1"}, // the current card
        {"the number of cards", "2"},
        {"the number of cards of stack \"props\"", "2"},
        {"the number of marked cards", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value(c.expression), c.expected) << c.expression;
    two->setflag(true, 0x8000); // marked
    EXPECT_EQ(value("the number of marked cards"), "1");
    // Numbering restarts within the marked cards: two is the second card of the stack but the
    // first marked one.
    EXPECT_EQ(value("the short name of card 1 of marked cards"), "two");
}

TEST_F(Properties, ReferencesThatFail) {
    struct Case {
        const char* expression;
        const char* error; // the innermost error: code and token
    } cases[] = {
        {"the short name of button 2", "89 2"},
        {"the short name of card 9", "88 "},
        {"the short name of stack \"nowhere\"", "91 "},
        {"the short name of background 1", "87 "},
        {"the cFoo of button \"none\"", "89 none"},
        {"the english name of me", "348 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value(c.expression), "error") << c.expression;
        std::string first = KSeerror->getsvalue().str();
        first = first.substr(0, first.find('\n'));
        std::string code = first.substr(0, first.find(','));
        // Errors read "code,line,column[,token]". The two searches skip the commas after code and
        // line to find the one after column: "89,1,5,2" gives the token "2". With no token the
        // search finds nothing and the compared text ends in a space, as in "88 ".
        size_t token = first.find(',', first.find(',', code.size() + 1) + 1);
        EXPECT_EQ(code + " " + (token == std::string::npos ? "" : first.substr(token + 1)), c.error)
            << c.expression;
    }
}

TEST_F(Properties, VariableHoldingAReference) {
    // The function lives in the stack's script while the calls start from the button, so they must
    // travel up through the card. Its parameter holds plain text, which has to be read as an
    // object reference when x is used.
    stack->setscript(KSString("function nameof x\n  return the short name of x\nend nameof\n"));
    EXPECT_EQ(value("nameof(\"button 1 of card 1\")"), "ok");
    EXPECT_EQ(value("nameof(the long id of button 1)"), "ok");
    EXPECT_EQ(value("nameof(\"card two\")"), "two");
    EXPECT_EQ(value("nameof(\"no object here\")"), "error");
    // The comma is part of the comparison, so a longer code beginning with 69 would not pass.
    EXPECT_EQ(KSeerror->getsvalue().str().substr(0, 3), "69,");
}

TEST_F(Properties, CustomPropertiesAndSets) {
    // The last statement takes the property name from the variable p, so it sets cColour on the
    // card, not a property called p. All statements go in one run because p must still hold its
    // value there.
    ASSERT_TRUE(run("set the cColour of button 1 to \"red\"\n"
                    "set the cData[\"k\"] of me to 7\n"
                    "put \"cColour\" into p\n"
                    "set the p of this card to \"blue\""));
    EXPECT_EQ(value("the cColour of me"), "red");
    EXPECT_EQ(value("the CCOLOUR of button \"ok\""), "red");
    EXPECT_EQ(value("the cData[\"k\"] of me"), "7");
    // Keys of a named set are not listed among the unkeyed ones: cData appears under
    // customPropertySets, and its "k" only under customKeys["cData"].
    EXPECT_EQ(value("the customKeys of me"), "cColour");
    EXPECT_EQ(value("the customPropertySets of me"), "cData");
    EXPECT_EQ(value("the customKeys[\"cData\"] of me"), "k");
    EXPECT_EQ(value("the cColour of card 1"), "blue");
    // A property that was never set reads as empty and raises no error.
    EXPECT_EQ(value("the cMissing of me"), "");

    // Switching the current set: unkeyed properties then live in it.
    ASSERT_TRUE(run("set the customPropertySet of me to \"cData\"\nset the cMore of me to 8"));
    EXPECT_EQ(value("the customPropertySet of me"), "cData");
    EXPECT_EQ(value("the cMore of me"), "8");
    // cColour was stored outside cData, so it is hidden while cData is current and returns once
    // the current set is empty again.
    EXPECT_EQ(value("the cColour of me"), "");
    ASSERT_TRUE(run("set the customPropertySet of me to empty"));
    EXPECT_EQ(value("the cColour of me"), "red");
    EXPECT_EQ(value("the cData[\"cMore\"] of me"), "8");

    // customKeys keeps the values of the keys it keeps.
    ASSERT_TRUE(run("set the customKeys[\"cData\"] of me to \"k\" & return & \"new\""));
    EXPECT_EQ(value("the cData[\"k\"] of me"), "7");
    // cMore is missing from the new key list, so its value is dropped, while "k" is listed and
    // keeps 7.
    EXPECT_EQ(value("the cData[\"cMore\"] of me"), "");
    ASSERT_TRUE(run("set the customPropertySets of me to empty"));
    EXPECT_EQ(value("the customPropertySets of me"), "");
    EXPECT_EQ(value("the cColour of me"), "red");
}

TEST_F(Properties, GetpropAndSetpropHandlers) {
    // Inside its own handler, a property reads or sets the stored value without calling the
    // handler again. The stored 21 is therefore doubled once to 42, and 99 is cut to 10 before it
    // is stored.
    button->setscript(KSString("getprop cTwice\n  return the cTwice of me * 2\nend cTwice\n"
                               "setprop cLimited v\n  if v > 10 then put 10 into v\n  set the "
                               "cLimited of me to v\nend cLimited\n"
                               "getprop cData[k]\n  return \"[\" & k & \"]\"\nend cData\n"));
    ASSERT_TRUE(run("set the cTwice of me to 21\nset the cLimited of me to 99"));
    EXPECT_EQ(value("the cTwice of me"), "42");
    EXPECT_EQ(value("the cLimited of me"), "10");
    // The handler of a named set gets the property name.
    EXPECT_EQ(value("the cData[\"x\"] of me"), "[x]");
    ASSERT_TRUE(run("set the customPropertySet of me to \"cData\""));
    EXPECT_EQ(value("the cKey of me"), "[cKey]");
    // While cData is current, unkeyed names go to its handler, so the last read would not reach
    // cTwice without this.
    ASSERT_TRUE(run("set the customPropertySet of me to empty"));
    // With messages locked the stored value answers.
    KSlockmessages = 1;
    EXPECT_EQ(value("the cTwice of me"), "21");
}

} // namespace

namespace {

// The parse errors of property forms and of set, each with the first error
// the statement adds.
TEST_F(Properties, ParseErrors) {
    struct Case {
        const char* statement;
        const char* code;
    } cases[] = {
        {"set the cFoo to 1", "373"},          // a custom property needs "of"
        {"set the idleRate 5", "375"},         // no "to"
        {"set the idleRate to", "372"},        // no value
        {"set the name to 1", "290"},          // the object after the property does not parse
        {"set the long textFont to 1", "292"}, // a modifier before another property
        {"set the long x to 1", "145"},        // no keyword after the modifier
        {"set the internet time to 1", "122"}, // only the date has an internet form
        {"set the long line to 1", "292"},
        {"set the number of lines to 1", "298"}, // lines of what?
        {"set the number of words", "293"},
        {"set the textFont of to 1", "290"},
        {"set the cData[1 of me to 1", "291"},
    };
    for (const Case& c : cases) {
        // Codes left by an earlier case could otherwise satisfy the search for this one.
        KSperror->clear();
        KSHandlerlist hl;
        std::string script = std::string("on test\n  ") + c.statement + "\nend test\n";
        EXPECT_NE(hl.parse(button, KSString(script)), PS_NORMAL) << c.statement;
        std::string errors = KSperror->getsvalue().str();
        // The added newline lets the first error match like the others, and the comma stops a code
        // matching the start of a longer one. The expected code may be on any line, since one
        // mistake can report several errors.
        EXPECT_NE(("\n" + errors).find(std::string("\n") + c.code + ","), std::string::npos)
            << c.statement << "\n"
            << errors;
    }
}

} // namespace

namespace {

// A url whose contents are a stack file names the stack it holds.
TEST_F(Properties, StackFileInAUrl) {
    std::string path = ::testing::TempDir() + "props_url_stack";
    KSStack* saved = new KSStack();
    saved->setname(KSString("kept"));
    saved->newcard();
    KSdispatcher->appendstack(saved);
    ASSERT_EQ(KSdispatcher->savestack(saved, KSString(path)), LOAD_DONE);
    // The stack leaves the dispatcher and is deleted before the url is read, so the name "kept"
    // can come only from the file.
    KSdispatcher->removestack(saved);
    delete saved;
    EXPECT_EQ(value("the short name of url \"binfile:" + path + "\""), "kept");
    EXPECT_EQ(value("the number of cards of url \"binfile:" + path + "\""), "1");
    // Any other contents name no object.
    EXPECT_EQ(value("the short name of url \"binfile:/dev/null\""), "error");
    std::remove(path.c_str());
}

} // namespace

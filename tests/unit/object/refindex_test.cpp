// A card with many controls answers lookups by number, id and name through
// an index of its references; a card with few walks its references. Each
// scenario runs both ways on a fresh stack and must print the same: the
// controls of every kind by number, id and name, with groups, backgrounds,
// the scopes of imported stacks, cards that are not open, and the changes
// that could leave an index behind (delete, undo, layers, grouping, names,
// ids, a background deleted from one of its cards).
#include <cstdint>
#include <string>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "../scriptfixture.h"

namespace {

// Every kind's controls by number on the card, each with the number its id
// and its name find, then the card's kinds counted.
const char* const DIGEST = R"(
on digest pWhere
  repeat for each item tKind in "control,button,field,graphic,image,group"
    do "put the number of" && tKind & "s" && pWhere && "into tCount"
    put tKind && tCount & ":" after tOut
    repeat with i = 1 to tCount
      do "put the short id of" && tKind && i && pWhere && "into tId"
      do "put the short name of" && tKind && i && pWhere && "into tName"
      put space & tName & "/" & found(tKind && "id" && tId && pWhere) after tOut
      if word 2 of tName is not "id" then put "/" & found(tKind && quote & tName & quote && pWhere) after tOut
    end repeat
    put return after tOut
  end repeat
  put tOut
end digest

-- The number of the object, or "none".
function found pObject
  try
    do "put the number of" && pObject && "into tNumber"
  catch tError
    return "none"
  end try
  return tNumber
end found
)";

struct Scenario {
    const char* name;
    const char* script;
};

const Scenario SCENARIOS[] = {
    {"kinds, groups and a background",
     R"(create group "bg"
create field "name" in group "bg"
create field "city" in group "bg"
set the backgroundBehavior of group "bg" to true
repeat with i = 1 to 20
  create button ("b" & i)
  if i mod 4 is 0 then create field ("f" & i)
end repeat
create graphic "g"
create group "inner"
create image "pic" in group "inner"
create button "ib" in group "inner"
create group "other"
create field "of" in group "other"
create button "b5"
digest
put the short name of last button && the short name of middle field && the short name of last control
put "button" && quote & "b7" & quote into tQuoted
put the short name of button tQuoted && the number of control tQuoted
put "field" && quote & "f8" & quote into tQuoted
put the short name of control tQuoted && the number of field tQuoted
put the number of button "B5" && the number of control "b5"
put the short name of image id (the short id of image "pic")
put found("button 25") && found("field 0") && found("image id 1") && found("button id 1"))"},
    {"changes of layers, groups, names and ids",
     R"(repeat with i = 1 to 24
  create button ("b" & i)
  if i mod 6 is 0 then create field ("f" & i)
end repeat
create image "pic"
delete button "b3"
set the layer of button "b20" to 2
set the layer of button "b1" to top
set the layer of field "f6" to 10
set the name of button "b9" to "B2"
set the name of button "b10" to empty
digest
select button "b11" and button "b12" and field "f12"
group
put the number of groups && the number of group 1
digest
ungroup group 1
delete button "b4"
undo
digest)"},
    {"the scopes of an imported stack",
     R"(create group "bg"
create field "bf1" in group "bg"
create button "bb" in group "bg"
set the backgroundBehavior of group "bg" to true
repeat with i = 1 to 18
  create button ("cb" & i)
  create field ("cf" & i)
end repeat
set the hcAddressing of this stack to true
put the number of fields && the number of card fields && the number of bkgnd fields
put the number of buttons && the number of card buttons && the number of bkgnd buttons
put the short name of field 1 && the short name of card field 2 && the short name of bkgnd button 1
put the short name of card button 18 && the number of card field "cf3"
set the hcAddressing of this stack to false
put the number of fields && the short name of field 1)"},
    {"cards that are not open",
     R"(create group "bg"
create field "note" in group "bg"
set the backgroundBehavior of group "bg" to true
repeat with i = 1 to 20
  create button ("b" & i)
end repeat
create card
repeat with i = 1 to 19
  create button ("c" & i)
end repeat
go card 1
digest "of card 2"
put the number of buttons of card 2 && the short name of last button of card 2
delete button "c4" of card 2
digest "of card 2"
delete group "bg"
go card 2
put the number of groups && the number of fields
digest)"},
};

class RefIndex : public ScriptTest {
protected:
    void TearDown() override { KSCard::refindexabove = kept; }

    // The scenario's output on a fresh stack, with cards indexed above the
    // given number of references.
    std::string runwith(const Scenario& s, uint32_t above) {
        KSCard::refindexabove = above;
        auto* stack = new KSStack();
        stack->setname(KSString("s" + std::to_string(++made)));
        KSdispatcher->appendstack(stack);
        stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        ScriptParts parts;
        parts.prefix = "go stack (the short name of this stack)\n";
        parts.rest = DIGEST;
        EXPECT_EQ(run(s.script, parts), ES_NORMAL)
            << s.name << "\n" << perror.getsvalue().str() << eerror.getsvalue().str();
        return out;
    }

    uint32_t kept = KSCard::refindexabove;
    int made = 0;
};

TEST_F(RefIndex, IndexedCardsAnswerAsTheWalk) {
    for (const Scenario& s : SCENARIOS) {
        std::string walked = runwith(s, UINT32_MAX);
        std::string indexed = runwith(s, 0);
        EXPECT_FALSE(walked.empty()) << s.name;
        EXPECT_EQ(indexed, walked) << s.name;
    }
}

// What the stack's walk of its controls would find by name: the first
// control of its ring (a group before its children) that answers.
KSObject* walkedname(KSStack* stack, uint32_t type, KSString name) {
    KSObject* head = stack->getcontrols();
    for (KSObject* o = head; o;) {
        if (KSControl* found = static_cast<KSControl*>(o)->findname(type, name)) return found;
        o = o->nextof<KSObject>();
        if (o == head) break;
    }
    return nullptr;
}

// The stack's index of its controls finds by id and name what its walk
// finds, groups and their children included, through renames, new ids,
// grouping and deletion.
TEST_F(RefIndex, StackFindsControlsAsItsRing) {
    auto* stack = new KSStack();
    stack->setname(KSString("controls"));
    KSdispatcher->appendstack(stack);
    stack->newcard();
    KSdefaultstack = KSstaticstack = stack;
    ScriptParts parts;
    parts.prefix = "go stack (the short name of this stack)\n";
    ASSERT_EQ(run(R"(create group "g"
create button "x" in group "g"
create field "x" in group "g"
repeat with i = 1 to 5
  create button ("b" & i)
end repeat
create field "b2"
create image "pic")", parts), ES_NORMAL) << eerror.getsvalue().str();
    const char* names[] = {"x", "X", "b2", "B2", "button \"b2\"", "field \"b2\"", "field \"x\"\"", "g",
                           "group \"g\"", "pic", "\"\"", "button \"\"", "none"};
    const uint32_t types[] = {OT_CONTROL, OT_BUTTON, OT_FIELD, OT_GROUP, OT_IMAGE};
    auto agree = [&](const char* step) {
        for (const char* n : names)
            for (uint32_t t : types)
                EXPECT_EQ(stack->findcontrolname(t, KSString(n)), walkedname(stack, t, KSString(n)))
                    << step << ": " << n << " as " << t;
    };
    agree("made");
    ASSERT_EQ(run(R"(set the name of button "b3" to "X"
set the name of field "x" to "pic"
set the name of button "b1" to empty)", parts), ES_NORMAL) << eerror.getsvalue().str();
    agree("renamed");
    ASSERT_EQ(run(R"(select button "b4" and field "b2"
group
set the name of group 2 to "x"
delete button "b5")", parts), ES_NORMAL) << eerror.getsvalue().str();
    agree("grouped and deleted");
    KSObject* pic = stack->findcontrolname(OT_IMAGE, KSString("pic"));
    ASSERT_NE(pic, nullptr);
    pic->setid(7000);
    EXPECT_EQ(stack->findcontrolid(OT_CONTROL, 7000), pic);
    EXPECT_EQ(stack->findcontrolid(OT_BUTTON, 7000), nullptr);
}

// The stack finds a card by its name, or by "card" and the name in quotes
// (anything may follow the closing quote), the first in the ring.
TEST_F(RefIndex, CardsByNameAsObjectsName) {
    auto* stack = new KSStack();
    stack->setname(KSString("names"));
    KSdispatcher->appendstack(stack);
    KSCard* unnamed = stack->newcard();
    KSCard* plain = stack->newcard();
    plain->setname(KSString("Alpha"));
    KSCard* quoted = stack->newcard();
    quoted->setname(KSString("a\"b"));
    KSCard* again = stack->newcard();
    again->setname(KSString("alpha"));
    struct {
        const char* text;
        KSCard* card;
    } cases[] = {
        {"alpha", plain},       {"ALPHA", plain},         {"card \"alpha\"", plain},
        {"card \"a\"b\"", quoted}, {"card \"a\"b\" x", quoted}, {"field \"alpha\"", nullptr},
        {"card \"\"", unnamed}, {"beta", nullptr},        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(stack->findcardname(KSString(c.text)), c.card) << c.text;
    // A new name moves the card in the index.
    plain->setname(KSString("gamma"));
    EXPECT_EQ(stack->findcardname(KSString("Alpha")), again);
    EXPECT_EQ(stack->findcardname(KSString("card \"GAMMA\"")), plain);
    plain->clearname();
    EXPECT_EQ(stack->findcardname(KSString("gamma")), nullptr);
    EXPECT_EQ(stack->getcardbyid(quoted->getid()), quoted);
    quoted->setid(9000);
    EXPECT_EQ(stack->getcardbyid(9000), quoted);
}

}  // namespace

// Two stacks for the editing lists: "one" with an open, editable card
// 400 by 300 showing the buttons B1, B2 and B3 (bottom to top), and "two"
// with one button X. The selection, the undo list and the clipboard are
// made as at start-up; handlers append to the global "trace".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "commands/commands.h"
#include "object/card.h"
#include "object/control.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/objectref.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/rectangles.h"
#include "script/textconvert.h"
#include "script/variable.h"
#include "../enginefixture.h"

class Editing : public EngineTest {
protected:
    void SetUp() override {
        one = newstack("one");
        card = one->getcurcard();
        b1 = make(card, "B1");
        b2 = make(card, "B2");
        b3 = make(card, "B3");
        two = newstack("two");
        x = make(two->getcurcard(), "X");
        KSdefaultstack = KSstaticstack = one;
        KScurtool = TOOL_BROWSE;
        oldgrid = KSgrid;
        KSgrid = 0;
    }
    void TearDown() override {
        KScurtool = TOOL_BROWSE;
        KSgrid = oldgrid;
    }

    KSStack* newstack(const char* name) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->newcard()->resize(400, 300);
        s->openrect(1);
        return s;
    }
    static KSControl* make(KSCard* on, const char* name) {
        KSPlainControl t(OT_BUTTON, "button");
        KSControl* c = t.clone(on, ATTACH_NEW);
        c->setname(KSString(name));
        return c;
    }
    // The names of the controls on a card, bottom first.
    static std::string names(KSCard* c) {
        std::string s;
        KSObjectRef* r = c->getobjrefs();
        if (!r) return s;
        do {
            KSObject* o = r->getref();
            if (!s.empty()) s += ' ';
            s += o ? o->getname().str() : std::string("?");
            r = r->nextof<KSObjectRef>();
        } while (r != c->getobjrefs());
        return s;
    }
    // The names of the selected objects, in selection order.
    static std::string selected() {
        std::string s;
        for (KSObject* o = KSselected->getfirst(); o; o = KSselected->getnext()) {
            if (!s.empty()) s += ' ';
            s += o->getname().str();
        }
        return s;
    }
    static std::string result() {
        KSExecContext ep;
        KSresultvar->eval(ep);
        return ep.gettext().str();
    }
    static std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }
    // A handler that appends "<message>:<name>," to the trace.
    static std::string logger(const char* message) {
        return std::string("on ") + message + "\n  global trace\n  put \"" + message +
               ":\" & the short name of me & \",\" after trace\nend " + message + "\n";
    }

    KSStack* one = nullptr;
    KSStack* two = nullptr;
    KSCard* card = nullptr;
    KSControl* b1 = nullptr;
    KSControl* b2 = nullptr;
    KSControl* b3 = nullptr;
    KSControl* x = nullptr;
    uint8_t oldgrid = 0;
};

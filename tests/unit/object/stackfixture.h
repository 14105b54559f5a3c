// Stacks opened on a screen that records what is asked of their windows:
// one display (0,0,1920,1080, usable 0,25,1920,1030), windows that are
// handles only, and a pointer that stays where the test puts it. Cards log
// every message they hear, "name:message", and can act on one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/group.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/debug.h"
#include "../enginefixture.h"

class RecordingScreen : public KSScreenBase {
public:
    RecordingScreen() {
        display.viewport = {0, 0, 1920, 1080};
        display.workarea = {0, 25, 1920, 1030};
    }
    uint32_t getdisplays(const KSDisplay*& d) override {
        d = &display;
        return 1;
    }
    uint16_t getwidth() override { return 1920; }
    uint16_t getheight() override { return 1080; }
    void realizestack(KSStack& s) override { s.makeheadlesswindow(); }
    void setstackgeometry(KSStack& s) override {
        geometry[s.getwindow()] = s.getrect();
        geometries++;
    }
    bool getwindowgeometry(KSWindow w, KSRectangle& r) override {
        auto it = geometry.find(w);
        if (it == geometry.end()) return false;
        r = it->second;
        return true;
    }
    void openwindow(KSWindow, bool) override { shown++; }
    void raisewindow(KSWindow) override { raised++; }
    void querymouse(int16_t& x, int16_t& y) override {
        x = mousex;
        y = mousey;
    }
    KSDisplay display;
    std::map<KSWindow, KSRectangle> geometry;
    int geometries = 0;
    int shown = 0;
    int raised = 0;
    int16_t mousex = 0;
    int16_t mousey = 0;
};

class LoggingCard : public KSCard {
public:
    LoggingCard(std::vector<std::string>& log, std::string name) : log(log), tag(std::move(name)) {}
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass, bool throughcard) override {
        std::string m(message.view());
        // The card's own focus messages are the card's tests' business.
        if (m != "focusIn" && m != "focusOut") log.push_back(tag + ":" + m);
        if (auto it = actions.find(m); it != actions.end()) return it->second();
        return KSCard::handle(kind, message, params, pass, throughcard);
    }
    std::vector<std::string>& log;
    std::string tag;
    // What the card does on a message instead of passing it on.
    std::map<std::string, std::function<KSExecStatus()>> actions;
};

class StackWindowTest : public EngineTest {
protected:
    void SetUp() override {
        oldscreen = KSscreen;
        KSscreen = &screen;
        oldnoui = KSnoui;
        KSnoui = true;
    }
    void TearDown() override {
        // Closed while the test's screen still answers.
        if (KSstacks) KSstacks->closeall();
        KSnoui = oldnoui;
        KSscreen = oldscreen;
        KSlockscreen = 0;
        KSlockmessages = 0;
        KSmousestack = nullptr;
    }
    // A main stack of that size with one logging card.
    KSStack* newstack(const char* name, uint16_t width = 200, uint16_t height = 100) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->setrect({0, 0, width, height});
        s->addcard(new LoggingCard(log, std::string(name)));
        return s;
    }
    LoggingCard* card(KSStack* s) { return static_cast<LoggingCard*>(s->getcurcard()); }
    // A background group on the stack's current card.
    void addbackground(KSStack* s) {
        auto* g = new KSGroup();
        g->setflag(false, F_GROUP_NOT_BACKGROUND);
        g->setparent(s->getcurcard());
        g->attach(ATTACH_NEW);
    }

    RecordingScreen screen;
    KSScreenBase* oldscreen = nullptr;
    bool oldnoui = false;
    std::vector<std::string> log;
};

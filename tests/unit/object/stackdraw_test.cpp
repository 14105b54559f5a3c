// The stack window's drawing path: the pending area, the offscreen buffer
// copied to the window once per draw, the arrow bars of a scrolling menu,
// and the window title.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "../nullcontext.h"
#include "object/context.h"
#include "object/stacklist.h"
#include "object/tooltip.h"
#include "script/keywordids.h"
#include "stackfixture.h"

namespace {

// What a draw asked of its context: the state at the first fill, the fills
// and the polygons.
struct DrawLog {
    bool filled = false;
    KSRectangle clipatfill;
    uint8_t inkatfill = 0;
    uint8_t opacityatfill = 0;
    std::vector<KSRectangle> fills;
    std::vector<KSRectangle> fillclips;  // the clip at each fill
    std::vector<std::vector<KSPoint>> polygons;
    std::vector<KSRectangle> frames;  // drawrect
    std::vector<std::pair<KSPoint, std::string>> texts;
    // A stack asked to draw again from inside the draw.
    KSStack* reenter = nullptr;
};

class LoggingContext : public KSNullContext {
public:
    explicit LoggingContext(DrawLog& log) : log(log) {}
    void fillrect(const KSRectangle& r) override {
        if (!log.filled) {
            log.filled = true;
            log.clipatfill = getclip();
            log.inkatfill = getfunction();
            log.opacityatfill = getopacity();
        }
        log.fills.push_back(r);
        log.fillclips.push_back(getclip());
        if (KSStack* s = log.reenter) {
            log.reenter = nullptr;
            s->drawwindow({0, 0, 10, 10});
        }
    }
    void fillpolygon(const KSPoint* points, uint16_t count) override {
        log.polygons.emplace_back(points, points + count);
    }
    void drawrect(const KSRectangle& r) override { log.frames.push_back(r); }
    void drawtext(int16_t x, int16_t y, const char* text, uint16_t length, KSFont*, uint8_t) override {
        log.texts.push_back({KSPoint{x, y}, std::string(text, length)});
    }
    DrawLog& log;
};

class DrawingScreen : public RecordingScreen {
public:
    void setname(KSWindow, const char* title) override { titles.push_back(title); }
    KSContext* createoffscreencontext(uint16_t, uint16_t, bool, bool) override {
        contexts++;
        draws.emplace_back().reenter = reenter;
        reenter = nullptr;
        return new LoggingContext(draws.back());
    }
    void freecontext(KSContext* c) override { delete c; }
    void copytowindow(KSWindow, KSContext*, const KSRectangle& area) override { copies.push_back(area); }
    std::vector<std::string> titles;
    std::deque<DrawLog> draws;  // contexts keep references: a deque keeps them valid
    std::vector<KSRectangle> copies;
    int contexts = 0;
    KSStack* reenter = nullptr;  // the next draw asks this stack to draw again
};

class StackDraw : public StackWindowTest {
protected:
    void SetUp() override {
        StackWindowTest::SetUp();
        KSscreen = &drawing;
    }
    // An open stack of that size; pending areas of the opening are drawn.
    KSStack* openstack(const char* name, uint16_t width, uint16_t height, uint32_t mode = WM_TOPLEVEL) {
        KSStack* s = newstack(name, width, height);
        s->openrect(mode);
        KSstacks->updateall(false);
        drawing.draws.clear();
        drawing.copies.clear();
        drawing.contexts = 0;
        return s;
    }
    DrawingScreen drawing;
};

TEST_F(StackDraw, MarksGatherIntoOnePendingAreaInsideTheCard) {
    KSStack* s = openstack("marks", 400, 300);
    s->addupdate({10, 10, 20, 20});
    s->addupdate({300, 250, 200, 100});
    KSRectangle area;
    ASSERT_TRUE(s->getupdaterect(area));
    EXPECT_EQ(area, (KSRectangle{10, 10, 390, 290}));
    // A mark wholly outside the card adds nothing.
    s->addupdate({500, 500, 10, 10});
    ASSERT_TRUE(s->getupdaterect(area));
    EXPECT_EQ(area, (KSRectangle{10, 10, 390, 290}));
    // One draw of that area, one copy to the window.
    KSstacks->updateall(false);
    ASSERT_EQ(drawing.copies.size(), 1u);
    EXPECT_EQ(drawing.copies[0], (KSRectangle{10, 10, 390, 290}));
    EXPECT_FALSE(s->getupdaterect(area));
}

TEST_F(StackDraw, ACardRedrawMarksTheStacksPendingArea) {
    KSStack* s = openstack("redraw", 200, 100);
    s->getcurcard()->redraw({50, 50, 500, 500});
    KSRectangle area;
    ASSERT_TRUE(s->getupdaterect(area));
    EXPECT_EQ(area, (KSRectangle{50, 50, 150, 50}));
    EXPECT_TRUE(drawing.copies.empty());
}

TEST_F(StackDraw, DrawingFillsABufferAndCopiesItOnce) {
    KSStack* s = openstack("draw", 400, 300);
    s->drawwindow({20, 30, 100, 50});
    ASSERT_EQ(drawing.draws.size(), 1u);
    const DrawLog& d = drawing.draws[0];
    ASSERT_TRUE(d.filled);
    EXPECT_EQ(d.clipatfill, (KSRectangle{20, 30, 100, 50}));
    EXPECT_EQ(d.inkatfill, INK_SRC_COPY);
    EXPECT_EQ(d.opacityatfill, 255);
    // The card draws the area (its background covers it).
    EXPECT_TRUE(ksrectinrect({20, 30, 100, 50}, d.fills[0]));
    ASSERT_EQ(drawing.copies.size(), 1u);
    EXPECT_EQ(drawing.copies[0], (KSRectangle{20, 30, 100, 50}));
}

TEST_F(StackDraw, NestedClosedAndCollapsedDrawsDrawNothing) {
    KSStack* s = openstack("nested", 200, 100);
    // A draw that asks for another draw while it runs.
    drawing.reenter = s;
    s->drawwindow({0, 0, 200, 100});
    EXPECT_EQ(drawing.contexts, 1);
    EXPECT_EQ(drawing.copies.size(), 1u);
    drawing.contexts = 0;
    drawing.copies.clear();
    s->iconify();
    s->drawwindow({0, 0, 200, 100});
    EXPECT_EQ(drawing.contexts, 0);
    s->uniconify();
    s->close();
    s->drawwindow({0, 0, 200, 100});
    KSRectangle area;
    EXPECT_FALSE(s->getupdaterect(area));
    EXPECT_EQ(drawing.contexts, 0);
    EXPECT_TRUE(drawing.copies.empty());
}

TEST_F(StackDraw, AScrollingMenuDrawsItsArrowBarsAndNarrowsTheArea) {
    KSStack* s = openstack("menu", 100, 100);
    s->setmenuscroll(500, -40);
    KSRectangle area{0, 0, 100, 100};
    s->drawmenuarrows(nullptr, area);
    EXPECT_EQ(area.y, 16);
    EXPECT_EQ(area.y + area.height, 84);
    s->drawwindow({0, 0, 100, 100});
    ASSERT_EQ(drawing.draws.size(), 1u);
    const auto& polys = drawing.draws[0].polygons;
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0], (std::vector<KSPoint>{{50, 4}, {55, 9}, {45, 9}}));
    EXPECT_EQ(polys[1], (std::vector<KSPoint>{{50, 96}, {55, 91}, {45, 91}}));
    ASSERT_EQ(drawing.copies.size(), 1u);
    // The bars go to the window with what the card drew between them.
    EXPECT_EQ(drawing.copies[0], (KSRectangle{0, 0, 100, 100}));
    // The card draws only between them.
    const auto& clips = drawing.draws[0].fillclips;
    ASSERT_FALSE(clips.empty());
    EXPECT_EQ(clips.back(), (KSRectangle{2, 16, 96, 68}));
    // Scrolled to the top with nothing below: no bars, the area stays.
    s->setmenuscroll(100, 0);
    area = {0, 0, 100, 100};
    s->drawmenuarrows(nullptr, area);
    EXPECT_EQ(area, (KSRectangle{2, 2, 96, 96}));
    // An area wholly inside a bar becomes empty.
    s->setmenuscroll(500, -40);
    area = {0, 0, 100, 10};
    s->drawmenuarrows(nullptr, area);
    EXPECT_EQ(area.height, 0);
}

TEST_F(StackDraw, TheTitleFollowsTheModeCardsLabelAndName) {
    struct Case {
        const char* what;
        uint32_t mode;
        int cards;
        const char* label;
        const char* title;
    };
    const Case cases[] = {
        {"editable, several cards", WM_TOPLEVEL, 3, nullptr, "Sales (2) *"},
        {"editable, one card", WM_TOPLEVEL, 1, nullptr, "Sales *"},
        {"locked, several cards", WM_TOPLEVEL_LOCKED, 3, nullptr, "Sales (2)"},
        {"locked, one card", WM_TOPLEVEL_LOCKED, 1, nullptr, "Sales"},
        {"palette", WM_PALETTE, 3, nullptr, "Sales"},
        {"label", WM_TOPLEVEL, 3, "Q3", "Q3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KSStack* s = newstack("Sales", 200, 100);
        for (int i = 1; i < c.cards; i++)
            s->addcard(new LoggingCard(log, "more"));
        if (c.label) s->settitle(KSString(c.label));
        s->openrect(c.mode);
        if (c.cards > 1) s->setcard(s->getcards()->nextof<KSCard>(), false);
        KSRectangle area;
        s->getupdaterect(area);
        EXPECT_EQ(s->gettitlestring(), c.title);
        ASSERT_FALSE(drawing.titles.empty());
        EXPECT_EQ(drawing.titles.back(), c.title);
        s->close();
        KSdispatcher->removestack(s);
        delete s;
        drawing.titles.clear();
    }
}

TEST_F(StackDraw, ATitleIsSetOnceAndWaitsForTheScreen) {
    KSStack* s = newstack("Sales", 200, 100);
    s->addcard(new LoggingCard(log, "two"));
    s->openrect(WM_TOPLEVEL);
    KSstacks->updateall(false);
    ASSERT_EQ(drawing.titles, (std::vector<std::string>{"Sales (1) *"}));
    // Unchanged: not set again.
    s->updatetitle();
    s->setcard(s->getcurcard(), false);
    EXPECT_EQ(drawing.titles.size(), 1u);
    // Changed under a locked screen: set once, when the screen unlocks.
    KSlockscreen = 1;
    s->setcard(s->getcards()->nextof<KSCard>(), false);
    s->updatetitle();
    KSstacks->updateall(false);
    EXPECT_EQ(drawing.titles.size(), 1u);
    KSlockscreen = 0;
    KSstacks->updateall(false);
    KSstacks->updateall(false);
    EXPECT_EQ(drawing.titles, (std::vector<std::string>{"Sales (1) *", "Sales (2) *"}));
    // Moving a card changes its number: the title follows.
    s->insertcard(s->getcurcard(), 0);
    EXPECT_EQ(drawing.titles.back(), "Sales (1) *");
    // So does a new name.
    ASSERT_TRUE(s->setsprop(P_NAME, KSString("Costs")));
    EXPECT_EQ(drawing.titles.back(), "Costs (1) *");
}

TEST_F(StackDraw, TheTooltipPaintsItsTextOnItsBackgroundInsideABorder) {
    KSStack* doc = openstack("doc", 300, 200);
    doc->focusin();
    std::string text = "Saves the file";
    KStooltip->settip(&text);
    KStooltip->mousemove(40, 50, doc->getcurcard());
    KStooltip->opentip();
    ASSERT_EQ(KStooltip->getmode(), uint32_t(WM_TOOLTIP));
    drawing.draws.clear();
    KSRectangle r = KStooltip->getrect();
    KStooltip->drawwindow({0, 0, r.width, r.height});
    ASSERT_EQ(drawing.draws.size(), 1u);
    const DrawLog& d = drawing.draws[0];
    KSRectangle whole{0, 0, r.width, r.height};
    ASSERT_FALSE(d.fills.empty());
    EXPECT_EQ(d.fills[0], whole);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0], whole);
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].second, text);
    EXPECT_EQ(d.texts[0].first.x, 4);
    // The baseline leaves the text's descent inside the tip.
    EXPECT_GT(d.texts[0].first.y, 0);
    EXPECT_LT(d.texts[0].first.y, r.height - 1);
    KStooltip->closetip();
}

}  // namespace

// Graphics under the pointer: which one the pointer is over, the messages
// of a click, and shapes drawn with the graphic tool.
#include "controls/graphic.h"

#include "object/templates.h"
#include "script/keywordids.h"
#include "../object/pointerfixture.h"

namespace {

// Puts graphics on the pointer fixture's card and reads the results back as plain text, so that
// one failed comparison shows the whole state.
class GraphicPointer : public PointerFixture {
protected:
    // The graphic gets its parent before attach, and the properties follow in list order; callers
    // put P_STYLE ahead of P_POINTS. A refused property is reported with its value but does not
    // stop the building. With logged left empty no script is set.
    KSGraphic* addgraphic(const char* gname, const std::vector<std::pair<uint32_t, std::string>>& props,
                          const std::vector<std::string>& logged = {}) {
        auto* g = new KSGraphic();
        g->setname(KSString(gname));
        g->setparent(card);
        g->attach(ATTACH_NEW);
        for (const auto& [which, value] : props) EXPECT_TRUE(g->setsprop(which, KSString(value))) << value;
        if (!logged.empty()) g->setscript(KSString(logger(gname, logged)));
        return g;
    }
    std::string focused() {
        KSControl* c = card->getmfocused();
        return c ? c->getname().str() : "";
    }
    static std::string points(KSGraphic* g) {
        std::string s;
        for (KSPoint p : g->getpoints()) s += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
        return s;
    }
};

TEST_F(GraphicPointer, ThePointerIsOverTheDrawnShapeOnly) {
    addgraphic("line", {{P_STYLE, "line"}, {P_POINTS, "20,100\n120,200"}});
    addgraphic("frame", {{P_RECT, "200,50,280,130"}});
    addgraphic("box", {{P_RECT, "300,50,380,130"}, {P_FILLED, "true"}});
    struct Case {
        int16_t x, y;
        const char* over;
    };
    // The line runs along y = x + 80, so (72, 148) is 4 rows off it, under 3 pixels at right
    // angles, and still counts; (100, 120) is 60 rows off. The frame is not filled, so its middle
    // is empty. Right and bottom sides are exclusive, which makes (279, 129) the frame's last
    // pixel.
    const Case cases[] = {
        {70, 150, "line"}, {72, 148, "line"}, {100, 120, ""},  // inside the line's rectangle, far from it
        {200, 90, "frame"}, {240, 90, ""},  {279, 129, "frame"},
        {340, 90, "box"},   {379, 90, "box"}, {381, 90, ""},
    };
    for (const Case& c : cases) {
        move(c.x, c.y);
        EXPECT_EQ(focused(), c.over) << c.x << "," << c.y;
    }
}

TEST_F(GraphicPointer, AClickOnTheShapeGoesToTheGraphic) {
    addgraphic("line", {{P_STYLE, "line"}, {P_POINTS, "20,100\n120,200"}}, {"mouseDown", "mouseUp", "mouseRelease"});
    move(70, 150);
    press();
    release();
    // The script logs mouseRelease as well, so its absence shows that letting go over the shape
    // sends mouseUp instead.
    EXPECT_EQ(trace(), "line:mouseDown 1|line:mouseUp 1|");
    move(70, 150);
    press(3);
    release(3);
    EXPECT_EQ(trace(), "line:mouseDown 3|line:mouseUp 3|");
}

TEST_F(GraphicPointer, TheGraphicToolDrawsALineFromThePressToTheRelease) {
    KStemplategraphic->setsprop(P_STYLE, KSString("line"));
    logcard({"newGraphic"});
    KScurtool = TOOL_GRAPHIC;
    move(10, 10);
    press();
    move(30, 20);
    // The loose end follows the pointer, so (30, 20) is replaced and does not stay as a vertex.
    move(60, 40);
    release();
    auto* g = dynamic_cast<KSGraphic*>(card->getmfocused());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(points(g), "10,10 60,40 ");
    // The points span 50 by 30; one pixel more on each side gives 52 by 32 from (9, 9).
    EXPECT_EQ(g->getrect(), (KSRectangle{9, 9, 52, 32}));
    EXPECT_EQ(trace(), "card:newGraphic|");
    // The line is done: moving on leaves it alone.
    move(90, 90);
    EXPECT_EQ(points(g), "10,10 60,40 ");
}

TEST_F(GraphicPointer, APolygonIsDrawnClickByClickUntilItCloses) {
    KStemplategraphic->setsprop(P_STYLE, KSString("polygon"));
    logcard({"newGraphic"});
    KScurtool = TOOL_GRAPHIC;
    move(10, 10);
    press();
    release();
    auto* g = dynamic_cast<KSGraphic*>(card->getmfocused());
    ASSERT_NE(g, nullptr);
    // The last of these clicks is back on the first vertex, which closes the polygon; the list
    // keeps that point as its final entry.
    for (KSPoint p : std::vector<KSPoint>{{50, 10}, {50, 50}, {10, 10}}) {
        move(p.x, p.y);
        press();
        release();
    }
    EXPECT_EQ(points(g), "10,10 50,10 50,50 10,10 ");
    EXPECT_EQ(trace(), "card:newGraphic|");
    EXPECT_FALSE(g->getstate(CS_G_CREATING));
}

// With Shift down, the segment being drawn keeps its length and turns to
// the nearest of the 16 directions.
TEST_F(GraphicPointer, ShiftKeepsALineToTheSlicesOfTheCircle) {
    KStemplategraphic->setsprop(P_STYLE, KSString("line"));
    KScurtool = TOOL_GRAPHIC;
    move(100, 100);
    press();
    KSmodifierstate = MS_SHIFT;
    // 100 across and 3 down is under 2 degrees, and the directions lie 22.5 degrees apart, so the
    // segment turns level. Its length of about 100.04 rounds to 100.
    move(200, 103);
    release();
    auto* g = dynamic_cast<KSGraphic*>(card->getmfocused());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(points(g), "100,100 200,100 ");
}

} // namespace

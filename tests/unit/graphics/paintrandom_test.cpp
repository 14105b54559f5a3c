// Every paint tool driven by seeded pseudo-random gestures over images of
// every size from 1 x 1 up, with random paint settings, brush shapes and
// buttons, and points inside, around and far outside the image: nothing
// may read or write outside a buffer (the sanitizer build checks), no
// stroke may stay in progress after its release, and the mask the hit
// tests read must agree with the mask pixmap.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "graphics/patterncache.h"
#include "paintfixture.h"
#include "script/keywordids.h"

namespace {

// A small generator of its own, so the sequence is the same everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 11);
    }
    // From lo to hi, both included.
    int32_t in(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint32_t(hi - lo + 1)); }
    bool chance(uint32_t percent) { return next() % 100 < percent; }

private:
    uint64_t state;
};

class PaintRandom : public PaintFixture {
protected:
    // A shape of random bits; a few are empty or have their hot spot
    // outside the shape.
    static KSPaintShape randomshape(Random& r) {
        KSPaintShape s;
        s.width = uint16_t(r.in(0, 20));
        s.height = uint16_t(r.in(0, 20));
        s.bytesperline = uint16_t((s.width + 7) / 8 + r.in(0, 1));
        s.data.resize(size_t(s.bytesperline) * s.height);
        for (uint8_t& b : s.data) b = uint8_t(r.next());
        s.xhot = uint16_t(r.in(0, s.width + 3));
        s.yhot = uint16_t(r.in(0, s.height + 3));
        return s;
    }

    // A point of the card near the image, on its edges, or far away.
    static KSPoint randompoint(Random& r, const KSRectangle& rect) {
        switch (r.in(0, 9)) {
        case 0:
            return KSPoint{int16_t(r.in(INT16_MIN, INT16_MAX)), int16_t(r.in(INT16_MIN, INT16_MAX))};
        case 1:
            return KSPoint{int16_t(r.chance(50) ? INT16_MIN : INT16_MAX), int16_t(r.in(-5, 305))};
        case 2:
            return KSPoint{rect.x, int16_t(rect.y + rect.height - 1)};
        default:
            return KSPoint{int16_t(rect.x + r.in(-20, rect.width + 20)), int16_t(rect.y + r.in(-20, rect.height + 20))};
        }
    }

    void randomsettings(Random& r) {
        KSlinesize = uint16_t(r.in(0, 6));
        KSfilled = r.chance(40);
        KScentered = r.chance(25);
        KSgrid = uint8_t(r.chance(25));
        KSgridsize = uint16_t(r.in(0, 9));
        KSpolysides = uint16_t(r.in(0, 12));
        KSslices = uint16_t(r.in(0, 40));
        KSroundradius = uint16_t(r.in(0, 40));
        KSstartangle = uint16_t(r.in(0, 359));
        KSarcangle = uint16_t(r.in(0, 360));
        KSroundends = r.chance(30);
        KSdashes.clear();
        if (r.chance(20))
            for (int i = r.in(1, 4); i > 0; i--) KSdashes.push_back(uint8_t(r.in(0, 9)));
        static const uint16_t modifiers[] = {0, 0, 0, PAINT_SHIFT, PAINT_OPTION, PAINT_SHIFT | PAINT_OPTION,
                                             PAINT_COMMAND};
        KSmodifierstate = modifiers[r.in(0, 6)];
        for (KSPaintShape& s : KSbrushshape)
            if (r.chance(30)) s = randomshape(r);
    }

    // The mask pixmap and the bits the hit tests read agree everywhere.
    void checkmask(KSImage* i, int round) {
        const KSRectangle& rect = i->getrect();
        for (int16_t y = 0; y < rect.height; y++)
            for (int16_t x = 0; x < rect.width; x++) {
                maskbit(x, y, i);
                if (HasFailure()) {
                    ADD_FAILURE() << "round " << round << " image " << rect.width << "x" << rect.height;
                    return;
                }
            }
    }
};

TEST_F(PaintRandom, EveryToolSurvivesRandomDragsOverImagesOfEverySize) {
    static const uint32_t tools[] = {TOOL_BRUSH,  TOOL_BUCKET,   TOOL_CURVE,     TOOL_DROPPER, TOOL_ERASER,
                                     TOOL_LASSO,  TOOL_LINE,     TOOL_OVAL,      TOOL_PENCIL,  TOOL_POLYGON,
                                     TOOL_RECTANGLE, TOOL_REGULAR, TOOL_ROUNDRECT, TOOL_SELECT, TOOL_SPRAY,
                                     TOOL_TEXT};
    // The thin and tiny sizes first, then any.
    static const KSPoint sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 1}};
    Random r(0x5eed2026);
    const auto saved = std::make_tuple(KSgridsize, KSroundends, KSdashes);
    KSImage* canvas = nullptr;
    int made = 0;
    for (int round = 0; round < 1000; round++) {
        if (!canvas || r.chance(8)) {
            if (canvas) checkmask(canvas, round);
            KSPoint size = made < int(std::size(sizes)) ? sizes[made]
                                                        : KSPoint{int16_t(r.in(1, 64)), int16_t(r.in(1, 48))};
            made++;
            canvas = addimage({int16_t(r.in(-10, 380)), int16_t(r.in(-10, 280)), uint16_t(size.x), uint16_t(size.y)});
        }
        randomsettings(r);
        KScurtool = tools[r.in(0, int32_t(std::size(tools)) - 1)];
        uint16_t button = r.chance(15) ? 3 : r.chance(5) ? 2 : 1;
        const KSRectangle rect = canvas->getrect();
        KSPoint p = randompoint(r, rect);
        // Most gestures start on the image, as a user's do.
        if (r.chance(85)) p = KSPoint{int16_t(rect.x + r.in(0, rect.width - 1)), int16_t(rect.y + r.in(0, rect.height - 1))};
        move(p.x, p.y);
        press(button);
        for (int moves = r.in(0, 8); moves > 0; moves--) {
            KSPoint q = randompoint(r, rect);
            move(q.x, q.y);
        }
        release(button);
        if (canvas->getstate(IS_POLYGON)) {
            // More vertices, then a double-click, a press on the first
            // vertex or one with the other button.
            for (int more = r.in(0, 3); more > 0; more--) {
                KSPoint q = randompoint(r, rect);
                move(q.x, q.y);
                press(button);
                release(button);
            }
            if (canvas->getstate(IS_POLYGON)) {
                switch (r.in(0, 2)) {
                case 0:
                    KSbuttonstate = uint16_t(1u << (button - 1));
                    canvas->doubledown(button);
                    KSbuttonstate = 0;
                    canvas->doubleup(button);
                    break;
                case 1:
                    move(p.x, p.y);
                    press(button);
                    release(button);
                    break;
                default:
                    press(button == 1 ? 3 : 1);
                    release(button == 1 ? 3 : 1);
                    break;
                }
            }
        }
        KSmodifierstate = 0;
        EXPECT_FALSE(canvas->getstate(IS_TOOL)) << "round " << round << " tool " << KScurtool;
        EXPECT_EQ(KSbrushbitmap, nullptr) << "round " << round << " tool " << KScurtool;
        // Now and then the edits are undone, committed, or worked on as a
        // selection.
        switch (r.in(0, 9)) {
        case 0:
            if (KSundos) KSundos->undo();
            break;
        case 1:
            canvas->recompress();
            EXPECT_EQ(canvas->datawidth, canvas->getrect().width) << "round " << round;
            EXPECT_EQ(canvas->dataheight, canvas->getrect().height) << "round " << round;
            break;
        case 2:
            canvas->selectall();
            canvas->flipsel(r.chance(50));
            break;
        case 3:
            canvas->copyselection();
            canvas->cutselection();
            break;
        default:
            break;
        }
        KScurtool = TOOL_BROWSE;
        if (HasFailure()) break;
    }
    if (canvas) checkmask(canvas, 1000);
    std::tie(KSgridsize, KSroundends, KSdashes) = saved;
}

} // namespace

namespace {

// The brush and pen patterns taken from images in every state: shown,
// hidden, on a card that is not open, deleted after the pattern was set,
// and the canvas itself. While a stroke runs, other images let their
// pixels go and come back and the cache makes and drops patterns, as
// scripts and other objects may between two moves: nothing may free what
// the stroke draws through (the sanitizer build checks), and a bucket fill
// of a clear canvas must show the pattern as it was when it was set.
class PaintPatterns : public PaintRandom {
protected:
    enum Kind { SHOWN, HIDDEN, AWAY, DELETED, CANVAS, KINDS };

    struct Source {
        KSImage* image = nullptr;
        Kind kind = SHOWN;
        uint16_t width = 0, height = 0;
        std::vector<uint32_t> pixels;  // 0xRRGGBB, rows from the top
    };

    // An image of random pixels with an id no other image has, on the card
    // or on the card that is not open.
    Source makesource(Random& r, Kind kind, KSCard* away) {
        Source s;
        s.kind = kind;
        s.width = uint16_t(r.in(1, 9));
        s.height = uint16_t(r.in(1, 9));
        KSBitmap* b = ksnewbitmap(32, s.width, s.height, 0);
        for (uint16_t y = 0; y < s.height; y++)
            for (uint16_t x = 0; x < s.width; x++) {
                uint32_t rgb = r.next() & 0xFFFFFF;
                s.pixels.push_back(rgb);
                KSscreen->setpixel(b, x, y, 0xFF000000u | rgb);
            }
        auto* i = new KSImage();
        i->setparent(kind == AWAY ? away : card);
        i->setrect({int16_t(r.in(0, 300)), int16_t(r.in(0, 200)), s.width, s.height});
        i->compress(b, true, false);
        KSscreen->destroyimage(b);
        i->setid(nextid++);
        i->attach(ATTACH_NEW);
        if (kind == HIDDEN) {
            EXPECT_TRUE(i->setsprop(P_VISIBLE, KSString("false")));
        }
        s.image = i;
        return s;
    }

    // What a script or another object may do between two moves of a stroke.
    void meddle(Random& r, std::vector<Source>& sources) {
        if (sources.empty()) return;
        Source& s = sources[size_t(r.in(0, int32_t(sources.size()) - 1))];
        if (!s.image) return;
        // What another image does leaves the stroke's buffers and its undo
        // step where they are.
        const bool other = s.image != image;
        const auto before = std::make_tuple(KSeditmask, KSeditimage, KSundomask, KSundoimage, KSbrushbitmap,
                                            KSundos ? KSundos->getstate() : nullptr);
        meddlewith(r, s);
        if (other) {
            EXPECT_EQ(before, std::make_tuple(KSeditmask, KSeditimage, KSundomask, KSundoimage, KSbrushbitmap,
                                              KSundos ? KSundos->getstate() : nullptr));
        }
    }
    void meddlewith(Random& r, Source& s) {
        switch (r.in(0, 5)) {
        case 0:
            s.image->closeimage();
            break;
        case 1:
            s.image->freepixmaps();
            break;
        case 2:
            if (s.image->isopen() && !s.image->imagepixmap) s.image->openimage();
            break;
        case 3: {
            // An object takes the pattern and lets it go again.
            KSPixmap p = KSpatterncache->lookup(s.image->getid(), card);
            KSpatterncache->release(p);
            break;
        }
        case 4:
            s.image->setsprop(P_VISIBLE, KSString(r.chance(50) ? "true" : "false"));
            break;
        default:
            if (s.image != image && s.image->isopen()) s.image->recompress();
            break;
        }
    }

    uint32_t nextid = 90000;
};

TEST_F(PaintPatterns, NothingASourceDoesFreesWhatAStrokeDrawsThrough) {
    static const uint32_t tools[] = {TOOL_BRUSH, TOOL_BUCKET, TOOL_CURVE,    TOOL_ERASER,  TOOL_LINE,
                                     TOOL_OVAL,  TOOL_PENCIL, TOOL_POLYGON,  TOOL_RECTANGLE, TOOL_REGULAR,
                                     TOOL_ROUNDRECT, TOOL_SELECT, TOOL_SPRAY};
    Random r(0x9a77e2);
    const auto saved = std::make_tuple(KSgridsize, KSroundends, KSdashes);
    KSCard* away = stack->newcard();
    std::vector<Source> sources;
    int filled = 0;
    for (int round = 0; round < 400; round++) {
        // A new source now and then; a deleted one goes once its pattern
        // is set.
        Kind kind = Kind(r.in(0, KINDS - 1));
        Source s;
        if (kind == CANVAS) {
            s.image = image;
            s.kind = CANVAS;
        } else {
            s = makesource(r, kind, away);
        }
        bool brush = r.chance(80), pen = r.chance(60);
        uint32_t id = s.image->getid();
        if (brush) {
            EXPECT_TRUE(kssetpaintpattern(true, id, card)) << "round " << round << " kind " << kind;
        }
        if (pen) {
            EXPECT_TRUE(kssetpaintpattern(false, id, card)) << "round " << round << " kind " << kind;
        }
        if (kind == DELETED) {
            EXPECT_TRUE(s.image->del());
            delete s.image;
            s.image = nullptr;
        }
        sources.push_back(s);
        if (sources.size() > 6) {
            Source& old = sources.front();
            if (old.image && old.image != image) {
                if (old.image->del()) delete old.image;
            }
            sources.erase(sources.begin());
        }

        // A clear canvas filled by the bucket shows the pattern, tiled from
        // its corner.
        if (brush && kind != CANVAS && r.chance(30)) {
            KSImage* canvas = addimage({int16_t(r.in(0, 300)), int16_t(r.in(0, 250)), uint16_t(r.in(1, 24)),
                                        uint16_t(r.in(1, 24))});
            KScurtool = TOOL_BUCKET;
            KSmodifierstate = 0;
            move(canvas->getrect().x, canvas->getrect().y);
            press(1);
            release(1);
            KScurtool = TOOL_BROWSE;
            const KSRectangle cr = canvas->getrect();
            for (int16_t y = 0; y < int16_t(cr.height); y++)
                for (int16_t x = 0; x < int16_t(cr.width); x++) {
                    uint32_t want = s.pixels[size_t(y % s.height) * s.width + size_t(x % s.width)];
                    ASSERT_EQ(pixel(x, y, canvas), want) << "round " << round << " kind " << kind << " at " << x
                                                         << "," << y;
                }
            filled++;
            continue;
        }

        // A stroke with any tool over the canvas, meddled with between
        // its moves.
        randomsettings(r);
        const uint32_t tool = tools[r.in(0, int32_t(std::size(tools)) - 1)];
        KScurtool = tool;
        const KSRectangle rect = image->getrect();
        move(int16_t(rect.x + r.in(0, rect.width - 1)), int16_t(rect.y + r.in(0, rect.height - 1)));
        press(1);
        for (int moves = r.in(0, 6); moves > 0; moves--) {
            if (r.chance(50)) meddle(r, sources);
            KSPoint q = randompoint(r, rect);
            move(q.x, q.y);
        }
        if (r.chance(50)) meddle(r, sources);
        release(1);
        if (image->getstate(IS_POLYGON)) {
            press(3);
            release(3);
        }
        KSmodifierstate = 0;
        KScurtool = TOOL_BROWSE;
        if (KSselectionimage) KSselectionimage->endedit();
        EXPECT_FALSE(image->getstate(IS_TOOL | IS_POLYGON)) << "round " << round << " tool " << tool;
        EXPECT_EQ(KSbrushbitmap, nullptr) << "round " << round;
        // The canvas shows again for the next stroke.
        if (!image->getflag(F_VISIBLE)) image->setsprop(P_VISIBLE, KSString("true"));
        if (HasFailure()) break;
    }
    EXPECT_GT(filled, 20);
    kssetpaintpattern(true, 136, nullptr);
    kssetpaintpattern(false, 136, nullptr);
    // Their pixels go with the screen that made them.
    for (Source& s : sources)
        if (s.image && s.image != image) s.image->freepixmaps();
    std::tie(KSgridsize, KSroundends, KSdashes) = saved;
}

} // namespace

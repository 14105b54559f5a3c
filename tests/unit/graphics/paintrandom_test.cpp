// Every paint tool driven by seeded pseudo-random gestures over images of
// every size from 1 x 1 up, with random paint settings, brush shapes and
// buttons, and points inside, around and far outside the image: nothing
// may read or write outside a buffer (the sanitizer build checks), no
// stroke may stay in progress after its release, and the mask the hit
// tests read must agree with the mask pixmap.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "graphics/patterncache.h"
#include "object/stacklist.h"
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
// hidden, on a card that is not open, in a substack that closes and opens
// again, in a stack that goes with destroyStack when it closes, deleted
// after the pattern was set, the canvas itself, and the built-in patterns
// of a library stack that is never opened; of 1 x 1 and odd sizes, some
// shown at another size than their pixels'. Between strokes a source is
// hidden, shown or deleted, or its stack closes or opens again; while a
// stroke runs, other images let their pixels go and come back and the cache
// makes and drops patterns, as scripts and other objects may between two
// moves. Nothing may free what a stroke draws through (the sanitizer build
// checks), and a bucket fill of a clear canvas shows the brush pattern as it
// was when it was set, whatever became of its image since.
class PaintPatterns : public PaintRandom {
protected:
    enum Kind { SHOWN, HIDDEN, AWAY, SUBSTACK, DOOMED, DELETED, CANVAS, BUILTIN, KINDS };

    // What a pattern tiles: 0xRRGGBB, rows from the top; no pixels when
    // the image shows them at another size.
    struct Tile {
        uint16_t width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    struct Source {
        KSImage* image = nullptr;
        Kind kind = SHOWN;
        Tile tile;
    };

    void SetUp() override {
        PaintRandom::SetUp();
        away = stack->newcard();
        substack = openstack("sub", stack);
        // A library stack in use: a main stack of its own whose substack
        // holds images 137 to 299, 8 x 8 pixels of black and white.
        auto* library = new KSStack();
        library->setname(KSString("library"));
        KSdispatcher->appendstack(library);
        library->newcard();
        auto* patterns = new KSStack();
        patterns->setname(KSString("patterns"));
        library->appendsubstack(patterns);
        KSCard* on = patterns->newcard();
        Random r(163);
        for (uint32_t n = 1; n <= 163; n++) {
            Tile t = randomtile(r, 8, 8);
            for (uint32_t& p : t.pixels) p = p & 1 ? WHITE : BLACK;
            builtins.push_back(makeimage(on, t, {0, 0, 8, 8}, 136 + n));
            builtintiles.push_back(t);
        }
    }

    static Tile randomtile(Random& r, uint16_t width, uint16_t height) {
        Tile t;
        t.width = width;
        t.height = height;
        for (int n = width * height; n > 0; n--) t.pixels.push_back(r.next() & 0xFFFFFF);
        return t;
    }

    // An image of the tile's pixels shown in the rectangle.
    static KSImage* makeimage(KSCard* on, const Tile& t, KSRectangle rect, uint32_t id) {
        KSBitmap* b = ksnewbitmap(32, t.width, t.height, 0);
        for (uint16_t y = 0; y < t.height; y++)
            for (uint16_t x = 0; x < t.width; x++)
                KSscreen->setpixel(b, x, y, 0xFF000000u | t.pixels[size_t(y) * t.width + x]);
        auto* i = new KSImage();
        i->setparent(on);
        i->setrect({rect.x, rect.y, t.width, t.height});
        i->compress(b, true, false);
        KSscreen->destroyimage(b);
        i->setrect(rect);
        i->setid(id);
        i->attach(ATTACH_NEW);
        return i;
    }

    // A stack of one card in a window of its own, open.
    static KSStack* openstack(const char* name, KSStack* main) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        if (main) main->appendsubstack(s);
        else KSdispatcher->appendstack(s);
        KSCard* c = s->newcard();
        s->setrect({0, 0, 320, 240});
        c->resize(320, 240);
        s->openrect(1);
        return s;
    }

    // A source of the kind: an image of random pixels of 1 x 1, one row or
    // column, or any size up to 13 x 13, sometimes shown at another size,
    // with an id no other image has; or a built-in pattern.
    Source makesource(Random& r, Kind kind) {
        Source s;
        s.kind = kind;
        if (kind == CANVAS) {
            s.image = image;
            return s;
        }
        if (kind == BUILTIN) {
            auto n = size_t(r.in(0, 162));
            s.image = builtins[n];
            s.tile = builtintiles[n];
            return s;
        }
        uint16_t width = 1, height = 1;
        switch (r.in(0, 4)) {
        case 0:
            break;
        case 1:
            height = uint16_t(r.in(2, 13));
            break;
        case 2:
            width = uint16_t(r.in(2, 13));
            break;
        default:
            width = uint16_t(r.in(1, 13));
            height = uint16_t(r.in(1, 13));
            break;
        }
        s.tile = randomtile(r, width, height);
        KSRectangle rect{int16_t(r.in(0, 300)), int16_t(r.in(0, 200)), width, height};
        if (r.chance(15)) {
            rect.width = uint16_t(r.in(1, 20));
            rect.height = uint16_t(r.in(1, 20));
        }
        if (kind == DOOMED && !doomed) {
            doomed = openstack("doomed", nullptr);
            doomed->setflag(true, F_DESTROY_STACK);
        }
        KSCard* on = kind == AWAY       ? away
                     : kind == SUBSTACK ? substack->getcurcard()
                     : kind == DOOMED   ? doomed->getcurcard()
                                        : card;
        s.image = makeimage(on, s.tile, rect, nextid++);
        if (rect.width != width || rect.height != height) s.tile = Tile();
        if (kind == HIDDEN) {
            EXPECT_TRUE(s.image->setsprop(P_VISIBLE, KSString("false")));
        }
        return s;
    }

    // What a script does to a source between two strokes: hides or shows
    // it, deletes it, closes its stack or opens it again. A stack closed
    // with destroyStack goes at the end of the event, with its images.
    void change(Random& r, Source& s, std::vector<Source>& sources) {
        if (!s.image) return;
        KSStack* home = s.image->getstack();
        switch (r.in(0, 4)) {
        case 0:
        case 1:
            s.image->setsprop(P_VISIBLE, KSString(r.chance(50) ? "true" : "false"));
            break;
        case 2:
            if (s.image == image || s.kind == BUILTIN) break;
            EXPECT_TRUE(s.image->del());
            delete s.image;
            s.image = nullptr;
            break;
        case 3:
            closestack(home, sources);
            break;
        default:
            if (home == substack && substack->getmode() == 0) substack->openrect(1);
            break;
        }
    }
    void closestack(KSStack* home, std::vector<Source>& sources) {
        if (home == substack) {
            substack->close();
        } else if (home == doomed && doomed) {
            doomed->close();
            doomed->checkdestroy();
            for (Source& s : sources)
                if (s.image && s.image->getstack() == doomed) s.image = nullptr;
            ksdestroyqueued();
            doomed = nullptr;
        }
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
        if (r.chance(20)) {
            change(r, s, sources);
        } else {
            meddlewith(r, s);
        }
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

    KSCard* away = nullptr;
    KSStack* substack = nullptr;
    KSStack* doomed = nullptr;
    std::vector<KSImage*> builtins;
    std::vector<Tile> builtintiles;
    uint32_t nextid = 90000;
};

TEST_F(PaintPatterns, NothingASourceDoesFreesWhatAStrokeDrawsThrough) {
    static const uint32_t tools[] = {TOOL_BRUSH, TOOL_BUCKET, TOOL_CURVE,    TOOL_ERASER,  TOOL_LINE,
                                     TOOL_OVAL,  TOOL_PENCIL, TOOL_POLYGON,  TOOL_RECTANGLE, TOOL_REGULAR,
                                     TOOL_ROUNDRECT, TOOL_SELECT, TOOL_SPRAY};
    Random r(0x9a77e2);
    const auto saved = std::make_tuple(KSgridsize, KSroundends, KSdashes);
    std::vector<Source> sources;
    // What the brush pattern tiles, when that is known, and the kind of
    // its source.
    Tile held;
    Kind heldkind = SHOWN;
    int filled[KINDS] = {};
    std::set<uint32_t> patterned;
    for (int round = 0; round < 600; round++) {
        // A new source now and then; a deleted one goes once its pattern
        // is set, a stack closes now and then once it is set.
        if (r.chance(60)) {
            Kind kind = Kind(r.in(0, KINDS - 1));
            Source s = makesource(r, kind);
            bool brush = r.chance(80), pen = r.chance(60);
            uint32_t id = s.image->getid();
            if (brush) {
                EXPECT_TRUE(kssetpaintpattern(true, id, card)) << "round " << round << " kind " << kind;
                held = s.tile;
                heldkind = kind;
            }
            if (pen) {
                EXPECT_TRUE(kssetpaintpattern(false, id, card)) << "round " << round << " kind " << kind;
            }
            sources.push_back(s);
            if (kind == DELETED) {
                EXPECT_TRUE(s.image->del());
                delete s.image;
                sources.back().image = nullptr;
            }
            if ((kind == SUBSTACK || kind == DOOMED) && r.chance(50)) closestack(s.image->getstack(), sources);
            if (sources.size() > 6) {
                Source& old = sources.front();
                if (old.image && old.image != image && old.kind != BUILTIN) {
                    if (old.image->del()) delete old.image;
                }
                sources.erase(sources.begin());
            }
        }
        for (int changes = r.in(0, 2); changes > 0 && !sources.empty(); changes--)
            change(r, sources[size_t(r.in(0, int32_t(sources.size()) - 1))], sources);
        if (r.chance(10)) {
            // Plain colours, with no pattern.
            kssetpaintpattern(true, 136, nullptr);
            kssetpaintpattern(false, 136, nullptr);
            held = Tile();
        }

        // A clear canvas filled by the bucket shows the brush pattern,
        // tiled from its corner.
        if (!held.pixels.empty() && r.chance(25)) {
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
                    uint32_t want = held.pixels[size_t(y % held.height) * held.width + size_t(x % held.width)];
                    ASSERT_TRUE(maskbit(x, y, canvas)) << "round " << round << " at " << x << "," << y;
                    ASSERT_EQ(pixel(x, y, canvas), want) << "round " << round << " kind " << heldkind << " at " << x
                                                         << "," << y;
                }
            filled[heldkind]++;
            continue;
        }

        // A stroke with any tool over the canvas, meddled with between
        // its moves.
        randomsettings(r);
        const uint32_t tool = tools[r.in(0, int32_t(std::size(tools)) - 1)];
        if (KSbrushpatternpixmap || KSpenpatternpixmap) patterned.insert(tool);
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
    // Every tool painted with a pattern held, and the fill showed the
    // pattern of every kind of source but the canvas.
    EXPECT_EQ(patterned.size(), std::size(tools));
    for (int kind = 0; kind < KINDS; kind++) {
        if (kind != CANVAS) {
            EXPECT_GT(filled[kind], 0) << "kind " << kind;
        }
    }
    kssetpaintpattern(true, 136, nullptr);
    kssetpaintpattern(false, 136, nullptr);
    // Their pixels go with the screen that made them.
    for (Source& s : sources)
        if (s.image && s.image != image) s.image->freepixmaps();
    for (KSImage* i : builtins) i->freepixmaps();
    std::tie(KSgridsize, KSroundends, KSdashes) = saved;
}

} // namespace

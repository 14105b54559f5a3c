// Runs the drawing code on input from the graphics checkers and prints or
// writes what it made, for the Python scripts beside it to judge.
//
//   graphicsprobe inks      lines "table ink destination source" (table 0
//                           without alpha, 1 with; pixels in hex) -> the
//                           combined pixel in hex, one a line
//   graphicsprobe regions   lines "n x y w h ... m x y w h ...": two regions,
//                           each the union of its rectangles -> three lines,
//                           their union, difference and intersection as
//                           "count left top right bottom ..."
//   graphicsprobe ppm DIR   draws the scenes into DIR/<scene>.ppm
//   graphicsprobe paths     lines "rect|roundrect|arc|segment x y w h [d | start angle]
//                           centre" -> each path built, one a line: its
//                           commands as M, L, C, Z with their points
//   graphicsprobe coverage  blocks "clip x y w h evenodd n" then n polygons,
//                           each "count x y x y ..." in 1/256 pixel -> one
//                           line a clip row, the coverage of each pixel
//   graphicsprobe fontwidths NAME SIZE
//                           the font's face file, its ascent and descent,
//                           then the widths of the bytes 32 to 126, a line each
//   graphicsprobe text DIR NAME SIZE X Y W H TEXT
//                           the text drawn black on white with its baseline
//                           at (X, Y) into DIR/text.ppm; prints the face file
//   graphicsprobe pict FILE SCALE OUT
//                           picture data (without a file header) drawn on
//                           white into its frame times SCALE, written to OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../unit/bufferscreen.h"
#include "graphics/combiners.h"
#include "graphics/path.h"
#include "graphics/pict.h"
#include "graphics/scan.h"
#include "host/font.h"
#include "host/region.h"
#include "object/font.h"
#include "platform/fonts.h"
#include "platform/rastercontext.h"

namespace {

int inks() {
    unsigned table, ink, d, s;
    while (std::scanf("%u %u %x %x", &table, &ink, &d, &s) == 4) {
        if (ink >= KS_NINKS) return 2;
        uint32_t dst = d, src = s;
        (table ? KScombinersalpha : KScombiners)[ink](&dst, 4, &src, 4, 1, 1, 255);
        std::printf("%08x\n", dst);
    }
    return 0;
}

bool readregion(KSRasterRegion& region) {
    int n;
    if (std::scanf("%d", &n) != 1) return false;
    region = {};
    for (int i = 0; i < n; i++) {
        int x, y, w, h;
        if (std::scanf("%d %d %d %d", &x, &y, &w, &h) != 4) return false;
        region = region.unite(KSRasterRegion({x, y, x + w, y + h}));
    }
    return true;
}

void printregion(const KSRasterRegion& region) {
    std::vector<KSRasterRect> rects = region.rects();
    std::printf("%zu", rects.size());
    for (const KSRasterRect& r : rects) std::printf(" %d %d %d %d", r.left, r.top, r.right, r.bottom);
    std::printf("\n");
}

int regions() {
    KSRasterRegion a, b;
    while (readregion(a) && readregion(b)) {
        printregion(a.unite(b));
        printregion(a.subtract(b));
        printregion(a.intersect(b));
    }
    return 0;
}

// ---- scenes ----

struct Canvas {
    Canvas(int w, int h, uint32_t fill) : pixels(size_t(w) * h, fill), width(w), height(h) {
        KSRasterBuffer b{reinterpret_cast<uint8_t*>(pixels.data()), w * 4, w, h};
        dc = KSRasterContext::createonbuffer(b, false, false);
    }
    ~Canvas() { delete dc; }
    bool write(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (uint32_t p : pixels) {
            unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        return std::fclose(f) == 0;
    }
    std::vector<uint32_t> pixels;
    int width, height;
    KSRasterContext* dc;
};

KSColor rgb(uint8_t r, uint8_t g, uint8_t b) {
    KSColor c;
    c.red = uint16_t(r * 257);
    c.green = uint16_t(g * 257);
    c.blue = uint16_t(b * 257);
    c.pixel = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    c.flags = 7;
    return c;
}

constexpr uint32_t WHITE = 0xFFFFFFFF;

int ppm(const std::string& dir) {
    bool ok = true;
    auto save = [&](const Canvas& c, const char* name) { ok = c.write(dir + "/" + name + ".ppm") && ok; };
    {
        // A 2-pixel black frame.
        Canvas c(200, 100, WHITE);
        c.dc->setforeground(rgb(0, 0, 0));
        c.dc->setlineatts(2, LINE_SOLID, 0, 0);
        c.dc->drawrect({10, 10, 100, 50});
        save(c, "frame");
    }
    {
        Canvas c(200, 100, WHITE);
        c.dc->setforeground(rgb(0, 0, 0));
        c.dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        c.dc->fillrect({10, 10, 100, 50});
        save(c, "paint");
    }
    {
        // Red at half opacity over white, through a layer.
        Canvas c(200, 100, WHITE);
        c.dc->setforeground(rgb(255, 0, 0));
        c.dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        c.dc->setopacity(128);
        c.dc->begin(0);
        c.dc->fillrect({10, 10, 100, 50});
        c.dc->end();
        save(c, "opacity");
    }
    {
        // Shapes drawn twice with srcXor over a picture leave the picture.
        Canvas c(200, 100, WHITE);
        c.dc->setforeground(rgb(30, 140, 200));
        c.dc->fillrect({0, 0, 100, 100});
        c.dc->setforeground(rgb(250, 200, 10));
        c.dc->fillarc({60, 10, 120, 80}, 30, 200);
        save(c, "xor-before");
        c.dc->setfunction(INK_SRC_XOR);
        c.dc->setforeground(rgb(90, 255, 33));
        c.dc->setlineatts(3, LINE_SOLID, 0, 0);
        const KSPoint points[] = {{5, 5}, {190, 20}, {40, 90}, {150, 95}, {5, 5}};
        for (int twice = 0; twice < 2; twice++) {
            c.dc->fillrect({20, 20, 70, 40});
            c.dc->fillroundrect({100, 30, 80, 60}, 12);
            c.dc->drawlines(points, 5);
            c.dc->drawroundrect({30, 40, 120, 50}, 20);
            c.dc->drawsegment({10, 10, 180, 80}, 45, 250);
            c.dc->fillpolygon(points, 5);
        }
        save(c, "xor-after");
    }
    {
        Canvas c(120, 70, WHITE);
        c.dc->setforeground(rgb(0, 0, 0));
        c.dc->fillarc({10, 10, 100, 50}, 0, 360);
        save(c, "oval");
        Canvas f(120, 70, WHITE);
        f.dc->setforeground(rgb(0, 0, 0));
        f.dc->setlineatts(3, LINE_SOLID, 0, 0);
        f.dc->drawarc({10, 10, 100, 50}, 0, 360);
        save(f, "oval-frame");
    }
    return ok ? 0 : 1;
}

// ---- paths and coverage ----

void printpath(const KSPath* path) {
    const int32_t* p = path->f_data;
    for (const uint8_t* c = path->f_commands; *c != PATH_END; c++) {
        int points = 0;
        switch (*c) {
        case PATH_MOVE: std::printf("M"); points = 1; break;
        case PATH_LINE: std::printf("L"); points = 1; break;
        case PATH_CUBIC: std::printf("C"); points = 3; break;
        case PATH_CLOSE: std::printf("Z"); break;
        default: std::printf("?%d", *c); break;
        }
        for (int i = 0; i < points; i++, p += 2) std::printf(" %d %d", p[0], p[1]);
        std::printf(" ");
    }
    std::printf("E\n");
}

int paths() {
    char kind[16];
    while (std::scanf("%15s", kind) == 1) {
        int x, y, w, h, a = 0, b = 0, c;
        KSPath* path = nullptr;
        if (!std::strcmp(kind, "rect") && std::scanf("%d %d %d %d %d", &x, &y, &w, &h, &c) == 5) {
            path = KSPath::createrectangle({int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)}, c);
        } else if (!std::strcmp(kind, "roundrect") && std::scanf("%d %d %d %d %d %d", &x, &y, &w, &h, &a, &c) == 6) {
            path = KSPath::createroundrectangle({int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)}, uint16_t(a), c);
        } else if ((!std::strcmp(kind, "arc") || !std::strcmp(kind, "segment")) &&
                   std::scanf("%d %d %d %d %d %d %d", &x, &y, &w, &h, &a, &b, &c) == 7) {
            KSRectangle r{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
            path = kind[0] == 'a' ? KSPath::createarc(r, uint16_t(a), uint16_t(b), c)
                                  : KSPath::createsegment(r, uint16_t(a), uint16_t(b), c);
        } else {
            return 2;
        }
        if (!path) return 1;
        printpath(path);
        KSPath::release(path);
    }
    return 0;
}

// Keeps the coverage of every pixel of the clip.
struct Grid : KSSpanFiller {
    KSRectangle clip;
    std::vector<int> cover;
    int32_t y = 0;
};

int coverage() {
    int x, y, w, h, evenodd, n;
    while (std::scanf(" clip %d %d %d %d %d %d", &x, &y, &w, &h, &evenodd, &n) == 6) {
        KSPolygonList polygons;
        for (int i = 0; i < n; i++) {
            int count;
            if (std::scanf("%d", &count) != 1) return 2;
            for (int k = 0; k < count; k++) {
                long long px, py;
                if (std::scanf("%lld %lld", &px, &py) != 2 || !polygons.add(px, py)) return 2;
            }
            polygons.close(uint32_t(count));
        }
        Grid g;
        g.clip = {int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
        g.cover.assign(size_t(w) * h, 0);
        g.begin = [](KSSpanFiller* s, int32_t row) { static_cast<Grid*>(s)->y = row; };
        g.advance = [](KSSpanFiller* s, int32_t dy) { static_cast<Grid*>(s)->y += dy; };
        g.span = [](KSSpanFiller* s, int32_t x0, int32_t x1, uint8_t c) {
            auto& grid = *static_cast<Grid*>(s);
            for (int32_t px = x0; px < x1; px++)
                grid.cover[size_t(grid.y - grid.clip.y) * grid.clip.width + size_t(px - grid.clip.x)] = c;
        };
        g.end = [](KSSpanFiller*) {};
        ksscanpolygons(g, g.clip, polygons, evenodd != 0);
        for (int row = 0; row < h; row++) {
            for (int col = 0; col < w; col++) std::printf(col ? " %d" : "%d", g.cover[size_t(row) * w + col]);
            std::printf("\n");
        }
    }
    return 0;
}

}  // namespace

// ---- fonts, text and pictures ----

int fontwidths(const char* name, int size) {
    KSfontservices = kssystemfonts();
    KSFontList list;
    KSFontStruct* f = list.getfont(name, uint16_t(size), 0x55);
    std::printf("%s\n%d %u\n", kshostfontfile(ksfontface(*f)).c_str(), f->ascent, f->descent);
    for (int b = 32; b <= 126; b++) std::printf("%d\n", f->widths[b]);
    return 0;
}

int text(const std::string& dir, char** argv) {
    KSfontservices = kssystemfonts();
    KSFontList list;
    KSFontStruct* f = list.getfont(argv[0], uint16_t(std::atoi(argv[1])), 0x55);
    Canvas c(std::atoi(argv[4]), std::atoi(argv[5]), WHITE);
    c.dc->setforeground(rgb(0, 0, 0));
    const char* t = argv[6];
    c.dc->drawtext(int16_t(std::atoi(argv[2])), int16_t(std::atoi(argv[3])), t, uint16_t(std::strlen(t)), f, 0);
    std::printf("%s\n", kshostfontfile(ksfontface(*f)).c_str());
    return c.write(dir + "/text.ppm") ? 0 : 1;
}

int pict(const char* file, int scale, const char* out) {
    KSBufferScreen screen;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 10 || scale < 1) return 2;
    int h = (data[6] << 8 | data[7]) - (data[2] << 8 | data[3]);
    int w = (data[8] << 8 | data[9]) - (data[4] << 8 | data[5]);
    if (w <= 0 || h <= 0) return 2;
    Canvas c(w * scale, h * scale, WHITE);
    KSRectangle frame{0, 0, uint16_t(w * scale), uint16_t(h * scale)};
    uint32_t result = ksdrawpicture(c.dc, data.data(), uint32_t(data.size()), frame, frame);
    std::printf("%u\n", result);
    return c.write(out) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "inks") == 0) return inks();
    if (argc >= 2 && std::strcmp(argv[1], "regions") == 0) return regions();
    if (argc >= 3 && std::strcmp(argv[1], "ppm") == 0) return ppm(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "paths") == 0) return paths();
    if (argc >= 2 && std::strcmp(argv[1], "coverage") == 0) return coverage();
    if (argc >= 4 && std::strcmp(argv[1], "fontwidths") == 0) return fontwidths(argv[2], std::atoi(argv[3]));
    if (argc >= 10 && std::strcmp(argv[1], "text") == 0) return text(argv[2], argv + 3);
    if (argc >= 5 && std::strcmp(argv[1], "pict") == 0) return pict(argv[2], std::atoi(argv[3]), argv[4]);
    std::fprintf(stderr, "usage: graphicsprobe inks | regions | ppm DIR | paths | coverage | fontwidths NAME SIZE"
                         " | text DIR NAME SIZE X Y W H TEXT | pict FILE SCALE OUT\n");
    return 2;
}

#include "scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "graphics/path.h"
#include "script/check.h"

// ---- polygon lists ----

namespace {

// Grows a malloc'd array to hold at least need entries, doubling from
// start; false without memory (the array is then as it was).
template <class T, class N>
bool growto(T*& data, N& limit, size_t need, size_t start) {
    if (need <= size_t(limit)) return true;
    size_t next = limit ? size_t(limit) : start;
    while (next < need) {
        if (next > (SIZE_MAX / sizeof(T)) / 2 || next > size_t(N(~N(0))) / 2) return false;
        next *= 2;
    }
    void* grown = std::realloc(data, next * sizeof(T));
    if (!grown) return false;
    data = static_cast<T*>(grown);
    limit = N(next);
    return true;
}

}  // namespace

KSPolygonList::~KSPolygonList() {
    std::free(counts);
    std::free(points);
}

bool KSPolygonList::add(int64_t x, int64_t y) {
    if (!growto(points, pointlimit, npoints + 1, 512)) return false;
    points[npoints++] = {x, y};
    return true;
}

bool KSPolygonList::close(uint32_t n) {
    if (!growto(counts, countlimit, size_t(npolygons) + 1, 256)) return false;
    counts[npolygons++] = n;
    return true;
}

// ---- flattening ----

namespace {

struct Point {
    int64_t x;
    int64_t y;
    bool operator==(const Point&) const = default;
};

// Halving divides the sum by two, truncating toward zero; the sum of two
// 32-bit coordinates needs 64 bits.
Point middle(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Curves are halved until flat, at most this deep.
constexpr int MAXLEVEL = 16;

// The area that can reach the clip, in 1/256 pixel.
struct Box {
    int64_t left, top, right, bottom;
    // Whether the hull of the points lies wholly outside it: a curve piece
    // there may as well be its chord, which changes nothing inside.
    bool misses(const Point* p, int n) const {
        int64_t minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
        for (int i = 1; i < n; i++) {
            minx = std::min(minx, p[i].x);
            maxx = std::max(maxx, p[i].x);
            miny = std::min(miny, p[i].y);
            maxy = std::max(maxy, p[i].y);
        }
        return maxx <= left || minx >= right || maxy <= top || miny >= bottom;
    }
};

// The clip grown by reach on every side.
Box boxof(const KSRectangle& clip, int64_t reach) {
    return {int64_t(clip.x) * 256 - reach, int64_t(clip.y) * 256 - reach, int64_t(clip.right()) * 256 + reach,
            int64_t(clip.bottom()) * 256 + reach};
}

// Sends the end points of the flat pieces of a cubic (p0, c1, c2, p3) to
// emit, from p0's end first; false when emit fails. Pieces that cannot
// reach the box count as flat.
template <class Emit>
bool flattencubic(Point p0, Point c1, Point c2, Point p3, const Box& box, Emit& emit) {
    struct Piece {
        Point p[4];
        int level;
    };
    // Each level leaves at most one half waiting.
    Piece stack[MAXLEVEL + 2];
    int top = 0;
    stack[top++] = {{p0, c1, c2, p3}, 1};
    while (top > 0) {
        Piece s = stack[--top];
        const Point* p = s.p;
        if (s.level >= MAXLEVEL || box.misses(p, 4) ||
            (ksnearsegment(p[1].x, p[1].y, p[0].x, p[0].y, p[3].x, p[3].y) &&
             ksnearsegment(p[2].x, p[2].y, p[0].x, p[0].y, p[3].x, p[3].y))) {
            if (!emit(p[3])) return false;
            continue;
        }
        Point m01 = middle(p[0], p[1]), m12 = middle(p[1], p[2]), m23 = middle(p[2], p[3]);
        Point m012 = middle(m01, m12), m123 = middle(m12, m23), m = middle(m012, m123);
        stack[top++] = {{m, m123, m23, p[3]}, s.level + 1};
        stack[top++] = {{p[0], m01, m012, m}, s.level + 1};
    }
    return true;
}

template <class Emit>
bool flattenquadratic(Point p0, Point k, Point p2, const Box& box, Emit& emit) {
    struct Piece {
        Point p[3];
        int level;
    };
    Piece stack[MAXLEVEL + 2];
    int top = 0;
    stack[top++] = {{p0, k, p2}, 1};
    while (top > 0) {
        Piece s = stack[--top];
        const Point* p = s.p;
        if (s.level >= MAXLEVEL || box.misses(p, 3) ||
            ksnearsegment(p[1].x, p[1].y, p[0].x, p[0].y, p[2].x, p[2].y)) {
            if (!emit(p[2])) return false;
            continue;
        }
        Point m01 = middle(p[0], p[1]), m12 = middle(p[1], p[2]), m = middle(m01, m12);
        stack[top++] = {{m, m12, p[2]}, s.level + 1};
        stack[top++] = {{p[0], m01, m}, s.level + 1};
    }
    return true;
}

// Reads commands and their points within both arrays' bounds.
class PathReader {
public:
    PathReader(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints)
        : commands(commands), ncommands(ncommands), points(points), npoints(npoints) {}
    // The next command, PATH_END when the commands run out or its points are missing.
    uint8_t next() {
        if (!commands || ci >= ncommands) return PATH_END;
        uint8_t c = commands[ci++];
        size_t need = c == PATH_MOVE || c == PATH_LINE ? 1 : c == PATH_CUBIC ? 3 : c == PATH_QUADRATIC ? 2 : 0;
        if (need > npoints - std::min(pi, npoints) || (need && !points)) return PATH_END;
        return c;
    }
    Point point() {
        Point p{points[2 * pi], points[2 * pi + 1]};
        pi++;
        return p;
    }

private:
    const uint8_t* commands;
    size_t ncommands;
    const int32_t* points;
    size_t npoints;
    size_t ci = 0;
    size_t pi = 0;
};

}  // namespace

bool ksnearsegment(int64_t qx, int64_t qy, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    double dx = double(bx - ax), dy = double(by - ay);
    double px = double(ax), py = double(ay);
    double dd = dx * dx + dy * dy;
    if (dd != 0) {
        double t = (double(qx - ax) * dx + double(qy - ay) * dy) / dd;
        if (t >= 1) {
            px = double(bx);
            py = double(by);
        } else if (t > 0) {
            px = std::trunc(double(ax) + dx * t);
            py = std::trunc(double(ay) + dy * t);
        }
    }
    double ex = double(qx) - px, ey = double(qy) - py;
    return ex * ex + ey * ey < 4096;  // a quarter pixel, squared
}

bool ksflattenfill(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                   const KSRectangle& clip, KSPolygonList& polygons) {
    PathReader in(commands, ncommands, points, npoints);
    Box box = boxof(clip, 0);
    uint32_t n = 0;  // points of the subpath being built
    Point first{}, last{};
    // A subpath of three points or more is closed on its first point; a
    // shorter one is dropped with its points.
    auto finish = [&]() {
        bool ok = true;
        if (n >= 3) {
            if (!(last == first)) {
                ok = polygons.add(first.x, first.y);
                n++;
            }
            ok = ok && polygons.close(n);
        } else {
            polygons.npoints -= n;
        }
        n = 0;
        return ok;
    };
    auto start = [&](Point p) {
        first = last = p;
        n = 1;
        return polygons.add(p.x, p.y);
    };
    auto append = [&](Point p) {
        if (p == last) return true;
        last = p;
        n++;
        return polygons.add(p.x, p.y);
    };
    for (;;) {
        uint8_t c = in.next();
        if (c == PATH_END || c == PATH_MOVE)
            if (!finish()) return false;
        bool ok = true;
        switch (c) {
        case PATH_END:
            return true;
        case PATH_MOVE:
            ok = start(in.point());
            break;
        case PATH_LINE: {
            Point p = in.point();
            ok = n ? append(p) : start(p);
            break;
        }
        case PATH_CUBIC: {
            Point c1 = in.point(), c2 = in.point(), p = in.point();
            ok = n ? flattencubic(last, c1, c2, p, box, append) : start(p);
            break;
        }
        case PATH_QUADRATIC: {
            Point k = in.point(), p = in.point();
            ok = n ? flattenquadratic(last, k, p, box, append) : start(p);
            break;
        }
        default:  // close, and codes nobody makes: every subpath closes anyway
            break;
        }
        if (!ok) return false;
    }
}

namespace {

// The open polylines a stroke follows: every subpath with at least one
// segment, without zero-length segments.
bool flattenstroke(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                   const Box& box, KSPolygonList& lines) {
    PathReader in(commands, ncommands, points, npoints);
    uint32_t n = 0;
    bool current = false;
    Point start{}, at{};
    auto finish = [&]() {
        bool ok = true;
        if (n >= 2) ok = lines.close(n);
        else lines.npoints -= n;
        n = 0;
        return ok;
    };
    auto append = [&](Point p) {
        if (p == at) return true;
        if (n == 0) {
            if (!lines.add(at.x, at.y)) return false;
            n = 1;
        }
        at = p;
        n++;
        return lines.add(p.x, p.y);
    };
    auto moveto = [&](Point p) {
        start = at = p;
        current = true;
    };
    for (;;) {
        uint8_t c = in.next();
        if (c == PATH_END || c == PATH_MOVE)
            if (!finish()) return false;
        bool ok = true;
        switch (c) {
        case PATH_END:
            return true;
        case PATH_MOVE:
            moveto(in.point());
            break;
        case PATH_LINE: {
            Point p = in.point();
            if (current) ok = append(p);
            else moveto(p);
            break;
        }
        case PATH_CUBIC: {
            Point c1 = in.point(), c2 = in.point(), p = in.point();
            if (current) ok = flattencubic(at, c1, c2, p, box, append);
            else moveto(p);
            break;
        }
        case PATH_QUADRATIC: {
            Point k = in.point(), p = in.point();
            if (current) ok = flattenquadratic(at, k, p, box, append);
            else moveto(p);
            break;
        }
        case PATH_CLOSE:
            if (current) ok = append(start);
            break;
        default:
            break;
        }
        if (!ok) return false;
    }
}

}  // namespace

bool ksstrokeoutline(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                     uint32_t width256, const KSRectangle& clip, KSPolygonSink sink, void* context) {
    constexpr double PI = 3.14159265358979323846;
    double r = width256 / 2.0;
    // What lies further from the clip than the radius changes no pixel in it.
    int64_t reach = int64_t(std::ceil(r)) + 1;
    Box box = boxof(clip, reach);
    KSPolygonList lines;
    if (!flattenstroke(commands, ncommands, points, npoints, box, lines)) return false;
    // Steps of each half circle, so that every chord stays within half a
    // pixel of the circle.
    uint32_t n = r < 128 ? 1 : uint32_t(std::floor(PI / (2 * std::acos(1 - 128 / r)))) + 1;
    double step = PI / n;
    auto offset = [r](double a, int64_t& dx, int64_t& dy) {
        dx = int64_t(std::floor(std::cos(a) * r + 0.5));
        dy = int64_t(std::floor(std::sin(a) * r + 0.5));
    };
    // One capsule at a time, handed on as soon as it is made.
    KSPolygonList capsule;
    size_t at = 0;
    for (uint32_t l = 0; l < lines.npolygons; l++) {
        const KSPolygonPoint* p = lines.points + at;
        uint32_t count = lines.counts[l];
        at += count;
        for (uint32_t i = 0; i + 1 < count; i++) {
            KSPolygonPoint p0 = p[i], p1 = p[i + 1];
            Point ends[2] = {{p0.x, p0.y}, {p1.x, p1.y}};
            if (box.misses(ends, 2)) continue;
            double a = std::atan2(double(p1.y - p0.y), double(p1.x - p0.x)) + PI / 2;
            int64_t dx, dy;
            bool ok = true;
            capsule.npoints = 0;
            // Round behind p0, round ahead of p1, back to the start.
            double t = a;
            for (uint32_t k = 0; k <= n && ok; k++, t += step) {
                offset(t, dx, dy);
                ok = capsule.add(p0.x + dx, p0.y + dy);
            }
            t = a - PI;
            for (uint32_t k = 0; k <= n && ok; k++, t += step) {
                offset(t, dx, dy);
                ok = capsule.add(p1.x + dx, p1.y + dy);
            }
            offset(a, dx, dy);
            ok = ok && capsule.add(p0.x + dx, p0.y + dy);
            if (!ok || !sink(context, capsule.points, 2 * n + 3)) return false;
        }
    }
    return true;
}

// ---- the cell rasteriser ----

namespace {

// The coverage of one pixel by the edges that cross it, in 1/128 pixel:
// cover is their signed height, area twice the area left of them. key packs
// the row and column, each plus 32768, so that one unsigned comparison
// orders cells by row, then column.
struct Cell {
    uint32_t key;
    int32_t area;
    int32_t cover;
};

constexpr uint32_t CELLS_START = 8192;
constexpr uint32_t STOP_KEY = 0xFFFFFFFF;

// The engine-wide cell array: grown for big paths, shrunk back after each.
// One more cell than the limit stays allocated for the stop cell.
struct CellArray {
    Cell* f_data = nullptr;
    uint32_t f_index = 0;
    uint32_t f_limit = 0;
    bool busy = false;
    ~CellArray() { std::free(f_data); }
    bool grow() {
        if (f_limit >= KS_MAXCELLS) return false;
        uint32_t next = f_limit ? std::min(f_limit * 2, KS_MAXCELLS) : CELLS_START;
        void* grown = std::realloc(f_data, (size_t(next) + 1) * sizeof(Cell));
        if (!grown) return false;
        f_data = static_cast<Cell*>(grown);
        f_limit = next;
        return true;
    }
    void shrink() {
        if (f_limit <= CELLS_START) return;
        if (void* smaller = std::realloc(f_data, (size_t(CELLS_START) + 1) * sizeof(Cell))) {
            f_data = static_cast<Cell*>(smaller);
            f_limit = CELLS_START;
        }
    }
};
CellArray cells;

// Values one cell may gather before it is handed on and a new one started
// at the same pixel (the sweep adds them up again).
constexpr int64_t CELL_SPLIT = int64_t(1) << 30;

class Rasterizer {
public:
    // The clip in pixels, already kept within the range cells can hold.
    Rasterizer(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : left(int64_t(left) * 128), top(int64_t(top) * 128), right(int64_t(right) * 128),
          bottom(int64_t(bottom) * 128) {}

    bool failed = false;

    // One polygon, its points in 1/256 pixel.
    void polygon(const KSPolygonPoint* p, uint32_t count) {
        if (count < 2) return;
        // To 1/128 pixel.
        auto at = [p](uint32_t i) { return KSPolygonPoint{(p[i].x + 1) >> 1, (p[i].y + 1) >> 1}; };
        int64_t minx = INT64_MAX, maxx = INT64_MIN, miny = INT64_MAX, maxy = INT64_MIN;
        for (uint32_t i = 0; i < count; i++) {
            KSPolygonPoint q = at(i);
            minx = std::min(minx, q.x);
            maxx = std::max(maxx, q.x);
            miny = std::min(miny, q.y);
            maxy = std::max(maxy, q.y);
        }
        // Wholly above, below, right or left of the clip, a closed polygon
        // covers nothing in it.
        if (maxy <= top || miny >= bottom || minx >= right || maxx <= left) return;
        hascell = false;
        KSPolygonPoint a = at(0), first = a;
        for (uint32_t i = 1; i < count && !failed; i++) {
            KSPolygonPoint b = at(i);
            edge(a.x, a.y, b.x, b.y);
            a = b;
        }
        // A ring left open is closed here.
        if (!failed) edge(a.x, a.y, first.x, first.y);
        flush();
        hascell = false;
    }

private:
    int64_t left, top, right, bottom;
    bool hascell = false;
    int64_t cx = 0, cy = 0, area = 0, cover = 0;

    void flush() {
        if (!hascell || (area == 0 && cover == 0) || failed) return;
        if (cells.f_index >= cells.f_limit && !cells.grow()) {
            failed = true;
            return;
        }
        KS_CHECK(cells.f_index < cells.f_limit, "f_index < f_limit");
        cells.f_data[cells.f_index++] = {uint32_t(cy + 32768) << 16 | uint32_t(cx + 32768), int32_t(area),
                                          int32_t(cover)};
    }
    void setcell(int64_t x, int64_t y) {
        if (hascell && x == cx && y == cy) return;
        flush();
        hascell = true;
        cx = x;
        cy = y;
        area = cover = 0;
    }

    // An edge anywhere: the parts above and below the clip go, the parts
    // left and right of it run down its left and right edges instead, where
    // they give the rows the same cover and cannot reach outside the range
    // of cells.
    void edge(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        if (y1 == y2 || std::max(y1, y2) <= top || std::min(y1, y2) >= bottom) return;
        auto xat = [&](int64_t y) {
            return x1 + std::llround(double(x2 - x1) * double(y - y1) / double(y2 - y1));
        };
        int64_t ax = x1, ay = y1, bx = x2, by = y2;
        if (ay < top) ax = xat(ay = top);
        else if (ay > bottom) ax = xat(ay = bottom);
        if (by < top) bx = xat(by = top);
        else if (by > bottom) bx = xat(by = bottom);
        auto yat = [&](int64_t x) {
            int64_t y = ay + std::llround(double(by - ay) * double(x - ax) / double(bx - ax));
            return std::clamp(y, std::min(ay, by), std::max(ay, by));
        };
        auto clampx = [&](int64_t x) { return std::clamp(x, left, right); };
        int64_t cuts[2];
        int ncuts = 0;
        // The clip's side edges the edge crosses, in the order it meets them.
        int64_t lo = std::min(ax, bx), hi = std::max(ax, bx);
        for (int64_t x : {ax < bx ? left : right, ax < bx ? right : left})
            if (x > lo && x < hi) cuts[ncuts++] = x;
        int64_t px = ax, py = ay;
        for (int i = 0; i < ncuts; i++) {
            int64_t y = yat(cuts[i]);
            line(clampx(px), py, cuts[i], y);
            px = cuts[i];
            py = y;
        }
        line(clampx(px), py, clampx(bx), by);
    }

    // An edge inside the clip, over as many rows as it crosses.
    void line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        if (y1 == y2 || failed) return;
        setcell(x1 >> 7, y1 >> 7);
        if (std::abs(area) > CELL_SPLIT || std::abs(cover) > CELL_SPLIT) {
            flush();
            area = cover = 0;
        }
        int64_t ey1 = y1 >> 7, ey2 = y2 >> 7, fy1 = y1 & 127, fy2 = y2 & 127;
        if (ey1 == ey2) {
            hline(ey1, x1, fy1, x2, fy2);
            return;
        }
        int64_t dx = x2 - x1, dy = y2 - y1, incr = 1, first = 128;
        if (dx == 0) {
            int64_t ex = x1 >> 7, twofx = (x1 & 127) * 2;
            if (dy < 0) {
                first = 0;
                incr = -1;
            }
            int64_t delta = first - fy1;
            cover += delta;
            area += twofx * delta;
            ey1 += incr;
            setcell(ex, ey1);
            delta = first + first - 128;
            while (ey1 != ey2) {
                cover = delta;
                area = twofx * delta;
                ey1 += incr;
                setcell(ex, ey1);
            }
            delta = fy2 - 128 + first;
            cover += delta;
            area += twofx * delta;
            return;
        }
        int64_t p = (128 - fy1) * dx;
        if (dy < 0) {
            p = fy1 * dx;
            first = 0;
            incr = -1;
            dy = -dy;
        }
        // Where the edge crosses each row boundary, to the nearest 1/128
        // pixel: half a step is carried from the start.
        p += dy / 2;
        int64_t delta = p / dy, mod = p % dy;
        if (mod < 0) {
            delta--;
            mod += dy;
        }
        int64_t xfrom = x1 + delta;
        hline(ey1, x1, fy1, xfrom, first);
        ey1 += incr;
        setcell(xfrom >> 7, ey1);
        if (ey1 != ey2) {
            p = 128 * dx;
            int64_t lift = p / dy, rem = p % dy;
            if (rem < 0) {
                lift--;
                rem += dy;
            }
            mod -= dy;
            while (ey1 != ey2) {
                delta = lift;
                mod += rem;
                if (mod >= 0) {
                    mod -= dy;
                    delta++;
                }
                int64_t xto = xfrom + delta;
                hline(ey1, xfrom, 128 - first, xto, first);
                xfrom = xto;
                ey1 += incr;
                setcell(xfrom >> 7, ey1);
            }
        }
        hline(ey1, xfrom, 128 - first, x2, fy2);
    }

    // The piece of an edge within row ey, from height y1 to y2 (0 to 128).
    void hline(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        int64_t ex1 = x1 >> 7, ex2 = x2 >> 7, fx1 = x1 & 127, fx2 = x2 & 127;
        if (y1 == y2) {
            setcell(ex2, ey);
            return;
        }
        if (ex1 == ex2) {
            cover += y2 - y1;
            area += (fx1 + fx2) * (y2 - y1);
            return;
        }
        int64_t p = (128 - fx1) * (y2 - y1), first = 128, incr = 1, dx = x2 - x1;
        if (dx < 0) {
            p = fx1 * (y2 - y1);
            first = 0;
            incr = -1;
            dx = -dx;
        }
        // The height gained at each column boundary, to the nearest 1/128.
        p += dx / 2;
        int64_t delta = p / dx, mod = p % dx;
        if (mod < 0) {
            delta--;
            mod += dx;
        }
        cover += delta;
        area += (fx1 + first) * delta;
        ex1 += incr;
        setcell(ex1, ey);
        y1 += delta;
        if (ex1 != ex2) {
            p = 128 * (y2 - y1 + delta);
            int64_t lift = p / dx, rem = p % dx;
            if (rem < 0) {
                lift--;
                rem += dx;
            }
            mod -= dx;
            while (ex1 != ex2) {
                delta = lift;
                mod += rem;
                if (mod >= 0) {
                    mod -= dx;
                    delta++;
                }
                cover += delta;
                area += 128 * delta;
                y1 += delta;
                ex1 += incr;
                setcell(ex1, ey);
            }
        }
        cover += y2 - y1;
        area += (fx2 + 128 - first) * (y2 - y1);
    }
};

// A pixel's coverage, 0 to 255, from twice the area covered in units of
// 1/128 pixel squared (32768 for the whole pixel), as the rule counts it.
// It is rounded to the nearest 1/256 of the pixel, so that a shape traced
// either way round covers the same.
uint8_t coverage(int64_t twice, bool evenodd) {
    int64_t v = ((twice < 0 ? -twice : twice) + 64) >> 7;
    if (evenodd) {
        v &= 511;
        if (v > 256) v = 512 - v;
    }
    return uint8_t(v >= 256 ? 255 : v);
}

int32_t rowof(uint32_t key) { return int32_t(key >> 16) - 32768; }
int32_t columnof(uint32_t key) { return int32_t(key & 0xFFFF) - 32768; }

// Sends the sorted cells to the filler, row by row within the clip.
void sweep(KSSpanFiller& filler, int32_t left, int32_t top, int32_t right, int32_t bottom, bool evenodd) {
    const Cell* c = cells.f_data;
    filler.begin(&filler, top);
    int32_t previous = top;
    while (c->key != STOP_KEY && rowof(c->key) < top) c++;
    while (c->key != STOP_KEY && rowof(c->key) < bottom) {
        int32_t y = rowof(c->key);
        KS_CHECK(y >= top, "t_y >= t_top");
        filler.advance(&filler, y - previous);
        previous = y;
        int64_t cover = 0;
        auto inrow = [&]() { return c->key != STOP_KEY && rowof(c->key) == y; };
        while (inrow()) {
            int32_t x = columnof(c->key);
            if (x >= right) break;
            int64_t area = 0;
            if (x < left) {
                // Left of the clip only the cover counts.
                while (inrow() && columnof(c->key) < left) cover += (c++)->cover;
                x = left;
            }
            while (inrow() && columnof(c->key) == x) {
                area += c->area;
                cover += (c++)->cover;
            }
            if (area != 0) {
                if (uint8_t v = coverage(cover * 256 - area, evenodd)) filler.span(&filler, x, x + 1, v);
                x++;
            }
            int32_t end;
            if (!inrow()) end = right;
            else if (columnof(c->key) > x) end = std::min(columnof(c->key), right);
            else continue;
            if (x < end) {
                KS_CHECK(x >= left && x < right && end <= right, "t_span_left >= t_left && t_span_right <= t_right");
                filler.span(&filler, x, end, coverage(cover * 256, evenodd));
            }
            if (end == right) break;
        }
        while (inrow()) c++;
    }
    filler.end(&filler);
}

}  // namespace

namespace {

// One scan conversion: polygons gathered into the cells, then swept to a
// filler. The cell array is held for it and given back afterwards.
class Conversion {
public:
    explicit Conversion(const KSRectangle& clip)
        // Cells hold rows and columns from -32768 to 32766; the stop cell is 32767.
        : left(std::max<int32_t>(clip.x, -32768)), top(std::max<int32_t>(clip.y, -32768)),
          right(std::min<int32_t>(clip.right(), 32766)), bottom(std::min<int32_t>(clip.bottom(), 32766)) {
        KS_CHECK(!cells.busy, "a span filler started another scan conversion");
        ready = cells.f_data || cells.grow();
        if (!ready) return;
        cells.busy = true;
        cells.f_index = 0;
        if (left < right && top < bottom) rasterizer.emplace(left, top, right, bottom);
    }
    ~Conversion() {
        if (!ready) return;
        cells.f_index = 0;
        cells.shrink();
        cells.busy = false;
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // False once the cells have run out.
    bool add(const KSPolygonPoint* points, uint32_t count) {
        if (!ready) return false;
        if (rasterizer) rasterizer->polygon(points, count);
        return !(rasterizer && rasterizer->failed);
    }
    // Sends the spans to the filler, unless the cells ran out: then nothing.
    void finish(KSSpanFiller& filler, bool evenodd) {
        if (!ready || (rasterizer && rasterizer->failed)) return;
        std::sort(cells.f_data, cells.f_data + cells.f_index,
                  [](const Cell& a, const Cell& b) { return a.key < b.key; });
        // The array always keeps room for the stop cell behind its limit.
        cells.f_data[cells.f_index] = {STOP_KEY, 0, 0};
        sweep(filler, left, top, std::max(left, right), std::max(top, bottom), evenodd);
    }
    static bool sink(void* self, const KSPolygonPoint* points, uint32_t count) {
        return static_cast<Conversion*>(self)->add(points, count);
    }

private:
    int32_t left, top, right, bottom;
    bool ready = false;
    std::optional<Rasterizer> rasterizer;
};

}  // namespace

void ksscanpolygons(KSSpanFiller& filler, const KSRectangle& clip, const KSPolygonList& polygons, bool evenodd) {
    Conversion conversion(clip);
    size_t at = 0;
    for (uint32_t i = 0; i < polygons.npolygons; i++) {
        if (!conversion.add(polygons.points + at, polygons.counts[i])) return;
        at += polygons.counts[i];
    }
    conversion.finish(filler, evenodd);
}

void ksscanfill(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                KSSpanFiller& filler, const KSRectangle& clip, bool evenodd) {
    KSPolygonList polygons;
    if (ksflattenfill(commands, ncommands, points, npoints, clip, polygons))
        ksscanpolygons(filler, clip, polygons, evenodd);
}

void ksscanstroke(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                  KSSpanFiller& filler, const KSRectangle& clip, uint32_t width256) {
    Conversion conversion(clip);
    if (ksstrokeoutline(commands, ncommands, points, npoints, width256, clip, Conversion::sink, &conversion))
        conversion.finish(filler, false);
}

// ---- paths ----

void KSPath::fill(KSPath* path, KSSpanFiller& filler, const KSRectangle& clip, bool evenodd) {
    if (!path) return;
    ksscanfill(path->f_commands, size_t(path->commandlimit) + 1, path->f_data, path->pointlimit, filler, clip,
               evenodd);
}

void KSPath::stroke(KSPath* path, KSSpanFiller& filler, const KSRectangle& clip, uint16_t width) {
    if (!path) return;
    ksscanstroke(path->f_commands, size_t(path->commandlimit) + 1, path->f_data, path->pointlimit, filler, clip,
                 uint32_t(width) * 256);
}

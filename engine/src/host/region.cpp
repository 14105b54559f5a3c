/*
 * Turns rectangles and bit masks into bands of column runs, and moves, queries and combines them.
 * The constructor, frommask, offset and combine hand their bands top to bottom to addband, which
 * joins equal neighbours and so keeps the form in which equal sets compare equal. The edges of the
 * bands lie one after another in a shared array, and a band finds its own by index and count.
 * Coordinates are worked out in 64 bits and saturated on the way back, so that sums near the ends
 * of the 32-bit range do not wrap.
 */
#include "region.h"

#include <algorithm>
#include <limits>

namespace {

// What lies past either end collapses onto that end, so a run or band pushed wholly out of range
// gets two equal edges, which callers test for and drop.
int32_t saturate(int64_t v) {
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

KSRasterRegion::KSRasterRegion(const KSRasterRect& r) {
    if (r.isempty()) return;
    int32_t runs[2] = {r.left, r.right};
    addband(r.top, r.bottom, runs, 2);
}

KSRasterRegion KSRasterRegion::frommask(const uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                                        int32_t left, int32_t top) {
    KSRasterRegion region;
    // The stride test keeps x >> 3 inside a row, and refuses a negative stride as well.
    if (!bits || width <= 0 || height <= 0 || int64_t(stride) * 8 < width) return region;
    std::vector<int32_t> runs;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = bits + int64_t(y) * stride;
        runs.clear();
        bool inside = false;
        for (int32_t x = 0; x < width; x++) {
            // For x = 10 this reads byte 1 and shifts it right by 5, which picks the third bit
            // from the left.
            bool set = (row[x >> 3] >> (7 - (x & 7))) & 1;
            if (set != inside) {
                runs.push_back(saturate(int64_t(left) + x));
                inside = set;
            }
        }
        if (inside) runs.push_back(saturate(int64_t(left) + width));
        int32_t rowtop = saturate(int64_t(top) + y);
        // With top at the largest value, row 0 saturates to equal top and bottom and is left out.
        int32_t rowbottom = saturate(int64_t(top) + y + 1);
        if (rowtop < rowbottom) region.addband(rowtop, rowbottom, runs.data(), uint32_t(runs.size()));
    }
    return region;
}

KSRasterRect KSRasterRegion::bounds() const {
    if (bands.empty()) return {};
    KSRasterRect r{std::numeric_limits<int32_t>::max(), bands.front().top, std::numeric_limits<int32_t>::min(),
                   bands.back().bottom};
    for (const Band& b : bands) {
        // The runs of a band are sorted, so its first edge is its leftmost and its last edge its
        // rightmost.
        r.left = std::min(r.left, edges[b.first]);
        r.right = std::max(r.right, edges[b.first + b.count - 1]);
    }
    return r;
}

bool KSRasterRegion::contains(int32_t x, int32_t y) const {
    // Finds the first band that ends below y. As bands are ordered and disjoint, no other can hold
    // y, but y may still lie in the gap above this one.
    auto band = std::upper_bound(bands.begin(), bands.end(), y,
                                 [](int32_t v, const Band& b) { return v < b.bottom; });
    if (band == bands.end() || y < band->top) return false;
    // With edges 2, 5, 8, 9, x = 4 has one edge at or left of it and is inside; x = 5 has two and
    // is outside.
    const int32_t* first = edges.data() + band->first;
    const int32_t* last = first + band->count;
    // Inside when an odd number of edges lie at or left of x.
    return (std::upper_bound(first, last, x) - first) % 2 == 1;
}

void KSRasterRegion::offset(int32_t dx, int32_t dy) {
    if (bands.empty()) return;
    // Rebuilt through addband instead of shifted in place, because saturation can flatten bands
    // and runs or make two touching bands equal.
    KSRasterRegion moved;
    for (const Band& b : bands) {
        int32_t top = saturate(int64_t(b.top) + dy), bottom = saturate(int64_t(b.bottom) + dy);
        if (top >= bottom) continue;
        std::vector<int32_t> runs;
        for (uint32_t i = 0; i < b.count; i += 2) {
            int32_t l = saturate(int64_t(edges[b.first + i]) + dx);
            int32_t r = saturate(int64_t(edges[b.first + i + 1]) + dx);
            if (l >= r) continue;
            if (!runs.empty() && runs.back() >= l) runs.back() = std::max(runs.back(), r);
            else runs.insert(runs.end(), {l, r});
        }
        moved.addband(top, bottom, runs.data(), uint32_t(runs.size()));
    }
    *this = std::move(moved);
}

KSRasterRegion KSRasterRegion::unite(const KSRasterRegion& other) const { return combine(*this, other, UNION); }
KSRasterRegion KSRasterRegion::subtract(const KSRasterRegion& other) const {
    return combine(*this, other, DIFFERENCE);
}
KSRasterRegion KSRasterRegion::intersect(const KSRasterRegion& other) const {
    return combine(*this, other, INTERSECTION);
}

std::vector<KSRasterRect> KSRasterRegion::rects() const {
    std::vector<KSRasterRect> out;
    for (const Band& b : bands)
        for (uint32_t i = 0; i < b.count; i += 2)
            out.push_back({edges[b.first + i], b.top, edges[b.first + i + 1], b.bottom});
    return out;
}

void KSRasterRegion::addband(int32_t top, int32_t bottom, const int32_t* runs, uint32_t count) {
    if (count == 0 || top >= bottom) return;
    if (!bands.empty()) {
        Band& last = bands.back();
        if (last.bottom == top && last.count == count &&
            std::equal(runs, runs + count, edges.data() + last.first)) {
            last.bottom = bottom;
            return;
        }
    }
    bands.push_back({top, bottom, uint32_t(edges.size()), count});
    edges.insert(edges.end(), runs, runs + count);
}

// Sweeps both regions top to bottom, one slab of rows at a time in which
// neither changes, and the slab's edges left to right.
KSRasterRegion KSRasterRegion::combine(const KSRasterRegion& a, const KSRasterRegion& b, Op op) {
    KSRasterRegion out;
    auto keep = [op](bool ina, bool inb) {
        switch (op) {
        case UNION: return ina || inb;
        case DIFFERENCE: return ina && !inb;
        case INTERSECTION: return ina && inb;
        }
        return false;
    };
    size_t ia = 0, ib = 0;
    const size_t na = a.bands.size(), nb = b.bands.size();
    std::vector<int32_t> runs;
    // Starts above the range of rows, so the first pass jumps to the topmost band.
    int64_t y = std::numeric_limits<int64_t>::min();
    while (ia < na || ib < nb) {
        const Band* ba = ia < na ? &a.bands[ia] : nullptr;
        const Band* bb = ib < nb ? &b.bands[ib] : nullptr;
        // Skip rows that neither region holds.
        int64_t nexttop = std::min<int64_t>(ba ? ba->top : INT64_MAX, bb ? bb->top : INT64_MAX);
        if (y < nexttop && !(ba && ba->top <= y) && !(bb && bb->top <= y)) y = nexttop;
        bool acts = ba && ba->top <= y;
        bool bcts = bb && bb->top <= y;
        int64_t end = INT64_MAX;
        // A slab ends at the next change in either region. Rows 0 to 10 combined with rows 5 to 15
        // give slabs 0 to 5, 5 to 10 and 10 to 15.
        if (ba) end = std::min<int64_t>(end, acts ? ba->bottom : ba->top);
        if (bb) end = std::min<int64_t>(end, bcts ? bb->bottom : bb->top);

        runs.clear();
        const int32_t* ea = acts ? a.edges.data() + ba->first : nullptr;
        const int32_t* eb = bcts ? b.edges.data() + bb->first : nullptr;
        uint32_t ca = acts ? ba->count : 0, cb = bcts ? bb->count : 0;
        uint32_t i = 0, j = 0;
        bool ina = false, inb = false, inside = false;
        while (i < ca || j < cb) {
            int32_t x = std::min(i < ca ? ea[i] : std::numeric_limits<int32_t>::max(),
                                 j < cb ? eb[j] : std::numeric_limits<int32_t>::max());
            // The edges of both regions at x are toggled before deciding, so runs that meet leave
            // no seam: 0 to 4 united with 4 to 8 gives the edges 0 and 8.
            while (i < ca && ea[i] == x) {
                ina = !ina;
                i++;
            }
            while (j < cb && eb[j] == x) {
                inb = !inb;
                j++;
            }
            bool now = keep(ina, inb);
            if (now != inside) {
                runs.push_back(x);
                inside = now;
            }
        }
        out.addband(int32_t(y), int32_t(end), runs.data(), uint32_t(runs.size()));

        y = end;
        // A band is left once the sweep reaches its bottom; both regions may step on in the same
        // pass.
        if (ba && acts && ba->bottom <= y) ia++;
        if (bb && bcts && bb->bottom <= y) ib++;
    }
    return out;
}

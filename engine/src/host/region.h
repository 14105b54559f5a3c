// Regions: sets of pixels kept as bands of rows, each band a sorted list of
// disjoint column runs that holds for all its rows. Bands do not overlap,
// run top to bottom, never hold an empty list, and two touching bands never
// hold the same runs, so one set of pixels has one form.
#pragma once

#include <cstdint>
#include <vector>

#include "host/raster.h"

class KSRasterRegion {
public:
    KSRasterRegion() = default;
    explicit KSRasterRegion(const KSRasterRect& r);
    // The set bits of a 1-bit mask (rows of stride bytes, most significant
    // bit first), its pixel (0, 0) at (left, top).
    static KSRasterRegion frommask(const uint8_t* bits, int32_t stride, int32_t width, int32_t height,
                                   int32_t left, int32_t top);

    bool isempty() const { return bands.empty(); }
    // The smallest rectangle holding the region; empty for an empty region.
    KSRasterRect bounds() const;
    bool contains(int32_t x, int32_t y) const;
    // Moves the region; coordinates stop at the ends of their range.
    void offset(int32_t dx, int32_t dy);

    KSRasterRegion unite(const KSRasterRegion& other) const;
    KSRasterRegion subtract(const KSRasterRegion& other) const;
    KSRasterRegion intersect(const KSRasterRegion& other) const;

    // The region as disjoint rectangles, band by band, left to right.
    std::vector<KSRasterRect> rects() const;
    bool operator==(const KSRasterRegion&) const = default;

private:
    struct Band {
        int32_t top;
        int32_t bottom;
        uint32_t first;  // index of its first edge in edges
        uint32_t count;  // edges: a left and a right for each run
        bool operator==(const Band&) const = default;
    };
    std::vector<Band> bands;
    std::vector<int32_t> edges;

    enum Op { UNION, DIFFERENCE, INTERSECTION };
    static KSRasterRegion combine(const KSRasterRegion& a, const KSRasterRegion& b, Op op);
    // Appends a band below the last, joining it to the last when they touch
    // and hold the same runs.
    void addband(int32_t top, int32_t bottom, const int32_t* runs, uint32_t count);
};

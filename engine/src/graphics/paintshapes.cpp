// The shape tools: line, rectangle, rounded rectangle, oval, regular
// polygon and polygon, drawn as a rubber band. The press keeps a copy of
// the image in the edit buffers; each move restores the area the previous
// shape covered from that copy and draws the shape anew, touching only the
// union of the old and new shapes grown by the line width.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "object/context.h"
#include "object/globalproperties.h"
#include "painttools.h"

namespace {

// The ends of the last shape (image coordinates), after grid, shift and
// centring: the line runs between them.
KSPoint shapefrom{}, shapeto{};

void freepix(KSPixmap& p) {
    if (p && KSscreen) KSscreen->freepixmap(p);
    p = nullptr;
}

KSPoint snapped(KSPoint p) {
    kssnaptogrid(p.x);
    kssnaptogrid(p.y);
    return p;
}

int16_t trunc16(double v) { return int16_t(std::clamp(std::trunc(v), double(INT16_MIN), double(INT16_MAX))); }

// The angle rounded to the nearest of the slices of a full turn.
double snapangle(double a) {
    double step = 2 * M_PI / std::max<uint16_t>(KSslices, 1);
    return std::floor((a + step / 2) / step) * step;
}

// Copies the press's picture back over the area (image coordinates).
void restore(KSImage* image, const KSRectangle& area) {
    KSRectangle a = ksintersectrect(area, KSRectangle{0, 0, image->getrect().width, image->getrect().height});
    if (a.isempty() || !KSscreen) return;
    if (KSeditmask && image->maskpixmap)
        KSscreen->copyarea(KSeditmask, image->maskpixmap, 1, a.x, a.y, a.width, a.height, a.x, a.y, INK_SRC_COPY);
    if (KSeditimage && image->imagepixmap)
        KSscreen->copyarea(KSeditimage, image->imagepixmap, 0, a.x, a.y, a.width, a.height, a.x, a.y, INK_SRC_COPY);
    kssyncmask(image, a);
}

// The pen's set-up of an outline drawn on the mask (which 1) or picture.
uint16_t which(bool mask) { return mask ? 1 : 0; }

} // namespace

void KSImage::beginshape() {
    state |= IS_TOOL;
    KSPoint m = snapped(getmousepoint());
    setmousepoint(m);
    KSlastpoint = m;
    KSshaperect = KSRectangle{int16_t(m.x - rect.x), int16_t(m.y - rect.y), 1, 1};
    // Scripted drags keep the copy too: a drag that glides reports many
    // points, and each rubber band must go before the next is drawn, or
    // every step would stay painted beside the shape.
    if (!KSscreen || KSselectionimage) return;
    freepix(KSeditimage);
    freepix(KSeditmask);
    KSeditimage = ksnewpixmap(rect.width, rect.height, ksimagedepth(), 0);
    KSeditmask = ksnewpixmap(rect.width, rect.height, 1, 0);
    if (KSeditimage && imagepixmap)
        KSscreen->copyarea(imagepixmap, KSeditimage, 0, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
    if (KSeditmask && maskpixmap)
        KSscreen->copyarea(maskpixmap, KSeditmask, 1, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
}

void KSImage::endshape() {
    if (KSselectionimage) return;
    freepix(KSeditimage);
    freepix(KSeditmask);
}

KSRectangle KSImage::shaperect(bool constrain) {
    KSPoint s = KSlastpoint;
    KSPoint m = snapped(getmousepoint());
    setmousepoint(m);
    if (KSmodifierstate & PAINT_SHIFT) {
        int32_t dx = m.x - s.x, dy = m.y - s.y;
        if (constrain) {
            double r = std::hypot(double(dx), double(dy));
            double a = snapangle(std::atan2(double(dy), double(dx)));
            m = KSPoint{trunc16(s.x + std::trunc(std::cos(a) * r)), trunc16(s.y + std::trunc(std::sin(a) * r))};
        } else if (std::abs(dx) <= std::abs(dy)) {
            m.y = int16_t(m.y >= s.y ? s.y + std::abs(dx) : s.y - std::abs(dx));
        } else {
            m.x = int16_t(m.x >= s.x ? s.x + std::abs(dy) : s.x - std::abs(dy));
        }
    }
    if (KScentered) s = KSPoint{int16_t(2 * s.x - m.x), int16_t(2 * s.y - m.y)};
    shapefrom = KSPoint{int16_t(s.x - rect.x), int16_t(s.y - rect.y)};
    shapeto = KSPoint{int16_t(m.x - rect.x), int16_t(m.y - rect.y)};
    KSRectangle shape = ksspanrect(shapefrom, shapeto);
    KSRectangle damage = ksgrowrect(ksunionrect(KSshaperect, shape), KSlinesize / 2 + 1);
    damage.width = uint16_t(std::min(damage.width + 1, 65535));
    damage.height = uint16_t(std::min(damage.height + 1, 65535));
    KSshaperect = shape;
    restore(this, damage);
    return ksoffsetrect(damage, rect.x, rect.y);
}

KSRectangle KSImage::drawlineshape(bool allowcentre) {
    bool centred = KScentered;
    // The polygon's rubber band starts at its last vertex whatever the
    // centring.
    if (!allowcentre) KScentered = false;
    KSRectangle dirty = shaperect(true);
    KScentered = centred;
    KSPoint a = shapefrom, b = shapeto;
    kspaintboth(this, ksoffsetrect(dirty, -rect.x, -rect.y), [&](KSContext* dc, bool mask) {
        setpen(dc, false, which(mask));
        dc->drawline(a.x, a.y, b.x, b.y);
        resetpen(dc, which(mask));
    });
    return dirty;
}

KSRectangle KSImage::drawrectshape() {
    KSRectangle dirty = shaperect(false);
    KSRectangle r = KSshaperect;
    kspaintboth(this, ksoffsetrect(dirty, -rect.x, -rect.y), [&](KSContext* dc, bool mask) {
        if (KSfilled) {
            setbrush(dc, which(mask));
            dc->fillrect(r);
            resetbrush(dc, which(mask));
        }
        setpen(dc, false, which(mask));
        dc->drawrect(r);
        resetpen(dc, which(mask));
    });
    return dirty;
}

KSRectangle KSImage::drawovalshape() {
    KSRectangle dirty = shaperect(false);
    KSRectangle r = KSshaperect;
    kspaintboth(this, ksoffsetrect(dirty, -rect.x, -rect.y), [&](KSContext* dc, bool mask) {
        if (KSfilled) {
            setbrush(dc, which(mask));
            dc->fillarc(r, KSstartangle, KSarcangle);
            resetbrush(dc, which(mask));
        }
        setpen(dc, false, which(mask));
        dc->drawarc(r, KSstartangle, KSarcangle);
        resetpen(dc, which(mask));
    });
    return dirty;
}

KSRectangle KSImage::drawroundshape() {
    KSRectangle dirty = shaperect(false);
    ksroundrectpoints(KSpaintpoints, KSshaperect, KSroundradius);
    const std::vector<KSPoint> points = KSpaintpoints;
    kspaintboth(this, ksoffsetrect(dirty, -rect.x, -rect.y), [&](KSContext* dc, bool mask) {
        if (KSfilled) {
            setbrush(dc, which(mask));
            dc->fillpolygon(points.data(), uint16_t(points.size()));
            resetbrush(dc, which(mask));
        }
        setpen(dc, true, which(mask));
        dc->drawlines(points.data(), uint16_t(points.size()));
        resetpen(dc, which(mask));
    });
    return dirty;
}

KSRectangle KSImage::drawregularshape() {
    KSPoint z = KSlastpoint, m = getmousepoint();
    double r = std::hypot(double(m.x - z.x), double(m.y - z.y));
    double a = m == z ? 0 : std::atan2(double(m.y - z.y), double(m.x - z.x));
    if (KSmodifierstate & PAINT_SHIFT) {
        a = snapangle(a);
        m = KSPoint{trunc16(z.x + std::trunc(std::cos(a) * r)), trunc16(z.y + std::trunc(std::sin(a) * r))};
    }
    // The side count stays within what one outline may hold.
    uint32_t n = std::clamp<uint32_t>(KSpolysides, 3, 32766);
    std::vector<KSPoint> points(n + 1);
    points[0] = points[n] = m;
    for (uint32_t k = 1; k < n; k++) {
        double t = a + k * 2 * M_PI / n;
        points[k] = KSPoint{trunc16(z.x + std::trunc(std::cos(t) * r)), trunc16(z.y + std::trunc(std::sin(t) * r))};
    }
    int16_t left = points[0].x, top = points[0].y, right = left, bottom = top;
    for (uint32_t k = 0; k < n; k++) {
        left = std::min(left, points[k].x);
        right = std::max(right, points[k].x);
        top = std::min(top, points[k].y);
        bottom = std::max(bottom, points[k].y);
    }
    for (KSPoint& p : points) p = KSPoint{int16_t(p.x - rect.x), int16_t(p.y - rect.y)};
    KSRectangle shape = ksspanrect(KSPoint{int16_t(left - rect.x), int16_t(top - rect.y)},
                                   KSPoint{int16_t(right - rect.x), int16_t(bottom - rect.y)});
    KSRectangle damage = ksgrowrect(ksunionrect(KSshaperect, shape), KSlinesize / 2 + 1);
    KSshaperect = shape;
    restore(this, damage);
    KSpaintpoints = points;
    kspaintboth(this, damage, [&](KSContext* dc, bool mask) {
        if (KSfilled) {
            setbrush(dc, which(mask));
            dc->fillpolygon(points.data(), uint16_t(points.size()));
            resetbrush(dc, which(mask));
        }
        setpen(dc, true, which(mask));
        dc->drawlines(points.data(), uint16_t(points.size()));
        resetpen(dc, which(mask));
    });
    return ksoffsetrect(damage, rect.x, rect.y);
}

void ksrestorerubberband(KSImage* image) {
    restore(image, ksgrowrect(KSshaperect, KSlinesize / 2 + 1));
}

void KSImage::addvertex() {
    // A full list ignores further vertices; the polygon can still be ended.
    if (KSpaintpoints.size() + 1 >= KSmaxpaintpoints) return;
    KSPoint m = getmousepoint();
    KSpaintpoints.push_back(m);
    // The drawing so far becomes what the rubber band restores.
    if (KSscreen && KSeditmask && maskpixmap)
        KSscreen->copyarea(maskpixmap, KSeditmask, 1, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
    if (KSscreen && KSeditimage && imagepixmap)
        KSscreen->copyarea(imagepixmap, KSeditimage, 0, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
    KSlastpoint = m;
    KSshaperect = KSRectangle{int16_t(m.x - rect.x), int16_t(m.y - rect.y), 1, 1};
}

// The movie controller a player shows along its bottom edge while
// showController is set: a play and pause button at the left and a track
// with the movie's time, its selection and a thumb. A click on the button
// plays or pauses, a click or drag on the track moves the movie's time;
// with the keyboard focus space plays or pauses and the arrows step.
#include <algorithm>

#include "controls/player.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/keysyms.h"

namespace {

// The thumb's width and the track's height.
constexpr uint16_t THUMB = 6;
constexpr uint16_t TRACK = 6;

int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

KSRectangle KSPlayer::controllerrect() const {
    if (!(flags & F_P_SHOW_CONTROLLER)) return KSRectangle{};
    KSRectangle inner = getinnerrect();
    uint16_t h = std::min<uint16_t>(CONTROLLER_STRIP, inner.height);
    return KSRectangle{inner.x, clamp16(inner.y + inner.height - h), inner.width, h};
}

KSRectangle KSPlayer::controllertrack() const {
    KSRectangle c = controllerrect();
    int32_t left = c.x + CONTROLLER_STRIP + 4, right = c.x + int32_t(c.width) - 4;
    if (right <= left) return KSRectangle{};
    return KSRectangle{clamp16(left), clamp16(c.y + (int32_t(c.height) - TRACK) / 2), uint16_t(right - left), TRACK};
}

int32_t KSPlayer::controllertime(int16_t x) const {
    KSRectangle t = controllertrack();
    uint32_t d = getduration();
    if (t.width <= THUMB || d == 0) return 0;
    int64_t along = std::clamp<int64_t>(int64_t(x) - t.x - THUMB / 2, 0, t.width - THUMB);
    return int32_t(along * d / (t.width - THUMB));
}

int16_t KSPlayer::thumbx() const {
    KSRectangle t = controllertrack();
    uint32_t d = getduration();
    if (t.width <= THUMB || d == 0) return INT16_MIN;
    return clamp16(t.x + THUMB / 2 + std::clamp<int64_t>(getcurrenttime(), 0, d) * (t.width - THUMB) / d);
}

void KSPlayer::refreshcontroller() {
    KSRectangle c = controllerrect();
    if (!opened || !(flags & F_VISIBLE) || c.width == 0 || c.height == 0) return;
    const bool playing = isprepared() && !ispaused();
    if (thumbx() != drawnthumb || playing != drawnplaying) redraw(c);
}

void KSPlayer::drawcontroller(KSContext& dc) {
    KSRectangle c = controllerrect();
    if (c.width == 0 || c.height == 0) return;
    drawnplaying = isprepared() && !ispaused();
    drawnthumb = thumbx();
    kssetforeground(*this, dc, CR_BACKGROUND, false, false);
    dc.fillrect(c);
    kssetforeground(*this, dc, CR_BORDER, false, false);
    dc.drawline(c.x, c.y, clamp16(c.x + int32_t(c.width) - 1), c.y);
    // The button: a triangle while paused, two bars while playing.
    KSRectangle b{c.x, c.y, std::min<uint16_t>(CONTROLLER_STRIP, c.width), c.height};
    kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    int32_t cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    if (!drawnplaying) {
        const KSPoint tri[3] = {{clamp16(cx - 3), clamp16(cy - 4)}, {clamp16(cx - 3), clamp16(cy + 4)},
                                {clamp16(cx + 4), clamp16(cy)}};
        dc.fillpolygon(tri, 3);
    } else {
        dc.fillrect(KSRectangle{clamp16(cx - 4), clamp16(cy - 4), 3, 9});
        dc.fillrect(KSRectangle{clamp16(cx + 1), clamp16(cy - 4), 3, 9});
    }
    // The track: the selection darker, the time as the thumb.
    KSRectangle t = controllertrack();
    if (t.width == 0) return;
    kssetforeground(*this, dc, CR_BORDER, false, false);
    dc.drawrect(t);
    uint32_t d = getduration();
    if (d == 0 || t.width <= THUMB) return;
    auto xof = [&](int64_t time) {
        return clamp16(t.x + THUMB / 2 + std::clamp<int64_t>(time, 0, d) * (t.width - THUMB) / d);
    };
    if ((flags & F_P_SHOW_SELECTION) && startTime >= 0 && endTime > startTime) {
        int16_t from = xof(startTime), to = xof(endTime);
        kssetforeground(*this, dc, CR_HILITE, false, false);
        dc.fillrect(KSRectangle{from, clamp16(t.y + 1), uint16_t(std::max(1, to - from)), uint16_t(TRACK - 2)});
    }
    kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    dc.fillrect(KSRectangle{clamp16(drawnthumb - THUMB / 2), clamp16(t.y - 2), THUMB, uint16_t(TRACK + 4)});
}

bool KSPlayer::controllerpress(int16_t x, int16_t y) {
    KSRectangle c = controllerrect();
    if (c.width == 0 || !kspointinrect(c, x, y)) return false;
    if (!prepare() || !isprepared()) return true;
    if (x < c.x + CONTROLLER_STRIP) {
        playpause(!ispaused());
        redraw(c);
        return true;
    }
    controllerseek(x);
    state |= CS_P_SEEKING;
    return true;
}

void KSPlayer::controllerseek(int16_t x) {
    if (!movie || !isprepared()) return;
    int32_t t = controllertime(x);
    movie->settime(t);
    // The time the movie took, as a move of the controller reports it.
    uint32_t now = uint32_t(movie->gettime());
    if (now != currenttime) {
        currenttime = now;
        if (!getstate(CS_NO_MESSAGES)) message_with("currentTimeChanged", double(now));
    }
    redraw(controllerrect());
}

bool KSPlayer::controllerkey(uint32_t keycode) {
    if (!(flags & F_TRAVERSAL_ON) || !isprepared() || !movie) return false;
    switch (keycode) {
    case ' ':
    case XK_RETURN:
    case XK_KP_ENTER: playpause(!ispaused()); break;
    case XK_LEFT: stepback(); break;
    case XK_RIGHT: stepforward(); break;
    default: return false;
    }
    poll();
    redraw(controllerrect());
    return true;
}

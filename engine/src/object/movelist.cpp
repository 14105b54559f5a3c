// The screen's moving objects: starting, stepping, stopping and listing.
//
// Each step places every object where the time elapsed since its segment
// began puts it, so a late step only makes a longer jump; a step that finds
// a segment over carries the time left over into the following segments.

#include "object/movelist.h"

#include <cmath>
#include <string>

#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/screen.h"
#include "os/clock.h"
#include "script/execcontext.h"
#include "script/kstring.h"

namespace {

// The top-left corner that puts the object's centre on the point.
int16_t cornerx(const KSPoint& p, const KSRectangle& r) { return int16_t(int32_t(p.x) - r.width / 2); }
int16_t cornery(const KSPoint& p, const KSRectangle& r) { return int16_t(int32_t(p.y) - r.height / 2); }

double distance(const KSPoint& a, const KSPoint& b) {
    double dx = double(b.x) - a.x;
    double dy = double(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The extent and duration of the node's current segment. A speed of 0 (a
// moveSpeed of 0, or a path without length) makes every segment take no
// time, so the object arrives at once.
void beginsegment(KSMovenode* node) {
    const KSPoint& from = node->points[node->segment];
    const KSPoint& to = node->points[node->segment + 1];
    node->dx = double(to.x) - from.x;
    node->dy = double(to.y) - from.y;
    node->duration = node->speed > 0 ? distance(from, to) / node->speed : 0;
}

void settarget(KSMovenode* node, const KSRectangle& r) {
    const KSPoint& to = node->points[node->segment + 1];
    node->targetx = cornerx(to, r);
    node->targety = cornery(to, r);
}

// Moves the object's top-left corner there (same size) and redraws what it
// left and what it covers; false when it was there already.
bool place(KSObject* object, int16_t x, int16_t y) {
    KSRectangle old = object->getrect();
    if (old.x == x && old.y == y) return false;
    KSRectangle r = old;
    r.x = x;
    r.y = y;
    object->setrect(r);
    object->redraw(ksunionrect(old, object->getrect()));
    return true;
}

}  // namespace

void KSScreenBase::addmove(KSObject* object, std::vector<KSPoint>&& points, double& duration, bool waited) {
    stopmove(object, false);
    if (points.size() < 2) return;
    const KSRectangle& r = object->getrect();
    auto* node = new KSMovenode();
    node->object = object;
    node->points = std::move(points);
    node->lastsegment = uint32_t(node->points.size() - 1);
    node->segment = 0;
    node->waited = waited;
    settarget(node, r);
    node->appendto(moving);

    double length = 0;
    for (uint32_t i = 0; i < node->lastsegment; i++)
        length += distance(node->points[i], node->points[i + 1]);
    if (duration == 0) {
        node->speed = KSmovespeed;
        duration = KSmovespeed > 0 ? length / KSmovespeed : 0;
    } else {
        node->speed = length / duration;
    }
    beginsegment(node);
    place(object, cornerx(node->points[0], r), cornery(node->points[0], r));
    node->starttime = KSOS::time();
    node->step = movestep;
}

void KSScreenBase::stopmove(KSObject* object, bool finish) {
    KSMovenode* node = moving;
    if (!node) return;
    while (node->object != object) {
        node = node->nextof<KSMovenode>();
        if (node == moving) return;
    }
    node->remove(moving);
    if (finish) {
        const KSRectangle& r = object->getrect();
        const KSPoint& last = node->points.back();
        place(object, cornerx(last, r), cornery(last, r));
    }
    delete node;
}

void KSScreenBase::handlemoves(double now, double& next) {
    next = now + KSsyncrate / 1000.0;
    movestep++;
    bool moved = false;
    KSMovenode* node = moving;
    while (node) {
        if (node->step == movestep || node->starttime > now) {
            // Started by a handler during this step: it waits for the next
            // one, so a handler that keeps starting moves cannot hold the
            // step forever (the clock alone may not have moved on).
        } else if (KSlockmoves) {
            // Paused: the time spent locked does not count.
            if (movelocktime != 0) node->starttime += now - movelocktime;
        } else {
            KSObject* object = node->object;
            const KSRectangle& r = object->getrect();
            double end = node->starttime + node->duration;
            bool done = !(now < end) || (r.x == node->targetx && r.y == node->targety);
            int16_t x = node->targetx;
            int16_t y = node->targety;
            if (!done) {
                double f = (now - node->starttime) / node->duration;
                if (f < 0) f = 0;
                const KSPoint& from = node->points[node->segment];
                x = int16_t(cornerx(from, r) + int32_t(std::trunc(f * node->dx)));
                y = int16_t(cornery(from, r) + int32_t(std::trunc(f * node->dy)));
            }
            if (place(object, x, y)) moved = true;
            if (done && node->segment + 1 < node->lastsegment) {
                // Segments that the time past the end already covers are
                // skipped; the one reached starts from its start point with
                // the time it has left.
                double overshoot = now - end;
                do {
                    node->segment++;
                    beginsegment(node);
                    overshoot -= node->duration;
                } while (overshoot > 0 && node->segment + 1 < node->lastsegment);
                node->duration = -overshoot;
                node->starttime = now;
                settarget(node, object->getrect());
                if (node == moving) break;
                continue;
            }
            if (done) {
                moving = node->prevof<KSMovenode>();
                node->remove(moving);
                if (!node->waited) {
                    if (KSlockmessages) delaymessage(object, ksstrdup("moveStopped"));
                    else object->message("moveStopped");
                }
                delete node;
                // The handler may have started or stopped moves: go on from
                // the ring as it is now.
                if (!moving) break;
                node = moving->nextof<KSMovenode>();
                if (node == moving) break;
                continue;
            }
        }
        node = node->nextof<KSMovenode>();
        if (node == moving) break;
    }
    movelocktime = KSlockmoves ? now : 0;
    if (moved && moving) flush(moving->object->getwindow());
}

void KSScreenBase::listmoves(KSExecContext& ep) {
    std::string text;
    for (KSMovenode* node = moving; node;) {
        if (node != moving) text += '\n';
        text += node->object->getlongid();
        node = node->nextof<KSMovenode>();
        if (node == moving) break;
    }
    ep.copysvalue(KSString(text));
}

// Objects gliding along a path. The screen keeps a ring of these nodes, one
// per moving object, and advances every one of them each time it serves its
// pending messages: the position follows from the time elapsed, so the
// objects move independently and at the speed asked for, however often the
// screen gets round to them.
#pragma once

#include <cstdint>
#include <vector>

#include "script/dllist.h"
#include "script/rectangles.h"

class KSObject;

class KSMovenode : public KSDLlist {
public:
    KSObject* object = nullptr;   // the moving object (not owned)
    std::vector<KSPoint> points;  // the path of its centre, at least two points
    uint32_t lastsegment = 0;     // the number of segments
    uint32_t segment = 0;         // runs from points[segment] to points[segment + 1]
    int16_t targetx = 0;          // the top-left corner at the end of the segment
    int16_t targety = 0;
    double dx = 0;  // the extent of the segment
    double dy = 0;
    double starttime = 0;  // when the segment began, seconds since the epoch
    double duration = 0;   // seconds the segment lasts
    double speed = 0;      // pixels per second along the path; 0 arrives at once
    bool waited = false;   // the command waits for the end itself: no "moveStopped"
    uint32_t step = 0;     // the walk of the moves that was running when it began
};

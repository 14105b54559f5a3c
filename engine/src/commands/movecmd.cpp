/*
 * Turns a move statement into a list of points for KSscreen. The parser stores the operands as
 * unevaluated expressions; exec finds the object, evaluates the points and then the time, and
 * passes them to addmove. A waiting move then goes through wait and, if that was not broken off,
 * stopmove; any other ends once the move is handed over. A bad operand adds an error to KSeerror
 * and gives ES_ERROR.
 */
#include "commands/movecmd.h"

#include <string>
#include <vector>

#include "object/object.h"
#include "object/screen.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/rectangles.h"
#include "script/scriptreader.h"

namespace {

// Takes 64 bits so that a sum such as centre plus offset is formed whole and limited afterwards:
// 40000 becomes 32767 and -40000 becomes -32767, where a bare cast would wrap.
int16_t tocoordinate(int64_t v) { return int16_t(v < -32767 ? -32767 : v > 32767 ? 32767 : v); }

KSPoint makepoint(int64_t x, int64_t y) { return KSPoint{tocoordinate(x), tocoordinate(y)}; }

}  // namespace

// ---- move -------------------------------------------------------------------------------

KSMove::~KSMove() {
    delete object;
    delete startpoint;
    delete destination;
    delete duration;
}

KSReaderStatus KSMove::parse(KSScriptReader& sp) {
    initpoint(sp);
    // Stored in the member before it is parsed, so the destructor frees it when a later step
    // returns an error.
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_MOVE_OBJECT);
    if (sp.skiptoken(KT_FACTOR, TT_FROM) == PS_NORMAL)
        if (ksparseexpression(sp, false, true, startpoint) != PS_NORMAL) return ksparseerror(sp, PE_MOVE_START);
    if (sp.skiptoken(KT_FACTOR, TT_TO, PT_RELATIVE) == PS_NORMAL) relative = true;
    else if (sp.skiptoken(KT_FACTOR, TT_TO, PT_TO) != PS_NORMAL) return ksparseerror(sp, PE_MOVE_TO);
    if (ksparseexpression(sp, false, true, destination) != PS_NORMAL)
        return ksparseerror(sp, PE_MOVE_DESTINATION);
    if (getdelay(sp, duration, units) != PS_NORMAL) return PS_ERROR;
    if (sp.skipword("without")) {
        KSCharClass type;
        const KSToken* te = nullptr;
        if (sp.next(type) != PS_NORMAL || sp.lookup(KT_MOVE, te) != PS_NORMAL)
            return ksparseerror(sp, PE_MOVE_WITHOUT);
        if (te->which == MOVE_MESSAGES) messages = false;
        else waiting = false;
    }
    return PS_NORMAL;
}

KSExecStatus KSMove::exec(KSExecContext& ep) {
    auto fail = [this](uint16_t code, KSString token = {}) {
        KSeerror->add(code, line, column, token);
        return ES_ERROR;
    };
    KSObject* target = nullptr;
    uint32_t partid = 0;
    if (!object->getobj(ep, target, partid, true) || !target) return fail(EE_MOVE_OBJECT);
    KSExecContext ctx(ep);
    if (destination->eval(ctx) != ES_NORMAL) return fail(EE_MOVE_DESTINATION);
    std::vector<KSPoint> points;
    // With a start given, both operands must be single points; without one the destination may be
    // a whole path, and an empty path moves nothing and is no error.
    if (startpoint) {
        int32_t x, y, sx, sy;
        if (!ksstringtopoint(ctx.gettext(), x, y)) return fail(EE_MOVE_NOT_POINTS, ctx.gettext());
        KSExecContext sctx(ep);
        if (startpoint->eval(sctx) != ES_NORMAL) return fail(EE_MOVE_START);
        if (!ksstringtopoint(sctx.gettext(), sx, sy)) return fail(EE_MOVE_START_POINT, sctx.gettext());
        points.push_back(makepoint(sx, sy));
        points.push_back(makepoint(x, y));
    } else {
        if (!ksparsepoints(points, ctx.gettext())) return fail(EE_MOVE_NOT_POINTS, ctx.gettext());
        if (points.empty()) return ES_NORMAL;
        if (points.size() == 1) {
            // From where the object's centre is now.
            const KSRectangle& r = target->getrect();
            int64_t cx = int64_t(r.x) + r.width / 2;
            int64_t cy = int64_t(r.y) + r.height / 2;
            // Copied out before the insert shifts the list. An object at 10,20 sized 100 by 40 has
            // its centre at 60,40, so a relative 5,0 ends at 65,40 and a plain one at 5,0.
            KSPoint to = points[0];
            points.insert(points.begin(), makepoint(cx, cy));
            if (relative) points[1] = makepoint(cx + to.x, cy + to.y);
        }
    }
    double seconds = 0;
    if (duration) {
        KSExecContext dctx(ep);
        if (duration->eval(dctx) != ES_NORMAL) return fail(EE_MOVE_DURATION);
        if (!dctx.str2num()) return fail(EE_MOVE_NOT_NUMBER);
        seconds = dctx.value.number();
        // Any other unit counts as seconds; 500 milliseconds and 30 ticks both give 0.5.
        if (units == FN_MILLISECONDS) seconds /= 1000.0;
        else if (units == FN_TICKS) seconds /= 60.0;
    }
    // Tested after the operands, so a bad one is reported even without a screen.
    if (!KSscreen) return ES_NORMAL;
    KSscreen->addmove(target, std::move(points), seconds, waiting);
    if (!waiting) return ES_NORMAL;
    // The object keeps moving when the wait is broken off.
    if (KSscreen->wait(seconds, messages, false)) return fail(EE_MOVE_ABORT);
    KSscreen->stopmove(target, true);
    return ES_NORMAL;
}

KSStatement* ksnewmovecommand(int32_t id) {
    switch (id) {
    case CMD_MOVE:
        return new KSMove();
    default:
        return nullptr;
    }
}

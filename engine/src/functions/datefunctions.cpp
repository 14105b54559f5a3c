/*
 * Each eval leaves its result in the execution context and returns ES_NORMAL; the clock classes
 * share one eval and differ only in their scale. The factory picks the class by function id and
 * returns a new object that the caller must delete.
 */
#include "datefunctions.h"

#include <cmath>

#include "object/dates.h"
#include "script/execcontext.h"
#include "script/keywordids.h"

KSExecStatus KSDate::eval(KSExecContext& ep) {
    ksdatecurrentdate(CF_NONE, ep);
    return ES_NORMAL;
}

KSExecStatus KSTime::eval(KSExecContext& ep) {
    ksdatecurrenttime(CF_NONE, ep);
    return ES_NORMAL;
}

KSExecStatus KSDateFormat::eval(KSExecContext& ep) {
    ksdatesystemformat(CF_NONE, ep);
    return ES_NORMAL;
}

KSExecStatus KSMonthNames::eval(KSExecContext& ep) {
    ksdatemonthnames(CF_NONE, ep);
    return ES_NORMAL;
}

KSExecStatus KSWeekdayNames::eval(KSExecContext& ep) {
    ksdateweekdaynames(CF_NONE, ep);
    return ES_NORMAL;
}

KSExecStatus KSClockFunction::eval(KSExecContext& ep) {
    // Scaling before rounding down keeps the fraction for the finer units: 12.75 gives 12 at scale
    // 1, 765 at 60 and 12750 at 1000.
    ep.setnumber(std::floor(ksdatenow() * scale));
    return ES_NORMAL;
}

KSExpression* ksnewdatefunction(int32_t id) {
    switch (id) {
    case FN_DATE: return new KSDate();
    case FN_TIME: return new KSTime();
    case FN_DATE_FORMAT: return new KSDateFormat();
    case FN_MONTH_NAMES: return new KSMonthNames();
    case FN_WEEKDAY_NAMES: return new KSWeekdayNames();
    case FN_SECONDS: return new KSSeconds();
    case FN_TICKS: return new KSTicks();
    case FN_MILLISECONDS: return new KSMilliseconds();
    default: return nullptr;
    }
}

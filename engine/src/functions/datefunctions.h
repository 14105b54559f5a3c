// The date and time functions: the current date and time, the system's date
// pattern, the month and weekday names, and the clock in seconds, ticks and
// milliseconds. None takes a parameter ("the date" or "date()").
#pragma once

#include <cstdint>

#include "function.h"

class KSDate : public KSFunction {
public:
    KSExecStatus eval(KSExecContext& ep) override;
};
class KSTime : public KSFunction {
public:
    KSExecStatus eval(KSExecContext& ep) override;
};
class KSDateFormat : public KSFunction {
public:
    KSExecStatus eval(KSExecContext& ep) override;
};
class KSMonthNames : public KSFunction {
public:
    KSExecStatus eval(KSExecContext& ep) override;
};
class KSWeekdayNames : public KSFunction {
public:
    KSExecStatus eval(KSExecContext& ep) override;
};

// The clock rounded down, in a unit: seconds, ticks (sixtieths of a second)
// or milliseconds.
class KSClockFunction : public KSFunction {
public:
    explicit KSClockFunction(double perSecond) : scale(perSecond) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    double scale;
};
class KSSeconds : public KSClockFunction {
public:
    KSSeconds() : KSClockFunction(1.0) {}
};
class KSTicks : public KSClockFunction {
public:
    KSTicks() : KSClockFunction(60.0) {}
};
class KSMilliseconds : public KSClockFunction {
public:
    KSMilliseconds() : KSClockFunction(1000.0) {}
};

// The function classes of this file by function id; null for any other id.
KSExpression* ksnewdatefunction(int32_t id);

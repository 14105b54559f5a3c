// Dates and times: moments in seconds shown in the named date and time
// forms, texts in any of those forms read back into moments, and the
// conversion between them that serves the date functions, the convert
// command, sorting by date and the "is a date" test.
//
// A moment is a 64-bit count of whole seconds since 1 January 1970 00:00
// UTC. Every local time is read and shown with the zone rules of its own
// date (the TZ variable, or /etc/localtime), never with the offset of the
// moment the conversion runs at.
//
// English forms never depend on the process locale. System forms read the
// user's patterns and names through the platform (KSdatehooks), which sets
// only the time category of the locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "script/kstring.h"
#include "script/keywordids.h"

class KSExecContext;
class KSValue;

// The date and time forms are the convert words' ids (KSConvertForm,
// CF_...). A form is its base word's id plus its modifier, or plus 1
// without one, plus the offset of english or system: long date is 14,
// system short time 2008. The routines that take a form without its base
// word use the modifiers alone (CF_NONE for the default).

// The system's date patterns ("%" directives of the platform formatter),
// loaded by ksdatesetlocale.
struct KSDatePatterns {
    std::string longform;
    std::string abbreviated;
    std::string shortform;
    bool loaded = false;
};
extern KSDatePatterns KSdateformats;

// What the date routines ask of the platform; installed at start-up.
struct KSDateHooks {
    // Fills a pattern of "%" directives from the broken-down time (a default
    // time when null) with the system's day and month names: the length
    // written, NUL-terminated, or 0 when it does not fit the buffer.
    uint32_t (*formatdate)(char* buffer, uint32_t size, const char* format, const struct tm* t);
    // The system's date pattern of a kind: 1 short, 2 abbreviated, any other
    // the long one.
    std::string (*systemformat)(uint32_t kind);
};
extern KSDateHooks KSdatehooks;

// A broken-down time being read, and the zone the text named (an internet
// date's "+0100"), in seconds east of UTC.
struct KSDateReading {
    struct tm t {};
    bool zoned = false;
    int32_t zone = 0;
    bool timeread = false;  // a time was read: a later date keeps its hour
};

// ---- the clock and the calendar ----------------------------------------------

// The platform clock: seconds since the epoch, with microseconds.
double ksdatenow();
// Seconds of the broken-down date and time taken as UTC; false unless the
// month is 0 to 11, the day within the month, the hour at most 23 and the
// minute at most 59 (seconds are not checked).
bool ksdatetmtoseconds(const struct tm& t, int64_t& seconds);
// Sets the day of the year from the month and the day.
void ksdatesetyearday(struct tm& t);
// The moment whose local wall time is the given broken-down time, with the
// zone offset in force then: a time that occurs twice takes the first, a
// time in the gap of a change to summer time moves forward by the gap.
bool ksdatelocaltoseconds(const struct tm& t, int64_t& moment);

// ---- showing moments ----------------------------------------------------------

// The current date or time in a form (1 short, 2 abbreviated, 3 long, 4
// internet, 0 the default; plus 1000 for the English names, 2000 for the
// system's patterns); always succeeds.
void ksdatecurrentdate(uint32_t form, KSExecContext& ep);
void ksdatecurrenttime(uint32_t form, KSExecContext& ep);
// A moment as a time: kind 3 with seconds, any other without; with AM and
// PM while twelveHourTime is on. False when the moment has no local time.
bool ksdateformattime(int64_t moment, uint32_t kind, KSExecContext& ep);
// A moment as a date: kind 3 long, 2 abbreviated, 4 internet, any other
// short; the system's patterns when `system` is set (never for internet).
bool ksdateformatdate(int64_t moment, uint32_t kind, KSExecContext& ep, bool system);
// A moment in a full form (seconds, dateItems, a time or a date form);
// false for a form that is none of those.
bool ksdateformat(KSExecContext& ep, uint32_t form, int64_t moment);
// The month or weekday names one a line: form 1 numbers, 2 abbreviated,
// any other the long names; plus 1000 or 2000.
void ksdatemonthnames(uint32_t form, KSExecContext& ep);
void ksdateweekdaynames(uint32_t form, KSExecContext& ep);
// The system's date pattern: form 1 short, 2 abbreviated, any other long.
void ksdatesystemformat(uint32_t form, KSExecContext& ep);
// Loads the system's patterns (the time category of the locale becomes the
// user's).
void ksdatesetlocale();

// ---- reading texts ---------------------------------------------------------------

// Converts the context's value from the source forms (0: any recognisable
// form; a number is seconds) to the target forms, the second one joined
// with a space. False when the value is no date or the target form cannot
// be made; the value is then left as it was.
bool ksdateconvert(KSExecContext& ep, uint32_t from1, uint32_t from2, uint32_t to1, uint32_t to2);
// Reads one piece of text in a form (6 dateItems, 8 to 10 a time, 12 a
// short date, 13 to 15 a long date, plus 1000 or 2000) into the reading,
// consuming what it read; on failure the text is left as it was.
bool ksdateparse(KSExecContext& ep, uint32_t form, KSString& text, KSDateReading& r);
// After blanks and commas (which are consumed), the first of the names that
// starts the text, compared in any case: its index, the name consumed; -1
// when none does.
int ksdatematchname(KSString& text, const char* const* names, int count);
// The same over the system's names: 'A' long and 'a' abbreviated weekdays,
// 'B' long and 'b' abbreviated months.
int ksdatematchsystemname(KSString& text, char directive);

// ---- the converter's other callers ----------------------------------------------

// "is a date": the text converts to seconds.
bool ksisdate(KSExecContext& ep, KSString text);
// A value as seconds for sorting by date; false when it is no date.
bool ksdatesortkey(const KSExecContext& ep, const KSValue& value, double& seconds);

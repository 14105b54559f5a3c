// Dates and times from scripts on arbitrary text: "convert" from any form
// (or none) to any form, the number of seconds and the dateItems of any
// text, and "sort ... dateTime" over its lines, under the settings a script
// may change (useSystemDate, twelveHourTime, centuryCutoff) and in zones
// with and without summer time.
//
// What must hold: a text that converts to seconds shows as dateItems that
// read back to the same dateItems; as an internet date it reads back to the
// same moment, and as an English long date and time to the same wall time
// (both for the years the century rule leaves as they are); sorting keeps
// every line.
//
// The input: a byte of flags (bits 0-1: the zone; 2: useSystemDate; 3:
// twelveHourTime; 4: the expression form of convert), the centuryCutoff
// (modulo 100), the form to convert from, the form to convert to, then the
// text.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few inputs
// there.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fuzzscript.h"

namespace {

// POSIX zone rules, so that no zone file is needed: none, summer time in
// the north and in the south, and an offset of minutes.
const char* const kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "NPT-5:45"};

const char* const kForms[] = {
    "seconds",
    "dateItems",
    "date",
    "short date",
    "abbreviated date",
    "long date",
    "internet date",
    "english date",
    "english long date",
    "english internet date",
    "system date",
    "system short date",
    "system abbreviated date",
    "system long date",
    "time",
    "short time",
    "long time",
    "english long time",
    "system time",
    "system long time",
    "long date and long time",
    "short date and short time",
    "english abbreviated date and english long time",
    "system date and system time",
    "internet date and seconds",
};
constexpr size_t kFormCount = sizeof kForms / sizeof kForms[0];

// The settings every handler starts with.
const char* const kSettings =
    "  set the useSystemDate to pSystem\n"
    "  set the twelveHourTime to pTwelve\n"
    "  set the centuryCutoff to pCutoff\n";

// One handler a pair of forms (from none or a form, to a form), in the
// container form and in the expression form, and the round trips.
std::string script() {
    std::string s;
    for (size_t from = 0; from <= kFormCount; from++)
        for (size_t to = 0; to < kFormCount; to++) {
            std::string forms = (from ? std::string(" from ") + kForms[from - 1] : std::string()) + " to " + kForms[to];
            std::string name = "c" + std::to_string(from) + "_" + std::to_string(to);
            s += "on " + name + " pSystem, pTwelve, pCutoff, pExpression\n"
                 "  global gIn, gOut, gResult\n" + kSettings +
                 "  try\n"
                 "    if pExpression then\n"
                 "      put empty into it\n"
                 "      convert (gIn)" + forms + "\n"
                 "      put the result into gResult\n"
                 "      put it into gOut\n"
                 "    else\n"
                 "      put gIn into gOut\n"
                 "      convert gOut" + forms + "\n"
                 "      put the result into gResult\n"
                 "    end if\n"
                 "  catch tError\n"
                 "    put \"error\" into gResult\n"
                 "  end try\n"
                 "end " + name + "\n";
        }
    s += R"(
on fuzzRound pSystem, pTwelve, pCutoff
  global gIn, gSeconds, gItems, gItemsAgain, gNet, gNetSeconds, gLong, gLongItems, gLines
)";
    s += kSettings;
    s += R"(
  put empty into gSeconds
  put empty into gItems
  put empty into gNet
  put empty into gLong
  put gIn into tSeconds
  convert tSeconds to seconds
  if the result is not empty then exit fuzzRound
  put tSeconds into gSeconds
  put tSeconds into tItems
  convert tItems to dateItems
  if the result is empty then
    put tItems into gItems
    convert tItems to seconds
    put the result into tFailed
    convert tItems to dateItems
    put tFailed & the result & "|" & tItems into gItemsAgain
  end if
  put tSeconds into tNet
  convert tNet to internet date
  if the result is empty then
    put tNet into gNet
    convert tNet to seconds
    put the result & "|" & tNet into gNetSeconds
  end if
  put tSeconds into tLong
  convert tLong to english long date and english long time
  if the result is empty then
    put tLong into gLong
    convert tLong to dateItems
    put the result & "|" & tLong into gLongItems
  end if
end fuzzRound

on fuzzSort pSystem, pTwelve, pCutoff
  global gLines
)";
    s += kSettings;
    s += R"(
  sort lines of gLines dateTime
end fuzzSort
)";
    return s;
}

// The lines of a text; a line feed at its end ends the last line.
std::vector<std::string> lines(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    std::vector<std::string> out;
    for (size_t at = 0; at <= s.size();) {
        size_t lf = s.find('\n', at);
        if (lf == std::string::npos) lf = s.size();
        out.push_back(s.substr(at, lf - at));
        at = lf + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzscriptinit(script());
    auto input = [](uint8_t flags, uint8_t cutoff, uint8_t from, uint8_t to, const std::string& text) {
        return std::string{char(flags), char(cutoff), char(from), char(to)} + text;
    };
    ksfuzzseeds("dates", {input(1, 35, 0, 0, "Thursday, January 1, 1970 2:30:15 PM"),
                          input(2, 50, 7, 1, "Tue, 17 Dec 2024 23:59:60 +0545"),
                          input(5, 99, 4, 2, "12/31/99 12:00 AM\n2/29/00\n1/1/1"),
                          input(16, 0, 2, 19, "1969,13,0,25,-1,61,9"),
                          input(8, 35, 17, 21, "10:30:00 pm Jan 3, 0050"),
                          input(3, 35, 0, 24, "-62135596800")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t flags = data[0];
    setenv("TZ", kZones[flags & 3], 1);
    tzset();
    const KSString system(flags & 4 ? "true" : "false");
    const KSString twelve(flags & 8 ? "true" : "false");
    const KSString expression(flags & 16 ? "true" : "false");
    const double cutoff = data[1] % 100;
    const size_t from = data[2] % (kFormCount + 1), to = data[3] % kFormCount;
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

    ksfuzzset("gIn", text);
    std::string handler = "c" + std::to_string(from) + "_" + std::to_string(to);
    ksfuzzsend(handler.c_str(), system, twelve, cutoff, expression);
    if (ksfuzzget("gResult") == "error") ksfuzzfail("convert failed with an error", text);

    ksfuzzsend("fuzzRound", system, twelve, cutoff);
    if (!ksfuzzget("gItems").empty()) {
        std::string again = ksfuzzget("gItemsAgain");
        if (again != "|" + ksfuzzget("gItems")) ksfuzzfail("dateItems do not read back", ksfuzzget("gItems"), again);
    }
    // A year read from text goes through the century rule: it loses 1900
    // when above 99, then gains 100 when below the cutoff. Only the years
    // from 1900 plus the cutoff on read back as themselves.
    const std::string items = ksfuzzget("gItems");
    const bool plainyear = !items.empty() && std::strtoll(items.c_str(), nullptr, 10) >= 1900 + int(cutoff);
    if (plainyear && !ksfuzzget("gNet").empty() && ksfuzzget("gNetSeconds") != "|" + ksfuzzget("gSeconds"))
        ksfuzzfail("an internet date does not read back", ksfuzzget("gNet"), ksfuzzget("gNetSeconds"));
    if (plainyear && !ksfuzzget("gLong").empty() && ksfuzzget("gLongItems") != "|" + items)
        ksfuzzfail("a long date and time does not read back", ksfuzzget("gLong"), ksfuzzget("gLongItems"));

    ksfuzzset("gLines", text);
    ksfuzzsend("fuzzSort", system, twelve, cutoff);
    std::vector<std::string> before = lines(text), after = lines(ksfuzzget("gLines"));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after) ksfuzzfail("sorting by date lost or made lines", text, ksfuzzget("gLines"));
    return 0;
}

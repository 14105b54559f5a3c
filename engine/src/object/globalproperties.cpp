/*
 * Holds the settings a script reads and writes as global properties and answers the functions that
 * are written like properties, such as the seconds or the files. One table, settingrows, pairs a
 * property number with its storage or with a getter and a setter; ksgetglobalproperty and
 * kssetglobalproperty find the row and pass it to the shared row reader or writer. The execution
 * context carries the value both ways: a setter finds the new value in it and a getter leaves the
 * answer there. A paint slot, brush or pen, shows either a colour or a pattern, and
 * kssetpaintpattern keeps id, pixmap and colour name in step. ksinstallglobalproperties puts the
 * entry points into the property hooks and registers forgetobject, which drops the bare object
 * pointers kept here when an object is destroyed.
 */
#include "os/paths.h"
#include "globalproperties.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "card.h"
#include "cardlist.h"
#include "colornames.h"
#include "control.h"
#include "dates.h"
#include "dispatch.h"
#include "enginestate.h"
#include "object.h"
#include "propertytable.h"
#include "stack.h"
#include "stream.h"
#include "systemservices.h"
#include "transfer.h"
#include "object/imageservices.h"
#include "object/templates.h"
#include "object/printer.h"
#include "object/recording.h"
#include "object/theme.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/operators.h"
#include "script/pathservices.h"
#include "script/property.h"
#include "script/rectangles.h"
#include "script/textconvert.h"
#include "script/variable.h"

uint16_t KSmovespeed = 200;
uint16_t KSblinkrate = 600;
uint16_t KSrepeatrate = 50;
uint16_t KSrepeatdelay = 250;
uint16_t KStypingrate = 100;
uint16_t KSsyncrate = 9;
uint16_t KSeffectrate = 2000;
uint16_t KSdoubleclickinterval = 250;
uint16_t KSdoubleclickdelta = 4;
uint16_t KSextendkey = 5;
uint16_t KStracedelay = 500;
uint16_t KStooltipdelay = 500;
uint32_t KSqtidlerate = 50;
// Counted in seconds while scripts see milliseconds, so this default reads as 10000.
double KSsockettimeout = 10.0;
uint32_t KSruntimebehaviour = 0;
// 0 means that no default cursor is set, and the property then reads empty.
uint32_t KSdefaultcursor = 0;

bool KSlockcolormap = false;
bool KStwelvehourtime = true;
bool KSprivatecolors = false;
bool KSdontusens = false;
bool KSdontuseqt = false;
bool KSdontuseqteffects = false;
bool KSlongwindowtitles = false;
bool KSblindtyping = true;
bool KSpowerkeys = true;
bool KSnavigationarrows = true;
bool KStextarrows = true;
bool KSscreennopixmaps = false;
bool KSpointerfocus = true;
bool KSlowrestimers = false;
bool KSraisemenus = false;
bool KSactivatepalettes = true;
bool KShidepalettes = true;
bool KSraisepalettes = false;
bool KSproportionalthumbs = true;
bool KSscreensharedmemory = false;
bool KSscreenvcsharedmemory = false;
bool KStraceabort = false;
bool KStracereturn = true;
bool KSbufferimages = false;
bool KSallowinterrupts = true;
bool KSsystemfileselector = true;
bool KSsystemcolorselector = true;
bool KShideconsolewindows = false;
bool KSshowinvisibles = false;
bool KSemacskeybindings = false;
bool KSrelayergrouped = false;
bool KSselectgrouped = false;
// Scripts see this flag as the words "intersect" and "surround".
bool KSselectintersect = true;
bool KSunderlinelinks = true;
bool KSallowinlineinput = true;
bool KShidebackdrop = false;
bool KSraisewindows = false;

std::string KSvideoclipplayer;
std::string KSshellcommand = "/bin/sh";
std::string KShcimportstat;
std::string KSscripttextfont;
// 0 means that no size is set, and the property then reads empty.
uint16_t KSscripttextsize = 0;
std::string KSfiletype = "ttxtTEXT";
// Empty until it is first read, when getstackfiletype fills in a default taken from the command
// name.
std::string KSstackfiletype;
std::string KSserialcontrol = "baud=9600 parity=N data=8 stop=1";
std::string KShttpheaders;
std::string KSsslcertificates;
std::string KSiconmenu;
std::string KShttpproxy;
uint16_t KShttpproxyport = 0;
std::string KSftpproxy;
uint16_t KSftpproxyport = 0;

uint16_t KSjpegquality = 100;
// One of paintcompressioncodes; the default 6 is the code that stands beside "rle".
uint16_t KSpaintcompression = 6;
uint16_t KSsoundchannel = 0;
uint32_t KSiconid = 0;

uint16_t KSlookandfeel = 4;
double KSscreengamma = 2.2;
KSColor KSaccentcolor;
KSColor KSselectionhandlecolor;
KSColor KShilitecolor;
namespace {
// A colour of 16-bit channels with its pixel, as the screen allocates it.
constexpr KSColor channelcolor(uint16_t red, uint16_t green, uint16_t blue) {
    // The pixel packs the high byte of each channel as red, green, blue from the top down. Masking
    // green with 0xFF00 leaves its high byte already in bits 8 to 15, so it needs no shift. A blue
    // of 61374 has the high byte 239, which makes the default link colour's pixel 0x0000EF.
    uint32_t pixel = uint32_t(red >> 8) << 16 | (green & 0xFF00u) | uint32_t(blue >> 8);
    return KSColor{pixel, red, green, blue, 7, 0};
}
}  // namespace
// Links draw blue, red while pressed and purple once visited, until a
// script sets other colours.
KSColor KSlinkcolor = channelcolor(0, 0, 61374);
KSColor KSlinkhilitecolor = channelcolor(65535, 0, 0);
// Read by a script, a colour without a name shows the high byte of its channels, so this one reads
// "81,24,128".
KSColor KSlinkvisitedcolor = channelcolor(20804, 6241, 32824);

bool KScentered = false;
bool KSfilled = false;
bool KSmultiple = false;
uint16_t KSmultispace = 1;
uint16_t KSpolysides = 4;
uint16_t KSslices = 16;
uint16_t KSuserlevel = 8;
uint16_t KSstartangle = 0;
uint16_t KSarcangle = 360;
uint16_t KSroundradius = 15;
bool KSroundends = false;
uint16_t KSlinesize = 0;
// Image ids of the three shapes. getshape takes 100 off ids up to 135, so these defaults read as
// 8, 2 and 34.
uint32_t KSbrushid = 108;
uint32_t KSeraserid = 102;
uint32_t KSsprayid = 134;
KSColor KSbrushcolor;
KSColor KSpencolor;
// 136 means that the slot has no pattern and paints with its colour. kssetpaintpattern changes
// this id together with the pixmap below; setting one without the other would make them disagree.
uint32_t KSbrushpattern = 136;
uint32_t KSpenpattern = 136;
// Holds one reference from the pattern cache while the slot has a pattern, and is null otherwise.
// kssetpaintpattern takes and gives back that reference.
KSPixmap KSbrushpatternpixmap = nullptr;
KSPixmap KSpenpatternpixmap = nullptr;
// The dash lengths, one byte each; empty when no dashes are set.
std::vector<uint8_t> KSdashes;

bool KSrecording = false;
// In kHz, and after a write by a script one of the eight rates in snaprecordrate.
double KSrecordrate = 22.05;
uint16_t KSrecordchannels = 1;
uint16_t KSrecordsamplesize = 8;
// Exactly four characters: the trailing space counts, because setrecordcompression refuses a code
// of another length.
std::string KSrecordcompression = "raw ";
std::string KSrecordinput = "dflt";
// One of recordformatcodes; 0 is "aiff".
uint16_t KSrecordformat = 0;

// The objects in these entries are bare pointers, which forgetobject removes when the object dies.
// The count is also kept elsewhere, so code that changes this list has to call kssetnbreakpoints
// afterwards.
std::vector<KSBreakpoint> KSbreakpoints;
// Not owned; null when no stack is traced, and set back to null by forgetobject when that stack is
// destroyed.
KSStack* KStracestack = nullptr;

namespace {

constexpr uint32_t BUILTIN_CURSORS = 28;
constexpr uint32_t BUSY_CURSOR = 6;
// Built-in pattern n has the id 136 + n; 136 itself stands for no pattern.
constexpr uint32_t BUILTIN_PATTERNS = 136;

// ---- stored settings that no other subsystem keeps yet ----

uint32_t busycursor = 0;  // the next of the eight busy cursors
// An entry here wins over the channels when the colour is read. Code that changes a colour without
// giving it a name must therefore erase the entry, or the script would read back the name of the
// earlier colour.
std::map<uint32_t, std::string> colornames;  // colours set by name, by property number
// The text as the script wrote it, except that "0" and empty are kept as "none". setbackdrop
// compares against it to skip a write that changes nothing.
std::string backdrop = "none";
// The pattern of the backdrop, with a reference of the pattern cache's.
KSPixmap backdroppattern = nullptr;
// Not owned; forgetobject sets it to null when the group is destroyed.
KSObject* defaultmenubar = nullptr;  // the group shown as the menu bar by default
// Stays false until the rectangle is first asked for or set. After that windowrect is kept as it
// is and the display is not asked again.
bool havewindowrect = false;
KSRectangle windowrect{};

// ---- the rows --------------------------------------------------------------------

// Settings are rows of the one property row format, read and written with
// their access as the object.
struct KSSetting {
    // Also supplies the custom key of a transfer property and the line and column for errors.
    KSProperty& word; // the property as the script wrote it (its key)
    KSExecContext& ep;
    // Lets one function serve several settings: it reaches the storage through row.member, the
    // error through row.code and the property number through row.which.
    const KSPropRow<KSSetting>& row;
    uint32_t line; // where the errors of a value point
    uint32_t column;
};
using R = KSPropRow<KSSetting>;

// A setting read and written by functions of its own.
constexpr R handled(uint16_t which, R::Get get, R::Set set) { return R::call(which, get, set); }
// A setting that reads empty, or its fixed answer, and ignores writes.
constexpr R ignored(uint16_t which, const char* answer = nullptr) { return R::answer(which, answer); }
// Declared ahead because readonly, just below, needs its address in a constant expression.
bool ignorewrite(KSSetting&, KSPropCall& c);
// A setting computed when read; writes are ignored.
constexpr R readonly(uint16_t which, R::Get get) { return R::call(which, get, ignorewrite); }

// ---- value conversions -----------------------------------------------------------

bool getbool(KSExecContext& ep, const KSProperty& p, bool& out) {
    // The error points at the property in the script. On failure the caller must not use out.
    return ep.getboolean(out, p.line, p.column, EE_GLOBAL_BOOLEAN);
}

// A whole number: rounded half away from zero; one outside the range fails
// with the code and the value as token, never wrapped or clamped.
bool getwhole(KSExecContext& ep, const KSProperty& p, uint16_t code, int64_t min, int64_t max,
              int64_t& out) {
    double d;
    if (!ep.getreal8(d, p.line, p.column, code)) return false;
    // Rounding comes before the range test, so with a maximum of 65535 the value 65535.4 is
    // accepted as 65535 while 65535.5 becomes 65536 and is refused.
    d = std::trunc(ksroundhalfaway(d));
    // The test is a negated "inside the range" so that a NaN, for which both comparisons are
    // false, fails too. The cast to int64_t below relies on this, as casting a NaN or a huge
    // double is undefined.
    if (!(d >= double(min) && d <= double(max))) return kspropertytable::failvalue(ep, code, p.line, p.column);
    out = int64_t(d);
    return true;
}

// By the setting's row: its error and range.
bool getwhole(KSSetting& s, int64_t& out) { return kspropertytable::getwhole(s.row, s.ep, s.line, s.column, out); }

// An error without a position, the value as its token.
bool failvalue(KSExecContext& ep, uint16_t code) { return kspropertytable::failvalue(ep, code, 0, 0); }

// Like failvalue, but the error points at the property in the script. Setters return the result
// directly as their own failure.
bool failat(KSExecContext& ep, const KSProperty& p, uint16_t code) {
    return kspropertytable::failvalue(ep, code, p.line, p.column);
}

// Callers pass temporaries and locals that die on return, so the text has to be copied into the
// context; a mere reference would dangle.
void putstring(KSExecContext& ep, const std::string& s) { ep.copysvalue(KSString(s)); }

// Gives left, top, right and bottom rather than a size: x 10, y 20, width 300 and height 200 read
// as "10,20,310,220".
std::string recttext(const KSRectangle& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.x + r.width) + "," +
           std::to_string(r.y + r.height);
}

// ---- stacks and objects ------------------------------------------------------------

KSStack* findstack(KSString name) {
    // The default stack does the lookup when there is one; before that, the dispatcher's stacks
    // do. The result is null when neither exists, and callers also treat null as an unknown name.
    if (KSdefaultstack) return KSdefaultstack->findstackname(name);
    if (KSdispatcher && KSdispatcher->getstacks())
        return KSdispatcher->getstacks()->findstackname(name);
    return nullptr;
}

std::string longidof(KSObject* o) {
    // The name is built in a context of its own, so the value in the caller's context stays
    // intact. A null object or one that gives no name yields an empty string, which callers join
    // into their lines unchecked.
    KSExecContext c;
    if (!o || !o->names(P_ID + P_LONG, c)) return std::string();
    return c.gettext().str();
}

void resetcursor(KSStack* stack) {
    // The stack given comes first, then the one under the mouse, then the default stack. Without a
    // hook nothing happens.
    if (KSresetcursorhook)
        KSresetcursorhook(stack ? stack : KSmousestack ? KSmousestack : KSdefaultstack, true);
}

// Removes what the debugger settings hold of an object being destroyed.
void forgetobject(KSObject* o) {
    // Runs as an object is destroyed and compares addresses only. Breakpoints, watched variables,
    // the trace stack and the default menu bar would otherwise keep a dangling pointer.
    std::erase_if(KSbreakpoints, [o](const KSBreakpoint& b) { return b.object == o; });
    kssetnbreakpoints(uint32_t(KSbreakpoints.size()));
    // Closes the gaps in place. kept never runs ahead of i, so an entry is copied down only after
    // it has been looked at, and the order of the remaining variables is preserved.
    uint16_t kept = 0;
    for (uint16_t i = 0; i < KSnwatchvars; i++)
        if (KSwatchvars[i].object != o) KSwatchvars[kept++] = KSwatchvars[i];
    // Blanks the slots freed at the end, so that no old object pointer or text stays behind the
    // new count.
    for (uint16_t i = kept; i < KSnwatchvars; i++) KSwatchvars[i] = KSWatchVar();
    KSnwatchvars = kept;
    if (KStracestack == o) KStracestack = nullptr;
    if (defaultmenubar == o) defaultmenubar = nullptr;
}

// One line of a debug context: the object's long id, the handler, the line.
std::string contextline(KSExecContext* c) {
    // A missing object or handler leaves its field empty but keeps the comma, so the line has the
    // same three fields in the same places.
    std::string s = longidof(c->object);
    s += ',';
    if (c->handler) s += c->handler->getname().view();
    s += ',';
    s += std::to_string(c->line);
    return s;
}

// Splits text into lines.
std::vector<std::string> linesof(KSString text) {
    std::vector<std::string> lines;
    std::string_view v = text.view();
    while (!v.empty()) {
        size_t nl = v.find('\n');
        // The lines are copies, so callers may clear or overwrite what the text came from while
        // they work through them. A newline at the end adds no line: "a\nb\n" gives two lines,
        // while "a\n\nb" gives three with an empty one in the middle.
        lines.emplace_back(v.substr(0, nl));
        if (nl == std::string_view::npos) break;
        v.remove_prefix(nl + 1);
    }
    return lines;
}

KSObject* resolveobject(KSExecContext& ep, const std::string& text) {
    // Works in a copy of the context: resolving the text as an object reference puts it in the
    // value, and the caller's own value must survive that. Callers skip the entry when the result
    // is null.
    KSExecContext c(ep);
    c.copysvalue(KSString(text));
    return KSProperty::resolvechunk(c);
}

// ---- properties by family ---------------------------------------------------------------

std::string stackfiletypedefault() {
    std::string base = KScmdname ? KScmdname : "";
    // Drops the folders of the command path, so that only the program's own name is compared.
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base.erase(0, slash + 1);
    // Only the first three letters count and their case does not: "/opt/WNTapp" gives "WintWSTK".
    // The length test comes first so that a shorter name is not compared.
    return base.size() >= 3 && kscomparenocase(base.c_str(), "wnt", 3) == 0 ? "WintWSTK"
                                                                            : "KSTRKSTK";
}

std::string versiontext(uint32_t v) {
    // The thousands are the first part, the hundreds the second and the tens the third: 2700 reads
    // "2.7" and 2650 reads "2.6.5". The units digit is not shown.
    std::string s = std::to_string(v / 1000);
    s += '.';
    s += std::to_string(v / 100 % 10);
    // The third part is written only when something is left below the hundreds, so a plain "2.7"
    // does not read as "2.7.0".
    if (v % 100 != 0) {
        s += '.';
        s += std::to_string(v / 10 % 10);
    }
    return s;
}

// "a.b[.c]" as a format version: a * 1000 + b * 100 + c * 10.
bool parseversion(KSString text, uint32_t& out) {
    std::vector<int64_t> parts;
    std::string_view v = text.view();
    // Takes at most three parts. An empty part, a negative one or one that is no integer fails the
    // whole text, so "2." is refused because nothing follows its dot.
    while (parts.size() < 3) {
        size_t dot = v.find('.');
        std::string_view part = v.substr(0, dot);
        int32_t n;
        if (part.empty() || !ksstringtointeger(KSString(part), n) || n < 0) return false;
        parts.push_back(n);
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    if (parts.size() < 2) return false;
    // Parts are weighted, not read as a decimal fraction: "2.6.5" gives 2000 + 600 + 50 = 2650,
    // while "2.65" gives 2000 + 6500 = 8500 and is refused below. The parts are 64-bit so that a
    // large one cannot overflow in the product.
    int64_t version = parts[0] * 1000 + parts[1] * 100 + (parts.size() > 2 ? parts[2] * 10 : 0);
    // Both ends are allowed: "2.4" and "2.7" pass, "2.7.1" is 2710 and fails. out is not touched
    // on failure.
    if (version < 2400 || version > 2700) return false;
    out = uint32_t(version);
    return true;
}

// The nearest recording rate the sound input supports, in kHz.
double snaprecordrate(double r) {
    // The limits are the midpoints between neighbouring rates, (8 + 11.025) / 2 = 9.5125 for the
    // first, and a value exactly on one goes to the lower rate. So 44 becomes 44.1, whatever lies
    // below the list becomes 8 and whatever lies above becomes 48, which is also where a rate
    // written in hertz ends up. A new rate needs both midpoints beside it recomputed.
    if (r <= 9.5125) return 8.0;
    if (r <= 11.076) return 11.025;
    if (r <= 16.5885) return 11.127;
    if (r <= 22.1525) return 22.05;
    if (r <= 27.1275) return 22.255;
    if (r <= 38.05) return 32.0;
    if (r <= 46.05) return 44.1;
    return 48.0;
}

void readproxy(KSExecContext& ep, const std::string& host, uint16_t port) {
    // The host decides whether there is a proxy; a port left without a host is not shown.
    if (host.empty()) ep.clear();
    else putstring(ep, host + ":" + std::to_string(port));
}

void writeproxy(KSString text, std::string& host, uint16_t& port, bool http) {
    std::string s = text.str();
    if (http && s.compare(0, 7, "http://") == 0) s.erase(0, 7);
    if (s.empty()) {
        host.clear();
        port = 0;
        return;
    }
    size_t colon = s.find(':');
    // Used when no port is written and also when the text after the colon is no number. A number
    // outside 0 to 65535 is clamped to the nearer end.
    port = 80;
    if (colon != std::string::npos) {
        int32_t n;
        if (ksstringtointeger(KSString(std::string_view(s).substr(colon + 1)), n))
            port = uint16_t(std::clamp(n, 0, 65535));
        s.erase(colon);
    }
    host = s;
}

// The lines "object,line" of the breakpoints.
void readbreakpoints(KSExecContext& ep) {
    std::string s;
    // Writes the form writebreakpoints parses, so a script can save the list and set it again.
    for (const KSBreakpoint& b : KSbreakpoints) {
        if (!s.empty()) s += '\n';
        s += longidof(b.object) + "," + std::to_string(b.line);
    }
    putstring(ep, s);
}

void writebreakpoints(KSExecContext& ep) {
    std::vector<std::string> lines = linesof(ep.gettext());
    KSbreakpoints.clear();
    for (const std::string& l : lines) {
        // Splits at the last comma, because the text that names the object may hold commas of its
        // own.
        size_t comma = l.rfind(',');
        if (comma == std::string::npos) continue;
        uint32_t line = 0;
        // A line whose number is missing, malformed or 0 is skipped without an error, as is one
        // without a comma or one whose object is not found. The other lines still take effect.
        if (!ksstringtouinteger(KSString(std::string_view(l).substr(comma + 1)), line) || line == 0)
            continue;
        if (KSObject* o = resolveobject(ep, l.substr(0, comma))) KSbreakpoints.push_back({o, line});
    }
    // Told once, after the whole list is rebuilt, so the count kept elsewhere matches the entries
    // accepted and not the lines written.
    kssetnbreakpoints(uint32_t(KSbreakpoints.size()));
}

void readwatchedvariables(KSExecContext& ep) {
    std::string s;
    // Four fields to a line: object, handler, variable, condition. An empty condition still leaves
    // its comma, which writewatchedvariables needs to find the fields.
    for (uint16_t i = 0; i < KSnwatchvars; i++) {
        const KSWatchVar& w = KSwatchvars[i];
        if (!s.empty()) s += '\n';
        s += longidof(w.object) + "," + w.handlername + "," + w.varname + "," + w.condition;
    }
    putstring(ep, s);
}

void writewatchedvariables(KSExecContext& ep) {
    std::vector<std::string> lines = linesof(ep.gettext());
    // The old entries are blanked before any line is parsed, so the write replaces the whole list
    // and does not add to it.
    for (uint16_t i = 0; i < KSnwatchvars; i++) KSwatchvars[i] = KSWatchVar();
    KSnwatchvars = 0;
    for (const std::string& l : lines) {
        // The array has a fixed size; lines beyond it are dropped without an error.
        if (KSnwatchvars == KS_MAX_WATCHVARS) break;
        // The commas are found from the right, so the object's text may contain some:
        // "a,b,h,v,x>1" gives the object "a,b", handler "h", variable "v" and condition "x>1". For
        // the same reason a comma inside the condition would shift the fields.
        size_t c3 = l.rfind(',');
        // The test for 0 guards the next search: c3 - 1 would wrap round to the largest size_t,
        // and rfind would then search the whole line again.
        if (c3 == std::string::npos || c3 == 0) continue;
        size_t c2 = l.rfind(',', c3 - 1);
        if (c2 == std::string::npos || c2 == 0) continue;
        size_t c1 = l.rfind(',', c2 - 1);
        if (c1 == std::string::npos) continue;
        KSObject* o = resolveobject(ep, l.substr(0, c1));
        if (!o) continue;
        // A slot is taken only once the object is known, so skipped lines leave no empty entries
        // in between.
        KSWatchVar& w = KSwatchvars[KSnwatchvars++];
        w.object = o;
        w.handlername = l.substr(c1 + 1, c2 - c1 - 1);
        w.varname = l.substr(c2 + 1, c3 - c2 - 1);
        w.condition = l.substr(c3 + 1);
    }
}

void writedebugcontext(KSExecContext& ep) {
    std::string s = ep.getstring();
    size_t comma = s.rfind(',');
    // Cleared first: a text without a comma, a bad line number or a context that is not found
    // leaves no debug context selected, and none of these is an error.
    KSdebugcontext = NO_DEBUG_CONTEXT;
    if (comma == std::string::npos) return;
    uint32_t line = 0;
    if (!ksstringtouinteger(KSString(std::string_view(s).substr(comma + 1)), line)) return;
    KSObject* o = resolveobject(ep, s.substr(0, comma));
    // Both object and line must agree, and the lowest index wins when several contexts match.
    for (uint32_t i = 0; i < KSndebugcontexts; i++)
        if (KSdebugcontexts[i]->object == o && KSdebugcontexts[i]->line == line) {
            KSdebugcontext = i;
            return;
        }
}

KSTransferList* transferlist(uint32_t which) {
    // Any property but the dragData means the clipboard. gettransfer and settransfer both allow
    // for a null list.
    return which == P_DRAG_DATA ? KSdragboard : KSclipboard;
}

// The kind a transfer key names (0 for a name no format has); without a key
// the fallback kind.
bool transferkind(KSProperty& p, KSExecContext& ep, uint32_t fallback, uint32_t& kind) {
    kind = fallback;
    if (!p.getcustomkey()) return true;
    // The key is evaluated in its own context because ep may hold the value about to be stored,
    // which the key's text would otherwise replace.
    KSExecContext kc(ep);
    // A key that cannot be evaluated fails the read or write. A key that evaluates but names no
    // format is no error here and gives kind 0.
    if (p.getcustomkey()->eval(kc) != ES_NORMAL) {
        KSeerror->addpos(EE_PROPERTY_KEY, p.line, p.column);
        return false;
    }
    kind = KSTransferList::formatkind(kc.gettext());
    return true;
}


// ---- what writes trigger ---------------------------------------------------------------

void redrawall(KSSetting&, bool) {
    if (KSupdatestackshook) KSupdatestackshook(false);
}

void updatecolorlock(KSSetting&, bool) {
    if (KSscreen) KSscreen->updatecolorlock();
}

void lockcursorchanged(KSSetting& s, bool) {
    KSExecContext& ep = s.ep;
    // Only unlocking acts: the cursor that was held is replaced by the proper one for the running
    // script's stack. With no object running, resetcursor picks the stack itself.
    if (!KSlockcursor) resetcursor(ep.object ? ep.object->getstack() : nullptr);
}

// The object running the script gets the "errorDialog" reports while the
// error dialogs are locked.
void lockerrorschanged(KSSetting& s, bool) { KSerrordialogobject = s.ep.object; }

void lockmenuschanged(KSSetting&, bool) {
    if (KSscreen) KSscreen->updatemenubar(true);
}

void refreshbackdrop(KSSetting&, bool) {
    if (KSscreen) KSscreen->refreshbackdrop();
}

void showappicon(KSSetting&, bool) {
    // Without a screen the id simply stays in KSiconid.
    if (KSscreen) KSscreen->setappicon(KSiconid);
}

void showiconmenu(KSSetting&, bool) {
    if (KSscreen) KSscreen->seticonmenu(KSiconmenu.c_str());
}

// A paint colour replaces the pattern of its slot.
void releasepattern(KSSetting& s, bool) { kssetpaintpattern(s.row.which == P_BRUSH_COLOR, BUILTIN_PATTERNS, nullptr); }

// Turning the system date on loads the user's date patterns and names.
void loaddatelocale(KSSetting& s, bool) {
    KSExecContext& ep = s.ep;
    // Turning the setting off loads nothing.
    if (ep.usesystemdate) ksdatesetlocale();
}

// ---- the running handler's settings ---------------------------------------------------

char* delimiterof(uint32_t which, KSExecContext& ep) {
    // Returns the address of the delimiter inside the context, so it is valid only as long as that
    // context. Whatever is neither the item nor the column delimiter counts as the line delimiter.
    return which == P_ITEM_DELIMITER     ? &ep.itemdelimiter
           : which == P_COLUMN_DELIMITER ? &ep.columndelimiter
                                           : &ep.linedelimiter;
}

bool getdelimiter(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The length 1 is given because the delimiter is a single char with no terminator after it.
    ep.copysvalue(KSString(delimiterof(c.which, ep), 1));
    return true;
}

bool setdelimiter(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    // The context checks and stores the new delimiter itself; the position is passed along for its
    // errors.
    bool ok = c.which == P_ITEM_DELIMITER     ? ep.setitemdel(p.line, p.column)
              : c.which == P_COLUMN_DELIMITER ? ep.setcolumndel(p.line, p.column)
                                              : ep.setlinedel(p.line, p.column);
    return ok;
}

bool getnumberformat(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The format is kept as three values and not as text, so it reads back in the form
    // ksnumberformattext builds, which need not be the script's own spelling.
    putstring(ep, ksnumberformattext(ep.nfwidth, ep.nftrailing, ep.nfforced));
    return true;
}

bool setnumberformat(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    ep.setnumberformat();
    return true;
}

// ---- cursors ------------------------------------------------------------------------

// A cursor id: built-in cursors up to 28, images above (29 stands for
// built-in cursor 1 while the stack has no such image).
bool cursorid(KSExecContext& ep, const KSProperty& p, bool busy, uint32_t& out) {
    int64_t whole;
    // The whole 32-bit range is let through so that a negative id is reported as a cursor that
    // does not exist, and not as a bad number.
    if (!getwhole(ep, p, EE_CURSOR, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), whole))
        return false;
    int32_t id = int32_t(whole);
    if (id < 0) {
        failat(ep, p, EE_NO_CURSOR);
        return false;
    }
    if (uint32_t(id) > BUILTIN_CURSORS) {
        // An image of that id in the stack of the running script is the
        // cursor; without one, 29 stands for built-in cursor 1.
        KSStack* stack = ep.object ? ep.object->getstack() : nullptr;
        // getobjid is asked for images only, which is what makes the cast to KSControl valid. With
        // no object running there is no stack to search and the result is null.
        auto* image = stack ? static_cast<KSControl*>(stack->getobjid(OT_IMAGE, uint32_t(id))) : nullptr;
        // The image is handed to the cursor service here, while the id is still being checked; the
        // callers store the id only if this function succeeds. An image the service refuses is
        // treated like a missing one.
        if (image && KSimageservices.setcursor && KSimageservices.setcursor(image)) {
            out = uint32_t(id);
            return true;
        }
        if (id != 29) {
            failat(ep, p, EE_NO_CURSOR);
            return false;
        }
        id = 1;
    }
    if (busy && uint32_t(id) == BUSY_CURSOR) busycursor = (busycursor + 1) % 8;
    out = uint32_t(id);
    return true;
}

bool setcursor(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    uint32_t id;
    if (!cursorid(ep, p, true, id)) return false;
    KScursor = id;
    // The stack under the mouse is the one whose cursor is visible, so it is updated first of all;
    // the default stack stands in when the mouse is over none.
    ksupdatecursor(KSmousestack ? KSmousestack : KSdefaultstack, true);
    return true;
}

bool setdefaultcursor(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    uint32_t id;
    if (!cursorid(ep, p, false, id)) return false;
    KSdefaultcursor = id;
    // Null names no particular stack, so resetcursor falls back to the one under the mouse and
    // then to the default stack.
    resetcursor(nullptr);
    return true;
}

// ---- timing and limits ---------------------------------------------------------------

bool getidleticks(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // KSidlerate is in milliseconds and a tick is a sixtieth of a second: 200 ms read as 200 * 60
    // / 1000 = 12 ticks. The product is formed in 64 bits so that a large rate cannot overflow.
    ep.setuint(uint32_t(int64_t(KSidlerate) * 60 / 1000));
    return true;
}

bool setidleticks(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    int64_t ticks;
    if (!getwhole(ep, p, EE_IDLE_RATE, 0, std::numeric_limits<uint16_t>::max(), ticks)) return false;
    // 12 ticks become 200 ms. The division drops the remainder, so 5 ticks are kept as 83 ms,
    // which getidleticks gives back as 4. Writing 0 is accepted and kept as 1 ms, so the rate does
    // not become 0.
    KSidlerate = std::max<int32_t>(int32_t(ticks * 1000 / 60), 1);
    return true;
}

bool setrecursionlimit(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    int64_t whole;
    if (!getwhole(ep, p, EE_GLOBAL_NUMBER, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                  whole))
        return false;
    int32_t v = int32_t(whole);
    // Never below what the running scripts already use, never beyond what
    // the machine stack allows.
    uint64_t limit = v < 0 ? 0 : uint64_t(v);
    // The limit is in bytes of machine stack. The distance from the top to this frame is what the
    // running scripts use, measured in either direction so that it does not depend on which way
    // the stack grows.
    if (KSstacktop) {
        const char* here = static_cast<const char*>(__builtin_frame_address(0));
        uint64_t used = here > KSstacktop ? uint64_t(here - KSstacktop) : uint64_t(KSstacktop - here);
        // The floor is three times the present use, which leaves the running scripts room to go
        // on: with 100000 bytes in use, a written 50000 becomes 300000. A negative value counts as
        // 0 and so also ends at this floor.
        limit = std::max(limit, used * 3);
    }
    // The upper bound is applied last and therefore wins if the floor should exceed it.
    KSrecursionlimit = uint32_t(std::min<uint64_t>(limit, ksmaxrecursionlimit()));
    // Called after KSrecursionlimit is stored, since it takes no argument and the new limit must
    // already be in place.
    ksupdatestackguard();
    return true;
}

// Kept in seconds, read and written in milliseconds.
bool getsockettimeout(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    ep.setnumber(KSsockettimeout * 1000.0);
    return true;
}

bool setsockettimeout(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    double ms;
    if (!ep.getreal8(ms, p.line, p.column, EE_SOCKET_TIMEOUT)) return false;
    // Less than one millisecond, a negative time and a NaN all become 0.001 s, so the timeout
    // stays above zero. 250 is kept as 0.25.
    KSsockettimeout = ms < 1 || std::isnan(ms) ? 0.001 : ms / 1000.0;
    return true;
}

bool setrandomseed(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    // The seed is a signed 32-bit number and reads back as it was set: one
    // it cannot hold is refused, never wrapped.
    int64_t seed;
    if (!getwhole(ep, p, EE_RANDOM_SEED, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                  seed))
        return false;
    // Stored before ksrandomseed runs, because that call is given no seed of its own.
    KSrandomseed = int32_t(seed);
    ksrandomseed();
    return true;
}

// ---- sound --------------------------------------------------------------------------------

bool getbeep(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The volume settings live in the screen, so without one they read empty.
    if (KSscreen) KSscreen->getbeepvolume(c.which, ep);
    else ep.clear();
    return true;
}

// The pitch and the duration are 16-bit numbers, and -1 gives each back
// its default; the loudness is the bell's, in percent.
bool setbeep(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    int64_t v;
    bool loudness = c.which == P_BEEP_LOUDNESS;
    // The range depends on the property: loudness starts at 0 because -1 has no meaning for it,
    // while pitch and duration run from -1 to 65535.
    if (!getwhole(ep, p, EE_BEEP, loudness ? 0 : -1,
                  loudness ? std::numeric_limits<int32_t>::max() : std::numeric_limits<uint16_t>::max(), v))
        return false;
    // The value has been checked by now, so a bad one is an error even when there is no screen to
    // take it.
    if (KSscreen) KSscreen->setbeepvolume(c.which, int32_t(v));
    return true;
}

// ---- locks ------------------------------------------------------------------------------

bool getlockmessages(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    ep.setboolean(KSlockmessages != 0);
    return true;
}

bool setlockmessages(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    bool v;
    if (!getbool(ep, p, v)) return false;
    // Set and not counted, unlike the screen lock: one false clears the lock however often true
    // was written.
    KSlockmessages = v ? 1 : 0;
    return true;
}

// A count of the writes of true not yet undone by a write of false.
bool getlockscreen(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    ep.setboolean(KSlockscreen != 0);
    return true;
}

bool setlockscreen(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    bool v;
    if (!getbool(ep, p, v)) return false;
    if (v) {
        // Stops at 65535. One more step would wrap the counter to 0 and unlock the screen in the
        // middle of nested locks.
        if (KSlockscreen < std::numeric_limits<uint16_t>::max()) KSlockscreen++;
    } else if (KSlockscreen > 0 && --KSlockscreen == 0 && KSupdatestackshook) {
        // Runs only when the count comes back to 0: after two writes of true the first false
        // leaves 1 and the screen locked, and the second redraws. A false with nothing locked
        // changes nothing and does not redraw.
        KSupdatestackshook(true);
    }
    return true;
}

// ---- flags kept elsewhere ----------------------------------------------------------------

bool getacceptdrop(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The flag belongs to the screen; without one it reads false, and setacceptdrop drops the
    // value after checking it.
    ep.setboolean(KSscreen && KSscreen->dropaccepted);
    return true;
}

bool setacceptdrop(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    bool v;
    if (!getbool(ep, p, v)) return false;
    if (KSscreen) KSscreen->dropaccepted = v;
    return true;
}

bool getgrid(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    ep.setboolean(KSgrid != 0);
    return true;
}

bool setgrid(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    bool v;
    if (!getbool(ep, p, v)) return false;
    KSgrid = v ? 1 : 0;
    return true;
}

bool getstackfiletype(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The default is stored at the first read and kept from then on. Writing empty text brings it
    // back, since the next read finds the setting empty again.
    if (KSstackfiletype.empty()) KSstackfiletype = stackfiletypedefault();
    putstring(ep, KSstackfiletype);
    return true;
}

// ---- objects and stacks --------------------------------------------------------------------

bool geteditbackground(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    bool editing = false;
    if (KSdefaultstack) {
        KSExecContext sc(ep);
        // Errors are locked while the stack is asked, so that a failed read counts as false and
        // reports nothing. The lock is a counter: no return may be added between the two lines
        // that change it.
        KSerrorlock++;
        editing = KSdefaultstack->getprop(0, P_EDIT_BACKGROUND, sc, KSString(), false) &&
                  sc.gettext() == KStruestring;
        KSerrorlock--;
    }
    ep.setboolean(editing);
    return true;
}

bool seteditbackground(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // Without a default stack the write is accepted and does nothing, just as the read then
    // answers false.
    if (!KSdefaultstack) return true;
    return KSdefaultstack->setprop(0, P_EDIT_BACKGROUND, ep, KSString(), KSString(), false);
}

bool getdefaultstack(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (KSdefaultstack) KSdefaultstack->getprop(0, P_NAME, ep, KSString(), true);
    else ep.clear();
    return true;
}

bool setdefaultstack(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSStack* s = findstack(ep.gettext());
    // An unknown name leaves the present default stack in place.
    if (!s) return failvalue(ep, EE_DEFAULT_STACK);
    // The two are moved together: a write by a script changes the static stack as well as the
    // default one.
    KSdefaultstack = KSstaticstack = s;
    return true;
}

bool gettracestack(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (KStracestack) KStracestack->names(P_NAME + P_SHORT, ep);
    else ep.clear();
    return true;
}

bool settracestack(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    KSString name = ep.gettext();
    // Empty text ends tracing. It is tested before the lookup, which would otherwise report it as
    // an unknown stack.
    if (name.length == 0) {
        KStracestack = nullptr;
        return true;
    }
    KSStack* stack = findstack(name);
    // KStracestack is assigned only after this check, so a wrong name keeps the stack that was
    // traced before.
    if (!stack) return failat(ep, p, EE_TRACE_STACK);
    KStracestack = stack;
    return true;
}

}  // namespace

KSObject* ksdefaultmenubar() { return defaultmenubar; }
// Changes the pointer alone. Unlike a script's write of the property it does not ask the screen to
// update its menu bar, so a caller that needs that must do it itself.
void kssetdefaultmenubar(KSObject* group) { defaultmenubar = group; }

namespace {

bool getdefaultmenubar(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (defaultmenubar) defaultmenubar->names(P_NAME + P_LONG, ep);
    else ep.clear();
    return true;
}

bool setdefaultmenubar(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    // Only the default stack is searched. Without one the write fails just as an unknown group
    // does, and the earlier menu bar stays.
    KSObject* g = KSdefaultstack ? KSdefaultstack->getobjname(OT_GROUP, ep.gettext()) : nullptr;
    if (!g) return failat(ep, p, EE_DEFAULT_MENUBAR);
    defaultmenubar = g;
    if (KSscreen) KSscreen->updatemenubar(false);
    return true;
}

bool getrecent(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // One function serves two properties: recentCards lists long ids and recentNames lists short
    // names.
    if (KSrecent)
        KSrecent->getlist(c.which == P_RECENT_CARDS ? P_ID + P_LONG : P_NAME + P_SHORT, nullptr, ep);
    else ep.clear();
    return true;
}

// The short names of the stacks in use, one a line.
bool getstacksinuse(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    std::string names;
    for (KSStack* s : KSusing) {
        if (!names.empty()) names += '\n';
        names += s->getname().view();
    }
    putstring(ep, names);
    return true;
}

bool getaddress(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The array starts out all zeros and one byte less than its size is offered, so the name is
    // terminated even if gethostname cuts it off without a terminator.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char path[4096];
    // readlink writes no terminator, so the string is built from the count it returns. When the
    // link cannot be read, the command name as given at start stands in for the path.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, size_t(n)) : std::string(KScmdname ? KScmdname : "");
    putstring(ep, std::string(host) + ":" + self);
    return true;
}

// ---- screen and appearance ----------------------------------------------------------------

bool getlookandfeel(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // A loaded theme answers with its own name. Otherwise the look's code decides, and any code
    // but the two tested reads as "Motif".
    ep.setstaticcstring(KStheme && KStheme->getname()      ? KStheme->getname()
                        : KSlookandfeel == LOOK_MACINTOSH  ? "Macintosh"
                        : KSlookandfeel == LOOK_WINDOWS95  ? "Windows 95"
                                                           : "Motif");
    return true;
}

bool setlookandfeel(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSString t = ep.gettext();
    KSTheme* theme = nullptr;
    // The look for every word not recognised below, so an unknown name selects Motif and is no
    // error.
    uint16_t look = LOOK_MOTIF;
    if (t.equalsnocase(KSString("Windows 95"))) look = LOOK_WINDOWS95;
    else if (t.equalsnocase(KSString("Macintosh"))) look = LOOK_MACINTOSH;
    else if (t.equalsnocase(KSString("Appearance Manager"))) {
        // A theme that does not load leaves the look as it was.
        if (!(theme = ksloadtheme())) return true;
        look = theme->getlookandfeel();
    }
    // The old theme is freed only if it is not the one just loaded, since otherwise KStheme would
    // point at a freed theme. Choosing one of the plain looks leaves theme null and so lets go of
    // the theme in use.
    if (theme != KStheme) ksfreetheme(KStheme);
    KStheme = theme;
    KSlookandfeel = look;
    return true;
}

bool getscreenmouseloc(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // Stays "0,0" without a screen.
    int16_t x = 0, y = 0;
    if (KSscreen) KSscreen->querymouse(x, y);
    putstring(ep, std::to_string(x) + "," + std::to_string(y));
    return true;
}

bool setscreenmouseloc(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    int32_t x, y;
    if (!ksstringtopoint(ep.gettext(), x, y)) return failvalue(ep, EE_SCREEN_MOUSE_LOC);
    // setmouse takes 16-bit coordinates. They are clamped and not cut off, so 40000 goes to 32767
    // and does not wrap to a negative position.
    if (KSscreen)
        KSscreen->setmouse(int16_t(std::clamp(x, -32768, 32767)), int16_t(std::clamp(y, -32768, 32767)));
    return true;
}

bool getbuffermode(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // Without a screen the depth is 0, which matches none of the cases below and reads as
    // "millions".
    uint16_t depth = KSscreen ? KSscreen->getdepth() : 0;
    ep.setstaticcstring(depth == 1    ? "bw"
                        : depth == 2  ? "4"
                        : depth == 4  ? "16"
                        : depth == 8  ? "256"
                        : depth == 16 ? "thousands"
                                      : "millions");
    return true;
}

bool getcolorworld(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    ep.setboolean(KSscreen && KSscreen->getdepth() >= 2);
    return true;
}

bool setbackdrop(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    std::string t = ep.getstring();
    // Writing the same text again takes no new pattern and does not touch the screen.
    if (t == backdrop) return true;
    // The pattern shown until now is given back once the screen has the
    // new one.
    KSPixmap old = backdroppattern;
    // Cleared now, so that a colour, "none" or a pattern that cannot be taken leaves no pattern
    // stored. The reference lives on in old until giveback.
    backdroppattern = nullptr;
    // Must run once on each path from here to a return: skipping it leaks a reference, and running
    // it before the screen has its new backdrop could free a pattern still on show.
    auto giveback = [&] {
        if (old && KSobjecthooks.releasepattern) KSobjecthooks.releasepattern(old);
    };
    if (t == "none" || t == "0" || t.empty()) {
        backdrop = "none";
        if (KSscreen) {
            KSscreen->hidebackdrop(false);
            KSscreen->setbackdrop(KSColor{}, nullptr);
        }
        giveback();
        return true;
    }
    backdrop = t;
    // A number alone names the image whose pattern is tiled (the built-in
    // patterns by their numbers below 300); anything else is a colour.
    KSColor color{};
    bool number = t.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        // Ten digits hold every 32-bit id and are well inside what stoull can read. A longer
        // number would make it throw, so it is replaced by the first value past the 32-bit range,
        // which the test below turns away.
        uint64_t v = t.size() <= 10 ? std::stoull(t) : uint64_t(UINT32_MAX) + 1;
        // 5 becomes the id 141, while 300 and above are taken as they are.
        uint64_t id = v < 300 ? v + BUILTIN_PATTERNS : v;
        // The object whose script runs is where the search for the image starts; the default stack
        // stands in when none does.
        KSObject* from = ep.object ? ep.object : static_cast<KSObject*>(KSdefaultstack);
        if (id > 0 && id <= UINT32_MAX && KSobjecthooks.takepattern)
            backdroppattern = KSobjecthooks.takepattern(uint32_t(id), from);
    } else {
        // The parser wants somewhere to put the colour's name. It is not needed here because
        // backdrop already keeps the text as written.
        std::string name;
        ksparsecolor(KSString(t), color, name);
    }
    if (KSscreen) {
        // One of the two carries the backdrop: for a number the colour stays at its default, and
        // for a colour the pattern is null.
        KSscreen->setbackdrop(color, backdroppattern);
        KSscreen->showbackdrop(false);
    }
    giveback();
    return true;
}

bool getselectionmode(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    ep.setstaticcstring(KSselectintersect ? "intersect" : "surround");
    return true;
}

bool setselectionmode(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // Any word other than "intersect" selects "surround", without an error.
    KSselectintersect = ep.gettext().equalsnocase(KSString("intersect"));
    return true;
}

bool getwindowrect(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    putstring(ep, recttext(ksgetwindowboundingrect()));
    return true;
}

}  // namespace

KSRectangle ksgetwindowboundingrect() {
    // The first request takes the work area of the first display and keeps it, so a later change
    // of the display does not alter the answer. Without a display the rectangle stays all zeros
    // and is kept just the same.
    if (!havewindowrect) {
        const KSDisplay* displays = nullptr;
        if (KSscreen && KSscreen->getdisplays(displays) > 0) windowrect = displays[0].workarea;
        havewindowrect = true;
    }
    return windowrect;
}

namespace {

bool setwindowrect(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    int32_t l, t, r, b;
    if (!ksstringtorect(ep.gettext(), l, t, r, b)) return failvalue(ep, EE_OBJECT_RECT);
    auto clamp16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); };
    windowrect.x = clamp16(l);
    windowrect.y = clamp16(t);
    // The difference is taken in 64 bits, since two 32-bit edges can lie further apart than 32
    // bits hold. The result is at least 1, so a right edge at or left of the left edge still gives
    // a width; the height follows the same rule.
    windowrect.width = uint16_t(std::clamp<int64_t>(int64_t(r) - l, 1, 65535));
    windowrect.height = uint16_t(std::clamp<int64_t>(int64_t(b) - t, 1, 65535));
    // Marks the rectangle as set, or the next read would replace it with the display's work area.
    havewindowrect = true;
    return true;
}

// ---- files, formats and environment ---------------------------------------------------------

bool getdefaultfolder(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    putstring(ep, KSOS::getcurdir());
    return true;
}

// A folder that cannot be entered leaves the current one as it was.
bool setdefaultfolder(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    bool changed = KSOS::setcurdir(ep.gettext().view());
    // The failure goes into the result and is no script error: the handler runs on and has to look
    // at the result itself.
    if (!changed && KSresultvar) KSresultvar->copytext(KSString("can't open directory"));
    return true;
}

bool getstackfileversion(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    putstring(ep, versiontext(KSstackfileversion));
    return true;
}

bool setstackfileversion(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    uint32_t v;
    // Checked in full before the assignment, so a malformed or unsupported version leaves the old
    // one.
    if (!parseversion(ep.gettext(), v)) return failvalue(ep, EE_STACK_FILE_VERSION);
    KSstackfileversion = v;
    return true;
}

// Once on, file access stays off for the rest of the run: any write sets it.
bool setsecuremode(KSSetting&, KSPropCall&) {
    KSnofiles = true;
    return true;
}

bool getproxy(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (c.which == P_FTP_PROXY) readproxy(ep, KSftpproxy, KSftpproxyport);
    else readproxy(ep, KShttpproxy, KShttpproxyport);
    return true;
}

bool setproxy(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (c.which == P_FTP_PROXY) writeproxy(ep.gettext(), KSftpproxy, KSftpproxyport, false);
    else writeproxy(ep.gettext(), KShttpproxy, KShttpproxyport, true);
    return true;
}

// ---- data transfer --------------------------------------------------------------------------

bool getdialogdata(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (KSdialogdatavar) KSdialogdatavar->eval(ep);
    else ep.clear();
    return true;
}

bool setdialogdata(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (KSdialogdatavar) KSdialogdatavar->store(ep, KSString(), false, false, false);
    return true;
}

bool gettransfer(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    KSTransferList* list = transferlist(c.which);
    // With no list for the property the read answers empty; the key is then not evaluated at all.
    if (!list) {
        ep.clear();
        return true;
    }
    uint32_t kind;
    // Without a key the list's own type is read. With one the fallback is not used, so 0 is passed
    // and the list need not be asked.
    if (!transferkind(p, ep, p.getcustomkey() ? 0 : list->gettype(), kind)) return false;
    list->fetch(kind, ep);
    return true;
}

// The object whose handler wrote the dragData is what is dragged: a
// control lets go of the press so that the pointer's moves reach whatever
// lies under it.
void makedragsource(KSObject* o) {
    // Assigned before the null test, so that a write with no target object also clears the earlier
    // source.
    KSdragfrom = o;
    if (!o) return;
    uint32_t t = o->gettype();
    // Only object types from group to field are controls, and the cast below depends on this test.
    // Other objects skip to the cursor reset.
    if (t >= OT_GROUP && t <= OT_FIELD) {
        auto* c = static_cast<KSControl*>(o);
        c->setstate(false, CS_MOUSE_DOWN);
        c->setdragtarget();
        // A control that is on no open card has none to release the mouse grab from.
        if (KSCard* card = c->getcard(0)) card->clearmgrab();
    }
    if (KSStack* st = o->getstack()) st->resetcursor(true);
}

bool settransfer(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    KSTransferList* list = transferlist(c.which);
    uint32_t kind;
    if (!transferkind(p, ep, 4, kind)) return false;  // text without a key
    // Without a list the value is dropped, but the key has been evaluated by then, so an error in
    // it is still reported.
    if (list) list->store(kind, ep);
    if (c.which == P_DRAG_DATA) makedragsource(KStargetobject);
    return true;
}

// ---- paint tools --------------------------------------------------------------------------

bool gettool(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // A tool without a name reads as "browse tool".
    const char* name = kstoolname(KScurtool);
    putstring(ep, std::string(name ? name : "browse") + " tool");
    return true;
}

bool settool(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    // The choice is made from a copy of the context, so ep keeps the value as written for
    // getwhole.
    KSExecContext tc(ep);
    double n;
    // Decides between a number and a name: the text "3" counts as a number just as a stored 3
    // does. Anything else is passed on as a name.
    if (tc.value.hasnumber() || (tc.value.hastext() && ksstringtonumber(tc.value.textview(), n))) {
        int64_t tool;
        // Starts at 1 because kschoosetool is given 0 to mean that the name in tc decides.
        if (!getwhole(ep, p, EE_TOOL_NAME, 1, std::numeric_limits<uint32_t>::max(), tool)) return false;
        return kschoosetool(tc, uint32_t(tool), p.line, p.column);
    }
    return kschoosetool(tc, 0, p.line, p.column);
}

// The pen width, pen height and line size are one: 0 draws one pixel wide.
bool getlinesize(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The stored 0 is shown as the 1 pixel it draws.
    ep.setuint(KSlinesize == 0 ? 1 : KSlinesize);
    return true;
}

bool setlinesize(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    int64_t v;
    if (!getwhole(ep, p, EE_PEN_WIDTH, 0, std::numeric_limits<uint16_t>::max(), v)) return false;
    // A width of 1 is kept as 0, so that one pixel has a single stored form whether 0 or 1 was
    // written.
    KSlinesize = v == 1 ? 0 : uint16_t(v);
    return true;
}

// The colour map is the screen's.
bool getcolormap(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (KSscreen) KSscreen->getcolormap(ep);
    else ep.setstaticcstring("fixed");
    return true;
}

bool setcolormap(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    // Without a screen the write fails, although the read then answers "fixed".
    if (!KSscreen || !KSscreen->setcolormap(ep.gettext())) return failat(ep, p, EE_COLORMAP);
    return true;
}

// The loudness and destination of played sounds are those of the template
// audio clip, which new clips copy.
bool gettemplateclip(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    if (!KStemplateaudioclip) {
        ep.clear();
        return true;
    }
    return KStemplateaudioclip->getprop(0, c.which, ep, KSString(), false);
}

bool settemplateclip(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // Without a template clip the write is accepted and dropped, matching the empty read.
    if (!KStemplateaudioclip) return true;
    return KStemplateaudioclip->setprop(0, c.which, ep, KSString(), KSString(), false);
}

// The brush, eraser and spray are image ids; the built-in shapes read from 1.
bool getshape(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // The row holds the address of the setting's own variable, which is how one function answers
    // for brush, eraser and spray.
    uint32_t id = *s.row.member.gu32;
    // 108 reads as 8 and 135 as 35; from 136 up the id is shown as it is.
    ep.setuint(id <= 135 ? id - 100 : id);
    return true;
}

bool setshape(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    int64_t v;
    if (!getwhole(ep, p, EE_BRUSH, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
        return false;
    // The reverse of getshape: 8 becomes 108 and 35 becomes 135, while 136 and above stay as
    // written.
    int64_t id = v < 136 ? v + 100 : v;
    // The image of that id in the stack of the running script becomes the
    // shape; without one the setting stays.
    KSStack* stack = ep.object ? ep.object->getstack() : KSdefaultstack;
    // The range is tested before the cast, so a negative or too large id is not turned into that
    // of some other image. With no object running the default stack is searched.
    KSObject* image = stack && id > 0 && id <= UINT32_MAX ? stack->getobjid(OT_IMAGE, uint32_t(id)) : nullptr;
    if (!image || !KSimageservices.setpaintshape) return failat(ep, p, EE_NO_BRUSH);
    *s.row.member.gu32 = uint32_t(id);
    KSimageservices.setpaintshape(static_cast<KSControl*>(image), c.which);
    // The cursors are reset once the new shape is in place.
    if (KSscreen) KSscreen->resetcursors();
    return true;
}

// Pattern ids; the built-in patterns read from 1. A pattern replaces the
// colour of its slot.
bool getpattern(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    uint32_t id = *s.row.member.gu32;
    // 140 reads as 4. An id of 300 or more, and 136 for no pattern, are shown as they are.
    ep.setuint(id >= 137 && id <= 299 ? id - 136 : id);
    return true;
}

bool setpattern(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    const bool brush = c.which == P_BRUSH_PATTERN;
    // Empty takes the pattern away, as it does an object's.
    if (ep.gettext().length == 0) return kssetpaintpattern(brush, BUILTIN_PATTERNS, nullptr);
    int64_t v;
    if (!getwhole(ep, p, s.row.code, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
        return false;
    // The reverse of getpattern: 4 becomes 140, and from 300 up the number is the id itself.
    int64_t id = v < 300 ? v + BUILTIN_PATTERNS : v;
    // The pattern is taken from the cache now and held: the paint tools
    // draw with it as it is.
    KSObject* from = ep.object ? ep.object : static_cast<KSObject*>(KSdefaultstack);
    // A written 0 becomes 136 and is refused here, because kssetpaintpattern takes that id as the
    // order to clear the slot and would succeed. The tests come before the call so that the cast
    // sees only ids that fit. On failure the slot keeps what it had.
    if (id <= 0 || id == BUILTIN_PATTERNS || id > UINT32_MAX || !kssetpaintpattern(brush, uint32_t(id), from))
        return failat(ep, p, brush ? EE_NO_BRUSH_PATTERN : EE_NO_PEN_PATTERN);
    return true;
}

bool setpolysides(KSSetting& s, KSPropCall&) {
    int64_t v;
    // Takes its limits from the row, which asks for at least 3 sides.
    if (!getwhole(s, v)) return false;
    uint16_t most = KSscreen ? KSscreen->getmaxpoints() : 0;
    // The screen's limit on points applies only if it allows a triangle. Without a screen it is 0,
    // and using that would push the value below the minimum of 3.
    if (most >= 3) v = std::min<int64_t>(v, most);
    KSpolysides = uint16_t(v);
    return true;
}

// Angles go round: -10 is 350. A number no 16-bit integer holds is refused.
bool setangle(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    int64_t v;
    // Takes the values of a signed and of an unsigned 16-bit number, then folds them into 0 to
    // 359. The remainder in C++ has the sign of the number divided, so 360 is added and the
    // remainder taken again: -10 gives -10, then 350, then 350, while 370 gives 10, then 370, then
    // 10.
    if (!getwhole(ep, p, s.row.code, std::numeric_limits<int16_t>::min(), std::numeric_limits<uint16_t>::max(), v))
        return false;
    // A whole turn of arc stays one (it is the arc's default): as 0 the oval
    // tool would draw nothing.
    if (c.which == P_ARC_ANGLE && v == 360) *s.row.member.gu16 = 360;
    else *s.row.member.gu16 = uint16_t(((v % 360) + 360) % 360);
    return true;
}

bool getdashes(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    std::string s;
    for (uint8_t d : KSdashes) {
        if (!s.empty()) s += ',';
        s += std::to_string(d);
    }
    putstring(ep, s);
    return true;
}

bool setdashes(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // Filled aside and moved into place at the end, so one bad length leaves the old dashes
    // untouched. Empty text skips the loop and clears them.
    std::vector<uint8_t> dashes;
    std::string s = ep.getstring();
    std::string_view v = s;
    while (!v.empty()) {
        size_t comma = v.find(',');
        std::string_view part = v.substr(0, comma);
        // Each length is kept in a byte: one it cannot hold is refused,
        // never clamped.
        double d;
        if (!ksstringtonumber(KSString(part), d) || std::isnan(d)) return failvalue(ep, EE_DASHES);
        // Rounded before the range test: 254.6 is kept as 255, and 255.5 becomes 256 and is
        // refused.
        d = std::trunc(ksroundhalfaway(d));
        if (!(d >= 0.0 && d <= 255.0)) return failvalue(ep, EE_DASHES);
        dashes.push_back(uint8_t(d));
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
    }
    KSdashes = std::move(dashes);
    return true;
}

// ---- debugger -------------------------------------------------------------------------------

bool getbreakpoints(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    readbreakpoints(ep);
    return true;
}

bool setbreakpoints(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    writebreakpoints(ep);
    return true;
}

bool getdebugcontext(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // An index at or past the present count selects no live context and reads empty, which also
    // covers an index left over from a time when more contexts were open.
    if (KSdebugcontext < KSndebugcontexts) putstring(ep, contextline(KSdebugcontexts[KSdebugcontext]));
    else ep.clear();
    return true;
}

bool setdebugcontext(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    writedebugcontext(ep);
    return true;
}

// The caller's own context is listed while it reads.
bool getexecutioncontexts(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    bool pushed = KSndebugcontexts < MAX_DEBUG_CONTEXTS;
    // The reader's context is put on the shared list just for this read. When the list is full it
    // is left out, and the rest are still listed.
    if (pushed) KSdebugcontexts[KSndebugcontexts++] = &ep;
    std::string s;
    for (uint32_t i = 0; i < KSndebugcontexts; i++) {
        if (i) s += '\n';
        s += contextline(KSdebugcontexts[i]);
    }
    // Undoes the push above. The list would otherwise keep a pointer to a context that ends with
    // this handler, so nothing between the two may return.
    if (pushed) KSndebugcontexts--;
    putstring(ep, s);
    return true;
}

bool getwatchedvariables(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    readwatchedvariables(ep);
    return true;
}

bool setwatchedvariables(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    writewatchedvariables(ep);
    return true;
}

// ---- settings without storage of their own ------------------------------------------------

// Writes of a setting computed when read are accepted and change nothing.
bool ignorewrite(KSSetting&, KSPropCall& c) {
    c.ep.gettext();
    return true;
}

// The text of a row read by a function of its own.
bool settext(KSSetting& s, KSPropCall& c) {
    // The getter of such a row may have stored a default in the same string; the write replaces
    // it.
    s.row.member.gtext->assign(c.ep.gettext().view());
    return true;
}

// ---- printing --------------------------------------------------------------------------------

// The printer keeps the print settings; without one they read empty and
// writes are dropped.
bool getprint(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // One pair of functions serves all the print settings: the property number tells the printer
    // which one is meant.
    if (KSprinter) KSprinter->getprop(c.which, ep);
    else ep.clear();
    return true;
}

bool setprint(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    return !KSprinter || KSprinter->setprop(c.which, ep);
}

// ---- recording --------------------------------------------------------------------------------

// Writing false stops a recording; writing true starts none.
bool setrecording(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    bool v;
    if (!getbool(ep, p, v)) return false;
    // KSrecording itself is not assigned here, so writing true leaves the property reading as
    // before.
    if (!v) ksstoprecording();
    return true;
}

bool setrecordrate(KSSetting& s, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    KSProperty& p = s.word;
    double r;
    if (!ep.getreal8(r, p.line, p.column, s.row.code)) return false;
    // The rate is replaced by the nearest supported one, so a script may read back another number
    // than it wrote: 22 is kept as 22.05.
    KSrecordrate = snaprecordrate(r);
    return true;
}

// Four characters naming a compressor of recordCompressionTypes: refused
// when set, not when a recording starts.
bool setrecordcompression(KSSetting&, KSPropCall& c) {
    KSExecContext& ep = c.ep;
    // Reported as the other settings' values are, the statement adding
    // where it stands.
    std::string code = ep.getstring();
    // The length is checked before the lookup, which gives a malformed code and an unknown
    // compressor their own errors.
    if (code.size() != 4) return kspropertytable::failvalue(ep, EE_RECORD_COMPRESSION, 0, 0);
    if (!ksrecordcompressorknown(code)) return kspropertytable::failvalue(ep, EE_RECORD_COMPRESSOR, 0, 0);
    KSrecordcompression = code;
    return true;
}

// 8 or 16 bits.
bool setsamplesize(KSSetting& s, KSPropCall&) {
    int64_t v;
    if (!getwhole(s, v)) return false;
    // Not refused but fitted to one of the two sizes: 8 and below give 8, and 9 and above give 16.
    KSrecordsamplesize = v > 8 ? 16 : 8;
    return true;
}

// ---- the table ----------------------------------------------------------------------------------

// The words of a choice and the codes kept for them.
constexpr const char* paintcompressions[] = {"png", "jpeg", "gif", "rle", nullptr};
// Matched to the words above by position: "gif" is third, so its code is 4. A word added above
// needs its code at the same place here, before the null that ends the words.
constexpr uint16_t paintcompressioncodes[] = {7, 5, 4, 6};
constexpr const char* recordformats[] = {"aiff", "wave", "ulaw", "movie", nullptr};
// Matched by position to recordformats in the same way.
constexpr uint16_t recordformatcodes[] = {0, 1, 2, 3};

constexpr R print(uint16_t which) { return handled(which, getprint, setprint); }

// A setting kept in the row's storage, read and written by functions of its own.
constexpr R own(R r, R::Get get, R::Set set) {
    // Only the kind and the functions are replaced. The row keeps the storage address and the
    // error code it was made with, and functions such as getshape and setangle's neighbours read
    // those through s.row.
    r.kind = PK_CALL;
    r.get = get;
    r.set = set;
    return r;
}

constexpr uint16_t U16_MAX = std::numeric_limits<uint16_t>::max();
constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();

// A setting that is a plain variable needs no more than a row here; one with checks or effects of
// its own names functions as well. The table is a constant expression, so the variables and
// functions it points to must have static lifetime. Several properties may share storage
// functions, as the pen width, pen height and line size do.
constexpr R settingrows[] = {
    // The running handler's settings: each handler starts from the defaults.
    R::context(P_CASE_SENSITIVE, &KSExecContext::casesensitive),
    R::context(P_CENTURY_CUTOFF, &KSExecContext::centurycutoff, EE_CENTURY_CUTOFF),
    R::context(P_CONVERT_OCTALS, &KSExecContext::convertoctals),
    handled(P_ITEM_DELIMITER, getdelimiter, setdelimiter),
    handled(P_COLUMN_DELIMITER, getdelimiter, setdelimiter),
    handled(P_LINE_DELIMITER, getdelimiter, setdelimiter),
    handled(P_NUMBER_FORMAT, getnumberformat, setnumberformat),
    R::context(P_WHOLE_MATCHES, &KSExecContext::wholematches),
    R::context(P_USE_SYSTEM_DATE, &KSExecContext::usesystemdate).then(loaddatelocale),
    R::context(P_USE_UNICODE, &KSExecContext::useunicode),

    // Cursors: an id, empty while none is set.
    R::global(P_CURSOR, &KScursor, EE_CURSOR).with(PO_EMPTY_WHEN_ZERO).writing(setcursor),
    R::global(P_DEFAULT_CURSOR, &KSdefaultcursor, EE_CURSOR).with(PO_EMPTY_WHEN_ZERO).writing(setdefaultcursor),

    // Timing, speeds and limits.
    R::global(P_DRAG_SPEED, &KSdragspeed, EE_DRAG_SPEED),
    R::global(P_MOVE_SPEED, &KSmovespeed, EE_MOVE_SPEED),
    R::global(P_IDLE_RATE, &KSidlerate, EE_IDLE_RATE).accepting(0, U16_MAX).range(1, U16_MAX),
    handled(P_IDLE_TICKS, getidleticks, setidleticks),
    R::global(P_BLINK_RATE, &KSblinkrate, EE_BLINK_RATE).range(1, U16_MAX),
    R::global(P_RECURSION_LIMIT, &KSrecursionlimit, EE_GLOBAL_NUMBER).writing(setrecursionlimit),
    R::global(P_REPEAT_RATE, &KSrepeatrate, EE_REPEAT_RATE).range(1, U16_MAX),
    R::global(P_REPEAT_DELAY, &KSrepeatdelay, EE_REPEAT_DELAY),
    R::global(P_TYPING_RATE, &KStypingrate, EE_TYPING_RATE),
    R::global(P_SYNC_RATE, &KSsyncrate, EE_SYNC_RATE).range(1, U16_MAX),
    R::global(P_EFFECT_RATE, &KSeffectrate, EE_EFFECT_RATE),
    R::global(P_DOUBLE_CLICK_INTERVAL, &KSdoubleclickinterval, EE_DOUBLE_CLICK_INTERVAL),
    R::global(P_DOUBLE_CLICK_DELTA, &KSdoubleclickdelta, EE_DOUBLE_CLICK_DELTA),
    R::global(P_EXTEND_KEY, &KSextendkey, EE_EXTEND_KEY),
    R::global(P_TRACE_DELAY, &KStracedelay, EE_TRACE_DELAY),
    R::global(P_SCRIPT_TEXT_SIZE, &KSscripttextsize, EE_GLOBAL_NUMBER).with(PO_EMPTY_WHEN_ZERO),
    R::global(P_SCREEN_GAMMA, &KSscreengamma, EE_GLOBAL_NUMBER),
    handled(P_SOCKET_TIMEOUT_INTERVAL, getsockettimeout, setsockettimeout),
    R::global(P_RANDOM_SEED, &KSrandomseed, EE_RANDOM_SEED).writing(setrandomseed),
    R::global(P_JPEG_QUALITY, &KSjpegquality, EE_GLOBAL_NUMBER).range(0, 100),
    R::global(P_SOUND_CHANNEL, &KSsoundchannel, EE_GLOBAL_NUMBER),
    R::global(P_QT_IDLE_RATE, &KSqtidlerate, EE_IDLE_RATE).accepting(0, U16_MAX).range(1, U16_MAX),
    R::global(P_TOOLTIP_DELAY, &KStooltipdelay, EE_TOOLTIP_DELAY),
    // The application icon is shown once images and windows exist.
    R::global(P_ICON, &KSiconid, EE_ICON).accepting(0, I32_MAX).then(showappicon),
    R::global(P_WNT_RUNTIME_BEHAVIOUR, &KSruntimebehaviour, EE_GLOBAL_NUMBER).accepting(0, I32_MAX),

    // Sound.
    handled(P_BEEP_LOUDNESS, getbeep, setbeep),
    handled(P_BEEP_PITCH, getbeep, setbeep),
    handled(P_BEEP_DURATION, getbeep, setbeep),
    handled(P_PLAY_LOUDNESS, gettemplateclip, settemplateclip),
    handled(P_PLAY_DESTINATION, gettemplateclip, settemplateclip),

    // Locks.
    R::global(P_LOCK_COLORMAP, &KSlockcolormap).then(updatecolorlock),
    R::global(P_LOCK_CURSOR, &KSlockcursor).then(lockcursorchanged),
    R::global(P_LOCK_ERROR_DIALOGS, &KSlockerrors).then(lockerrorschanged),
    R::global(P_LOCK_MENUS, &KSlockmenus).then(lockmenuschanged),
    handled(P_LOCK_MESSAGES, getlockmessages, setlockmessages),
    R::global(P_LOCK_MOVES, &KSlockmoves),
    R::global(P_LOCK_RECENT, &KSlockrecent),
    handled(P_LOCK_SCREEN, getlockscreen, setlockscreen),

    // Plain flags.
    R::global(P_TWELVE_HOUR_TIME, &KStwelvehourtime),
    R::global(P_PRIVATE_COLORS, &KSprivatecolors),
    R::global(P_DONT_USE_NS, &KSdontusens),
    R::global(P_DONT_USE_QT, &KSdontuseqt),
    R::global(P_DONT_USE_QT_EFFECTS, &KSdontuseqteffects),
    R::global(P_LONG_WINDOW_TITLES, &KSlongwindowtitles),
    R::global(P_BLIND_TYPING, &KSblindtyping),
    R::global(P_POWER_KEYS, &KSpowerkeys),
    R::global(P_NAVIGATION_ARROWS, &KSnavigationarrows),
    R::global(P_TEXT_ARROWS, &KStextarrows),
    R::global(P_SCREEN_NO_PIXMAPS, &KSscreennopixmaps),
    R::global(P_POINTER_FOCUS, &KSpointerfocus),
    R::global(P_LOW_RESOLUTION_TIMERS, &KSlowrestimers),
    R::global(P_RAISE_MENUS, &KSraisemenus),
    R::global(P_ACTIVATE_PALETTES, &KSactivatepalettes),
    R::global(P_HIDE_PALETTES, &KShidepalettes),
    R::global(P_RAISE_PALETTES, &KSraisepalettes),
    R::global(P_PROPORTIONAL_THUMBS, &KSproportionalthumbs).then(redrawall),
    R::global(P_SCREEN_SHARED_MEMORY, &KSscreensharedmemory),
    R::global(P_SCREEN_VC_SHARED_MEMORY, &KSscreenvcsharedmemory),
    R::global(P_TRACE_ABORT, &KStraceabort),
    R::global(P_TRACE_RETURN, &KStracereturn),
    R::global(P_BUFFER_HIDDEN_IMAGES, &KSbufferimages),
    R::global(P_ALLOW_INTERRUPTS, &KSallowinterrupts),
    R::global(P_EXPLICIT_VARIABLES, &KSexplicitvariables),
    R::global(P_PRESERVE_VARIABLES, &KSpreservevariables),
    R::global(P_SYSTEM_FILE_SELECTOR, &KSsystemfileselector),
    R::global(P_SYSTEM_COLOR_SELECTOR, &KSsystemcolorselector),
    R::global(P_HIDE_CONSOLE_WINDOWS, &KShideconsolewindows),
    R::global(P_SHOW_INVISIBLES, &KSshowinvisibles).then(redrawall),
    R::global(P_EMACS_KEY_BINDINGS, &KSemacskeybindings),
    R::global(P_RELAYER_GROUPED_CONTROLS, &KSrelayergrouped),
    R::global(P_SELECT_GROUPED_CONTROLS, &KSselectgrouped),
    R::global(P_UNDERLINE_LINKS, &KSunderlinelinks).then(redrawall),
    R::global(P_MESSAGE_MESSAGES, &KSmessagemessages),
    R::global(P_ALLOW_INLINE_INPUT, &KSallowinlineinput),
    handled(P_ACCEPT_DROP, getacceptdrop, setacceptdrop),
    R::global(P_HIDE_BACKDROP, &KShidebackdrop),
    R::global(P_RAISE_WINDOWS, &KSraisewindows).then(refreshbackdrop),
    R::global(P_CENTERED, &KScentered),
    R::global(P_FILLED, &KSfilled),
    handled(P_GRID, getgrid, setgrid),
    R::global(P_MULTIPLE, &KSmultiple),
    R::global(P_ROUND_ENDS, &KSroundends),

    // Texts.
    R::global(P_VIDEO_CLIP_PLAYER, &KSvideoclipplayer),
    R::global(P_SHELL_COMMAND, &KSshellcommand),
    R::global(P_HC_IMPORT_STAT, &KShcimportstat),
    R::global(P_SCRIPT_TEXT_FONT, &KSscripttextfont),
    R::global(P_FILE_TYPE, &KSfiletype),
    own(R::global(P_STACK_FILE_TYPE, &KSstackfiletype), getstackfiletype, settext),
    R::global(P_SERIAL_CONTROL_STRING, &KSserialcontrol),
    R::global(P_HTTP_HEADERS, &KShttpheaders),
    R::global(P_SSL_CERTIFICATES, &KSsslcertificates),
    R::global(P_ICON_MENU, &KSiconmenu).then(showiconmenu),

    // Objects and stacks.
    handled(P_EDIT_BACKGROUND, geteditbackground, seteditbackground),
    handled(P_DEFAULT_STACK, getdefaultstack, setdefaultstack),
    handled(P_TRACE_STACK, gettracestack, settracestack),
    handled(P_DEFAULT_MENUBAR, getdefaultmenubar, setdefaultmenubar),
    ignored(P_MENUBAR),       // the menu bar in use comes with the menus
    readonly(P_RECENT_CARDS, getrecent),
    readonly(P_RECENT_NAMES, getrecent),
    readonly(P_STACKS_IN_USE, getstacksinuse),
    readonly(P_ADDRESS, getaddress),

    // Screen and appearance.
    handled(P_COLORMAP, getcolormap, setcolormap),
    handled(P_LOOK_AND_FEEL, getlookandfeel, setlookandfeel),
    handled(P_SCREEN_MOUSE_LOC, getscreenmouseloc, setscreenmouseloc),
    readonly(P_BUFFER_MODE, getbuffermode),
    R::global(P_BACKDROP, &backdrop).writing(setbackdrop),
    readonly(P_COLOR_WORLD, getcolorworld),
    handled(P_SELECTION_MODE, getselectionmode, setselectionmode),
    handled(P_WINDOW_BOUNDING_RECT, getwindowrect, setwindowrect),
    R::global(P_ACCENT_COLOR, &KSaccentcolor),
    R::global(P_SELECTION_HANDLE_COLOR, &KSselectionhandlecolor),
    R::global(P_LINK_COLOR, &KSlinkcolor).then(redrawall),
    R::global(P_LINK_HILITE_COLOR, &KSlinkhilitecolor).then(redrawall),
    R::global(P_LINK_VISITED_COLOR, &KSlinkvisitedcolor).then(redrawall),
    R::global(P_THIRD_COLOR, &KShilitecolor),

    // Files, formats and environment.
    handled(P_DEFAULT_FOLDER, getdefaultfolder, setdefaultfolder),
    R::unkept(P_UMASK, PK_SETTING_I32, EE_UMASK, "0"), // no umask on this platform
    handled(P_STACK_FILE_VERSION, getstackfileversion, setstackfileversion),
    R::global(P_SECURE_MODE, &KSnofiles).writing(setsecuremode),
    R::coded(P_PAINT_COMPRESSION, &KSpaintcompression, paintcompressions, paintcompressioncodes),
    handled(P_FTP_PROXY, getproxy, setproxy),
    handled(P_HTTP_PROXY, getproxy, setproxy),

    // Data transfer.
    handled(P_DIALOG_DATA, getdialogdata, setdialogdata),
    handled(P_DRAG_DATA, gettransfer, settransfer),
    handled(P_CLIPBOARD_DATA, gettransfer, settransfer),

    // Paint tools.
    handled(P_TOOL, gettool, settool),
    handled(P_PEN_WIDTH, getlinesize, setlinesize),
    handled(P_PEN_HEIGHT, getlinesize, setlinesize),
    handled(P_LINE_SIZE, getlinesize, setlinesize),
    own(R::global(P_BRUSH, &KSbrushid, EE_BRUSH), getshape, setshape),
    own(R::global(P_ERASER, &KSeraserid, EE_BRUSH), getshape, setshape),
    own(R::global(P_SPRAY, &KSsprayid, EE_BRUSH), getshape, setshape),
    R::global(P_BRUSH_COLOR, &KSbrushcolor).then(releasepattern),
    R::global(P_PEN_COLOR, &KSpencolor).then(releasepattern),
    own(R::global(P_BRUSH_PATTERN, &KSbrushpattern, EE_BRUSH_PATTERN), getpattern, setpattern),
    own(R::global(P_PEN_PATTERN, &KSpenpattern, EE_PEN_PATTERN), getpattern, setpattern),
    R::global(P_GRID_SIZE, &KSgridsize, EE_GRID_SIZE),
    R::global(P_MULTI_SPACE, &KSmultispace, EE_MULTI_SPACE),
    R::global(P_POLY_SIDES, &KSpolysides, EE_POLY_SIDES).range(3, U16_MAX).writing(setpolysides),
    R::global(P_SLICES, &KSslices, EE_SLICES).range(2, U16_MAX),
    R::global(P_USER_LEVEL, &KSuserlevel, EE_USER_LEVEL),
    R::global(P_START_ANGLE, &KSstartangle, EE_START_ANGLE).writing(setangle),
    R::global(P_ARC_ANGLE, &KSarcangle, EE_ARC_ANGLE).writing(setangle),
    R::global(P_ROUND_RADIUS, &KSroundradius, EE_ROUND_RADIUS),
    handled(P_DASHES, getdashes, setdashes),
    // Kept by the objects only.
    ignored(P_FILL_BACK),
    ignored(P_PEN_BACK),
    ignored(P_TEXT_ALIGN),
    ignored(P_TEXT_FONT),
    ignored(P_TEXT_HEIGHT),
    ignored(P_TEXT_SIZE),
    ignored(P_TEXT_STYLE),
    R::unkept(P_USER_MODIFY, PK_SETTING_BOOL, EE_GLOBAL_BOOLEAN, "true"),

    // Debugger.
    handled(P_BREAKPOINTS, getbreakpoints, setbreakpoints),
    handled(P_DEBUG_CONTEXT, getdebugcontext, setdebugcontext),
    readonly(P_EXECUTION_CONTEXTS, getexecutioncontexts),
    handled(P_WATCHED_VARIABLES, getwatchedvariables, setwatchedvariables),

    // Printing: kept for the printer.
    print(P_PRINT_CARD_BORDERS),
    print(P_PRINT_COLORS),
    print(P_PRINT_COMMAND),
    print(P_PRINT_FONT_TABLE),
    print(P_PRINT_GUTTERS),
    print(P_PRINT_MARGINS),
    print(P_PRINT_PAPER_SIZE),
    print(P_PRINT_ROTATED),
    print(P_PRINT_ROWS_FIRST),
    print(P_PRINT_SCALE),
    print(P_PRINT_TEXT_ALIGN),
    print(P_PRINT_TEXT_FONT),
    print(P_PRINT_TEXT_HEIGHT),
    print(P_PRINT_TEXT_SIZE),
    print(P_PRINT_TEXT_STYLE),

    // Recording.
    R::global(P_RECORDING, &KSrecording).writing(setrecording),
    R::global(P_RECORD_RATE, &KSrecordrate, EE_GLOBAL_NUMBER).writing(setrecordrate),
    R::global(P_RECORD_CHANNELS, &KSrecordchannels, EE_GLOBAL_NUMBER).range(1, 2),
    R::global(P_RECORD_SAMPLE_SIZE, &KSrecordsamplesize, EE_GLOBAL_NUMBER).writing(setsamplesize),
    R::global(P_RECORD_COMPRESSION, &KSrecordcompression, EE_RECORD_COMPRESSION).writing(setrecordcompression),
    R::coded(P_RECORD_FORMAT, &KSrecordformat, recordformats, recordformatcodes),
    R::global(P_RECORD_INPUT, &KSrecordinput, EE_RECORD_INPUT).range(4, 4),

    // Fixed answers, kept for old scripts: writes change nothing.
    ignored(P_MULTI_EFFECT, "false"),
    ignored(P_ALLOW_FIELD_REDRAW, "false"),
    ignored(P_EDIT_MENUS, "true"),
    ignored(P_EDIT_SCRIPTS, "true"),
    ignored(P_ALLOW_KEY_IN_FIELD, "true"),
    ignored(P_REMAP_COLOR, "true"),
    ignored(P_STACK_FILES),
};

// Both entry points below search this one table, so a property without a row can be neither read
// nor written.
constexpr KSPropertyTable<R> settings(settingrows);

}  // namespace

// ---- reading and writing ----------------------------------------------------------------

KSExecStatus ksgetglobalproperty(KSProperty& p, KSExecContext& ep) {
    const R* r = settings.find(p.getwhich());
    if (!r) {
        // An unknown property is reported here with its position. Errors of a known one are
        // reported by the row's reader.
        KSeerror->addpos(EE_PROPERTY_GET, p.line, p.column);
        return ES_ERROR;
    }
    // s gives the functions of this file their row, key and error position, and c carries the
    // property number and the context that receives the answer.
    KSSetting s{p, ep, *r, p.line, p.column};
    KSPropCall c{0, p.getwhich(), ep, KSString(), KSString(), false};
    return ksgetproprow(s, *r, c) ? ES_NORMAL : ES_ERROR;
}

KSExecStatus kssetglobalproperty(KSProperty& p, KSExecContext& ep) {
    const R* r = settings.find(p.getwhich());
    if (!r) {
        // Reports the value that was to be stored along with the position, unlike the read above,
        // which has no value yet.
        failat(ep, p, EE_PROPERTY_SET);
        return ES_ERROR;
    }
    // The value to store is already in ep when this runs.
    KSSetting s{p, ep, *r, p.line, p.column};
    KSPropCall c{0, p.getwhich(), ep, KSString(), KSString(), false};
    return kswriteproprow(s, *r, c) ? ES_NORMAL : ES_ERROR;
}

// ---- colours ----------------------------------------------------------------------

void ksreadcolorsetting(uint32_t which, const KSColor& c, KSExecContext& ep) {
    // A colour set by name or in "#" form reads back as that text, and only without one are the
    // channels shown.
    auto named = colornames.find(which);
    if (named != colornames.end()) {
        putstring(ep, named->second);
        return;
    }
    char buf[48];
    // Channels hold 16 bits while scripts count to 255, so the low byte is dropped: the default
    // link colour's blue of 61374 reads as 239.
    std::snprintf(buf, sizeof buf, "%d,%d,%d", c.red >> 8, c.green >> 8, c.blue >> 8);
    putstring(ep, buf);
}

// Every form a colour takes (a name, "#" and hexadecimal digits, three
// numbers from 0 to 255, a palette index) becomes the channels the drawing
// reads; a name or "#" form is kept to read back as it was written.
bool kswritecolorsetting(uint32_t which, KSColor& color, KSString text) {
    KSColor c;
    std::string name;
    // Parsed into a local colour first, so text that is no colour leaves the colour, its pixel and
    // its name alone.
    if (!ksparsecolor(text, c, name)) return false;
    if (KSscreen) {
        // The old colour is given back before the new one is asked for. The allocation works on c,
        // which is then copied whole, so the setting receives whatever the screen filled in.
        KSscreen->freecolor(color);
        KSscreen->alloccolor(c, false);
    }
    color = c;
    // A colour given by numbers must remove the earlier name, or ksreadcolorsetting would go on
    // answering with it.
    if (name.empty()) colornames.erase(which);
    else colornames[which] = std::move(name);
    return true;
}

// ---- functions written as properties -------------------------------------------------

KSExecStatus kspropertyfunction(KSProperty& p, KSExecContext& ep) {
    // The word before the function, such as "the long", arrives as the property number of p.
    uint32_t modifier = p.getwhich();
    switch (p.getfunction()) {
    case FN_SECONDS:    // seconds
    case FN_MILLISECONDS:    // milliseconds
    case FN_TICKS: {  // ticks
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        double now = double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
        // One clock reading serves all three functions: at 100.25 s after the epoch the seconds
        // are 100, the milliseconds 100250 and the ticks, sixty to a second, 6015.
        double scale = p.getfunction() == FN_SECONDS        ? 1.0
                       : p.getfunction() == FN_MILLISECONDS ? 1000.0
                                                            : 60.0;
        double v = now * scale;
        // The long form keeps the fraction, so the same moment gives 100.25 for the long seconds.
        // The others are rounded down.
        ep.setnumber(modifier == P_LONG ? v : std::floor(v));
        return ES_NORMAL;
    }
    case FN_SCREEN_RECT:  // the working screenRect(s)
        ksscreenrects(ep, true, modifier == P_LONG + 1000);
        return ES_NORMAL;
    case FN_DIRECTORIES:
    case FN_FILES: {
        // Listing folders counts as file access, so it is refused once secure mode has been turned
        // on.
        if (KSnofiles) {
            KSeerror->addpos(EE_SECURE_MODE, p.line, p.column);
            return ES_ERROR;
        }
        // "the long files": a detailed line for each entry.
        std::string listing;
        // Without the service the answer is an empty list and not an error.
        if (KSsystemservices.getentries)
            KSsystemservices.getentries(listing, p.getfunction() == FN_FILES, modifier == P_LONG);
        putstring(ep, listing);
        return ES_NORMAL;
    }
    // The modifier is the form: "the long date", "the english time".
    case FN_DATE: ksdatecurrentdate(modifier, ep); return ES_NORMAL;
    case FN_TIME: ksdatecurrenttime(modifier, ep); return ES_NORMAL;
    case FN_DATE_FORMAT: ksdatesystemformat(modifier, ep); return ES_NORMAL;
    case FN_MONTH_NAMES: ksdatemonthnames(modifier, ep); return ES_NORMAL;
    case FN_WEEKDAY_NAMES: ksdateweekdaynames(modifier, ep); return ES_NORMAL;
    default:
        std::fputs("KSProperty: ERROR bad function in eval\n", stderr);
        return ES_ERROR;
    }
}

void ksresetpaint() {
    // The paint shapes are the built-in images from 100 up.
    constexpr uint32_t BUILTIN_SHAPES = 100;
    constexpr uint32_t NO_PATTERN = 136;
    // The three ids come to 108, 131 and 102 and read as 8, 31 and 2.
    KSbrushid = BUILTIN_SHAPES + 8;
    KSsprayid = BUILTIN_SHAPES + 31;
    KSeraserid = BUILTIN_SHAPES + 2;
    KScentered = false;
    KSfilled = false;
    KSgrid = 0;
    KSmultiple = false;
    KSroundends = false;
    KSgridsize = 8;
    KSlinesize = 0;  // one pixel
    KSmultispace = 1;
    KSpolysides = 4;
    KSslices = 16;
    // Black pen and white brush, as plain colours without patterns.
    auto setpaint = [](KSColor& color, uint32_t& pattern, uint32_t which, uint16_t level) {
        // The old colour goes back to the screen before its slot is wiped, since the wipe loses
        // the pixel that identifies it.
        if (KSscreen) KSscreen->freecolor(color);
        color = KSColor{};
        color.red = color.green = color.blue = level;
        color.flags = 7;
        // Allocated after channels and flags are set, as the screen needs them to find the pixel.
        if (KSscreen) KSscreen->alloccolor(color, false);
        // The address of the pattern variable tells which slot is meant. This call gives back the
        // pattern pixmap the slot may hold and cannot fail, because it asks for no new one.
        kssetpaintpattern(&pattern == &KSbrushpattern, NO_PATTERN, nullptr);
        // Without this the property would still read as the name the script gave the former
        // colour.
        colornames.erase(which);
    };
    setpaint(KSpencolor, KSpenpattern, P_PEN_COLOR, 0);
    setpaint(KSbrushcolor, KSbrushpattern, P_BRUSH_COLOR, 65535);
}

void kssetpaintcolor(const KSColor& color, bool brush) {
    KSColor& slot = brush ? KSbrushcolor : KSpencolor;
    // The slot's own colour is given back only while no pattern stood in its place. The test has
    // to come before the call below, which sets the pattern to none in either case.
    if ((brush ? KSbrushpattern : KSpenpattern) == BUILTIN_PATTERNS) {
        if (KSscreen) KSscreen->freecolor(slot);
    }
    kssetpaintpattern(brush, BUILTIN_PATTERNS, nullptr);
    // Stored as given, pixel included: nothing is allocated here, so the caller must pass a colour
    // that is ready to draw with.
    slot = color;
    colornames.erase(brush ? P_BRUSH_COLOR : P_PEN_COLOR);
}

bool kssetpaintpattern(bool brush, uint32_t id, KSObject* from) {
    uint32_t& pattern = brush ? KSbrushpattern : KSpenpattern;
    KSPixmap& held = brush ? KSbrushpatternpixmap : KSpenpatternpixmap;
    KSPixmap taken = nullptr;
    // The id for no pattern skips the cache. taken then stays null, the slot is cleared below and
    // the call succeeds.
    if (id != BUILTIN_PATTERNS) {
        taken = KSobjecthooks.takepattern ? KSobjecthooks.takepattern(id, from) : nullptr;
        // Returns before anything has changed, so the slot keeps its old pattern and pixmap. A
        // missing cache hook ends here too.
        if (!taken) return false;
    }
    // The new pattern is taken before the old one goes back: setting the
    // same pattern again keeps its pixmap.
    if (held && KSobjecthooks.releasepattern) KSobjecthooks.releasepattern(held);
    // The reference from the cache now belongs to the slot, until the next call for the same slot
    // gives it back. The id is set along with it, so the two stay in step.
    held = taken;
    pattern = id;
    // A pattern takes the place of the colour, and of the name it was set by.
    if (taken) colornames.erase(brush ? P_BRUSH_COLOR : P_PEN_COLOR);
    return true;
}

void ksreleasepaintpatterns() {
    // Gives back both references; the paint slots fall back to their plain colours, which are not
    // touched. Calling it twice is harmless, since a cleared slot holds no pixmap.
    kssetpaintpattern(true, BUILTIN_PATTERNS, nullptr);
    kssetpaintpattern(false, BUILTIN_PATTERNS, nullptr);
}

void ksinstallglobalproperties() {
    // Until these are set, reads and writes that go through the property hooks do not reach the
    // settings here.
    KSpropertyhooks.getglobal = ksgetglobalproperty;
    KSpropertyhooks.setglobal = kssetglobalproperty;
    KSpropertyhooks.function = kspropertyfunction;
    // From now on a destroyed object also leaves the breakpoints, the watched variables, the trace
    // stack and the default menu bar. It has to be in place before a script can set any of them.
    KSobjectdestroyhook = forgetobject;
}

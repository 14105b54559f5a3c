#include "globalproperties.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "card.h"
#include "cardlist.h"
#include "dispatch.h"
#include "enginestate.h"
#include "object.h"
#include "stack.h"
#include "stream.h"
#include "transfer.h"
#include "object/theme.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/operators.h"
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
double KSsockettimeout = 10.0;
uint32_t KSruntimebehaviour = 0;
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
bool KSselectintersect = true;
bool KSunderlinelinks = true;
bool KSallowinlineinput = true;
bool KShidebackdrop = false;
bool KSraisewindows = false;

std::string KSvideoclipplayer;
std::string KSshellcommand = "/bin/sh";
std::string KShcimportstat;
std::string KSscripttextfont;
uint16_t KSscripttextsize = 0;
std::string KSfiletype = "ttxtTEXT";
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
uint16_t KSpaintcompression = 6;
uint16_t KSsoundchannel = 0;
uint32_t KSiconid = 0;

uint16_t KSlookandfeel = 4;
double KSscreengamma = 1.7;
KSColor KSaccentcolor;
KSColor KSselectionhandlecolor;
KSColor KShilitecolor;
KSColor KSlinkcolor;
KSColor KSlinkhilitecolor;
KSColor KSlinkvisitedcolor;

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
uint32_t KSbrushid = 108;
uint32_t KSeraserid = 102;
uint32_t KSsprayid = 134;
KSColor KSbrushcolor;
KSColor KSpencolor;
uint32_t KSbrushpattern = 136;
uint32_t KSpenpattern = 136;
std::vector<uint8_t> KSdashes;

bool KSrecording = false;
double KSrecordrate = 22.05;
uint16_t KSrecordchannels = 1;
uint16_t KSrecordsamplesize = 8;
std::string KSrecordcompression = "raw ";
std::string KSrecordinput = "dflt";
uint16_t KSrecordformat = 0;

std::vector<KSBreakpoint> KSbreakpoints;
KSStack* KStracestack = nullptr;

namespace {

constexpr uint32_t NO_DEBUG_CONTEXT = 65535;
constexpr uint32_t MAX_DEBUG_CONTEXTS = 100;
constexpr uint32_t BUILTIN_CURSORS = 28;
constexpr uint32_t BUSY_CURSOR = 6;

// ---- stored settings that no other subsystem keeps yet ----

uint32_t busycursor = 0;  // the next of the eight busy cursors
std::map<uint32_t, std::string> colornames;  // colours set by name, by property number
std::string printsettings[P_PRINT_TEXT_STYLE - P_PRINT_CARD_BORDERS + 1];
std::string colormap = "fixed";
std::string backdrop = "none";
KSObject* defaultmenubar = nullptr;  // the group shown as the menu bar by default
bool havewindowrect = false;
KSRectangle windowrect{};

// ---- value conversions -----------------------------------------------------------

// Unsigned 16-bit settings: out-of-range values are clamped, not wrapped.
bool getu16(KSExecContext& ep, const KSProperty& p, uint16_t code, uint16_t& out) {
    double d;
    if (!ep.getreal8(d, p.line, p.column, code)) return false;
    d = std::isnan(d) ? 0 : std::trunc(ksroundhalfaway(d));
    out = uint16_t(std::clamp(d, 0.0, 65535.0));
    return true;
}

bool getu32(KSExecContext& ep, const KSProperty& p, uint16_t code, uint32_t& out) {
    double d;
    if (!ep.getreal8(d, p.line, p.column, code)) return false;
    d = std::isnan(d) ? 0 : std::trunc(ksroundhalfaway(d));
    out = uint32_t(std::clamp(d, 0.0, 4294967295.0));
    return true;
}

bool geti32(KSExecContext& ep, const KSProperty& p, uint16_t code, int32_t& out) {
    return ep.getint4(out, p.line, p.column, code);
}

bool getbool(KSExecContext& ep, const KSProperty& p, bool& out) {
    return ep.getboolean(out, p.line, p.column, EE_GLOBAL_BOOLEAN);
}

// An error without a position, the value as its token.
KSExecStatus failvalue(KSExecContext& ep, uint16_t code) {
    KSeerror->add(code, 0, 0, ep.value.isarray() ? KSString() : ep.gettext());
    return ES_ERROR;
}

KSExecStatus failat(KSExecContext& ep, const KSProperty& p, uint16_t code) {
    KSeerror->add(code, p.line, p.column, ep.value.isarray() ? KSString() : ep.gettext());
    return ES_ERROR;
}

void putstring(KSExecContext& ep, const std::string& s) { ep.copysvalue(KSString(s)); }

void redrawall() {
    if (KSupdatestackshook) KSupdatestackshook(false);
}

// The colours of the global colour properties.
KSColor* colorof(uint32_t which) {
    switch (which) {
    case P_ACCENT_COLOR: return &KSaccentcolor;
    case P_SELECTION_HANDLE_COLOR: return &KSselectionhandlecolor;
    case P_LINK_COLOR: return &KSlinkcolor;
    case P_LINK_HILITE_COLOR: return &KSlinkhilitecolor;
    case P_LINK_VISITED_COLOR: return &KSlinkvisitedcolor;
    case P_THIRD_COLOR: return &KShilitecolor;
    case P_BRUSH_COLOR: return &KSbrushcolor;
    case P_PEN_COLOR: return &KSpencolor;
    default: return nullptr;
    }
}

void readcolor(uint32_t which, KSExecContext& ep) {
    auto named = colornames.find(which);
    if (named != colornames.end()) {
        putstring(ep, named->second);
        return;
    }
    const KSColor& c = *colorof(which);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d,%d,%d", c.red >> 8, c.green >> 8, c.blue >> 8);
    putstring(ep, buf);
}

// Three numbers from 0 to 255, or a name. Names are checked against the
// colour table once one is installed.
bool writecolor(uint32_t which, KSString text) {
    KSColor c;
    int32_t l, t, r, b;
    std::string s = text.str();
    size_t commas = std::count(s.begin(), s.end(), ',');
    if (commas == 2) {
        std::string four = s + ",0";
        if (!ksstringtorect(KSString(four), l, t, r, b)) return false;
        auto channel = [](int32_t v) { return uint16_t(std::clamp(v, 0, 255) * 257); };
        c.red = channel(l);
        c.green = channel(t);
        c.blue = channel(r);
        c.flags = 7;
        *colorof(which) = c;
        colornames.erase(which);
        return true;
    }
    if (text.length == 0 || commas != 0) return false;
    if (KSiscolorhook && !KSiscolorhook(text)) return false;
    colornames[which] = s;
    return true;
}

// ---- stacks and objects ------------------------------------------------------------

KSStack* findstack(KSString name) {
    if (KSdefaultstack) return KSdefaultstack->findstackname(name);
    if (KSdispatcher && KSdispatcher->getstacks())
        return KSdispatcher->getstacks()->findstackname(name);
    return nullptr;
}

std::string longidof(KSObject* o) {
    KSExecContext c;
    if (!o || !o->names(P_ID + P_LONG, c)) return std::string();
    return c.gettext().str();
}

void resetcursor(KSStack* stack) {
    if (KSresetcursorhook)
        KSresetcursorhook(stack ? stack : KSmousestack ? KSmousestack : KSdefaultstack, true);
}

// Removes what the debugger settings hold of an object being destroyed.
void forgetobject(KSObject* o) {
    std::erase_if(KSbreakpoints, [o](const KSBreakpoint& b) { return b.object == o; });
    KSnbreakpoints = uint32_t(KSbreakpoints.size());
    uint16_t kept = 0;
    for (uint16_t i = 0; i < KSnwatchvars; i++)
        if (KSwatchvars[i].object != o) KSwatchvars[kept++] = KSwatchvars[i];
    for (uint16_t i = kept; i < KSnwatchvars; i++) KSwatchvars[i] = KSWatchVar();
    KSnwatchvars = kept;
    if (KStracestack == o) KStracestack = nullptr;
    if (defaultmenubar == o) defaultmenubar = nullptr;
}

// One line of a debug context: the object's long id, the handler, the line.
std::string contextline(KSExecContext* c) {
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
        lines.emplace_back(v.substr(0, nl));
        if (nl == std::string_view::npos) break;
        v.remove_prefix(nl + 1);
    }
    return lines;
}

KSObject* resolveobject(KSExecContext& ep, const std::string& text) {
    KSExecContext c(ep);
    c.copysvalue(KSString(text));
    return KSProperty::resolvechunk(c);
}

// ---- properties by family ---------------------------------------------------------------

std::string stackfiletypedefault() {
    std::string base = KScmdname ? KScmdname : "";
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base.erase(0, slash + 1);
    return base.size() >= 3 && kscomparenocase(base.c_str(), "wnt", 3) == 0 ? "WintWSTK"
                                                                            : "KSTRKSTK";
}

std::string versiontext(uint32_t v) {
    std::string s = std::to_string(v / 1000);
    s += '.';
    s += std::to_string(v / 100 % 10);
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
    int64_t version = parts[0] * 1000 + parts[1] * 100 + (parts.size() > 2 ? parts[2] * 10 : 0);
    if (version < 2400 || version > 2700) return false;
    out = uint32_t(version);
    return true;
}

// The nearest recording rate the sound input supports, in kHz.
double snaprecordrate(double r) {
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
        size_t comma = l.rfind(',');
        if (comma == std::string::npos) continue;
        uint32_t line = 0;
        if (!ksstringtouinteger(KSString(std::string_view(l).substr(comma + 1)), line) || line == 0)
            continue;
        if (KSObject* o = resolveobject(ep, l.substr(0, comma))) KSbreakpoints.push_back({o, line});
    }
    KSnbreakpoints = uint32_t(KSbreakpoints.size());
}

void readwatchedvariables(KSExecContext& ep) {
    std::string s;
    for (uint16_t i = 0; i < KSnwatchvars; i++) {
        const KSWatchVar& w = KSwatchvars[i];
        if (!s.empty()) s += '\n';
        s += longidof(w.object) + "," + w.handlername + "," + w.varname + "," + w.condition;
    }
    putstring(ep, s);
}

void writewatchedvariables(KSExecContext& ep) {
    std::vector<std::string> lines = linesof(ep.gettext());
    for (uint16_t i = 0; i < KSnwatchvars; i++) KSwatchvars[i] = KSWatchVar();
    KSnwatchvars = 0;
    for (const std::string& l : lines) {
        if (KSnwatchvars == KS_MAX_WATCHVARS) break;
        size_t c3 = l.rfind(',');
        if (c3 == std::string::npos || c3 == 0) continue;
        size_t c2 = l.rfind(',', c3 - 1);
        if (c2 == std::string::npos || c2 == 0) continue;
        size_t c1 = l.rfind(',', c2 - 1);
        if (c1 == std::string::npos) continue;
        KSObject* o = resolveobject(ep, l.substr(0, c1));
        if (!o) continue;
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
    KSdebugcontext = NO_DEBUG_CONTEXT;
    if (comma == std::string::npos) return;
    uint32_t line = 0;
    if (!ksstringtouinteger(KSString(std::string_view(s).substr(comma + 1)), line)) return;
    KSObject* o = resolveobject(ep, s.substr(0, comma));
    for (uint32_t i = 0; i < KSndebugcontexts; i++)
        if (KSdebugcontexts[i]->object == o && KSdebugcontexts[i]->line == line) {
            KSdebugcontext = i;
            return;
        }
}

KSTransferList* transferlist(uint32_t which) {
    return which == P_DRAG_DATA ? KSdragboard : KSclipboard;
}

// The kind a transfer key names (0 for a name no format has); without a key
// the fallback kind.
bool transferkind(KSProperty& p, KSExecContext& ep, uint32_t fallback, uint32_t& kind) {
    kind = fallback;
    if (!p.getcustomkey()) return true;
    KSExecContext kc(ep);
    if (p.getcustomkey()->eval(kc) != ES_NORMAL) {
        KSeerror->addpos(EE_PROPERTY_KEY, p.line, p.column);
        return false;
    }
    kind = KSTransferList::formatkind(kc.gettext());
    return true;
}

// ---- the paint shapes and patterns ----

uint32_t* shapeof(uint32_t which) {
    return which == P_BRUSH ? &KSbrushid : which == P_ERASER ? &KSeraserid : &KSsprayid;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------

KSExecStatus ksgetglobalproperty(KSProperty& p, KSExecContext& ep) {
    uint32_t which = p.getwhich();
    switch (which) {
    // The running handler's settings.
    case P_CASE_SENSITIVE: ep.setboolean(ep.casesensitive); break;
    case P_CENTURY_CUTOFF: ep.setuint(ep.centurycutoff); break;
    case P_CONVERT_OCTALS: ep.setboolean(ep.convertoctals); break;
    case P_ITEM_DELIMITER: ep.copysvalue(KSString(&ep.itemdelimiter, 1)); break;
    case P_COLUMN_DELIMITER: ep.copysvalue(KSString(&ep.columndelimiter, 1)); break;
    case P_LINE_DELIMITER: ep.copysvalue(KSString(&ep.linedelimiter, 1)); break;
    case P_NUMBER_FORMAT:
        putstring(ep, ksnumberformattext(ep.nfwidth, ep.nftrailing, ep.nfforced));
        break;
    case P_WHOLE_MATCHES: ep.setboolean(ep.wholematches); break;
    case P_USE_SYSTEM_DATE: ep.setboolean(ep.usesystemdate); break;
    case P_USE_UNICODE: ep.setboolean(ep.useunicode); break;

    // Cursors.
    case P_CURSOR:
        if (KScursor) ep.setuint(KScursor);
        else ep.clear();
        break;
    case P_DEFAULT_CURSOR:
        if (KSdefaultcursor) ep.setuint(KSdefaultcursor);
        else ep.clear();
        break;

    // Timing, speeds and limits.
    case P_DRAG_SPEED: ep.setuint(KSdragspeed); break;
    case P_MOVE_SPEED: ep.setuint(KSmovespeed); break;
    case P_IDLE_RATE: ep.setint(KSidlerate); break;
    case P_IDLE_TICKS: ep.setuint(uint32_t(int64_t(KSidlerate) * 60 / 1000)); break;
    case P_BLINK_RATE: ep.setuint(KSblinkrate); break;
    case P_RECURSION_LIMIT: ep.setuint(KSrecursionlimit); break;
    case P_REPEAT_RATE: ep.setuint(KSrepeatrate); break;
    case P_REPEAT_DELAY: ep.setuint(KSrepeatdelay); break;
    case P_TYPING_RATE: ep.setuint(KStypingrate); break;
    case P_SYNC_RATE: ep.setuint(KSsyncrate); break;
    case P_EFFECT_RATE: ep.setuint(KSeffectrate); break;
    case P_DOUBLE_CLICK_INTERVAL: ep.setuint(KSdoubleclickinterval); break;
    case P_DOUBLE_CLICK_DELTA: ep.setuint(KSdoubleclickdelta); break;
    case P_EXTEND_KEY: ep.setuint(KSextendkey); break;
    case P_TRACE_DELAY: ep.setuint(KStracedelay); break;
    case P_SCRIPT_TEXT_SIZE:
        if (KSscripttextsize) ep.setuint(KSscripttextsize);
        else ep.clear();
        break;
    case P_SCREEN_GAMMA: ep.setnumber(KSscreengamma); break;
    case P_SOCKET_TIMEOUT_INTERVAL: ep.setnumber(KSsockettimeout * 1000.0); break;
    case P_RANDOM_SEED: ep.setint(KSrandomseed); break;
    case P_JPEG_QUALITY: ep.setuint(KSjpegquality); break;
    case P_SOUND_CHANNEL: ep.setuint(KSsoundchannel); break;
    case P_QT_IDLE_RATE: ep.setuint(KSqtidlerate); break;
    case P_TOOLTIP_DELAY: ep.setuint(KStooltipdelay); break;
    case P_ICON: ep.setuint(KSiconid); break;
    case P_WNT_RUNTIME_BEHAVIOUR: ep.setuint(KSruntimebehaviour); break;

    // Sound.
    case P_BEEP_LOUDNESS: case P_BEEP_PITCH: case P_BEEP_DURATION:
        if (KSscreen) KSscreen->getbeepvolume(which, ep);
        else ep.clear();
        break;
    case P_PLAY_LOUDNESS: case P_PLAY_DESTINATION:
        // The template audio clip's; it comes with the audio clips.
        ep.clear();
        break;

    // Locks.
    case P_LOCK_COLORMAP: ep.setboolean(KSlockcolormap); break;
    case P_LOCK_CURSOR: ep.setboolean(KSlockcursor); break;
    case P_LOCK_ERROR_DIALOGS: ep.setboolean(KSlockerrors); break;
    case P_LOCK_MENUS: ep.setboolean(KSlockmenus); break;
    case P_LOCK_MESSAGES: ep.setboolean(KSlockmessages != 0); break;
    case P_LOCK_MOVES: ep.setboolean(KSlockmoves); break;
    case P_LOCK_RECENT: ep.setboolean(KSlockrecent); break;
    case P_LOCK_SCREEN: ep.setboolean(KSlockscreen != 0); break;

    // Plain flags.
    case P_TWELVE_HOUR_TIME: ep.setboolean(KStwelvehourtime); break;
    case P_PRIVATE_COLORS: ep.setboolean(KSprivatecolors); break;
    case P_DONT_USE_NS: ep.setboolean(KSdontusens); break;
    case P_DONT_USE_QT: ep.setboolean(KSdontuseqt); break;
    case P_DONT_USE_QT_EFFECTS: ep.setboolean(KSdontuseqteffects); break;
    case P_LONG_WINDOW_TITLES: ep.setboolean(KSlongwindowtitles); break;
    case P_BLIND_TYPING: ep.setboolean(KSblindtyping); break;
    case P_POWER_KEYS: ep.setboolean(KSpowerkeys); break;
    case P_NAVIGATION_ARROWS: ep.setboolean(KSnavigationarrows); break;
    case P_TEXT_ARROWS: ep.setboolean(KStextarrows); break;
    case P_SCREEN_NO_PIXMAPS: ep.setboolean(KSscreennopixmaps); break;
    case P_POINTER_FOCUS: ep.setboolean(KSpointerfocus); break;
    case P_LOW_RESOLUTION_TIMERS: ep.setboolean(KSlowrestimers); break;
    case P_RAISE_MENUS: ep.setboolean(KSraisemenus); break;
    case P_ACTIVATE_PALETTES: ep.setboolean(KSactivatepalettes); break;
    case P_HIDE_PALETTES: ep.setboolean(KShidepalettes); break;
    case P_RAISE_PALETTES: ep.setboolean(KSraisepalettes); break;
    case P_PROPORTIONAL_THUMBS: ep.setboolean(KSproportionalthumbs); break;
    case P_SCREEN_SHARED_MEMORY: ep.setboolean(KSscreensharedmemory); break;
    case P_SCREEN_VC_SHARED_MEMORY: ep.setboolean(KSscreenvcsharedmemory); break;
    case P_TRACE_ABORT: ep.setboolean(KStraceabort); break;
    case P_TRACE_RETURN: ep.setboolean(KStracereturn); break;
    case P_BUFFER_HIDDEN_IMAGES: ep.setboolean(KSbufferimages); break;
    case P_ALLOW_INTERRUPTS: ep.setboolean(KSallowinterrupts); break;
    case P_EXPLICIT_VARIABLES: ep.setboolean(KSexplicitvariables); break;
    case P_PRESERVE_VARIABLES: ep.setboolean(KSpreservevariables); break;
    case P_SYSTEM_FILE_SELECTOR: ep.setboolean(KSsystemfileselector); break;
    case P_SYSTEM_COLOR_SELECTOR: ep.setboolean(KSsystemcolorselector); break;
    case P_HIDE_CONSOLE_WINDOWS: ep.setboolean(KShideconsolewindows); break;
    case P_SHOW_INVISIBLES: ep.setboolean(KSshowinvisibles); break;
    case P_EMACS_KEY_BINDINGS: ep.setboolean(KSemacskeybindings); break;
    case P_RELAYER_GROUPED_CONTROLS: ep.setboolean(KSrelayergrouped); break;
    case P_SELECT_GROUPED_CONTROLS: ep.setboolean(KSselectgrouped); break;
    case P_UNDERLINE_LINKS: ep.setboolean(KSunderlinelinks); break;
    case P_MESSAGE_MESSAGES: ep.setboolean(KSmessagemessages); break;
    case P_ALLOW_INLINE_INPUT: ep.setboolean(KSallowinlineinput); break;
    case P_ACCEPT_DROP: ep.setboolean(KSscreen && KSscreen->dropaccepted); break;
    case P_HIDE_BACKDROP: ep.setboolean(KShidebackdrop); break;
    case P_RAISE_WINDOWS: ep.setboolean(KSraisewindows); break;
    case P_CENTERED: ep.setboolean(KScentered); break;
    case P_FILLED: ep.setboolean(KSfilled); break;
    case P_GRID: ep.setboolean(KSgrid != 0); break;
    case P_MULTIPLE: ep.setboolean(KSmultiple); break;
    case P_ROUND_ENDS: ep.setboolean(KSroundends); break;

    // Texts.
    case P_VIDEO_CLIP_PLAYER: putstring(ep, KSvideoclipplayer); break;
    case P_SHELL_COMMAND: putstring(ep, KSshellcommand); break;
    case P_HC_IMPORT_STAT: putstring(ep, KShcimportstat); break;
    case P_SCRIPT_TEXT_FONT: putstring(ep, KSscripttextfont); break;
    case P_FILE_TYPE: putstring(ep, KSfiletype); break;
    case P_STACK_FILE_TYPE:
        if (KSstackfiletype.empty()) KSstackfiletype = stackfiletypedefault();
        putstring(ep, KSstackfiletype);
        break;
    case P_SERIAL_CONTROL_STRING: putstring(ep, KSserialcontrol); break;
    case P_HTTP_HEADERS: putstring(ep, KShttpheaders); break;
    case P_SSL_CERTIFICATES: putstring(ep, KSsslcertificates); break;
    case P_ICON_MENU: putstring(ep, KSiconmenu); break;

    // Objects and stacks.
    case P_EDIT_BACKGROUND: {
        bool editing = false;
        if (KSdefaultstack) {
            KSExecContext sc(ep);
            KSerrorlock++;
            editing = KSdefaultstack->getprop(0, P_EDIT_BACKGROUND, sc, KSString(), false) &&
                      sc.gettext() == KStruestring;
            KSerrorlock--;
        }
        ep.setboolean(editing);
        break;
    }
    case P_DEFAULT_STACK:
        if (KSdefaultstack) KSdefaultstack->getprop(0, P_NAME, ep, KSString(), true);
        else ep.clear();
        break;
    case P_TRACE_STACK:
        if (KStracestack) KStracestack->names(P_NAME + P_SHORT, ep);
        else ep.clear();
        break;
    case P_DEFAULT_MENUBAR:
        if (defaultmenubar) defaultmenubar->names(P_NAME + P_LONG, ep);
        else ep.clear();
        break;
    case P_MENUBAR:  // the menu bar in use comes with the menus
    case P_STACKS_IN_USE:  // the stacks in use come with the library stacks
        ep.clear();
        break;
    case P_RECENT_CARDS:
    case P_RECENT_NAMES:
        if (KSrecent)
            KSrecent->getlist(which == P_RECENT_CARDS ? P_ID + P_LONG : P_NAME + P_SHORT, nullptr,
                              ep);
        else ep.clear();
        break;
    case P_ADDRESS: {
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        std::string self =
            n > 0 ? std::string(path, size_t(n)) : std::string(KScmdname ? KScmdname : "");
        putstring(ep, std::string(host) + ":" + self);
        break;
    }

    // Screen and appearance.
    case P_COLORMAP: putstring(ep, colormap); break;
    case P_LOOK_AND_FEEL:
        ep.setstaticcstring(KStheme && KStheme->getname()      ? KStheme->getname()
                            : KSlookandfeel == LOOK_MACINTOSH  ? "Macintosh"
                            : KSlookandfeel == LOOK_WINDOWS95  ? "Windows 95"
                                                               : "Motif");
        break;
    case P_SCREEN_MOUSE_LOC: {
        int16_t x = 0, y = 0;
        if (KSscreen) KSscreen->querymouse(x, y);
        putstring(ep, std::to_string(x) + "," + std::to_string(y));
        break;
    }
    case P_BUFFER_MODE: {
        uint16_t depth = KSscreen ? KSscreen->getdepth() : 0;
        ep.setstaticcstring(depth == 1    ? "bw"
                            : depth == 2  ? "4"
                            : depth == 4  ? "16"
                            : depth == 8  ? "256"
                            : depth == 16 ? "thousands"
                                          : "millions");
        break;
    }
    case P_BACKDROP: putstring(ep, backdrop); break;
    case P_COLOR_WORLD: ep.setboolean(KSscreen && KSscreen->getdepth() >= 2); break;
    case P_SELECTION_MODE: ep.setstaticcstring(KSselectintersect ? "intersect" : "surround"); break;
    case P_WINDOW_BOUNDING_RECT: {
        if (!havewindowrect) {
            const KSDisplay* displays = nullptr;
            if (KSscreen && KSscreen->getdisplays(displays) > 0) windowrect = displays[0].workarea;
            havewindowrect = true;
        }
        const KSRectangle& r = windowrect;
        putstring(ep, std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                          std::to_string(r.x + r.width) + "," + std::to_string(r.y + r.height));
        break;
    }
    case P_ACCENT_COLOR: case P_SELECTION_HANDLE_COLOR: case P_LINK_COLOR: case P_LINK_HILITE_COLOR:
    case P_LINK_VISITED_COLOR: case P_THIRD_COLOR: case P_BRUSH_COLOR: case P_PEN_COLOR:
        readcolor(which, ep);
        break;

    // Files, formats and environment.
    case P_DEFAULT_FOLDER: {
        char buf[4096];
        putstring(ep, getcwd(buf, sizeof buf) ? buf : "");
        break;
    }
    case P_UMASK: ep.setuint(0); break;
    case P_STACK_FILE_VERSION: putstring(ep, versiontext(KSstackfileversion)); break;
    case P_SECURE_MODE: ep.setboolean(KSnofiles); break;
    case P_PAINT_COMPRESSION:
        ep.setstaticcstring(KSpaintcompression == 7 ? "png" : KSpaintcompression == 5 ? "jpeg"
                            : KSpaintcompression == 4 ? "gif" : "rle");
        break;
    case P_FTP_PROXY: readproxy(ep, KSftpproxy, KSftpproxyport); break;
    case P_HTTP_PROXY: readproxy(ep, KShttpproxy, KShttpproxyport); break;

    // Data transfer.
    case P_DIALOG_DATA:
        if (KSdialogdatavar) KSdialogdatavar->eval(ep);
        else ep.clear();
        break;
    case P_DRAG_DATA:
    case P_CLIPBOARD_DATA: {
        KSTransferList* list = transferlist(which);
        if (!list) {
            ep.clear();
            break;
        }
        uint32_t kind;
        if (!transferkind(p, ep, p.getcustomkey() ? 0 : list->gettype(), kind)) return ES_ERROR;
        list->fetch(kind, ep);
        break;
    }

    // Paint tools.
    case P_TOOL: {
        const char* name = kstoolname(KScurtool);
        putstring(ep, std::string(name ? name : "browse") + " tool");
        break;
    }
    case P_PEN_WIDTH: case P_PEN_HEIGHT: case P_LINE_SIZE:
        ep.setuint(KSlinesize == 0 ? 1 : KSlinesize); break;
    case P_BRUSH: case P_ERASER: case P_SPRAY: {
        uint32_t id = *shapeof(which);
        ep.setuint(id <= 135 ? id - 100 : id);
        break;
    }
    case P_BRUSH_PATTERN: case P_PEN_PATTERN: {
        uint32_t id = which == P_BRUSH_PATTERN ? KSbrushpattern : KSpenpattern;
        ep.setuint(id >= 137 && id <= 299 ? id - 136 : id);
        break;
    }
    case P_GRID_SIZE: ep.setuint(KSgridsize); break;
    case P_MULTI_SPACE: ep.setuint(KSmultispace); break;
    case P_POLY_SIDES: ep.setuint(KSpolysides); break;
    case P_SLICES: ep.setuint(KSslices); break;
    case P_USER_LEVEL: ep.setuint(KSuserlevel); break;
    case P_START_ANGLE: ep.setuint(KSstartangle); break;
    case P_ARC_ANGLE: ep.setuint(KSarcangle); break;
    case P_ROUND_RADIUS: ep.setuint(KSroundradius); break;
    case P_DASHES: {
        std::string s;
        for (uint8_t d : KSdashes) {
            if (!s.empty()) s += ',';
            s += std::to_string(d);
        }
        putstring(ep, s);
        break;
    }
    case P_FILL_BACK: case P_PEN_BACK: case P_TEXT_ALIGN: case P_TEXT_FONT: case P_TEXT_HEIGHT:
    case P_TEXT_SIZE: case P_TEXT_STYLE:
        ep.clear();
        break;
    case P_USER_MODIFY: ep.setboolean(true); break;

    // Debugger.
    case P_BREAKPOINTS: readbreakpoints(ep); break;
    case P_DEBUG_CONTEXT:
        if (KSdebugcontext < KSndebugcontexts)
            putstring(ep, contextline(KSdebugcontexts[KSdebugcontext]));
        else ep.clear();
        break;
    case P_EXECUTION_CONTEXTS: {
        bool pushed = KSndebugcontexts < MAX_DEBUG_CONTEXTS;
        if (pushed) KSdebugcontexts[KSndebugcontexts++] = &ep;
        std::string s;
        for (uint32_t i = 0; i < KSndebugcontexts; i++) {
            if (i) s += '\n';
            s += contextline(KSdebugcontexts[i]);
        }
        if (pushed) KSndebugcontexts--;
        putstring(ep, s);
        break;
    }
    case P_WATCHED_VARIABLES: readwatchedvariables(ep); break;

    // Printing: kept for the printer.
    case P_PRINT_CARD_BORDERS: case P_PRINT_COLORS: case P_PRINT_COMMAND: case P_PRINT_FONT_TABLE:
    case P_PRINT_GUTTERS: case P_PRINT_MARGINS: case P_PRINT_PAPER_SIZE: case P_PRINT_ROTATED:
    case P_PRINT_ROWS_FIRST: case P_PRINT_SCALE: case P_PRINT_TEXT_ALIGN: case P_PRINT_TEXT_FONT:
    case P_PRINT_TEXT_HEIGHT: case P_PRINT_TEXT_SIZE: case P_PRINT_TEXT_STYLE:
        putstring(ep, printsettings[which - P_PRINT_CARD_BORDERS]);
        break;

    // Recording.
    case P_RECORDING: ep.setboolean(KSrecording); break;
    case P_RECORD_RATE: ep.setnumber(KSrecordrate); break;
    case P_RECORD_CHANNELS: ep.setuint(KSrecordchannels); break;
    case P_RECORD_SAMPLE_SIZE: ep.setuint(KSrecordsamplesize); break;
    case P_RECORD_COMPRESSION: putstring(ep, KSrecordcompression); break;
    case P_RECORD_FORMAT: {
        static const char* const formats[] = {"aiff", "wave", "ulaw", "movie"};
        ep.setstaticcstring(formats[KSrecordformat < 4 ? KSrecordformat : 3]);
        break;
    }
    case P_RECORD_INPUT: putstring(ep, KSrecordinput); break;

    // Fixed answers.
    case P_MULTI_EFFECT: case P_ALLOW_FIELD_REDRAW: ep.setboolean(false); break;
    case P_EDIT_MENUS: case P_EDIT_SCRIPTS: case P_ALLOW_KEY_IN_FIELD: case P_REMAP_COLOR:
        ep.setboolean(true); break;
    case P_STACK_FILES: ep.clear(); break;

    default:
        KSeerror->addpos(EE_PROPERTY_GET, p.line, p.column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// ---- writing ----------------------------------------------------------------------------

namespace {

struct U16Setting {
    uint32_t which;
    uint16_t* value;
    uint16_t code;
    bool min1;  // a value below 2 is stored as 1
};

const U16Setting u16settings[] = {
    {P_DRAG_SPEED, &KSdragspeed, EE_DRAG_SPEED, false},
    {P_MOVE_SPEED, &KSmovespeed, EE_MOVE_SPEED, false},
    {P_BLINK_RATE, &KSblinkrate, EE_BLINK_RATE, true},
    {P_REPEAT_RATE, &KSrepeatrate, EE_REPEAT_RATE, true},
    {P_REPEAT_DELAY, &KSrepeatdelay, EE_REPEAT_DELAY, false},
    {P_TYPING_RATE, &KStypingrate, EE_TYPING_RATE, false},
    {P_SYNC_RATE, &KSsyncrate, EE_SYNC_RATE, true},
    {P_EFFECT_RATE, &KSeffectrate, EE_EFFECT_RATE, false},
    {P_DOUBLE_CLICK_INTERVAL, &KSdoubleclickinterval, EE_DOUBLE_CLICK_INTERVAL, false},
    {P_DOUBLE_CLICK_DELTA, &KSdoubleclickdelta, EE_DOUBLE_CLICK_DELTA, false},
    {P_EXTEND_KEY, &KSextendkey, EE_EXTEND_KEY, false},
    {P_TRACE_DELAY, &KStracedelay, EE_TRACE_DELAY, false},
    {P_SCRIPT_TEXT_SIZE, &KSscripttextsize, EE_GLOBAL_NUMBER, false},
    {P_SOUND_CHANNEL, &KSsoundchannel, EE_GLOBAL_NUMBER, false},
    {P_GRID_SIZE, &KSgridsize, EE_GRID_SIZE, false},
    {P_MULTI_SPACE, &KSmultispace, EE_MULTI_SPACE, false},
    {P_USER_LEVEL, &KSuserlevel, EE_USER_LEVEL, false},
    {P_TOOLTIP_DELAY, &KStooltipdelay, EE_TOOLTIP_DELAY, false},
    {P_ROUND_RADIUS, &KSroundradius, EE_ROUND_RADIUS, false},
};

struct FlagSetting {
    uint32_t which;
    bool* value;
    bool redraw;  // all stacks are redrawn after a write
};

const FlagSetting flagsettings[] = {
    {P_LOCK_MOVES, &KSlockmoves, false},
    {P_LOCK_RECENT, &KSlockrecent, false},
    {P_TWELVE_HOUR_TIME, &KStwelvehourtime, false},
    {P_PRIVATE_COLORS, &KSprivatecolors, false},
    {P_DONT_USE_NS, &KSdontusens, false},
    {P_DONT_USE_QT, &KSdontuseqt, false},
    {P_DONT_USE_QT_EFFECTS, &KSdontuseqteffects, false},
    {P_LONG_WINDOW_TITLES, &KSlongwindowtitles, false},
    {P_BLIND_TYPING, &KSblindtyping, false},
    {P_POWER_KEYS, &KSpowerkeys, false},
    {P_NAVIGATION_ARROWS, &KSnavigationarrows, false},
    {P_TEXT_ARROWS, &KStextarrows, false},
    {P_SCREEN_NO_PIXMAPS, &KSscreennopixmaps, false},
    {P_POINTER_FOCUS, &KSpointerfocus, false},
    {P_LOW_RESOLUTION_TIMERS, &KSlowrestimers, false},
    {P_RAISE_MENUS, &KSraisemenus, false},
    {P_ACTIVATE_PALETTES, &KSactivatepalettes, false},
    {P_HIDE_PALETTES, &KShidepalettes, false},
    {P_RAISE_PALETTES, &KSraisepalettes, false},
    {P_SCREEN_SHARED_MEMORY, &KSscreensharedmemory, false},
    {P_SCREEN_VC_SHARED_MEMORY, &KSscreenvcsharedmemory, false},
    {P_TRACE_ABORT, &KStraceabort, false},
    {P_TRACE_RETURN, &KStracereturn, false},
    {P_BUFFER_HIDDEN_IMAGES, &KSbufferimages, false},
    {P_ALLOW_INTERRUPTS, &KSallowinterrupts, false},
    {P_EXPLICIT_VARIABLES, &KSexplicitvariables, false},
    {P_PRESERVE_VARIABLES, &KSpreservevariables, false},
    {P_SYSTEM_FILE_SELECTOR, &KSsystemfileselector, false},
    {P_SYSTEM_COLOR_SELECTOR, &KSsystemcolorselector, false},
    {P_HIDE_CONSOLE_WINDOWS, &KShideconsolewindows, false},
    {P_SHOW_INVISIBLES, &KSshowinvisibles, true},
    {P_EMACS_KEY_BINDINGS, &KSemacskeybindings, false},
    {P_RELAYER_GROUPED_CONTROLS, &KSrelayergrouped, false},
    {P_SELECT_GROUPED_CONTROLS, &KSselectgrouped, false},
    {P_UNDERLINE_LINKS, &KSunderlinelinks, true},
    {P_MESSAGE_MESSAGES, &KSmessagemessages, false},
    {P_ALLOW_INLINE_INPUT, &KSallowinlineinput, false},
    {P_HIDE_BACKDROP, &KShidebackdrop, false},
    {P_CENTERED, &KScentered, false},
    {P_FILLED, &KSfilled, false},
    {P_MULTIPLE, &KSmultiple, false},
    {P_ROUND_ENDS, &KSroundends, false},
};

struct TextSetting {
    uint32_t which;
    std::string* value;
};

const TextSetting textsettings[] = {
    {P_VIDEO_CLIP_PLAYER, &KSvideoclipplayer},
    {P_SHELL_COMMAND, &KSshellcommand},
    {P_HC_IMPORT_STAT, &KShcimportstat},
    {P_SCRIPT_TEXT_FONT, &KSscripttextfont},
    {P_FILE_TYPE, &KSfiletype},
    {P_STACK_FILE_TYPE, &KSstackfiletype},
    {P_SERIAL_CONTROL_STRING, &KSserialcontrol},
    {P_HTTP_HEADERS, &KShttpheaders},
    {P_SSL_CERTIFICATES, &KSsslcertificates},
};

// A cursor id: built-in cursors up to 28, images above (29 stands for
// built-in cursor 1 while the stack has no such image).
bool cursorid(KSExecContext& ep, const KSProperty& p, bool busy, uint32_t& out) {
    int32_t id;
    if (!geti32(ep, p, EE_CURSOR, id)) return false;
    if (id < 0) {
        failat(ep, p, EE_NO_CURSOR);
        return false;
    }
    if (uint32_t(id) > BUILTIN_CURSORS) {
        // Image cursors come with the images.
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

}  // namespace

KSExecStatus kssetglobalproperty(KSProperty& p, KSExecContext& ep) {
    uint32_t which = p.getwhich();
    for (const U16Setting& s : u16settings)
        if (s.which == which) {
            uint16_t v;
            if (!getu16(ep, p, s.code, v)) return ES_ERROR;
            *s.value = s.min1 && v < 2 ? 1 : v;
            return ES_NORMAL;
        }
    for (const FlagSetting& s : flagsettings)
        if (s.which == which) {
            bool v;
            if (!getbool(ep, p, v)) return ES_ERROR;
            *s.value = v;
            if (s.redraw) redrawall();
            return ES_NORMAL;
        }
    for (const TextSetting& s : textsettings)
        if (s.which == which) {
            *s.value = ep.getstring();
            return ES_NORMAL;
        }

    switch (which) {
    // The running handler's settings.
    case P_CASE_SENSITIVE: return getbool(ep, p, ep.casesensitive) ? ES_NORMAL : ES_ERROR;
    case P_CENTURY_CUTOFF:
        return getu16(ep, p, EE_CENTURY_CUTOFF, ep.centurycutoff) ? ES_NORMAL : ES_ERROR;
    case P_CONVERT_OCTALS: return getbool(ep, p, ep.convertoctals) ? ES_NORMAL : ES_ERROR;
    case P_ITEM_DELIMITER: return ep.setitemdel(p.line, p.column) ? ES_NORMAL : ES_ERROR;
    case P_COLUMN_DELIMITER: return ep.setcolumndel(p.line, p.column) ? ES_NORMAL : ES_ERROR;
    case P_LINE_DELIMITER: return ep.setlinedel(p.line, p.column) ? ES_NORMAL : ES_ERROR;
    case P_NUMBER_FORMAT: ep.setnumberformat(); return ES_NORMAL;
    case P_WHOLE_MATCHES: return getbool(ep, p, ep.wholematches) ? ES_NORMAL : ES_ERROR;
    case P_USE_SYSTEM_DATE: return getbool(ep, p, ep.usesystemdate) ? ES_NORMAL : ES_ERROR;
    case P_USE_UNICODE: return getbool(ep, p, ep.useunicode) ? ES_NORMAL : ES_ERROR;

    // Cursors.
    case P_CURSOR: {
        uint32_t id;
        if (!cursorid(ep, p, true, id)) return ES_ERROR;
        KScursor = id;
        ksupdatecursor(KSmousestack ? KSmousestack : KSdefaultstack, true);
        return ES_NORMAL;
    }
    case P_DEFAULT_CURSOR: {
        uint32_t id;
        if (!cursorid(ep, p, false, id)) return ES_ERROR;
        KSdefaultcursor = id;
        resetcursor(nullptr);
        return ES_NORMAL;
    }

    // Timing and limits.
    case P_IDLE_RATE:
    case P_IDLE_TICKS: {
        uint16_t v;
        if (!getu16(ep, p, EE_IDLE_RATE, v)) return ES_ERROR;
        int32_t ms = which == P_IDLE_RATE ? v : int32_t(int64_t(v) * 1000 / 60);
        KSidlerate = ms < 1 ? 1 : ms;
        return ES_NORMAL;
    }
    case P_RECURSION_LIMIT: {
        int32_t v;
        if (!geti32(ep, p, EE_GLOBAL_NUMBER, v)) return ES_ERROR;
        // Never below what the running scripts already use, never beyond
        // what the machine stack allows.
        uint64_t limit = v < 0 ? 0 : uint64_t(v);
        if (KSstacktop) {
            const char* here = static_cast<const char*>(__builtin_frame_address(0));
            uint64_t used =
                here > KSstacktop ? uint64_t(here - KSstacktop) : uint64_t(KSstacktop - here);
            limit = std::max(limit, used * 3);
        }
        KSrecursionlimit = uint32_t(std::min<uint64_t>(limit, ksmaxrecursionlimit()));
        return ES_NORMAL;
    }
    case P_SCREEN_GAMMA: {
        double d;
        if (!ep.getreal8(d, p.line, p.column, EE_GLOBAL_NUMBER)) return ES_ERROR;
        KSscreengamma = d;
        return ES_NORMAL;
    }
    case P_SOCKET_TIMEOUT_INTERVAL: {
        double ms;
        if (!ep.getreal8(ms, p.line, p.column, EE_SOCKET_TIMEOUT)) return ES_ERROR;
        KSsockettimeout = ms < 1 || std::isnan(ms) ? 0.001 : ms / 1000.0;
        return ES_NORMAL;
    }
    case P_RANDOM_SEED: {
        uint32_t seed;
        if (!ep.getuint4(seed, p.line, p.column, EE_RANDOM_SEED)) return ES_ERROR;
        KSrandomseed = int32_t(seed);
        ksrandomseed();
        return ES_NORMAL;
    }
    case P_JPEG_QUALITY: {
        uint16_t v;
        if (!getu16(ep, p, EE_GLOBAL_NUMBER, v)) return ES_ERROR;
        KSjpegquality = std::min<uint16_t>(v, 100);
        return ES_NORMAL;
    }
    case P_QT_IDLE_RATE: {
        uint16_t v;
        if (!getu16(ep, p, EE_IDLE_RATE, v)) return ES_ERROR;
        KSqtidlerate = v < 1 ? 1 : v;
        return ES_NORMAL;
    }
    case P_ICON: {
        int32_t v;
        if (!geti32(ep, p, EE_ICON, v)) return ES_ERROR;
        // The application icon is shown once images and windows exist.
        KSiconid = v < 0 ? 0 : uint32_t(v);
        return ES_NORMAL;
    }
    case P_WNT_RUNTIME_BEHAVIOUR: {
        int32_t v;
        if (!geti32(ep, p, EE_GLOBAL_NUMBER, v)) return ES_ERROR;
        KSruntimebehaviour = uint32_t(v);
        // Bit 0 sends charset 0 out of Unicode through the full converter
        // instead of the byte table of the stream layer.
        KSfromunicodetable = (KSruntimebehaviour & 1) ? nullptr : KScharsetin;
        return ES_NORMAL;
    }

    // Sound.
    case P_BEEP_LOUDNESS: case P_BEEP_PITCH: case P_BEEP_DURATION: {
        uint32_t v;
        if (!getu32(ep, p, EE_BEEP, v)) return ES_ERROR;
        if (KSscreen) KSscreen->setbeepvolume(which, int32_t(std::min<uint32_t>(v, 0x7FFFFFFF)));
        return ES_NORMAL;
    }
    case P_PLAY_LOUDNESS: case P_PLAY_DESTINATION:
        return ES_NORMAL;

    // Locks.
    case P_LOCK_COLORMAP:
        if (!getbool(ep, p, KSlockcolormap)) return ES_ERROR;
        if (KSscreen) KSscreen->updatecolorlock();
        return ES_NORMAL;
    case P_LOCK_CURSOR:
        if (!getbool(ep, p, KSlockcursor)) return ES_ERROR;
        if (!KSlockcursor) resetcursor(ep.object ? ep.object->getstack() : nullptr);
        return ES_NORMAL;
    case P_LOCK_ERROR_DIALOGS:
        if (!getbool(ep, p, KSlockerrors)) return ES_ERROR;
        KSerrordialogobject = ep.object;
        return ES_NORMAL;
    case P_LOCK_MENUS:
        if (!getbool(ep, p, KSlockmenus)) return ES_ERROR;
        if (KSscreen) KSscreen->updatemenubar(true);
        return ES_NORMAL;
    case P_LOCK_MESSAGES: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        KSlockmessages = v ? 1 : 0;
        return ES_NORMAL;
    }
    case P_LOCK_SCREEN: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        if (v) {
            if (KSlockscreen < 0xFFFF) KSlockscreen++;
        } else if (KSlockscreen > 0 && --KSlockscreen == 0 && KSupdatestackshook) {
            KSupdatestackshook(true);
        }
        return ES_NORMAL;
    }
    case P_PROPORTIONAL_THUMBS: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        KSproportionalthumbs = v;
        redrawall();
        return ES_NORMAL;
    }
    case P_ACCEPT_DROP: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        if (KSscreen) KSscreen->dropaccepted = v;
        return ES_NORMAL;
    }
    case P_RAISE_WINDOWS:
        if (!getbool(ep, p, KSraisewindows)) return ES_ERROR;
        if (KSscreen) KSscreen->refreshbackdrop();
        return ES_NORMAL;
    case P_GRID: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        KSgrid = v ? 1 : 0;
        return ES_NORMAL;
    }
    case P_ICON_MENU:
        KSiconmenu = ep.getstring();
        if (KSscreen) KSscreen->seticonmenu(KSiconmenu.c_str());
        return ES_NORMAL;

    // Objects and stacks.
    case P_EDIT_BACKGROUND:
        if (!KSdefaultstack) return ES_NORMAL;
        return KSdefaultstack->setprop(0, P_EDIT_BACKGROUND, ep, KSString(), KSString(), false)
                   ? ES_NORMAL
                   : ES_ERROR;
    case P_DEFAULT_STACK: {
        KSStack* s = findstack(ep.gettext());
        if (!s) return failvalue(ep, EE_DEFAULT_STACK);
        KSdefaultstack = KSstaticstack = s;
        return ES_NORMAL;
    }
    case P_TRACE_STACK: {
        KSString name = ep.gettext();
        if (name.length == 0) {
            KStracestack = nullptr;
            return ES_NORMAL;
        }
        KSStack* s = findstack(name);
        if (!s) return failat(ep, p, EE_TRACE_STACK);
        KStracestack = s;
        return ES_NORMAL;
    }
    case P_DEFAULT_MENUBAR: {
        KSObject* g = KSdefaultstack ? KSdefaultstack->getobjname(OT_GROUP, ep.gettext()) : nullptr;
        if (!g) return failat(ep, p, EE_DEFAULT_MENUBAR);
        defaultmenubar = g;
        if (KSscreen) KSscreen->updatemenubar(false);
        return ES_NORMAL;
    }
    case P_MENUBAR: case P_RECENT_CARDS: case P_RECENT_NAMES: case P_STACKS_IN_USE: case P_ADDRESS:
        return ES_NORMAL;

    // Screen and appearance.
    case P_COLORMAP:
        colormap = ep.getstring();
        return ES_NORMAL;
    case P_LOOK_AND_FEEL: {
        KSString t = ep.gettext();
        KSTheme* theme = nullptr;
        uint16_t look = LOOK_MOTIF;
        if (t.equalsnocase(KSString("Windows 95"))) look = LOOK_WINDOWS95;
        else if (t.equalsnocase(KSString("Macintosh"))) look = LOOK_MACINTOSH;
        else if (t.equalsnocase(KSString("Appearance Manager"))) {
            // A theme that does not load leaves the look as it was.
            if (!(theme = ksloadtheme())) return ES_NORMAL;
            look = theme->getlookandfeel();
        }
        if (theme != KStheme) ksfreetheme(KStheme);
        KStheme = theme;
        KSlookandfeel = look;
        return ES_NORMAL;
    }
    case P_SCREEN_MOUSE_LOC: {
        int32_t x, y;
        if (!ksstringtopoint(ep.gettext(), x, y)) return failvalue(ep, EE_SCREEN_MOUSE_LOC);
        if (KSscreen)
            KSscreen->setmouse(int16_t(std::clamp(x, -32768, 32767)),
                               int16_t(std::clamp(y, -32768, 32767)));
        return ES_NORMAL;
    }
    case P_BUFFER_MODE: case P_COLOR_WORLD:
        return ES_NORMAL;
    case P_BACKDROP: {
        std::string t = ep.getstring();
        if (t == backdrop) return ES_NORMAL;
        backdrop = t == "0" || t.empty() ? "none" : t;
        if (KSscreen) {
            if (backdrop == "none") KSscreen->hidebackdrop(false);
            else KSscreen->showbackdrop(false);
        }
        return ES_NORMAL;
    }
    case P_SELECTION_MODE:
        KSselectintersect = ep.gettext().equalsnocase(KSString("intersect"));
        return ES_NORMAL;
    case P_WINDOW_BOUNDING_RECT: {
        int32_t l, t, r, b;
        if (!ksstringtorect(ep.gettext(), l, t, r, b)) return failvalue(ep, EE_OBJECT_RECT);
        auto clamp16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); };
        windowrect.x = clamp16(l);
        windowrect.y = clamp16(t);
        windowrect.width = uint16_t(std::clamp<int64_t>(int64_t(r) - l, 1, 65535));
        windowrect.height = uint16_t(std::clamp<int64_t>(int64_t(b) - t, 1, 65535));
        havewindowrect = true;
        return ES_NORMAL;
    }
    case P_ACCENT_COLOR: case P_SELECTION_HANDLE_COLOR: case P_LINK_COLOR: case P_LINK_HILITE_COLOR:
    case P_LINK_VISITED_COLOR: case P_THIRD_COLOR: case P_BRUSH_COLOR: case P_PEN_COLOR:
        if (!writecolor(which, ep.gettext())) return failat(ep, p, EE_COLOR);
        if (which == P_BRUSH_COLOR) KSbrushpattern = 136;
        if (which == P_PEN_COLOR) KSpenpattern = 136;
        if (which >= P_LINK_COLOR && which <= P_LINK_VISITED_COLOR) redrawall();
        return ES_NORMAL;

    // Files, formats and environment.
    case P_DEFAULT_FOLDER: {
        std::string dir = ep.getstring();
        if (chdir(dir.c_str()) != 0 && KSresultvar)
            KSresultvar->copytext(KSString("can't open directory"));
        return ES_NORMAL;
    }
    case P_UMASK: {
        int32_t v;
        return geti32(ep, p, EE_UMASK, v) ? ES_NORMAL : ES_ERROR;
    }
    case P_STACK_FILE_VERSION: {
        uint32_t v;
        if (!parseversion(ep.gettext(), v)) return failvalue(ep, EE_STACK_FILE_VERSION);
        KSstackfileversion = v;
        return ES_NORMAL;
    }
    case P_SECURE_MODE:
        // Once on, file access stays off for the rest of the run.
        KSnofiles = true;
        return ES_NORMAL;
    case P_PAINT_COMPRESSION: {
        KSString t = ep.gettext();
        KSpaintcompression = t.equalsnocase(KSString("png"))    ? 7
                             : t.equalsnocase(KSString("jpeg")) ? 5
                             : t.equalsnocase(KSString("gif"))  ? 4
                                                                : 6;
        return ES_NORMAL;
    }
    case P_FTP_PROXY: writeproxy(ep.gettext(), KSftpproxy, KSftpproxyport, false); return ES_NORMAL;
    case P_HTTP_PROXY:
        writeproxy(ep.gettext(), KShttpproxy, KShttpproxyport, true);
        return ES_NORMAL;

    // Data transfer.
    case P_DIALOG_DATA:
        if (KSdialogdatavar) KSdialogdatavar->store(ep, KSString(), false, false, false);
        return ES_NORMAL;
    case P_DRAG_DATA:
    case P_CLIPBOARD_DATA: {
        KSTransferList* list = transferlist(which);
        uint32_t kind;
        if (!transferkind(p, ep, 4, kind)) return ES_ERROR;  // text without a key
        if (list) list->store(kind, ep);
        return ES_NORMAL;
    }

    // Paint tools.
    case P_TOOL: {
        KSExecContext tc(ep);
        double n;
        if (tc.value.hasnumber() ||
            (tc.value.hastext() && ksstringtonumber(tc.value.textview(), n))) {
            uint32_t tool;
            if (!ep.getuint4(tool, p.line, p.column, EE_TOOL_NAME)) return ES_ERROR;
            if (tool == 0) return failat(ep, p, EE_TOOL_NAME);
            return kschoosetool(tc, tool, p.line, p.column) ? ES_NORMAL : ES_ERROR;
        }
        return kschoosetool(tc, 0, p.line, p.column) ? ES_NORMAL : ES_ERROR;
    }
    case P_PEN_WIDTH: case P_PEN_HEIGHT: case P_LINE_SIZE: {
        uint16_t v;
        if (!getu16(ep, p, EE_PEN_WIDTH, v)) return ES_ERROR;
        KSlinesize = v == 1 ? 0 : v;
        return ES_NORMAL;
    }
    case P_BRUSH: case P_ERASER: case P_SPRAY: {
        int32_t v;
        if (!geti32(ep, p, EE_BRUSH, v)) return ES_ERROR;
        // The shape image is installed when the paint tools exist.
        int64_t id = v < 136 ? int64_t(v) + 100 : v;
        *shapeof(which) = uint32_t(std::max<int64_t>(id, 0));
        return ES_NORMAL;
    }
    case P_BRUSH_PATTERN: case P_PEN_PATTERN: {
        int32_t v;
        bool brush = which == P_BRUSH_PATTERN;
        if (!geti32(ep, p, brush ? EE_BRUSH_PATTERN : EE_PEN_PATTERN, v)) return ES_ERROR;
        int64_t id = v < 300 ? int64_t(v) + 136 : v;
        (brush ? KSbrushpattern : KSpenpattern) = uint32_t(std::max<int64_t>(id, 0));
        colornames.erase(brush ? P_BRUSH_COLOR : P_PEN_COLOR);
        return ES_NORMAL;
    }
    case P_POLY_SIDES: {
        uint16_t v;
        if (!getu16(ep, p, EE_POLY_SIDES, v)) return ES_ERROR;
        v = std::max<uint16_t>(v, 3);
        uint16_t most = KSscreen ? KSscreen->getmaxpoints() : 0;
        if (most >= 3) v = std::min(v, most);
        KSpolysides = v;
        return ES_NORMAL;
    }
    case P_SLICES: {
        uint16_t v;
        if (!getu16(ep, p, EE_SLICES, v)) return ES_ERROR;
        KSslices = v <= 1 ? 2 : v;
        return ES_NORMAL;
    }
    case P_START_ANGLE:
    case P_ARC_ANGLE: {
        int32_t v;
        bool start = which == P_START_ANGLE;
        if (!geti32(ep, p, start ? EE_START_ANGLE : EE_ARC_ANGLE, v)) return ES_ERROR;
        // Angles go round: -10 is 350.
        uint16_t a = uint16_t(((v % 360) + 360) % 360);
        (start ? KSstartangle : KSarcangle) = a;
        return ES_NORMAL;
    }
    case P_DASHES: {
        std::vector<uint8_t> dashes;
        std::string s = ep.getstring();
        std::string_view v = s;
        while (!v.empty()) {
            size_t comma = v.find(',');
            std::string_view part = v.substr(0, comma);
            double d;
            if (!ksstringtonumber(KSString(part), d) || std::isnan(d))
                return failvalue(ep, EE_DASHES);
            dashes.push_back(uint8_t(std::clamp(std::trunc(ksroundhalfaway(d)), 0.0, 255.0)));
            if (comma == std::string_view::npos) break;
            v.remove_prefix(comma + 1);
        }
        KSdashes = std::move(dashes);
        return ES_NORMAL;
    }
    case P_FILL_BACK: case P_PEN_BACK: case P_TEXT_ALIGN: case P_TEXT_FONT: case P_TEXT_HEIGHT:
    case P_TEXT_SIZE: case P_TEXT_STYLE:
        return ES_NORMAL;
    case P_USER_MODIFY: {
        bool v;
        return getbool(ep, p, v) ? ES_NORMAL : ES_ERROR;
    }

    // Debugger.
    case P_BREAKPOINTS: writebreakpoints(ep); return ES_NORMAL;
    case P_DEBUG_CONTEXT: writedebugcontext(ep); return ES_NORMAL;
    case P_EXECUTION_CONTEXTS: return ES_NORMAL;
    case P_WATCHED_VARIABLES: writewatchedvariables(ep); return ES_NORMAL;

    // Printing.
    case P_PRINT_CARD_BORDERS: case P_PRINT_COLORS: case P_PRINT_COMMAND: case P_PRINT_FONT_TABLE:
    case P_PRINT_GUTTERS: case P_PRINT_MARGINS: case P_PRINT_PAPER_SIZE: case P_PRINT_ROTATED:
    case P_PRINT_ROWS_FIRST: case P_PRINT_SCALE: case P_PRINT_TEXT_ALIGN: case P_PRINT_TEXT_FONT:
    case P_PRINT_TEXT_HEIGHT: case P_PRINT_TEXT_SIZE: case P_PRINT_TEXT_STYLE:
        printsettings[which - P_PRINT_CARD_BORDERS] = ep.getstring();
        return ES_NORMAL;

    // Recording.
    case P_RECORDING: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        if (!v) KSrecording = false;
        return ES_NORMAL;
    }
    case P_RECORD_RATE: {
        double r;
        if (!ep.getreal8(r, p.line, p.column, EE_GLOBAL_NUMBER)) return ES_ERROR;
        KSrecordrate = snaprecordrate(r);
        return ES_NORMAL;
    }
    case P_RECORD_CHANNELS: {
        uint16_t v;
        if (!getu16(ep, p, EE_GLOBAL_NUMBER, v)) return ES_ERROR;
        KSrecordchannels = v > 1 ? 2 : 1;
        return ES_NORMAL;
    }
    case P_RECORD_SAMPLE_SIZE: {
        uint16_t v;
        if (!getu16(ep, p, EE_GLOBAL_NUMBER, v)) return ES_ERROR;
        KSrecordsamplesize = v > 8 ? 16 : 8;
        return ES_NORMAL;
    }
    case P_RECORD_COMPRESSION:
    case P_RECORD_INPUT: {
        KSString t = ep.gettext();
        bool compression = which == P_RECORD_COMPRESSION;
        if (t.length != 4)
            return failvalue(ep, compression ? EE_RECORD_COMPRESSION : EE_RECORD_INPUT);
        (compression ? KSrecordcompression : KSrecordinput) = t.str();
        return ES_NORMAL;
    }
    case P_RECORD_FORMAT: {
        KSString t = ep.gettext();
        KSrecordformat = t.equalsnocase(KSString("aiff")) ? 0 : t.equalsnocase(KSString("wave")) ? 1
                         : t.equalsnocase(KSString("ulaw")) ? 2 : 3;
        return ES_NORMAL;
    }

    // Fixed answers: writes are accepted and change nothing.
    case P_MULTI_EFFECT: case P_ALLOW_FIELD_REDRAW: case P_EDIT_MENUS: case P_EDIT_SCRIPTS:
    case P_ALLOW_KEY_IN_FIELD: case P_REMAP_COLOR: case P_STACK_FILES:
        return ES_NORMAL;

    default:
        return failat(ep, p, EE_PROPERTY_SET);
    }
}

// ---- functions written as properties -------------------------------------------------

KSExecStatus kspropertyfunction(KSProperty& p, KSExecContext& ep) {
    uint32_t modifier = p.getwhich();
    switch (p.getfunction()) {
    case FN_SECONDS:    // seconds
    case FN_MILLISECONDS:    // milliseconds
    case FN_TICKS: {  // ticks
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        double now = double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
        double scale = p.getfunction() == FN_SECONDS        ? 1.0
                       : p.getfunction() == FN_MILLISECONDS ? 1000.0
                                                            : 60.0;
        double v = now * scale;
        ep.setnumber(modifier == P_LONG ? v : std::floor(v));
        return ES_NORMAL;
    }
    case FN_SCREEN_RECT: {  // the working screenRect(s)
        const KSDisplay* displays = nullptr;
        uint32_t n = KSscreen ? KSscreen->getdisplays(displays) : 0;
        std::string s;
        uint32_t shown = modifier == P_LONG + 1000 ? n : std::min<uint32_t>(n, 1);
        for (uint32_t i = 0; i < shown; i++) {
            const KSRectangle& r = displays[i].workarea;
            if (i) s += '\n';
            s += std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                 std::to_string(r.x + r.width) + "," + std::to_string(r.y + r.height);
        }
        putstring(ep, s);
        return ES_NORMAL;
    }
    case FN_DIRECTORIES:
    case FN_FILES:
        if (KSnofiles) {
            KSeerror->addpos(EE_SECURE_MODE, p.line, p.column);
            return ES_ERROR;
        }
        KSeerror->add(EE_FUNCTION_FAILED, p.line, p.column,
                      KSString(p.getfunction() == FN_DIRECTORIES ? "folders" : "files"));
        return ES_ERROR;
    case FN_DATE: case FN_DATE_FORMAT: case FN_MONTH_NAMES: case FN_TIME: case FN_WEEKDAY_NAMES: {
        // The date and time forms come with the date functions.
        static const std::map<int32_t, const char*> words = {{FN_DATE, "date"},
                                                             {FN_DATE_FORMAT, "dateformat"},
                                                             {FN_MONTH_NAMES, "monthnames"},
                                                             {FN_TIME, "time"},
                                                             {FN_WEEKDAY_NAMES, "weekdaynames"}};
        KSeerror->add(EE_FUNCTION_FAILED, p.line, p.column, KSString(words.at(p.getfunction())));
        return ES_ERROR;
    }
    default:
        std::fputs("KSProperty: ERROR bad function in eval\n", stderr);
        return ES_ERROR;
    }
}

void ksinstallglobalproperties() {
    KSpropertyhooks.getglobal = ksgetglobalproperty;
    KSpropertyhooks.setglobal = kssetglobalproperty;
    KSpropertyhooks.function = kspropertyfunction;
    KSobjectdestroyhook = forgetobject;
}

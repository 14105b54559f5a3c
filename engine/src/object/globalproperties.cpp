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
#include "transfer.h"
#include "graphics/theme.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/operators.h"
#include "script/property.h"
#include "script/rectangles.h"
#include "script/textconvert.h"
#include "script/variable.h"
#include "stack/stack.h"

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

// Write errors.
constexpr uint16_t EE_TOOL = 61;
constexpr uint16_t EE_DASHES = 233;
constexpr uint16_t EE_MOUSELOC = 350;
constexpr uint16_t EE_WINDOWRECT = 356;
constexpr uint16_t EE_COLOR = 415;
constexpr uint16_t EE_IDLERATE = 424;
constexpr uint16_t EE_PENWIDTH = 425;
constexpr uint16_t EE_POLYSIDES = 428;
constexpr uint16_t EE_SLICES = 434;
constexpr uint16_t EE_STARTANGLE = 435;
constexpr uint16_t EE_ARCANGLE = 413;
constexpr uint16_t EE_TRACESTACK = 437;
constexpr uint16_t EE_BEEP = 443;
constexpr uint16_t EE_BRUSH = 444;
constexpr uint16_t EE_BRUSHPATTERN = 446;
constexpr uint16_t EE_PENPATTERN = 458;
constexpr uint16_t EE_CURSOR = 450;
constexpr uint16_t EE_NOCURSOR = 451;
constexpr uint16_t EE_BOOLEAN = 452;
constexpr uint16_t EE_NUMBER = 453;
constexpr uint16_t EE_DEFAULTSTACK = 454;
constexpr uint16_t EE_MENUBAR = 455;
constexpr uint16_t EE_CENTURY = 457;
constexpr uint16_t EE_RANDOMSEED = 460;
constexpr uint16_t EE_SOCKETTIMEOUT = 461;
constexpr uint16_t EE_UMASK = 462;
constexpr uint16_t EE_COMPRESSION = 481;
constexpr uint16_t EE_INPUT = 482;
constexpr uint16_t EE_ICON = 561;
constexpr uint16_t EE_VERSION = 632;
constexpr uint16_t EE_SECURE = 205;
constexpr uint16_t EE_UNBUILT = 219;  // a function whose service is not built

constexpr uint32_t NO_DEBUG_CONTEXT = 65535;
constexpr uint32_t MAX_DEBUG_CONTEXTS = 100;
constexpr uint32_t BUILTIN_CURSORS = 28;
constexpr uint32_t BUSY_CURSOR = 6;

// ---- stored settings that no other subsystem keeps yet ----

uint32_t busycursor = 0;  // the next of the eight busy cursors
std::map<uint32_t, std::string> colornames;  // colours set by name, by property number
std::string printsettings[15];  // printCardBorders to printTextStyle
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
    return ep.getboolean(out, p.line, p.column, EE_BOOLEAN);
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
    case 135: return &KSaccentcolor;
    case 143: return &KSselectionhandlecolor;
    case 146: return &KSlinkcolor;
    case 147: return &KSlinkhilitecolor;
    case 148: return &KSlinkvisitedcolor;
    case 195: return &KShilitecolor;
    case 232: return &KSbrushcolor;
    case 243: return &KSpencolor;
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
void (*previousdestroyhook)(KSObject*) = nullptr;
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
    if (previousdestroyhook) previousdestroyhook(o);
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

KSTransferList* transferlist(uint32_t which) { return which == 96 ? KSdragboard : KSclipboard; }

// The kind a transfer key names (0 for a name no format has); without a key
// the fallback kind.
bool transferkind(KSProperty& p, KSExecContext& ep, uint32_t fallback, uint32_t& kind) {
    kind = fallback;
    if (!p.getcustomkey()) return true;
    KSExecContext kc(ep);
    if (p.getcustomkey()->eval(kc) != ES_NORMAL) {
        KSeerror->addpos(422, p.line, p.column);
        return false;
    }
    kind = KSTransferList::formatkind(kc.gettext());
    return true;
}

// ---- the paint shapes and patterns ----

uint32_t* shapeof(uint32_t which) {
    return which == 231 ? &KSbrushid : which == 236 ? &KSeraserid : &KSsprayid;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------

KSExecStatus ksgetglobalproperty(KSProperty& p, KSExecContext& ep) {
    uint32_t which = p.getwhich();
    switch (which) {
    // The running handler's settings.
    case 9: ep.setboolean(ep.casesensitive); break;
    case 10: ep.setuint(ep.centurycutoff); break;
    case 11: ep.setboolean(ep.convertoctals); break;
    case 12: ep.copysvalue(KSString(&ep.itemdelimiter, 1)); break;
    case 13: ep.copysvalue(KSString(&ep.columndelimiter, 1)); break;
    case 14: ep.copysvalue(KSString(&ep.linedelimiter, 1)); break;
    case 16: putstring(ep, ksnumberformattext(ep.nfwidth, ep.nftrailing, ep.nfforced)); break;
    case 17: ep.setboolean(ep.wholematches); break;
    case 18: ep.setboolean(ep.usesystemdate); break;
    case 19: ep.setboolean(ep.useunicode); break;

    // Cursors.
    case 20:
        if (KScursor) ep.setuint(KScursor);
        else ep.clear();
        break;
    case 21:
        if (KSdefaultcursor) ep.setuint(KSdefaultcursor);
        else ep.clear();
        break;

    // Timing, speeds and limits.
    case 22: ep.setuint(KSdragspeed); break;
    case 23: ep.setuint(KSmovespeed); break;
    case 43: ep.setint(KSidlerate); break;
    case 44: ep.setuint(uint32_t(int64_t(KSidlerate) * 60 / 1000)); break;
    case 45: ep.setuint(KSblinkrate); break;
    case 46: ep.setuint(KSrecursionlimit); break;
    case 47: ep.setuint(KSrepeatrate); break;
    case 48: ep.setuint(KSrepeatdelay); break;
    case 49: ep.setuint(KStypingrate); break;
    case 50: ep.setuint(KSsyncrate); break;
    case 51: ep.setuint(KSeffectrate); break;
    case 55: ep.setuint(KSdoubleclickinterval); break;
    case 56: ep.setuint(KSdoubleclickdelta); break;
    case 62: ep.setuint(KSextendkey); break;
    case 76: ep.setuint(KStracedelay); break;
    case 100:
        if (KSscripttextsize) ep.setuint(KSscripttextsize);
        else ep.clear();
        break;
    case 103: ep.setnumber(KSscreengamma); break;
    case 132: ep.setnumber(KSsockettimeout * 1000.0); break;
    case 133: ep.setint(KSrandomseed); break;
    case 136: ep.setuint(KSjpegquality); break;
    case 140: ep.setuint(KSsoundchannel); break;
    case 166: ep.setuint(KSqtidlerate); break;
    case 316: ep.setuint(KStooltipdelay); break;
    case 401: ep.setuint(KSiconid); break;
    case 508: ep.setuint(KSruntimebehaviour); break;

    // Sound.
    case 35: case 36: case 37:
        if (KSscreen) KSscreen->getbeepvolume(which, ep);
        else ep.clear();
        break;
    case 38: case 39:
        // The template audio clip's; it comes with the audio clips.
        ep.clear();
        break;

    // Locks.
    case 27: ep.setboolean(KSlockcolormap); break;
    case 28: ep.setboolean(KSlockcursor); break;
    case 29: ep.setboolean(KSlockerrors); break;
    case 30: ep.setboolean(KSlockmenus); break;
    case 31: ep.setboolean(KSlockmessages != 0); break;
    case 32: ep.setboolean(KSlockmoves); break;
    case 33: ep.setboolean(KSlockrecent); break;
    case 34: ep.setboolean(KSlockscreen != 0); break;

    // Plain flags.
    case 41: ep.setboolean(KStwelvehourtime); break;
    case 42: ep.setboolean(KSprivatecolors); break;
    case 52: ep.setboolean(KSdontusens); break;
    case 53: ep.setboolean(KSdontuseqt); break;
    case 54: ep.setboolean(KSdontuseqteffects); break;
    case 57: ep.setboolean(KSlongwindowtitles); break;
    case 58: ep.setboolean(KSblindtyping); break;
    case 59: ep.setboolean(KSpowerkeys); break;
    case 60: ep.setboolean(KSnavigationarrows); break;
    case 61: ep.setboolean(KStextarrows); break;
    case 64: ep.setboolean(KSscreennopixmaps); break;
    case 65: ep.setboolean(KSpointerfocus); break;
    case 66: ep.setboolean(KSlowrestimers); break;
    case 67: ep.setboolean(KSraisemenus); break;
    case 68: ep.setboolean(KSactivatepalettes); break;
    case 69: ep.setboolean(KShidepalettes); break;
    case 70: ep.setboolean(KSraisepalettes); break;
    case 71: ep.setboolean(KSproportionalthumbs); break;
    case 72: ep.setboolean(KSscreensharedmemory); break;
    case 73: ep.setboolean(KSscreenvcsharedmemory); break;
    case 75: ep.setboolean(KStraceabort); break;
    case 77: ep.setboolean(KStracereturn); break;
    case 106: ep.setboolean(KSbufferimages); break;
    case 109: ep.setboolean(KSallowinterrupts); break;
    case 110: ep.setboolean(KSexplicitvariables); break;
    case 111: ep.setboolean(KSpreservevariables); break;
    case 112: ep.setboolean(KSsystemfileselector); break;
    case 113: ep.setboolean(KSsystemcolorselector); break;
    case 127: ep.setboolean(KShideconsolewindows); break;
    case 131: ep.setboolean(KSshowinvisibles); break;
    case 139: ep.setboolean(KSemacskeybindings); break;
    case 141: ep.setboolean(KSrelayergrouped); break;
    case 142: ep.setboolean(KSselectgrouped); break;
    case 149: ep.setboolean(KSunderlinelinks); break;
    case 160: ep.setboolean(KSmessagemessages); break;
    case 162: ep.setboolean(KSallowinlineinput); break;
    case 163: ep.setboolean(KSscreen && KSscreen->dropaccepted); break;
    case 167: ep.setboolean(KShidebackdrop); break;
    case 168: ep.setboolean(KSraisewindows); break;
    case 235: ep.setboolean(KScentered); break;
    case 237: ep.setboolean(KSfilled); break;
    case 238: ep.setboolean(KSgrid != 0); break;
    case 241: ep.setboolean(KSmultiple); break;
    case 250: ep.setboolean(KSroundends); break;

    // Texts.
    case 74: putstring(ep, KSvideoclipplayer); break;
    case 79: putstring(ep, KSshellcommand); break;
    case 98: putstring(ep, KShcimportstat); break;
    case 99: putstring(ep, KSscripttextfont); break;
    case 114: putstring(ep, KSfiletype); break;
    case 115:
        if (KSstackfiletype.empty()) KSstackfiletype = stackfiletypedefault();
        putstring(ep, KSstackfiletype);
        break;
    case 118: putstring(ep, KSserialcontrol); break;
    case 129: putstring(ep, KShttpheaders); break;
    case 164: putstring(ep, KSsslcertificates); break;
    case 165: putstring(ep, KSiconmenu); break;

    // Objects and stacks.
    case 24: {
        bool editing = false;
        if (KSdefaultstack) {
            KSExecContext sc(ep);
            KSerrorlock++;
            editing = KSdefaultstack->getprop(0, 24, sc, KSString(), false) &&
                      sc.gettext() == KStruestring;
            KSerrorlock--;
        }
        ep.setboolean(editing);
        break;
    }
    case 25:
        if (KSdefaultstack) KSdefaultstack->getprop(0, P_NAME, ep, KSString(), true);
        else ep.clear();
        break;
    case 78:
        if (KStracestack) KStracestack->names(P_NAME + P_SHORT, ep);
        else ep.clear();
        break;
    case 134:
        if (defaultmenubar) defaultmenubar->names(P_NAME + P_LONG, ep);
        else ep.clear();
        break;
    case 317:  // the menu bar in use comes with the menus
    case 170:  // the stacks in use come with the library stacks
        ep.clear();
        break;
    case 277:
    case 278:
        if (KSrecent)
            KSrecent->getlist(which == 277 ? P_ID + P_LONG : P_NAME + P_SHORT, nullptr, ep);
        else ep.clear();
        break;
    case 169: {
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
    case 63: putstring(ep, colormap); break;
    case 101:
        ep.setstaticcstring(KStheme && KStheme->getname()      ? KStheme->getname()
                            : KSlookandfeel == LOOK_MACINTOSH  ? "Macintosh"
                            : KSlookandfeel == LOOK_WINDOWS95  ? "Windows 95"
                                                               : "Motif");
        break;
    case 102: {
        int16_t x = 0, y = 0;
        if (KSscreen) KSscreen->querymouse(x, y);
        putstring(ep, std::to_string(x) + "," + std::to_string(y));
        break;
    }
    case 105: {
        uint16_t depth = KSscreen ? KSscreen->getdepth() : 0;
        ep.setstaticcstring(depth == 1    ? "bw"
                            : depth == 2  ? "4"
                            : depth == 4  ? "16"
                            : depth == 8  ? "256"
                            : depth == 16 ? "thousands"
                                          : "millions");
        break;
    }
    case 107: putstring(ep, backdrop); break;
    case 122: ep.setboolean(KSscreen && KSscreen->getdepth() >= 2); break;
    case 144: ep.setstaticcstring(KSselectintersect ? "intersect" : "surround"); break;
    case 145: {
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
    case 135: case 143: case 146: case 147: case 148: case 195: case 232: case 243:
        readcolor(which, ep);
        break;

    // Files, formats and environment.
    case 40: {
        char buf[4096];
        putstring(ep, getcwd(buf, sizeof buf) ? buf : "");
        break;
    }
    case 104: ep.setuint(0); break;
    case 116: putstring(ep, versiontext(KSstackfileversion)); break;
    case 117: ep.setboolean(KSnofiles); break;
    case 138:
        ep.setstaticcstring(KSpaintcompression == 7 ? "png" : KSpaintcompression == 5 ? "jpeg"
                            : KSpaintcompression == 4 ? "gif" : "rle");
        break;
    case 128: readproxy(ep, KSftpproxy, KSftpproxyport); break;
    case 130: readproxy(ep, KShttpproxy, KShttpproxyport); break;

    // Data transfer.
    case 95:
        if (KSdialogdatavar) KSdialogdatavar->eval(ep);
        else ep.clear();
        break;
    case 96:
    case 97: {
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
    case 119: {
        const char* name = kstoolname(KScurtool);
        putstring(ep, std::string(name ? name : "browse") + " tool");
        break;
    }
    case 123: case 124: case 240: ep.setuint(KSlinesize == 0 ? 1 : KSlinesize); break;
    case 231: case 236: case 249: {
        uint32_t id = *shapeof(which);
        ep.setuint(id <= 135 ? id - 100 : id);
        break;
    }
    case 233: case 244: {
        uint32_t id = which == 233 ? KSbrushpattern : KSpenpattern;
        ep.setuint(id >= 137 && id <= 299 ? id - 136 : id);
        break;
    }
    case 239: ep.setuint(KSgridsize); break;
    case 242: ep.setuint(KSmultispace); break;
    case 247: ep.setuint(KSpolysides); break;
    case 248: ep.setuint(KSslices); break;
    case 259: ep.setuint(KSuserlevel); break;
    case 450: ep.setuint(KSstartangle); break;
    case 451: ep.setuint(KSarcangle); break;
    case 452: ep.setuint(KSroundradius); break;
    case 458: {
        std::string s;
        for (uint8_t d : KSdashes) {
            if (!s.empty()) s += ',';
            s += std::to_string(d);
        }
        putstring(ep, s);
        break;
    }
    case 234: case 245: case 251: case 252: case 253: case 254: case 255:
        ep.clear();
        break;
    case 265: ep.setboolean(true); break;

    // Debugger.
    case 157: readbreakpoints(ep); break;
    case 158:
        if (KSdebugcontext < KSndebugcontexts)
            putstring(ep, contextline(KSdebugcontexts[KSdebugcontext]));
        else ep.clear();
        break;
    case 159: {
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
    case 161: readwatchedvariables(ep); break;

    // Printing: kept for the printer.
    case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87:
    case 88: case 89: case 90: case 91: case 92: case 93: case 94:
        putstring(ep, printsettings[which - 80]);
        break;

    // Recording.
    case 150: ep.setboolean(KSrecording); break;
    case 151: ep.setnumber(KSrecordrate); break;
    case 152: ep.setuint(KSrecordchannels); break;
    case 153: ep.setuint(KSrecordsamplesize); break;
    case 154: putstring(ep, KSrecordcompression); break;
    case 155: {
        static const char* const formats[] = {"aiff", "wave", "ulaw", "movie"};
        ep.setstaticcstring(formats[KSrecordformat < 4 ? KSrecordformat : 3]);
        break;
    }
    case 156: putstring(ep, KSrecordinput); break;

    // Fixed answers.
    case 108: case 501: ep.setboolean(false); break;
    case 120: case 121: case 125: case 126: ep.setboolean(true); break;
    case 26: ep.clear(); break;

    default:
        KSeerror->addpos(456, p.line, p.column);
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
    {22, &KSdragspeed, 419, false},       {23, &KSmovespeed, 426, false},
    {45, &KSblinkrate, 414, true},        {47, &KSrepeatrate, 430, true},
    {48, &KSrepeatdelay, 429, false},     {49, &KStypingrate, 441, false},
    {50, &KSsyncrate, 439, true},         {51, &KSeffectrate, 420, false},
    {55, &KSdoubleclickinterval, 432, false}, {56, &KSdoubleclickdelta, 431, false},
    {62, &KSextendkey, 421, false},       {76, &KStracedelay, 436, false},
    {100, &KSscripttextsize, 453, false}, {140, &KSsoundchannel, 453, false},
    {239, &KSgridsize, 423, false},       {242, &KSmultispace, 427, false},
    {259, &KSuserlevel, 442, false},      {316, &KStooltipdelay, 440, false},
    {452, &KSroundradius, 433, false},
};

struct FlagSetting {
    uint32_t which;
    bool* value;
    bool redraw;  // all stacks are redrawn after a write
};

const FlagSetting flagsettings[] = {
    {32, &KSlockmoves, false},         {33, &KSlockrecent, false},
    {41, &KStwelvehourtime, false},    {42, &KSprivatecolors, false},
    {52, &KSdontusens, false},         {53, &KSdontuseqt, false},
    {54, &KSdontuseqteffects, false},  {57, &KSlongwindowtitles, false},
    {58, &KSblindtyping, false},       {59, &KSpowerkeys, false},
    {60, &KSnavigationarrows, false},  {61, &KStextarrows, false},
    {64, &KSscreennopixmaps, false},   {65, &KSpointerfocus, false},
    {66, &KSlowrestimers, false},      {67, &KSraisemenus, false},
    {68, &KSactivatepalettes, false},  {69, &KShidepalettes, false},
    {70, &KSraisepalettes, false},     {72, &KSscreensharedmemory, false},
    {73, &KSscreenvcsharedmemory, false}, {75, &KStraceabort, false},
    {77, &KStracereturn, false},       {106, &KSbufferimages, false},
    {109, &KSallowinterrupts, false},  {110, &KSexplicitvariables, false},
    {111, &KSpreservevariables, false}, {112, &KSsystemfileselector, false},
    {113, &KSsystemcolorselector, false}, {127, &KShideconsolewindows, false},
    {131, &KSshowinvisibles, true},    {139, &KSemacskeybindings, false},
    {141, &KSrelayergrouped, false},   {142, &KSselectgrouped, false},
    {149, &KSunderlinelinks, true},    {160, &KSmessagemessages, false},
    {162, &KSallowinlineinput, false}, {167, &KShidebackdrop, false},
    {235, &KScentered, false},         {237, &KSfilled, false},
    {241, &KSmultiple, false},         {250, &KSroundends, false},
};

struct TextSetting {
    uint32_t which;
    std::string* value;
};

const TextSetting textsettings[] = {
    {74, &KSvideoclipplayer}, {79, &KSshellcommand}, {98, &KShcimportstat},
    {99, &KSscripttextfont},  {114, &KSfiletype},    {115, &KSstackfiletype},
    {118, &KSserialcontrol},  {129, &KShttpheaders}, {164, &KSsslcertificates},
};

// A cursor id: built-in cursors up to 28, images above (29 stands for
// built-in cursor 1 while the stack has no such image).
bool cursorid(KSExecContext& ep, const KSProperty& p, bool busy, uint32_t& out) {
    int32_t id;
    if (!geti32(ep, p, EE_CURSOR, id)) return false;
    if (id < 0) {
        failat(ep, p, EE_NOCURSOR);
        return false;
    }
    if (uint32_t(id) > BUILTIN_CURSORS) {
        // Image cursors come with the images.
        if (id != 29) {
            failat(ep, p, EE_NOCURSOR);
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
    case 9: return getbool(ep, p, ep.casesensitive) ? ES_NORMAL : ES_ERROR;
    case 10: return getu16(ep, p, EE_CENTURY, ep.centurycutoff) ? ES_NORMAL : ES_ERROR;
    case 11: return getbool(ep, p, ep.convertoctals) ? ES_NORMAL : ES_ERROR;
    case 12: return ep.setitemdel(p.line, p.column) ? ES_NORMAL : ES_ERROR;
    case 13: return ep.setcolumndel(p.line, p.column) ? ES_NORMAL : ES_ERROR;
    case 14: return ep.setlinedel(p.line, p.column) ? ES_NORMAL : ES_ERROR;
    case 16: ep.setnumberformat(); return ES_NORMAL;
    case 17: return getbool(ep, p, ep.wholematches) ? ES_NORMAL : ES_ERROR;
    case 18: return getbool(ep, p, ep.usesystemdate) ? ES_NORMAL : ES_ERROR;
    case 19: return getbool(ep, p, ep.useunicode) ? ES_NORMAL : ES_ERROR;

    // Cursors.
    case 20: {
        uint32_t id;
        if (!cursorid(ep, p, true, id)) return ES_ERROR;
        KScursor = id;
        ksupdatecursor(KSmousestack ? KSmousestack : KSdefaultstack, true);
        return ES_NORMAL;
    }
    case 21: {
        uint32_t id;
        if (!cursorid(ep, p, false, id)) return ES_ERROR;
        KSdefaultcursor = id;
        resetcursor(nullptr);
        return ES_NORMAL;
    }

    // Timing and limits.
    case 43:
    case 44: {
        uint16_t v;
        if (!getu16(ep, p, EE_IDLERATE, v)) return ES_ERROR;
        int32_t ms = which == 43 ? v : int32_t(int64_t(v) * 1000 / 60);
        KSidlerate = ms < 1 ? 1 : ms;
        return ES_NORMAL;
    }
    case 46: {
        int32_t v;
        if (!geti32(ep, p, EE_NUMBER, v)) return ES_ERROR;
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
    case 103: {
        double d;
        if (!ep.getreal8(d, p.line, p.column, EE_NUMBER)) return ES_ERROR;
        KSscreengamma = d;
        return ES_NORMAL;
    }
    case 132: {
        double ms;
        if (!ep.getreal8(ms, p.line, p.column, EE_SOCKETTIMEOUT)) return ES_ERROR;
        KSsockettimeout = ms < 1 || std::isnan(ms) ? 0.001 : ms / 1000.0;
        return ES_NORMAL;
    }
    case 133: {
        uint32_t seed;
        if (!ep.getuint4(seed, p.line, p.column, EE_RANDOMSEED)) return ES_ERROR;
        KSrandomseed = int32_t(seed);
        ksrandomseed();
        return ES_NORMAL;
    }
    case 136: {
        uint16_t v;
        if (!getu16(ep, p, EE_NUMBER, v)) return ES_ERROR;
        KSjpegquality = std::min<uint16_t>(v, 100);
        return ES_NORMAL;
    }
    case 166: {
        uint16_t v;
        if (!getu16(ep, p, EE_IDLERATE, v)) return ES_ERROR;
        KSqtidlerate = v < 1 ? 1 : v;
        return ES_NORMAL;
    }
    case 401: {
        int32_t v;
        if (!geti32(ep, p, EE_ICON, v)) return ES_ERROR;
        // The application icon is shown once images and windows exist.
        KSiconid = v < 0 ? 0 : uint32_t(v);
        return ES_NORMAL;
    }
    case 508: {
        int32_t v;
        if (!geti32(ep, p, EE_NUMBER, v)) return ES_ERROR;
        KSruntimebehaviour = uint32_t(v);
        return ES_NORMAL;
    }

    // Sound.
    case 35: case 36: case 37: {
        uint32_t v;
        if (!getu32(ep, p, EE_BEEP, v)) return ES_ERROR;
        if (KSscreen) KSscreen->setbeepvolume(which, int32_t(std::min<uint32_t>(v, 0x7FFFFFFF)));
        return ES_NORMAL;
    }
    case 38: case 39:
        return ES_NORMAL;

    // Locks.
    case 27:
        if (!getbool(ep, p, KSlockcolormap)) return ES_ERROR;
        if (KSscreen) KSscreen->updatecolorlock();
        return ES_NORMAL;
    case 28:
        if (!getbool(ep, p, KSlockcursor)) return ES_ERROR;
        if (!KSlockcursor) resetcursor(ep.object ? ep.object->getstack() : nullptr);
        return ES_NORMAL;
    case 29:
        if (!getbool(ep, p, KSlockerrors)) return ES_ERROR;
        KSerrordialogobject = ep.object;
        return ES_NORMAL;
    case 30:
        if (!getbool(ep, p, KSlockmenus)) return ES_ERROR;
        if (KSscreen) KSscreen->updatemenubar(true);
        return ES_NORMAL;
    case 31: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        KSlockmessages = v ? 1 : 0;
        return ES_NORMAL;
    }
    case 34: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        if (v) {
            if (KSlockscreen < 0xFFFF) KSlockscreen++;
        } else if (KSlockscreen > 0 && --KSlockscreen == 0 && KSupdatestackshook) {
            KSupdatestackshook(true);
        }
        return ES_NORMAL;
    }
    case 71: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        KSproportionalthumbs = v;
        redrawall();
        return ES_NORMAL;
    }
    case 163: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        if (KSscreen) KSscreen->dropaccepted = v;
        return ES_NORMAL;
    }
    case 168:
        if (!getbool(ep, p, KSraisewindows)) return ES_ERROR;
        if (KSscreen) KSscreen->refreshbackdrop();
        return ES_NORMAL;
    case 238: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        KSgrid = v ? 1 : 0;
        return ES_NORMAL;
    }
    case 165:
        KSiconmenu = ep.getstring();
        if (KSscreen) KSscreen->seticonmenu(KSiconmenu.c_str());
        return ES_NORMAL;

    // Objects and stacks.
    case 24:
        if (!KSdefaultstack) return ES_NORMAL;
        return KSdefaultstack->setprop(0, 24, ep, KSString(), KSString(), false) ? ES_NORMAL
                                                                                 : ES_ERROR;
    case 25: {
        KSStack* s = findstack(ep.gettext());
        if (!s) return failvalue(ep, EE_DEFAULTSTACK);
        KSdefaultstack = KSstaticstack = s;
        return ES_NORMAL;
    }
    case 78: {
        KSString name = ep.gettext();
        if (name.length == 0) {
            KStracestack = nullptr;
            return ES_NORMAL;
        }
        KSStack* s = findstack(name);
        if (!s) return failat(ep, p, EE_TRACESTACK);
        KStracestack = s;
        return ES_NORMAL;
    }
    case 134: {
        KSObject* g = KSdefaultstack ? KSdefaultstack->getobjname(OT_GROUP, ep.gettext()) : nullptr;
        if (!g) return failat(ep, p, EE_MENUBAR);
        defaultmenubar = g;
        if (KSscreen) KSscreen->updatemenubar(false);
        return ES_NORMAL;
    }
    case 317: case 277: case 278: case 170: case 169:
        return ES_NORMAL;

    // Screen and appearance.
    case 63:
        colormap = ep.getstring();
        return ES_NORMAL;
    case 101: {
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
    case 102: {
        int32_t x, y;
        if (!ksstringtopoint(ep.gettext(), x, y)) return failvalue(ep, EE_MOUSELOC);
        if (KSscreen)
            KSscreen->setmouse(int16_t(std::clamp(x, -32768, 32767)),
                               int16_t(std::clamp(y, -32768, 32767)));
        return ES_NORMAL;
    }
    case 105: case 122:
        return ES_NORMAL;
    case 107: {
        std::string t = ep.getstring();
        if (t == backdrop) return ES_NORMAL;
        backdrop = t == "0" || t.empty() ? "none" : t;
        if (KSscreen) {
            if (backdrop == "none") KSscreen->hidebackdrop(false);
            else KSscreen->showbackdrop(false);
        }
        return ES_NORMAL;
    }
    case 144:
        KSselectintersect = ep.gettext().equalsnocase(KSString("intersect"));
        return ES_NORMAL;
    case 145: {
        int32_t l, t, r, b;
        if (!ksstringtorect(ep.gettext(), l, t, r, b)) return failvalue(ep, EE_WINDOWRECT);
        auto clamp16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); };
        windowrect.x = clamp16(l);
        windowrect.y = clamp16(t);
        windowrect.width = uint16_t(std::clamp<int64_t>(int64_t(r) - l, 1, 65535));
        windowrect.height = uint16_t(std::clamp<int64_t>(int64_t(b) - t, 1, 65535));
        havewindowrect = true;
        return ES_NORMAL;
    }
    case 135: case 143: case 146: case 147: case 148: case 195: case 232: case 243:
        if (!writecolor(which, ep.gettext())) return failat(ep, p, EE_COLOR);
        if (which == 232) KSbrushpattern = 136;
        if (which == 243) KSpenpattern = 136;
        if (which >= 146 && which <= 148) redrawall();
        return ES_NORMAL;

    // Files, formats and environment.
    case 40: {
        std::string dir = ep.getstring();
        if (chdir(dir.c_str()) != 0 && KSresultvar)
            KSresultvar->copytext(KSString("can't open directory"));
        return ES_NORMAL;
    }
    case 104: {
        int32_t v;
        return geti32(ep, p, EE_UMASK, v) ? ES_NORMAL : ES_ERROR;
    }
    case 116: {
        uint32_t v;
        if (!parseversion(ep.gettext(), v)) return failvalue(ep, EE_VERSION);
        KSstackfileversion = v;
        return ES_NORMAL;
    }
    case 117:
        // Once on, file access stays off for the rest of the run.
        KSnofiles = true;
        return ES_NORMAL;
    case 138: {
        KSString t = ep.gettext();
        KSpaintcompression = t.equalsnocase(KSString("png"))    ? 7
                             : t.equalsnocase(KSString("jpeg")) ? 5
                             : t.equalsnocase(KSString("gif"))  ? 4
                                                                : 6;
        return ES_NORMAL;
    }
    case 128: writeproxy(ep.gettext(), KSftpproxy, KSftpproxyport, false); return ES_NORMAL;
    case 130: writeproxy(ep.gettext(), KShttpproxy, KShttpproxyport, true); return ES_NORMAL;

    // Data transfer.
    case 95:
        if (KSdialogdatavar) KSdialogdatavar->store(ep, KSString(), false, false, false);
        return ES_NORMAL;
    case 96:
    case 97: {
        KSTransferList* list = transferlist(which);
        uint32_t kind;
        if (!transferkind(p, ep, 4, kind)) return ES_ERROR;  // text without a key
        if (list) list->store(kind, ep);
        return ES_NORMAL;
    }

    // Paint tools.
    case 119: {
        KSExecContext tc(ep);
        double n;
        if (tc.value.hasnumber() ||
            (tc.value.hastext() && ksstringtonumber(tc.value.textview(), n))) {
            uint32_t tool;
            if (!ep.getuint4(tool, p.line, p.column, EE_TOOL)) return ES_ERROR;
            if (tool == 0) return failat(ep, p, EE_TOOL);
            return kschoosetool(tc, tool, p.line, p.column) ? ES_NORMAL : ES_ERROR;
        }
        return kschoosetool(tc, 0, p.line, p.column) ? ES_NORMAL : ES_ERROR;
    }
    case 123: case 124: case 240: {
        uint16_t v;
        if (!getu16(ep, p, EE_PENWIDTH, v)) return ES_ERROR;
        KSlinesize = v == 1 ? 0 : v;
        return ES_NORMAL;
    }
    case 231: case 236: case 249: {
        int32_t v;
        if (!geti32(ep, p, EE_BRUSH, v)) return ES_ERROR;
        // The shape image is installed when the paint tools exist.
        int64_t id = v < 136 ? int64_t(v) + 100 : v;
        *shapeof(which) = uint32_t(std::max<int64_t>(id, 0));
        return ES_NORMAL;
    }
    case 233: case 244: {
        int32_t v;
        if (!geti32(ep, p, which == 233 ? EE_BRUSHPATTERN : EE_PENPATTERN, v)) return ES_ERROR;
        int64_t id = v < 300 ? int64_t(v) + 136 : v;
        (which == 233 ? KSbrushpattern : KSpenpattern) = uint32_t(std::max<int64_t>(id, 0));
        colornames.erase(which == 233 ? 232 : 243);
        return ES_NORMAL;
    }
    case 247: {
        uint16_t v;
        if (!getu16(ep, p, EE_POLYSIDES, v)) return ES_ERROR;
        v = std::max<uint16_t>(v, 3);
        uint16_t most = KSscreen ? KSscreen->getmaxpoints() : 0;
        if (most >= 3) v = std::min(v, most);
        KSpolysides = v;
        return ES_NORMAL;
    }
    case 248: {
        uint16_t v;
        if (!getu16(ep, p, EE_SLICES, v)) return ES_ERROR;
        KSslices = v <= 1 ? 2 : v;
        return ES_NORMAL;
    }
    case 450:
    case 451: {
        int32_t v;
        if (!geti32(ep, p, which == 450 ? EE_STARTANGLE : EE_ARCANGLE, v)) return ES_ERROR;
        // Angles go round: -10 is 350.
        uint16_t a = uint16_t(((v % 360) + 360) % 360);
        (which == 450 ? KSstartangle : KSarcangle) = a;
        return ES_NORMAL;
    }
    case 458: {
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
    case 234: case 245: case 251: case 252: case 253: case 254: case 255:
        return ES_NORMAL;
    case 265: {
        bool v;
        return getbool(ep, p, v) ? ES_NORMAL : ES_ERROR;
    }

    // Debugger.
    case 157: writebreakpoints(ep); return ES_NORMAL;
    case 158: writedebugcontext(ep); return ES_NORMAL;
    case 159: return ES_NORMAL;
    case 161: writewatchedvariables(ep); return ES_NORMAL;

    // Printing.
    case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87:
    case 88: case 89: case 90: case 91: case 92: case 93: case 94:
        printsettings[which - 80] = ep.getstring();
        return ES_NORMAL;

    // Recording.
    case 150: {
        bool v;
        if (!getbool(ep, p, v)) return ES_ERROR;
        if (!v) KSrecording = false;
        return ES_NORMAL;
    }
    case 151: {
        double r;
        if (!ep.getreal8(r, p.line, p.column, EE_NUMBER)) return ES_ERROR;
        KSrecordrate = snaprecordrate(r);
        return ES_NORMAL;
    }
    case 152: {
        uint16_t v;
        if (!getu16(ep, p, EE_NUMBER, v)) return ES_ERROR;
        KSrecordchannels = v > 1 ? 2 : 1;
        return ES_NORMAL;
    }
    case 153: {
        uint16_t v;
        if (!getu16(ep, p, EE_NUMBER, v)) return ES_ERROR;
        KSrecordsamplesize = v > 8 ? 16 : 8;
        return ES_NORMAL;
    }
    case 154:
    case 156: {
        KSString t = ep.gettext();
        if (t.length != 4) return failvalue(ep, which == 154 ? EE_COMPRESSION : EE_INPUT);
        (which == 154 ? KSrecordcompression : KSrecordinput) = t.str();
        return ES_NORMAL;
    }
    case 155: {
        KSString t = ep.gettext();
        KSrecordformat = t.equalsnocase(KSString("aiff")) ? 0 : t.equalsnocase(KSString("wave")) ? 1
                         : t.equalsnocase(KSString("ulaw")) ? 2 : 3;
        return ES_NORMAL;
    }

    // Fixed answers: writes are accepted and change nothing.
    case 108: case 501: case 120: case 121: case 125: case 126: case 26:
        return ES_NORMAL;

    default:
        return failat(ep, p, 449);
    }
}

// ---- functions written as properties -------------------------------------------------

KSExecStatus kspropertyfunction(KSProperty& p, KSExecContext& ep) {
    uint32_t modifier = p.getwhich();
    switch (p.getfunction()) {
    case 171:    // seconds
    case 118:    // milliseconds
    case 212: {  // ticks
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        double now = double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
        double scale = p.getfunction() == 171 ? 1.0 : p.getfunction() == 118 ? 1000.0 : 60.0;
        double v = now * scale;
        ep.setnumber(modifier == P_LONG ? v : std::floor(v));
        return ES_NORMAL;
    }
    case 166: {  // the working screenRect(s)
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
    case 45:
    case 61:
        if (KSnofiles) {
            KSeerror->addpos(EE_SECURE, p.line, p.column);
            return ES_ERROR;
        }
        KSeerror->add(EE_UNBUILT, p.line, p.column,
                      KSString(p.getfunction() == 45 ? "folders" : "files"));
        return ES_ERROR;
    case 41: case 42: case 120: case 213: case 228: {
        // The date and time forms come with the date functions.
        static const std::map<int32_t, const char*> words = {{41, "date"},
                                                             {42, "dateformat"},
                                                             {120, "monthnames"},
                                                             {213, "time"},
                                                             {228, "weekdaynames"}};
        KSeerror->add(EE_UNBUILT, p.line, p.column, KSString(words.at(p.getfunction())));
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
    previousdestroyhook = KSobjectdestroyhook;
    KSobjectdestroyhook = forgetobject;
}

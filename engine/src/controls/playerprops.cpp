// The script properties of a player.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "object/propertytable.h"
#include "object/screen.h"
#include "player.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/numbers.h"
#include "script/textconvert.h"

namespace {

// What a movie read answers for a player without a valid movie.
constexpr int INVALID_MOVIE_ERROR = -2010;

} // namespace

// ---- reading -------------------------------------------------------------------------

void KSPlayer::getmediatypes(KSExecContext& ep) const {
    std::string out;
    if (isprepared() && movie) {
        const std::vector<KSMediaTrack> tracks = movie->tracks();
        for (const char* kind : {"vide", "soun", "text"}) {
            if (std::none_of(tracks.begin(), tracks.end(), [kind](const KSMediaTrack& t) { return t.mediatype == kind; }))
                continue;
            if (!out.empty()) out += ',';
            out += kind[0] == 'v' ? "video" : kind[0] == 's' ? "audio" : "text";
        }
    }
    ep.copysvalue(KSString(out));
}

void KSPlayer::gettracks(KSExecContext& ep, bool enabledonly) const {
    std::string out;
    if (isprepared() && movie)
        for (const KSMediaTrack& t : movie->tracks()) {
            if (enabledonly && !t.enabled) continue;
            if (!out.empty()) out += '\n';
            out += std::to_string(t.id);
            if (!enabledonly) {
                out += ',' + t.handler + ',' + std::to_string(t.offset) + ',' + std::to_string(t.duration);
            }
        }
    ep.copysvalue(KSString(out));
}

// ---- the rows -----------------------------------------------------------------------------

const KSPropertyTable<KSPropRow<KSPlayer>>& KSPlayer::proprows() {
    using R = KSPropRow<KSPlayer>;
    static constexpr R rows[] = {
        // Listed; answered by the code below or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_ALWAYS_BUFFER, "alwaysBuffer"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CALLBACKS, "callbacks"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_DISABLED, "disabled"),
        R::inherited(P_END_TIME, "endTime"),
        R::inherited(P_FILE_NAME, "fileName"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_LOOPING, "looping"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_PLAY_RATE, "playRate"),
        R::inherited(P_PLAY_SELECTION, "playSelection"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_SHOW_BADGE, "showBadge"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_CONTROLLER, "showController"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::inherited(P_SHOW_SELECTION, "showSelection"),
        R::inherited(P_START_TIME, "startTime"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSPlayer::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }


bool KSPlayer::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    switch (which) {
    case P_FILE_NAME: ep.copysvalue(KSString(fileName)); return true;
    case P_PLAY_LOUDNESS:
        ep.setuint(isprepared() && movie ? uint32_t(movie->getvolume()) * 100 / 255 : playLoudness);
        return true;
    case P_ALWAYS_BUFFER: ep.setboolean(flags & F_P_ALWAYS_BUFFER); return true;
    case P_DONT_REFRESH: ep.setboolean(flags & F_P_DONT_REFRESH); return true;
    case P_LOOPING: ep.setboolean(flags & F_P_LOOPING); return true;
    case P_SHOW_BADGE: ep.setboolean(flags & F_P_SHOW_BADGE); return true;
    case P_SHOW_CONTROLLER: ep.setboolean(flags & F_P_SHOW_CONTROLLER); return true;
    case P_PLAY_SELECTION: ep.setboolean(flags & F_P_PLAY_SELECTION); return true;
    case P_SHOW_SELECTION: ep.setboolean(flags & F_P_SHOW_SELECTION); return true;
    case P_CALLBACKS: ep.copysvalue(KSString(callbacks)); return true;
    case P_CURRENT_TIME: ep.setuint(getcurrenttime()); return true;
    case P_DURATION:
    case P_TIME_SCALE:
        if (!initmovieread()) {
            ep.setuint(0);
            return true;
        }
        ep.setuint(which == P_DURATION ? getduration() : gettimescale());
        return true;
    case P_PLAY_RATE: ep.setvalue(ep.numbertext(playRate)); return true;
    case P_START_TIME:
    case P_END_TIME: {
        const int32_t t = which == P_START_TIME ? startTime : endTime;
        if (t == -1) ep.clear();
        else ep.setint(t);
        return true;
    }
    case P_PAUSED: ep.setboolean(!(isprepared() && movie && movie->isplaying())); return true;
    // No movie controllers exist outside the players: none has a handle.
    case P_MOVIE_CONTROLLER_ID: ep.setuint(0); return true;
    case P_TRACK_COUNT: ep.setuint(isprepared() && movie ? uint32_t(movie->tracks().size()) : 0); return true;
    case P_TRACKS: gettracks(ep, false); return true;
    case P_ENABLED_TRACKS: gettracks(ep, true); return true;
    case P_MEDIA_TYPES: getmediatypes(ep); return true;
    // Panoramas and object movies are not read by this build: no node, no
    // view, no hot spots.
    case P_CURRENT_NODE: ep.setuint(0); return true;
    case P_ZOOM:
    case P_TILT:
    case P_PAN: ep.setvalue(ep.numbertext(0)); return true;
    case P_NODES:
    case P_CONSTRAINTS:
    case P_HOT_SPOTS: ep.clear(); return true;
    case P_FORMATTED_WIDTH: ep.setuint(naturalwidth); return true;
    case P_FORMATTED_HEIGHT: ep.setuint(naturalheight); return true;
    default: return KSControl::getprop(partid, which, ep, key, effective);
    }
}

// Whether the duration and time scale can be read: a movie is open. The
// process error number says why not.
bool KSPlayer::initmovieread() const {
    if (isprepared() && movie) return true;
    errno = INVALID_MOVIE_ERROR;
    return false;
}

// ---- writing -------------------------------------------------------------------------

bool KSPlayer::setfilename(KSString value) {
    // Compared exactly: on this system names in other letters are other files.
    if (!fileName.empty() && value.view() == std::string_view(fileName)) return false;
    stop();
    fileName.assign(value.view());
    startTime = endTime = -1;
    prepare();
    return true;
}

bool KSPlayer::settimeprop(KSExecContext& ep, bool start) {
    if (ep.gettext().empty()) {
        startTime = endTime = -1;
        pushselection();
        return true;
    }
    int32_t t;
    if (!ep.getint4(t, 0, 0, EE_OBJECT_NUMBER)) return false;
    if (start) {
        startTime = t;
        if (endTime == -1) endTime = int32_t(getduration());
        if (endTime < startTime) endTime = startTime;
    } else {
        endTime = t;
        if (startTime == -1) startTime = 0;
        if (startTime > endTime) startTime = endTime;
    }
    pushselection();
    return true;
}

bool KSPlayer::setcallbacks(KSString value) {
    dropcallbacks();
    callbacks.assign(value.view());
    parsecallbacks();
    return true;
}

bool KSPlayer::setenabledtracks(KSString value) {
    if (!isprepared() || !movie) return true;
    std::vector<uint32_t> ids;
    KSString rest = value;
    while (rest.length) {
        const char* nl = static_cast<const char*>(std::memchr(rest.ptr, '\n', rest.length));
        KSString line(rest.ptr, nl ? uint32_t(nl - rest.ptr) : rest.length);
        uint32_t id;
        if (!line.empty()) {
            if (!ksstringtouinteger(line, id)) {
                KSeerror->add(EE_OBJECT_NUMBER, 0, 0, line);
                return false;
            }
            ids.push_back(id);
        }
        if (!nl) break;
        rest.length -= uint32_t(nl + 1 - rest.ptr);
        rest.ptr = nl + 1;
    }
    // Every id names a track before any track changes.
    for (uint32_t id : ids) {
        const auto& tracks = movie->tracks();
        if (std::none_of(tracks.begin(), tracks.end(), [id](const KSMediaTrack& t) { return t.id == id; })) {
            KSeerror->add(EE_OBJECT_NUMBER, 0, 0, KSString(std::to_string(id)));
            return false;
        }
    }
    const std::vector<KSMediaTrack> tracks = movie->tracks();
    for (const KSMediaTrack& t : tracks) movie->enabletrack(t.id, false);
    for (uint32_t id : ids) movie->enabletrack(id, true);
    movierect();
    return true;
}

bool KSPlayer::setpausedprop(KSString value) {
    const bool pause = value.equalsnocase(KSString("true"));
    if (!pause) prepare();
    playpause(pause);
    return true;
}

bool KSPlayer::setcontrollerprop(KSExecContext& ep) {
    bool on;
    if (!ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
    if (on == getflag(F_P_SHOW_CONTROLLER)) return true;
    setflag(on, F_P_SHOW_CONTROLLER);
    const KSRectangle old = rect;
    const bool picture = naturalwidth && naturalheight;
    if (picture || !isprepared()) {
        KSRectangle r = rect;
        const bool show = on && (flags & F_VISIBLE);
        const int32_t h = int32_t(r.height) + (show ? CONTROLLER_STRIP : -int32_t(CONTROLLER_STRIP));
        r.height = uint16_t(std::clamp(h, 1, 65535));
        setrect(r);
    }
    if (opened) redraw(ksunionrect(old, rect));
    return true;
}

bool KSPlayer::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                       bool effective) {
    bool redrawit = true;
    bool b;
    switch (which) {
    case P_FILE_NAME:
        if (!setfilename(ep.gettext())) return true;
        redrawit = true;
        break;
    case P_PLAY_LOUDNESS: {
        uint16_t v;
        if (!ep.getuint2(v, 0, 0, EE_OBJECT_NUMBER)) return false;
        setloudness(v);
        redrawit = false;
        break;
    }
    case P_ALWAYS_BUFFER:
    case P_DONT_REFRESH:
    case P_LOOPING:
    case P_PLAY_SELECTION:
    case P_SHOW_SELECTION:
    case P_SHOW_BADGE: {
        if (which == P_SHOW_BADGE && (flags & F_P_ALWAYS_BUFFER)) return true;
        if (!ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN)) return false;
        const uint32_t bit = which == P_ALWAYS_BUFFER  ? F_P_ALWAYS_BUFFER
                             : which == P_DONT_REFRESH ? F_P_DONT_REFRESH
                             : which == P_LOOPING      ? F_P_LOOPING
                             : which == P_PLAY_SELECTION ? F_P_PLAY_SELECTION
                             : which == P_SHOW_SELECTION ? F_P_SHOW_SELECTION
                                                         : F_P_SHOW_BADGE;
        const bool changed = b != getflag(bit);
        setflag(b, bit);
        if (!changed) return true;
        if (movie && which == P_LOOPING) movie->setlooping(b);
        if (movie && which == P_PLAY_SELECTION) movie->setplayselection(b);
        redrawit = which != P_DONT_REFRESH;
        break;
    }
    case P_SHOW_CONTROLLER: return setcontrollerprop(ep);
    case P_CALLBACKS:
        setcallbacks(ep.gettext());
        redrawit = false;
        break;
    case P_CURRENT_TIME: {
        int32_t t;
        if (!ep.getint4(t, 0, 0, EE_OBJECT_NUMBER)) return false;
        currenttime = uint32_t(std::max(t, 0));
        if (movie) {
            movie->settime(t);
            currenttime = uint32_t(movie->gettime());
        }
        redrawit = false;
        break;
    }
    case P_PLAY_RATE: {
        double r;
        if (!ep.getreal8(r, 0, 0, EE_OBJECT_NUMBER)) return false;
        playRate = r;
        if (movie && movie->isplaying()) movie->setrate(r);
        // Rate 0 is a pause; any other rate takes the paused mark away
        // (play starts at the next resume or already runs).
        if (r == 0) {
            if (movie) movie->setrate(0);
            state |= CS_P_PAUSED;
        } else {
            state &= ~CS_P_PAUSED;
            if (movie && !movie->isplaying()) movie->setrate(r);
        }
        redrawit = false;
        break;
    }
    case P_START_TIME:
    case P_END_TIME:
        if (!settimeprop(ep, which == P_START_TIME)) return false;
        redrawit = false;
        break;
    case P_PAUSED:
        setpausedprop(ep.gettext());
        redrawit = false;
        break;
    case P_MOVIE_CONTROLLER_ID: {
        stop();
        // No controller made outside a player can be taken over: every
        // value is refused.
        KSeerror->add(EE_OBJECT_NUMBER, 0, 0, ep.gettext());
        return false;
    }
    case P_ENABLED_TRACKS:
        if (!setenabledtracks(ep.gettext())) return false;
        break;
    case P_CURRENT_NODE: {
        uint16_t n;
        if (!ep.getuint2(n, 0, 0, EE_OBJECT_NUMBER)) return false;
        // There is no panorama to move in.
        KSeerror->add(EE_OBJECT_NUMBER, 0, 0, ep.gettext());
        return false;
    }
    case P_ZOOM:
    case P_TILT:
    case P_PAN: {
        double v;
        if (!ep.getreal8(v, 0, 0, EE_OBJECT_NUMBER)) return false;
        redrawit = false;
        break;
    }
    case P_TRAVERSAL_ON:
        return KSControl::setprop(partid, which, ep, pname, key, effective);
    case P_BORDER_WIDTH:
    case P_SHOW_BORDER:
        if (!KSControl::setprop(partid, which, ep, pname, key, effective)) return false;
        setrect(rect);
        break;
    case P_VISIBLE:
    case P_INVISIBLE: {
        const uint32_t before = flags;
        if (!KSControl::setprop(partid, which, ep, pname, key, effective)) return false;
        if (before != flags && !(flags & F_VISIBLE)) stop();
        return true;
    }
    default: return KSControl::setprop(partid, which, ep, pname, key, effective);
    }
    if (redrawit && opened && (flags & F_VISIBLE)) redraw(rect);
    return true;
}

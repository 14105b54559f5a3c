// The script properties of a player.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "object/enginestate.h"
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

// ---- the rows' functions ------------------------------------------------------------------

// The functions of the player's rows.
struct KSPlayerProps {
    // What a write changed shows on an open, visible player.
    static void shown(KSPlayer& p) {
        if (p.opened && (p.flags & F_VISIBLE)) p.redraw(p.rect);
    }
    static bool open(const KSPlayer& p) { return p.isprepared() && p.movie; }

    static bool getfilename(KSPlayer& p, KSPropCall& c) {
        c.ep.copysvalue(KSString(p.fileName));
        return true;
    }
    static bool setfilename(KSPlayer& p, KSPropCall& c) {
        KSString value = c.ep.gettext();
        // A movie is a file (or a URL) read: not with file access disabled.
        if (KSnofiles && value.length != 0) {
            KSeerror->add(EE_SECURE_MODE, 0, 0, value);
            return false;
        }
        // Compared exactly: on this system names in other letters are other files.
        if (!p.fileName.empty() && value.view() == std::string_view(p.fileName)) return true;
        p.stop();
        p.fileName.assign(value.view());
        p.startTime = p.endTime = -1;
        p.prepare();
        shown(p);
        return true;
    }

    // An open movie's own loudness, in percent: the loudness set, while the
    // movie's volume (0 to 255) is the one it gave, so that a value set
    // reads back as set.
    static bool getloudness(KSPlayer& p, KSPropCall& c) {
        uint32_t level = p.playLoudness;
        if (open(p)) {
            const uint32_t volume = p.movie->getvolume();
            if (volume != KSPlayer::volumeof(p.playLoudness)) level = volume * 100 / 255;
        }
        c.ep.setuint(level);
        return true;
    }
    // An unsigned 16-bit number, above 100 taken as 100; any other is
    // refused and the loudness kept.
    static bool setloudness(KSPlayer& p, KSPropCall& c) {
        uint16_t v;
        if (!c.ep.getuint2within(v, 0, 0, EE_OBJECT_NUMBER)) return false;
        p.setloudness(v);
        return true;
    }

    // A badge is never shown over a buffered picture: the write is dropped.
    static bool getbadge(KSPlayer& p, KSPropCall& c) {
        c.ep.setboolean(p.flags & F_P_SHOW_BADGE);
        return true;
    }
    static bool setbadge(KSPlayer& p, KSPropCall& c) {
        if (p.flags & F_P_ALWAYS_BUFFER) return true;
        bool on;
        if (!c.ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
        if (on == p.getflag(F_P_SHOW_BADGE)) return true;
        p.setflag(on, F_P_SHOW_BADGE);
        shown(p);
        return true;
    }

    // The controller strip is added to or taken from the rectangle of a
    // picture (or of a player not prepared yet).
    static bool getcontroller(KSPlayer& p, KSPropCall& c) {
        c.ep.setboolean(p.flags & F_P_SHOW_CONTROLLER);
        return true;
    }
    static bool setcontroller(KSPlayer& p, KSPropCall& c) {
        bool on;
        if (!c.ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
        if (on == p.getflag(F_P_SHOW_CONTROLLER)) return true;
        p.setflag(on, F_P_SHOW_CONTROLLER);
        const KSRectangle old = p.rect;
        if (p.haspicture() || !p.isprepared()) {
            KSRectangle r = p.rect;
            const bool show = on && (p.flags & F_VISIBLE);
            const int32_t h = int32_t(r.height) + (show ? CONTROLLER_STRIP : -int32_t(CONTROLLER_STRIP));
            r.height = uint16_t(std::clamp(h, 1, 65535));
            p.setrect(r);
        }
        if (p.opened) p.redraw(ksunionrect(old, p.rect));
        return true;
    }

    static bool getcallbacks(KSPlayer& p, KSPropCall& c) {
        c.ep.copysvalue(KSString(p.callbacks));
        return true;
    }
    static bool setcallbacks(KSPlayer& p, KSPropCall& c) {
        p.dropcallbacks();
        p.callbacks.assign(c.ep.gettext().view());
        p.parsecallbacks();
        return true;
    }

    static bool getcurrenttime(KSPlayer& p, KSPropCall& c) {
        c.ep.setuint(p.getcurrenttime());
        return true;
    }
    static bool setcurrenttime(KSPlayer& p, KSPropCall& c) {
        // A signed 32-bit integer: one past it is refused, not cut.
        int64_t whole;
        if (!c.ep.getwithin(whole, INT32_MIN, INT32_MAX, 0, 0, EE_OBJECT_NUMBER)) return false;
        int32_t t = int32_t(whole);
        p.currenttime = uint32_t(std::max(t, 0));
        if (p.movie) {
            p.movie->settime(t);
            p.currenttime = uint32_t(p.movie->gettime());
        }
        return true;
    }

    // The duration and the time scale read 0 without an open movie; the
    // process error number then says why.
    static bool getmovietime(KSPlayer& p, KSPropCall& c) {
        if (!open(p)) {
            errno = INVALID_MOVIE_ERROR;
            c.ep.setuint(0);
            return true;
        }
        c.ep.setuint(c.which == P_DURATION ? p.getduration() : p.gettimescale());
        return true;
    }

    static bool getplayrate(KSPlayer& p, KSPropCall& c) {
        c.ep.setvalue(c.ep.numbertext(p.playRate));
        return true;
    }
    static bool setplayrate(KSPlayer& p, KSPropCall& c) {
        double r;
        if (!c.ep.getreal8(r, 0, 0, EE_OBJECT_NUMBER)) return false;
        p.playRate = r;
        KSMediaMovie* m = p.movie.get();
        if (m && m->isplaying()) m->setrate(r);
        // Rate 0 is a pause; any other rate takes the paused mark away
        // (play starts at the next resume or already runs).
        if (r == 0) {
            if (m) m->setrate(0);
            p.state |= CS_P_PAUSED;
        } else {
            p.state &= ~CS_P_PAUSED;
            if (m && !m->isplaying()) m->setrate(r);
        }
        return true;
    }

    // The selection: empty while none is set.
    static bool getselectiontime(KSPlayer& p, KSPropCall& c) {
        const int32_t t = c.which == P_START_TIME ? p.startTime : p.endTime;
        if (t == -1) c.ep.clear();
        else c.ep.setint(t);
        return true;
    }
    // Empty clears both ends; one end set alone keeps the other on its side.
    static bool setselectiontime(KSPlayer& p, KSPropCall& c) {
        if (c.ep.gettext().empty()) {
            p.startTime = p.endTime = -1;
            p.pushselection();
            return true;
        }
        int64_t whole;
        if (!c.ep.getwithin(whole, INT32_MIN, INT32_MAX, 0, 0, EE_OBJECT_NUMBER)) return false;
        int32_t t = int32_t(whole);
        if (c.which == P_START_TIME) {
            p.startTime = t;
            if (p.endTime == -1) p.endTime = int32_t(p.getduration());
            if (p.endTime < p.startTime) p.endTime = p.startTime;
        } else {
            p.endTime = t;
            if (p.startTime == -1) p.startTime = 0;
            if (p.startTime > p.endTime) p.startTime = p.endTime;
        }
        p.pushselection();
        return true;
    }

    static bool getpaused(KSPlayer& p, KSPropCall& c) {
        c.ep.setboolean(!(open(p) && p.movie->isplaying()));
        return true;
    }
    static bool setpaused(KSPlayer& p, KSPropCall& c) {
        const bool pause = c.ep.gettext().equalsnocase(KSString("true"));
        if (!pause) p.prepare();
        p.playpause(pause);
        return true;
    }

    // No movie controllers exist outside the players: none has a handle,
    // and none made elsewhere can be taken over (every value is refused).
    static bool getcontrollerid(KSPlayer&, KSPropCall& c) {
        c.ep.setuint(0);
        return true;
    }
    static bool setcontrollerid(KSPlayer& p, KSPropCall& c) {
        p.stop();
        KSeerror->add(EE_OBJECT_NUMBER, 0, 0, c.ep.gettext());
        return false;
    }

    static bool gettrackcount(KSPlayer& p, KSPropCall& c) {
        c.ep.setuint(open(p) ? uint32_t(p.movie->tracks().size()) : 0);
        return true;
    }
    // The tracks, a line each: every one with its handler, offset and
    // duration, or the ids of the enabled ones.
    static bool gettrackrows(KSPlayer& p, KSPropCall& c) {
        const bool enabledonly = c.which == P_ENABLED_TRACKS;
        std::string out;
        if (open(p))
            for (const KSMediaTrack& t : p.movie->tracks()) {
                if (enabledonly && !t.enabled) continue;
                if (!out.empty()) out += '\n';
                out += std::to_string(t.id);
                if (!enabledonly)
                    out += ',' + t.handler + ',' + std::to_string(t.offset) + ',' + std::to_string(t.duration);
            }
        c.ep.copysvalue(KSString(out));
        return true;
    }
    // Every line an id of a track (empty lines skipped), checked before any
    // track changes.
    static bool setenabledtracks(KSPlayer& p, KSPropCall& c) {
        if (open(p) && !enabletracks(p, c.ep.gettext())) return false;
        shown(p);
        return true;
    }
    static bool enabletracks(KSPlayer& p, KSString value) {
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
        const std::vector<KSMediaTrack> tracks = p.movie->tracks();
        for (uint32_t id : ids) {
            if (std::none_of(tracks.begin(), tracks.end(), [id](const KSMediaTrack& t) { return t.id == id; })) {
                KSeerror->add(EE_OBJECT_NUMBER, 0, 0, KSString(std::to_string(id)));
                return false;
            }
        }
        for (const KSMediaTrack& t : tracks) p.movie->enabletrack(t.id, false);
        for (uint32_t id : ids) p.movie->enabletrack(id, true);
        p.movierect();
        return true;
    }

    // The kinds of media among the tracks, in a fixed order.
    static bool getmediatypes(KSPlayer& p, KSPropCall& c) {
        std::string out;
        if (open(p)) {
            const std::vector<KSMediaTrack> tracks = p.movie->tracks();
            for (const char* kind : {"vide", "soun", "text"}) {
                if (std::none_of(tracks.begin(), tracks.end(),
                                 [kind](const KSMediaTrack& t) { return t.mediatype == kind; }))
                    continue;
                if (!out.empty()) out += ',';
                out += kind[0] == 'v' ? "video" : kind[0] == 's' ? "audio" : "text";
            }
        }
        c.ep.copysvalue(KSString(out));
        return true;
    }

    // Panoramas and object movies are not read by this build: no node, no
    // view, no hot spots. A node is refused (there is no panorama to move
    // in); a view is taken as a number and dropped.
    static bool getnone(KSPlayer&, KSPropCall& c) {
        c.ep.clear();
        return true;
    }
    static bool getnode(KSPlayer&, KSPropCall& c) {
        c.ep.setuint(0);
        return true;
    }
    static bool setnode(KSPlayer&, KSPropCall& c) {
        uint16_t n;
        if (!c.ep.getuint2(n, 0, 0, EE_OBJECT_NUMBER)) return false;
        KSeerror->add(EE_OBJECT_NUMBER, 0, 0, c.ep.gettext());
        return false;
    }
    static bool getview(KSPlayer&, KSPropCall& c) {
        c.ep.setvalue(c.ep.numbertext(0));
        return true;
    }
    static bool setview(KSPlayer&, KSPropCall& c) {
        double v;
        return c.ep.getreal8(v, 0, 0, EE_OBJECT_NUMBER);
    }

    // The size of the movie's own picture.
    static bool getformattedsize(KSPlayer& p, KSPropCall& c) {
        c.ep.setuint(c.which == P_FORMATTED_WIDTH ? p.naturalwidth : p.naturalheight);
        return true;
    }

    // The border takes room from the picture: the rectangle is laid out
    // again.
    static bool setframe(KSPlayer& p, KSPropCall& c) {
        if (!p.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        p.setrect(p.rect);
        shown(p);
        return true;
    }
    // A player hidden stops.
    static bool setvisible(KSPlayer& p, KSPropCall& c) {
        const uint32_t before = p.flags;
        if (!p.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        if (before != p.flags && !(p.flags & F_VISIBLE)) p.stop();
        return true;
    }
};

// ---- the rows -----------------------------------------------------------------------------

const KSPropertyTable<KSPropRow<KSPlayer>>& KSPlayer::proprows() {
    using R = KSPropRow<KSPlayer>;
    using P = KSPlayerProps;
    // A changed flag shows on an open, visible player; looping and playing
    // the selection go to the open movie as well.
    constexpr R::Written shown = [](KSPlayer& p, bool changed) {
        if (changed) P::shown(p);
    };
    constexpr R::Written loopingwritten = [](KSPlayer& p, bool changed) {
        if (!changed) return;
        if (p.movie) p.movie->setlooping(p.getflag(F_P_LOOPING));
        P::shown(p);
    };
    constexpr R::Written selectionwritten = [](KSPlayer& p, bool changed) {
        if (!changed) return;
        if (p.movie) p.movie->setplayselection(p.getflag(F_P_PLAY_SELECTION));
        P::shown(p);
    };
    static constexpr R rows[] = {
        R::flag(P_DONT_REFRESH, F_P_DONT_REFRESH).with(PO_NO_REDRAW),
        R::call(P_DURATION, P::getmovietime),
        R::call(P_TIME_SCALE, P::getmovietime),
        R::call(P_CURRENT_TIME, P::getcurrenttime, P::setcurrenttime),
        R::call(P_PLAY_LOUDNESS, P::getloudness, P::setloudness),
        R::call(P_PAUSED, P::getpaused, P::setpaused),
        R::call(P_MOVIE_CONTROLLER_ID, P::getcontrollerid, P::setcontrollerid),
        R::call(P_TRACK_COUNT, P::gettrackcount),
        R::call(P_TRACKS, P::gettrackrows),
        R::call(P_ENABLED_TRACKS, P::gettrackrows, P::setenabledtracks),
        R::call(P_MEDIA_TYPES, P::getmediatypes),
        R::call(P_CURRENT_NODE, P::getnode, P::setnode),
        R::call(P_ZOOM, P::getview, P::setview),
        R::call(P_TILT, P::getview, P::setview),
        R::call(P_PAN, P::getview, P::setview),
        R::call(P_NODES, P::getnone),
        R::call(P_CONSTRAINTS, P::getnone),
        R::call(P_HOT_SPOTS, P::getnone),
        R::call(P_FORMATTED_WIDTH, P::getformattedsize),
        R::call(P_FORMATTED_HEIGHT, P::getformattedsize),
        R::call(P_INVISIBLE, nullptr, P::setvisible),
        // Listed; answered by the bases where no functions are named.
        R::inherited(P_ALT_ID, "altId"),
        R::flag(P_ALWAYS_BUFFER, F_P_ALWAYS_BUFFER).then(shown).named("alwaysBuffer"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::call(P_BORDER_WIDTH, nullptr, P::setframe).named("borderWidth"),
        R::call(P_CALLBACKS, P::getcallbacks, P::setcallbacks).named("callbacks"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_DISABLED, "disabled"),
        R::call(P_END_TIME, P::getselectiontime, P::setselectiontime).named("endTime"),
        R::call(P_FILE_NAME, P::getfilename, P::setfilename).named("fileName"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::flag(P_LOOPING, F_P_LOOPING).then(loopingwritten).named("looping"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_PATTERNS, "patterns"),
        R::call(P_PLAY_RATE, P::getplayrate, P::setplayrate).named("playRate"),
        R::flag(P_PLAY_SELECTION, F_P_PLAY_SELECTION).then(selectionwritten).named("playSelection"),
        R::inherited(P_RECT, "rect"),
        R::call(P_SHOW_BADGE, P::getbadge, P::setbadge).named("showBadge"),
        R::call(P_SHOW_BORDER, nullptr, P::setframe).named("showBorder"),
        R::call(P_SHOW_CONTROLLER, P::getcontroller, P::setcontroller).named("showController"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::flag(P_SHOW_SELECTION, F_P_SHOW_SELECTION).then(shown).named("showSelection"),
        R::call(P_START_TIME, P::getselectiontime, P::setselectiontime).named("startTime"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::call(P_VISIBLE, nullptr, P::setvisible).named("visible"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSPlayer::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSPlayer::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSPlayer>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

bool KSPlayer::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                       bool effective) {
    if (const KSPropRow<KSPlayer>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, pname, key, effective);
}

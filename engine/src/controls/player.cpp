/*
 * Implements a control that plays a movie or sound through KSmediaservices: its record, opening
 * and closing the movie, playback, timed callbacks, drawing and input. prepare() opens the movie
 * and enters the player in KSplayers; stop() undoes both. While that list is not empty, a timer
 * message to KStemplateplayer runs idleall(), which gives each listed player its idle() step and
 * queues the next message. Playback state lives in the CS_P_ bits of state, and handlers may stop
 * or delete players at many points, so the order of steps matters. Temporary players, set up by
 * setupclip(), retire themselves in stop().
 */
#include "os/paths.h"
#include "player.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "object/card.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/stream.h"
#include "object/templates.h"
#include "script/handler.h"
#include "script/pathservices.h"
#include "script/result.h"
#include "script/textconvert.h"
#include "script/variable.h"

// Becomes 1 once a player has got through initmedia(); kdown() polls the time only in that state.
uint8_t KSqtstate = 0;
// The players with a prepared movie, the latest in front. The list does not own them: stop() takes
// each one out, and the destructor calls stop().
std::vector<KSPlayer*> KSplayers;

namespace {

// The engine timer names: the player's poll, and the shared idle step
// carried by the template player.
constexpr const char* POLL_MESSAGE = "internal";
constexpr const char* IDLE_MESSAGE = "internal2";

constexpr uint16_t DEFAULT_SIDE = 128;
// The stored rate: a fraction of ten in 31 bits.
constexpr double RATE_UNITS = 2147483647.0;
constexpr double RATE_RANGE = 10.0;

// A control without a stack counts as being under the browse tool.
uint32_t toolof(KSControl* c) {
    KSStack* s = c->getstack();
    return s ? s->gettool(c) : uint32_t(TOOL_BROWSE);
}

// The media layer needs no start-up here; dontUseQT keeps players from
// opening movies at all.
bool initmedia() {
    if (KSdontuseqt) return false;
    KSqtstate = 1;
    return true;
}

// A name with one of these prefixes, in these letters, is a URL; in any
// other letters it is a path.
bool isurl(const std::string& name) {
    for (const char* prefix : {"http:", "https:", "ftp:", "file:", "rtsp:"})
        if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
    return false;
}

// How long a URL may take to answer: the socket timeout interval.
uint32_t urltimeout() {
    // Seconds become milliseconds: 5 gives 5000 and 0 is raised to 1. A value that is not finite
    // gives 10000, and the upper limit is one hour. The clamp also keeps the cast to uint32_t in
    // range.
    const double ms = std::isfinite(KSsockettimeout) ? KSsockettimeout * 1000 : 10000;
    return uint32_t(std::clamp(ms, 1.0, 3600000.0));
}

// The step is addressed to the template player, not to the one playing, so a single chain of
// messages serves all players and outlives each of them.
void queueidle(uint32_t delay) {
    if (KSscreen && KStemplateplayer) KSscreen->addmessage(KStemplateplayer, IDLE_MESSAGE, delay);
}

} // namespace

// ---- construction ---------------------------------------------------------------------

KSPlayer::KSPlayer() {
    rect.width = rect.height = DEFAULT_SIDE;
    flags |= F_TRAVERSAL_ON;
}

// The copy takes the settings but not the open movie, nor deletefile, which would have two players
// remove the same file.
KSPlayer::KSPlayer(const KSPlayer& o)
    : KSControl(o),
      fileName(o.fileName),
      playRate(o.playRate),
      startTime(o.startTime),
      endTime(o.endTime),
      callbacks(o.callbacks),
      playLoudness(o.playLoudness),
      currenttime(o.currenttime) {
    // With CS_P_PREPARED left set, prepare() on the copy would return at once and its movie would
    // never be opened.
    state &= ~(uint32_t(CS_P_PREPARED) | CS_P_PAUSED | CS_P_CLOSING);
}

KSPlayer::~KSPlayer() {
    // Never deletes itself from here: a temporary player is being deleted.
    temporary = false;
    // With temporary cleared above, stop() takes the ordinary path and does not hand this object
    // to ksholddeleted().
    stop();
    // A player that never opened its movie still owns its temporary file.
    removefile();
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
}

void KSPlayer::removefile() {
    if (!deletefile) return;
    // Cleared before the removal, so that the calls from openmovie(), stop() and the destructor
    // remove the file once at most.
    deletefile = false;
    std::string path;
    if (!KSOS::syspath(fileName, path)) path = fileName;
    std::remove(path.c_str());
}

KSControl* KSPlayer::clone(KSObject* owner, uint32_t attachhow) {
    auto* p = new KSPlayer(*this);
    if (owner) p->setparent(owner);
    if (attachhow) p->attach(attachhow);
    return p;
}

// Turns the player into a temporary clip. From here on save() writes no player record for it, and
// stop() detaches it and has it deleted. With del set, the file goes too once the movie is closed
// or fails to open.
void KSPlayer::setupclip(KSString n, const std::string& file, bool del) {
    setname(n);
    fileName = file;
    deletefile = del;
    temporary = true;
}

KSRectangle KSPlayer::getinnerrect() const {
    if (flags & F_SHOW_BORDER) return ksreducerect(rect, borderwidth);
    return rect;
}

// ---- the record -----------------------------------------------------------------------

KSIOStatus KSPlayer::save(KSStream& s) {
    // A temporary player leaves out the tag and its own fields; only the property sets are
    // written.
    if (temporary) return savepropsets(s);
    TRY(KSIO::write_uint1(TAG_PLAYER, s));
    TRY(KSObject::save(s));
    if (fileName.empty()) TRY(KSIO::write_string(nullptr, 0, s, 2));
    else TRY(KSIO::write_string(fileName.data(), uint32_t(fileName.size()), s, 2));
    TRY(KSIO::write_uint4(uint32_t(startTime), s));
    TRY(KSIO::write_uint4(uint32_t(endTime), s));
    // The clamp keeps the scaled value within 31 bits: 10 becomes 2147483647, and 1 becomes
    // 214748364 after truncation, which load() turns back into very slightly less than 1.
    const double r = std::clamp(playRate, -RATE_RANGE, RATE_RANGE);
    TRY(KSIO::write_int4(int32_t(std::trunc(r / RATE_RANGE * RATE_UNITS)), s));
    if (callbacks.empty()) TRY(KSIO::write_string(nullptr, 0, s, 2));
    else TRY(KSIO::write_string(callbacks.data(), uint32_t(callbacks.size()), s, 2));
    return savepropsets(s);
}

// Reads the fields in the order in which save() writes them after the tag, so the two must change
// together. A failure part way leaves the earlier fields already replaced.
KSIOStatus KSPlayer::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    std::optional<std::string> text;
    TRY(KSIO::read_string(text, s, 2));
    fileName = text.value_or(std::string());
    uint32_t u;
    TRY(KSIO::read_uint4(u, s));
    // The cast brings back negative values: -1, which marks a time that is not set, is stored as
    // 0xFFFFFFFF.
    startTime = int32_t(u);
    TRY(KSIO::read_uint4(u, s));
    endTime = int32_t(u);
    int32_t r;
    TRY(KSIO::read_int4(r, s));
    playRate = double(r) * RATE_RANGE / RATE_UNITS;
    TRY(KSIO::read_string(text, s, 2));
    callbacks = text.value_or(std::string());
    return loadpropsets(s);
}

// ---- opening and closing the movie ----------------------------------------------------

bool KSPlayer::prepare() {
    // An empty file name counts as success although nothing is opened, which is why play() asks
    // isprepared() again after this call.
    if (isprepared() || fileName.empty()) return true;
    if (!opened) return false;
    if (!initmedia() || !openmovie()) return false;
    // A movie starts out paused; playpause(false) is what sets it running.
    state |= CS_P_PREPARED | CS_P_PAUSED;
    // Only the first player in the list starts the idle chain. Later ones join the chain already
    // running, as a second start would double the steps.
    const bool first = KSplayers.empty();
    KSplayers.insert(KSplayers.begin(), this);
    if (first) queueidle(0);
    return true;
}

bool KSPlayer::openmovie() {
    // A stack's player reads nothing with file access disabled.
    if (KSnofiles) {
        kssetresult("could not open movie file");
        return false;
    }
    if (isurl(fileName)) {
        movie = KSmediaservices.openurl ? KSmediaservices.openurl(fileName, urltimeout()) : nullptr;
        if (!movie) {
            kssetresult("could not create movie reference");
            removefile();
            return false;
        }
    } else {
        std::string path;
        // A name that cannot be converted is tried as it stands.
        if (!KSOS::syspath(fileName, path)) path = fileName;
        movie = KSmediaservices.openmovie ? KSmediaservices.openmovie(path) : nullptr;
    }
    if (!movie) {
        kssetresult("could not open movie file");
        removefile();
        return false;
    }
    // Set here already, not just in prepare(), because parsecallbacks() below does nothing on a
    // player that is not prepared.
    state |= CS_P_PREPARED;
    movierect();
    // currenttime is unsigned and the movie's time signed, so larger values are held at 0x7FFFFFFF
    // instead of turning negative.
    movie->settime(int32_t(std::min<uint32_t>(currenttime, 0x7FFFFFFF)));
    movie->setlooping(flags & F_P_LOOPING);
    pushselection();
    movie->setplayselection(flags & F_P_PLAY_SELECTION);
    setloudness(playLoudness);
    dropcallbacks();
    parsecallbacks();
    kssetresult("");
    return true;
}

// Fits the player to the movie's natural size times scale, keeping its centre. For x 100, width
// 128 and a movie 320 wide at scale 1, x becomes 100 + (128 - 320) / 2 = 4 and the width 320. With
// F_LOCK_LOCATION only the natural size is noted and the rectangle stays.
void KSPlayer::movierect() {
    naturalwidth = movie ? movie->naturalwidth() : 0;
    naturalheight = movie ? movie->naturalheight() : 0;
    if (flags & F_LOCK_LOCATION) return;
    KSRectangle r = rect;
    const bool picture = naturalwidth && naturalheight;
    if (picture) {
        const int32_t w = int32_t(naturalwidth * scale);
        int32_t h = int32_t(naturalheight * scale);
        if (flags & F_P_SHOW_CONTROLLER) h += CONTROLLER_STRIP;
        r.x = int16_t(rect.x + (int32_t(rect.width) - w) / 2);
        r.y = int16_t(rect.y + (int32_t(rect.height) - h) / 2);
        r.width = uint16_t(std::clamp(w, 1, 65535));
        r.height = uint16_t(std::clamp(h, 1, 65535));
        // A negative border width makes ksreducerect() grow the rectangle, so the border lies
        // outside the picture.
        if (flags & F_SHOW_BORDER) r = ksreducerect(r, -int32_t(borderwidth));
    } else {
        // No picture: the controller strip alone.
        r.height = CONTROLLER_STRIP;
    }
    if (r == rect) return;
    const KSRectangle old = rect;
    rect = r;
    // The union covers the place the player has left as well as the new one.
    if (opened && !resizeparent()) redraw(ksunionrect(old, rect));
}

// Times 600 and 1500 give a selection that begins at 600 and is 900 long. If either time is -1 the
// selection is empty, beginning at 0.
void KSPlayer::pushselection() {
    if (!movie) return;
    int32_t begin = 0, length = 0;
    if (startTime != -1 && endTime != -1) {
        begin = startTime;
        length = endTime - startTime;
    }
    movie->setselection(begin, length);
}

bool KSPlayer::playpause(bool pause) {
    if (!isprepared() || !movie) return false;
    // Already in the wanted state: no message goes out. It also means that the flip at the end
    // always ends up in the state asked for.
    if (getstate(CS_P_PAUSED) == pause) return true;
    if (pause) {
        movie->setrate(0);
        post("playPaused");
    } else {
        movie->setrate(playRate);
        // At rate 0 nothing runs, so the player stays marked as paused and no playStarted is
        // posted.
        if (playRate == 0) return false;
        // The callbacks that went off come round again.
        for (Callback& c : entries)
            if (!c.handle) c.handle = movie->addcallback(c.time);
        post("playStarted");
        // An idle step without delay, so that the start does not have to wait for a step queued at
        // the slower idle rate.
        queueidle(0);
    }
    state ^= CS_P_PAUSED;
    return true;
}

bool KSPlayer::play() {
    if (!prepare() || !isprepared()) return false;
    return playpause(false);
}

void KSPlayer::closemovie(bool& stoppedbeforeend) {
    // The callbacks go first, since taking them off needs the movie still to be there.
    dropcallbacks();
    // Read before the rate is set to 0; afterwards a movie that was running could no longer be
    // told from one that had ended.
    stoppedbeforeend = movie && movie->isplaying();
    if (movie) movie->setrate(0);
    movie.reset();
}

bool KSPlayer::stop() {
    naturalwidth = naturalheight = 0;
    if (!isprepared()) return false;
    // The bits are cleared before anything else happens, so a handler that calls stop() again
    // during this one gets false and does not close the movie twice.
    state &= ~(uint32_t(CS_P_PREPARED) | CS_P_PAUSED);
    currenttime = 0;
    bool beforeend = false;
    closemovie(beforeend);
    // The file is removed only after closemovie() has let go of the movie that reads from it.
    removefile();
    // Leaving the list is also what tells a running idleall() to pass over this player.
    KSplayers.erase(std::remove(KSplayers.begin(), KSplayers.end(), this), KSplayers.end());
    if (KSscreen) KSscreen->cancelmessage(this, POLL_MESSAGE);
    if (temporary) {
        // One whose card went first has nobody left to tell.
        KSCard* card = parent ? getcard() : nullptr;
        if (beforeend && card) card->message_with("playStopped", getname());
        // The temporary player is nobody's child: it goes once the event is
        // over, and its card may go before it.
        parent = nullptr;
        kspathchanged();
        if (KSscreen) KSscreen->cancelmessage(this, nullptr);
        ksholddeleted(this);
        return true;
    }
    if (beforeend) message_with("playStopped", getname());
    if (!(flags & F_P_DONT_REFRESH)) redrawall();
    return true;
}

void KSPlayer::stepforward() { step(true); }

void KSPlayer::stepback() { step(false); }

// Stepping always leaves the movie paused, without posting playPaused. poll() then reports the new
// time at once instead of leaving it to a later poll.
void KSPlayer::step(bool forward) {
    if (!isprepared() || !movie) return;
    movie->setrate(0);
    state |= CS_P_PAUSED;
    if (!movie->step(forward)) {
        // One tenth of a second: the step of a movie without pictures.
        const int32_t d = int32_t(movie->timescale() / 10);
        // With a time scale of 600 units a second, this moves the time by 60 units.
        movie->settime(movie->gettime() + (forward ? d : -d));
    }
    poll();
    redrawpicture();
}

void KSPlayer::redrawall() {
    if (opened) redraw(rect);
}

// Values above 100 are cut to 100. Without a movie the value is just kept, and openmovie() passes
// it on later.
void KSPlayer::setloudness(uint16_t v) {
    playLoudness = std::min<uint16_t>(v, 100);
    if (movie) movie->setvolume(volumeof(playLoudness));
}

// Without an open movie this is the last stored time, at which openmovie() will start.
uint32_t KSPlayer::getcurrenttime() const {
    if (isprepared() && movie) return uint32_t(movie->gettime());
    return currenttime;
}

uint32_t KSPlayer::getduration() const { return movie ? uint32_t(movie->duration()) : 0; }
uint32_t KSPlayer::gettimescale() const { return movie ? movie->timescale() : 0; }

// ---- callbacks --------------------------------------------------------------------------

void KSPlayer::dropcallbacks() {
    // A handle of 0 marks a callback that has gone off and is no longer registered with the movie.
    for (Callback& c : entries)
        if (movie && c.handle) movie->removecallback(c.handle);
    entries.clear();
}

// Reads one callback per line, as time, comma, message and an optional parameter. "600,showNext
// fast" sends showNext with "fast" at time 600; "600,showNext" sends it with the time text "600"
// as its parameter.
bool KSPlayer::parsecallbacks() {
    if (!isprepared() || !movie) return true;
    size_t pos = 0;
    while (pos < callbacks.size()) {
        size_t end = callbacks.find('\n', pos);
        if (end == std::string::npos) end = callbacks.size();
        const std::string line = callbacks.substr(pos, end - pos);
        pos = end + 1;
        const size_t comma = line.find(',');
        // A line without a comma, an empty one included, ends the reading. The callbacks from the
        // lines before it stay in force.
        if (comma == std::string::npos) return false;
        Callback c;
        const std::string timetext = line.substr(0, comma);
        // Text that does not begin with a number gives time 0.
        c.time = int32_t(std::strtol(timetext.c_str(), nullptr, 10));
        size_t m = comma + 1;
        while (m < line.size() && (line[m] == ' ' || line[m] == '\t')) m++;
        const size_t blank = line.find(' ', m);
        if (blank == std::string::npos) {
            c.message = line.substr(m);
            c.param = timetext;
        } else {
            c.message = line.substr(m, blank - m);
            c.param = line.substr(blank + 1);
        }
        c.handle = movie->addcallback(c.time);
        entries.push_back(std::move(c));
    }
    return true;
}

// ---- the clock and the messages ------------------------------------------------------

void KSPlayer::post(const char* message, const std::string& param) {
    if (!KSscreen) return;
    KSscreen->delaymessage(this, ksstrdup(message), param.empty() ? nullptr : param.c_str());
}

void KSPlayer::poll() {
    if (!isprepared() || !movie) return;
    const uint32_t t = uint32_t(movie->gettime());
    if (t != currenttime) {
        // Stored before the message goes out, and also while messages are off, so that turning
        // them on again does not report an old change.
        currenttime = t;
        if (!getstate(CS_NO_MESSAGES)) message_with("currentTimeChanged", double(t));
    }
}

void KSPlayer::idle() {
    if (!movie) return;
    KSMediaEvents events;
    movie->idle(events);
    // A new picture arrived: the picture area shows it.
    KSMediaFrame f;
    // shownframe is set by drawpicture() after a picture has been drawn, so a picture with the
    // same serial is not drawn again.
    if (movie->frame(f) && f.serial != shownframe) redrawpicture();
    for (uint32_t handle : events.callbacks)
        for (Callback& c : entries)
            if (c.handle == handle) {
                // Posted, not sent directly, while the loop is still walking entries.
                post(c.message.c_str(), c.param);
                // Gone off: armed again when play starts or comes round.
                movie->removecallback(c.handle);
                // The zero handle lets the loops here and in playpause() find the callbacks that
                // must be armed again.
                c.handle = 0;
            }
    // After a loop or the end, the callbacks that went off are armed for the next run; those still
    // waiting keep their handles.
    if (events.looped || events.ended)
        for (Callback& c : entries)
            if (!c.handle) c.handle = movie->addcallback(c.time);
    // The pause bit makes sure the end is reported once. The posted playStopped comes back through
    // timer(), where a temporary player then closes itself.
    if (events.ended && !getstate(CS_P_PAUSED)) {
        state |= CS_P_PAUSED;
        post("playStopped");
    }
    // The thumb follows the time as the movie runs, and the glyph shows
    // play again once it stopped.
    refreshcontroller();
}

void KSPlayer::idleall() {
    // A message handler may stop or delete players: walk a copy, checking
    // each is still in the list.
    const std::vector<KSPlayer*> players = KSplayers;
    bool playing = false;
    for (KSPlayer* p : players) {
        // Compares the pointer only, so a player deleted by an earlier handler is never
        // dereferenced.
        if (std::find(KSplayers.begin(), KSplayers.end(), p) == KSplayers.end()) continue;
        p->idle();
        if (p->movie && p->movie->isplaying()) playing = true;
    }
    // With no players left the chain ends here; prepare() starts it again when the list gets its
    // first player.
    if (KSplayers.empty()) return;
    // While a movie plays, the next step follows after KSqtidlerate; with all of them at rest,
    // after the longer of the two intervals.
    if (playing) queueidle(KSqtidlerate);
    else queueidle(uint32_t(std::max<int32_t>(KSidlerate, int32_t(KSqtidlerate))));
}

void KSPlayer::timer(const char* mname, KSParameter* params) {
    if (std::strcmp(mname, "playStopped") == 0 || std::strcmp(mname, "playPaused") == 0) {
        state |= CS_P_PAUSED;
        // Both names begin with "play", so the fifth letter tells them apart: S for playStopped, P
        // for playPaused.
        if (temporary && mname[4] == 'S') {
            // Played to its end: the card that asked for the clip hears of
            // it, as it does of a clip stopped before its end.
            if (KSCard* card = getcard()) card->message_with("playStopped", getname());
            stop();
            // stop() has handed this player over for deletion, so nothing more is done with it.
            return;
        }
        KSControl::timer(mname, params);
        return;
    }
    // Only the template player runs the shared step; the same message to another player goes to
    // the base class.
    if (std::strcmp(mname, IDLE_MESSAGE) == 0 && this == KStemplateplayer) {
        idleall();
        return;
    }
    if (std::strcmp(mname, POLL_MESSAGE) == 0) {
        poll();
        return;
    }
    KSControl::timer(mname, params);
}

// ---- open, close, geometry ------------------------------------------------------------

uint32_t KSPlayer::open() {
    uint32_t n = KSControl::open();
    // With this flag the movie is opened right away; otherwise the first draw() or play() does it.
    if (flags & F_P_ALWAYS_BUFFER) prepare();
    return n;
}

void KSPlayer::close() {
    KSControl::close();
    if (!opened) {
        // The bit keeps draw() from calling prepare() while the movie is being closed.
        state |= CS_P_CLOSING;
        stop();
        state &= ~CS_P_CLOSING;
    }
}

void KSPlayer::setrect(const KSRectangle& r) { rect = r; }

KSRectangle KSPlayer::picturerect() const {
    KSRectangle r = getinnerrect();
    // The controller strip takes the bottom of the inner rectangle. If there is no room for more
    // than the strip, the picture height is 0 and does not wrap around.
    if (flags & F_P_SHOW_CONTROLLER) r.height = r.height > CONTROLLER_STRIP ? uint16_t(r.height - CONTROLLER_STRIP) : 0;
    return r;
}

void KSPlayer::redrawpicture() {
    if (!opened || !(flags & F_VISIBLE)) return;
    const KSRectangle r = picturerect();
    if (r.width && r.height) redraw(r);
}

void KSPlayer::drawpicture(KSContext& dc) {
    KSMediaFrame f;
    if (!isprepared() || !movie || !KSscreen || !movie->frame(f) || !f.pixels || !f.width || !f.height) return;
    // While a visual effect runs, the movie does not draw.
    if (KSStack* s = getstack(); s && s->getstate(CS_EFFECT)) return;
    const KSRectangle area = picturerect();
    if (!area.width || !area.height) return;
    KSPixmap pm = KSscreen->createpixmap(area.width, area.height, 32);
    if (!pm) return;
    void* data = nullptr;
    uint32_t bytesperline = 0;
    // Each pixel is written as four bytes, so a row shorter than that would be overrun.
    if (KSscreen->lockpixmap(pm, data, bytesperline) && data && bytesperline >= uint32_t(area.width) * 4) {
        // The picture scaled to the area, nearest pixel; columns are found
        // once for all rows.
        std::vector<uint32_t> columns(area.width);
        // Byte offsets into a source row: with a frame 100 wide in an area 200 wide, x 150 takes
        // column 75, at offset 300. The product is formed in 64 bits so that it cannot overflow.
        for (uint32_t x = 0; x < area.width; x++) columns[x] = uint32_t(uint64_t(x) * f.width / area.width) * 4;
        for (uint32_t y = 0; y < area.height; y++) {
            const uint8_t* src = f.pixels + size_t(uint64_t(y) * f.height / area.height) * f.stride;
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + size_t(y) * bytesperline);
            for (uint32_t x = 0; x < area.width; x++) {
                const uint8_t* p = src + columns[x];
                // The source bytes lie in the order blue, green, red; the fourth is ignored and
                // the pixel made opaque.
                out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
        KSscreen->unlockpixmap(pm);
        dc.drawscaledimage(pm, pm, 0, 0, area.width, area.height, area.x, area.y, area.width, area.height, f.width,
                           f.height);
        // Noted only once the picture was really drawn, so that idle() goes on asking for a redraw
        // until then.
        shownframe = f.serial;
    }
    KSscreen->freepixmap(pm);
}

void KSPlayer::draw(KSContext* dc, const KSRectangle& dirty, bool isolated) {
    static_cast<void>(isolated);
    // Comes before the test for dc, so even a call without a context opens the movie.
    if (!getstate(CS_P_CLOSING)) prepare();
    if (!dc) return;
    const KSRectangle r = ksintersectrect(rect, dirty);
    if (r.width == 0 || r.height == 0) return;
    drawpicture(*dc);
    drawcontroller(*dc);
    if (flags & F_SHOW_BORDER) {
        if (flags & F_3D) ksdraw3d(*this, *dc, rect, 0, borderwidth);
        else ksdrawborder(*this, *dc, rect, borderwidth);
    }
    if (state & CS_SELECTED) drawselected(dc);
}

// ---- mouse and keys -------------------------------------------------------------------

bool KSPlayer::mfocus(int16_t x, int16_t y) {
    if (!(flags & F_VISIBLE) && !KSshowinvisibles) return false;
    if ((flags & F_DISABLED) && toolof(this) == TOOL_BROWSE) return false;
    // While the thumb is dragged, the player follows the pointer itself, even outside its
    // rectangle, and the base class is not asked.
    if ((state & CS_P_SEEKING) && (state & CS_MOUSE_DOWN)) {
        mx = x;
        my = y;
        controllerseek(x);
        return true;
    }
    return KSControl::mfocus(x, y);
}

void KSPlayer::munfocus() { KSControl::munfocus(); }

bool KSPlayer::mdown(uint16_t which) {
    // A second button pressed while one is down is refused, so each press is paired with one
    // mup().
    if ((state & CS_MOUSE_DOWN) || (flags & F_DISABLED)) return false;
    state |= CS_MOUSE_DOWN;
    if ((flags & F_TRAVERSAL_ON) && !(state & CS_KFOCUSED)) {
        if (KSCard* c = getcard()) c->kfocusset(this);
    }
    const uint32_t tool = toolof(this);
    if (which == 1) {
        if (tool == TOOL_HELP) return true;
        if (tool == TOOL_POINTER || tool == TOOL_PLAYER) {
            // The movie is paused before the player is selected or moved with an editing tool.
            playpause(true);
            pointerdown(true);
            return true;
        }
        if (tool != TOOL_BROWSE) return false;
        // Uses the position left by the last pointer movement, as a press brings no coordinates of
        // its own.
        controllerpress(mx, my);
    }
    message_with("mouseDown", double(which));
    return true;
}

bool KSPlayer::mup(uint16_t which) {
    if (!(state & CS_MOUSE_DOWN)) return false;
    state &= ~CS_MOUSE_DOWN;
    if (state & CS_P_SEEKING) {
        state &= ~CS_P_SEEKING;
        // One last seek to where the button was let go, after the seeking bit has been cleared.
        controllerseek(mx);
    }
    const uint32_t tool = toolof(this);
    if (which == 1) {
        if (tool == TOOL_HELP) {
            help();
            return true;
        }
        if (tool == TOOL_POINTER || tool == TOOL_PLAYER) {
            endmove();
            return true;
        }
        if (tool != TOOL_BROWSE) return false;
    }
    // The right and bottom edges lie outside: with x 10 and width 20, positions 10 to 29 count as
    // inside and 30 gives mouseRelease.
    const bool inside = mx >= rect.x && my >= rect.y && mx < rect.x + rect.width && my < rect.y + rect.height;
    message_with(inside ? "mouseUp" : "mouseRelease", double(which));
    return true;
}

bool KSPlayer::kdown(KSString key, uint32_t keycode) {
    // The script path comes first, and a key handled there does not reach the controller. With
    // messages locked, the key goes straight to the controller.
    if (!KSlockmessages && KSObject::kdown(key, keycode)) return true;
    if (KSqtstate == 1 && isprepared()) poll();
    // Keys go to the controller; the key still counts as not handled, so
    // that it goes on along the message path.
    controllerkey(keycode);
    return false;
}

bool KSPlayer::kup(KSString, uint32_t) { return false; }

// The player control: shows a movie file with a clock of its own. It opens
// its movie lazily (on the first draw, open or play), runs it through the
// media layer (object/mediaservices.h), and turns what the movie does into script
// messages: "playStarted", "playPaused", "playStopped", "currentTimeChanged",
// "selectionChanged" and the messages of its callbacks list, whose lines are
// "time,message [parameter]". All prepared players are polled by one shared
// idle timer. A movie's pictures fill the rectangle above the controller
// strip; they are pulled from the media layer on the main thread at the
// shared idle step, so nothing of the player is touched from elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "object/control.h"
#include "object/mediaservices.h"
#include "object/recordtags.h"

class KSStream;

// The height of the controller strip under the movie.
constexpr uint16_t CONTROLLER_STRIP = 16;

// Flag bits of a player.
enum : uint32_t {
    F_P_ALWAYS_BUFFER = 0x8000,
    F_P_DONT_REFRESH = 0x10000,
    F_P_SHOW_CONTROLLER = 0x20000,
    F_P_SHOW_BADGE = 0x40000,
    F_P_LOOPING = 0x80000,
    F_P_PLAY_SELECTION = 0x100000,
    F_P_SHOW_SELECTION = 0x200000,
};

// State bits of a player.
enum : uint32_t {
    CS_P_PREPARED = 0x2000,
    CS_P_PAUSED = 0x8000,
    CS_P_CLOSING = 0x10000,
    CS_P_SEEKING = 0x40000,  // the pointer drags the controller's thumb
};

// The media layer's state: 0 not tried, 1 running, 2 failed.
extern uint8_t KSqtstate;
// The prepared players, newest first.
extern std::vector<class KSPlayer*> KSplayers;

class KSPlayer : public KSControl {
public:
    KSPlayer();
    KSPlayer(const KSPlayer& other);
    ~KSPlayer() override;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_PLAYER; }
    const char* gettypestring() const override { return "player"; }
    uint32_t open() override;
    void close() override;
    bool kdown(KSString key, uint32_t keycode) override;
    bool kup(KSString key, uint32_t keycode) override;
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    void timer(const char* message, KSParameter* params) override;
    void setrect(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // ---- what commands use ----
    // Opens the movie when not yet open; true when it is open (or there is
    // no file to open).
    bool prepare();
    // Prepares, then resumes playing.
    bool play();
    // Pauses or resumes a prepared player; true when it ends in that state.
    bool playpause(bool pause);
    // Closes the movie; a temporary player then deletes itself.
    bool stop();
    void stepforward();
    void stepback();
    // Whether the movie has a picture now (a video track that showed one).
    bool haspicture() const { return naturalwidth && naturalheight; }
    // Makes a fresh player the temporary player of a clip: it plays the
    // file and deletes itself when it stops (the file too when asked).
    void setupclip(KSString name, const std::string& file, bool deletefile);
    bool istemporary() const { return temporary; }
    uint16_t getaltid() const { return altid; }
    void setscale(double s) { scale = s; }
    KSRectangle getinnerrect() const;

    // ---- reading ----
    bool isprepared() const { return getstate(CS_P_PREPARED); }
    bool ispaused() const { return getstate(CS_P_PAUSED); }
    const std::string& getfilename() const { return fileName; }
    int32_t getstarttime() const { return startTime; }
    int32_t getendtime() const { return endTime; }
    uint32_t getcurrenttime() const;
    uint32_t getduration() const;
    uint32_t gettimescale() const;

    // The shared idle step: polls every prepared player. Public for tests.
    static void idleall();

private:
    friend struct KSPlayerProps;
    static const KSPropertyTable<KSPropRow<KSPlayer>>& proprows();
    struct Callback {
        std::string message;
        std::string param;
        int32_t time = 0;
        uint32_t handle = 0;  // the movie's callback, 0 while not armed
    };

    // The controller (playercontroller.cpp): its strip at the bottom of
    // the inner rectangle (empty without showController), the time track,
    // the movie time under x, drawing, a press, a drag and a key.
    KSRectangle controllerrect() const;
    KSRectangle controllertrack() const;
    int32_t controllertime(int16_t x) const;
    void drawcontroller(KSContext& dc);
    bool controllerpress(int16_t x, int16_t y);
    void controllerseek(int16_t x);
    bool controllerkey(uint32_t keycode);
    // Where the thumb stands for the movie's time, and a redraw of the
    // strip when the thumb or the play glyph no longer shows what the movie
    // does (called as the movie runs).
    int16_t thumbx() const;
    void refreshcontroller();

    bool openmovie();
    void step(bool forward);
    // The rectangle the movie's picture fills: the inner rectangle above
    // the controller strip.
    KSRectangle picturerect() const;
    void drawpicture(KSContext& dc);
    void redrawpicture();
    // Removes the movie file when it is the player's own temporary file.
    void removefile();
    void closemovie(bool& stoppedbeforeend);
    // The player's rectangle after the movie opened or its tracks changed.
    void movierect();
    // Pushes startTime and endTime into the movie without echo.
    void pushselection();
    // Parses callbacks into entries and arms them; false at a line without
    // a comma (the entries before it stay).
    bool parsecallbacks();
    void dropcallbacks();
    // Polls the selection and the time; sends the change messages.
    void poll();
    // Runs the movie clock and posts what it reports.
    void idle();
    void post(const char* message, const std::string& param = std::string());
    void redrawall();
    void setloudness(uint16_t v);
    // The movie volume (0 to 255) of a loudness in percent.
    static uint16_t volumeof(uint16_t loudness) { return uint16_t(loudness * 255 / 100); }

    std::string fileName;
    bool temporary = false;
    bool deletefile = false;
    double scale = 1.0;
    double playRate = 1.0;
    int32_t startTime = -1;
    int32_t endTime = -1;
    std::string callbacks;
    uint16_t naturalwidth = 0;
    uint16_t naturalheight = 0;
    uint16_t playLoudness = 100;
    uint32_t currenttime = 0;
    std::unique_ptr<KSMediaMovie> movie;
    uint64_t shownframe = 0;  // the serial of the picture drawn last
    std::vector<Callback> entries;
    // What the controller showed when it was drawn last.
    int16_t drawnthumb = INT16_MIN;
    bool drawnplaying = false;
};

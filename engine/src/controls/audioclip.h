// The audio clip: a sound stored inside a stack (its sample bytes, their
// format, channel count, sample size and rate), made by importing a sound
// file and played through one sound output at a time. A clip with no
// sound device still "plays": "playStopped" comes when the sound would
// have ended.
#pragma once

#include <cstdint>
#include <vector>
#include <string>
#include <string_view>

#include "object/object.h"
#include "object/recordtags.h"

class KSStack;
class KSStream;

// The sample formats of a clip.
enum KSAudioFormat : uint16_t {
    AF_SIGNED = 0,    // 8-bit signed, or 16-bit big-endian signed
    AF_MULAW = 1,     // 8-bit G.711 mu-law
    AF_UNSIGNED = 2,  // 8-bit unsigned, or 16-bit little-endian signed
};

// Flag bits of a clip.
enum : uint32_t {
    F_AC_LOUDNESS = 0x4000,  // playLoudness is not 100 (and is saved)
    F_AC_EXTERNAL = 0x8000,  // playDestination is "external"
};

class KSAudioClip : public KSObject {
public:
    KSAudioClip() = default;
    KSAudioClip(const KSAudioClip& other);
    ~KSAudioClip() override;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_AUDIO_CLIP; }
    const char* gettypestring() const override { return "audioclip"; }
    void timer(const char* message, KSParameter* params) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;
    bool cut() override;
    void copy() override;
    bool del() override;
    void paste(KSObject** out) override;

    // ---- the record (tag 20) ----
    KSIOStatus save(KSStream& stream);
    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // Takes a sound file's bytes: named after the file (the part after the
    // last "/"); the header decides the format. False for an empty file or
    // a header whose chunks do not fit the file.
    bool import(KSString filename, std::string_view bytes);

    // ---- playing ----
    // Opens the sound output; true when it plays (or already did).
    bool startsound();
    // Starts or goes on playing: true while the sound still plays.
    bool play();
    void stop();
    void setlooping(bool on) { looping = on; }
    void settemporary() { temporary = true; }
    bool istemporary() const { return temporary; }
    // Turns mu-law samples into 8-bit unsigned ones, keeping the originals
    // for the record.
    void convertulaw();
    // Whether a sound device can be used: asked of the media layer when a
    // sound is first to play, not at start-up (loading the device library
    // costs every run, and most play no sound).
    static bool soundavailable();
    // Start-up, on the template clip: the device not asked yet.
    static void init();

    // ---- reading ----
    const std::string& getsamples() const { return samples; }
    uint16_t getformat() const { return format; }
    uint16_t getchannels() const { return channels; }
    uint16_t getsamplesize() const { return samplesize; }
    uint16_t getrate() const { return rate; }
    uint16_t getloudness() const { return playloudness; }

private:
    friend struct KSAudioClipProps;
    static const KSPropertyTable<KSPropRow<KSAudioClip>>& proprows();
    // The samples as written to the device: the layout of the held bytes.
    void restoresaved();
    // Writes what the device has room for; false when all has been heard.
    bool feed();
    uint64_t durationms() const;

    std::string samples;
    uint16_t format = AF_SIGNED;
    uint16_t channels = 1;
    uint16_t samplesize = 1;
    uint16_t rate = 8000;
    // The unconverted samples while a mu-law clip holds its converted form.
    bool hassaved = false;
    std::string savedsamples;
    uint16_t savedformat = 0;
    uint16_t savedchannels = 0;
    uint16_t savedsamplesize = 0;
    uint16_t savedrate = 0;
    bool temporary = false;
    bool looping = false;
    uint16_t playloudness = 100;
    // Where output stands: the next frame to write, whether a device is
    // open, and when a silent play ends.
    uint64_t nextframe = 0;
    bool playing = false;
    double silentend = 0;
};

// The clip now playing (at most one) and the stack that started it, which
// hears "playStopped".
extern KSAudioClip* KSplayingclip;
extern KSStack* KSplaycaller;
// Whether a sound device can be used: -1 not asked yet, 0 no, 1 yes.
extern int8_t KSsoundstate;

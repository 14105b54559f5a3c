/*
 * Stores, imports and plays the sounds kept in stacks. import() recognises a file by its leading
 * bytes, finds the sample data and its layout, and stores both in the clip. Playing runs by
 * polling: play() opens the shared output through startsound() and feeds it, and timer() calls
 * play() again and queues the next tick until it returns false, then sends "playStopped". Without
 * a device the same loop runs against the clock. Converting mu-law samples for the device sets the
 * originals aside, and saving, copying and the size property go to those originals while hassaved
 * is set.
 */
#include "audioclip.h"
#include "object/propertytable.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstring>
#include <optional>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/mediaservices.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/stream.h"
#include "object/templates.h"
#include "object/transfer.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/variable.h"

KSAudioClip* KSplayingclip = nullptr;
// play() fills this with the default stack when it is still null. timer() empties it at the end of
// a play, so a value left standing would send the next "playStopped" to the wrong stack.
KSStack* KSplaycaller = nullptr;

namespace {

// The message a clip queues to itself. timer() handles this name and hands others to KSObject.
constexpr const char* POLL_MESSAGE = "internal";
constexpr uint32_t LOOP_POLL_MS = 16;
constexpr uint32_t POLL_MS = 1000;
// While samples remain to be handed to the device, it is refilled this often.
constexpr uint32_t FEED_MS = 100;
// The rate given to bytes without a known header, which are taken as 8-bit signed mono.
constexpr uint16_t RAW_RATE = 11000;

// Seconds on the machine's steady clock.
double clocknow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The one sound output all clips share; null without a media layer.
KSMediaOutput* output() {
    // Made on first use and kept until the program ends. While no output could be made, each call
    // tries again.
    static std::unique_ptr<KSMediaOutput> out;
    if (!out && KSmediaservices.newoutput) out = KSmediaservices.newoutput();
    return out.get();
}

// These four read header numbers byte by byte, so neither the alignment of p nor the machine's
// byte order matters. The bytes 01 02 give 258 through be16 and 513 through le16. They check no
// length: import() makes sure the header is there before it calls them.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// How the held samples of a format are laid out, for the decoder.
struct Layout {
    KSMediaEncoding encoding;
    uint16_t channels;
    // Counts one channel's sample. A frame is one sample for each channel, so 16-bit stereo has 2
    // here and 4 bytes to the frame.
    uint16_t bytespersample;
    uint32_t rate;
    uint64_t frames;
};

// Raises zero channels, size or rate to 1, so the division below has a divisor even for a record
// loaded with zeros. 176400 bytes of 16-bit stereo make 176400 / (2 * 2) = 44100 frames; bytes
// short of a whole frame at the end are not counted.
Layout layoutof(uint16_t format, uint16_t channels, uint16_t samplesize, uint16_t rate, size_t size) {
    Layout l;
    l.channels = std::max<uint16_t>(channels, 1);
    l.bytespersample = std::clamp<uint16_t>(samplesize, 1, 4);
    l.rate = std::max<uint16_t>(rate, 1);
    // AF_UNSIGNED means unsigned for one-byte samples only; wider samples of that format are
    // signed and little-endian.
    if (format == AF_MULAW) l.encoding = ME_MULAW;
    else if (format == AF_UNSIGNED) l.encoding = l.bytespersample == 1 ? ME_UNSIGNED : ME_SIGNED_LE;
    else l.encoding = ME_SIGNED_BE;
    // Mu-law has one byte to a sample whatever size the record names. This must come before the
    // frame count, which divides by it.
    if (l.encoding == ME_MULAW) l.bytespersample = 1;
    l.frames = size / (uint64_t(l.channels) * l.bytespersample);
    return l;
}

// A sample of the held bytes as a signed number, and back.
int64_t samplevalue(const uint8_t* p, uint16_t format, uint16_t size) {
    // Without a converter the raw byte stands for the value; putsample() mirrors this, so a value
    // read and written back stays the same.
    if (format == AF_MULAW) return KSmediaservices.mulawtolinear ? KSmediaservices.mulawtolinear(p[0]) : p[0];
    if (size == 1) return format == AF_UNSIGNED ? int64_t(p[0]) - 128 : int64_t(int8_t(p[0]));
    int64_t v = 0;
    if (format == AF_UNSIGNED) {  // little-endian
        for (uint16_t i = size; i-- > 0;) v = v << 8 | p[i];
    } else {
        for (uint16_t i = 0; i < size; i++) v = v << 8 | p[i];
    }
    // Extends the sign of a number size bytes wide. For two bytes FF FE, v is 65534 and sign
    // 32768: the exclusive or gives 32766, and taking 32768 off leaves -2.
    const int64_t sign = int64_t(1) << (size * 8 - 1);
    return (v ^ sign) - sign;
}

// The inverse of samplevalue(): both must agree on byte order and on the offset of 128, or
// averaged samples turn to noise.
void putsample(uint8_t* p, int64_t v, uint16_t format, uint16_t size) {
    if (format == AF_MULAW) {
        p[0] = KSmediaservices.lineartomulaw ? KSmediaservices.lineartomulaw(int16_t(v)) : uint8_t(v);
        return;
    }
    if (size == 1) {
        p[0] = format == AF_UNSIGNED ? uint8_t(v + 128) : uint8_t(int8_t(v));
        return;
    }
    // Byte i counts from the low end of the number. Little-endian puts it at i and big-endian at
    // size - 1 - i, so 258 in two bytes is written 02 01 or 01 02.
    for (uint16_t i = 0; i < size; i++) {
        const uint8_t byte = uint8_t(uint64_t(v) >> (8 * i));
        if (format == AF_UNSIGNED) p[i] = byte;
        else p[size - 1 - i] = byte;
    }
}

// Halves the rate of the samples until it fits the clip's 16 bits: each
// pair of frames becomes their average, so the clip lasts as long as the
// file did.
void decimate(std::string& samples, uint32_t& rate, uint16_t format, uint16_t channels, uint16_t size) {
    // import() has refused zero channels and raised the size to at least 1, so this is not zero
    // and can divide the sample count.
    const size_t frame = size_t(channels) * size;
    // Samples wider than four bytes have no arithmetic here: every other
    // frame is kept as it is.
    const bool average = size <= 4 && (format != AF_MULAW || size == 1);
    // 96000 takes one pass and becomes 48000; 192000 takes two. Afterwards the rate fits the
    // uint16_t field.
    while (rate > 0xFFFF) {
        rate /= 2;
        const size_t frames = samples.size() / frame;
        auto* p = reinterpret_cast<uint8_t*>(samples.data());
        // Works in place. Output frame i lies at or before input frame 2 * i, so writing it does
        // not spoil a pair still to be read.
        for (size_t i = 0; i < frames / 2; i++) {
            const uint8_t* a = p + 2 * i * frame;
            const uint8_t* b = a + frame;
            uint8_t* out = p + i * frame;
            if (!average) {
                std::memmove(out, a, frame);
                continue;
            }
            for (uint16_t c = 0; c < channels; c++) {
                const int64_t v = (samplevalue(a + c * size, format, size) + samplevalue(b + c * size, format, size)) / 2;
                putsample(out + c * size, v, format, size);
            }
        }
        // An odd last frame stays as it is.
        if (frames % 2) std::memmove(p + (frames / 2) * frame, p + (frames - 1) * frame, frame);
        // Five frames become two averages and the last frame, three in all.
        samples.resize((frames / 2 + frames % 2) * frame);
    }
}

} // namespace

// ---- construction ---------------------------------------------------------------------

KSAudioClip::KSAudioClip(const KSAudioClip& o)
    : KSObject(o),
      samples(o.hassaved ? o.savedsamples : o.samples),
      format(o.hassaved ? o.savedformat : o.format),
      channels(o.hassaved ? o.savedchannels : o.channels),
      samplesize(o.hassaved ? o.savedsamplesize : o.samplesize),
      rate(o.hassaved ? o.savedrate : o.rate),
      playloudness(o.playloudness) {}

// Stopping closes the output, and the global pointer is cleared so that nobody reaches a deleted
// clip through it. The timer message is cancelled for a clip that is not KSplayingclip too, since
// it would arrive at freed memory.
KSAudioClip::~KSAudioClip() {
    if (KSplayingclip == this) {
        stop();
        KSplayingclip = nullptr;
    }
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
}

int8_t KSsoundstate = -1;

bool KSAudioClip::soundavailable() {
    // A media layer without the query counts as no device. The answer is kept, so the layer is
    // asked once until init() resets it.
    if (KSsoundstate < 0)
        KSsoundstate = KSmediaservices.soundavailable && KSmediaservices.soundavailable() ? 1 : 0;
    return KSsoundstate == 1;
}

void KSAudioClip::init() { KSsoundstate = -1; }

// ---- the record -----------------------------------------------------------------------

void KSAudioClip::restoresaved() {
    if (!hassaved) return;
    samples = std::move(savedsamples);
    // A moved-from string has no promised content, so it is emptied explicitly.
    savedsamples.clear();
    format = savedformat;
    channels = savedchannels;
    samplesize = savedsamplesize;
    rate = savedrate;
    hassaved = false;
}

KSIOStatus KSAudioClip::save(KSStream& s) {
    // The file keeps the samples as they were imported, not the form made
    // for the device. A clip that is playing goes on from the same place.
    if (hassaved && KSplayingclip != this) restoresaved();
    // The bytes and the four layout fields below must come from the same set. Mixing converted
    // samples with the saved format would make the record play wrongly.
    const std::string& bytes = hassaved ? savedsamples : samples;
    // The length is stored in four bytes, so a longer clip fails before anything has been written.
    if (bytes.size() > 0xFFFFFFFFu) return IO_ERROR;
    // The tag is written here but is already consumed when load() starts. From there on the order
    // of the fields is the order load() reads them in.
    TRY(KSIO::write_uint1(TAG_AUDIO_CLIP, s));
    TRY(KSObject::save(s));
    TRY(KSIO::write_uint4(uint32_t(bytes.size()), s));
    if (!bytes.empty()) TRY(KSIO::write(bytes.data(), 1, uint32_t(bytes.size()), s));
    TRY(KSIO::write_uint2(hassaved ? savedformat : format, s));
    TRY(KSIO::write_uint2(hassaved ? savedchannels : channels, s));
    TRY(KSIO::write_uint2(hassaved ? savedsamplesize : samplesize, s));
    TRY(KSIO::write_uint2(hassaved ? savedrate : rate, s));
    // Present only under the flag that setloudness() keeps in step with the value; load() tests
    // the same flag, and a clip without it keeps the default of 100.
    if (flags & F_AC_LOUDNESS) TRY(KSIO::write_uint2(playloudness, s));
    return savepropsets(s);
}

KSIOStatus KSAudioClip::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    uint32_t size;
    TRY(KSIO::read_uint4(size, s));
    // The length is the file's to say, and it cannot say more than it holds.
    if (size > s.remaining()) return IO_ERROR;
    samples.assign(size, '\0');
    if (size) {
        // The count goes in as the bytes wanted and comes back as the bytes read; fewer than asked
        // is an error.
        uint32_t count = size;
        TRY(KSIO::read(samples.data(), 1, count, s));
        if (count != size) return IO_ERROR;
    }
    TRY(KSIO::read_uint2(format, s));
    TRY(KSIO::read_uint2(channels, s));
    TRY(KSIO::read_uint2(samplesize, s));
    TRY(KSIO::read_uint2(rate, s));
    if (flags & F_AC_LOUDNESS) TRY(KSIO::read_uint2(playloudness, s));
    return loadpropsets(s);
}

// ---- import --------------------------------------------------------------------------

bool KSAudioClip::import(KSString filename, std::string_view bytes) {
    // The clip's fields are changed only after the last check, so a refused file leaves the clip
    // as it was.
    if (bytes.empty()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    std::string_view name = filename.view();
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);

    uint16_t fmt = AF_SIGNED, nch = 1, size = 1;
    // Stays in force for an AIFF whose SSND chunk has no COMM chunk ahead of it; the other
    // branches set their own rate.
    uint32_t r = rate;
    size_t first = 0, count = n;
    // The Sun/NeXT header has big-endian words: the data offset at 4, the encoding at 12, the rate
    // at 16 and the channel count at 20, so 24 bytes must be there.
    if (n >= 4 && std::memcmp(p, ".snd", 4) == 0) {
        if (n < 24) return false;
        const uint32_t offset = be32(p + 4);
        switch (be32(p + 12)) {
        case 0:
        case 1: fmt = AF_MULAW; break;
        case 2: break;
        case 3: size = 2; break;
        case 4:
        case 5: size = 3; break;
        default: break;
        }
        r = be32(p + 16);
        const uint32_t channelcount = be32(p + 20);
        if (channelcount > 0xFFFF) return false;
        nch = uint16_t(channelcount);
        // An offset equal to the file's length passes and gives a clip with no samples.
        if (offset > n) return false;
        first = offset;
        count = n - offset;
    } else if (n >= 12 && (std::memcmp(p, "FORM", 4) == 0 || std::memcmp(p + 8, "AIFF", 4) == 0)) {
        size_t pos = 12;
        bool found = false;
        // pos never passes n, so this unsigned difference cannot wrap round to a huge number.
        while (n - pos >= 8) {
            const uint8_t* c = p + pos;
            const uint32_t csize = be32(c + 4);
            if (std::memcmp(c, "COMM", 4) == 0) {
                // 8 bytes of chunk header and 18 of content: channels, frame count, bits per
                // sample and the 10-byte extended rate.
                if (n - pos < 26) return false;
                nch = be16(c + 8);
                size = uint16_t(be16(c + 14) / 8);
                // Without a converter the rate becomes 0, which the check after the branches
                // refuses.
                r = KSmediaservices.extendedtouint ? KSmediaservices.extendedtouint(c + 16) : 0;
            } else if (std::memcmp(c, "SSND", 4) == 0) {
                // The samples follow the chunk header and two 4-byte fields, 16 bytes in. A size
                // of at least 8 also keeps csize - 8 below from wrapping.
                if (csize < 8 || n - pos < 16) return false;
                first = pos + 16;
                count = std::min<size_t>(csize - 8, n - first);
                found = true;
                break;
            }
            // Chunks are padded to an even length: one of size 5 takes 8 + 5 + 1 = 14 bytes.
            const size_t next = pos + 8 + size_t(csize) + (csize & 1);
            if (next > n) break;
            pos = next;
        }
        if (!found) return false;
    } else if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
        size_t pos = 12;
        bool found = false, havefmt = false;
        // A chunk needs its 8-byte header; a short data chunk at the end
        // is still the sound.
        while (n - pos >= 8) {
            const uint8_t* c = p + pos;
            const uint32_t csize = le32(c + 4);
            if (std::memcmp(c, "fmt ", 4) == 0) {
                // 8 bytes of chunk header and the 16 of the basic format: channels at 10, rate at
                // 12 and bits per sample at 22, counted from the chunk's start.
                if (n - pos < 24) return false;
                nch = le16(c + 10);
                r = le32(c + 12);
                size = uint16_t(le16(c + 22) / 8);
                havefmt = true;
            } else if (std::memcmp(c, "data", 4) == 0) {
                // Samples whose layout nothing has said yet.
                if (!havefmt) return false;
                first = pos + 8;
                // A size larger than what is left, as in a file cut short, is brought down to the
                // bytes present.
                count = std::min<size_t>(csize, n - first);
                fmt = AF_UNSIGNED;
                found = true;
                break;
            }
            // Compared by subtraction, so a huge size cannot overflow the sum; the loop above has
            // made sure that 8 bytes are left.
            if (size_t(csize) > n - pos - 8) return false;
            pos += 8 + size_t(csize);
        }
        if (!found) return false;
    } else {
        r = RAW_RATE;
    }
    // A header that says no rate or no channels gives no sound to play: a
    // clip of it would last any time at all.
    if (r == 0 || nch == 0) return false;
    // Samples under a byte are taken as bytes.
    size = std::max<uint16_t>(size, 1);
    std::string held(bytes.substr(first, count));
    // Works on a copy and leaves r at 65535 or less, so the narrowing to uint16_t below loses
    // nothing.
    decimate(held, r, fmt, nch, size);
    samples = std::move(held);
    format = fmt;
    channels = nch;
    samplesize = size;
    rate = uint16_t(r);
    // Originals kept from an earlier sound would otherwise be saved and copied in place of the new
    // one.
    hassaved = false;
    savedsamples.clear();
    setname(KSString(name));
    return true;
}

// ---- playing --------------------------------------------------------------------------

void KSAudioClip::convertulaw() {
    // Does nothing the second time, as the format is then no longer mu-law. Without a converter
    // the samples stay mu-law, which the decoder is told through layoutof().
    if (format != AF_MULAW || hassaved || !KSmediaservices.mulawtolinear) return;
    savedsamples = samples;
    savedformat = format;
    savedchannels = channels;
    savedsamplesize = samplesize;
    savedrate = rate;
    hassaved = true;
    // The high byte of the 16-bit value, moved to the unsigned range: -32124 >> 8 is -126, stored
    // as 2, and silence is stored as 128.
    for (char& c : samples) c = char(uint8_t((KSmediaservices.mulawtolinear(uint8_t(c)) >> 8) + 128));
    format = AF_UNSIGNED;
}

// 88200 bytes of 16-bit mono at 44100 make 88200 * 1000 / 88200 = 1000 ms. The lower limits of 1
// keep a record with zeros from dividing by zero.
uint64_t KSAudioClip::durationms() const {
    const uint64_t persecond = uint64_t(std::max<uint16_t>(rate, 1)) * std::max<uint16_t>(channels, 1) *
                               std::max<uint16_t>(samplesize, 1);
    return uint64_t(samples.size()) * 1000 / persecond;
}

bool KSAudioClip::startsound() {
    if (playing) return true;
    KSMediaOutput* out = output();
    const Layout l = layoutof(format, channels, samplesize, rate, samples.size());
    // The output is opened before the samples are touched, so a failed open changes nothing and
    // play() falls back to the clock. Channels and rate are the same before and after the
    // conversions.
    if (!out || !KSmediaservices.decode || !out->open(l.channels, l.rate)) return false;
    if (format == AF_MULAW) {
        convertulaw();
    } else if (format == AF_SIGNED && samplesize == 1) {
        // Adding 128 modulo 256 moves signed to unsigned: -1 is held as 255 and becomes 127.
        for (char& c : samples) c = char(uint8_t(c) + 128);
        format = AF_UNSIGNED;
    } else if (format == AF_UNSIGNED && samplesize == 2) {
        // Swaps little-endian pairs to the big-endian order that AF_SIGNED means; an odd last byte
        // stays where it is.
        for (size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
        format = AF_SIGNED;
    }
    nextframe = 0;
    playing = true;
    feed();
    return true;
}

bool KSAudioClip::feed() {
    KSMediaOutput* out = output();
    if (!out) return false;
    const Layout l = layoutof(format, channels, samplesize, rate, samples.size());
    const uint64_t total = l.frames;
    // A second ahead at most: the device's buffer takes what it can.
    while (nextframe < total) {
        std::vector<int16_t> block;
        // About a quarter of a second at a time, 11026 frames at 44100. The added 1 keeps the
        // block from being empty at rates below 4.
        const uint64_t want = std::min<uint64_t>(total - nextframe, l.rate / 4 + 1);
        // The decoder gets the loudness on a scale where 256 is full: 100 gives 256 and 50 gives
        // 128.
        KSmediaservices.decode(samples, l.encoding, l.channels, l.bytespersample, nextframe, want,
                               uint32_t(playloudness) * 256 / 100, block);
        // A decoder that yields nothing would otherwise keep this loop running for ever.
        if (block.empty()) break;
        const size_t took = out->write(block.data(), block.size() / l.channels);
        nextframe += took;
        // The device is full. nextframe already counts what it took, so the next tick goes on from
        // there.
        if (took < block.size() / l.channels) break;
    }
    return nextframe < total || out->pending() > 0;
}

// Both the start and every later tick come here: startsound() returns at once when the output is
// already open.
bool KSAudioClip::play() {
    if (startsound()) {
        if (!KSplaycaller) KSplaycaller = KSdefaultstack;
        if (feed()) return true;
        if (!looping) {
            stop();
            return false;
        }
        // Everything has been heard, so a looping clip goes back to its first frame with the
        // output still open.
        nextframe = 0;
        return feed();
    }
    // Without a device: the clip ends when the sound would have.
    if (!KSplaycaller) KSplaycaller = KSdefaultstack;
    const double now = clocknow();
    // Zero means that no silent play has begun. A clip of 2 seconds first called at 100.0 ends at
    // 102.0; later calls compare with that time and do not move it.
    if (silentend == 0) silentend = now + double(durationms()) / 1000.0;
    if (now < silentend) return true;
    silentend = 0;
    return false;
}

// Ends a silent play as well as a sounding one. It leaves KSplayingclip alone, so the callers that
// drop the clip clear that pointer themselves.
void KSAudioClip::stop() {
    if (KSscreen) KSscreen->cancelmessage(this, nullptr);
    silentend = 0;
    if (!playing) return;
    if (KSMediaOutput* out = output()) {
        out->flush();
        out->close();
    }
    playing = false;
}

void KSAudioClip::timer(const char* mname, KSParameter* params) {
    if (std::strcmp(mname, POLL_MESSAGE) != 0) {
        KSObject::timer(mname, params);
        return;
    }
    if (play()) {
        uint32_t delay = looping ? LOOP_POLL_MS : POLL_MS;
        if (playing && nextframe < layoutof(format, channels, samplesize, rate, samples.size()).frames)
            delay = std::min(delay, FEED_MS);
        // A silent play has nothing to feed, so one tick at its end will do: 2.5 seconds left give
        // 2500 ms. At least 1 ms is asked for when the end has just passed.
        if (!playing) delay = uint32_t(std::max(1.0, (silentend - clocknow()) * 1000.0));
        if (KSscreen) KSscreen->addmessage(this, POLL_MESSAGE, delay);
        return;
    }
    // Both globals are cleared before the message goes out, so a handler that starts another clip
    // does not have its values wiped afterwards.
    if (KSplayingclip == this) KSplayingclip = nullptr;
    KSStack* caller = KSplaycaller;
    KSplaycaller = nullptr;
    // The calling stack may have gone while the sound played, so it is looked up in the list
    // before it is used.
    KSCard* card = caller && KSstacks && KSstacks->contains(caller) ? caller->getcurcard() : nullptr;
    if (card) card->message_with("playStopped", getname());
    if (temporary) {
        // A clip made for one play leaves its stack once the event is over.
        if (KSStack* s = getstack()) s->removeaclip(this);
        // Handed over for later deletion, since this method is still running on the object.
        ksholddeleted(this);
    }
}

// ---- properties ------------------------------------------------------------------------

// The functions of the audio clip's rows.
struct KSAudioClipProps {
    // The template clip's loudness is the system's output volume, which
    // scales every sound: 0 without a mixer.
    static bool getloudness(KSAudioClip& a, KSPropCall& c) {
        if (&a == KStemplateaudioclip) {
            const int level = KSmediaservices.outputvolume ? KSmediaservices.outputvolume() : -1;
            c.ep.setuint(uint32_t(std::max(level, 0)));
            return true;
        }
        c.ep.setuint(a.playloudness);
        return true;
    }
    // Any 16-bit number is taken and brought to 0 to 100; a loudness other
    // than 100 is saved with the clip. The template's goes to the system's
    // output volume only (its own stays 100, so that the clips copied from
    // it are not quietened twice); without a mixer nothing changes.
    static bool setloudness(KSAudioClip& a, KSPropCall& c) {
        int32_t v;
        if (!c.ep.getint4(v, 0, 0, EE_AUDIO_CLIP_LOUDNESS)) return false;
        if (v < INT16_MIN || v > INT16_MAX) {
            KSeerror->add(EE_AUDIO_CLIP_LOUDNESS, 0, 0, c.ep.gettext());
            return false;
        }
        // 150 becomes 100 and -5 becomes 0, while 40000 has already been refused above.
        const uint16_t level = uint16_t(std::clamp(v, 0, 100));
        if (&a == KStemplateaudioclip) {
            if (KSmediaservices.setoutputvolume) KSmediaservices.setoutputvolume(level);
            return true;
        }
        a.playloudness = level;
        a.setflag(a.playloudness != 100, F_AC_LOUDNESS);
        return true;
    }

    // "external", or "internal" for every other word.
    static bool getdestination(KSAudioClip& a, KSPropCall& c) {
        c.ep.setstaticcstring(a.flags & F_AC_EXTERNAL ? "external" : "internal");
        return true;
    }
    static bool setdestination(KSAudioClip& a, KSPropCall& c) {
        a.setflag(c.ep.gettext().equalsnocase(KSString("external")), F_AC_EXTERNAL);
        return true;
    }

    // The bytes the record keeps.
    static bool getsize(KSAudioClip& a, KSPropCall& c) {
        c.ep.setuint(uint32_t(a.hassaved ? a.savedsamples.size() : a.samples.size()));
        return true;
    }
};

const KSPropertyTable<KSPropRow<KSAudioClip>>& KSAudioClip::proprows() {
    using R = KSPropRow<KSAudioClip>;
    using P = KSAudioClipProps;
    // The rows this class answers itself. getprop() and setprop() look here first and pass a
    // property without a usable row on to KSObject.
    static constexpr R rows[] = {
        R::call(P_PLAY_DESTINATION, P::getdestination, P::setdestination),
        // Listed; answered by the bases where no functions are named.
        R::inherited(P_ALT_ID, "altID"),
        R::inherited(P_ID, "id"),
        R::inherited(P_NAME, "name"),
        R::call(P_PLAY_LOUDNESS, P::getloudness, P::setloudness).named("playLoudness"),
        R::call(P_SIZE, P::getsize).named("size"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSAudioClip::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSAudioClip::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSAudioClip>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSObject::getprop(partid, which, ep, key, effective);
}

bool KSAudioClip::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                          bool effective) {
    if (const KSPropRow<KSAudioClip>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, name, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSObject::setprop(partid, which, ep, name, key, effective);
}

// ---- clipboard ---------------------------------------------------------------------------

bool KSAudioClip::del() {
    KSStack* s = getstack();
    // A clip that is in no stack, is running or is already being deleted is refused with an error.
    if (!parent || running || deleting || !s) {
        KSeerror->addpos(EE_CANT_DELETE, 0, 0);
        return false;
    }
    if (KSplayingclip == this) {
        stop();
        KSplayingclip = nullptr;
    }
    s->removeaclip(this);
    // The clip is only detached and stays allocated: cut() hands it to the clipboard or to the
    // holder of deleted objects.
    parent = nullptr;
    kspathchanged();
    return true;
}

bool KSAudioClip::cut() {
    if (!del()) return false;
    if (KSclipboard) KSclipboard->addobject(this, KSWindow());
    else ksholddeleted(this);
    return true;
}

void KSAudioClip::copy() {
    // The clipboard gets a copy, which starts from the imported samples even while this clip holds
    // converted ones.
    if (KSclipboard) KSclipboard->addobject(new KSAudioClip(*this), KSWindow());
}

void KSAudioClip::paste(KSObject** out) {
    if (!KSdefaultstack) return;
    // The clip itself stays the source, so it can be pasted again. Without a default stack nothing
    // is made and out is left untouched.
    auto* c = new KSAudioClip(*this);
    KSdefaultstack->appendaclip(c);
    if (out) *out = c;
}

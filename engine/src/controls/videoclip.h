// The video clip: a movie file stored inside a stack (its bytes, a scale
// and an optional frame rate), made by importing the file. To play it, the
// bytes are written to a temporary file that a temporary player shows.
#pragma once

#include <cstdint>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "object/object.h"
#include "object/recordtags.h"

class KSStream;

// Flag bits of a video clip.
enum : uint32_t {
    F_VC_FRAME_RATE = 0x4000,  // a frame rate is set
    F_VC_SCALE = 0x8000,       // a scale is set (and saved)
    F_VC_DONT_REFRESH = 0x10000,
};

class KSVideoClip : public KSObject {
public:
    KSVideoClip() = default;
    KSVideoClip(const KSVideoClip& other);
    ~KSVideoClip() override = default;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_VIDEO_CLIP; }
    const char* gettypestring() const override { return "videoclip"; }
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;
    bool cut() override;
    void copy() override;
    bool del() override;
    void paste(KSObject** out) override;

    // ---- the record (tag 21) ----
    KSIOStatus save(KSStream& stream);
    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);

    // Takes a movie file's bytes, named after the file (the part after the
    // last "/").
    bool import(KSString filename, std::string_view bytes);
    // Writes the bytes to a new temporary file: its path, or none when the
    // clip has no bytes or the write fails (the file is then removed).
    std::optional<std::string> writetempfile() const;

    double getscale() const { return scale; }
    const std::string& getdata() const { return data; }

private:
    friend struct KSVideoClipProps;
    static const KSPropertyTable<KSPropRow<KSVideoClip>>& proprows();
    double scale = 1.0;
    uint16_t framerate = 0;
    std::string data;
};

// Transition effects through GStreamer: the SMPTE wipes of its smptealpha
// element, listed by the nicknames of the element's wipe types and drawn
// as masks that say how much of the end picture shows at each pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KSGstEffect {
    std::string name;  // the wipe's nickname ("bar-wipe-lr")
    uint32_t id = 0;   // its SMPTE wipe number (1)
};

// The wipes installed, in the element's order; empty without GStreamer or
// its smpte plug-in.
std::vector<KSGstEffect> ksgsteffects();

class KSGstTransition {
public:
    // A wipe of that number over width x height pixels; null when it cannot
    // be had.
    static std::unique_ptr<KSGstTransition> open(uint32_t id, uint16_t width, uint16_t height);
    ~KSGstTransition();
    KSGstTransition(const KSGstTransition&) = delete;
    KSGstTransition& operator=(const KSGstTransition&) = delete;
    // The mask at a position from 0 (none of the end picture) to 1 (all of
    // it): one byte a pixel, rows of width bytes.
    bool mask(double position, std::vector<uint8_t>& out);

private:
    KSGstTransition() = default;
    void* pipeline = nullptr;
    void* source = nullptr;
    void* wipe = nullptr;
    void* sink = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint64_t frames = 0;
};

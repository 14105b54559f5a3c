/*
 * Reads capture settings and rectangles from comma-separated text and writes settings back in the
 * same form. Both readers split the text into fields, demand an exact field count and pass the
 * numbers through one strict helper. They assign to the caller's object only after the last check
 * has passed, so a refused text changes nothing.
 */
#include "settings.h"

#include <cstdio>
#include <vector>

#include "pixels.h"

namespace videograb {

namespace {

// Empty fields are kept: "a,,b" gives three and an empty text gives one, so a stray comma changes
// the count and the callers refuse the text.
std::vector<std::string> items(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == ',') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A whole number of at most 9 digits, with an optional minus sign.
bool number(const std::string& text, int64_t& out, bool sign) {
    std::string s = trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (sign && !s.empty() && s[0] == '-') {
        negative = true;
        i = 1;
    }
    // Refuses blank text and a lone minus. Nine digits reach 999999999 at most, so the sum cannot
    // overflow and the value fits 32 bits.
    if (i == s.size() || s.size() - i > 9) return false;
    int64_t v = 0;
    for (; i < s.size(); i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

const char* formatname(Format f) { return f == Format::yuyv ? "YUYV" : "MJPG"; }

bool isvideodevice(const std::string& path) {
    const std::string prefix = "/dev/video";
    // A path shorter than the prefix compares unequal, so the subtraction below cannot wrap.
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t digits = path.size() - prefix.size();
    if (digits < 1 || digits > 3) return false;
    for (size_t i = prefix.size(); i < path.size(); i++)
        if (path[i] < '0' || path[i] > '9') return false;
    return true;
}

std::string settingstotext(const Settings& s) {
    // Not std::to_string: its table is a unique symbol, which would keep
    // the library from ever being unloaded.
    char size[32];
    std::snprintf(size, sizeof size, "%u,%u", unsigned(s.width), unsigned(s.height));
    return "vova1," + s.device + "," + formatname(s.format) + "," + size;
}

bool settingsfromtext(const std::string& text, Settings& s) {
    std::vector<std::string> parts = items(text);
    if (parts.size() != 5 || parts[0] != "vova1" || !isvideodevice(parts[1])) return false;
    Settings n;
    n.device = parts[1];
    if (parts[2] == "MJPG") n.format = Format::mjpeg;
    else if (parts[2] == "YUYV") n.format = Format::yuyv;
    else return false;
    int64_t w, h;
    // With no sign allowed, "-640" fails at its minus, so the casts to unsigned never see a
    // negative value.
    if (!number(parts[3], w, false) || !number(parts[4], h, false) || w > kMaxSide || h > kMaxSide ||
        !sizeallowed(uint32_t(w), uint32_t(h)))
        return false;
    n.width = uint32_t(w);
    n.height = uint32_t(h);
    s = n;
    return true;
}

bool rectfromtext(const std::string& text, Rect& r) {
    std::vector<std::string> parts = items(text);
    int64_t v[4];
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; i++)
        if (!number(parts[size_t(i)], v[i], true) || v[i] < -32768 || v[i] > 32767) return false;
    // "10,20,330,260" passes with sides 320 and 240; "0,0,8193,10" fails, one over kMaxSide.
    if (v[2] <= v[0] || v[3] <= v[1] || v[2] - v[0] > kMaxSide || v[3] - v[1] > kMaxSide) return false;
    r.left = int32_t(v[0]);
    r.top = int32_t(v[1]);
    r.right = int32_t(v[2]);
    r.bottom = int32_t(v[3]);
    return true;
}

}  // namespace videograb

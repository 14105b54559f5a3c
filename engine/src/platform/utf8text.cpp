/*
 * Each converter is called first without a buffer to learn the byte count, then into a string of
 * that size, which is cut to what the second call reports. Engine text and UTF-8 meet in UTF-16,
 * so the two engine functions chain through the UTF-16 ones. Empty input returns an empty string
 * at once.
 */
#include "platform/utf8text.h"

#include <cstdint>

#include "script/textconvert.h"

std::string ksutf16toutf8string(std::string_view units) {
    // Clearing the lowest bit keeps whole two-byte units: 5 bytes become 4, and 1 becomes 0.
    uint32_t length = uint32_t(units.size() & ~size_t(1));
    if (length == 0) return {};
    uint32_t n = ksutf16toutf8(units.data(), length, nullptr, 0);
    std::string out(n, '\0');
    if (n) out.resize(ksutf16toutf8(units.data(), length, out.data(), n));
    return out;
}

std::string ksutf8toutf16string(std::string_view text) {
    if (text.empty()) return {};
    uint32_t n = ksutf8toutf16(text.data(), uint32_t(text.size()), nullptr, 0);
    std::string out(n, '\0');
    if (n) out.resize(ksutf8toutf16(text.data(), uint32_t(text.size()), out.data(), n));
    return out;
}

std::string ksenginetoutf8(std::string_view text) {
    if (text.empty()) return {};
    uint32_t need = 0;
    kstounicode(text.data(), uint32_t(text.size()), nullptr, 0, need, 0);
    std::string units(need, '\0');
    uint32_t got = 0;
    kstounicode(text.data(), uint32_t(text.size()), units.data(), need, got, 0);
    units.resize(got);
    return ksutf16toutf8string(units);
}

std::string ksutf8toengine(std::string_view text) {
    std::string units = ksutf8toutf16string(text);
    if (units.empty()) return {};
    uint32_t need = 0;
    ksfromunicode(units.data(), uint32_t(units.size()), nullptr, 0, need, 0);
    std::string out(need, '\0');
    uint32_t got = 0;
    ksfromunicode(units.data(), uint32_t(units.size()), out.data(), need, got, 0);
    out.resize(got);
    return out;
}

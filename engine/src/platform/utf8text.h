// The engine's 8-bit text to and from UTF-8, for what other programs read
// and write (inter-process events, the clipboard).
#pragma once

#include <string>
#include <string_view>

// Characters UTF-8 has and the engine's set lacks become "?"; bytes that are
// no UTF-8 become U+FFFD first, and so "?" as well.
std::string ksenginetoutf8(std::string_view text);
std::string ksutf8toengine(std::string_view text);
// UTF-16 in host order to and from UTF-8; an odd final byte is dropped.
std::string ksutf16toutf8string(std::string_view units);
std::string ksutf8toutf16string(std::string_view text);

// UTF-8 where the engine meets the system: its 8-bit text (Mac Roman) to
// and from UTF-8 for what other programs read and write (inter-process
// events, the clipboard, dialogs), script files written in UTF-8, and what
// goes to a terminal that takes UTF-8.
#pragma once

#include <string>
#include <string_view>

// UTF-16 in host order to and from UTF-8; an odd final byte is dropped.
std::string ksutf16toutf8string(std::string_view units);
std::string ksutf8toutf16string(std::string_view text);
// The engine's 8-bit text as UTF-8: every one of its characters has a form
// there.
std::string ksenginetoutf8(std::string_view text);
// UTF-8 as the engine's text: characters its set lacks become "?", and so do
// bytes that are no UTF-8 (through U+FFFD).
std::string ksutf8toengine(std::string_view text);
// Whether the text is well-formed UTF-8 throughout: no stray continuation
// byte, no sequence cut short, overlong, a surrogate or beyond U+10FFFF.
bool ksisutf8(std::string_view text);
// Whether the terminal's character set, as the locale names it, is UTF-8:
// the first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides.
// Read once.
bool ksterminalutf8();
// Text for standard output or standard error: as UTF-8 when the terminal
// takes UTF-8, else as it is (buffer holds a converted text).
std::string_view ksterminaltext(std::string_view text, std::string& buffer);

// Colours as text: the built-in table of colour names, the engine's
// 256-colour palette, and the parsing of the forms a script may give a
// colour in (a name, "#" and hexadecimal digits, three numbers red, green,
// blue from 0 to 255, or one number indexing the palette); and the way back
// from a colour to text.
#pragma once

#include <cstdint>
#include <string>

#include "object/screen.h"
#include "script/kstring.h"

class KSExecContext;

// One entry of the colour-name table; channels are 8-bit, and become
// 16-bit as c * 257 when used.
struct KSColorName {
    const char* name;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr uint32_t KS_NCOLORNAMES = 552;
// Sorted by name without regard to case, so a name is found by halving.
extern const KSColorName KScolornames[KS_NCOLORNAMES];

// A palette entry by number, 1 to 256, as 16-bit channels (flags 7).
KSColor kspalettecolor(uint16_t index);

// A colour name or a "#" form (3, 6, 9 or 12 hexadecimal digits); blanks
// inside a name are ignored and case never matters. False, with the colour
// unchanged, for anything else.
bool kslookupcolor(KSString text, KSColor& color);

// Every form: three numbers (each clamped to 0-255, then scaled by 257),
// one number (a palette index clamped to 1-256), or a name or "#" form.
// The name is cleared first; a colour given by name or "#" form gets the
// text as written. False, with the colour unchanged, when nothing fits.
bool ksparsecolor(KSString text, KSColor& color, std::string& name);

// One colour per line into count cells: an empty line clears its cell
// (flags 0, no name), cells after the last line are cleared. A line that
// does not parse fails the whole call; the names this call made are then
// cleared again.
bool ksparsecolors(KSString text, KSColor* colors, std::string* names, uint16_t count);

// The context's value as a colour for a property setter: on success the
// old colour is freed on the screen, the new one allocated and stored with
// its name; on failure EE_COLOR is added with the text and the
// colour and name are left alone.
bool ksgetcolor(KSColor& color, std::string& name, KSExecContext& ep, uint32_t line, uint32_t column);

// The colour as text: its name when it has one, else "r,g,b" of the high
// bytes of the channels.
void ksformatcolor(KSExecContext& ep, const std::string& name, const KSColor& color);

// Every name of the table in order, one a line (no line feed after the last).
void kslistcolornames(KSExecContext& ep);

// "is a color": whether the text parses as a colour in any form.
bool ksiscolor(KSString text);

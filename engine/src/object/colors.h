// Colours by role: every object draws with the colour or pattern of a role
// (foreground, background, hilite, border, top, bottom, shadow, focus),
// taken from the object itself, else from its owners, else from the
// engine's defaults; and the drawing shared by every class (borders,
// bevels, drop shadows) on a drawing context.
#pragma once

#include <cstdint>
#include <string>

#include "object/screen.h"
#include "script/rectangles.h"

class KSObject;
class KSStack;
class KSExecContext;

enum KSColorRole : uint16_t {
    CR_FOREGROUND = 0,
    CR_BACKGROUND = 1,
    CR_HILITE = 2,
    CR_BORDER = 3,
    CR_TOP = 4,
    CR_BOTTOM = 5,
    CR_SHADOW = 6,
    CR_FOCUS = 7,
};

// The colours the classes' bevels and shading use, allocated on the screen
// by ksinitcolors, and the 32 x 8 gray stipple.
constexpr uint16_t KS_NSTANDARDCOLORS = 7;
extern KSColor KSstandardcolors[KS_NSTANDARDCOLORS];
extern KSPixmap KSgraystipple;
void ksinitcolors();
void ksfreecolors();

// ---- drawing: resolution through the owners ----

// The colour (true) or pattern with its origin (false) a role draws with
// on the context. Origin is the object that asked first. A disabled
// object's foreground is gray unless it sets its own; an opaque hilited
// object fills white and takes its other roles from its owner.
bool ksresolvecolor(const KSObject& o, uint16_t role, bool reversed, bool hilite, KSColor& color,
                    KSPixmap& pattern, int16_t& x, int16_t& y, KSContext& dc, const KSObject& origin);
// Whether the stack shows the metal look: its decorations are its own and
// include metal. Cards, groups and buttons of such a stack draw the
// screen's metal background where they would fill with the background
// colour that no object on their way sets.
bool kstestdrawbits(const KSStack* stack);

// Puts the role's colour or pattern on the context as the foreground and
// fill style. Reversed swaps top and bottom and turns the background into
// the hilite.
void kssetforeground(const KSObject& o, KSContext& dc, uint16_t role, bool reversed, bool hilite);

// The rectangle's outline in the border role, width times, one pixel
// further in each time.
void ksdrawborder(const KSObject& o, KSContext& dc, KSRectangle r, int16_t width);
// A bevelled border of at most half the rectangle's height; styles 2 and 3
// are pressed (inverted) bevels, 1 and 3 put the light edge inside.
constexpr int32_t BEVEL_RAISED = 1;
void ksdraw3d(const KSObject& o, KSContext& dc, const KSRectangle& r, int32_t style, uint16_t width);
// A drop shadow along the bottom and right edges, or the top and left ones
// for a negative offset.
void ksdrawshadow(const KSObject& o, KSContext& dc, const KSRectangle& r, int16_t offset);

// ---- properties: the colour a script reads ----

// The object whose own colour (pattern, with pattern) answers for a role:
// the object itself, else with effective its nearest owner below the
// dispatcher that has one; null when none has.
const KSObject* kscolorsource(const KSObject* o, uint16_t role, bool pattern, bool effective);
// What the dispatcher answers for a role: "black", or "white" for the
// background and hilite; and the screen colour whose pixel it reports
// (light gray for the background, white for the top, else black).
const char* ksdefaultcolorname(uint16_t role);
KSColor ksdefaultcolor(uint16_t role);
// foregroundColor to focusColor: the role's colour as text; unset, empty or
// with effective the owners' or the dispatcher's.
void ksgetcolorprop(const KSObject* o, uint16_t role, bool effective, KSExecContext& ep);

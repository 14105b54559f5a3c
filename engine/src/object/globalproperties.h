// Global properties: the engine-wide settings that scripts read with "the
// name" and write with "set the name to value". The settings that only
// other subsystems act on (drawing, printing, recording, the network) are
// kept here until those subsystems use them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/screen.h"
#include "script/execcontext.h"
#include "script/rectangles.h" // KSgrid, KSgridsize

class KSObject;
class KSProperty;
class KSStack;

// ---- reading and writing ----
KSExecStatus ksgetglobalproperty(KSProperty& p, KSExecContext& ep);
KSExecStatus kssetglobalproperty(KSProperty& p, KSExecContext& ep);
// The functions written as properties: the long seconds, the working
// screenRect and so on.
KSExecStatus kspropertyfunction(KSProperty& p, KSExecContext& ep);
// Installs the three above as the property hooks, and the destroy hook
// through which the debugger settings forget a destroyed object.
void ksinstallglobalproperties();

// The windowBoundingRect: the area windows are fitted to (the main
// display's usable area until a script sets it).
KSRectangle ksgetwindowboundingrect();

// ---- settings kept here ----
// Timing and speeds.
// The debug contexts: at most MAX_DEBUG_CONTEXTS, NO_DEBUG_CONTEXT for none.
constexpr uint32_t NO_DEBUG_CONTEXT = 65535;
constexpr uint32_t MAX_DEBUG_CONTEXTS = 100;

extern uint16_t KSmovespeed;
extern uint16_t KSblinkrate;
extern uint16_t KSrepeatrate;
extern uint16_t KSrepeatdelay;
extern uint16_t KStypingrate;
extern uint16_t KSsyncrate;
extern uint16_t KSeffectrate;
extern uint16_t KSdoubleclickinterval;
extern uint16_t KSdoubleclickdelta;
extern uint16_t KSextendkey;
extern uint16_t KStracedelay;
extern uint16_t KStooltipdelay;
extern uint32_t KSqtidlerate;
extern double KSsockettimeout; // seconds
extern uint32_t KSruntimebehaviour;

// Cursors: the default cursor's id (0: none).
extern uint32_t KSdefaultcursor;

// Plain flags.
extern bool KSlockcolormap;
extern bool KStwelvehourtime;
extern bool KSprivatecolors;
extern bool KSdontusens;
extern bool KSdontuseqt;
extern bool KSdontuseqteffects;
extern bool KSlongwindowtitles;
extern bool KSblindtyping;
extern bool KSpowerkeys;
extern bool KSnavigationarrows;
extern bool KStextarrows;
extern bool KSscreennopixmaps;
extern bool KSpointerfocus;
extern bool KSlowrestimers;
extern bool KSraisemenus;
extern bool KSactivatepalettes;
extern bool KShidepalettes;
extern bool KSraisepalettes;
extern bool KSproportionalthumbs;
extern bool KSscreensharedmemory;
extern bool KSscreenvcsharedmemory;
extern bool KStraceabort;
extern bool KStracereturn;
extern bool KSbufferimages;
extern bool KSallowinterrupts;
extern bool KSsystemfileselector;
extern bool KSsystemcolorselector;
extern bool KShideconsolewindows;
extern bool KSshowinvisibles;
extern bool KSemacskeybindings;
extern bool KSrelayergrouped;
extern bool KSselectgrouped;
extern bool KSselectintersect; // selectionMode: intersect (else surround)
extern bool KSunderlinelinks;
extern bool KSallowinlineinput;
extern bool KShidebackdrop;
extern bool KSraisewindows;

// Texts.
extern std::string KSvideoclipplayer;
extern std::string KSshellcommand;
extern std::string KShcimportstat;
extern std::string KSscripttextfont;
extern uint16_t KSscripttextsize;
extern std::string KSfiletype;
extern std::string KSstackfiletype;
extern std::string KSserialcontrol;
extern std::string KShttpheaders;
extern std::string KSsslcertificates;
extern std::string KSiconmenu;
extern std::string KShttpproxy; // empty: none
extern uint16_t KShttpproxyport;
extern std::string KSftpproxy;
extern uint16_t KSftpproxyport;

// Files and formats.
extern uint16_t KSjpegquality;
extern uint16_t KSpaintcompression; // 4 gif, 5 jpeg, 6 rle, 7 png
extern uint16_t KSsoundchannel;
extern uint32_t KSiconid; // the application icon's image id

// Screen and appearance.
extern uint16_t KSlookandfeel; // 2 Motif, 4 Macintosh, 5 Windows 95
extern double KSscreengamma;
extern KSColor KSaccentcolor;
extern KSColor KSselectionhandlecolor;
extern KSColor KShilitecolor;
extern KSColor KSlinkcolor;
extern KSColor KSlinkhilitecolor;
extern KSColor KSlinkvisitedcolor;
// The group the defaultMenubar setting names, or null.
KSObject* ksdefaultmenubar();
// The first menu bar built becomes the default one.
void kssetdefaultmenubar(KSObject* group);

// Paint tools.
extern bool KScentered;
extern bool KSfilled;
extern bool KSmultiple;
extern uint16_t KSmultispace;
extern uint16_t KSpolysides;
extern uint16_t KSslices;
extern uint16_t KSuserlevel;
extern uint16_t KSstartangle;
extern uint16_t KSarcangle;
extern uint16_t KSroundradius;
extern bool KSroundends;
extern uint16_t KSlinesize; // pen width and height; 0 draws one pixel wide
extern uint32_t KSbrushid;  // image ids of the paint shapes
extern uint32_t KSeraserid;
extern uint32_t KSsprayid;
extern KSColor KSbrushcolor;
extern KSColor KSpencolor;
// A colour picked by the eyedropper becomes the brush or the pen colour, in
// place of that role's pattern and colour name.
void kssetpaintcolor(const KSColor& color, bool brush);
extern uint32_t KSbrushpattern; // pattern ids; 136 is no pattern
extern uint32_t KSpenpattern;
// The pixmaps of the brush and pen patterns: taken from the pattern cache
// when the pattern is set and held until it changes, so that painting never
// looks an image up (nor makes its pixels) while it draws. Null without a
// pattern.
extern KSPixmap KSbrushpatternpixmap;
extern KSPixmap KSpenpatternpixmap;
// Sets the brush (or pen) pattern to the image of that id seen from the
// object; false, the pattern as it was, when no image gives one. The id of
// no pattern (136) clears it.
bool kssetpaintpattern(bool brush, uint32_t id, KSObject* from);
// Gives the held patterns back to the cache (shut-down).
void ksreleasepaintpatterns();
extern std::vector<uint8_t> KSdashes;
// The paint settings back to their defaults (the reset paint command): the
// brush, spray and eraser shapes, the drawing options, the pen black and
// the brush white.
void ksresetpaint();

// Recording.
extern bool KSrecording;
extern double KSrecordrate; // kHz
extern uint16_t KSrecordchannels;
extern uint16_t KSrecordsamplesize;
extern std::string KSrecordcompression;
extern std::string KSrecordinput;
extern uint16_t KSrecordformat; // 0 aiff, 1 wave, 2 ulaw, 3 movie

// The debugger's settings.
struct KSBreakpoint {
    KSObject* object;
    uint32_t line;
};
extern std::vector<KSBreakpoint> KSbreakpoints;
extern KSStack* KStracestack;

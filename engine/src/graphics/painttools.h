// The engine-wide state of the paint tools and what the tool files share:
// the tool numbers they dispatch on, the paint shapes, the point list of the
// curve and the polygon, and drawing one figure into both an image's mask
// and its picture.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/image.h"
#include "graphics/imageedit.h"
#include "script/textconvert.h"

// Modifier bits of KSmodifierstate.
enum : uint16_t { PAINT_SHIFT = 1, PAINT_COMMAND = 2, PAINT_OPTION = 4 };


// Scratch 1-bit bitmap of the image's size collecting the pixels a brush
// stroke or a fill is about to paint.
extern KSBitmap* KSbrushbitmap;
// The rectangle the last shape or stamp touched (image coordinates).
extern KSRectangle KSshaperect;
// The magnifier's enlargement and the magnified area (image coordinates).
extern uint16_t KSmagfactor;
extern KSRectangle KSmagrect;

// The effective tool for the image (the stack's choice for it).
uint32_t kspainttool(KSImage* image);
// The image's last mouse point.
KSPoint ksmousepoint(KSImage* image);
// A rectangle spanning two points, both corners included.
KSRectangle ksspanrect(KSPoint a, KSPoint b);
// A rectangle moved by (dx, dy).
KSRectangle ksoffsetrect(const KSRectangle& r, int32_t dx, int32_t dy);
// Grows a rectangle by n on every side (n may be negative).
KSRectangle ksgrowrect(const KSRectangle& r, int32_t n);

// Draws one figure into the image's mask and picture, both clipped to the
// area (image coordinates). The figure is drawn on a context whose ink
// draws into the mask first (mask true: foreground set by the caller's set
// up, the mask bits follow where it lands: set, or cleared while erasing)
// and then on a context over the picture (mask false). The figure sets its
// own colours through the paint set-ups with the flag.
void kspaintboth(KSImage* image, const KSRectangle& area, const std::function<void(KSContext*, bool mask)>& figure);
// Brings the image's mask bits up to date with its mask pixmap over the
// area (image coordinates).
void kssyncmask(KSImage* image, const KSRectangle& area);
// Redraws an area of the image (card coordinates), and the same area of
// the magnified view in magnify mode.
void ksredrawpaint(KSImage* image, const KSRectangle& r);
// Frees the paint buffers a tool holds.
void ksfreepaintbuffers();
// An image going away is no longer the one a stroke runs on.
void ksforgetstroke(KSImage* image);
// In magnify mode, a press in the band around the magnified area starts
// dragging the area instead of painting (true then); a move while it is
// dragged shifts it.
bool ksmagframepress(KSImage* image);
void ksmagframedrag(KSImage* image);
// The message of the magnify frame's timer, and its step: the stripes
// move, or magnify mode ends when the tool cannot work in the magnifier.
extern const char* const KSmagtimermessage;
void ksmagtimer(KSImage* image);
// Fills in what the magnifier control asks of the magnified image.
void ksinstallmagnifyservices();
// Takes back the polygon's last rubber band (from the last vertex to the
// pointer) from the edit buffers.
void ksrestorerubberband(KSImage* image);

// What the commands ask of images without knowing the image class: reading
// a picture file into a new image, and writing an image out in one of the
// picture encodings. The image class fills these in at start-up; null
// entries: no image class yet.
#pragma once

#include <cstdint>
#include <vector>

#include "object/drawtypes.h"
#include "object/stream.h"
#include "script/rectangles.h"

class KSControl;
class KSObject;
class KSExecContext;
struct KSWindowShape;
struct KSBitmap;
class KSContext;
using KSWindow = struct KSWindowHandle*;

struct KSImageServices {
    // Marks the image as read from a file and reads the picture (and a
    // netpbm mask) into it, the format found from the data; path names an
    // unnamed image. IO_NORMAL or IO_ERROR.
    KSIOStatus (*importfile)(KSControl* image, const char* path, KSStream& stream, KSStream* mask) = nullptr;
    // Writes the picture as GIF (4), JPEG (5), PNG (7) or else binary PPM to
    // the stream, or into the context's value without one; the mask as PBM
    // to the mask stream when given. IO_NORMAL or IO_ERROR.
    KSIOStatus (*exportimage)(KSControl* image, KSStream* stream, KSStream* mask, KSExecContext* ep,
                              uint16_t format) = nullptr;
    // What a window takes from the image as its shape: an alpha mask (the
    // caller's to free) with its outline, or else the rectangles of the
    // picture's mask. False when the image gives no shape.
    bool (*windowshape)(KSControl* image, KSWindowShape*& mask, std::vector<KSRectangle>& region) = nullptr;
    // The picture as straight 0xAARRGGBB pixels scaled to size x size, for
    // a window's icon. False when the image has no picture.
    bool (*iconpixels)(KSControl* image, uint16_t size, std::vector<uint32_t>& argb) = nullptr;
    // The image holding the paint selection drops it (a tool is chosen).
    void (*endselection)() = nullptr;
    // Copies, cuts or deletes the paint selection (IE_COPY, IE_CUT,
    // IE_DELETE); false when no image holds one.
    bool (*editselection)(uint32_t action) = nullptr;
    // The whole image becomes the floating selection of the select tool.
    void (*selectall)(KSControl* image) = nullptr;
    // Flips (horizontally or vertically) or turns (1 to 359 degrees) the
    // paint selection; false when no image holds one.
    bool (*flipselection)(bool horizontal) = nullptr;
    bool (*rotateselection)(int16_t degrees) = nullptr;
    // Crops the image to the rectangle (in card coordinates).
    void (*crop)(KSControl* image, const KSRectangle& r) = nullptr;
    // The image grabs that area of the window (none: of the screen); x and
    // y of -32768 with no size let the user drag the area out. The area
    // taken is written back and becomes the image's size. False when
    // nothing was taken.
    bool (*grabscreen)(KSControl* image, KSRectangle& r, KSWindow window, const char* display) = nullptr;
    // The image takes a drawing's 32-bit pixels as its picture, and their
    // size.
    void (*takepixels)(KSControl* image, KSBitmap* bits) = nullptr;
    // Draws the image centred at the point (a button's icon), opened for the
    // drawing when it is not open; with hilite as a hilited icon.
    void (*drawicon)(KSControl* image, KSContext& dc, int16_t x, int16_t y, bool hilite) = nullptr;
    // An object that shows the image (a field with the image in its text)
    // hears of its changes (a redraw of the object) and of its deletion
    // (forget with the image); removeuser ends that, once per adduser.
    void (*adduser)(KSControl* image, KSObject* user) = nullptr;
    void (*removeuser)(KSControl* image, KSObject* user) = nullptr;
    // A new image on no card, parent as its parent, holding the picture of
    // a file, opened; the caller deletes it. Null when the file does not
    // hold a picture that decodes.
    KSControl* (*readfile)(const char* path, KSObject* parent) = nullptr;
    // The image's picture becomes the image cursor (the screen's cursor for
    // ids above the built-in ones); false when no cursor could be made.
    bool (*setcursor)(KSControl* image) = nullptr;
    // The image's picture becomes the paint shape of the brush, eraser or
    // spray (the property's id), with its cursor.
    void (*setpaintshape)(KSControl* image, uint32_t property) = nullptr;
};
// The cursor made from an image by the cursor property, shown for cursor
// ids above the built-in ones; null when none.
extern KSCursor KSimagecursor;
enum : uint32_t { IE_COPY = 0, IE_CUT = 1, IE_DELETE = 2 };
extern KSImageServices KSimageservices;

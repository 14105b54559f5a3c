// What style runs and lines ask of the control that shows their text: its
// stack (whose font table holds the runs' own fonts), its font, tab stops,
// colours, link colours and the images of image runs. The field implements
// it; tests give a small one of their own, so that runs and lines can be
// measured and drawn without a field.
#pragma once

#include <cstdint>

#include "object/font.h"
#include "object/stack.h"
#include "script/kstring.h"
#include "script/rectangles.h"

class KSBlock;
class KSContext;
class KSObject;

class KSTextOwner {
public:
    virtual ~KSTextOwner() = default;

    // The stack that holds the text; its font table keeps the fonts of
    // runs with a font of their own. Null when there is none.
    virtual KSStack* getstack() = 0;
    // The owner's effective font: what runs without a font of their own
    // show.
    virtual void getfontattrs(const char*& name, uint16_t& size, uint16_t& style, KSFont*& font) = 0;
    // The tab stops in pixels from the left of the text, in the order
    // stored; when the owner has none of its own, one stop of
    // ksdefaulttabstop of its font. vgrid: each tab goes to the stop of its
    // column, and columns clip their text.
    virtual void gettabs(const uint16_t*& stops, uint16_t& count, bool& vgrid) = 0;
    // The left margin (the clip of a vGrid column leaves it out).
    virtual int16_t getleftmargin() = 0;
    // The link colours and whether links are underlined: the stack's own,
    // else the engine's.
    virtual const KSLinkatts& getlinkatts() = 0;

    // ---- colours ----
    // Puts the owner's colour of a role (CR_FOREGROUND, CR_BACKGROUND,
    // CR_HILITE, CR_BORDER) on the context as its foreground.
    virtual void setforeground(KSContext& dc, uint16_t role) = 0;
    // The owner's colour of a role.
    virtual KSColor getcolor(uint16_t role) = 0;
    // Whether the owner is armed by the pointer (autoArm).
    virtual bool getautoarm() = 0;
    // A raised 3-D frame.
    virtual void draw3d(KSContext& dc, const KSRectangle& r) = 0;
    // Asks for the rectangle (in the owner's window) to be drawn again.
    virtual void redrawrect(const KSRectangle& r) = 0;

    // ---- the text area paragraphs lay out, align and select in ----
    // The width lines are aligned in.
    virtual int32_t getcontentwidth() = 0;
    // The left and right margins together: what wrapping leaves out of the
    // content width.
    virtual int32_t gethmargins() = 0;
    // The extra indent of a paragraph's first line (0 when the owner does
    // not wrap).
    virtual int32_t getfirstindent() = 0;
    // Whether selected text is framed in 3-D, and the frame.
    virtual bool getthreedhilite() = 0;
    virtual void drawhiliteframe(KSContext& dc, const KSRectangle& r) = 0;

    // ---- images of image runs ----
    // The image object the source names (by id when a number, else by name
    // in the stack, its family and the open stacks), opened for the run,
    // which it then tells of changes (touch) and of its deletion (forget
    // with the image). Null when none.
    virtual KSObject* openimage(KSString source, KSBlock& user) = 0;
    // Closes an image an image run opened and stops telling the run.
    virtual void closeimage(KSObject* image, KSBlock& user) = 0;
    // Draws the image centred at (x, y).
    virtual void drawimage(KSContext& dc, KSObject* image, int16_t x, int16_t y) = 0;

    // ---- selection ----
    // The number of the owner's open paragraphs that hold a selection or a
    // hilite went up or down by delta.
    virtual void addselected(int32_t delta) { (void)delta; }
};

// The one stop of an owner without stops of its own: 8 spaces of its font
// (a space being two bytes in a Unicode font).
uint16_t ksdefaulttabstop(const KSFont* font);

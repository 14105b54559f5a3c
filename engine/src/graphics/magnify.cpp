// Magnify mode: a small area of the image being painted is shown enlarged
// by the magnifier control of the "Magnify" palette stack, and painting in
// the enlarged view paints the image. The image marks the area with a
// striped frame that can itself be dragged to move the area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "object/card.h"
#include "object/context.h"
#include "object/globalproperties.h"
#include "object/magnifyservices.h"
#include "object/stack.h"
#include "painttools.h"
#include "script/keywordids.h"

uint16_t KSmagfactor = 8;
KSRectangle KSmagrect{};
const char* const KSmagtimermessage = "internal2";

namespace {

// The widest area of the window the enlarged view keeps to.
constexpr uint32_t MAX_MAGNIFIED = 32;
// The frame band around the magnified area.
constexpr int32_t FRAME_BAND = 8;

KSImage* magnified() { return static_cast<KSImage*>(KSmagnifiedimage); }

KSStack* magnifystack(KSImage* image) {
    KSStack* s = image->getstack();
    return s ? s->findstackname(KSString("Magnify")) : nullptr;
}

// Moves the magnified area back inside the visible part of the image: the
// part its card shows. Answers how far it moved.
KSPoint keepinside(KSImage* image) {
    KSRectangle r = image->getrect();
    KSRectangle visible{0, 0, r.width, r.height};
    if (KSCard* card = image->getcard()) {
        KSRectangle c = card->getrect();
        visible = ksoffsetrect(ksintersectrect(r, KSRectangle{0, 0, c.width, c.height}), -r.x, -r.y);
    }
    KSPoint old{KSmagrect.x, KSmagrect.y};
    if (KSmagrect.x + KSmagrect.width > visible.right()) KSmagrect.x = int16_t(visible.right() - KSmagrect.width);
    if (KSmagrect.x < visible.x) KSmagrect.x = visible.x;
    if (KSmagrect.y + KSmagrect.height > visible.bottom()) KSmagrect.y = int16_t(visible.bottom() - KSmagrect.height);
    if (KSmagrect.y < visible.y) KSmagrect.y = visible.y;
    return KSPoint{int16_t(KSmagrect.x - old.x), int16_t(KSmagrect.y - old.y)};
}

// The magnified area with its frame band, in card coordinates.
KSRectangle frameband(KSImage* image) {
    return ksgrowrect(ksoffsetrect(KSmagrect, image->getrect().x, image->getrect().y), FRAME_BAND);
}

bool magtool(uint32_t tool) {
    switch (tool) {
    case TOOL_BROWSE: case TOOL_BRUSH: case TOOL_BUCKET: case TOOL_CURVE: case TOOL_DROPPER: case TOOL_ERASER:
    case TOOL_IMAGE: case TOOL_LASSO: case TOOL_LINE: case TOOL_OVAL: case TOOL_PENCIL: case TOOL_POINTER:
    case TOOL_POLYGON: case TOOL_RECTANGLE: case TOOL_REGULAR: case TOOL_ROUNDRECT: case TOOL_SELECT:
    case TOOL_SPRAY: case TOOL_TEXT:
        return true;
    default:
        return false;
    }
}

// The polygon in the magnifier takes the press of the button it started
// with (the third while erasing) as its double click.
bool polygondouble(KSImage* image, uint16_t which) {
    return image->getstate(IS_POLYGON) && (which == 1 || (which == 3 && KSrightpaint)) &&
           kspainttool(image) == TOOL_POLYGON;
}

} // namespace

// ---- start and end ------------------------------------------------------------------

void KSImage::startmag(int16_t x, int16_t y) {
    KSStack* palette = magnifystack(this);
    if (!palette || !KSscreen) return;
    if (KSmagnifiedimage && KSmagnifiedimage != this) magnified()->endmag(false);
    KSmagnifiedimage = this;
    state |= IS_MAGNIFY;
    uint32_t f = KSmagfactor;
    auto set = [&](uint32_t which, uint32_t v) { palette->setsprop(which, KSString(std::to_string(v))); };
    set(P_MAX_WIDTH, rect.width * f);
    set(P_MAX_HEIGHT, rect.height * f);
    set(P_WIDTH, std::min<uint32_t>(rect.width, MAX_MAGNIFIED) * f);
    set(P_HEIGHT, std::min<uint32_t>(rect.height, MAX_MAGNIFIED) * f);
    KSmagrect.width = uint16_t(palette->getrect().width / f);
    KSmagrect.height = uint16_t(palette->getrect().height / f);
    KSmagrect.x = int16_t(x - KSmagrect.width / 2);
    KSmagrect.y = int16_t(y - KSmagrect.height / 2);
    keepinside(this);
    KSStack* own = getstack();
    palette->openrect(own ? own->getrect() : palette->getrect(), WM_PALETTE, nullptr, 0, 0);
    // Opening the palette runs its scripts, which may have ended the mode.
    if (KSmagnifiedimage == this) KSscreen->addmessage(this, KSmagtimermessage, KSmovespeed);
}

void KSImage::endmag(bool closepalette) {
    state &= ~(IS_MAGNIFY | IS_MAG_DRAG);
    if (KSscreen) KSscreen->cancelmessage(this, KSmagtimermessage);
    // The frame band may reach past the image.
    if (opened) redraw(ksunionrect(rect, frameband(this)));
    if (KSmagnifiedimage == this) KSmagnifiedimage = nullptr;
    if (closepalette)
        if (KSStack* palette = magnifystack(this)) palette->close();
}

void ksmagtimer(KSImage* image) {
    if (!image->getstate(IS_MAGNIFY) || !KSscreen) return;
    if (!magtool(kspainttool(image))) {
        image->endmag(true);
        return;
    }
    // A floating selection advances the stripes with its own timer.
    if (!image->getstate(IS_SELECTION)) KSdashphase = int8_t((KSdashphase + 1) & 7);
    image->redraw(frameband(image));
    KSscreen->addmessage(image, KSmagtimermessage, KSmovespeed);
}

// ---- the frame ----------------------------------------------------------------------

void KSImage::drawmagframe(KSContext* dc) {
    if (!dc) return;
    KSRectangle r = ksgrowrect(ksoffsetrect(KSmagrect, rect.x, rect.y), 1);
    // Eight rings, two black and two white, shifting with the phase.
    for (int i = FRAME_BAND - 1; i >= 0; i--) {
        dc->setforeground(((KSdashphase + i) & 2) ? dc->getblack() : dc->getwhite());
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        dc->drawrect(r);
        r = ksgrowrect(r, 1);
    }
}

bool ksmagframepress(KSImage* image) {
    KSPoint m = image->getmousepoint();
    KSRectangle area = ksoffsetrect(KSmagrect, image->getrect().x, image->getrect().y);
    if (kspointinrect(area, m.x, m.y) || !kspointinrect(frameband(image), m.x, m.y)) return false;
    KSRectangle band = frameband(image);
    // The band's left edge down and its width up to whole stripes.
    int32_t left = band.x - (((band.x % 8) + 8) % 8);
    int32_t width = ((band.right() - left) + 7) / 8 * 8;
    image->redraw(KSRectangle{int16_t(left), band.y, uint16_t(std::min(width, 65535)), band.height});
    image->setstate(true, IS_MAGNIFY | IS_MAG_DRAG);
    return true;
}

void ksmagframedrag(KSImage* image) {
    KSPoint m = image->getmousepoint();
    KSRectangle old = frameband(image);
    KSmagrect.x = int16_t(KSmagrect.x + m.x - KSlastpoint.x);
    KSmagrect.y = int16_t(KSmagrect.y + m.y - KSlastpoint.y);
    KSPoint back = keepinside(image);
    KSlastpoint = KSPoint{int16_t(m.x + back.x), int16_t(m.y + back.y)};
    KSRectangle both = ksunionrect(old, frameband(image));
    image->redraw(both);
    image->redrawmagnified(both);
}

// ---- the enlarged view --------------------------------------------------------------

void KSImage::drawmagnified(KSContext* dc, const KSRectangle& r) {
    if (!KSmagnifier) {
        endmag(false);
        return;
    }
    if (!dc || !KSscreen || KSmagrect.isempty()) return;
    KSStack* s = getstack();
    KSCard* card = s ? s->getcurcard() : nullptr;
    if (!card) return;
    uint32_t f = std::max<uint16_t>(KSmagfactor, 1);
    // What the card shows under the magnified area, frame and selection
    // included.
    KSRectangle source = ksoffsetrect(KSmagrect, rect.x, rect.y);
    KSContext* view = KSscreen->createoffscreencontext(KSmagrect.width, KSmagrect.height, false, false);
    if (!view) return;
    view->setorigin(source.x, source.y);
    view->setclip(source);
    card->draw(view, source, false);
    KSBitmap* pixels = view->lockbitmap();
    uint32_t columns = std::min<uint32_t>(KSmagrect.width, 65535 / f);
    uint16_t stripwidth = uint16_t(columns * f);
    KSBitmap* strip = pixels ? KSscreen->createimage(32, stripwidth, uint16_t(f), true, 0) : nullptr;
    KSPixmap strippixmap = strip ? KSscreen->createpixmap(stripwidth, uint16_t(f), 32) : nullptr;
    if (strip && strippixmap) {
        for (uint32_t row = uint32_t(std::max<int32_t>(r.y, 0)) / f;
             row * f < uint32_t(std::max<int32_t>(r.bottom(), 0)) && row < pixels->height; row++) {
            // Each source row is enlarged once and copied into the other
            // rows of the strip.
            if (pixels->bitsperpixel == 32) {
                for (uint32_t x = 0; x < columns; x++) {
                    uint32_t p = KSscreen->getpixel(pixels, int32_t(x), int32_t(row));
                    for (uint32_t k = 0; k < f; k++) KSscreen->setpixel(strip, int32_t(x * f + k), 0, p);
                }
            } else {
                std::fprintf(stderr, "Image: ERROR depth %d not supported\n", int(pixels->bitsperpixel));
            }
            for (uint32_t k = 1; k < f; k++)
                std::memcpy(strip->data + size_t(k) * strip->bytesperline, strip->data, strip->bytesperline);
            KSscreen->putimage(strippixmap, strip, 0, 0, 0, 0, stripwidth, uint16_t(f));
            dc->drawimage(nullptr, nullptr, nullptr, strippixmap, 0, 0, stripwidth, uint16_t(f), 0,
                          int16_t(std::min<uint32_t>(row * f, INT16_MAX)));
        }
    }
    if (strippixmap) KSscreen->freepixmap(strippixmap);
    if (strip) KSscreen->destroyimage(strip);
    if (pixels) view->unlockbitmap(pixels);
    KSscreen->freecontext(view);
}

void KSImage::redrawmagnified(const KSRectangle& r) {
    if (!KSmagnifier || KSmagnifiedimage != this) return;
    uint32_t f = KSmagfactor;
    KSRectangle m = ksoffsetrect(r, -rect.x - KSmagrect.x, -rect.y - KSmagrect.y);
    m = ksintersectrect(m, KSRectangle{0, 0, KSmagrect.width, KSmagrect.height});
    if (m.isempty()) return;
    KSmagnifier->redraw(KSRectangle{int16_t(std::min<int32_t>(m.x * f, INT16_MAX)),
                                    int16_t(std::min<int32_t>(m.y * f, INT16_MAX)),
                                    uint16_t(std::min<uint32_t>(m.width * f, 65535)),
                                    uint16_t(std::min<uint32_t>(m.height * f, 65535))});
}

// ---- the magnifier's pointer --------------------------------------------------------

bool KSImage::magmfocus(int16_t x, int16_t y) {
    int32_t f = std::max<uint16_t>(KSmagfactor, 1);
    setmousepoint(KSPoint{int16_t(x / f + KSmagrect.x + rect.x), int16_t(y / f + KSmagrect.y + rect.y)});
    if (state & (IS_TOOL | IS_POLYGON | IS_MAG_DRAG)) continuepaint();
    return true;
}

bool KSImage::magmdown(uint16_t which) {
    if (state & CS_MOUSE_DOWN) return false;
    uint32_t tool = kspainttool(this);
    KSPoint m = getmousepoint();
    if (tool == TOOL_DROPPER) {
        // The enlarged pixel under the pointer is the image's pixel there:
        // the pen colour, or with the command key the brush colour.
        KSBitmap* b = imagepixmap && KSscreen ? KSscreen->getimage(imagepixmap, int16_t(m.x - rect.x),
                                                                   int16_t(m.y - rect.y), 1, 1)
                                              : nullptr;
        if (b) {
            uint32_t p = KSscreen->getpixel(b, 0, 0);
            KSscreen->destroyimage(b);
            KSColor c;
            c.pixel = p & 0xFFFFFF;
            c.red = uint16_t(((p >> 16) & 0xFF) * 0x101);
            c.green = uint16_t(((p >> 8) & 0xFF) * 0x101);
            c.blue = uint16_t((p & 0xFF) * 0x101);
            // As the card's dropper: the colour replaces the pattern of its
            // role and the name it was set by.
            kssetpaintcolor(c, (KSmodifierstate & PAINT_COMMAND) != 0);
        }
        if (KSCard* card = getcard()) card->message("colorChanged");
        return true;
    }
    if (KSmodifierstate & PAINT_COMMAND) {
        KSrightpaint = 0;
        endmag(true);
        return false;
    }
    state |= CS_MOUSE_DOWN;
    if (which == 2) return false;
    if (state & IS_POLYGON) {
        if (!KSpaintpoints.empty() && m == KSpaintpoints.front()) {
            endpaint();
            KSrightpaint = 0;
            return true;
        }
        addvertex();
        return true;
    }
    if (which == 3) KSrightpaint = 1;
    startpaint();
    if (kspainttool(this) == TOOL_POLYGON && KSscreen && KSmagnifier) KSscreen->grabpointer(KSmagnifier->getwindow());
    return true;
}

bool KSImage::magmup() {
    state &= ~CS_MOUSE_DOWN;
    if (!(state & (IS_TOOL | IS_POLYGON | IS_MAG_DRAG))) return false;
    if (state & IS_POLYGON) return true;
    endpaint();
    KSrightpaint = 0;
    return true;
}

bool KSImage::magdoubledown(uint16_t which) { return polygondouble(this, which); }

bool KSImage::magdoubleup(uint16_t which) {
    if (!polygondouble(this, which)) return false;
    endpaint();
    KSrightpaint = 0;
    return true;
}

// ---- what the magnifier asks --------------------------------------------------------

void ksinstallmagnifyservices() {
    KSmagnifyservices.endmag = [](KSControl* c) { static_cast<KSImage*>(c)->endmag(false); };
    KSmagnifyservices.mfocus = [](KSControl* c, int16_t x, int16_t y) { return static_cast<KSImage*>(c)->magmfocus(x, y); };
    KSmagnifyservices.mdown = [](KSControl* c, uint16_t which) { return static_cast<KSImage*>(c)->magmdown(which); };
    KSmagnifyservices.mup = [](KSControl* c) { return static_cast<KSImage*>(c)->magmup(); };
    KSmagnifyservices.doubledown = [](KSControl* c, uint16_t which) {
        return static_cast<KSImage*>(c)->magdoubledown(which);
    };
    KSmagnifyservices.doubleup = [](KSControl* c, uint16_t which) {
        return static_cast<KSImage*>(c)->magdoubleup(which);
    };
    KSmagnifyservices.draw = [](KSControl* c, KSContext* dc, const KSRectangle& dirty) {
        static_cast<KSImage*>(c)->drawmagnified(dc, dirty);
    };
}

// Visual effects over a stack window: each queued effect animates the
// window from what it shows to its end image (the card, a colour or the
// inverted card) in frames timed by a clock that never goes back.
#include "stack/stackeffect.h"

#include <algorithm>
#include <cmath>

#include "object/card.h"
#include "object/context.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/mediaservices.h"
#include "object/screen.h"
#include "object/stack.h"
#include "script/execcontext.h"
#include "script/pathservices.h"

bool kslockpixels(KSDrawable* drawable, KSPixelView& view) {
    view = {};
    if (!KSscreen || !drawable) return false;
    uint8_t* base;
    size_t stride;
    int32_t width, height;
    if (!KSscreen->lockpixels(drawable, base, stride, width, height)) return false;
    view = {base, stride, width, height};
    return !view.empty();
}

void ksunlockpixels(KSDrawable* drawable) {
    if (KSscreen && drawable) KSscreen->unlockpixels(drawable);
}

namespace {

// Shows the source rectangle of a drawable in the window, its top-left at
// (x, y).
void updateshapedwindow(KSWindow window, KSDrawable* drawable, const KSRectangle& source, int16_t x, int16_t y) {
    KSDrawable* target = nullptr;
    if (!window || !KSscreen || !KSscreen->windowdrawable(window, target) || !target || drawable == target) return;
    KSPixelView from, to;
    if (kslockpixels(drawable, from) && kslockpixels(target, to)) {
        KSRectangle whole{0, 0, uint16_t(std::min(to.width, 65535)), uint16_t(std::min(to.height, 65535))};
        kscopypixels(from, source.x, source.y, source.width, source.height, to, x, y, whole);
    }
    ksunlockpixels(drawable);
    ksunlockpixels(target);
}

// An offscreen image of the effect rectangle's size, freed with it.
class Offscreen {
public:
    Offscreen() = default;
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;
    ~Offscreen() {
        if (pixmap) KSscreen->freepixmap(pixmap);
    }
    bool make(uint16_t width, uint16_t height) {
        pixmap = KSscreen->createpixmap(width, height, 32);
        KSPixelView view;
        bool ok = pixmap && kslockpixels(pixmap, view) && view.width >= width && view.height >= height;
        ksunlockpixels(pixmap);
        return ok;
    }
    KSPixmap pixmap = nullptr;
};

// The pixels of a window and two offscreen images, locked together for one
// frame and released with it.
class FramePixels {
public:
    FramePixels(KSDrawable* target, KSPixmap start, KSPixmap end) : drawables{target, start, end} {
        ok = kslockpixels(target, window) && kslockpixels(start, s) && kslockpixels(end, e);
    }
    FramePixels(const FramePixels&) = delete;
    FramePixels& operator=(const FramePixels&) = delete;
    ~FramePixels() {
        for (KSDrawable* d : drawables) ksunlockpixels(d);
    }
    bool ok = false;
    KSPixelView window, s, e;

private:
    KSDrawable* drawables[3];
};

// A wait of the sync rate that dispatches nothing; true when the abort key
// was pressed or the engine is quitting.
bool waitforabort() {
    bool quit = KSscreen->wait(KSsyncrate / 1000.0, false, true);
    return quit || KSquit || KSscreen->abortkey();
}

bool abortnow() { return KSquit || KSscreen->abortkey(); }

// Draws the end image into an offscreen whose pixel (0, 0) is r's top-left.
void drawend(KSCard* card, uint32_t image, KSPixmap end, const KSRectangle& r) {
    KSContext* dc = KSscreen->createcontext(end, false, false);
    if (!dc) return;
    dc->setorigin(r.x, r.y);
    dc->setclip(r);
    switch (image) {
    case VE_BLACK:
    case VE_WHITE:
    case VE_GRAY:
        dc->setforeground(image == VE_BLACK ? KSscreen->black : image == VE_WHITE ? KSscreen->white : KSscreen->gray);
        dc->fillrect(r);
        break;
    default:
        if (card) card->draw(dc, r, false);
        break;
    }
    KSscreen->freecontext(dc);
    if (image != VE_INVERSE) return;
    // The inverted card: every colour turned over, the alpha kept.
    KSPixelView view;
    if (kslockpixels(end, view))
        for (int32_t y = 0; y < view.height; y++) {
            uint32_t* row = view.row(y);
            for (int32_t x = 0; x < view.width; x++) row[x] ^= 0x00FFFFFFu;
        }
    ksunlockpixels(end);
}

// The window's opacity (0 to 255) on the way from one opacity (percent) to
// another, at t of d: a real ratio, so that it changes on every frame.
uint8_t fadeopacity(uint8_t from, uint8_t to, uint32_t t, uint32_t d) {
    double ratio = d ? double(std::min(t, d)) / d : 1.0;
    double v = (from * 255.0 + ratio * (int32_t(to) - int32_t(from)) * 255.0) / 100.0;
    return uint8_t(std::clamp(std::trunc(v), 0.0, 255.0));
}

// The sound of an effect: the audio clip the name finds, else a sound file
// played through a clip made for it; it replaces the clip playing now. A
// sound that is neither is skipped.
void playsound(KSStack& stack, const std::string& sound) {
    if (!KSclipservices.playaudio || !KSclipservices.soundavailable || !KSclipservices.soundavailable()) return;
    KSObject* clip = stack.getobjname(OT_AUDIO_CLIP, KSString(sound));
    if (KSclipservices.stopaudio) KSclipservices.stopaudio();
    if (!clip) {
        KSExecContext bytes;
        const char* failure = KSpathservices.readbinfile ? KSpathservices.readbinfile(bytes, sound, true)
                                                         : "can't open file";
        if ((failure && *failure) || !KSclipservices.tempaudioclip) return;
        clip = KSclipservices.tempaudioclip(&stack, KSString(sound), bytes.gettext().view());
        if (!clip) return;
    }
    KSclipservices.playaudio(clip, false);
}

}  // namespace

void ksplaystackeffects(KSStack& stack, const KSRectangle& area, bool& aborted) {
    // The queue is emptied whatever happens; its records go when this ends.
    std::vector<KSEffect> queue;
    queue.swap(KSeffects);
    aborted = false;
    if (stack.mode == 0 || !stack.window || !KSscreen || !stack.curcard) return;
    // The card's rectangle as the window shows it: below the part of the
    // menubar group scrolled out of view.
    KSRectangle card = stack.curcard->getrect();
    uint16_t scroll = std::min(stack.getscroll(), card.height);
    card.y = int16_t(card.y + scroll);
    card.height = uint16_t(card.height - scroll);
    KSRectangle r = ksintersectrect(card, area);
    // Without an effect the card is simply drawn.
    if (queue.empty()) {
        stack.addupdate(r);
        return;
    }
    KSWindow effectwindow = stack.window;
    KSDrawable* target = nullptr;
    if (!KSscreen->windowdrawable(stack.window, target)) target = nullptr;
    stack.state |= CS_EFFECT;
    uint32_t oldlockmessages = KSlockmessages;
    KSlockmessages = 1;
    KSlockscreen++;
    stack.state |= CS_SETTINGUP;

    Offscreen start, end;
    bool made = false, usable = false, drewend = false;
    // Whether the window is still the one the effects began on.
    auto windowgone = [&] { return stack.mode == 0 || stack.window != effectwindow || !target; };
    for (KSEffect& effect : queue) {
        if (windowgone()) break;
        bool plain = effect.code == VE_PLAIN;
        if (!plain) {
            // S and E are made once for the whole queue; without them no
            // effect can be drawn, and the rest go undrawn.
            if (!made) {
                made = true;
                usable = !r.isempty() && start.make(r.width, r.height) && end.make(r.width, r.height);
            }
            if (!usable) break;
            {
                FramePixels px(target, start.pixmap, end.pixmap);
                if (!px.ok) break;
                KSRectangle whole{0, 0, r.width, r.height};
                kscopypixels(px.window, r.x, r.y, r.width, r.height, px.s, 0, 0, whole);
            }
            drawend(stack.curcard, effect.image, end.pixmap, r);
        }
        if (effect.sound) playsound(stack, *effect.sound);
        if (waitforabort()) aborted = true;
        uint32_t code = effect.code;
        bool plugin = false;
        if (code == 0 && KSeffectplugin.begin && !windowgone() &&
            KSeffectplugin.begin(effect, target, start.pixmap, end.pixmap, r)) {
            code = VE_PLUGIN_EFFECT;
            plugin = true;
        }
        uint32_t d = kseffectduration(effect, KSeffectrate);
        if (!aborted && !(plain && stack.oldblend == stack.opacity)) {
            KSTransitionState transition;
            uint32_t t = 0;
            double clockstart = 0;
            while (!windowgone()) {
                bool drew = false;
                if (plugin) {
                    drew = KSeffectplugin.step(float(double(t) / d));
                } else if (!plain) {
                    FramePixels px(target, start.pixmap, end.pixmap);
                    drew = px.ok && kstransitionframe(code, transition, r, px.window, px.s, px.e,
                                                      effect.direction, t, d);
                }
                if (stack.oldblend != stack.opacity)
                    KSscreen->setwindowopacity(stack.window, fadeopacity(stack.oldblend, stack.opacity, t, d));
                if (t == 0) {
                    KSscreen->flush(stack.window);
                    clockstart = KSeffectclock();
                    t = 1;
                    continue;
                }
                if (t >= d) break;
                bool abort;
                if (drew) {
                    KSscreen->flush(stack.window);
                    abort = abortnow();
                } else {
                    abort = waitforabort();
                }
                if (abort) aborted = true;
                double elapsed = KSeffectclock() - clockstart;
                uint32_t now = elapsed <= 0 ? 0 : elapsed >= d ? d : uint32_t(elapsed);
                t = std::max(t, now);
                if (aborted) t = d;
            }
        }
        if (plugin) KSeffectplugin.end();
        if (windowgone()) break;
        if (!plain) {
            updateshapedwindow(stack.window, end.pixmap, {0, 0, r.width, r.height}, r.x, r.y);
            drewend = true;
        }
        KSscreen->flush(stack.window);
    }

    stack.state &= ~CS_SETTINGUP;
    KSlockscreen--;
    KSlockmessages = oldlockmessages;
    stack.state &= ~CS_EFFECT;
    if (windowgone()) return;
    // The window ends at the stack's opacity even when an abort skipped the
    // frames that fade it there.
    if (stack.oldblend != stack.opacity)
        KSscreen->setwindowopacity(stack.window, uint8_t(stack.opacity * 255 / 100));
    stack.oldblend = stack.opacity;
    // The area joins the window's update area: the card is drawn there
    // when the engine next brings its windows up to date.
    if (!drewend) stack.addupdate(r);
}

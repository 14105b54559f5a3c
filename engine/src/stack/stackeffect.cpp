// Visual effects over a stack window: each queued effect animates the
// window from what it shows to its end image (the card, a colour or the
// inverted card) in frames timed by a clock that never goes back.
#include "stack/stackeffect.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "object/card.h"
#include "object/context.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/mediaservices.h"
#include "object/movieeffects.h"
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

// A transition of the movie framework: its masks blend S and E into the
// target, E showing as much as the mask says (S for a reversed one, which
// runs from E back to S with its time turned round).
class MovieTransition {
public:
    bool begin(const KSEffect& effect, const KSRectangle& r) {
        uint32_t id = 0;
        if (KSdontuseqteffects || !KSmediaservices.newtransition ||
            !ksmovieeffectfind(effect.name, effect.direction, id, reversed))
            return false;
        transition = KSmediaservices.newtransition(id, r.width, r.height);
        return transition != nullptr;
    }
    bool frame(const KSRectangle& r, const KSPixelView& target, const KSPixelView& s, const KSPixelView& e,
               uint32_t t, uint32_t d) {
        double position = d ? double(std::min(t, d)) / d : 1.0;
        if (reversed) position = 1.0 - position;
        if (position == last || !transition || !transition->mask(position, mask)) return false;
        last = position;
        const KSPixelView& from = reversed ? e : s;
        const KSPixelView& to = reversed ? s : e;
        const int32_t w = r.width, h = r.height;
        if (mask.size() < size_t(w) * size_t(h)) return false;
        for (int32_t y = 0; y < h; y++) {
            const int32_t ty = r.y + y;
            if (ty < 0 || ty >= target.height || y >= from.height || y >= to.height) continue;
            uint32_t* out = target.row(ty);
            const uint32_t* a = from.row(y);
            const uint32_t* b = to.row(y);
            const uint8_t* m = mask.data() + size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; x++) {
                const int32_t tx = r.x + x;
                if (tx < 0 || tx >= target.width || x >= from.width || x >= to.width) continue;
                out[tx] = blend(a[x], b[x], m[x]);
            }
        }
        return true;
    }
    void end() { transition.reset(); }

private:
    // Each channel of p and q mixed, q by level / 255.
    static uint32_t blend(uint32_t p, uint32_t q, uint32_t level) {
        if (level == 0) return p;
        if (level == 255) return q;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c = ((p >> shift & 0xFF) * (255 - level) + (q >> shift & 0xFF) * level + 127) / 255;
            out |= c << shift;
        }
        return out;
    }
    std::unique_ptr<KSMediaTransition> transition;
    std::vector<uint8_t> mask;
    double last = -1;
    bool reversed = false;
};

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
        MovieTransition movie;
        if (code == 0 && KSeffectplugin.begin && !windowgone() &&
            KSeffectplugin.begin(effect, target, start.pixmap, end.pixmap, r)) {
            code = VE_PLUGIN_EFFECT;
            plugin = true;
        } else if (code == 0 && usable && movie.begin(effect, r)) {
            code = VE_MOVIE_EFFECT;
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
                } else if (code == VE_MOVIE_EFFECT) {
                    FramePixels px(target, start.pixmap, end.pixmap);
                    drew = px.ok && movie.frame(r, px.window, px.s, px.e, t, d);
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
        movie.end();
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

// The headless back-end: one monitor of 1280 x 1024 at depth 32, windows
// that are memory buffers stacked in the order they were last shown, and an
// input queue that only injected events fill. The screen it "shows" is the
// visible buffers composed in stacking order over black.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "host/display.h"

class KSHeadlessDisplay : public KSHostDisplay {
public:
    KSHeadlessDisplay();
    ~KSHeadlessDisplay() override;

    const std::string& getname() const override { return name; }
    const std::string& getvendor() const override { return name; }
    std::vector<KSHostMonitor> getmonitors() override { return monitors; }
    int getfd() const override { return -1; }
    bool nextevent(KSHostEvent& event) override;
    bool mayhaveinput() const override { return !queue.empty(); }
    void querypointer(int32_t& x, int32_t& y, uint16_t& state) override;
    // In keysym order: letters and digits before the special keys.
    std::vector<uint32_t> querykeys(bool shifted) override;
    void warppointer(int32_t x, int32_t y) override;
    void beep(uint16_t, uint16_t) override { beeps++; }
    KSHostWindow* createwindow(const KSHostRect& rect) override;
    void destroywindow(KSHostWindow* window) override;
    void showwindow(KSHostWindow* window, bool show) override;
    KSHostWindow* findwindow(uint32_t id) const override;
    bool ownswindow(const KSHostWindow* window) const override;
    bool setgeometry(KSHostWindow* window, const KSHostRect& rect) override;
    void raisewindow(KSHostWindow* window) override;
    void iconify(KSHostWindow* window, bool on) override;
    void focus(KSHostWindow* window) override { focused = window ? window->id : 0; }
    void setbellvolume(int32_t percent) override { bellvolume = percent < 0 ? 50 : percent; }
    int32_t getbellvolume() override { return bellvolume; }
    void present(KSHostWindow*, const KSHostRect&) override {}
    void flush() override {}
    KSHostCursor* standardcursor(KSHostCursorShape shape) override;
    KSHostCursor* bitmapcursor(const KSHostCursorBits& bits) override;
    void freecursor(KSHostCursor* cursor) override;
    void setcursor(KSHostWindow*, KSHostCursor*) override {}
    bool capture(const KSHostRect& rect, uint32_t* out, int32_t stride) override;
    bool selectarea(KSHostRect&) override { return false; }
    bool selectionlost(KSHostSelection which, bool) override {
        bool was = which == HS_CLIPBOARD && clipboardtaken;
        if (which == HS_CLIPBOARD) clipboardtaken = false;
        return was;
    }

    // ---- for tests ----
    // Queues an event as if the user made it now: the pointer, the buttons
    // and the keys held follow it, and a time of 0 becomes the clock's.
    void inject(const KSHostEvent& event);
    // Replaces the monitors; with notify set, as a change of configuration
    // reported with HE_DISPLAYS_CHANGED.
    void setmonitors(std::vector<KSHostMonitor> list, bool notify);
    // The windows, bottom first.
    const std::vector<KSHostWindow*>& getstacking() const { return stacking; }
    uint32_t beeps = 0;
    uint32_t focused = 0;  // the window given the keyboard focus last
    // Another program took the clipboard when this is set.
    bool clipboardtaken = false;

private:
    // A new buffer of the rectangle's size (as far as the cap allows), all 0.
    bool makebuffer(KSHostWindow* window, const KSHostRect& rect);
    // The rectangle that holds every monitor.
    KSHostRect bounds() const;

    std::string name = "headless";
    std::vector<KSHostMonitor> monitors;
    std::deque<KSHostEvent> queue;
    std::vector<KSHostWindow*> stacking;  // owned, bottom first
    std::vector<uint32_t> keysdown;
    int32_t pointerx = 0;
    int32_t pointery = 0;
    uint16_t state = 0;
    uint32_t lastid = 0;
    int32_t bellvolume = 50;
};

// Colours on the direct-colour screen, the mouse, the keys held, the bell
// and the keyboard's script.
#include <algorithm>
#include <cstring>
#include <string>

#include "object/control.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {

// The first 10 and last 10 entries of the 256-colour table; between them
// the 6 x 6 x 6 cube and a grey ramp.
constexpr uint32_t kLowColors[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                     0x800080, 0x008080, 0xc0c0c0, 0xc0dcc0, 0xa6caf0};
constexpr uint32_t kHighColors[10] = {0xfff6f0, 0xa0a0a4, 0x808080, 0xff0000, 0x00ff00,
                                      0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};

uint32_t tablecolor(uint32_t index) {
    if (index < 10) return kLowColors[index];
    if (index < 226) {
        uint32_t i = index - 10, r = i / 36, g = i / 6 % 6, b = i % 6;
        return (r * 0x33) << 16 | (g * 0x33) << 8 | b * 0x33;
    }
    if (index < 246) return 0x101010 + (index - 226) * 0x0c0c0c;
    return kHighColors[index - 246];
}

// The keyboard layouts the engine picks for the character sets that need
// one of their own, by the name the layout carries.
constexpr const char* kScriptLayouts[] = {"Arabic", "Hebrew", "Turkish", "Greek", "Thai", "Vietnamese"};

bool startswithnocase(const std::string& text, const char* word) {
    size_t n = std::strlen(word);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

}  // namespace

void KSScreenDC::alloccolor(KSColor& c, bool) {
    c.pixel = uint32_t(c.red >> 8) << 16 | (c.green & 0xFF00u) | uint32_t(c.blue >> 8);
}

void KSScreenDC::querycolors(KSColor* colors, uint16_t n) {
    for (uint16_t i = 0; i < n; i++) {
        KSColor& c = colors[i];
        c.red = uint16_t(((c.pixel >> 16) & 0xFF) * 257);
        c.green = uint16_t(((c.pixel >> 8) & 0xFF) * 257);
        c.blue = uint16_t((c.pixel & 0xFF) * 257);
    }
}

void KSScreenDC::indexcolor(uint32_t index, KSColor& c) {
    if (depth > 8 && index < 256) {
        uint32_t p = tablecolor(index);
        c.pixel = p;
        c.red = uint16_t((p & 0xFF0000) >> 8);
        c.green = uint16_t(p & 0xFF00);
        c.blue = uint16_t((p & 0xFF) << 8);
    } else {
        c.pixel = index;
    }
}

void KSScreenDC::getcolormasks(uint32_t& red, uint32_t& blue, uint32_t& green) {
    red = 0xFF0000;
    blue = 0x0000FF;
    green = 0x00FF00;
}

bool KSScreenDC::setupcolors() {
    // No theme supplies accent colours here: the accent stays dark blue.
    KSaccentcolor.red = KSaccentcolor.green = 0;
    KSaccentcolor.blue = 0x8080;
    alloccolor(KSaccentcolor, false);
    return false;
}

void KSScreenDC::setmouse(int16_t x, int16_t y) { host->warppointer(x, y); }

bool KSScreenDC::getmousebutton(uint16_t button) {
    if (button == 2) return false;
    // The third button counts while the control key is held (a
    // control-click is one).
    if (button == 3 && !(querymods() & MS_CONTROL)) return false;
    double now = KSOS::time();
    // A script that polls the button gives the rest of the system time.
    if (lastbuttoncall >= 0 && now - lastbuttoncall < KSsyncrate / 1000.0) wait(KSsyncrate / 1000.0, false, false);
    lastbuttoncall = KSOS::time();
    if (KSbuttonstate) return true;
    int32_t x, y;
    uint16_t state;
    host->querypointer(x, y, state);
    return state & (HM_BUTTON1 | HM_BUTTON2 | HM_BUTTON3);
}

void KSScreenDC::querykeysdown(KSExecContext& ep) {
    ep.clear();
    KSmodifierstate = querymods();
    bool shifted = KSmodifierstate & (MS_SHIFT | MS_CAPS_LOCK);
    std::string list;
    for (uint32_t key : host->querykeys(shifted)) {
        if (key == 0) continue;
        if (!list.empty()) list.push_back(',');
        list += std::to_string(key);
    }
    ep.copysvalue(KSString(list.data(), uint32_t(list.size())));
}

// The bell keeps the loudness; pitch and duration are kept here.
void KSScreenDC::getbeeprow(uint32_t which, KSExecContext& ep) {
    switch (which) {
    case P_BEEP_LOUDNESS: ep.setint(host->getbellvolume()); break;
    case P_BEEP_PITCH: ep.setint(beeppitch); break;
    case P_BEEP_DURATION: ep.setint(beepduration); break;
    default: break;
    }
}

void KSScreenDC::setbeeprow(uint32_t which, int32_t value) {
    switch (which) {
    case P_BEEP_LOUDNESS: host->setbellvolume(value < 0 ? -1 : std::min(value, 100)); break;
    case P_BEEP_PITCH: beeppitch = value < 0 ? 1440 : uint16_t(std::min(value, 65535)); break;
    case P_BEEP_DURATION: beepduration = value < 0 ? 500 : uint16_t(std::min(value, 65535)); break;
    default: break;
    }
}

const char* KSScreenDC::getkeyboardscript() {
    std::vector<std::string> groups = host->getkeyboardgroups();
    int32_t g = host->getkeyboardgroup();
    if (g < 0 || size_t(g) >= groups.size()) return nullptr;
    for (const char* name : kScriptLayouts)
        if (startswithnocase(groups[size_t(g)], name)) return kscharsettoname(kscharsetfromname(KSString(name)));
    return nullptr;
}

void KSScreenDC::setkeyboardscript(const char* charset) {
    if (!charset) return;
    std::string wanted;
    for (const char* name : kScriptLayouts)
        if (kscharsetfromname(KSString(charset)) == kscharsetfromname(KSString(name)) && *charset) wanted = name;
    std::vector<std::string> groups = host->getkeyboardgroups();
    int32_t pick = 0;  // other sets: the user's first layout
    if (!wanted.empty()) {
        pick = -1;
        for (size_t i = 0; i < groups.size(); i++)
            if (startswithnocase(groups[i], wanted.c_str())) pick = int32_t(i);
        if (pick < 0) return;
    }
    if (pick == host->getkeyboardgroup()) return;
    host->setkeyboardgroup(pick);
}

const char* KSScreenDC::fontnametoscript(const char* font) {
    // The faces found here hold every script: a script named after a comma
    // is the font's.
    const char* comma = font ? std::strchr(font, ',') : nullptr;
    if (!comma || !comma[1]) return nullptr;
    uint8_t set = kscharsetfromname(KSString(comma + 1));
    return kscharsettoname(set);
}

char* KSScreenDC::fontforscript(const char*, const char* fontname) {
    std::string name = fontname ? fontname : "";
    name = name.substr(0, name.find(','));
    return ksstrdup(name.c_str());
}

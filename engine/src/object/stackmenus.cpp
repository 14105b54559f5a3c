// A stack serving as a menu: a ring of controls wrapped into it, where an
// item sits, the item an accelerator key picks (through cascades), and the
// item a click or a key chose.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/control.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/templates.h"
#include "object/theme.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "script/keywords.h"

namespace {

constexpr uint8_t MENU_MODE_CASCADE = 10;
constexpr char MENU_PATH_SEPARATOR = '|';

std::string propertytext(KSObject* o, uint32_t which) {
    KSExecContext ep;
    if (!o->getprop(0, which, ep, KSString(), true)) return std::string();
    return std::string(ep.gettext().view());
}

bool iscascade(KSControl* c) {
    return c->gettype() == OT_BUTTON && KSbuttonservices.getmenumode &&
           KSbuttonservices.getmenumode(c) == MENU_MODE_CASCADE;
}

// The menu stack a cascade button leads to, or null.
KSStack* cascademenu(KSStack* from, KSControl* button) {
    // A built submenu belongs to its item; a named one is looked up.
    if (KSmenuhooks.buttonmenu)
        if (KSStack* built = KSmenuhooks.buttonmenu(button)) return built;
    std::string name = propertytext(button, P_MENU_NAME);
    if (name.empty()) return nullptr;
    return from->findstackname(KSString(name));
}

// The label of the first enabled item of the menu whose accelerator is the
// key, through the cascades not yet on the path (a cascade leading back to
// a menu on the path is not entered again).
std::string pickin(KSStack* menu, uint32_t key, std::vector<KSStack*>& path) {
    path.push_back(menu);
    std::string found;
    for (KSObject* o : ksringsnapshot(menu->getcontrols())) {
        auto* c = static_cast<KSControl*>(o);
        if (c->isdisabled()) continue;
        uint16_t accel = KSbuttonservices.getaccelkey ? KSbuttonservices.getaccelkey(c) : 0;
        if (accel != 0 && accel == key) {
            found = propertytext(c, P_LABEL);
            break;
        }
        if (!iscascade(c)) continue;
        KSStack* sub = cascademenu(menu, c);
        if (!sub || std::find(path.begin(), path.end(), sub) != path.end()) continue;
        std::string inner = pickin(sub, key, path);
        if (!inner.empty()) {
            // Labels in a Unicode font are 16-bit text: so is the separator.
            std::string separator(1, MENU_PATH_SEPARATOR);
            if (ksfonttwobyte(menu->getfontstruct())) {
                uint16_t unit = uint16_t(MENU_PATH_SEPARATOR);
                separator.assign(reinterpret_cast<const char*>(&unit), sizeof unit);
            }
            found = propertytext(c, P_LABEL) + separator + inner;
            break;
        }
    }
    path.pop_back();
    return found;
}

}  // namespace

bool KSStack::wrapcontrol(KSControl* ring, uint16_t width, uint16_t height) {
    allowmessages(true);
    setflag(false, F_RESIZABLE);
    minwidth = maxwidth = rect.width = width;
    minheight = maxheight = rect.height = height;
    // The menu's items replace whatever the stack held.
    cardindex.clear();
    while (KSCard* c = cards) {
        c->remove(cards);
        delete c;
    }
    curcard = nullptr;
    controlindex.clear();
    while (KSObject* o = controls) {
        o->remove(controls);
        delete o;
    }
    controls = ring;
    controlindex.rebuild(controls);
    auto* card = KStemplatecard ? new KSCard(*KStemplatecard) : new KSCard();
    card->setid(0);
    addcard(card);
    card->allowmessages(true);
    card->setsprop(P_SHOW_BORDER, KSString("true"));
    setsprop(P_COLORS, KSString(""));
    bool field = ring && ring->gettype() == OT_FIELD;
    bool plain = !KStheme && ((field && KSlookandfeel == LOOK_MOTIF) || (!field && KSlookandfeel != LOOK_MACINTOSH));
    if (!plain) {
        card->setsprop(P_BORDER_WIDTH, KSString("1"));
        if (KSlookandfeel == LOOK_MACINTOSH || KStheme || field) card->setsprop(P_THREE_D, KSString("false"));
    }
    card->resize(width, uint16_t(height + getscroll()));
    bool added = false;
    for (KSControl* c : ksringsnapshot(ring)) {
        c->setparent(card);
        c->setid(newid());
        c->allowmessages(true);
        added = card->newcontrol(c, false) != nullptr;
    }
    return added;
}

void KSStack::getbuttonbynumber(uint32_t n, uint16_t dflt) {
    menuitemoffset = dflt;
    if (!curcard || n == 0) return;
    std::string number = std::to_string(n);
    if (KSObject* b = curcard->getchild(CT_EXPRESSION, KSString(number), OT_BUTTON, 0))
        menuitemoffset = uint16_t(b->getrect().y + b->getrect().height / 2);
}

std::string KSStack::menupick(uint32_t key) {
    std::vector<KSStack*> path;
    return pickin(this, key, path);
}

bool KSStack::menumup(uint16_t which, std::string& label, uint32_t& number) {
    label.clear();
    number = 0;
    if (!curcard) return false;
    KSControl* c = curcard->getmfocused();
    if (!c) c = curcard->getkfocused();
    if (c && (c->gettype() == OT_FIELD || (c->gettype() == OT_BUTTON && !iscascade(c)))) {
        label = propertytext(c, P_LABEL);
        if (c->gettype() == OT_FIELD) {
            std::string lines = propertytext(c, P_HILITED_LINES);
            number = uint32_t(std::strtoul(lines.c_str(), nullptr, 10));
        } else {
            number = uint32_t(std::strtoul(propertytext(c, P_NUMBER).c_str(), nullptr, 10));
        }
    }
    return curcard->mup(which);
}

bool KSStack::menukdown(KSString key, uint32_t keycode, std::string& label, uint32_t& number) {
    label.clear();
    number = 0;
    if (!curcard) return false;
    if (KSControl* c = curcard->getkfocused()) {
        label = propertytext(c, P_LABEL);
        number = uint32_t(std::strtoul(propertytext(c, P_NUMBER).c_str(), nullptr, 10));
    }
    KSCard* card = curcard;
    bool used = card->kdown(key, keycode);
    if (curcard == card) card->kfocusset(nullptr);
    return used;
}

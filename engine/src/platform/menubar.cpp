// The menu bar the engine draws itself: a strip with the menu titles in the
// rows of a stack's window that its menubar group takes, and the menus that
// a click on a title opens, each in a window of its own that the window
// manager leaves alone, submenus cascading to the right. The pointer is
// held while they are open: a release on an item picks it, Escape or a
// click anywhere else closes them.
#include <algorithm>
#include <cstring>

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/context.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/group.h"
#include "object/keysyms.h"
#include "object/stack.h"
#include "object/textattrs.h"
#include "platform/screendevice.h"
#include "script/keywords.h"
#include "script/textconvert.h"

namespace {

// The strip: titles from its left edge with room on both sides of each.
constexpr int32_t STRIP_LEFT = 6;
constexpr int32_t TITLE_PAD = 8;
// A menu: a border, a column for marks on the left, room for the shortcut
// text and the submenu arrow on the right, rows by the text size.
constexpr int32_t MENU_BORDER = 1;
constexpr int32_t MENU_TOP = 3;
// Wide enough for the marks drawn in drawmenuwindow, which reach from 5 to 13 pixels into the row.
constexpr int32_t MARK_COLUMN = 18;
// Holds the submenu arrow, which starts 12 pixels from the row's right edge. Shortcut text ends
// where this room begins.
constexpr int32_t RIGHT_ROOM = 20;
constexpr int32_t SHORTCUT_GAP = 24;
constexpr int32_t ROW_EXTRA = 8;
constexpr int32_t SEPARATOR_ROW = 8;
constexpr uint16_t DEFAULT_TEXT_SIZE = 12;

// Builds a colour from 8-bit parts. Multiplying by 257 spreads a part over 16 bits, so 0xE4
// becomes 0xE4E4 and 0xFF becomes 0xFFFF, while pixel packs the three bytes as 0xRRGGBB.
KSColor rgb(uint8_t r, uint8_t g, uint8_t b) {
    KSColor c;
    c.pixel = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    c.red = uint16_t(r * 257);
    c.green = uint16_t(g * 257);
    c.blue = uint16_t(b * 257);
    return c;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The other colour functions work the same way.
const KSColor& barcolor() {
    static const KSColor c = rgb(0xE4, 0xE4, 0xE4);
    return c;
}
const KSColor& menucolor() {
    static const KSColor c = rgb(0xF6, 0xF6, 0xF6);
    return c;
}
const KSColor& linecolor() {
    static const KSColor c = rgb(0x99, 0x99, 0x99);
    return c;
}
const KSColor& textcolor() {
    static const KSColor c = rgb(0, 0, 0);
    return c;
}
const KSColor& greycolor() {
    static const KSColor c = rgb(0x99, 0x99, 0x99);
    return c;
}
const KSColor& hilitecolor() {
    static const KSColor c = rgb(0x33, 0x66, 0xCC);
    return c;
}
const KSColor& hilitetextcolor() {
    static const KSColor c = rgb(0xFF, 0xFF, 0xFF);
    return c;
}

// The face of a menu that no menu bar gives a font (the icon menu of a
// stack without one): the engine's default face at the menus' text size.
constexpr const char* DEFAULT_MENU_FONT = "helvetica";

// The font the menus are drawn in: the group's, else the default menu font,
// so that no menu ever draws its labels in no font at all.
KSFont* menufont(KSObject* group) {
    // A null group is allowed and goes straight to the default font. The result can still be null
    // when there is no dispatcher, so callers supply their own ascent and descent in that case.
    if (KSFont* font = group ? group->getfontstruct() : nullptr) return font;
    return KSdispatcher ? KSdispatcher->getfontstruct(KSString(DEFAULT_MENU_FONT), DEFAULT_TEXT_SIZE, KSTextAttrs::PLAIN)
                        : nullptr;
}

uint16_t textsize(KSFont* font) { return font && font->size ? font->size : DEFAULT_TEXT_SIZE; }

// Opening, drawing and hit testing all add up rows with this function, starting at MENU_TOP. They
// must keep doing so with the same font, or clicks would land on other rows than those drawn. At
// text size 12 a plain row is 20 pixels and a separator 8.
int32_t rowheight(const KSMenuItem& item, KSFont* font) {
    return item.separator ? SEPARATOR_ROW : textsize(font) + ROW_EXTRA;
}

// Text of the engine's set drawn and measured in the font, whichever kind
// of text the font takes.
std::string fontform(KSFont* font, const std::string& text) {
    if (!ksfonttwobyte(font)) return text;
    // Two output bytes for each input byte plus two spare. The string is then cut to the count the
    // conversion reports, so its size is in bytes, not characters.
    std::string out(text.size() * 2 + 2, '\0');
    uint32_t n = 0;
    kstounicode(text.data(), uint32_t(text.size()), out.data(), uint32_t(out.size()), n, 0);
    out.resize(std::min<size_t>(n, out.size()));
    return out;
}

// Measures the converted text, the same form drawlabel draws. The cap of 4000 keeps sums of widths
// small: the widest menu comes to 18 + 4000 + 4024 + 20 + 2 = 8064 pixels.
int32_t widthof(KSFont* font, const std::string& text) {
    std::string t = fontform(font, text);
    return int32_t(std::min<uint32_t>(kstextwidth(font, t.data(), uint32_t(t.size())), 4000));
}

void drawlabel(KSContext* dc, int32_t x, int32_t baseline, KSFont* font, const std::string& text) {
    std::string t = fontform(font, text);
    // The length is limited before it is narrowed to 16 bits, since 65536 would otherwise wrap to
    // 0 and draw nothing.
    dc->drawtext(int16_t(x), int16_t(baseline), t.data(), uint16_t(std::min<size_t>(t.size(), 65535)), font, 0);
}

std::string shortcuttext(char key) {
    std::string s = "Ctrl+";
    // The cast matters because toupper is undefined for negative char values. A key of 's' gives
    // "Ctrl+S".
    s += char(std::toupper((unsigned char)key));
    return s;
}

// Copies an offscreen drawing into part of a window's buffer and shows it.
void putpixels(KSHostDisplay& host, KSHostWindow* w, KSContext* dc, int32_t x, int32_t y) {
    KSBitmap* bits = dc->lockbitmap();
    if (!bits) return;
    // The copy below moves 4 bytes per pixel, so a bitmap of another depth is left uncopied,
    // though still unlocked at the end.
    if (bits->data && bits->bitsperpixel == 32) {
        // Clips the drawing to the window's buffer, which may be smaller. The source start moves
        // with the clipping: at x = -10, copying begins at column 10 of the drawing and column 0
        // of the window.
        KSRasterRect to = ksrasterintersect({x, y, x + int32_t(bits->width), y + int32_t(bits->height)},
                                            {0, 0, w->buffer.width, w->buffer.height});
        if (!to.isempty()) {
            size_t bytes = size_t(to.right - to.left) * 4;
            for (int32_t row = to.top; row < to.bottom; row++)
                std::memcpy(w->buffer.base + int64_t(row) * w->buffer.stride + int64_t(to.left) * 4,
                            bits->data + int64_t(row - y) * bits->bytesperline + int64_t(to.left - x) * 4, bytes);
            host.present(w, {to.left, to.top, to.right - to.left, to.bottom - to.top});
        }
    }
    dc->unlockbitmap(bits);
}

}  // namespace

// ---- the strip ---------------------------------------------------------------------------

KSObject* KSScreenDC::stackmenubar(KSStack* stack) {
    // The strip occupies the rows the stack is scrolled by, so a scroll of zero means there is no
    // strip, even when a menubar name is set. The group is looked up by that name on the current
    // card, so the answer can change with the card.
    if (!stack || !stack->getmenubar() || stack->getscroll() == 0) return nullptr;
    KSCard* card = stack->getcurcard();
    if (!card) return nullptr;
    return card->getchild(CT_EXPRESSION, KSString(*stack->getmenubar()), OT_GROUP, 0);
}

// Zero when there is no strip. Tests of the form y < stripheight then fail for any y from zero up,
// with no separate check needed.
uint16_t KSScreenDC::stripheight(KSStack& stack) { return stackmenubar(&stack) ? stack.getscroll() : 0; }

// Lays the titles out afresh on each call. Drawing and hit testing both use this list, so they
// agree on where a title lies.
std::vector<KSScreenDC::StripTitle> KSScreenDC::striptitles(KSStack* stack) {
    std::vector<StripTitle> titles;
    KSObject* group = stackmenubar(stack);
    if (!group) return titles;
    KSFont* font = menufont(group);
    std::vector<KSControl*> buttons = menubuttonsof(group);
    int32_t x = STRIP_LEFT;
    for (size_t index = 0; index < buttons.size() && titles.size() < MENU_MAX_BAR_MENUS; index++) {
        KSControl* b = buttons[index];
        // A hidden button takes no room but still uses up its index. If the second of three
        // buttons is hidden, the third keeps the id MENU_FIRST_BAR_ID + 2.
        if (!b->getflag(F_VISIBLE)) continue;
        StripTitle t;
        t.menu = uint16_t(index + MENU_FIRST_BAR_ID);
        t.label = KSbuttonservices.labeltext ? KSbuttonservices.labeltext(b) : std::string(b->getname().view());
        // The label comes in the form of the button's own font, which may differ from the strip's.
        // Two-byte text is brought back to the engine's set here, with an odd last byte dropped,
        // and widthof and drawlabel convert it again for the strip's font.
        if (ksfonttwobyte(b->getfontstruct())) {
            std::string out(t.label.size() / 2 + 1, '\0');
            uint32_t n = 0;
            ksfromunicode(t.label.data(), uint32_t(t.label.size() & ~size_t(1)), out.data(), uint32_t(out.size()), n, 0);
            out.resize(std::min<size_t>(n, out.size()));
            t.label = out;
        }
        t.x = x;
        // The padding is part of the title, so it is highlighted and clickable too. A 40-pixel
        // label at x = 6 is 56 wide, and the next title starts at 62.
        t.width = widthof(font, t.label) + 2 * TITLE_PAD;
        t.disabled = b->isdisabled();
        x += t.width;
        titles.push_back(std::move(t));
    }
    return titles;
}

// Draws the whole strip offscreen and copies it to the window in one go. It takes the open title
// from menuowner, openmenus and opentitle, so it has to be called again after those change.
void KSScreenDC::drawstrip(KSStack* stack) {
    KSHostWindow* w = hostwindow(stack->getwindow());
    uint16_t height = stripheight(*stack);
    if (!ownswindow(w) || height == 0 || w->buffer.width <= 0) return;
    KSObject* group = stackmenubar(stack);
    KSFont* font = menufont(group);
    uint16_t width = uint16_t(std::min<int32_t>(w->buffer.width, 65535));
    KSContext* dc = createoffscreencontext(width, height, false, false);
    if (!dc) return;
    KSRectangle all{0, 0, width, height};
    dc->setclip(all);
    dc->setforeground(barcolor());
    dc->fillrect(all);
    dc->setforeground(linecolor());
    dc->drawline(0, int16_t(height - 1), int16_t(width), int16_t(height - 1));
    int32_t ascent = font ? font->ascent : 10;
    int32_t descent = font ? int32_t(font->descent) : 3;
    // Centres the text: a height of 24 with ascent 10 and descent 3 leaves 11, so the baseline is
    // 5 + 10 = 15. In a strip lower than the text the margin is held at 0.
    int32_t baseline = std::max<int32_t>((height - ascent - descent) / 2, 0) + ascent;
    // Title ids are numbered from the same start in each stack's bar, so the id alone doesn't tell
    // whose title is open. The window has to match as well.
    bool mine = menuowner == stack->getwindow();
    for (const StripTitle& t : striptitles(stack)) {
        bool open = mine && !openmenus.empty() && t.menu == opentitle;
        if (open) {
            dc->setforeground(hilitecolor());
            // One row short of the full height, so the line along the strip's foot stays visible.
            dc->fillrect({int16_t(t.x), 0, uint16_t(t.width), uint16_t(std::max(height - 1, 1))});
        }
        dc->setforeground(open ? hilitetextcolor() : t.disabled ? greycolor() : textcolor());
        drawlabel(dc, t.x + TITLE_PAD, baseline, font, t.label);
    }
    putpixels(*host, w, dc, 0, 0);
    freecontext(dc);
}

// ---- the menus' windows -------------------------------------------------------------------

KSHostRect KSScreenDC::itemrect(const OpenMenu& m, size_t item) const {
    const KSMenu* menu = getmenu(m.id);
    KSFont* font = menufont(lastmenubar);
    int32_t y = MENU_TOP;
    if (!menu || !m.window) return {};
    for (size_t i = 0; i < menu->items.size() && i < item; i++) y += rowheight(menu->items[i], font);
    int32_t h = item < menu->items.size() ? rowheight(menu->items[item], font) : 0;
    return {MENU_BORDER, y, m.window->rect.width - 2 * MENU_BORDER, h};
}

// Opens one more menu on top of the cascade, sized to its items. The leftedge is where the parent
// menu or title begins, used when there is no room on the right. Returns false, with openmenus
// unchanged, for a missing or empty menu or when no window could be made.
bool KSScreenDC::openmenuwindow(uint16_t id, int32_t x, int32_t y, int32_t leftedge) {
    const KSMenu* menu = getmenu(id);
    if (!menu || menu->items.empty()) return false;
    KSFont* font = menufont(lastmenubar);
    int32_t labels = 0, shortcuts = 0, height = 2 * MENU_TOP;
    for (const KSMenuItem& item : menu->items) {
        labels = std::max(labels, widthof(font, item.label));
        if (item.shortcut) shortcuts = std::max(shortcuts, widthof(font, shortcuttext(item.shortcut)) + SHORTCUT_GAP);
        // Capped at each step so that a very long menu can't overflow the sum.
        height = std::min(height + rowheight(item, font), 1 << 20);
    }
    // Labels of 100 and shortcuts of 50 + 24 give 18 + 100 + 74 + 20 + 2 = 214 pixels.
    int32_t width = MARK_COLUMN + labels + shortcuts + RIGHT_ROOM + 2 * MENU_BORDER;
    // A menu kept on the screen: one that would run off the right goes to
    // the left of where it cascades from.
    // No larger than the screen: items beyond its foot are not reached.
    std::vector<KSHostMonitor> monitors = host->getmonitors();
    if (!monitors.empty()) {
        const KSHostRect& b = monitors.front().bounds;
        width = std::clamp(width, 1, std::max(b.width, 1));
        height = std::clamp(height, 1, std::max(b.height, 1));
        // On a screen 1000 wide, a 150-wide submenu at 968 would end at 1118. With its parent's
        // left edge at 850 it moves to 700 and ends where the parent begins. The outer max keeps
        // it from passing the screen's left edge.
        if (x + width > b.x + b.width) x = std::max(b.x, std::min(leftedge - width, b.x + b.width - width));
        if (y + height > b.y + b.height) y = std::max(b.y, b.y + b.height - height);
    }
    KSHostWindow* w = host->createwindow({x, y, width, height});
    if (!w) return false;
    KSHostWindowStyle st;
    st.type = HW_MENU;
    st.frameless = true;
    st.decorations = 0;
    // Equal minimum and maximum fix the window at the size worked out above.
    st.minwidth = st.maxwidth = width;
    st.minheight = st.maxheight = height;
    host->setstyle(w, st);
    if (openmenus.empty()) barmenushown = ++showcount;
    // Starts with no row highlighted. Adding an entry can move the others in memory, so a
    // reference to an OpenMenu must not be used after this call.
    openmenus.push_back({id, w, -1});
    drawmenuwindow(openmenus.back());
    host->showwindow(w, true);
    host->raisewindow(w);
    // Only the first window takes the pointer, and it holds it for the whole cascade. It is also
    // the last one closemenusfrom destroys, which is where the hold ends.
    if (openmenus.size() == 1) host->grabpointer(w, true);
    return true;
}

void KSScreenDC::drawmenuwindow(OpenMenu& m) {
    const KSMenu* menu = getmenu(m.id);
    if (!menu || !m.window) return;
    KSFont* font = menufont(lastmenubar);
    uint16_t width = uint16_t(std::clamp(m.window->rect.width, 1, 65535));
    uint16_t height = uint16_t(std::clamp(m.window->rect.height, 1, 65535));
    KSContext* dc = createoffscreencontext(width, height, false, false);
    if (!dc) return;
    KSRectangle all{0, 0, width, height};
    dc->setclip(all);
    dc->setforeground(menucolor());
    dc->fillrect(all);
    dc->setforeground(linecolor());
    dc->drawrect(all);
    int32_t ascent = font ? font->ascent : 10;
    int32_t descent = font ? int32_t(font->descent) : 3;
    int32_t top = MENU_TOP;
    // Stops at the window's foot, because a menu limited to the screen's height may have more rows
    // than fit.
    for (size_t i = 0; i < menu->items.size() && top < height; i++) {
        const KSMenuItem& item = menu->items[i];
        KSHostRect r{MENU_BORDER, top, int32_t(width) - 2 * MENU_BORDER, rowheight(item, font)};
        top += r.height;
        if (item.separator) {
            dc->setforeground(linecolor());
            int16_t mid = int16_t(r.y + r.height / 2);
            dc->drawline(int16_t(r.x + 4), mid, int16_t(r.x + r.width - 4), mid);
            continue;
        }
        bool dim = item.disabled || menu->disabled;
        // A disabled row can be the highlighted one but is never painted as such.
        bool lit = int32_t(i) == m.hilite && !dim;
        if (lit) {
            dc->setforeground(hilitecolor());
            dc->fillrect({int16_t(r.x), int16_t(r.y), uint16_t(std::max(r.width, 1)), uint16_t(r.height)});
        }
        const KSColor& ink = lit ? hilitetextcolor() : dim ? greycolor() : textcolor();
        dc->setforeground(ink);
        int32_t baseline = r.y + std::max<int32_t>((r.height - ascent - descent) / 2, 0) + ascent;
        int32_t midy = r.y + r.height / 2;
        if (item.mark == MENU_MARK_CHECK) {
            KSPoint tick[3] = {{int16_t(r.x + 5), int16_t(midy)},
                               {int16_t(r.x + 8), int16_t(midy + 3)},
                               {int16_t(r.x + 13), int16_t(midy - 4)}};
            dc->drawlines(tick, 3);
        } else if (item.mark == MENU_MARK_DIAMOND) {
            KSPoint diamond[4] = {{int16_t(r.x + 9), int16_t(midy - 4)},
                                  {int16_t(r.x + 13), int16_t(midy)},
                                  {int16_t(r.x + 9), int16_t(midy + 4)},
                                  {int16_t(r.x + 5), int16_t(midy)}};
            dc->fillpolygon(diamond, 4);
        }
        drawlabel(dc, r.x + MARK_COLUMN, baseline, font, item.label);
        if (item.shortcut) {
            std::string s = shortcuttext(item.shortcut);
            // Right-aligned against RIGHT_ROOM. In the 214-pixel menu a 50-pixel shortcut starts
            // at 1 + 212 - 20 - 50 = 143, which is 24 past the end of the widest label at 119.
            drawlabel(dc, r.x + r.width - RIGHT_ROOM - widthof(font, s), baseline, font, s);
        }
        if (item.submenu) {
            int32_t ax = r.x + r.width - 12;
            KSPoint arrow[3] = {{int16_t(ax), int16_t(midy - 4)},
                                {int16_t(ax + 5), int16_t(midy)},
                                {int16_t(ax), int16_t(midy + 4)}};
            dc->fillpolygon(arrow, 3);
        }
    }
    putpixels(*host, m.window, dc, 0, 0);
    freecontext(dc);
}

std::vector<KSHostWindow*> KSScreenDC::getmenuwindows() const {
    std::vector<KSHostWindow*> out;
    for (const OpenMenu& m : openmenus) out.push_back(m.window);
    return out;
}

// The level is the number of menus to keep: 0 closes the whole cascade, and level + 1 closes just
// the submenus of that level. The deepest goes first.
void KSScreenDC::closemenusfrom(size_t level) {
    while (openmenus.size() > level) {
        OpenMenu m = openmenus.back();
        // The entry leaves the list before its window is destroyed, so openmenus doesn't hold a
        // destroyed window. An empty list then marks the window that holds the pointer.
        openmenus.pop_back();
        if (m.window && host->ownswindow(m.window)) {
            if (openmenus.empty()) host->grabpointer(m.window, false);
            host->destroywindow(m.window);
        }
    }
}

void KSScreenDC::closemenus() {
    // An owner without open menus still needs clearing up: openbarmenu leaves that state when it
    // closes one title's menu and then finds the next one disabled.
    if (openmenus.empty() && !menuowner) return;
    closemenusfrom(0);
    pointergrab = false;
    // Kept aside because the owner is cleared before its strip is redrawn below.
    KSWindow owner = menuowner;
    menuowner = nullptr;
    opentitle = 0;
    menusticky = false;
    // The title no longer shows open.
    KSStack* stack = owner && ownswindow(hostwindow(owner)) && KSdispatcher ? KSdispatcher->findstackd(owner) : nullptr;
    if (stack) drawstrip(stack);
}

// Replaces whatever menu is open with the one under this title. The old menus are closed even when
// the new one can't be opened, so a false result means that none is open.
bool KSScreenDC::openbarmenu(KSStack* stack, const StripTitle& title) {
    closemenusfrom(0);
    KSHostWindow* w = hostwindow(stack->getwindow());
    const KSMenu* menu = getmenu(title.menu);
    if (!ownswindow(w) || !menu || menu->disabled || title.disabled) return false;
    menuowner = stack->getwindow();
    opentitle = title.menu;
    // The menu hangs from the strip's foot at the title's left edge. For a window at 100,50 with a
    // strip of 24 and a title at 62, that is 162,74 on the desktop.
    if (!openmenuwindow(title.menu, w->rect.x + title.x, w->rect.y + stripheight(*stack), w->rect.x + title.x)) {
        menuowner = nullptr;
        opentitle = 0;
        return false;
    }
    pointergrab = true;
    drawstrip(stack);
    return true;
}

// ---- tracking -----------------------------------------------------------------------------

bool KSScreenDC::menuitemat(int32_t gx, int32_t gy, size_t& level, int32_t& item) {
    // The deepest menu is tried first, since a submenu overlaps its parent and lies above it.
    for (size_t l = openmenus.size(); l-- > 0;) {
        const OpenMenu& m = openmenus[l];
        if (!m.window) continue;
        const KSHostRect& r = m.window->rect;
        if (gx < r.x || gy < r.y || gx >= r.x + r.width || gy >= r.y + r.height) continue;
        level = l;
        item = -1;
        const KSMenu* menu = getmenu(m.id);
        KSFont* font = menufont(lastmenubar);
        int32_t top = MENU_TOP;
        for (size_t i = 0; menu && i < menu->items.size() && top <= gy - r.y; i++) {
            int32_t h = rowheight(menu->items[i], font);
            if (gy - r.y >= top && gy - r.y < top + h) item = int32_t(i);
            top += h;
        }
        return true;
    }
    return false;
}

// Highlights a row, or none for -1, and makes the cascade below that level match it. Both pointer
// tracking and the Right key open submenus through here.
void KSScreenDC::sethilite(size_t level, int32_t item) {
    if (level >= openmenus.size()) return;
    OpenMenu& m = openmenus[level];
    const KSMenu* menu = getmenu(m.id);
    if (!menu) return;
    if (item >= int32_t(menu->items.size())) item = -1;
    if (m.hilite != item) {
        m.hilite = item;
        drawmenuwindow(m);
    }
    // The item's submenu opens beside it; any other one closes.
    const KSMenuItem* it = item >= 0 ? &menu->items[size_t(item)] : nullptr;
    bool cascade = it && it->submenu && !it->disabled && !menu->disabled;
    // A submenu that already belongs to this row stays open, so moving within the row doesn't
    // close and reopen it.
    if (level + 1 < openmenus.size() && (!cascade || openmenus[level + 1].id != it->submenu))
        closemenusfrom(level + 1);
    if (cascade && level + 1 == openmenus.size()) {
        KSHostRect ir = itemrect(openmenus[level], size_t(item));
        // This refers to the window's own rectangle, not to the list entry, so it stays valid when
        // openmenuwindow adds to the list. The reference m may not, and isn't used after that.
        const KSHostRect& r = openmenus[level].window->rect;
        // Overlaps the parent by 2 pixels. Taking MENU_TOP off lines up the submenu's first row
        // with the row it opens from.
        openmenuwindow(it->submenu, r.x + r.width - 2, r.y + ir.y - MENU_TOP, r.x);
    }
}

void KSScreenDC::menumove(int32_t gx, int32_t gy) {
    size_t level;
    int32_t item;
    if (menuitemat(gx, gy, level, item)) {
        sethilite(level, item);
        return;
    }
    // Off the menus: the deepest one shows nothing chosen unless a
    // submenu of it is open.
    if (!openmenus.empty() && openmenus.back().hilite >= 0) {
        OpenMenu& m = openmenus.back();
        m.hilite = -1;
        drawmenuwindow(m);
    }
    // Over another title of the bar: its menu takes over.
    KSStack* stack = KSdispatcher ? KSdispatcher->findstackd(menuowner) : nullptr;
    KSHostWindow* w = hostwindow(menuowner);
    if (!stack || !ownswindow(w)) return;
    int32_t x = gx - w->rect.x, y = gy - w->rect.y;
    if (y < 0 || y >= stripheight(*stack)) return;
    for (const StripTitle& t : striptitles(stack))
        if (x >= t.x && x < t.x + t.width && t.menu != opentitle) {
            // A disabled title refuses after the old menu has closed, with the owner still set.
            // closemenus then clears that state and redraws the strip.
            if (!openbarmenu(stack, t)) closemenus();
            return;
        }
}

// Handles a pointer event for the menus and returns true when it is used up. While a menu is open
// that goes for events of each kind, wherever they fall. With none open, only a press on the strip
// and the release that follows it are taken.
bool KSScreenDC::menumouse(KSWindow window, uint8_t kind, int16_t x, int16_t y) {
    KSHostWindow* w = hostwindow(window);
    if (openmenus.empty()) {
        // The release of a press the menus took is theirs too.
        if (kind == MENU_RELEASE && menupress) {
            menupress = false;
            return true;
        }
        // Only a press on the strip does anything while no menu is open.
        if (kind != MENU_PRESS || !ownswindow(w) || !KSdispatcher) return false;
        KSStack* stack = KSdispatcher->findstackd(window);
        if (!stack || y < 0 || y >= stripheight(*stack)) return false;
        KSObject* group = stackmenubar(stack);
        // Set before the script runs, so the matching release is taken too, even if no menu opens
        // in the end.
        menupress = true;
        // The group hears of the press first, so that scripts can set up
        // the menus.
        group->message_with("mouseDown", KSString("1"));
        // Menus a locked handler changed are brought up to date first.
        if (KSlockmenus) ksresetstate();
        // The handler may have closed the window, replaced the stack or changed the bar, so they
        // are looked up again. The stack is used only after the lookup has found it again. The
        // press was already taken, hence true.
        if (!ownswindow(w) || KSdispatcher->findstackd(window) != stack || stackmenubar(stack) != group) return true;
        // Rebuilt before the titles are read, so that the menus include what the handler has just
        // changed.
        buildbar(group, true);
        for (const StripTitle& t : striptitles(stack))
            if (x >= t.x && x < t.x + t.width) {
                openbarmenu(stack, t);
                break;
            }
        return true;
    }
    // A menu is open: the point on the desktop.
    int32_t gx = x, gy = y;
    // For a window that isn't the host's own, the coordinates are used unchanged as desktop ones.
    if (ownswindow(w)) {
        gx += w->rect.x;
        gy += w->rect.y;
    }
    size_t level;
    int32_t item;
    bool over = menuitemat(gx, gy, level, item);
    KSHostWindow* ow = hostwindow(menuowner);
    KSStack* owner = ownswindow(ow) && KSdispatcher ? KSdispatcher->findstackd(menuowner) : nullptr;
    // True when the point is on the title whose menu is open. Presses and releases there are
    // treated apart from those on other titles.
    bool ontitle = false;
    if (owner) {
        int32_t ox = gx - ow->rect.x, oy = gy - ow->rect.y;
        if (oy >= 0 && oy < stripheight(*owner))
            for (const StripTitle& t : striptitles(owner))
                if (ox >= t.x && ox < t.x + t.width && t.menu == opentitle) ontitle = true;
    }
    switch (kind) {
    case MENU_MOVE:
        menumove(gx, gy);
        return true;
    case MENU_PRESS:
        menupress = true;
        if (over) {
            // A press only highlights the row. The choice is made when the button is released.
            sethilite(level, item);
        } else if (ontitle) {
            // A second click on the open title closes it.
            closemenus();
        } else {
            menumove(gx, gy);
            // Anywhere but a title of the bar: the menus close, and the
            // click goes no further.
            if (!openmenus.empty() && !(owner && gy - ow->rect.y >= 0 && gy - ow->rect.y < stripheight(*owner)))
                closemenus();
        }
        return true;
    case MENU_RELEASE: {
        menupress = false;
        // The first release on the open title, ending a plain click, leaves the menu up. The flag
        // lasts until closemenus, also while the pointer slides to other titles.
        if (ontitle && !menusticky) {
            // Let go where it was pressed: the menu stays open for a click.
            menusticky = true;
            return true;
        }
        menusticky = true;
        // A release off the rows picks nothing and leaves the menus open.
        if (!over || item < 0) return true;
        const KSMenu* menu = getmenu(openmenus[level].id);
        if (!menu || menu->disabled) return true;
        const KSMenuItem& it = menu->items[size_t(item)];
        if (it.disabled || it.separator || it.submenu) return true;
        // Copied now, as the menu isn't to be relied on once the cascade is closed and a handler
        // runs. The row passed on counts from 1 and includes separators, so the first row is 1.
        uint16_t id = menu->id;
        closemenus();
        // The menus are closed before the handler runs.
        menupick(id, uint16_t(item + 1));
        return true;
    }
    default:
        return true;
    }
}

// Keys go to the deepest open menu. While one is open each key is taken, including those with no
// meaning here, so none reaches the stack behind it.
bool KSScreenDC::menukey(KSString, uint32_t keycode) {
    if (openmenus.empty()) return false;
    OpenMenu& m = openmenus.back();
    const KSMenu* menu = getmenu(m.id);
    int32_t count = menu ? int32_t(menu->items.size()) : 0;
    // Reads through menu without a test, so it may be called only once the menu is known to exist
    // and the index to be in range.
    auto usable = [&](int32_t i) { return !menu->items[size_t(i)].separator && !menu->items[size_t(i)].disabled; };
    switch (keycode) {
    case XK_ESCAPE:
        closemenus();
        return true;
    case XK_UP:
    case XK_DOWN: {
        if (count == 0) return true;
        int32_t step = keycode == XK_DOWN ? 1 : -1;
        int32_t i = m.hilite;
        // Tries each row once at most, so a menu with no usable row ends the loop too. The
        // highlight then rests on a row that is neither painted as lit nor accepted by Return.
        for (int32_t n = 0; n < count; n++) {
            // With no row highlighted, Down starts at the first and Up at the last. Otherwise it
            // wraps: of 5 rows, Down from 4 gives 10 % 5 = 0 and Up from 0 gives 4 % 5 = 4. Adding
            // count keeps the remainder from going negative.
            i = i < 0 ? (step > 0 ? 0 : count - 1) : (i + step + count) % count;
            if (usable(i)) break;
        }
        size_t level = openmenus.size() - 1;
        OpenMenu& last = openmenus[level];
        last.hilite = i;
        drawmenuwindow(last);
        return true;
    }
    case XK_RIGHT:
        // Setting the same row again redraws nothing but opens its submenu if that is closed. No
        // row is highlighted there until Up or Down is pressed.
        if (m.hilite >= 0) sethilite(openmenus.size() - 1, m.hilite);
        return true;
    case XK_LEFT:
        // Closes one submenu. The first menu stays open, and Escape is the key that closes it.
        if (openmenus.size() > 1) closemenusfrom(openmenus.size() - 1);
        return true;
    case XK_RETURN:
    case XK_KP_ENTER: {
        // The order of the tests matters: usable reads through the menu, so the row and the menu
        // are checked before it.
        if (m.hilite < 0 || !menu || menu->disabled || !usable(m.hilite) || menu->items[size_t(m.hilite)].submenu)
            return true;
        // Both values are copied first, because closemenus removes the entry m refers to.
        uint16_t id = m.id;
        uint16_t item = uint16_t(m.hilite + 1);
        closemenus();
        menupick(id, item);
        return true;
    }
    default:
        return true;
    }
}

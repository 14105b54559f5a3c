// The script properties of a button.
#include <algorithm>
#include <string>

#include "button.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/fieldservices.h"
#include "object/group.h"
#include "object/propertytable.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/property.h"
#include "script/variable.h"

namespace {

// Keys above 255 by name: the keysyms of the same names (help excepted).
struct KeyName {
    // Needs 32 bits for the help row, the one code in the table above 0xFFFF.
    uint32_t code;
    const char* name;
};
// Row order matters where a code has two names. Both names can be written, but reading gives the
// first row's: a key set as "l1" is 0xFFC8 and reads back as "f11", while 0xFFDE reads back as
// "r13" because that row stands before "f33".
const KeyName keynames[] = {
    {0xFFBE, "f1"},  {0xFFBF, "f2"},  {0xFFC0, "f3"},  {0xFFC1, "f4"},  {0xFFC2, "f5"},  {0xFFC3, "f6"},
    {0xFFC4, "f7"},  {0xFFC5, "f8"},  {0xFFC6, "f9"},  {0xFFC7, "f10"}, {0xFFC8, "f11"}, {0xFFC8, "l1"},
    {0xFFC9, "f12"}, {0xFFC9, "l2"},  {0xFFCA, "f13"}, {0xFFCA, "l3"},  {0xFFCB, "f14"}, {0xFFCB, "l4"},
    {0xFFCC, "f15"}, {0xFFCC, "l5"},  {0xFFCD, "f16"}, {0xFFCD, "l6"},  {0xFFCE, "f17"}, {0xFFCE, "l7"},
    {0xFFCF, "f18"}, {0xFFCF, "l8"},  {0xFFD0, "f19"}, {0xFFD0, "l9"},  {0xFFD1, "f20"}, {0xFFD1, "l10"},
    {0xFFD2, "f21"}, {0xFFD2, "r1"},  {0xFFD3, "f22"}, {0xFFD3, "r2"},  {0xFFD4, "f23"}, {0xFFD4, "r3"},
    {0xFFD5, "f24"}, {0xFFD5, "r4"},  {0xFFD6, "f25"}, {0xFFD6, "r5"},  {0xFFD7, "f26"}, {0xFFD7, "r6"},
    {0xFFD8, "f27"}, {0xFFD8, "r7"},  {0xFFD9, "f28"}, {0xFFD9, "r8"},  {0xFFDA, "f29"}, {0xFFDA, "r9"},
    {0xFFDB, "f30"}, {0xFFDB, "r10"}, {0xFFDC, "f31"}, {0xFFDC, "r11"}, {0xFFDD, "f32"}, {0xFFDD, "r12"},
    {0xFFDE, "r13"}, {0xFFDE, "f33"}, {0xFFDF, "f34"}, {0xFFDF, "r14"}, {0xFFE0, "f35"}, {0xFFE0, "r15"},
    {0xFF08, "backspace"},
    {0xFF09, "tab"},
    {0xFF0A, "linefeed"},
    {0xFF0B, "clear"},
    {0xFF0D, "return"},
    {0xFF13, "pause"},
    {0xFF14, "scroll_lock"},
    {0xFF15, "sys_req"},
    {0xFF1B, "escape"},
    {0xFFFF, "delete"},
    {0xFF50, "home"},
    {0xFF51, "left"},
    {0xFF52, "up"},
    {0xFF53, "right"},
    {0xFF54, "down"},
    {0xFF57, "end"},
    {0xFF55, "page_up"},
    {0xFF56, "page_down"},
    {0xFF58, "begin"},
    {0xFF60, "select"},
    {0xFF61, "print"},
    {0xFF62, "execute"},
    {0xFF63, "insert"},
    {0xFF65, "undo"},
    {0xFF66, "redo"},
    {0xFF67, "menu"},
    {0xFF68, "find"},
    {0xFF69, "cancel"},
    {0xFF6B, "break"},
    {0xFF7E, "mode_switch"},
    {0xFF7E, "script_switch"},
    {0xFF7F, "num_lock"},
    {0x1004FF6A, "help"},
    {0xFF80, "kp_space"},
    {0xFF89, "kp_tab"},
    {0xFF8D, "kp_enter"},
    {0xFF91, "kp_f1"},
    {0xFF92, "kp_f2"},
    {0xFF93, "kp_f3"},
    {0xFF94, "kp_f4"},
    {0xFF9D, "kp_begin"},
    {0xFF95, "kp_home"},
    {0xFF96, "kp_left"},
    {0xFF97, "kp_up"},
    {0xFF98, "kp_right"},
    {0xFF99, "kp_down"},
    {0xFF9C, "kp_end"},
    {0xFF9E, "kp_insert"},
    {0xFF9F, "kp_delete"},
    {0xFF9A, "kp_page_up"},
    {0xFF9B, "kp_page_down"},
    {0xFFBD, "kp_equal"},
    {0xFFAA, "kp_multiply"},
    {0xFFAB, "kp_add"},
    {0xFFAC, "kp_separator"},
    {0xFFAD, "kp_subtract"},
    {0xFFAE, "kp_decimal"},
    {0xFFAF, "kp_divide"},
    {0xFFB0, "kp_0"},
    {0xFFB1, "kp_1"},
    {0xFFB2, "kp_2"},
    {0xFFB3, "kp_3"},
    {0xFFB4, "kp_4"},
    {0xFFB5, "kp_5"},
    {0xFFB6, "kp_6"},
    {0xFFB7, "kp_7"},
    {0xFFB8, "kp_8"},
    {0xFFB9, "kp_9"},
};

// The key code of a name, 0 when no row has it.
uint32_t keycodeofname(KSString name) {
    for (const KeyName& k : keynames)
        if (name.equalsnocase(KSString(k.name))) return k.code;
    // No row has the code 0, so 0 can stand for an unknown name.
    return 0;
}

// The first row's name for a stored key. The key is kept in 16 bits, so a
// code beyond them (help) is found by its low 16 bits.
const char* keynameofcode(uint32_t code) {
    // The help row, 0x1004FF6A, matches a stored 0xFF6A, which no other row uses. A new row must
    // not share its low 16 bits with another key, or the earlier one hides it.
    for (const KeyName& k : keynames)
        if ((k.code & 0xFFFF) == code) return k.name;
    return nullptr;
}

// The order of the rows is the order of the names in a list that is read, not the order of the
// bits: 8 and 4 together read as "control,alt".
const struct {
    uint8_t bit;
    const char* name;
} modifiernames[] = {{1, "shift"}, {2, "command"}, {8, "control"}, {4, "alt"}};

// MM_NONE has no row, so a button that is no menu reads as empty.
const struct {
    uint8_t mode;
    const char* name;
} menumodenames[] = {{MM_TABBED, "tabbed"},  {MM_PULLDOWN, "pulldown"}, {MM_POPUP, "popup"},
                     {MM_OPTION, "option"},  {MM_CASCADE, "cascade"},   {MM_COMBO, "combobox"}};

// The setters that use this return at once when it is false, before they change anything on the
// button.
bool getbool(KSExecContext& ep, bool& b) { return ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN); }

// A menu text the record can keep: one longer than its two-byte count
// allows is cut after the last whole line that fits (at the limit when no
// line feed is in reach), and the result says so.
KSString fittingmenutext(KSString v) {
    if (v.length <= KSButton::TEXT_LIMIT) return v;
    // One character past the limit is looked at, so that a line feed right after the last
    // character that fits still counts as the end of a whole line.
    std::string_view head = v.view().substr(0, KSButton::TEXT_LIMIT + 1);
    size_t lf = head.rfind('\n');
    ksbuttontexttruncated();
    // The line feed itself is dropped. With a limit of 10, "abc", a line feed and "defghijkl"
    // would be cut to "abc", as the last line feed in the first 11 characters is at index 3.
    return KSString(v.ptr, lf == std::string_view::npos ? KSButton::TEXT_LIMIT : uint32_t(lf));
}


} // namespace

// Used for labels and menu texts alike. The message replaces what the result held, and the write
// itself still succeeds.
void ksbuttontexttruncated() {
    if (KSresultvar) KSresultvar->copytext(KSString("text truncated"));
}

// ---- the rows -----------------------------------------------------------------------------

// The functions of the button's rows.
struct KSButtonProps {
    // What a write changed shows on an open button.
    static bool shown(KSButton& b) {
        // The return value is always true, so that a setter can end with this call.
        if (b.opened) b.redraw(b.rect);
        return true;
    }

    static bool getstyle(KSButton& b, KSPropCall& c) {
        const char* s;
        switch (b.getstyle()) {
        case BS_MENU: {
            KSStack* st = b.getstack();
            // "popup" and "menu" are written as the same bits, so the word that was set is not
            // kept. The stack decides which one is read, and a button without a stack reads
            // "menu".
            s = st && st->gethcaddressing() ? "popup" : "menu";
            break;
        }
        case BS_CHECKBOX: s = "checkbox"; break;
        case BS_RADIOBUTTON: s = "radiobutton"; break;
        case BS_ROUNDRECT: s = "roundrect"; break;
        case BS_RECTANGLE: s = "rectangle"; break;
        case BS_OVAL: s = "oval"; break;
        default:
            // The order of the tests counts. setstyle gives "shadow" all the bits of the standard
            // style and 0x80 more, so the shadow has to be asked for before the border.
            s = !(b.flags & F_OPAQUE) ? "transparent"
                : (b.flags & F_SHADOW) ? "shadow"
                : (b.flags & F_SHOW_BORDER) ? "standard"
                                            : "opaque";
            break;
        }
        c.ep.setstaticcstring(s);
        return true;
    }
    static bool setstyle(KSButton& b, KSPropCall& c) {
        const uint32_t oldflags = b.flags;
        // The entry is removed while the old style is still in the flags and made again once the
        // new one is there. setmenumode keeps the same order around its own change.
        b.deleteentry();
        b.setstyle(c.ep.gettext());
        b.makeentry();
        // The style changes the drawn look even of a hidden button.
        if (b.flags != oldflags) b.redrawhidden();
        return true;
    }

    // Any id but P_ARMED means visited, so a row for a third state would need a case of its own
    // here.
    static uint32_t statebit(uint32_t which) { return which == P_ARMED ? CS_ARMED : CS_VISITED; }
    static bool getstatebit(KSButton& b, KSPropCall& c) {
        c.ep.setboolean(b.state & statebit(c.which));
        return true;
    }
    static bool setstatebit(KSButton& b, KSPropCall& c) {
        bool on;
        if (!getbool(c.ep, on)) return false;
        b.setstate(on, statebit(c.which));
        // The icon is chosen again before shown redraws, so the drawing has the new choice.
        if (c.which == P_VISITED) b.chooseicon();
        return shown(b);
    }

    static bool gethilite(KSButton& b, KSPropCall& c) {
        uint8_t h = b.gethilite(c.partid);
        if (h == HILITE_MIXED) c.ep.setstaticcstring("mixed");
        else c.ep.setboolean(h != HILITE_FALSE);
        return true;
    }
    static bool sethilite(KSButton& b, KSPropCall& c) {
        uint8_t h;
        // "mixed" is no boolean, so it is taken out before getbool can refuse it.
        if (c.ep.gettext().equalsnocase(KSString("mixed"))) {
            h = HILITE_MIXED;
        } else {
            bool on;
            if (!getbool(c.ep, on)) return false;
            h = on ? HILITE_TRUE : HILITE_FALSE;
        }
        b.sethilite(c.partid, h);
        // The family is reset only for a true hilite, and after the button's own has been set.
        // False and mixed leave the family alone.
        if (h == HILITE_TRUE) b.resetfamily();
        b.chooseicon();
        return true;
    }

    // The icons, in the order of their ids from P_ARMED_ICON on.
    static bool geticon(KSButton& b, KSPropCall& c) {
        // The icon record exists only while at least one icon is set; without it each of the five
        // properties reads 0.
        if (!b.icons) {
            c.ep.setuint(0);
            return true;
        }
        // KSButton::seticon lists its slots in this same order and indexes the held images by it,
        // so the two lists and the property ids must change together.
        const uint32_t slot[] = {b.icons->armed, b.icons->disabled, b.icons->hilite, b.icons->icon,
                                 b.icons->visited};
        c.ep.setuint(slot[c.which - P_ARMED_ICON]);
        return true;
    }
    // A number must be an id (none is negative); other texts name images.
    static bool seticon(KSButton& b, KSPropCall& c) {
        KSString v = c.ep.gettext();
        double d;
        uint32_t id;
        // "12" is a number and an id and goes on. "-3" is a number but no id and is refused.
        // "arrow" is no number and goes on as a name, and so does the empty text, which clears the
        // icon.
        if (ksstringtonumber(v, d) && !ksstringtouinteger(v, id)) {
            KSeerror->add(EE_OBJECT_NUMBER, 0, 0, v);
            return false;
        }
        b.seticon(c.which, v);
        return shown(b);
    }

    static bool getmenuhistory(KSButton& b, KSPropCall& c) {
        c.ep.setuint(b.menuhistory);
        return true;
    }
    static bool setmenuhistory(KSButton& b, KSPropCall& c) {
        int64_t n;
        if (!c.ep.getwithin(n, INT32_MIN, INT32_MAX, 0, 0, EE_BUTTON_MENU_HISTORY)) return false;
        // The limits given to getwithin make this cast lossless.
        b.setmenuhistory(int32_t(n));
        return true;
    }

    static bool getmenulines(KSButton& b, KSPropCall& c) {
        c.ep.setuint(b.menulines);
        return true;
    }
    // Empty gives back the default of five lines.
    static bool setmenulines(KSButton& b, KSPropCall& c) {
        if (c.ep.gettext().empty()) {
            // The cleared flag tells the default apart from a five that was written, which sets
            // F_MENU_LINES.
            b.menulines = 5;
            b.flags &= ~F_MENU_LINES;
        } else {
            uint16_t n;
            if (!c.ep.getuint2within(n, 0, 0, EE_BUTTON_MENU_LINES)) return false;
            b.menulines = n;
            b.flags |= F_MENU_LINES;
        }
        // Reached only with an accepted value; a refused count has returned above with the built
        // menu still in place.
        b.freemenu();
        return true;
    }

    static bool getmenumode(KSButton& b, KSPropCall& c) {
        // Cleared first, so that a mode without a row reads as empty and not as what the context
        // held before.
        c.ep.clear();
        for (const auto& m : menumodenames)
            if (m.mode == b.menumode) c.ep.setstaticcstring(m.name);
        return true;
    }
    // A word no mode has makes the button no menu.
    static bool setmenumode(KSButton& b, KSPropCall& c) {
        KSString v = c.ep.gettext();
        // The built menu and the entry go while menumode still has the old value, and makeentry
        // runs once the new one is stored.
        b.freemenu();
        b.deleteentry();
        // An unknown word is no error here: it leaves MM_NONE, and the write succeeds.
        uint8_t mode = MM_NONE;
        for (const auto& m : menumodenames)
            if (v.equalsnocase(KSString(m.name))) mode = m.mode;
        b.menumode = mode;
        b.makeentry();
        return shown(b);
    }

    static bool getmenuname(KSButton& b, KSPropCall& c) {
        c.ep.copysvalue(KSString(b.menuname));
        return true;
    }
    static bool setmenuname(KSButton& b, KSPropCall& c) {
        // The old menu is let go before the name changes. A closed button only keeps the new name,
        // while an open one looks for its menu at once.
        b.freemenu();
        b.menuname.assign(c.ep.gettext().view());
        if (b.opened) b.findmenu();
        return true;
    }

    static bool getaccelkey(KSButton& b, KSPropCall& c) {
        // The stored key has three ranges: 0 is no key, 1 to 255 is a single character, and
        // anything above is found by name. A code above 255 that no row has reads as empty.
        if (b.accelkey == 0) {
            c.ep.clear();
        } else if (b.accelkey < 256) {
            char ch = char(b.accelkey);
            c.ep.copysvalue(KSString(&ch, 1));
        } else if (const char* n = keynameofcode(b.accelkey)) {
            c.ep.setstaticcstring(n);
        } else {
            c.ep.clear();
        }
        return true;
    }
    // One character, or the name of a key.
    static bool setaccelkey(KSButton& b, KSPropCall& c) {
        KSString v = c.ep.gettext();
        // "f5" is stored as 0xFFC2, and "help" as 0xFF6A after the cut to 16 bits. A single
        // character skips the table, so "a" is 97. A longer text that names no key falls through
        // to its first character.
        if (v.empty()) b.accelkey = 0;
        else if (uint32_t code = v.length > 1 ? keycodeofname(v) : 0) b.accelkey = uint16_t(code);
        else b.accelkey = uint8_t(v.ptr[0]);
        b.renewaccelerator();
        return true;
    }

    static bool getaccelmods(KSButton& b, KSPropCall& c) {
        // Accelmods of 9 is bits 1 and 8 and gives "shift,control".
        std::string out;
        for (const auto& m : modifiernames)
            if (b.accelmods & m.bit) {
                if (!out.empty()) out += ',';
                out += m.name;
            }
        c.ep.copysvalue(KSString(out));
        return true;
    }
    // A list of modifier names; "option" is alt.
    static bool setaccelmods(KSButton& b, KSPropCall& c) {
        KSString v = c.ep.gettext();
        // The bits are collected here and stored only after the whole list has been accepted, so a
        // bad name leaves the old modifiers. An empty text skips the loop and clears them.
        uint8_t mods = 0;
        std::string_view rest = v.view();
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            // In "shift, option" the first item gives 1. The second is " option", which gives 4
            // once its leading space is skipped, so 5 is stored. Without a comma the item is all
            // that is left.
            KSString item(rest.substr(0, comma));
            ksskipspaces(item);
            uint8_t bit = item.equalsnocase(KSString("option")) ? 4 : 0;
            for (const auto& m : modifiernames)
                if (item.equalsnocase(KSString(m.name))) bit = m.bit;
            // An empty item between two commas matches no name and is refused too, but a comma at
            // the very end leaves nothing to look at and is accepted. The error carries the whole
            // list, not the one item.
            if (!bit) {
                KSeerror->add(EE_BUTTON_ACCEL_MODS, 0, 0, v);
                return false;
            }
            mods |= bit;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        b.accelmods = mods;
        b.renewaccelerator();
        return true;
    }

    static bool getlabel(KSButton& b, KSPropCall& c) {
        // The plain label reads as empty when none was set. The effective one, and that of a combo
        // box, comes from getlabeltext instead.
        if (c.effective || b.menumode == MM_COMBO) c.ep.copysvalue(b.getlabeltext());
        else c.ep.copysvalue((b.flags & F_HAS_LABEL) ? KSString(b.label) : KSString());
        return true;
    }
    // KSButton::setlabel returns whether the label changed, not whether it succeeded. An unchanged
    // label is a successful write without a redraw; settext treats the menu text the same way.
    static bool setlabel(KSButton& b, KSPropCall& c) { return !b.setlabel(c.ep.gettext()) || shown(b); }

    static bool gettext(KSButton& b, KSPropCall& c) {
        c.ep.copysvalue(KSString(b.menutext));
        return true;
    }
    static bool settext(KSButton& b, KSPropCall& c) { return !b.setmenutext(c.ep.gettext()) || shown(b); }

    static bool getformattedsize(KSButton& b, KSPropCall& c) {
        b.getformattedsize(c.which, c.ep);
        return true;
    }

    // The icon and the built menu depend on the font and on being enabled.
    static bool setlook(KSButton& b, KSPropCall& c) {
        // The call must name KSControl. KSButton::setprop would find this same row again and call
        // setlook without end. The base also has to store the value first, since the icon and the
        // menu are renewed from it.
        if (!b.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        b.chooseicon();
        b.freemenu();
        if (b.opened) b.findmenu();
        return true;
    }
};

// One constant table serves all buttons: getprop and setprop look here first, and listproperties
// lists from it. The functions run after a write capture nothing and get the button as an
// argument, so they can be part of constant rows.
const KSPropertyTable<KSPropRow<KSButton>>& KSButton::proprows() {
    using R = KSPropRow<KSButton>;
    using P = KSButtonProps;
    // An open window learns which button is its default one.
    constexpr R::Written defaultwritten = [](KSButton& b, bool) {
        // On a closed button the write changes the flag alone; neither the card nor setdefault
        // hears of it.
        if (!b.opened) return;
        bool on = b.getflag(F_DEFAULT);
        if (KSCard* card = b.getcard()) {
            if (on) card->setdefbutton(&b);
            else card->freedefbutton(&b);
        }
        b.setdefault(on);
    };
    // A label width in use is marked in the flags; the card redraws the
    // button's place, shown or not.
    constexpr R::Written labelwidthwritten = [](KSButton& b, bool) {
        // A width of 0 means that no label width is in use.
        b.setflag(b.labelwidth != 0, F_LABEL_WIDTH);
        b.redrawhidden();
    };
    // An open button's registration follows the new position.
    constexpr R::Written mnemonicwritten = [](KSButton& b, bool) {
        if (!b.opened) return;
        // The stack and the stack list both drop the button before addmnemonic registers it again,
        // so no old position stays behind.
        if (KSStack* s = b.getstack()) s->deletemnemonic(&b);
        if (KSstacks) KSstacks->deletemenukey(&b);
        b.addmnemonic();
    };
    // Rows with a null reader have only a writer in this class: setlook, which lets the base store
    // the value and then renews what depends on it.
    static constexpr R rows[] = {
        R::flag(P_AUTO_ARM, F_AUTO_ARM).named("autoArm"),
        R::flag(P_AUTO_HILITE, F_AUTO_HILITE).named("autoHilite"),
        R::flag(P_ARM_BORDER, F_ARM_BORDER).named("armBorder"),
        R::flag(P_ARM_FILL, F_ARM_FILL).named("armFill"),
        R::flag(P_HILITE_BORDER, F_HILITE_BORDER).named("hiliteBorder"),
        R::flag(P_HILITE_FILL, F_HILITE_FILL).named("hiliteFill"),
        R::flag(P_SHARED_HILITE, F_SHARED_HILITE).named("sharedHilite"),
        R::flag(P_SHOW_HILITE, F_SHOW_HILITE).named("showHilite"),
        R::flag(P_SHOW_ICON, F_SHOW_ICON).named("showIcon"),
        R::flag(P_SHOW_NAME, F_SHOW_NAME).named("showName"),
        // The record keeps both in four bits.
        R::u16(P_FAMILY, &KSButton::family, EE_BUTTON_FAMILY).with(PO_NO_REDRAW).upto(15).named("family"),
        R::u8(P_MENU_MOUSE_BUTTON, &KSButton::menubutton, EE_BUTTON_MENU_BUTTON).with(PO_NO_REDRAW).upto(15).named("menuMouseButton"),
        R::u8(P_MNEMONIC, &KSButton::mnemonic, EE_BUTTON_MNEMONIC).then(mnemonicwritten).named("mnemonic"),
        R::text(P_ACCEL_TEXT, &KSButton::acceltext).named("accelText"),
        R::flag(P_DEFAULT, F_DEFAULT).then(defaultwritten).named("default"),
        R::u16(P_LABEL_WIDTH, &KSButton::labelwidth, EE_MARGINS).then(labelwidthwritten).named("labelWidth"),
        R::call(P_ENABLED, nullptr, P::setlook),
        R::call(P_TEXT_HEIGHT, nullptr, P::setlook),
        R::call(P_FORMATTED_WIDTH, P::getformattedsize),
        R::call(P_FORMATTED_HEIGHT, P::getformattedsize),
        // Listed; answered by the bases.
        R::call(P_ACCEL_KEY, P::getaccelkey, P::setaccelkey).named("accelKey"),
        R::call(P_ACCEL_MODS, P::getaccelmods, P::setaccelmods).named("accelMods"),
        R::inherited(P_ALT_ID, "altId"),
        R::call(P_ARMED, P::getstatebit, P::setstatebit).named("armed"),
        R::call(P_ARMED_ICON, P::geticon, P::seticon).named("armedIcon"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::call(P_DISABLED, nullptr, P::setlook).named("disabled"),
        R::call(P_DISABLED_ICON, P::geticon, P::seticon).named("disabledIcon"),
        R::call(P_HILITE, P::gethilite, P::sethilite).named("hilited"),
        R::call(P_HILITE_ICON, P::geticon, P::seticon).named("hiliteIcon"),
        R::call(P_ICON, P::geticon, P::seticon).named("icon"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::call(P_LABEL, P::getlabel, P::setlabel).named("label"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_MARGINS, "margins"),
        R::call(P_MENU_HISTORY, P::getmenuhistory, P::setmenuhistory).named("menuHistory"),
        R::call(P_MENU_LINES, P::getmenulines, P::setmenulines).named("menuLines"),
        R::call(P_MENU_MODE, P::getmenumode, P::setmenumode).named("menuMode"),
        R::call(P_MENU_NAME, P::getmenuname, P::setmenuname).named("menuName"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_SHADOW, "shadow"),
        R::inherited(P_SHADOW_OFFSET, "shadowOffset"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::call(P_STYLE, P::getstyle, P::setstyle).named("style"),
        R::call(P_TEXT, P::gettext, P::settext).named("text"),
        R::inherited(P_TEXT_ALIGN, "textAlign"),
        R::call(P_TEXT_FONT, nullptr, P::setlook).named("textFont"),
        R::call(P_TEXT_SIZE, nullptr, P::setlook).named("textSize"),
        R::call(P_TEXT_STYLE, nullptr, P::setlook).named("textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::call(P_VISITED, P::getstatebit, P::setstatebit).named("visited"),
        R::call(P_VISITED_ICON, P::geticon, P::seticon).named("visitedIcon"),
    };
    // Static because the function returns a reference to it.
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

// The base is not asked: the inherited properties are listed because they have rows of their own
// in the table.
void KSButton::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

// ---- reading ------------------------------------------------------------------------------

bool KSButton::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // A row found here settles the read, whatever it returns. Only ids without a readable row go
    // on to KSControl.
    if (const KSPropRow<KSButton>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

void KSButton::getformattedsize(uint32_t which, KSExecContext& ep) {
    // Images are not part of this build: no icon is ever shown, so the
    // check box and radio button marks count.
    bool mark = getstyle() == BS_CHECKBOX || getstyle() == BS_RADIOBUTTON;
    if (which == P_FORMATTED_WIDTH) {
        KSString t = getlabeltext();
        int32_t w = 0;
        // The count is passed in 16 bits. Without the limit a label of 65536 characters would be
        // measured as 0. With no screen the text counts as 0 wide and only the margins and
        // additions remain.
        if (KSscreen) w = KSscreen->textwidth(getfontstruct(), t.ptr, uint16_t(std::min<uint32_t>(t.length, 65535)), false);
        w += int16_t(leftmargin) + int16_t(rightmargin);
        // The mark takes 13 and one more left margin beside the text. Text 40 wide with margins of
        // 4 gives 48, and 48 + 4 + 13 = 65 for a check box.
        if (mark) w += int16_t(leftmargin) + 13;
        // An option menu adds a fixed 18, a cascade as much as the button is high, so its
        // formatted width changes with its height.
        if (menumode == MM_OPTION) w += 18;
        else if (menumode == MM_CASCADE) w += rect.height;
        ep.setint(w);
    } else {
        uint16_t ascent, descent;
        textmetrics(ascent, descent);
        // One line of text is counted, however many the label has. For a marked button, margins of
        // 0 with ascent 8 and descent 2 give 10, which is raised to 13.
        int32_t h = int16_t(topmargin) + int16_t(bottommargin) + ascent + descent;
        if (mark) h = std::max(h, 13);
        ep.setint(h);
    }
}

// ---- writing ------------------------------------------------------------------------------

bool KSButton::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                       bool effective) {
    if (const KSPropRow<KSButton>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, pname, key, effective);
}

void KSButton::setstyle(KSString v) {
    // The new bits are only added below, so the old ones must go first; otherwise a shadow button
    // made transparent would keep its shadow flag.
    flags &= ~(F_BUTTON_STYLE | F_SHOW_BORDER | F_OPAQUE | F_SHADOW | 0x600u);
    static const struct {
        const char* name;
        uint32_t bits;
    } styles[] = {{"popup", 0x20000265},       {"menu", 0x20000265},   {"checkbox", BS_CHECKBOX},
                  {"radiobutton", BS_RADIOBUTTON}, {"roundrect", 0x40000261}, {"oval", 0x40000006},
                  {"transparent", 0x200},     {"shadow", 0xE00002E0}, {"opaque", 0x60000240},
                  {"rectangle", 0xE0000267}};
    // Stays in force when no name matches, so an unknown style gives the standard one and no
    // error.
    uint32_t bits = 0xE0000260;  // standard
    for (const auto& s : styles)
        if (v.equalsnocase(KSString(s.name))) bits = s.bits;
    flags |= bits;
    // A button made a radio button starts without the shared hilite. The sharedHilite property can
    // turn it on again afterwards.
    if ((bits & F_BUTTON_STYLE) == BS_RADIOBUTTON) flags &= ~F_SHARED_HILITE;
}

void KSButton::HeldImage::hold(uint32_t oid) {
    // Holding the same image again must not open it a second time, as only one close would follow.
    if (oid == id) return;
    // The old image is looked up by its id and not kept as a pointer, so one that can no longer be
    // found is simply not closed.
    KSControl* old = id && KSdispatcher ? KSdispatcher->findcachedimage(id) : nullptr;
    KSControl* now = oid && KSdispatcher ? KSdispatcher->findcachedimage(oid) : nullptr;
    // An id whose image is not found is kept as 0, so a later call with the same id tries again.
    // Holding 0 only lets the old image go.
    id = now ? oid : 0;
    if (now) now->open();
    if (old) old->close();
}

void KSButton::seticon(uint32_t which, KSString v) {
    uint32_t imageid = 0;
    // A number is taken as the id without asking whether such an image exists. A name is looked up
    // through the stack, and an empty text, an unknown name or a missing stack gives 0, which
    // clears the slot.
    if (!ksstringtouinteger(v, imageid)) {
        KSStack* s = getstack();
        KSObject* image = s && v.length ? s->getobjname(OT_IMAGE, v) : nullptr;
        imageid = image ? image->getid() : 0;
    }
    if (!icons) icons = std::make_unique<Icons>();
    // These point into the icon record, so it must have been made before this line.
    uint32_t* slot[] = {&icons->armed, &icons->disabled, &icons->hilite, &icons->icon, &icons->visited};
    *slot[which - P_ARMED_ICON] = imageid;
    icons->held[which - P_ARMED_ICON].hold(imageid);
    // Once the last icon is cleared the record is dropped; hold(0) above has already let that
    // slot's image go.
    if (!icons->armed && !icons->disabled && !icons->hilite && !icons->icon && !icons->visited) {
        icons.reset();
        flags &= ~(F_HAS_ICONS | F_SHOW_ICON);
    } else {
        // Setting any icon also turns showIcon on, even if a script had turned it off.
        flags |= F_HAS_ICONS | F_SHOW_ICON;
        chooseicon();
    }
}

bool KSButton::setlabel(KSString v) {
    // Runs before the comparison below, so that the new text is compared with the label as this
    // call leaves it.
    entrytolabel();
    if (v.length > TEXT_LIMIT) {
        // A label is cut exactly at the limit, not at the end of a line as a menu text is.
        v = KSString(v.ptr, TEXT_LIMIT);
        ksbuttontexttruncated();
    }
    // Without a label of its own the button counts as unchanged only when the new text is empty.
    // False tells the caller that nothing has to be redrawn.
    if ((flags & F_HAS_LABEL) ? KSString(label) == v : v.empty()) return false;
    if (v.empty()) {
        label.clear();
        flags &= ~F_HAS_LABEL;
    } else {
        label.assign(v.view());
        flags |= F_HAS_LABEL;
    }
    // The entry is given the stored label, which is empty after a clear, and only if there is an
    // entry and the field services provide the function.
    if (entry && KSfieldservices.settext) KSfieldservices.settext(entry, 0, KSString(label));
    markmenuschanged();
    return true;
}

void KSButton::markmenuschanged() {
    // A menubar group builds its menus again from what changed.
    if (parent && parent->gettype() == OT_GROUP) parent->setstate(true, CS_MENUS_CHANGED);
}

bool KSButton::setmenutext(KSString v) {
    // Cut before the comparison, so that writing the same overlong text twice counts as no change
    // the second time.
    v = fittingmenutext(v);
    if (KSString(menutext) == v) {
        // The label is reset even though the text is the same, since it may have been set to
        // something else since.
        resetlabel();
        return false;
    }
    // The old menu is freed before its text is replaced, and findmenu runs only after both the
    // text and F_MENU_STRING are up to date.
    freemenu();
    menutext.assign(v.view());
    markmenuschanged();
    setflag(!menutext.empty(), F_MENU_STRING);
    findmenu();
    // A new text starts again at the first choice. This comes before resetlabel, so that the label
    // is reset with the new text and history in place.
    menuhistory = 1;
    resetlabel();
    return true;
}

// The button control: push buttons, check boxes, radio buttons and the menu
// buttons (tabbed, pulldown, popup, option, cascade and combo box). A button
// keeps its hilite per card (or one shared hilite), belongs to a radio
// family, may be its card's default button, and carries the texts and
// settings its menu is built from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "object/control.h"
#include "object/recordtags.h"

class KSCdata;
class KSStream;
struct KSWidgetInfo;

// The style in the low three bits of the flags word.
enum : uint8_t {
    BS_STANDARD = 0,
    BS_ROUNDRECT = 1,
    BS_CHECKBOX = 3,
    BS_RADIOBUTTON = 4,
    BS_MENU = 5,
    BS_OVAL = 6,
    BS_RECTANGLE = 7,
};
constexpr uint32_t F_BUTTON_STYLE = 0x7;

// Flag bits of a button.
enum : uint32_t {
    F_AUTO_ARM = 0x4000,
    F_AUTO_HILITE = 0x8000,
    F_SHARED_HILITE = 0x10000,
    F_SHOW_ICON = 0x20000,
    F_SHOW_NAME = 0x40000,
    F_DEFAULT = 0x80000,
    F_SHOW_HILITE = 0x100000,
    F_HAS_LABEL = 0x200000,
    F_DEFAULT_MARGINS = 0x400000,
    F_MENU_STRING = 0x800000,
    F_LABEL_WIDTH = 0x1000000,
    F_HAS_ICONS = 0x2000000,
    F_MENU_LINES = 0x4000000,
    F_ARM_FILL = 0x10000000,
    F_ARM_BORDER = 0x20000000,
    F_HILITE_FILL = 0x40000000,
    F_HILITE_BORDER = 0x80000000,
    // What a new button adds to the object defaults.
    F_BUTTON_DEFAULTS = 0xE005A200,
    // The whole flags word of a button made as a "menu".
    F_MENU_BUTTON_FLAGS = 0x20142947,
};

// State bits of a button.
enum : uint32_t {
    CS_HILITED = 0x40,
    CS_ARMED = 0x2000,
    CS_MENU_OPEN = 0x4000,
    CS_SHOW_DEFAULT = 0x10000,
    CS_MIXED = 0x100000,
    CS_VISITED = 0x400000,
    CS_PRESS_HANDED = 0x20000,   // the press went to the menu stack
    CS_PICK_DELIVERED = 0x80000, // a cascade item delivered the pick
    CS_MENU_STICKY = 0x200000,   // a pulldown stays open after its first release
};

// Menu modes.
enum : uint8_t {
    MM_NONE = 0,
    MM_TABBED = 1,
    MM_PULLDOWN = 7,
    MM_POPUP = 8,
    MM_OPTION = 9,
    MM_CASCADE = 10,
    MM_COMBO = 11,
};

// Hilite values kept per card.
enum : uint8_t { HILITE_FALSE = 0, HILITE_TRUE = 1, HILITE_MIXED = 2 };

// Puts "text truncated" in the result: a label or menu text was cut to what
// the record keeps.
void ksbuttontexttruncated();

class KSButton : public KSControl {
    // The functions of the button's property rows (buttonprops.cpp).
    friend struct KSButtonProps;

public:
    // The longest label or menu text the record keeps (a two-byte count
    // that includes the terminating zero).
    static constexpr uint32_t TEXT_LIMIT = 65534;

    KSButton();
    KSButton(const KSButton& other);
    ~KSButton() override;

    // ---- object operations ----
    uint32_t gettype() const override { return OT_BUTTON; }
    const char* gettypestring() const override { return "button"; }
    uint32_t open() override;
    void close() override;
    // The outset: how far the drawn button reaches beyond its stored
    // rectangle (the default ring, a focus border).
    uint16_t getinset() override;
    void setrect(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;

    // ---- control operations ----
    // Draws the button (buttondraw.cpp); nested: into a layer the caller
    // opened, without a layer, opacity and ink of its own.
    void draw(KSContext* dc, const KSRectangle& dirty, bool nested) override;
    // The widget description the theme draws the button from.
    void getthemeinfo(uint32_t kind, KSWidgetInfo& info) const;
    // Pointer and keys: menu buttons track their menus; other presses are
    // the control's.
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool kdown(KSString key, uint32_t keycode) override;
    bool kup(KSString key, uint32_t keycode) override;
    // A combo box passes the keyboard focus on to its entry.
    void focusin() override;
    void focusout() override;
    // Closes the menu: with unfocus the menu stack loses the keyboard, with
    // disarm the button is disarmed.
    void mrelease(bool unfocus, bool disarm) override;
    KSIOStatus save(KSStream& stream) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;
    // Types 47 (any control), 48 (button) and 49 (a pulldown menu button).
    KSControl* findnum(uint32_t type, uint16_t& counter) override;
    KSControl* findname(uint32_t type, KSString name) override;
    bool count(uint32_t type, KSObject* stop, uint32_t& n) override;
    bool maskrect(const KSRectangle& r) override;
    // The button's accelerator key for another stack's window.
    void installaccelerator(KSStack* target) override;
    void removeaccelerator(KSStack* target) override;
    // The card's record handed over (unlinked, or a copy when asked or for
    // the shared record); an empty one when there is none.
    KSCdata* getcdata(uint32_t cardid, bool copy) override;
    // The first record of the list replaces the card's record.
    void putcdata(KSCdata*& list, uint32_t cardid) override;
    // Drops the records of cards that no longer show the button, and with a
    // shared hilite every per-card record.
    void purgecdata() override;
    // Keeps only the front record (re-keyed to the current card unless the
    // hilite is shared), then re-maps the font.
    void newfontindex(KSStack* oldstack) override;

    // Reads the record after its tag byte.
    KSIOStatus load(KSStream& stream, const char* version);
    using KSControl::count;

    // ---- the hilite model ----
    // The card's record, made when missing (0: the shared record).
    KSCdata* getcdata(uint32_t cardid);
    // The hilite (0, 1 or 2) on a card: 0 is the current card; a shared
    // hilite is the same on every card.
    uint8_t gethilite(uint32_t cardid);
    // Sets the hilite on a card; the state follows while the button is open
    // and the card is the current one, and the button redraws. True when the
    // state changed.
    bool sethilite(uint32_t cardid, uint8_t value);
    // Unhilites the other buttons of the family with the same parent on the
    // current card.
    void resetfamily();
    uint16_t getfamily() const { return family; }

    // ---- the default ring ----
    // Shows or hides the default ring, growing or shrinking the rectangle.
    void setdefault(bool on);
    // Whether the ring pulses: the default ring of an enabled, open standard
    // button drawn by the native theme, which changes the ring over time,
    // with a user interface, in the active window.
    bool pulses();
    // Queues the next tick of a pulsing ring (the theme has just drawn it).
    void queuepulse();
    // The pulse tick redraws the whole button while the ring pulses; other
    // messages go to the control.
    void timer(const char* message, KSParameter* params) override;

    // ---- texts and settings ----
    uint8_t getstyle() const { return uint8_t(flags & F_BUTTON_STYLE); }
    uint8_t getmenumode() const { return menumode; }
    uint16_t getaccelkey() const { return accelkey; }
    uint16_t getmenuhistory() const { return menuhistory; }
    // The item of the menu bar's menu last picked.
    // Marks the group the button is in as holding changed menus.
    void markmenuschanged();
    void setlastpick(uint16_t item) {
        if (item) menuhistory = item;
    }
    const std::string& getmenutext() const { return menutext; }
    const std::string& getmenuname() const { return menuname; }
    // The text shown: the label when there is one, else the name.
    KSString getlabeltext();
    // The flags word of a button made as a "menu".
    void setmenuflags() { flags = F_MENU_BUTTON_FLAGS; }

    // ---- the menu (buttonmenu.cpp) ----
    // Whether the button has a menu, building it when needed.
    bool findmenu();
    // Drops the menu (not while it is open): a built one is deleted (an
    // item's submenu only with the item), a named menu stack forgets the
    // button.
    void freemenu(bool destroying = false);
    // The named menu stack is being deleted: the button lets go of it.
    void forgetmenustack(KSStack* stack);
    // Opens the menu under the button; with grab the pointer is held.
    void openmenu(bool grab);
    // The button becomes a popup and its menu opens at the pointer, held
    // by a press still down as a click on the button holds it; false when
    // it has no menu.
    bool popup();
    KSStack* getmenustack() const { return menustack; }
    // Makes a line of the menu text the menu history.
    void setmenuhistory(int32_t line);
    // Lets the label follow the menu history; true when it changed.
    bool resetlabel();
    // The menu-history line, and where it is in the menu text.
    KSString getselectedtext();
    std::string selectedchunk();
    std::string selectedline();
    // Presses the button from the keyboard (mnemonics, accelerators, the
    // default button, space).
    void activate(bool ingroup, uint16_t key);
    // The open-menu depth of nested button menus.
    static uint8_t getopenmenus();

private:
    // The properties kept as plain data (propertytable.h).
    static const KSPropertyTable<KSPropRow<KSButton>>& proprows();

    // A picture fetched by URL that one of the icons names: the button
    // keeps it open, so the image cache does not drop it while the button
    // shows it. A copy of the button holds it too.
    class HeldImage {
    public:
        HeldImage() = default;
        HeldImage(const HeldImage& o) { hold(o.id); }
        HeldImage& operator=(const HeldImage&) = delete;
        ~HeldImage() { hold(0); }
        // Lets go of the one held and holds the cached image of that id
        // (none for an id no cached image has).
        void hold(uint32_t oid);

    private:
        uint32_t id = 0;
    };

    // The five image ids, and the image now shown (not owned).
    struct Icons {
        KSObject* shown = nullptr;
        uint32_t armed = 0;
        uint32_t disabled = 0;
        uint32_t hilite = 0;
        uint32_t icon = 0;
        uint32_t visited = 0;
        HeldImage held[5];  // in the order of the ids above
    };

    // Whether the button counts as an object of the type.
    bool istype(uint32_t type) const;
    uint16_t outset() const;
    // A focus border is drawn around the button (the Motif look).
    bool showsfocusborder() const;
    // The effective font's ascent and descent.
    void textmetrics(uint16_t& ascent, uint16_t& descent);
    // The current card's id, 0 without one.
    uint32_t curcardid();
    // Stores the hilite; true when the state bits changed.
    bool storehilite(uint32_t cardid, uint8_t value);
    void applyhilite(uint8_t value);
    void freecdata();
    // The icon to show changed with the state: the button redraws.
    void chooseicon();
    // The id of the icon the state asks for (0: none), and that image.
    uint32_t wantedicon() const;
    KSControl* shownicon() const;
    // The width of the default ring under the look and feel.
    static uint16_t ringwidth();
    bool allmarginsdefault() const;

    // Property helpers (buttonprops.cpp).
    void setstyle(KSString value);
    void seticon(uint32_t which, KSString value);
    // False when the text is the same (nothing changed).
    bool setlabel(KSString value);
    bool setmenutext(KSString value);
    // Asks for a redraw of the rectangle even while the button is hidden.
    void redrawhidden();
    void getformattedsize(uint32_t which, KSExecContext& ep);

    KSCdata* hilites = nullptr;
    std::unique_ptr<Icons> icons;
    std::string label;  // present while F_HAS_LABEL is set
    std::string menuname;
    std::string menutext;
    std::string acceltext;
    uint16_t menuhistory = 1;
    uint16_t menulines = 5;
    uint16_t accelkey = 0;
    uint16_t labelwidth = 0;
    uint16_t family = 0;
    uint8_t menubutton = 1;
    uint8_t menumode = MM_NONE;
    uint8_t accelmods = 0;
    uint8_t mnemonic = 0;

    // The pointer without an open menu (buttoninput.cpp): the press, the
    // hilite following the pointer while held (between two positions),
    // and the release.
    bool plainmdown(uint16_t which);
    void plaintrack(bool wasinside, bool inside);
    bool plainmup(uint16_t which);
    // An autoArm button is armed while the pointer is over it within its
    // card (in a menu it also takes the menu's keyboard focus, so the keys
    // go on from the item under the pointer), and while it has the focus.
    void armtrack(int16_t x, int16_t y, bool inside);
    void setarmed(bool on);
    // A check box or radio button drawn as a box outside Motif: it changes
    // when released inside.
    bool boxstyle() const;
    // The Macintosh look, set or reported by the theme in use.
    static bool maclookortheme();
    uint8_t presshilite = 0;  // the hilite the press gave

    // Drawing (buttondraw.cpp).
    bool hasowncolors(uint16_t role) const;
    // Pressed with the pointer inside.
    bool pressedinside() const;
    void drawframe(KSContext& dc, const KSRectangle& r, bool themedrawn, bool defaultcolors);
    // The theme's widget kind for a theme-drawn button, and the part of the
    // body r that the box the theme draws the button as covers (r itself
    // when the theme draws none): a short push button's box stands higher
    // than its rectangle, and its label is centred in that box.
    uint32_t themekind() const;
    KSRectangle themebox(const KSRectangle& r) const;
    // armedfill: the body was filled in the armed look's colour, which the
    // label's own colour stands out from.
    void drawlabel(KSContext& dc, const KSRectangle& r, int32_t shift, bool armedlook, bool armedfill,
                   bool themedrawn, bool defaultcolors);
    void drawlabelline(KSContext& dc, int32_t x, int32_t y, KSString line, KSFont* font, uint16_t style);
    void drawcheckbox(KSContext& dc, const KSRectangle& r);
    void drawradio(KSContext& dc, const KSRectangle& r);
    void drawcascadearrow(KSContext& dc, const KSRectangle& r);
    void drawoptionframe(KSContext& dc, const KSRectangle& r);
    // The frame and arrow, and with withtext the entry's text.
    void drawcombo(KSContext& dc, const KSRectangle& r, bool withtext);
    void drawtabs(KSContext& dc, const KSRectangle& r);

    // The mnemonic, menu key and accelerator of an open button.
    void addkeys();
    void addmnemonic();
    void removekeys();
    void renewaccelerator();
    bool hasmenu() const;

    // The menu (buttonmenu.cpp).
    struct MenuLevel;
    // Builds the stacks of item buttons from the menu text.
    void buildmenu();
    void closelevel(std::vector<MenuLevel>& levels, bool checks);
    // Splits the menu text into its lines.
    std::vector<KSString> menulinesof() const;
    // Which tab the x position falls in; -1 none.
    int32_t findtab(int16_t x, int16_t y, int16_t start);
    void picktab(int32_t tab);
    // Delivers a picked item's text from the item that reports it.
    void deliverpick(KSString text);
    // The menu stack answers a release or a key with the item chosen.
    void reportpick(const std::string& text, uint32_t number);
    bool menukdown(KSString key, uint32_t keycode);
    // Pulldowns of a menu bar: another one this menu may give way to, the
    // one under the pointer, handing over, and moving to the previous or
    // next one from the keyboard.
    bool canswitchto(KSButton* other) const;
    KSButton* pulldownat(int16_t x, int16_t y);
    void switchmenu(KSButton* other);
    bool cyclepulldowns(bool forwards);
    KSStack* menustack = nullptr;
    // The combo box's entry (a field owned by the button) while it is open.
    KSControl* entry = nullptr;
    void makeentry();
    // Copies the entry's text into the label, then deletes the entry.
    void deleteentry();
    void entrytolabel();
    // Places the entry in the part of the button left of the arrow.
    void placeentry();
    uint16_t menuaccels = 0;  // accelerators registered for built items
    uint8_t menudepth = 0;
};

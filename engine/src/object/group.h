// A group: the control that holds other controls in a ring in layer order,
// routes keyboard focus, pointer events and drawing to them, can scroll
// them behind its own scrollbars, and keeps the rectangle of its content.
// A group placed on several cards is a background.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "object/recordtags.h"

// Flag bits of a group (besides the common ones).
enum : uint32_t {
    F_RADIO_BEHAVIOR = 0x4000,
    F_TAB_GROUP_BEHAVIOR = 0x8000,
    F_GROUP_CANT_DELETE = 0x10000,
    F_GROUP_DONT_SEARCH = 0x20000,
    F_GROUP_SHOW_NAME = 0x40000,
    F_GROUP_MARGINS = 0x80000,   // the margins differ from the default and are stored
    F_GROUP_LABEL = 0x200000,    // a label is stored
    F_BOUNDING_RECT = 0x2000000, // the content rectangle is fixed, not computed
};

// State bits of a group (besides the common ones).
enum : uint32_t {
    // A menu button of the group changed: the menu bar built from it is
    // built again.
    CS_MENUS_CHANGED = 0x2000,
};

class KSGroup : public KSControl {
    friend struct KSGroupProps;

public:
    KSGroup();
    // Copies the label, clones every child (and scrollbar) with the copy as
    // parent, and keeps the content rectangle and the scroll; no focus.
    KSGroup(const KSGroup& other);
    ~KSGroup() override;
    uint64_t oldestmade() const override;

    uint32_t gettype() const override { return OT_GROUP; }
    const char* gettypestring() const override { return "group"; }
    uint32_t open() override;
    void close() override;
    void focusin() override;
    bool kfocusnext(bool top) override;
    bool kfocusprev(bool bottom) override;
    void focusout() override;
    bool kdown(KSString key, uint32_t keycode) override;
    bool kup(KSString key, uint32_t keycode) override;
    bool mfocus(int16_t x, int16_t y) override;
    void munfocus() override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    bool isunobscured(KSControl* child, const KSRectangle& r) override;
    bool within(const KSRectangle& r) override;
    void setrect(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;
    bool del() override;
    void recompute() override;
    KSObject* getchild(uint32_t kind, KSString name, uint32_t type, uint32_t scope) override;
    // Cards (type 44) that show the group, else the children of a type.
    bool count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n) override;

    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated) override;
    KSIOStatus save(KSStream& stream) override;
    bool compare(KSObject* o) override;
    KSControl* clone(KSObject* owner, uint32_t attachhow) override;
    KSControl* findnum(uint32_t type, uint16_t& counter) override;
    KSControl* findname(uint32_t type, KSString name) override;
    KSControl* findid(uint32_t type, uint32_t id, bool alt) override;
    bool count(uint32_t type, KSObject* stop, uint32_t& n) override;
    bool maskrect(const KSRectangle& r) override;
    void installaccelerator(KSStack* s) override;
    void removeaccelerator(KSStack* s) override;
    KSCdata* getcdata(uint32_t cardid, bool keep) override;
    void putcdata(KSCdata*& data, uint32_t cardid) override;
    void purgecdata() override;
    void newfontindex(KSStack* oldstack) override;
    // A deleted group returns (undo) to the other cards that showed it when
    // it went, each at its old layer where it can.
    void returntocards(KSStack* s);
    bool hscroll(int32_t delta, bool redraw) override;
    bool vscroll(int32_t delta, bool redraw) override;
    void readscrollbars() override;
    void setsbrects() override;
    void resetscrollbars() override;

    // ---- the children ----
    // The ring, bottom layer first, after refreshing the cached layer.
    KSControl* getcontrols();
    KSControl* getfirstchild() const { return controls; }
    // Installs a ring as the children, the group their parent.
    void setcontrols(KSControl* ring);
    // A control linked into the children's ring from outside: the stack's
    // index learns of it.
    void adopt(KSControl* child);
    // Appends a child, recomputes the rectangle, opens the child in an open
    // group, and redraws.
    void appendcontrol(KSControl* child);
    // Unlinks a child (closing it in an open group) and drops the focus
    // references to it; its parent becomes the stack.
    void removecontrol(KSControl* child, bool clear);
    // Drops every focus reference to the child without unlinking it.
    void clearchild(KSControl* child);
    KSControl* getkfocused() const { return kfocused; }
    KSControl* getmfocused() const { return mfocused; }
    // A child by ordinal, id (with alternate ids) or name or number.
    KSControl* getchildof(uint32_t kind, KSString name, uint32_t type);
    // Recomputes the content rectangle (and, without lockLoc, the group's
    // own); true when the group's rectangle changed. With keepmouse a
    // group with a fixed content rectangle scrolls toward the pointer.
    bool computeminrect(bool keepmouse);
    // The rectangle the children show in: less the label, the scrollbars
    // and the border.
    KSRectangle getinnerrect();
    const KSRectangle& getminrect() const { return minrect; }
    uint32_t gethscroll() const { return scrollx; }
    uint32_t getvscroll() const { return scrolly; }
    uint16_t getscrollbarwidth() const { return scrollbarwidth; }
    // Moves the group (with the ring as its children) to a new owner,
    // taking an id of the new owner's stack when it changes stacks.
    void reparent(KSControl* ring, KSObject* newparent);
    // Gives every child (at any depth) without an id one of the stack's.
    void assignids(KSStack* s);

    // ---- radio behaviour and the hilited button ----
    // With radioBehavior, a radio-style button child that is hilited on
    // the card (or pressed with the pointer inside) unhilites the others.
    void radio(uint32_t cardid, KSControl* child);
    // The 1-based number among the button children of the first hilited
    // button; 0 when none.
    uint16_t gethilitedbutton(uint32_t cardid);
    uint32_t gethilitedbuttonid(uint32_t cardid);
    std::string gethilitedbuttonname(uint32_t cardid);
    void sethilitedbutton(uint32_t cardid, uint16_t number);
    void sethilitedbuttonid(uint32_t cardid, uint32_t buttonid);
    void sethilitedbuttonname(uint32_t cardid, KSString buttonname);

    // Sets a property on every child (used for disabled and enabled).
    void setchildprop(uint32_t which, KSString value);

    // ---- the record (tag 5) ----
    // Reads what follows the tag.
    KSIOStatus load(KSStream& stream, const char* version);

private:
    // The properties kept as plain data (propertytable.h).
    static const KSPropertyTable<KSPropRow<KSGroup>>& proprows();

    bool focusstep(bool forward);
    bool focusnext(bool forward, bool top);
    // Moves every child and the content rectangle.
    void shiftchildren(int32_t dx, int32_t dy);
    // Scrolls to the clamped values without announcing it.
    void scrollto(int32_t x, int32_t y);
    // With a scrollbar on and no fixed content rectangle, the content is
    // moved back to start at the group's top-left corner.
    void boundcontrols();
    bool hascontrol(const KSControl* c) const;
    void labelmetrics(int32_t& ascent, int32_t& descent);
    // The border, broken for the label with showName.
    void drawborder(KSContext& dc);
    uint32_t currentcardid();
    // A handler of a child runs, or a child is being deleted.
    bool childrunning() const;

    KSControl* controls = nullptr;
    KSControl* kfocused = nullptr;
    KSControl* oldkfocused = nullptr;
    KSControl* newkfocused = nullptr;
    KSControl* mfocused = nullptr;
    KSControl* vscrollbar = nullptr;
    KSControl* hscrollbar = nullptr;
    uint32_t scrollx = 0;
    uint32_t scrolly = 0;
    uint16_t scrollbarwidth = 20;
    bool mgrab = false;
    std::optional<std::string> label;
    KSRectangle minrect{};
    uint16_t layer = 65535;
    // The cards besides its own that showed the group when it was deleted,
    // each with the id of the control below it there.
    struct Shown {
        uint32_t cardid;
        uint32_t below;
    };
    std::vector<Shown> othercards;
};

// The group class's part of the registry of control classes.
void ksregistergroupclass();

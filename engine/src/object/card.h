// A card: one page of a stack, showing its controls and its background groups.
#pragma once

#include "object.h"
#include "object/ordertree.h"

class KSObjectRef;
class KSCdata;
class KSContext;
class KSRefIndex;

// Card flag and state bits.
enum : uint32_t {
    F_CANT_DELETE = 0x4000,
    F_MARKED = 0x8000,
    F_DONT_SEARCH = 0x10000,
    CS_OWNS_CONTROLS = 0x4000,  // detached: the references keep their objects, deleted with the card
    CS_INSIDE = 0x8000,
    CS_MARQUEE = 0xF00,  // a selection marquee is being dragged
};
// A group with this flag does not behave as a background.
constexpr uint32_t F_GROUP_NOT_BACKGROUND = 0x1000000;

// True for a group that behaves as a background.
bool ksisbackground(const KSObject* o);

// A card's node in its stack's card index.
struct KSCardPlace : KSOrderNode<0> {
    KSCard* card = nullptr;
};

class KSCard : public KSObject {
public:
    KSCard();
    // A copy of the object part with a reference (same id, no object) for
    // every reference of the source.
    KSCard(const KSCard& other);
    ~KSCard() override;
    uint64_t oldestmade() const override;
    uint32_t gettype() const override { return OT_CARD; }
    const char* gettypestring() const override { return "card"; }
    uint32_t open() override;
    void close() override;
    void redraw(const KSRectangle& r) override;
    void listproperties(std::vector<KSListedProp>& out) const override;
    bool getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) override;
    bool setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                 bool effective) override;
    bool del() override;
    // The card leaves its stack for the clipboard; a copy of it (with its
    // controls) goes there; a copy of a clipped card joins the default stack.
    bool cut() override;
    void copy() override;
    void paste(KSObject** out) override;
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass,
                        bool throughcard) override;
    bool plainhandle() const override { return false; }
    // Keyboard focus, keys, pointer and clicks (by the effective tool).
    void focusin() override;
    bool kfocusnext(bool top) override;
    bool kfocusprev(bool bottom) override;
    void focusout() override;
    bool kdown(KSString key, uint32_t keycode) override;
    bool kup(KSString key, uint32_t keycode) override;
    bool mfocus(int16_t x, int16_t y) override;
    void mfocuschild(KSControl* c) override;
    void munfocus() override;
    bool mdown(uint16_t which) override;
    bool mup(uint16_t which) override;
    bool doubledown(uint16_t which) override;
    bool doubleup(uint16_t which) override;
    bool isunobscured(KSControl* child, const KSRectangle& r) override;
    void timer(const char* message, KSParameter* params) override;
    void recompute() override;
    KSObject* getchild(uint32_t kind, KSString name, uint32_t type, uint32_t scope) override;
    bool count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n) override;
    // The same with the scope a stack with imported-stack (hcAddressing) numbering gives to a
    // lookup without one (fields: background, others: card).
    bool count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n, bool defaultscope);

    // The references to the controls and groups on the card, bottom first.
    KSObjectRef* getobjrefs() const { return objrefs; }
    void appendref(KSObjectRef* ref);
    // A card of a stack with more references than this keeps an index of
    // them (refindex.h), made when a lookup first needs it.
    static uint32_t refindexabove;
    // The card leaves its stack's ring: its index of references goes.
    void dropindex();

    // A new control on the top layer (opened when the card is open).
    KSObjectRef* newcontrol(KSControl* control, bool redraw);
    // Drops the control's reference; false when the card does not show it.
    // Without clearfocus the focus is remembered for relayer.
    bool removecontrol(KSControl* control, bool redraw, bool clearfocus);
    // A card that is not open lets go of a control it shows, answering the
    // id of the control just below it (0 at the bottom); false when it
    // does not show it.
    bool takeref(KSControl* control, uint32_t& below);
    // Shows the control again just above the one with that id (at the
    // bottom for 0, on top when the card no longer shows that one).
    void putref(KSControl* control, uint32_t below);
    // Moves a control to a layer, counted over every control on the card
    // from 1 at the bottom; false when the card is not open.
    bool relayer(KSControl* control, uint32_t layer);
    KSCard* findname(uint32_t type, KSString name);
    // The group the card shows lowest, or null.
    KSObject* firstgroup();
    KSCard* findid(uint32_t type, uint32_t id, bool alt);
    KSControl* getkfocused();
    KSControl* getmfocused();
    // The default button: the current one, else the one declared.
    KSControl* getdefbutton() const { return defbutton ? defbutton : odefbutton; }
    // A button declares itself the card's default button (null: none).
    void setdefbutton(KSControl* b) { defbutton = odefbutton = b; }
    // An opening button declared default becomes the current one (the card's
    // opening then remembers it as declared).
    void setcurrentdefbutton(KSControl* b) { defbutton = b; }
    // A button no longer default, or closing, is forgotten in both roles.
    void freedefbutton(KSControl* b) {
        if (defbutton == b) defbutton = nullptr;
        if (odefbutton == b) odefbutton = nullptr;
    }
    // Gives the keyboard focus to a control on the card (null: to none).
    void kfocusset(KSControl* control);
    // The hilited button of a radio family among the card's own buttons or,
    // with background, among its backgrounds' buttons: "card button n" or
    // "bkgnd button n", numbered in that part of the card; empty when no
    // button of the family is hilited.
    std::string selectedbutton(uint16_t family, bool background);
    // The card-sized image the paint tools draw into, made the control
    // under the pointer.
    KSControl* createimage();
    // The card and its controls, bottom first, and its border; unless
    // isolated also what lies behind a card that is not opaque and the
    // marquee.
    void draw(KSContext* dc, const KSRectangle& dirty, bool isolated);
    // A grab of the pointer by the dispatcher ends the card's own.
    void clearmgrab() { mgrab = 0; }
    void resize(uint16_t width, uint16_t height) { rect = KSRectangle{0, 0, width, height}; }
    void setmark(bool on) { setflag(on, F_MARKED); }
    bool hasid(uint32_t id, bool onlymarked);
    bool hasobjectid(uint32_t id);
    void replaceid(uint32_t oldid, uint32_t newid);
    void relinkrefs();
    // Sends the message with each background group's id that the other
    // card (when given) does not show; false when one fails.
    bool groupmessage(const char* message, KSCard* other);
    // A copy of the card; with controls, copies of them too. With attach
    // the copy joins the default stack after its current card; without, it
    // owns its controls.
    KSCard* clone(bool attach, bool withcontrols);
    // The bounding rectangle of the visible controls.
    KSRectangle getformattedrect();
    // The find command's search of the card's fields, bottom first: the
    // first field that finds the text (by a find mode, marking the hit with
    // mark) answers true. With continuing the search starts at the field of
    // the last find. Fields of a dontSearch card or group are passed over.
    bool find(KSExecContext& ep, KSString text, uint32_t mode, bool mark, bool continuing);

    // The record: tag 4, the common part, the named sets, the references.
    KSIOStatus save(KSStream& stream);
    // Reads what follows the tag.
    KSIOStatus load(KSStream& stream, const char* version);

private:
    // The properties kept as plain data (propertytable.h).
    static const KSPropertyTable<KSPropRow<KSCard>>& proprows();
    friend struct KSCardProps;
    friend class KSCardIndex;

    // The part of del after the checks: the messages, then leaving the stack.
    bool detach(KSStack* stack);
    // Drops the references whose object no longer exists; clearrefs
    // forgets the cached objects of a card that is not open.
    void dropdeadrefs();
    void clearrefs();
    // The per-card data of a copy: the source's own records when it holds
    // them (detached), else copies of what each of its controls keeps for it,
    // in the order of its references.
    void copycdata(KSCard* source);
    // Each control takes its record back from the held data for this card's
    // id, in the order of the references; with a stack, the controls also
    // map their fonts from that stack's table. What is left is dropped.
    void gathercdata(KSStack* from);
    KSObjectRef* findref(KSObject* o);
    // The first reference with that id, or null.
    KSObjectRef* refbyid(uint32_t id);
    // The ids of the references to groups, bottom first.
    std::vector<uint32_t> groupids();
    // The ring of references and its index change together: a reference
    // joins after another (null: first), or leaves.
    void linkref(KSObjectRef* ref, KSObjectRef* after);
    void unlinkref(KSObjectRef* ref);
    // The index of the references, made when the card qualifies; null
    // otherwise.
    KSRefIndex* getrefindex();
    // Lookups through the index (getchild and count with one): false
    // when the index cannot answer and the walk must.
    bool indexedchild(KSRefIndex& index, uint32_t kind, KSString name, uint32_t type, uint32_t scope,
                      bool byindex, uint16_t ordinal, uint32_t wantedid, KSControl*& found);
    bool indexedcount(KSRefIndex& index, uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n,
                      bool& reached);
    uint32_t defaultscope(uint32_t type) const;
    // Focus traversal forwards or backwards, and the default-button rule.
    bool focusstep(bool forward, bool fromend);
    void restoredefbutton();
    void endselection(KSControl* old);
    // The marquee moved: the controls whose selection it changes.
    void dragmarquee(int16_t x, int16_t y);
    bool inscope(KSObject* o, uint32_t scope) const;

    KSObjectRef* objrefs = nullptr;
    KSObjectRef* kfocused = nullptr;
    KSObjectRef* oldkfocused = nullptr;
    KSObjectRef* mfocused = nullptr;
    KSControl* defbutton = nullptr;
    KSControl* odefbutton = nullptr;
    uint8_t mgrab = 0;
    KSCdata* cdata = nullptr;  // control data while the card is detached
    uint8_t removedfocus = 0;  // the focus references the last removecontrol emptied, for relayer
    KSCardPlace place;         // in the stack's card index (cardindex.h)
    uint32_t refcount = 0;     // the references in the ring
    KSRefIndex* refindex = nullptr;
};

/*
 * Turns the records that a KSCardStackReader made from an old-format stack into a live KSStack.
 * ksimportcardstack collects the file's bytes and its resource fork, has the reader parse them and
 * hands the result to a Builder used for one build. The Builder makes the background groups first,
 * then the remaining pictures, the cards, and last the icon and cursor groups and the sounds. That
 * order matters, because the earlier steps fill tables and add controls that the later ones look
 * up. Cards do not hold their controls: the stack does, and a card refers to them by id. Messages
 * collect in KShcimportstat throughout.
 */
#include "cardstackimport.h"

#include <algorithm>
#include <map>
#include <string>

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/colors.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/fieldservices.h"
#include "object/globalproperties.h"
#include "object/group.h"
#include "object/imageplanes.h"
#include "object/mediaservices.h"
#include "object/objectref.h"
#include "object/stack.h"
#include "object/stream.h"
#include "object/templates.h"
#include "object/textattrs.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/pathservices.h"
#include "stack/cardbitmap.h"
#include "stack/importlog.h"

namespace {

// The old format's flag bits that the conversion reads.
enum : uint8_t {
    // The same bit means different things depending on the byte it is read from: 0x20 hides the
    // picture in a layer's flags, stops wrapping in a field's flags, and in moreflags is auto
    // hilite for a button but wide margins for a field. Test a name only against the byte and the
    // kind of part it belongs to.
    LAYER_DONT_SEARCH = 0x08,
    LAYER_PICTURE_HIDDEN = 0x20,
    LAYER_CANT_DELETE = 0x40,
    PART_DISABLED = 0x01,  // buttons
    PART_HIDDEN = 0x80,
    FIELD_LOCK_TEXT = 0x01,
    FIELD_AUTO_TAB = 0x02,
    FIELD_VARIABLE_HEIGHT = 0x04,
    FIELD_SHARED_TEXT = 0x08,
    FIELD_DONT_SEARCH = 0x10,
    FIELD_DONT_WRAP = 0x20,
    BUTTON_FAMILY = 0x0F,  // more flags
    BUTTON_OWN_HILITE = 0x10,
    BUTTON_AUTO_HILITE = 0x20,
    BUTTON_SHARED_HILITE_ON = 0x40,
    BUTTON_SHOW_NAME = 0x80,
    FIELD_MULTIPLE_HILITES = 0x10,
    FIELD_WIDE_MARGINS = 0x20,
    FIELD_SHOW_LINES = 0x40,
    FIELD_LIST = 0x80,
};
constexpr uint16_t OUTLINE_STYLE = 0x0800;  // in the raw style word
// A text style with this size leaves the size of its run alone.
constexpr uint16_t NO_SIZE = 0xFFFF;

// Button styles of the old format.
enum : uint8_t {
    BUTTON_TRANSPARENT = 0,
    BUTTON_OPAQUE = 1,
    BUTTON_RECTANGLE = 2,
    BUTTON_ROUNDRECT = 3,
    BUTTON_SHADOW = 4,
    BUTTON_CHECKBOX = 5,
    BUTTON_RADIO = 6,
    BUTTON_STANDARD = 8,
    BUTTON_DEFAULT = 9,
    BUTTON_OVAL = 10,
    BUTTON_POPUP = 11,
};
// Field styles.
enum : uint8_t {
    FIELD_TRANSPARENT = 0,
    FIELD_OPAQUE = 1,
    FIELD_RECTANGLE = 2,
    FIELD_SHADOW = 4,
    FIELD_SCROLLING = 7,
};

// What an old button style becomes: the engine's style word and the
// drawing flags it sets (the others are cleared).
struct ButtonStyle {
    uint8_t old;
    const char* style;
    bool threed, opaque, border, shadow, armborder, hilitefill, hiliteborder, isdefault;
};
// The first row doubles as the fallback for a style number that has no row, such as 7, so the
// transparent button must stay first.
const ButtonStyle BUTTON_STYLES[] = {
    {BUTTON_TRANSPARENT, "rectangle", true, false, false, false, false, false, false, false},
    {BUTTON_OPAQUE, "rectangle", true, true, false, false, false, true, false, false},
    {BUTTON_RECTANGLE, "rectangle", true, true, true, false, true, true, true, false},
    {BUTTON_ROUNDRECT, "roundrect", false, true, true, false, false, true, false, false},
    {BUTTON_SHADOW, "rectangle", false, true, true, true, false, true, true, false},
    {BUTTON_CHECKBOX, "checkbox", true, false, false, false, false, false, false, false},
    {BUTTON_RADIO, "radiobutton", true, false, false, false, false, false, false, false},
    {BUTTON_STANDARD, "standard", true, true, true, false, true, true, true, false},
    {BUTTON_DEFAULT, "standard", true, true, true, false, true, true, true, true},
    {BUTTON_OVAL, "oval", false, false, false, false, false, true, false, false},
    {BUTTON_POPUP, "menu", true, true, true, false, true, false, false, false},
};

// The standard icons of the old format and the engine's icons that stand
// for them; any other id not brought by the file is the engine's icon 330.
const std::pair<uint32_t, uint32_t> STANDARD_ICONS[] = {
    {1, 604}, {2, 331}, {1000, 344}, {2002, 361}, {24694, 330}, {65535, 605},
};
constexpr uint32_t DEFAULT_ICON = 330;

// Engine fonts the conversion gives.
const char* const DEFAULT_FONT = "helvetica";
constexpr uint16_t STACK_FONT_SIZE = 12, STACK_TEXT_HEIGHT = 16;
constexpr uint16_t ICON_FONT_SIZE = 9, ICON_TEXT_HEIGHT = 12;
constexpr uint16_t FIELD_MARGINS = 8, FIELD_WIDE = 14;

// Names of the groups that hold the icons and the cursors.
const char* const ICON_GROUP = "HC Icons";
const char* const STATUS_STACK = "HyperCard Import Status";
// The ".snd" file a sound is handed over as: its header's size, and the
// encoding of signed 8-bit samples.
constexpr uint32_t SND_HEADER_SIZE = 24, SND_LINEAR8 = 2;
// The highest id a file may use: the ids above it are left for the objects
// the import makes itself.
constexpr uint32_t MAX_IMPORT_ID = 0x7FFFFFFF;
const char* const CURSOR_GROUP = "HC cursors";

// Properties are set as text, so flags travel as these two words.
const char* boolean(bool b) { return b ? "true" : "false"; }

// Clamps to the 16-bit fields of KSRectangle instead of letting the casts wrap: a left of 40000
// becomes 32767 rather than -25536, and a width of -5 becomes 0.
KSRectangle rectangle(int32_t left, int32_t top, int32_t width, int32_t height) {
    auto clip16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    auto clipu16 = [](int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, UINT16_MAX)); };
    return KSRectangle{clip16(left), clip16(top), clipu16(width), clipu16(height)};
}

// Good for one build. It keeps references to the reader and the log, and its tables point at parts
// inside the reader's records, so the reader must outlive it and stay unchanged meanwhile.
class Builder {
public:
    Builder(const KSCardStackReader& r, std::string& l) : reader(r), log(l) {}
    KSStack* build(const std::string& name);

private:
    void set(KSObject* o, uint32_t which, const std::string& value) { o->setsprop(which, KSString(value)); }
    // This overload is needed although there is one for std::string: without it a string literal
    // would convert to bool in preference to std::string, and every such property would be set to
    // "true".
    void set(KSObject* o, uint32_t which, const char* value) { o->setsprop(which, KSString(value)); }
    void set(KSObject* o, uint32_t which, bool value) { o->setsprop(which, KSString(boolean(value))); }
    // Goes through text for the same reason: a bare number handed to set would pick the bool
    // overload.
    void setnumber(KSObject* o, uint32_t which, uint32_t value) { set(o, which, std::to_string(value)); }
    // An empty name or script is not written, so the object keeps what its template gave it.
    void setnameandscript(KSObject* o, const std::string& n, const std::string& script) {
        if (!n.empty()) o->setname(KSString(n));
        if (!script.empty()) set(o, P_SCRIPT, script);
    }
    void settextstyle(KSObject* o, uint16_t style);

    KSControl* makegroup(const KSImportLayer& background);
    void makesound(const KSImportSound& sound);
    KSCard* makecard(const KSImportLayer& card, bool marked);
    KSControl* makepicture(const KSImportPicture& picture, KSObject* owner);
    KSControl* makepart(const KSImportPart& part, KSObject* owner);
    void makebutton(KSControl* b, const KSImportPart& part);
    void makefield(KSControl* f, const KSImportPart& part);
    void setfont(KSControl* c, const KSImportPart& part);
    void applytext(KSControl* control, bool field, const KSImportPart& part, const KSImportText& text);
    void makeresourcegroup(const char* groupname, const std::vector<KSImportPicture>& pictures);

    // The first picture with the id wins. The pointer leads into the reader's own list, and null
    // means the file has no such picture.
    const KSImportPicture* findpicture(uint32_t id) const {
        for (const KSImportPicture& p : reader.pictures)
            if (p.id == id) return &p;
        return nullptr;
    }

    const KSCardStackReader& reader;
    std::string& log;
    // Null until build creates it; the make methods take fresh ids from it and append to it, so
    // they must not run earlier.
    KSStack* stack = nullptr;
    // The converted parts of each background, by part id, for the contents
    // its cards hold.
    std::map<uint32_t, std::map<uint16_t, std::pair<KSControl*, const KSImportPart*>>> backgroundparts;
    // Ids of the pictures already placed inside a background group. build leaves these out when it
    // adds the other pictures to the stack itself.
    std::vector<uint32_t> backgroundpictures;
};

// The engine's own unparse turns the style bits into the words the property takes, so the value
// reads the same as one set by a script.
void Builder::settextstyle(KSObject* o, uint16_t style) {
    KSExecContext ep;
    KSTextAttrs::unparse(P_TEXT_STYLE, ep, 0, std::string(), 0, 0, style);
    o->setsprop(P_TEXT_STYLE, ep.gettext());
}

KSStack* Builder::build(const std::string& name) {
    stack = KStemplatestack->createstack();
    stack->setflag(true, F_DYNAMIC_PATHS | F_HC_ADDRESSING | F_HC_STACK);
    stack->setname(KSString(name));
    // New objects take ids above every id of the file.
    stack->setid(std::max(stack->getid(), reader.highestid));
    if (!reader.script.empty()) set(stack, P_SCRIPT, reader.script);
    stack->setrect(KSRectangle{0, 0, reader.cardwidth, reader.cardheight});
    set(stack, P_TEXT_FONT, DEFAULT_FONT);
    setnumber(stack, P_TEXT_SIZE, STACK_FONT_SIZE);
    setnumber(stack, P_TEXT_HEIGHT, STACK_TEXT_HEIGHT);
    settextstyle(stack, KSTextAttrs::PLAIN);

    // Backgrounds come before everything else: makegroup fills backgroundpictures, which the next
    // loop consults, and backgroundparts, which makecard needs to place a card's texts in
    // background parts.
    for (const KSImportLayer& b : reader.backgrounds) {
        KSControl* g = makegroup(b);
        stack->appendcontrol(g);
    }
    // The pictures no background claimed become controls of the stack. They must exist before the
    // cards are made, because makecard searches the stack's controls for a picture it has to hide.
    for (const KSImportPicture& p : reader.pictures)
        if (std::find(backgroundpictures.begin(), backgroundpictures.end(), p.id) == backgroundpictures.end())
            stack->appendcontrol(makepicture(p, stack));

    // Cards in the order of the page blocks, or of the file without them.
    if (reader.haspages) {
        // The page entries decide both the order and the mark. An entry whose id matches no card
        // is passed over, a card that no entry names is not made, and of two cards with one id the
        // first is used.
        for (const KSImportPageEntry& e : reader.pages)
            for (const KSImportLayer& c : reader.cards)
                if (c.id == e.cardid) {
                    makecard(c, e.marked);
                    break;
                }
    } else {
        for (const KSImportLayer& c : reader.cards) makecard(c, false);
    }
    makeresourcegroup(ICON_GROUP, reader.icons);
    makeresourcegroup(CURSOR_GROUP, reader.cursors);
    for (const KSImportSound& sound : reader.sounds) makesound(sound);
    return stack;
}

// A sound becomes an audio clip of signed 8-bit samples, one channel, at
// its rate: handed to the clip as a ".snd" file of that layout.
void Builder::makesound(const KSImportSound& sound) {
    // After the four letters come five 32-bit numbers, high byte first: header size, data size,
    // encoding, rate and channel count. 4 + 5 * 4 gives the 24 of SND_HEADER_SIZE, which is also
    // where the samples start. A rate of 22050 is written as the bytes 00 00 56 22. The braces
    // build the string from a list of characters, so zero bytes are kept.
    std::string bytes = ".snd";
    for (uint32_t v : {SND_HEADER_SIZE, uint32_t(sound.samples.size()), SND_LINEAR8, uint32_t(sound.rate), 1u})
        bytes += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    bytes += sound.samples;
    KSObject* clip =
        KSclipservices.importclip ? KSclipservices.importclip(OT_AUDIO_CLIP, KSString(sound.name), bytes) : nullptr;
    if (!clip) {
        // The id is logged as a signed 16-bit number, so 65535 shows as -1. A sound that cannot be
        // converted, or a missing importclip service, costs that sound alone and the import goes
        // on.
        ksimportlog(log, "Error: sound %d not converted", int(int16_t(sound.id)));
        return;
    }
    clip->setname(KSString(sound.name));
    stack->appendaclip(clip);
}

KSControl* Builder::makegroup(const KSImportLayer& b) {
    KSControl* g = KStemplategroup->clone(stack, 0);
    // The group keeps the id from the file because cards name their background by it: makecard
    // puts backgroundid straight into a reference.
    g->setid(b.id);
    setnameandscript(g, b.name, b.script);
    set(g, P_BACKGROUND_BEHAVIOR, true);
    if (b.flags & LAYER_DONT_SEARCH) set(g, P_DONT_SEARCH, true);
    if (b.flags & LAYER_CANT_DELETE) set(g, P_CANT_DELETE, true);
    auto* group = static_cast<KSGroup*>(g);
    // A bitmap id of 0 means the layer has no picture. Otherwise the image goes into the group
    // ahead of the parts, and its id is noted so that build does not add it a second time.
    if (b.bitmapid != 0) {
        if (const KSImportPicture* p = findpicture(b.bitmapid)) {
            KSControl* image = makepicture(*p, g);
            if (b.flags & LAYER_PICTURE_HIDDEN) set(image, P_VISIBLE, false);
            group->appendcontrol(image);
            backgroundpictures.push_back(p->id);
        }
    }
    // The entry is created even for a background without parts. Part ids are looked up within one
    // background, and if two parts share an id the later one receives the texts.
    auto& parts = backgroundparts[b.id];
    for (const KSImportPart& part : b.parts) {
        KSControl* c = makepart(part, g);
        group->appendcontrol(c);
        parts[part.id] = {c, &part};
    }
    // Texts marked as belonging to card parts, or naming a part this background does not have, are
    // skipped.
    for (const KSImportText& t : b.contents) {
        auto it = parts.find(t.partid);
        if (!t.cardpart && it != parts.end()) applytext(it->second.first, it->second.second->field, *it->second.second, t);
    }
    // The group covers the whole card, whatever area its controls take up.
    g->setrect(KSRectangle{0, 0, reader.cardwidth, reader.cardheight});
    return g;
}

KSCard* Builder::makecard(const KSImportLayer& c, bool marked) {
    auto* card = new KSCard(*KStemplatecard);
    card->setid(c.id);
    stack->addcard(card);
    setnameandscript(card, c.name, c.script);
    card->setmark(marked);
    if (c.flags & LAYER_DONT_SEARCH) set(card, P_DONT_SEARCH, true);
    if (c.flags & LAYER_CANT_DELETE) set(card, P_CANT_DELETE, true);
    // Puts a control on the card by id without moving it, which is how one background group serves
    // many cards. The references are added in the order background, picture, then the card's own
    // parts.
    auto refer = [&](uint32_t id) {
        auto* ref = new KSObjectRef();
        ref->setid(id);
        card->appendref(ref);
    };
    refer(c.backgroundid);
    if (c.bitmapid != 0) {
        refer(c.bitmapid);
        // The picture (made with the stack's controls) is shown or hidden
        // as the card says.
        if (c.flags & LAYER_PICTURE_HIDDEN)
            for (KSObject* o = stack->getcontrols(); o;) {
                // The id alone is not enough: groups keep their background's id from the file, so
                // a group could match where the picture is meant.
                if (o->getid() == c.bitmapid && o->gettype() != OT_GROUP) {
                    set(o, P_VISIBLE, false);
                    break;
                }
                // The controls form a ring, so the walk ends when it is back at the first one.
                o = o->nextof<KSObject>();
                if (o == stack->getcontrols()) break;
            }
    }
    // A card's own parts are kept apart from those of its background, since the same part id may
    // occur in both; cardpart in a text record says which table applies.
    std::map<uint16_t, std::pair<KSControl*, const KSImportPart*>> own;
    for (const KSImportPart& part : c.parts) {
        KSControl* control = makepart(part, stack);
        stack->appendcontrol(control);
        refer(control->getid());
        own[part.id] = {control, &part};
    }
    auto background = backgroundparts.find(c.backgroundid);
    for (const KSImportText& t : c.contents) {
        // When the card names a background the file did not bring, there is no table for its
        // background texts and they are dropped.
        const auto* parts = t.cardpart ? &own : background != backgroundparts.end() ? &background->second : nullptr;
        if (!parts) continue;
        auto it = parts->find(t.partid);
        if (it != parts->end()) applytext(it->second.first, it->second.second->field, *it->second.second, t);
    }
    return card;
}

KSControl* Builder::makepicture(const KSImportPicture& picture, KSObject* owner) {
    KSControl* image = KStemplateimage->clone(owner, 0);
    // Pictures keep their id from the file so that cards and icon properties can find them; 0
    // means none was given, and a fresh one is taken.
    image->setid(picture.id != 0 ? picture.id : stack->newid());
    if (!picture.name.empty()) image->setname(KSString(picture.name));
    // The rectangle comes from the combined planes, not from the picture, because a mask may reach
    // beyond the image.
    KSPicturePlanes planes = kscombinepicture(picture);
    image->setrect(rectangle(planes.left, planes.top, int32_t(planes.image.width), int32_t(planes.image.height)));
    if (picture.hotx != 0 || picture.hoty != 0)
        set(image, P_HOT_SPOT, std::to_string(picture.hotx) + "," + std::to_string(picture.hoty));
    if (!picture.visible) set(image, P_VISIBLE, false);
    // The planes are local to this call, so the pointers given to the hook are good only until it
    // returns. A null mask pointer tells it the picture has none.
    if (KSsetimageplaneshook && !planes.image.empty())
        KSsetimageplaneshook(image, planes.image.bits.data(), planes.mask.empty() ? nullptr : planes.mask.bits.data(),
                             planes.image.width, planes.image.height, planes.image.rowbytes);
    return image;
}

KSControl* Builder::makepart(const KSImportPart& part, KSObject* owner) {
    KSControl* c = (part.field ? KStemplatefield : KStemplatebutton)->clone(owner, 0);
    // Part ids are unique at most within one background or card, so the control gets a fresh id of
    // the stack and the old number is kept in P_ALT_ID.
    c->setid(stack->newid());
    setnumber(c, P_ALT_ID, part.id);
    setnameandscript(c, part.name, part.script);
    c->setrect(rectangle(part.left, part.top, part.width, part.height));
    if (part.field) makefield(c, part);
    else makebutton(c, part);
    // Check boxes and radio buttons keep their alignment, pop-up menus are
    // centred.
    bool ownalign = !part.field && (part.style == BUTTON_CHECKBOX || part.style == BUTTON_RADIO ||
                                     part.style == BUTTON_POPUP);
    // makebutton has already centred a pop-up menu, and this step would overwrite that with the
    // part's own alignment.
    if (!ownalign) {
        if (part.align == 1) set(c, P_TEXT_ALIGN, "center");
        else if (part.align == 255) set(c, P_TEXT_ALIGN, "right");
        else set(c, P_TEXT_ALIGN, "left");
    }
    // 0xFFFF has every bit set and would pass the outline test, so it is ruled out first.
    if (part.rawstyle != 0xFFFF && (part.rawstyle & OUTLINE_STYLE)) c->setcolor(CR_FOREGROUND, KSString("white"));
    set(c, P_VISIBLE, !(part.flags & PART_HIDDEN));
    return c;
}

void Builder::setfont(KSControl* c, const KSImportPart& part) {
    // The last named font with the id wins; a font entry without a name counts as not found.
    const KSImportFont* font = nullptr;
    for (const KSImportFont& f : reader.fonts)
        if (f.id == part.fontid && !f.name.empty()) font = &f;
    // Size 12, plain, with no known font is what build set for the stack, so nothing is set on the
    // control itself.
    if (!font && part.size == 12 && part.textstyle == KSTextAttrs::PLAIN) return;
    set(c, P_TEXT_FONT, font ? font->name.c_str() : DEFAULT_FONT);
    setnumber(c, P_TEXT_SIZE, part.size);
    settextstyle(c, part.textstyle);
}

void Builder::makebutton(KSControl* b, const KSImportPart& part) {
    const ButtonStyle* style = &BUTTON_STYLES[0];
    for (const ButtonStyle& s : BUTTON_STYLES)
        if (s.old == part.style) style = &s;
    set(b, P_STYLE, style->style);
    set(b, P_THREE_D, style->threed);
    set(b, P_OPAQUE, style->opaque);
    set(b, P_SHOW_BORDER, style->border);
    set(b, P_SHADOW, style->shadow);
    set(b, P_ARM_BORDER, style->armborder);
    set(b, P_ARM_FILL, false);
    set(b, P_HILITE_FILL, style->hilitefill);
    set(b, P_HILITE_BORDER, style->hiliteborder);
    set(b, P_TRAVERSAL_ON, false);
    if (style->isdefault) set(b, P_DEFAULT, true);
    // Family 0 means none. Any other number also turns auto hilite on below: moreflags of 0x03
    // gives family 3 and auto hilite although the 0x20 bit is clear.
    uint16_t family = part.moreflags & BUTTON_FAMILY;
    setnumber(b, P_FAMILY, family);
    // The bit says the hilite is kept per card, so sharing is its opposite.
    bool shared = !(part.moreflags & BUTTON_OWN_HILITE);
    set(b, P_SHARED_HILITE, shared);
    set(b, P_SHOW_NAME, (part.moreflags & BUTTON_SHOW_NAME) != 0);
    set(b, P_AUTO_HILITE, (part.moreflags & BUTTON_AUTO_HILITE) != 0 || family != 0);
    set(b, P_DISABLED, (part.flags & PART_DISABLED) != 0);
    // A pop-up menu uses iconid for its chosen item, which applytext stores as the menu history;
    // mapping it here would show an unrelated icon.
    bool noicon = part.style == BUTTON_CHECKBOX || part.style == BUTTON_RADIO || part.style == BUTTON_POPUP;
    uint32_t icon = noicon ? 0 : ksmapimporticon(part.iconid, reader);
    if (part.style == BUTTON_POPUP) {
        set(b, P_MENU_MODE, "option");
        setnumber(b, P_LABEL_WIDTH, part.titlewidth);
        set(b, P_TEXT_ALIGN, "center");
    }
    set(b, P_SHOW_ICON, icon != 0);
    // With an icon the label gets the small icon font, and the part's own font, size and style are
    // not used.
    if (icon != 0) {
        setnumber(b, P_ICON, icon);
        set(b, P_TEXT_FONT, DEFAULT_FONT);
        setnumber(b, P_TEXT_SIZE, ICON_FONT_SIZE);
        settextstyle(b, KSTextAttrs::PLAIN);
        setnumber(b, P_TEXT_HEIGHT, ICON_TEXT_HEIGHT);
    } else {
        setfont(b, part);
        // Line height is four thirds of the size, rounded down: 12 gives 16 and 10 gives 13. It is
        // set even when setfont left the font alone.
        setnumber(b, P_TEXT_HEIGHT, uint32_t(part.size) * 4 / 3);
    }
    // A shared hilite is one state, set here under card id 0. The state of a button that is not
    // shared arrives later, card by card, through applytext.
    if (shared && KSbuttonservices.sethilite)
        KSbuttonservices.sethilite(b, 0, (part.moreflags & BUTTON_SHARED_HILITE_ON) != 0);
}

void Builder::makefield(KSControl* f, const KSImportPart& part) {
    // All of these start off so that no value of the template shows through; the flags and the
    // style below then turn on what the part asks for.
    for (uint32_t which : {P_VGRID, P_HGRID, P_SHOW_BORDER, P_OPAQUE, P_SHADOW, P_AUTO_TAB, P_DONT_SEARCH, P_DONT_WRAP,
                           P_LOCK_TEXT, P_SHOW_LINES, P_SHARED_TEXT})
        set(f, which, false);
    setnumber(f, P_MARGINS, (part.moreflags & FIELD_WIDE_MARGINS) ? FIELD_WIDE : FIELD_MARGINS);
    if (part.moreflags & FIELD_MULTIPLE_HILITES) set(f, P_MULTIPLE_HILITES, true);
    bool list = (part.moreflags & FIELD_LIST) != 0;
    if (list) {
        set(f, P_LIST_BEHAVIOR, true);
        set(f, P_TRAVERSAL_ON, true);
    }
    if (part.moreflags & FIELD_SHOW_LINES) set(f, P_SHOW_LINES, true);
    // A locked field normally leaves the tab order, but a list field stays in it, so the traversal
    // set above is kept.
    if (part.flags & FIELD_LOCK_TEXT) {
        set(f, P_LOCK_TEXT, true);
        if (!list) set(f, P_TRAVERSAL_ON, false);
    }
    if (part.flags & FIELD_AUTO_TAB) set(f, P_AUTO_TAB, true);
    if (part.flags & FIELD_VARIABLE_HEIGHT) set(f, P_FIXED_LINE_HEIGHT, false);
    // Shared text is locked even when the part's own lock bit is clear.
    if (part.flags & FIELD_SHARED_TEXT) {
        set(f, P_SHARED_TEXT, true);
        set(f, P_LOCK_TEXT, true);
    }
    if (part.flags & FIELD_DONT_SEARCH) set(f, P_DONT_SEARCH, true);
    if (part.flags & FIELD_DONT_WRAP) set(f, P_DONT_WRAP, true);
    // The style must come after the flags: a scrolling field turns off the lines that
    // FIELD_SHOW_LINES may just have turned on. An unknown style adds no frame or fill.
    switch (part.style) {
    case FIELD_TRANSPARENT: set(f, P_THREE_D, true); break;
    case FIELD_OPAQUE:
        set(f, P_THREE_D, true);
        set(f, P_OPAQUE, true);
        break;
    case FIELD_RECTANGLE:
        set(f, P_THREE_D, true);
        set(f, P_OPAQUE, true);
        set(f, P_SHOW_BORDER, true);
        break;
    case FIELD_SHADOW:
        set(f, P_SHADOW, true);
        set(f, P_OPAQUE, true);
        set(f, P_SHOW_BORDER, true);
        break;
    case FIELD_SCROLLING:
        set(f, P_THREE_D, true);
        set(f, P_OPAQUE, true);
        set(f, P_SHOW_BORDER, true);
        set(f, P_SHOW_LINES, false);
        set(f, P_VSCROLLBAR, true);
        break;
    default: break;
    }
    setfont(f, part);
    setnumber(f, P_TEXT_HEIGHT, part.textheight);
}

void Builder::applytext(KSControl* c, bool field, const KSImportPart& part, const KSImportText& t) {
    if (!field) {
        // A text record of a button has two meanings. With a shared hilite, or with card id 0, it
        // is the button's contents; otherwise it is the hilite on one card, where "1" means on.
        bool shared = !(part.moreflags & BUTTON_OWN_HILITE);
        if (shared || t.cardid == 0) {
            set(c, P_TEXT, t.text);
            if (part.style == BUTTON_POPUP) setnumber(c, P_MENU_HISTORY, part.iconid);
        } else if (KSbuttonservices.sethilite) {
            KSbuttonservices.sethilite(c, t.cardid, t.text == "1");
        }
        return;
    }
    // Text of a background field that is not shared has no card to show it.
    bool sharedtext = part.flags & FIELD_SHARED_TEXT;
    if (t.cardid == 0 && !sharedtext && !t.cardpart) return;
    if (!KSfieldservices.settext) return;
    // Shared text is kept under card id 0 whatever card is named; 0 itself
    // would name the current card, which the new stack may not have yet.
    uint32_t cardid = sharedtext ? stack->getid() : t.cardid;
    KSfieldservices.settext(c, cardid, KSString(t.text));
    if (!KSfieldservices.settextatts) return;
    // A run holds its start and a style number and lasts to the start of the next run, the last
    // one to the end of the text. With 12 bytes of text, runs at 0 and 5 cover 0 to 5 and 5 to 12.
    // A run that is empty, runs backwards or starts past the end is skipped.
    for (size_t i = 0; i < t.runs.size(); i++) {
        uint32_t from = t.runs[i].first;
        uint32_t to = i + 1 < t.runs.size() ? t.runs[i + 1].first : uint32_t(t.text.size());
        if (from >= to || from >= t.text.size()) continue;
        const KSImportTextStyle* style = nullptr;
        for (const KSImportTextStyle& s : reader.styles)
            if (s.number == t.runs[i].second) style = &s;
        // A run that names an unknown style keeps the field's own look.
        if (!style) continue;
        KSExecContext ep;
        for (const KSImportFont& f : reader.fonts)
            if (f.id == style->fontid && !f.name.empty()) {
                ep.copysvalue(KSString(f.name));
                KSfieldservices.settextatts(c, cardid, P_TEXT_FONT, ep, from, to);
            }
        if (style->size != NO_SIZE) {
            ep.copysvalue(KSString(std::to_string(style->size)));
            KSfieldservices.settextatts(c, cardid, P_TEXT_SIZE, ep, from, to);
        }
        if (style->style != KSTextAttrs::PLAIN) {
            KSTextAttrs::unparse(P_TEXT_STYLE, ep, 0, std::string(), 0, 0, style->style);
            KSfieldservices.settextatts(c, cardid, P_TEXT_STYLE, ep, from, to);
        }
    }
}

void Builder::makeresourcegroup(const char* groupname, const std::vector<KSImportPicture>& pictures) {
    // No empty group is made when the file brought no such pictures.
    if (pictures.empty()) return;
    KSControl* g = KStemplategroup->clone(stack, 0);
    g->setid(stack->newid());
    g->setname(KSString(groupname));
    set(g, P_BACKGROUND_BEHAVIOR, true);
    // The pictures keep their ids from the file, which is why ksmapimporticon can return such an
    // id unchanged for P_ICON.
    for (const KSImportPicture& p : pictures) static_cast<KSGroup*>(g)->appendcontrol(makepicture(p, g));
    stack->appendcontrol(g);
}

}  // namespace

uint32_t ksmapimporticon(uint32_t iconid, const KSCardStackReader& reader) {
    if (iconid == 0) return 0;
    // The file's own icons are tried before the standard ones. Id 1000 stays 1000 if the file has
    // that icon and becomes 344 if not; an id found in neither place becomes 330.
    for (const KSImportPicture& icon : reader.icons)
        if (icon.id == iconid) return iconid;
    for (const auto& [old, engine] : STANDARD_ICONS)
        if (old == iconid) return engine;
    return DEFAULT_ICON;
}

KSPicturePlanes kscombinepicture(const KSImportPicture& picture) {
    KSPicturePlanes out;
    if (picture.mask.empty()) {
        out.left = picture.left;
        out.top = picture.top;
        out.image = picture.image;
        return out;
    }
    // The rectangle covering both, on a 32-pixel grid as both are.
    int32_t left = picture.left, top = picture.top;
    int32_t right = left + int32_t(picture.image.width), bottom = top + int32_t(picture.image.height);
    // An empty image has no area, so its position must not stretch the rectangle; the mask alone
    // sets it.
    if (picture.image.empty()) {
        left = picture.maskleft;
        top = picture.masktop;
        right = left + int32_t(picture.mask.width);
        bottom = top + int32_t(picture.mask.height);
    } else {
        // For example, an image from 32 to 96 and a mask from 0 to 64 give a left of 0, a right of
        // 96 and a width of 96.
        left = std::min(left, picture.maskleft);
        top = std::min(top, picture.masktop);
        right = std::max(right, picture.maskleft + int32_t(picture.mask.width));
        bottom = std::max(bottom, picture.masktop + int32_t(picture.mask.height));
    }
    uint32_t width = uint32_t(right - left), height = uint32_t(bottom - top);
    if (width > KSmaxbitmapside || height > KSmaxbitmapside) {
        // Planes too far apart to share one image: the image alone.
        out.left = picture.left;
        out.top = picture.top;
        out.image = picture.image;
        return out;
    }
    out.left = left;
    out.top = top;
    out.image = KSBitPlane(width, height);
    out.mask = KSBitPlane(width, height);
    // Copies set pixels from a plane whose corner is x0, y0 into one whose corner is left, top. In
    // the example above the image's first column lands in column 32. Pixels are only ever added,
    // so two planes can go into one target.
    auto blit = [&](const KSBitPlane& from, int32_t x0, int32_t y0, KSBitPlane& to) {
        for (uint32_t y = 0; y < from.height; y++)
            for (uint32_t x = 0; x < from.width; x++)
                if (from.get(x, y)) to.set(uint32_t(x0 - left) + x, uint32_t(y0 - top) + y);
    };
    blit(picture.image, picture.left, picture.top, out.image);
    blit(picture.mask, picture.maskleft, picture.masktop, out.mask);
    // Adding the image to the mask makes each black pixel of the image part of the visible shape,
    // even where the file's mask leaves it out.
    blit(picture.image, picture.left, picture.top, out.mask);
    return out;
}

// With a log beyond its first line, the status stack shows it while the
// import goes on, when there is one (and error dialogs are not locked).
void showstatus(KSStack* stack, const std::string& log) {
    // ksimportcardstack logs a "Loading stack" line at the start, so text after the first line
    // break means that something else was reported.
    const size_t nl = log.find('\n');
    if (KSlockerrors || !stack || !KSdefaultstack || nl == std::string::npos || nl + 1 >= log.size()) return;
    KSStack* status = KSdefaultstack->findstackname(KSString(STATUS_STACK));
    if (!status) return;
    stack->openrect(WM_BY_STYLE);
    status->openrect(KSRectangle(KSdefaultstack->getrect()), WM_MODELESS, nullptr, 0, 0);
}

KSLoadStatus ksimportcardstack(KSString path, KSStream& stream, KSStack*& out) {
    out = nullptr;
    std::string file;
    if (stream.ismemory()) {
        KSString rest = stream.data();
        // Limits the position to the length, so that a stream standing past its end gives an empty
        // file instead of a length that wraps round.
        uint64_t at = std::min<uint64_t>(stream.tell(), rest.length);
        file.assign(rest.ptr + at, rest.length - at);
    } else {
        KSExecContext data;
        KSIO::readall(stream, data);
        file = std::string(data.gettext().view());
    }
    std::string pathtext(path.view());
    // The log is the property's own string, not a copy: it stays readable after the import, also
    // after a failed one, and the next import clears it.
    KShcimportstat.clear();
    std::string& log = KShcimportstat;
    ksimportlog(log, "Loading stack %s...", pathtext.c_str());
    // Each import decodes its pictures from the same pattern memory.
    ksresetbitmappatterns();
    // A bare data fork's icons, cursors and sounds are in the file's own
    // resource fork.
    std::string fork;
    if (!pathtext.empty() && KSpathservices.readresfile) {
        KSExecContext ep;
        // An empty string is the sign of success. On a null pointer or a message the fork stays
        // empty, and the import goes on with the file alone.
        const char* failed = KSpathservices.readresfile(ep, pathtext);
        if (failed && *failed == 0) fork = std::string(ep.gettext().view());
    }
    KSCardStackReader reader;
    if (reader.read(file, fork, log) != 0 || !KStemplatestack) return LOAD_FAILED;
    // The objects made without an id of the file take the ids above the
    // highest: an id so high that they would wrap round is refused.
    if (reader.highestid > MAX_IMPORT_ID) {
        ksimportlog(log, "Error: id %u is too large", reader.highestid);
        return LOAD_FAILED;
    }
    std::string name = reader.name;
    // "/stacks/Home" gives "Home", and a path without a slash is used whole.
    if (name.empty()) {
        size_t slash = pathtext.rfind('/');
        name = slash == std::string::npos ? pathtext : pathtext.substr(slash + 1);
    }
    out = Builder(reader, log).build(name);
    showstatus(out, log);
    return LOAD_DONE;
}

void ksinstallcardstackimport() { KSimportstackhook = ksimportcardstack; }

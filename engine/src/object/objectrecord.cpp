// The stored records of the object model: the common part every object
// record carries, named custom property sets, card references, cards and
// per-card control data.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "card.h"
#include "cardlist.h"
#include "dispatch.h"
#include "object/recordtags.h"
#include "objectref.h"
#include "refindex.h"
#include "script/result.h"
#include "script/variable.h"
#include "stack.h"
#include "stream.h"

namespace {

// Presence bits of the extra word (its low four bits count the patterns).
enum : uint16_t {
    // Except for the two flags below that are their own value, a set bit means an optional field
    // is stored after the rectangle. save writes those fields and load reads them in the same
    // fixed order, so a new one needs its place in both.
    EW_PROPSETS = 0x8000,
    EW_BORDER = 0x4000,
    EW_SHADOW = 0x2000,
    EW_TOOLTIP = 0x1000,
    EW_ALTID = 0x800,
    EW_INK = 0x400,
    EW_CANTSELECT = 0x200,
    EW_LONGSCRIPT = 0x100,
    EW_NOFOCUSBORDER = 0x40,
    EW_OPACITY = 0x20,
};

// Extra flags.
constexpr uint8_t EF_CANTSELECT = 0x1;
constexpr uint8_t EF_NOFOCUSBORDER = 0x4;

constexpr uint8_t INK_SRCCOPY = 3;
// Inks from this value up to 127 are blends, which save replaces with INK_SRCCOPY when it writes
// the older format.
constexpr uint8_t INK_FIRST_BLEND = 25;
// The longest script a two-byte prefix can carry; longer ones go into the
// long-script field.
constexpr size_t MAX_SHORT_SCRIPT = 65534;

// size is the width in bytes of the length prefix. The callers must keep the text within it: 2 for
// names and short scripts, 4 for long scripts, 1 for a field's short text.
KSIOStatus writetext(const std::string& t, KSStream& s, uint8_t size = 2) {
    return KSIO::write_string(t.data(), uint32_t(std::min<size_t>(t.size(), 0xFFFFFFFEu)), s, size);
}

// The default set's elements in the pre-2.3 form "set[key]" go into named sets.
void splitoldpropsets(KSVariable* defaults) {
    KSArray* a = defaults->getarray();
    if (!a) return;
    // The keys are gathered before anything moves, because the loop below deletes elements from
    // the very table this walk steps through.
    std::vector<std::string> keys;
    uint32_t i = 0;
    for (KSArrayElement* e = a->nextelement(i, nullptr); e; e = a->nextelement(i, e))
        keys.emplace_back(e->key(), e->keylength);
    for (const std::string& k : keys) {
        size_t open = k.find('[');
        // For "set[key]", open is 3 and the size 8, so the set is "set" and the element is
        // substr(4, 3), "key". A key with nothing before the bracket stays in the default set,
        // while "a[]" passes and gives an empty element key.
        if (open == std::string::npos || open == 0 || k.size() < open + 2 || k.back() != ']') continue;
        std::string setname = k.substr(0, open);
        std::string elementkey = k.substr(open + 1, k.size() - open - 2);
        // The search starts after the default set and ignores case. When nothing matches, last
        // stands on the final set of the chain, so a new one is linked at the end.
        KSVariable* target = defaults->next;
        KSVariable* last = defaults;
        for (; target; last = target, target = target->next)
            if (KSString(setname).equalsnocase(target->name)) break;
        if (!target) {
            target = new KSVariable();
            target->setownedname(KSString(setname));
            last->next = target;
        }
        KSArrayElement* from = defaults->findelement(KSString(k), true, false);
        if (!from) continue;
        KSValue v = from->value;
        // A set made here, or one read with no elements, holds no table yet.
        if (!target->getarray()) target->makearray(8);
        KSArrayElement* to = target->findelement(KSString(elementkey), true, true);
        if (!to) continue;
        to->value = v;
        // The delete finds its element through the context's value, so the context gets the full
        // old key, brackets included. The new place has been filled by then.
        KSExecContext ctx;
        ctx.copysvalue(KSString(k));
        defaults->deleteelement(ctx, true);
    }
}

}  // namespace

// ---- colours and patterns ------------------------------------------------------------

bool KSObject::getcindex(uint32_t role, uint16_t& pos) const {
    // The colours lie in role order without gaps, so a role's position is the number of roles set
    // below it. With colorset 0x0D and role 3, the mask 0x07 leaves 0x05, two bits, so pos is 2.
    // For a role not set, pos is where it would go: role 1 gives 1 and false.
    pos = uint16_t(std::popcount(uint32_t(colorset & ((1u << role) - 1) & 0xFF)));
    return (colorset >> role) & 1;
}

// The same count over the high byte of colorset, which holds the pattern roles. With colorset
// 0x0500 and role 2, bits is 5, one bit lies below, so pos is 1 and the result true.
bool KSObject::getpindex(uint32_t role, uint16_t& pos) const {
    uint32_t bits = colorset >> 8;
    pos = uint16_t(std::popcount(bits & ((1u << role) - 1)));
    return (bits >> role) & 1;
}

// Inserting at the counted position keeps the arrays in role order. It moves the slots of higher
// roles up by one, so positions fetched for them earlier no longer hold. A role already present
// keeps its colour.
uint16_t KSObject::addcolorslot(uint32_t role) {
    uint16_t pos;
    if (getcindex(role, pos)) return pos;
    colors.insert(colors.begin() + pos, KSColor{});
    colornames.insert(colornames.begin() + pos, std::string());
    colorset |= uint16_t(1u << role);
    return pos;
}

// The new slot holds pattern 0 until the caller fills it. As with colours, positions of higher
// roles move up by one.
uint16_t KSObject::addpatternslot(uint32_t role) {
    uint16_t pos;
    if (getpindex(role, pos)) return pos;
    patterns.insert(patterns.begin() + pos, 0);
    colorset |= uint16_t(1u << (role + 8));
    return pos;
}

// pos must be the position getcindex gave for this same role, fetched before any other slot was
// added or removed. The colour and its name go together, since both vectors share one index.
void KSObject::removecolorslot(uint32_t role, uint16_t pos) {
    if (pos < colors.size()) {
        colors.erase(colors.begin() + pos);
        colornames.erase(colornames.begin() + pos);
    }
    colorset &= uint16_t(~(1u << role));
}

void KSObject::removepatternslot(uint32_t role, uint16_t pos) {
    if (pos < patterns.size()) patterns.erase(patterns.begin() + pos);
    colorset &= uint16_t(~(1u << (role + 8)));
}

// ---- the common part ------------------------------------------------------------------

KSIOStatus KSObject::save(KSStream& s) {
    bool newformat = KSstackfileversion >= 2700;
    // A script of 65534 bytes still goes into the short field, one of 65535 into the long one.
    // F_SCRIPT is then cleared in the written flags only, so that the reader expects no short
    // script; load sets it again when it reads the long one.
    bool longscript = (flags & F_SCRIPT) && script.size() > MAX_SHORT_SCRIPT;
    uint32_t wflags = longscript ? (flags & ~F_SCRIPT) : flags;

    TRY(KSIO::write_uint4(id, s));
    // An object without a name is stored with a null string, not an empty one, since load sets
    // hasaname by whether the read gave a value.
    if (hasaname) TRY(writetext(name, s));
    else TRY(KSIO::write_string(nullptr, 0, s, 2));
    TRY(KSIO::write_uint4(wflags, s));
    if (flags & F_FONT) {
        TRY(KSIO::write_uint2(fontindex, s));
        TRY(KSIO::write_uint2(textheight, s));
    }
    if (wflags & F_SCRIPT) TRY(writetext(script, s));

    // The counts follow the role bits, which the reader checks them against;
    // an image's colours are its colour table, of any length.
    uint16_t ncolors = gettype() == OT_IMAGE ? uint16_t(std::min<size_t>(colors.size(), UINT16_MAX))
                                             : uint16_t(std::popcount(uint32_t(colorset & 0xFF)));
    // Eight pattern roles give at most 8, which fits the low four bits of the extra word without
    // touching a presence bit.
    uint16_t npatterns = uint16_t(std::popcount(uint32_t(colorset >> 8)));
    // The role bits may not claim more entries than the vectors hold, or the loops below would
    // read past their ends.
    if (ncolors > colors.size() || npatterns > patterns.size()) return IO_ERROR;
    TRY(KSIO::write_uint2(colorset, s));
    TRY(KSIO::write_uint2(ncolors, s));
    for (uint16_t i = 0; i < ncolors; i++) {
        const KSColor& c = colors[i];
        TRY(KSIO::write_uint2(c.red, s));
        TRY(KSIO::write_uint2(c.green, s));
        TRY(KSIO::write_uint2(c.blue, s));
        if (i < colornames.size() && !colornames[i].empty()) TRY(writetext(colornames[i], s));
        else TRY(KSIO::write_string(nullptr, 0, s, 2));
    }

    // A field is written only when it differs from its default. load leaves a member alone when
    // its bit is clear, so the values tested here must match what a new object starts with.
    uint16_t extra = npatterns;
    if (propsets) extra |= EW_PROPSETS;
    if (borderwidth != 2) extra |= EW_BORDER;
    if (shadowoffset != 4) extra |= EW_SHADOW;
    if (!tooltip.empty()) extra |= EW_TOOLTIP;
    if (altid != 0) extra |= EW_ALTID;
    if (ink != INK_SRCCOPY) extra |= EW_INK;
    if (newformat && opacity != 100) extra |= EW_OPACITY;
    if (extraflags & EF_CANTSELECT) extra |= EW_CANTSELECT;
    if (extraflags & EF_NOFOCUSBORDER) extra |= EW_NOFOCUSBORDER;
    if (longscript) extra |= EW_LONGSCRIPT;
    TRY(KSIO::write_uint2(extra, s));
    for (uint16_t i = 0; i < npatterns; i++) TRY(KSIO::write_uint4(patterns[i], s));

    // The inset is taken off a copy, so the open object keeps its rectangle. With an inset of 3, x
    // 10 and width 50 are stored as 13 and 44; a width of 6 or less is stored as 0.
    KSRectangle r = rect;
    if (opened) {
        // An open object's rectangle includes its inset.
        uint16_t inset = getinset();
        r.x = int16_t(r.x + inset);
        r.y = int16_t(r.y + inset);
        r.width = r.width > 2 * inset ? uint16_t(r.width - 2 * inset) : 0;
        r.height = r.height > 2 * inset ? uint16_t(r.height - 2 * inset) : 0;
    }
    TRY(KSIO::write_int2(r.x, s));
    TRY(KSIO::write_int2(r.y, s));
    TRY(KSIO::write_uint2(r.width, s));
    TRY(KSIO::write_uint2(r.height, s));

    if (extra & EW_PROPSETS) {
        // The unnamed set; an object whose sets all have names still writes
        // it (empty), since the reader expects it whenever the bit is set.
        KSVariable* defaults = propsets;
        while (defaults && defaults->name.length) defaults = defaults->next;
        if (defaults) TRY(KSIO::write_array(*defaults, s));
        else TRY(KSIO::write_array(KSVariable(), s));
    }
    if (extra & EW_BORDER) TRY(KSIO::write_uint1(borderwidth, s));
    if (extra & EW_SHADOW) TRY(KSIO::write_int1(shadowoffset, s));
    if (extra & EW_TOOLTIP) TRY(writetext(tooltip, s));
    if (extra & EW_ALTID) TRY(KSIO::write_uint2(altid, s));
    // An older format has no blend inks; an ink with bit 7 set is an image's
    // blend level in that format's own form.
    if (extra & EW_INK)
        TRY(KSIO::write_uint1(!newformat && ink >= INK_FIRST_BLEND && !(ink & 0x80) ? INK_SRCCOPY : ink, s));
    if (extra & EW_LONGSCRIPT) TRY(writetext(script, s, 4));
    // The older format ends its common part here. The newer one adds the opacity, if any, and one
    // zero byte that load reads and drops.
    if (!newformat) return IO_NORMAL;
    if (extra & EW_OPACITY) TRY(KSIO::write_uint1(opacity, s));
    return KSIO::write_uint1(0, s);
}

// Reads straight into the members in the order save writes them. A failure part way leaves the
// object half filled with what was read so far.
KSIOStatus KSObject::load(KSStream& s, const char* version) {
    std::optional<std::string> text;
    TRY(KSIO::read_uint4(id, s));
    TRY(KSIO::read_string(text, s, 2));
    hasaname = text.has_value();
    name = text.value_or(std::string());
    TRY(KSIO::read_uint4(flags, s));
    if (flags & F_FONT) {
        // These files describe the font in the record itself, by name, size and style, with the
        // text height between name and size. The stack turns that into an index; an object without
        // a stack gets index 0.
        if (ksversioncmp(version, "1.3", 3) <= 0) {
            uint16_t size, style;
            TRY(KSIO::read_string(text, s, 2));
            TRY(KSIO::read_uint2(textheight, s));
            TRY(KSIO::read_uint2(size, s));
            TRY(KSIO::read_uint2(style, s));
            KSStack* stack = getstack();
            fontindex = stack ? stack->getfontindex(text.value_or(std::string()), size, style) : 0;
        } else {
            TRY(KSIO::read_uint2(fontindex, s));
            TRY(KSIO::read_uint2(textheight, s));
        }
    }
    if (flags & F_SCRIPT) {
        TRY(KSIO::read_string(text, s, 2));
        script = text.value_or(std::string());
    }

    uint16_t ncolors;
    TRY(KSIO::read_uint2(colorset, s));
    TRY(KSIO::read_uint2(ncolors, s));
    colors.clear();
    colornames.clear();
    // getcindex derives positions from the role bits alone, so a count that disagrees would lead
    // lookups to the wrong entry. A low byte of 0x05 requires exactly 2 colours. Images are
    // exempt, as their count is the length of a colour table.
    if (gettype() != OT_IMAGE && ncolors != std::popcount(uint32_t(colorset & 0xFF))) return IO_ERROR;
    for (uint16_t i = 0; i < ncolors; i++) {
        KSColor c;
        c.pixel = i;  // the real pixel is allocated when the object opens
        c.flags = 7;
        TRY(KSIO::read_uint2(c.red, s));
        TRY(KSIO::read_uint2(c.green, s));
        TRY(KSIO::read_uint2(c.blue, s));
        colors.push_back(c);
        // The name slot is added before the read, so both vectors stay equally long even if the
        // read fails.
        colornames.emplace_back();
        TRY(KSIO::read_string(text, s, 2));
        colornames.back() = text.value_or(std::string());
    }

    uint16_t extra;
    TRY(KSIO::read_uint2(extra, s));
    uint16_t npatterns = extra & 0xF;
    patterns.clear();
    // Unlike the colour count, this one must match the role bits for images too: colorset 0x0300
    // requires 2 patterns.
    if (npatterns != std::popcount(uint32_t(colorset >> 8))) return IO_ERROR;
    for (uint16_t i = 0; i < npatterns; i++) {
        uint32_t p;
        TRY(KSIO::read_uint4(p, s));
        patterns.push_back(p);
    }
    TRY(KSIO::read_int2(rect.x, s));
    TRY(KSIO::read_int2(rect.y, s));
    TRY(KSIO::read_uint2(rect.width, s));
    TRY(KSIO::read_uint2(rect.height, s));

    if (extra & EW_PROPSETS) {
        auto* defaults = new KSVariable();
        defaults->setownedname(KSString("", 0));
        // The set joins the object's chain before its elements are read, so a failed read leaves
        // it with the object and not lost.
        defaults->next = propsets;
        propsets = defaults;
        TRY(KSIO::read_array(*defaults, s));
        if (ksversioncmp(version, "2.3", 3) < 0) splitoldpropsets(defaults);
    }
    if (extra & EW_BORDER) TRY(KSIO::read_uint1(borderwidth, s));
    if (extra & EW_SHADOW) TRY(KSIO::read_int1(shadowoffset, s));
    if (extra & EW_TOOLTIP) {
        TRY(KSIO::read_string(text, s, 2));
        tooltip = text.value_or(std::string());
    }
    if (extra & EW_ALTID) TRY(KSIO::read_uint2(altid, s));
    if (extra & EW_INK) TRY(KSIO::read_uint1(ink, s));
    if (extra & EW_CANTSELECT) extraflags |= EF_CANTSELECT;
    if (extra & EW_NOFOCUSBORDER) extraflags |= EF_NOFOCUSBORDER;
    if (extra & EW_LONGSCRIPT) {
        TRY(KSIO::read_string(text, s, 4));
        script = text.value_or(std::string());
        flags |= F_SCRIPT;
    }
    if (extra & EW_OPACITY) TRY(KSIO::read_uint1(opacity, s));
    if (ksversioncmp(version, "2.7", 4) < 0) return IO_NORMAL;
    uint8_t reserved;
    return KSIO::read_uint1(reserved, s);
}

// The unnamed set is skipped because save has already stored it in the common part. No count is
// written: each set starts with its tag, and the reader stops at the first different one.
KSIOStatus KSObject::savepropsets(KSStream& s) {
    for (KSVariable* v = propsets; v; v = v->next) {
        if (v->name.length == 0) continue;
        TRY(KSIO::write_uint1(TAG_PROPSET, s));
        TRY(KSIO::write_string(v->name.ptr, v->name.length, s, 2));
        TRY(KSIO::write_array(*v, s));
    }
    return IO_NORMAL;
}

// The tag that ends the loop belongs to whatever comes next, so the stream steps back over it for
// the caller. Some byte must therefore follow the last set. Sets are appended at the tail, which
// keeps the file's order.
KSIOStatus KSObject::loadpropsets(KSStream& s) {
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag != TAG_PROPSET) return s.seekcur(-1);
        std::optional<std::string> setname;
        TRY(KSIO::read_string(setname, s, 2));
        auto* v = new KSVariable();
        v->setownedname(KSString(setname.value_or(std::string())));
        KSVariable** tail = &propsets;
        while (*tail) tail = &(*tail)->next;
        *tail = v;
        TRY(KSIO::read_array(*v, s));
    }
}

// ---- card references -------------------------------------------------------------------

KSObject* KSObjectRef::getref() {
    // The found object is kept for later calls. A failed lookup, or a missing parent or stack,
    // gives null and is tried again on the next call.
    if (object) return object;
    KSStack* stack = parent ? parent->getstack() : nullptr;
    if (stack) object = stack->findcontrolid(OT_CONTROL, id);
    return object;
}

KSObjectRef::~KSObjectRef() {
    // A reference freed while its card's index holds it leaves the index.
    if (place) place->owner->erase(this);
}

// The reference already carries its new id when the index is told, so the old one is passed along
// to find the entry under it. A null object gives id 0.
void KSObjectRef::setref(KSObject* o) {
    uint32_t old = id;
    object = o;
    id = o ? o->getid() : 0;
    if (place) place->owner->rekey(this, old);
}

// The remembered object belongs to the old id; dropping it makes the next getref look up the new
// one.
void KSObjectRef::setid(uint32_t i) {
    uint32_t old = id;
    id = i;
    object = nullptr;
    if (place) place->owner->rekey(this, old);
}

KSIOStatus KSObjectRef::save(KSStream& s) {
    TRY(KSIO::write_uint1(TAG_OBJECTREF, s));
    return KSIO::write_uint4(id, s);
}

// The tag has already been read by the card's loop. KSCard::load calls this before appendref, so
// no index needs to be told of the changed id.
KSIOStatus KSObjectRef::load(KSStream& s) {
    object = nullptr;
    return KSIO::read_uint4(id, s);
}

// ---- cards --------------------------------------------------------------------------------

namespace {
// A save refused for an id says so, not that the disk is full.
KSIOStatus idtoolarge() {
    kssetresult("card id too large for a stack file");
    return IO_ERROR;
}
}  // namespace

KSIOStatus KSCard::save(KSStream& s) {
    // An id the file cannot hold would make a file that no longer reads.
    if (id > KS_MAX_STORED_ID) return idtoolarge();
    TRY(KSIO::write_uint1(TAG_CARD, s));
    // The old format knows no transparent cards.
    uint32_t oldflags = flags;
    if (KSstackfileversion <= 2699) flags |= F_OPAQUE;
    KSIOStatus st = KSObject::save(s);
    // F_OPAQUE was set for the write alone. The flags are put back before the status is checked,
    // so a failed save restores them too.
    flags = oldflags;
    if (KSstackfileversion <= 2699) ink = 3;
    if (st != IO_NORMAL) return st;
    TRY(savepropsets(s));
    // The references form a ring, so the walk ends on coming back to the first; a null objrefs
    // means there are none. They follow the property sets, in the order load expects.
    if (KSObjectRef* r = objrefs) {
        do {
            TRY(r->save(s));
            r = r->nextof<KSObjectRef>();
        } while (r != objrefs);
    }
    return IO_NORMAL;
}

KSIOStatus KSCard::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    // The per-card records of the file keep a flag in the top bit: a card
    // id that uses it belongs to no file this engine writes.
    if (id > KS_MAX_STORED_ID) return IO_ERROR;
    // Matches what save does for the old format: whatever the record says, such a card is opaque
    // with the plain copy ink.
    if (ksversioncmp(version, "2.7", 3) < 0) {
        flags |= F_OPAQUE;
        ink = 3;
    }
    rect.y = 0;
    TRY(loadpropsets(s));
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag != TAG_OBJECTREF) return s.seekcur(-1);
        auto* r = new KSObjectRef();
        KSIOStatus st = r->load(s);
        if (st != IO_NORMAL) {
            // The reference is not in the card's ring yet, so nothing else would free it.
            delete r;
            return st;
        }
        appendref(r);
    }
}

// ---- per-card control data ---------------------------------------------------------------

KSParagraphHooks KSparagraphhooks;

namespace {
// In a per-card record's id: a field's text stored as one string.
constexpr uint32_t STRING_FLAG = 0x80000000u;
}  // namespace

// The list base starts fresh, so the copy is not linked into the other's ring. Paragraphs are
// duplicated through the hook; if none is set, the copy has no paragraphs.
KSCdata::KSCdata(const KSCdata& other)
    : KSDLlist(), id(other.id), single(other.single), hilite(other.hilite), text(other.text) {
    if (other.paragraphs && KSparagraphhooks.copy) paragraphs = KSparagraphhooks.copy(other.paragraphs);
}

KSCdata::~KSCdata() { setparagraphs(nullptr); }

// Takes over the ring and frees the one held before, unless it is the same ring. A non-null ring
// replaces the plain text, while null leaves the text as it is.
void KSCdata::setparagraphs(KSDLlist* ring) {
    if (paragraphs && paragraphs != ring) {
        if (KSparagraphhooks.free) KSparagraphhooks.free(paragraphs);
        else while (paragraphs) delete paragraphs->remove(paragraphs);
    }
    paragraphs = ring;
    if (ring) settext(std::string(), false);
}

// The tag chooses the layout: a button's record is its id and one highlight byte, any other is
// treated as a field's. load has no tag to go by and uses the owner's type, so the two must agree.
KSIOStatus KSCdata::save(KSStream& s, uint8_t tag) {
    if (id > KS_MAX_STORED_ID) return idtoolarge();
    TRY(KSIO::write_uint1(tag, s));
    if (tag == TAG_BUTTON_DATA) {
        TRY(KSIO::write_uint4(id, s));
        return KSIO::write_uint1(hilite ? 1 : 0, s);
    }
    if (single && !paragraphs) {
        // The flag in the id tells load that a string follows: id 1005, 0x3ED, is stored as
        // 0x800003ED.
        if (text.size() <= KS_MAX_CDATA_STRING) {
            TRY(KSIO::write_uint4(id | STRING_FLAG, s));
            return writetext(text, s, 1);
        }
        // Too long for the one-byte length: paragraph records instead.
        TRY(KSIO::write_uint4(id, s));
        // The id went out without the flag, so load will look for paragraph records. Without the
        // hook to write them, the save fails and does not drop the text silently.
        if (!KSparagraphhooks.savetext) return IO_ERROR;
        return KSparagraphhooks.savetext(text, s);
    }
    TRY(KSIO::write_uint4(id, s));
    // An empty field is its id alone; load sees that no paragraph tag follows and leaves it empty.
    if (!paragraphs) return IO_NORMAL;
    if (!KSparagraphhooks.save) return IO_ERROR;
    return KSparagraphhooks.save(paragraphs, s);
}

// Starts at the id, so the caller must have read the record's tag. A null owner is handled as a
// field.
KSIOStatus KSCdata::load(KSStream& s, KSObject* owner, const char* version) {
    TRY(KSIO::read_uint4(id, s));
    // The top bit marks a field's one text; a button's record has no use for it.
    single = (id & STRING_FLAG) && !(owner && owner->gettype() == OT_BUTTON);
    // With the flag removed, 0x800003ED gives back id 1005.
    id &= ~STRING_FLAG;
    if (owner && owner->gettype() == OT_BUTTON) {
        uint8_t b;
        TRY(KSIO::read_uint1(b, s));
        hilite = b != 0;
        return IO_NORMAL;
    }
    if (single) {
        std::optional<std::string> t;
        TRY(KSIO::read_string(t, s, 1));
        text = t.value_or(std::string());
        return IO_NORMAL;
    }
    uint8_t tag;
    TRY(KSIO::read_uint1(tag, s));
    // The tag is only looked at. Stepping back leaves it for the paragraph hook or, if it is
    // another record's, for the caller.
    TRY(s.seekcur(-1));
    if (tag != TAG_PARAGRAPH) return IO_NORMAL;
    // Without the hook the paragraph records cannot be read, and going on would leave the stream
    // in the middle of this record.
    if (!KSparagraphhooks.load) return IO_ERROR;
    return KSparagraphhooks.load(paragraphs, owner, s, version);
}

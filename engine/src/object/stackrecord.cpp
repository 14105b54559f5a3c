// The stack record: the stack's own fields followed by every object the
// stack owns and, for a main stack, its substacks.
#include <algorithm>
#include <cstring>

#include "object/card.h"
#include "object/cardlist.h"
#include "object/dispatch.h"
#include "object/group.h"
#include "object/recordtags.h"
#include "object/scrambler.h"
#include "object/stream.h"
#include "stack.h"

namespace {

// Puts the stream key back on every way out of a record.
struct KeyRestorer {
    const char* saved = KSstreamkey;
    KeyRestorer() = default;
    KeyRestorer(const KeyRestorer&) = delete;
    KeyRestorer& operator=(const KeyRestorer&) = delete;
    ~KeyRestorer() { KSstreamkey = saved; }
};

// A key longer than this is cut: the digest's key never needs more.
constexpr size_t MAX_KEY = 63;

// The key of a protected stack is stored scrambled with the built-in key
// when it has nine characters, and marked by a tenth, "0".
std::optional<std::string> storedkey(const std::optional<std::string>& key) {
    if (!key || key->size() != 9) return key;
    std::string k = *key;
    ksscramblebytes(k.data(), 9, ksdefaultkey());
    k.push_back('0');
    return k;
}

void restorekey(std::optional<std::string>& key) {
    if (!key) return;
    if (key->size() == 10) {
        key->pop_back();
        ksunscramblebytes(key->data(), 9, ksdefaultkey());
    }
    if (key->size() > MAX_KEY) key->resize(MAX_KEY);
}

KSIOStatus writecolor(const KSColor& c, const std::string& name, KSStream& s) {
    TRY(KSIO::write_uint2(c.red, s));
    TRY(KSIO::write_uint2(c.green, s));
    TRY(KSIO::write_uint2(c.blue, s));
    if (name.empty()) return KSIO::write_string(nullptr, 0, s, 2);
    return KSIO::write_string(std::optional<std::string>(name), s, 2);
}

KSIOStatus readcolor(KSColor& c, std::string& name, KSStream& s) {
    TRY(KSIO::read_uint2(c.red, s));
    TRY(KSIO::read_uint2(c.green, s));
    TRY(KSIO::read_uint2(c.blue, s));
    c.flags = 7;
    std::optional<std::string> n;
    TRY(KSIO::read_string(n, s, 2));
    name = n.value_or(std::string());
    return IO_NORMAL;
}

template <class T> KSIOStatus saveclips(T* head, KSStream& s) {
    if (!head) return IO_NORMAL;
    if (!KSstackchildren.save) return IO_ERROR;
    T* o = head;
    do {
        TRY(KSstackchildren.save(*o, s));
        o = o->template nextof<T>();
    } while (o != head);
    return IO_NORMAL;
}

}  // namespace

KSIOStatus KSStack::save(KSStream& s) {
    KeyRestorer restorer;
    // The file holds the stack's own cards and controls, never the
    // temporary card of a background being edited.
    if (editing) stopedit();
    uint32_t oldflags = flags;
    setflag(linkatts != nullptr, F_LINK_ATTS);
    uint32_t keptflags = flags;
    if (KSstackfileversion < 2700) flags |= F_OLD_FORMAT;
    // The stack's height leaves out the rows of its menubar group: the
    // file keeps the card's whole height, the stack in memory its own on
    // every way out.
    uint16_t height = rect.height;
    rect.height = uint16_t(std::min<uint32_t>(uint32_t(height) + menubarrows(), 65535));
    KSIOStatus st;
    if (password) {
        st = KSIO::write_uint1(TAG_PROTECTED_STACK, s);
        if (st == IO_NORMAL) st = KSIO::write_string(storedkey(key), s, 2);
        if (st == IO_NORMAL) st = KSIO::write_string(password, s, 2);
        KSstreamkey = streamkey;
        if (st == IO_NORMAL) st = KSObject::save(s);
    } else {
        st = KSIO::write_uint1(TAG_STACK, s);
        if (st == IO_NORMAL) st = KSObject::save(s);
        if (st == IO_NORMAL) st = KSIO::write_string(nullptr, 0, s, 2);
        if (st == IO_NORMAL) st = KSIO::write_string(nullptr, 0, s, 2);
    }
    flags = keptflags;
    rect.height = height;
    if (st != IO_NORMAL) {
        flags = oldflags;
        return st;
    }

    TRY(KSIO::write_uint4(iconid, s));
    if (flags & F_TITLE) TRY(KSIO::write_string(title, s, 2));
    if (flags & F_DECORATIONS) {
        TRY(KSIO::write_uint2(decorations, s));
        if (!(decorations & 0x8000) && (decorations & 0x20)) TRY(KSIO::write_uint4(windowshapeid, s));
    }
    if (flags & F_RESIZABLE) {
        TRY(KSIO::write_uint2(minwidth, s));
        TRY(KSIO::write_uint2(minheight, s));
        TRY(KSIO::write_uint2(maxwidth, s));
        TRY(KSIO::write_uint2(maxheight, s));
    }
    TRY(KSIO::write_string(externals, s, 2));
    TRY(KSIO::write_uint2(uint16_t(fonts.size()), s));
    for (const KSStackFont& f : fonts) {
        TRY(KSIO::write_uint2(f.size, s));
        TRY(KSIO::write_uint2(f.style, s));
        TRY(KSIO::write_string(std::optional<std::string>(f.name), s, 2));
    }
    if (flags & F_STACK_FILES) TRY(KSIO::write_string(std::optional<std::string>(getstackfiles()), s, 2));
    if (flags & F_MENU_BAR) TRY(KSIO::write_string(menubar, s, 2));
    if (flags & F_LINK_ATTS) {
        TRY(writecolor(linkatts->color, linkatts->colorname, s));
        TRY(writecolor(linkatts->hilitecolor, linkatts->hilitecolorname, s));
        TRY(writecolor(linkatts->visitedcolor, linkatts->visitedcolorname, s));
        TRY(KSIO::write_uint1(linkatts->underline, s));
    }
    TRY(savepropsets(s));
    if (KSCard* c = cards) {
        do {
            TRY(c->save(s));
            c = c->nextof<KSCard>();
        } while (c != cards);
    }
    TRY(saveclips(controls, s));
    TRY(saveclips(aclips, s));
    TRY(saveclips(vclips, s));
    if (KSStack* sub = substacks) {
        do {
            TRY(sub->save(s));
            sub = sub->nextof<KSStack>();
        } while (sub != substacks);
    }
    return IO_NORMAL;
}

KSIOStatus KSStack::load(KSStream& s, const char* version, uint8_t tag) {
    KeyRestorer restorer;
    std::optional<std::string> k, digest;
    if (tag == TAG_PROTECTED_STACK) {
        // The key strings are stored in the host's set: no translation.
        bool translate = KStranslatechars;
        KStranslatechars = false;
        KSIOStatus st = KSIO::read_string(k, s, 2);
        if (st == IO_NORMAL) st = KSIO::read_string(digest, s, 2);
        KStranslatechars = translate;
        if (st != IO_NORMAL) return st;
        setpasswordfields(k, digest);
        KSstreamkey = getstreamkey();
        TRY(KSObject::load(s, version));
        state &= ~CS_UNLOCKED;
    } else {
        TRY(KSObject::load(s, version));
        TRY(KSIO::read_string(k, s, 2));
        TRY(KSIO::read_string(digest, s, 2));
        setpasswordfields(k, digest);
        setstate(!digest, CS_UNLOCKED);
    }
    if (ksversioncmp(version, "2.7", 3) < 0) flags |= F_OLD_FORMAT;
    if (KStranslatechars) state |= CS_ISOCHARSET;
    restorekey(key);

    TRY(KSIO::read_uint4(iconid, s));
    if (ksversioncmp(version, "1.0", 3) <= 0) {
        flags &= ~(F_TITLE | F_DECORATIONS);
    } else {
        if (flags & F_TITLE) TRY(KSIO::read_string(title, s, 2));
        if (flags & F_DECORATIONS) {
            TRY(KSIO::read_uint2(decorations, s));
            if (!(decorations & 0x8000) && (decorations & 0x20)) TRY(KSIO::read_uint4(windowshapeid, s));
        }
    }
    if (ksversioncmp(version, "2.3", 3) < 0) flags &= ~(0x20u | 0x40u | 0x100u | 0x8000000u);
    if (flags & F_RESIZABLE) {
        TRY(KSIO::read_uint2(minwidth, s));
        TRY(KSIO::read_uint2(minheight, s));
        TRY(KSIO::read_uint2(maxwidth, s));
        TRY(KSIO::read_uint2(maxheight, s));
        // The old default limit meant none.
        if (maxwidth == 1280 && maxheight == 1024) maxwidth = maxheight = 65535;
    }
    TRY(KSIO::read_string(externals, s, 2));
    if (ksversioncmp(version, "1.3", 3) > 0) {
        uint16_t n;
        TRY(KSIO::read_uint2(n, s));
        // Each entry takes at least six bytes.
        if (uint64_t(n) * 6 > s.remaining()) return IO_ERROR;
        fonts.clear();
        fonts.reserve(n);
        for (uint16_t i = 0; i < n; i++) {
            KSStackFont f;
            std::optional<std::string> fname;
            TRY(KSIO::read_uint2(f.size, s));
            TRY(KSIO::read_uint2(f.style, s));
            TRY(KSIO::read_string(fname, s, 2));
            f.name = fname.value_or(std::string());
            fonts.push_back(std::move(f));
        }
    }
    if (flags & F_STACK_FILES) {
        std::optional<std::string> text;
        TRY(KSIO::read_string(text, s, 2));
        setstackfiles(text ? KSString(*text) : KSString());
    }
    if (flags & F_MENU_BAR) TRY(KSIO::read_string(menubar, s, 2));
    if (flags & F_LINK_ATTS) {
        linkatts = std::make_unique<KSLinkatts>();
        TRY(readcolor(linkatts->color, linkatts->colorname, s));
        TRY(readcolor(linkatts->hilitecolor, linkatts->hilitecolorname, s));
        TRY(readcolor(linkatts->visitedcolor, linkatts->visitedcolorname, s));
        TRY(KSIO::read_uint1(linkatts->underline, s));
    }
    TRY(loadpropsets(s));
    TRY(loadchildren(s, version));
    // New objects take the ids after the stack's: a stored id below one in
    // use would hand that id out again, and the new object would take the
    // old one's place (its text on the cards of a background, say).
    id = std::max(id, largestid());
    // The file counts the menubar group's rows in the height; the stack
    // leaves them out, so that its height reads as it was set and a save
    // writes back what was read.
    if (uint16_t rows = menubarrows()) rect.height = uint16_t(std::max<int32_t>(rect.height - rows, 1));
    return IO_NORMAL;
}

namespace {

// The largest id among the objects of a ring and what their groups hold,
// of those a new object could take (ids past the ones a stack file holds
// for cards are never handed out).
uint32_t largestin(const KSObject* head) {
    uint32_t largest = 0;
    if (const KSObject* o = head) {
        do {
            if (o->getid() <= KS_MAX_STORED_ID) largest = std::max(largest, o->getid());
            if (auto* g = dynamic_cast<const KSGroup*>(o)) largest = std::max(largest, largestin(g->getfirstchild()));
            o = o->nextof<KSObject>();
        } while (o != head);
    }
    return largest;
}

}  // namespace

uint32_t KSStack::largestid() const {
    return std::max({largestin(cards), largestin(controls), largestin(aclips), largestin(vclips)});
}

KSIOStatus KSStack::loadchildren(KSStream& s, const char* version) {
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag == TAG_CARD) {
            auto* c = new KSCard();
            c->setparent(this);
            KSIOStatus st = c->load(s, version);
            if (st != IO_NORMAL) {
                delete c;
                return st;
            }
            linklast(c);
            if (!curcard) curcard = c;
            continue;
        }
        if (!ksstackchildtag(tag)) return s.seekcur(-1);
        // A child whose class has not installed its reader cannot be
        // stepped over: its record's length is its class's knowledge.
        if (!KSstackchildren.load) return IO_ERROR;
        KSRecordNesting nesting;
        if (nesting.toodeep()) return IO_ERROR;
        KSIOStatus st = IO_ERROR;
        KSObject* o = KSstackchildren.load(*this, tag, s, version, st);
        if (!o) return st == IO_NORMAL ? IO_ERROR : st;
        if (tag == TAG_AUDIO_CLIP) o->appendto(aclips);
        else if (tag == TAG_VIDEO_CLIP) o->appendto(vclips);
        else appendcontrol(o);
    }
}

KSIOStatus KSStack::loadsubstacks(KSStream& s, const char* version) {
    KeyRestorer restorer;
    if (ksversioncmp(version, "1.0", 3) > 0) KSstreamkey = getstreamkey();
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag != TAG_STACK && tag != TAG_PROTECTED_STACK) return s.seekcur(-1);
        auto* sub = new KSStack();
        sub->setparent(this);
        KSIOStatus st = sub->load(s, version, tag);
        if (st != IO_NORMAL) {
            delete sub;
            return st;
        }
        appendsubstack(sub);
    }
}

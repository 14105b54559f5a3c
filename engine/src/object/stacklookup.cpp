// Finding a stack's objects by id and name (its own, its family's, every
// stack's), its clip lists, the substacks set from text, and the small
// services of its window: link colours, points between windows, raising.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/globalproperties.h"
#include "object/group.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/stream.h"
#include "script/error.h"
#include "script/errorcodes.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "script/numbers.h"
#include "script/textconvert.h"

namespace {

bool isclip(uint32_t type) { return type == OT_AUDIO_CLIP || type == OT_VIDEO_CLIP; }

bool typematches(const KSObject* o, uint32_t type) { return type == OT_CONTROL || o->gettype() == type; }

// A control by id: the control itself, or inside a group one of its
// children (by their ids, never their alternate ids).
KSObject* controlbyid(KSControl* c, uint32_t type, uint32_t cid) {
    if (c->getid() == cid && typematches(c, type)) return c;
    auto* g = dynamic_cast<KSGroup*>(c);
    if (!g) return nullptr;
    for (KSControl* child : ksringsnapshot(g->getfirstchild()))
        if (KSObject* found = controlbyid(child, type, cid)) return found;
    return nullptr;
}

// The text as a whole number (an object id), or false.
bool idof(KSString text, uint32_t& out) {
    int32_t n;
    if (!ksstringtointeger(text, n) || n <= 0) return false;
    out = uint32_t(n);
    return true;
}

KSStack* mainof(KSStack* s) {
    return s->ismainstack() ? s : static_cast<KSStack*>(s->getparent());
}

// The stacks the dispatcher holds, each main stack followed by its
// substacks.
std::vector<KSStack*> everystack() {
    std::vector<KSStack*> out;
    if (!KSdispatcher) return out;
    for (KSStack* s : ksringsnapshot(KSdispatcher->getstacks())) {
        out.push_back(s);
        for (KSStack* sub : ksringsnapshot(s->getsubstacks()))
            out.push_back(sub);
    }
    return out;
}

// A stack copied whole (its cards, controls and clips, not its
// substacks), through its own record; null when it cannot be copied.
KSStack* copystack(KSStack* source) {
    KSStream* out = KSStream::memory();
    if (!out) return nullptr;
    const char* oldkey = KSstreamkey;
    uint32_t oldversion = KSstackfileversion;
    KSstackfileversion = 2700;
    KSIOStatus st = source->save(*out);
    // The end byte a stack file closes with ends the reading of the copy.
    if (st == IO_NORMAL) st = KSIO::write_uint1(0, *out);
    KSstackfileversion = oldversion;
    KSstreamkey = oldkey;
    KSStack* copy = nullptr;
    if (st == IO_NORMAL) {
        std::string bytes(out->data().view());
        KSStream* in = KSStream::fakeopen(KSString(bytes));
        uint8_t tag = 0;
        if (in && KSIO::read_uint1(tag, *in) == IO_NORMAL) {
            copy = new KSStack();
            if (copy->load(*in, "2.7", tag) != IO_NORMAL) {
                delete copy;
                copy = nullptr;
            }
        }
        KSstreamkey = oldkey;
        if (in) KSStream::close(in);
    }
    KSStream::close(out);
    return copy;
}

}  // namespace

// ---- by id ------------------------------------------------------------------------

KSCard* KSStack::getcard(uint32_t cardid) { return cardid == 0 ? nullptr : cardindex.byid(cardid); }

KSObject* KSStack::findcontrolid(uint32_t type, uint32_t cid) {
    if (cid == 0) return nullptr;
    bool several = false;
    KSControl* c = controlindex.byid(cid, several);
    if (!several) return c && typematches(c, type) ? c : nullptr;
    // Controls that share an id (a damaged file) are told apart by their
    // order in the ring.
    for (KSObject* o : ksringsnapshot(controls))
        if (KSObject* found = controlbyid(static_cast<KSControl*>(o), type, cid)) return found;
    return nullptr;
}

KSObject* KSStack::findclipid(uint32_t type, uint32_t cid) {
    if (cid == 0) return nullptr;
    for (KSObject* o : ksringsnapshot(type == OT_AUDIO_CLIP ? aclips : vclips))
        if (o->getid() == cid) return o;
    return nullptr;
}

KSObject* KSStack::findobjectid(uint32_t type, uint32_t oid) {
    KSStack* main = mainof(this);
    std::vector<KSStack*> family{main};
    for (KSStack* s : ksringsnapshot(main->substacks))
        family.push_back(s);
    for (KSStack* s : family) {
        KSObject* o = isclip(type) ? s->findclipid(type, oid) : s->findcontrolid(type, oid);
        if (o) return o;
    }
    return nullptr;
}

KSObject* KSStack::getobjid(uint32_t type, uint32_t oid) {
    if (oid == 0) return nullptr;
    if (type == OT_CARD) {
        if (KSCard* c = getcard(oid)) return c;
        for (KSStack* s : everystack())
            if (KSCard* c = s->getcard(oid)) return c;
        return nullptr;
    }
    if (KSObject* o = isclip(type) ? findclipid(type, oid) : findcontrolid(type, oid)) return o;
    if (KSObject* o = findobjectid(type, oid)) return o;
    if (KSdispatcher) {
        for (KSStack* s : ksringsnapshot(KSdispatcher->getstacks()))
            if (KSObject* o = s->findobjectid(type, oid)) return o;
        if (type == OT_IMAGE) return KSdispatcher->findcachedimage(oid);
    }
    return nullptr;
}

// ---- by name ----------------------------------------------------------------------

KSCard* KSStack::findcardname(KSString text) {
    if (text.length == 0) return nullptr;
    // The text is the name, or "card" and the name in quotes (with
    // anything after the closing quote): each quote after the first may
    // close a name.
    KSCard* best = cardindex.byname(text);
    auto earlier = [&](KSCard* c) { return !best || cardindex.placeof(c) < cardindex.placeof(best); };
    const char* quote = static_cast<const char*>(std::memchr(text.ptr, '"', text.length));
    const char* word = kstypeword(OT_CARD);
    uint32_t q = quote ? uint32_t(quote - text.ptr) : 0;
    uint32_t wl = uint32_t(std::strlen(word));
    if (!quote || q < wl || kscomparenocase(text.ptr, word, wl) != 0) return best;
    for (uint32_t p = q + 1; p < text.length; p++) {
        if (text.ptr[p] != '"') continue;
        KSCard* c = nullptr;
        if (p == q + 1) {
            // An empty name in quotes names the first card without one.
            for (KSCard* e : ksringsnapshot(cards))
                if (e->getname().length == 0) {
                    c = e;
                    break;
                }
        } else {
            c = cardindex.byname(KSString(quote + 1, p - q - 1));
        }
        if (c && earlier(c)) best = c;
    }
    return best;
}

KSObject* KSStack::findcontrolname(uint32_t type, KSString n) {
    if (n.length == 0) return nullptr;
    bool walk = false;
    KSControl* found = controlindex.byname(type, n, walk);
    if (!walk) return found;
    for (KSObject* o : ksringsnapshot(controls))
        if (KSControl* found = static_cast<KSControl*>(o)->findname(type, n)) return found;
    return nullptr;
}

KSObject* KSStack::findclipname(uint32_t type, KSString n) {
    if (n.length == 0) return nullptr;
    for (KSObject* o : ksringsnapshot(type == OT_AUDIO_CLIP ? aclips : vclips))
        if (o->hasname() && ksmatchobjectname(n, o->gettype(), o->getname())) return o;
    return nullptr;
}

KSObject* KSStack::findobjectname(uint32_t type, KSString n) {
    KSStack* main = mainof(this);
    std::vector<KSStack*> family{main};
    for (KSStack* s : ksringsnapshot(main->substacks))
        family.push_back(s);
    for (KSStack* s : family) {
        KSObject* o = isclip(type) ? s->findclipname(type, n) : s->findcontrolname(type, n);
        if (o) return o;
    }
    return nullptr;
}

KSObject* KSStack::getobjname(uint32_t type, KSString n) {
    if (type == OT_STACK) return findstackname(n);
    // A number names an object by id before any object of that name.
    uint32_t oid;
    if (idof(n, oid))
        if (KSObject* o = getobjid(type, oid)) return o;
    if (type == OT_CARD) {
        if (KSObject* o = findcardname(n)) return o;
        for (KSStack* s : everystack())
            if (KSObject* o = s->findcardname(n)) return o;
        return nullptr;
    }
    if (KSObject* o = isclip(type) ? findclipname(type, n) : findcontrolname(type, n)) return o;
    if (KSObject* o = findobjectname(type, n)) return o;
    if (KSdispatcher) {
        for (KSStack* s : ksringsnapshot(KSdispatcher->getstacks()))
            if (KSObject* o = s->findobjectname(type, n)) return o;
        // An image no stack has may be a URL's picture.
        if (type == OT_IMAGE) return KSdispatcher->getcachedimage(n);
    }
    return nullptr;
}

// ---- clips ------------------------------------------------------------------------

void KSStack::appendaclip(KSObject* clip) {
    clip->setparent(this);
    clip->setid(newid());
    clip->appendto(aclips);
}

void KSStack::appendvclip(KSObject* clip) {
    clip->setparent(this);
    clip->setid(newid());
    clip->appendto(vclips);
}

void KSStack::removeaclip(KSObject* clip) { clip->remove(aclips); }

void KSStack::removevclip(KSObject* clip) { clip->remove(vclips); }

// ---- substacks from text ----------------------------------------------------------

bool KSStack::setsubstacks(KSString text) {
    std::vector<KSStack*> aside;
    while (substacks) {
        KSStack* s = substacks;
        s->remove(substacks);
        aside.push_back(s);
    }
    std::string missing;
    bool anymissing = false;
    std::string_view v = text.view();
    while (!v.empty()) {
        size_t nl = v.find('\n');
        std::string line(v.substr(0, nl));
        v = nl == std::string_view::npos ? std::string_view() : v.substr(nl + 1);
        if (line.empty()) continue;
        KSStack* joining = nullptr;
        auto kept = std::find_if(aside.begin(), aside.end(),
                                 [&](KSStack* s) { return s->hasname() && s->getname().view() == line; });
        if (kept != aside.end()) {
            joining = *kept;
            aside.erase(kept);
        } else if (KSStack* found = KSdispatcher ? KSdispatcher->findstackfile(KSString(line)) : nullptr) {
            // Never this stack nor one of its family: a stack cannot hold
            // itself.
            if (found != this && mainof(found) != this) joining = copystack(found);
        }
        if (!joining) {
            missing = line;
            anymissing = true;
            continue;
        }
        appendsubstack(joining);
        joining->message("mainStackChanged");
    }
    // The substacks left out go at the end of the event: one may be open or
    // running the handler that set the list.
    for (KSStack* s : aside) {
        if (s->getmode() != 0) s->close();
        s->setparent(KSdispatcher);
        ksholddeleted(s);
    }
    if (KSstacks) KSstacks->updateall(true);
    if (anymissing) {
        KSeerror->add(EE_STACK_SUBSTACKS, 0, 0, KSString(missing));
        return false;
    }
    return true;
}

// ---- the window -------------------------------------------------------------------

const KSLinkatts& ksenginelinkatts() {
    static KSLinkatts engine;
    engine.color = KSlinkcolor;
    engine.hilitecolor = KSlinkhilitecolor;
    engine.visitedcolor = KSlinkvisitedcolor;
    engine.underline = KSunderlinelinks ? 1 : 0;
    return engine;
}

const KSLinkatts& KSStack::getlinkatts() const { return linkatts ? *linkatts : ksenginelinkatts(); }

void KSStack::offsetpoint(KSStack* other, int16_t& x, int16_t& y) const {
    x = int16_t(x + rect.x - other->rect.x);
    y = int16_t(y + rect.y - other->rect.y - getscroll());
}

void KSStack::raisewindow() {
    if (window && KSscreen) KSscreen->raisewindow(window);
}

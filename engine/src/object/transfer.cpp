#include "transfer.h"

#include <string>

#include "control.h"
#include "object.h"
#include "script/error.h"
#include "script/textconvert.h"
#include "script/value.h"
#include "selection.h"
#include "stack.h"
#include "undo.h"

KSTransferList* KSclipboard = nullptr;
KSTransferList* KSdragboard = nullptr;
KSObject* KSsavegroups = nullptr;
KSTransferHooks KStransferhooks;

namespace {

// The named formats, in the order they are listed.
const struct {
    const char* name;
    uint32_t kind;
} formats[] = {{"image", TK_IMAGE}, {"text", TK_TEXT},   {"html", TK_HTML},     {"rtf", TK_RTF},
               {"unicode", TK_UNICODE}, {"files", TK_FILES}, {"objects", TK_OBJECTS}};

const char* nameofkind(uint32_t kind) {
    for (const auto& f : formats)
        if (f.kind == kind) return f.name;
    return nullptr;
}

// Whether the object is o or lies inside it (its owner chain reaches o).
bool ownedby(KSObject* object, KSObject* o) {
    for (KSObject* p = object; p; p = p->getparent())
        if (p == o) return true;
    return false;
}

void deletering(KSDLlist*& head) {
    while (KSDLlist* p = head) {
        head = p->next() == p ? nullptr : p->next();
        delete p;
    }
}

// Set while a list deletes its items: the objects they free must not
// send the list back into itself.
bool freeingitems = false;

KSWindow defaultwindow() { return KSdefaultstack ? KSdefaultstack->getwindow() : nullptr; }

// A new image of what the platform offers for the list: its bitmap, or the
// offered image data (PNG) decoded; null when it offers none that decodes.
KSObject* platformimage(uint32_t kind) {
    if (!KSscreen || !KSscreen->hastransfertype(kind, TK_IMAGE)) return nullptr;
    if (KStransferhooks.imagefrombitmap)
        if (KSBitmap* b = KSscreen->fetchtransferimage(kind)) return KStransferhooks.imagefrombitmap(b);
    KSValue data;
    if (!KStransferhooks.makeimage || !KSscreen->fetchtransferdata(data, defaultwindow(), kind, TK_IMAGE) ||
        !data.hastext() || data.textview().length == 0)
        return nullptr;
    return KStransferhooks.makeimage(data.textview());
}

// UTF-16 text as the engine's 8-bit text: characters its set lacks become
// "?", as the text format of the clipboard and the drag gives them.
std::string enginetextof(KSString units) {
    std::string out(units.length / 2, '\0');
    uint32_t n = 0;
    if (!out.empty()) ksfromunicode(units.ptr, units.length, out.data(), uint32_t(out.size()), n, 0);
    out.resize(n);
    return out;
}

// Whether UTF-16 text holds a character the engine's 8-bit set lacks: the
// 8-bit text does not give the same units back.
bool beyondengineset(KSString units) {
    std::string text = enginetextof(units);
    std::string back(text.size() * 2, '\0');
    uint32_t n = 0;
    if (!text.empty()) kstounicode(text.data(), uint32_t(text.size()), back.data(), uint32_t(back.size()), n, 0);
    back.resize(n);
    return back != std::string_view(units.ptr ? units.ptr : "", units.length & ~1u);
}

// Paragraphs of the text the platform offers in a kind; null when it offers
// none that reads. Text from another program comes in one way whatever
// takes it (a paste, a drop, the clipboardData or dragData in a styled
// format): UTF-16 that the engine's 8-bit set holds as 8-bit text, other
// UTF-16 as it is, its characters beyond that set in Unicode runs.
KSDLlist* platformparagraphs(uint32_t list, uint32_t type) {
    if (!KSscreen || !KStransferhooks.importtext || !KSscreen->hastransfertype(list, type)) return nullptr;
    KSValue data;
    if (!KSscreen->fetchtransferdata(data, defaultwindow(), list, type) || !data.hastext()) return nullptr;
    if (type != TK_UNICODE) return KStransferhooks.importtext(type, data.textview());
    if (beyondengineset(data.textview()) && KStransferhooks.importforeign)
        return KStransferhooks.importforeign(data.textview());
    std::string text = enginetextof(data.textview());
    return KStransferhooks.importtext(TK_TEXT, KSString(text));
}

} // namespace

// ---- items ---------------------------------------------------------------------------

KSTransferItem::~KSTransferItem() {
    bool was = freeingitems;
    freeingitems = true;
    KSObject* o = object;
    object = nullptr;
    delete o;
    deletering(paragraphs);
    freeingitems = was;
}

// ---- the list ------------------------------------------------------------------------

KSTransferList::~KSTransferList() {
    pasting = 0;
    purge();
    while (dropped) delete dropped->remove(dropped);
}

void KSTransferList::purge() {
    generation++;
    KSlockmessages++;
    while (first) {
        KSTransferItem* item = first->remove(first);
        if (pasting) item->appendto(dropped);
        else delete item;
    }
    KSlockmessages--;
}

void KSTransferList::clear() {
    purge();
    if (KSundos) KSundos->freestate();
    if (KSscreen) KSscreen->releasetransfer(kind);
}

void KSTransferList::current() {
    // Not while a paste runs: its items stay until it is over.
    if (kind == TRANSFER_CLIPBOARD && first && !pasting && KSscreen) KSscreen->syncclipboard();
}

void KSTransferList::append(KSTransferItem* item, KSWindow) {
    generation++;
    item->appendto(first);
    // The platform takes what it offers from the list itself; the window
    // is the owner of the offer where a platform needs one.
    if (KSscreen) KSscreen->settransferdata(kind, first->kind, 0, nullptr);
}

void KSTransferList::addobject(KSObject* o, KSWindow w) {
    if (o->gettype() != OT_STACK) o->setparent(o->getstack());
    auto* item = new KSTransferItem(TK_OBJECTS);
    item->object = o;
    append(item, w);
}

void KSTransferList::addimage(KSObject* image, KSWindow w) {
    auto* item = new KSTransferItem(TK_IMAGE);
    item->object = image;
    append(item, w);
}

void KSTransferList::addtext(KSDLlist* paragraphs, KSWindow w) {
    if (first && first->kind == TK_TEXT && first->paragraphs) {
        paragraphs->appendto(first->paragraphs);
        if (KSscreen) KSscreen->settransferdata(kind, first->kind, 0, nullptr);
        return;
    }
    if (first) {
        // The list holds something else: the text is not taken, and not kept.
        deletering(paragraphs);
        return;
    }
    auto* item = new KSTransferItem(TK_TEXT);
    item->paragraphs = paragraphs;
    append(item, w);
}

void KSTransferList::adddata(KSString files, KSWindow w) {
    auto* item = new KSTransferItem(TK_FILES);
    item->text = files.str();
    append(item, w);
}

uint32_t KSTransferList::gettype() {
    current();
    if (first) return first->kind;
    return KSscreen ? KSscreen->besttransfertype(kind) : TK_NONE;
}

KSObject* KSTransferList::getimage() const {
    return first && first->kind == TK_IMAGE ? first->object : nullptr;
}

KSString KSTransferList::getfiles() const {
    return first && first->kind == TK_FILES ? KSString(first->text) : KSString();
}

void KSTransferList::removeobject(KSObject* o) {
    if (freeingitems) return;
    dropowned(o);
    ksfreesavegroups();
}

void KSTransferList::dropowned(KSObject* o) {
    if (first) {
        bool refers = false;
        switch (first->kind) {
        case TK_IMAGE:
        case TK_OBJECTS:
            refers = ownedby(first->object, o);
            break;
        case TK_TEXT:
            refers = first->paragraphs && KStransferhooks.textbelongsto &&
                     KStransferhooks.textbelongsto(first->paragraphs, o);
            break;
        default:
            break;
        }
        if (refers) purge();
    }
}

void KSTransferList::getformatname(KSExecContext& ep) {
    current();
    if (first) {
        const char* n = nameofkind(first->kind);
        if (n) ep.setstaticcstring(n);
        else ep.clear();
        return;
    }
    std::string names;
    if (KSscreen)
        for (const auto& f : formats)
            if (KSscreen->hastransfertype(kind, f.kind)) {
                if (!names.empty()) names += '\n';
                names += f.name;
            }
    ep.copysvalue(KSString(names));
}

uint32_t KSTransferList::formatkind(KSString name) {
    for (const auto& f : formats)
        if (name.equalsnocase(KSString(f.name))) return f.kind;
    return TK_NONE;
}

void KSTransferList::store(uint32_t k, KSExecContext& ep) {
    clear();
    if (k == TK_NONE) return;
    KSString value = ep.gettext();
    KSWindow w = defaultwindow();
    switch (k) {
    case TK_IMAGE:
        if (KStransferhooks.makeimage)
            if (KSObject* image = KStransferhooks.makeimage(value)) addimage(image, w);
        return;
    case TK_FILES:
        adddata(value, w);
        return;
    default:
        break;
    }
    uint32_t textkind = k == TK_RTF || k == TK_HTML || k == TK_UNICODE ? k : TK_TEXT;
    if (KStransferhooks.importtext) {
        if (KSDLlist* p = KStransferhooks.importtext(textkind, value)) addtext(p, w);
        return;
    }
    // Without styled text the text is kept as it came, in its format.
    auto* item = new KSTransferItem(TK_TEXT);
    item->text = value.str();
    item->textkind = textkind;
    append(item, w);
}

void KSTransferList::exporttext(std::string& out, uint32_t k) {
    out.clear();
    if (!first || first->kind != TK_TEXT) return;
    if (first->paragraphs) {
        if (KStransferhooks.exporttext && !KStransferhooks.exporttext(first->paragraphs, k, out)) out.clear();
        return;
    }
    if (k == first->textkind) out = first->text;
}

void KSTransferList::fetch(uint32_t k, KSExecContext& ep) {
    ep.copysvalue(KSString(""));
    current();
    switch (k) {
    case TK_NONE:
        return;
    case TK_FILES:
        if (first) {
            if (first->kind == TK_FILES) ep.copysvalue(KSString(first->text));
            return;
        }
        // Files another program offers, as paths one a line.
        if (KSscreen && KSscreen->hastransfertype(kind, TK_FILES)) {
            KSValue data;
            if (KSscreen->fetchtransferdata(data, defaultwindow(), kind, TK_FILES) && data.hastext())
                ep.copysvalue(data.textview());
        }
        return;
    case TK_IMAGE: {
        KSObject* image = getimage();
        KSObject* fetched = nullptr;
        if (!image && !first) image = fetched = platformimage(kind);
        std::string png;
        if (image && KStransferhooks.exportpng && KStransferhooks.exportpng(image, png)) ep.copysvalue(KSString(png));
        delete fetched;
        return;
    }
    default:
        break;
    }
    std::string out;
    exporttext(out, k);
    if (!out.empty()) {
        ep.copysvalue(KSString(out));
        return;
    }
    if (first || !KSscreen) return;
    // The platform's own data: the format asked for as it is, or another
    // text format converted.
    KSWindow w = defaultwindow();
    KSValue data;
    if (KSscreen->hastransfertype(kind, k)) {
        if (KSscreen->fetchtransferdata(data, w, kind, k) && data.hastext()) ep.copysvalue(data.textview());
        return;
    }
    if (!KStransferhooks.importtext || !KStransferhooks.exporttext) return;
    for (uint32_t offered : {uint32_t(TK_STYLED), uint32_t(TK_RTF), uint32_t(TK_UNICODE), uint32_t(TK_TEXT)}) {
        if (!KSscreen->hastransfertype(kind, offered)) continue;
        KSDLlist* p = platformparagraphs(kind, offered);
        if (!p) return;
        if (KStransferhooks.exporttext(p, k, out)) ep.copysvalue(KSString(out));
        deletering(p);
        return;
    }
}

void KSTransferList::droplastparagraph() {
    if (!first || first->kind != TK_TEXT || !first->paragraphs) return;
    KSDLlist* last = first->paragraphs->prev();
    if (last == first->paragraphs) return;
    delete last;
}

bool KSTransferList::paste(KSObject*& out) {
    out = nullptr;
    current();
    if (!first) return pasteplatform();
    if (first->kind == TK_OBJECTS && KSselected) {
        KSselected->clear(true);
        if (!first) return false;
    }
    struct Unlock {
        KSTransferList& list;
        ~Unlock() {
            if (KSselected) KSselected->setlocked(false);
            if (--list.pasting == 0)
                while (list.dropped) delete list.dropped->remove(list.dropped);
        }
    } unlock{*this};
    if (KSselected) KSselected->setlocked(true);
    pasting++;
    uint32_t seen = generation;
    KSTransferItem* item = first;
    do {
        switch (item->kind) {
        case TK_OBJECTS: {
            KSObject* o = item->object;
            // Refused without an error on the list: every caller tells of a
            // paste that answers false in its own way (the paste command by
            // its result), and an error left there would head the report of
            // the next, unrelated one.
            if (o->gettype() != OT_STACK && KSdefaultstack && KSdefaultstack->getcantmodify()) return false;
            // A copy takes ids of the default stack as a clone does, and
            // none past those a stack file holds for cards.
            if (o->gettype() != OT_STACK && KSdefaultstack && !KSdefaultstack->hasids(ksobjectsincopy(o)))
                return false;
            KSObject* placed = nullptr;
            o->paste(&placed);
            if (placed) out = placed;
            break;
        }
        case TK_TEXT:
            if (!item->paragraphs || !KStransferhooks.pastetext || !KStransferhooks.pastetext(item->paragraphs))
                return false;
            break;
        case TK_IMAGE:
            if (!KStransferhooks.pasteimage || !KStransferhooks.pasteimage(item->object)) return false;
            break;
        default:
            return true;
        }
        // A paste's messages may have changed the list: the paste ends.
        if (generation != seen) return true;
        item = item->nextof<KSTransferItem>();
    } while (item != first);
    return true;
}

bool KSTransferList::pasteplatform() {
    if (!KSscreen) return false;
    bool text = KSscreen->hastransfertype(kind, TK_TEXT) || KSscreen->hastransfertype(kind, TK_STYLED) ||
                KSscreen->hastransfertype(kind, TK_RTF) || KSscreen->hastransfertype(kind, TK_UNICODE) ||
                KSscreen->hastransfertype(kind, TK_HTML);
    if (!text) {
        if (!KStransferhooks.pasteimage) return false;
        KSObject* image = platformimage(kind);
        if (!image) return false;
        KStransferhooks.pasteimage(image);
        delete image;
        return true;
    }
    if (!KStransferhooks.importtext || !KStransferhooks.pastetext) return false;
    // Styled runs carry 8-bit text: UTF-16 holding a character the engine's
    // set lacks is richer. (Its punctuation, beyond U+00FF, is no reason to
    // drop the styles.)
    bool wide = false;
    KSValue data;
    if (KSscreen->hastransfertype(kind, TK_UNICODE) &&
        KSscreen->fetchtransferdata(data, defaultwindow(), kind, TK_UNICODE) && data.hastext())
        wide = beyondengineset(data.textview());
    KSDLlist* p = wide ? nullptr : platformparagraphs(kind, TK_STYLED);
    for (uint32_t type : {uint32_t(TK_RTF), uint32_t(TK_UNICODE), uint32_t(TK_HTML), uint32_t(TK_TEXT)})
        if (!p) p = platformparagraphs(kind, type);
    if (!p) return false;
    bool ok = KStransferhooks.pastetext(p);
    deletering(p);
    return ok;
}

// ---- groups kept by ungroup -----------------------------------------------------------

KSObject* kstakesavedgroup(KSStack* s) {
    if (!KSsavegroups || !s) return nullptr;
    KSObject* g = KSsavegroups;
    do {
        if (g->getparent() == s) return g->remove(KSsavegroups);
        g = g->nextof<KSObject>();
    } while (g != KSsavegroups);
    return nullptr;
}

void kssavegroup(KSObject* group) { group->inserthead(KSsavegroups); }

void ksfreesavegroups() {
    if (freeingitems) return;
    bool was = freeingitems;
    freeingitems = true;
    while (KSsavegroups) delete KSsavegroups->remove(KSsavegroups);
    freeingitems = was;
}

// ---- engine life ---------------------------------------------------------------------

namespace {

void dropfromboth(KSObject* o) {
    if (KSdragboard) KSdragboard->removeobject(o);
    if (KSclipboard) KSclipboard->removeobject(o);
}

// An object being destroyed: the lists let go of it and of what it owns;
// kept groups inside it go with it.
void dropdestroyed(KSObject* o) {
    if (freeingitems) return;
    if (KSdragboard) KSdragboard->dropowned(o);
    if (KSclipboard) KSclipboard->dropowned(o);
    if (!KSsavegroups) return;
    freeingitems = true;
    KSObject* kept = nullptr;
    while (KSsavegroups) {
        KSObject* g = KSsavegroups->remove(KSsavegroups);
        if (g != o && ownedby(g, o)) delete g;
        else if (g != o) g->appendto(kept);
    }
    KSsavegroups = kept;
    freeingitems = false;
}

} // namespace

void kstransferinit() {
    if (!KSclipboard) KSclipboard = new KSTransferList(TRANSFER_CLIPBOARD);
    if (!KSdragboard) KSdragboard = new KSTransferList(TRANSFER_DRAG);
}

void ksinstalltransferhooks() {
    KScontrolhooks.dropfromtransfer = dropfromboth;
    KSobjecthooks.droptransfer = dropdestroyed;
}

void kstransferclose() {
    // The objects the lists free must not find them through the hooks.
    KSTransferList* clipboard = KSclipboard;
    KSTransferList* dragboard = KSdragboard;
    KSclipboard = KSdragboard = nullptr;
    delete clipboard;
    delete dragboard;
    ksfreesavegroups();
}

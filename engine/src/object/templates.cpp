/*
 * Keeps one default object of each kind behind global pointers, made and deleted as a set,
 * replaced one at a time, and found by word index or by object type. The pointers are null until
 * kscreatetemplates has run and again after ksdeletetemplates, so both lookups can return null. A
 * reset deletes the object it replaces, so a pointer taken from a lookup must not be kept across
 * one.
 */
#include "templates.h"

#include "card.h"
#include "control.h"
#include "controlclasses.h"
#include "stack.h"

KSStack* KStemplatestack = nullptr;
KSObject* KStemplateaudioclip = nullptr;
KSObject* KStemplatevideoclip = nullptr;
KSControl* KStemplategroup = nullptr;
KSCard* KStemplatecard = nullptr;
KSControl* KStemplatebutton = nullptr;
KSControl* KStemplategraphic = nullptr;
KSControl* KStemplatescrollbar = nullptr;
KSControl* KStemplateplayer = nullptr;
KSControl* KStemplateimage = nullptr;
KSControl* KStemplatefield = nullptr;
KSControl* KStemplateeps = nullptr;

namespace {
// Takes the pointer by reference so that the global itself is cleared. Deleting null does nothing,
// so ksdeletetemplates may run twice or before anything was made.
template <class T> void deleteone(T*& t) {
    delete t;
    t = nullptr;
}

KSObject* newclip(uint32_t type, const char* word) {
    KSObject* o = ksnewclip(type);
    return o ? o : new KSPlainControl(type, word);
}
}  // namespace

void kscreatetemplates() {
    // The stack template stands for the whole set: while it exists a second call makes nothing, so
    // no template is leaked by being overwritten.
    if (KStemplatestack) return;
    KStemplatestack = new KSStack();
    // Clips without a registered class: plain stand-ins keep the
    // properties every object has.
    KStemplateaudioclip = newclip(OT_AUDIO_CLIP, "audioclip");
    KStemplatevideoclip = newclip(OT_VIDEO_CLIP, "videoclip");
    KStemplategroup = ksnewcontrol(OT_GROUP);
    KStemplatecard = new KSCard();
    KStemplatebutton = ksnewcontrol(OT_BUTTON);
    KStemplategraphic = ksnewcontrol(OT_GRAPHIC);
    KStemplatescrollbar = ksnewcontrol(OT_SCROLLBAR);
    KStemplateplayer = ksnewcontrol(OT_PLAYER);
    KStemplateimage = ksnewcontrol(OT_IMAGE);
    KStemplatefield = ksnewcontrol(OT_FIELD);
    KStemplateeps = ksnewcontrol(OT_EPS);
}

void ksdeletetemplates() {
    // Clearing this pointer is also what lets kscreatetemplates build the set again.
    deleteone(KStemplatestack);
    deleteone(KStemplateaudioclip);
    deleteone(KStemplatevideoclip);
    deleteone(KStemplategroup);
    deleteone(KStemplatecard);
    deleteone(KStemplatebutton);
    deleteone(KStemplategraphic);
    deleteone(KStemplateeps);
    deleteone(KStemplatescrollbar);
    deleteone(KStemplateplayer);
    deleteone(KStemplateimage);
    deleteone(KStemplatefield);
}

bool ksresettemplate(uint32_t type) {
    if (type == OT_STACK) {
        deleteone(KStemplatestack);
        KStemplatestack = new KSStack();
        return true;
    }
    if (type == OT_CARD) {
        deleteone(KStemplatecard);
        KStemplatecard = new KSCard();
        return true;
    }
    if (type == OT_AUDIO_CLIP || type == OT_VIDEO_CLIP) {
        KSObject* fresh = ksnewclip(type);
        if (!fresh) return false;
        KSObject*& slot = type == OT_AUDIO_CLIP ? KStemplateaudioclip : KStemplatevideoclip;
        deleteone(slot);
        slot = fresh;
        return true;
    }
    KSControl** slot = nullptr;
    switch (type) {
    case OT_GROUP: slot = &KStemplategroup; break;
    case OT_BUTTON: slot = &KStemplatebutton; break;
    case OT_SCROLLBAR: slot = &KStemplatescrollbar; break;
    case OT_PLAYER: slot = &KStemplateplayer; break;
    case OT_IMAGE: slot = &KStemplateimage; break;
    case OT_GRAPHIC: slot = &KStemplategraphic; break;
    case OT_EPS: slot = &KStemplateeps; break;
    case OT_FIELD: slot = &KStemplatefield; break;
    default: return false;
    }
    KSControl* fresh = ksnewcontrol(type);
    // A KSPlainControl here means the type has no class of its own. The new object is dropped and
    // the present template stays; deleting a null fresh is harmless.
    if (!fresh || dynamic_cast<KSPlainControl*>(fresh)) {
        delete fresh;
        return false;
    }
    deleteone(*slot);
    *slot = fresh;
    return true;
}

// The index follows the numbering of the template words, not the object types or the order of the
// globals.
KSObject* kstemplateobject(uint32_t index) {
    switch (index) {
    case 0: return KStemplatebutton;
    case 1: return KStemplatecard;
    case 2: return KStemplatefield;
    case 3: return KStemplategroup;
    case 4: return KStemplateimage;
    case 5: return KStemplategraphic;
    case 6: return KStemplateeps;
    case 7: return KStemplatescrollbar;
    case 8: return KStemplateaudioclip;
    case 9: return KStemplatevideoclip;
    case 10: return KStemplateplayer;
    case 11: return KStemplatestack;
    default: return nullptr;
    }
}

KSControl* kstemplatecontrol(uint32_t type) {
    switch (type) {
    case OT_GROUP: return KStemplategroup;
    case OT_BUTTON: return KStemplatebutton;
    case OT_SCROLLBAR: return KStemplatescrollbar;
    case OT_PLAYER: return KStemplateplayer;
    case OT_IMAGE: return KStemplateimage;
    case OT_GRAPHIC: return KStemplategraphic;
    case OT_EPS: return KStemplateeps;
    case OT_FIELD: return KStemplatefield;
    // Stack, card and clip types end here too, since their templates are not held as KSControl
    // pointers; kstemplateobject reaches those.
    default: return nullptr;
    }
}

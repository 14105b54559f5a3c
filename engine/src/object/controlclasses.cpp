/*
 * Keeps two run-time tables, one of control classes and one of clip classes, and makes, loads or
 * saves an object by searching them from the front. Making and clip saving match on the object
 * type, loading matches on the record tag. A stack's child record is offered to the clip table
 * first and then to the control table; saving tests for a control first. ksregisterobjectclasses
 * hooks both paths into the stack through KSstackchildren, so it has to run before stacks are
 * read.
 */
#include "controlclasses.h"

#include <string>
#include <vector>

#include "buttonservices.h"
#include "epsservices.h"
#include "scanservices.h"
#include "scrollbarservices.h"
#include "control.h"
#include "group.h"
#include "script/handler.h"
#include "script/variable.h"
#include "stack.h"
#include "stream.h"

KSButtonServices KSbuttonservices;
KSScrollbarServices KSscrollbarservices;
KSEPSServices KSepsservices;
KSScanServices KSscanservices;

namespace {

struct ControlClass {
    uint32_t type;
    uint8_t tag;
    KSControlMaker make;
    KSControlLoader load;
};

// The list is built on the first call, so a class may register from another file's static
// initialiser without depending on the order in which files are initialised.
std::vector<ControlClass>& classes() {
    static std::vector<ControlClass> list;
    return list;
}

struct ClipClass {
    uint32_t type;
    uint8_t tag;
    KSClipMaker make;
    KSClipLoader load;
    KSClipSaver save;
};

std::vector<ClipClass>& clipclasses() {
    static std::vector<ClipClass> list;
    return list;
}

const char* plainword(uint32_t type) {
    switch (type) {
    case OT_BUTTON: return "button";
    case OT_SCROLLBAR: return "scrollbar";
    case OT_PLAYER: return "player";
    case OT_IMAGE: return "image";
    case OT_GRAPHIC: return "graphic";
    case OT_EPS: return "eps";
    case OT_FIELD: return "field";
    default: return nullptr;
    }
}

KSObject* loadstackchild(KSStack& stack, uint8_t tag, KSStream& s, const char* version, KSIOStatus& status) {
    for (const ClipClass& c : clipclasses())
        if (c.tag == tag && c.load) return c.load(stack, s, version, status);
    // A tag no clip loader claims ends here, and ksloadcontrol sets IO_ERROR if no control class
    // claims it either.
    return ksloadcontrol(tag, stack, s, version, status);
}

KSIOStatus savestackchild(KSObject& object, KSStream& s) {
    if (auto* c = dynamic_cast<KSControl*>(&object)) return kssavecontrol(*c, s);
    for (const ClipClass& c : clipclasses())
        if (c.type == object.gettype() && c.save) return c.save(object, s);
    return IO_ERROR;
}

} // namespace

void ksregistercontrolclass(uint32_t type, uint8_t tag, KSControlMaker make, KSControlLoader load) {
    for (ControlClass& c : classes())
        if (c.type == type) {
            // Replacing in place keeps one entry per type and its position in the search order.
            c = ControlClass{type, tag, make, load};
            return;
        }
    classes().push_back(ControlClass{type, tag, make, load});
}

void ksregisterclipclass(uint32_t type, uint8_t tag, KSClipMaker make, KSClipLoader load, KSClipSaver save) {
    for (ClipClass& c : clipclasses())
        if (c.type == type) {
            c = ClipClass{type, tag, make, load, save};
            return;
        }
    clipclasses().push_back(ClipClass{type, tag, make, load, save});
}

KSObject* ksnewclip(uint32_t type) {
    for (const ClipClass& c : clipclasses())
        if (c.type == type && c.make) return c.make();
    return nullptr;
}

KSControl* ksnewcontrol(uint32_t type) {
    for (const ControlClass& c : classes())
        if (c.type == type && c.make) return c.make();
    // Reached when the type has no entry or its entry has a null maker. The caller receives a
    // newly allocated object either way.
    const char* word = plainword(type);
    return word ? new KSPlainControl(type, word) : nullptr;
}

KSControl* ksloadcontrol(uint8_t tag, KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    for (const ControlClass& c : classes())
        if (c.tag == tag && c.load) return c.load(parent, s, version, status);
    status = IO_ERROR;
    return nullptr;
}

KSIOStatus kssavecontrol(KSControl& control, KSStream& s) {
    if (dynamic_cast<KSPlainControl*>(&control)) {
        // Said in the result, which the stack writer leaves to a record
        // writer that explains its failure.
        std::string why = "can't save ";
        why += control.gettypestring();
        why += " controls yet";
        // Without a result variable the explanation is dropped, but the save still fails. For a
        // button the text is "can't save button controls yet".
        if (KSresultvar) KSresultvar->copytext(KSString(why));
        return IO_ERROR;
    }
    return control.save(s);
}

void ksregisterobjectclasses() {
    ksregistergroupclass();
    KSstackchildren.load = loadstackchild;
    KSstackchildren.save = savestackchild;
}

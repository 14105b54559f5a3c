/*
 * Evaluates script functions about selections, finds, clicks and text height by handing the work
 * to hooks in the button and field service tables. The factory at the end passes the function id
 * into most classes, which keep it and give it to the hook to say which answer is wanted. A hook
 * that is not set yields an empty value, not an error; errors come only from an argument that
 * names no suitable object.
 */
#include "fieldfunctions.h"

#include "object/control.h"
#include "object/enginestate.h"
#include "object/buttonservices.h"
#include "object/fieldservices.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/scriptreader.h"

namespace {

// Clears both outputs first, so a failed lookup leaves no stale object or part id. A lookup that
// succeeds but gives a null object counts as failure, so callers may use the object without
// testing it.
bool resolve(KSChunk* chunk, KSExecContext& ep, KSObject*& o, uint32_t& partid) {
    o = nullptr;
    partid = 0;
    return chunk->getobj(ep, o, partid, true) && o;
}

// "field 3", "image 2": the kind and number of a control still in use (on
// an open card); empty for none.
void putnumbered(KSExecContext& ep, KSObject* o, const char* kind) {
    ep.clear();
    if (!o || !o->getopened()) return;
    // The number is read into a second context, so ep stays empty if the property can't be read.
    // With kind "image" and number 3, ep ends up as "image 3".
    KSExecContext nc(ep);
    if (!o->getprop(0, P_NUMBER, nc, KSString(), false)) return;
    ep.copysvalue(KSString(std::string(kind) + " " + nc.gettext().str()));
}

}  // namespace

KSSelectionFunction::~KSSelectionFunction() { delete object; }

KSReaderStatus KSSelectionFunction::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    // The argument is optional here, so object may still be null after a successful parse; eval
    // tests for that.
    return parsechunkparam(sp, the, false, object) ? PS_NORMAL : PS_ERROR;
}

KSExecStatus KSSelectionFunction::eval(KSExecContext& ep) {
    KSControl* field = nullptr;
    if (object) {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        if (!resolve(object, ep, o, partid)) return fail(EE_SELECTED_CHUNK);
        switch (o->gettype()) {
        case OT_FIELD: field = static_cast<KSControl*>(o); break;
        case OT_BUTTON:
            // A button's choice is that of its menu.
            if (KSbuttonservices.selection) KSbuttonservices.selection(static_cast<KSControl*>(o), which, ep);
            else ep.clear();
            return ES_NORMAL;
        default: return fail(EE_SELECTED_CHUNK);
        }
    }
    // A null field means no argument was given and leaves the hook to use the current selection.
    if (KSfieldservices.selection) KSfieldservices.selection(field, which, ep);
    else ep.clear();
    return ES_NORMAL;
}

KSExecStatus KSFoundFunction::eval(KSExecContext& ep) {
    if (KSfieldservices.found) KSfieldservices.found(which, ep);
    else ep.clear();
    return ES_NORMAL;
}

KSExecStatus KSLocatedFunction::eval(KSExecContext& ep) {
    if (KSfieldservices.located) KSfieldservices.located(which, ep);
    else ep.clear();
    return ES_NORMAL;
}

KSExecStatus KSSelectedControl::eval(KSExecContext& ep) {
    if (which == FN_SELECTED_IMAGE) {
        putnumbered(ep, KSactiveimage, "image");
    } else {
        KSControl* f = KSfieldservices.selectionfield ? KSfieldservices.selectionfield() : nullptr;
        putnumbered(ep, f, "field");
    }
    return ES_NORMAL;
}

KSTextHeightSum::~KSTextHeightSum() { delete object; }

KSReaderStatus KSTextHeightSum::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    return parsechunkparam(sp, the, true, object) ? PS_NORMAL : PS_ERROR;
}

KSExecStatus KSTextHeightSum::eval(KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    // Parsing demands the argument, so object is not tested for null before it is resolved.
    if (!resolve(object, ep, o, partid)) return fail(EE_TEXT_HEIGHT_SUM);
    if (!o->getprop(partid, P_FORMATTED_HEIGHT, ep, KSString(), false)) return fail(EE_TEXT_HEIGHT_SUM);
    return ES_NORMAL;
}

KSExpression* ksnewfieldfunction(int32_t id) {
    switch (id) {
    case FN_FOUND_TEXT:
    case FN_FOUND_CHUNK:
    case FN_FOUND_LINE:
    case FN_FOUND_LOC:
    case FN_FOUND_FIELD:
        return new KSFoundFunction(uint32_t(id));
    case FN_SELECTED_TEXT:
    case FN_SELECTED_CHUNK:
    case FN_SELECTED_LINE:
    case FN_SELECTED_LOC:
        return new KSSelectionFunction(uint32_t(id));
    case FN_CLICK_CHAR:
    case FN_CLICK_CHAR_CHUNK:
    case FN_CLICK_CHUNK:
    case FN_CLICK_LINE:
    case FN_CLICK_TEXT:
    case FN_CLICK_FIELD:
    case FN_MOUSE_CHAR:
    case FN_MOUSE_CHAR_CHUNK:
    case FN_MOUSE_CHUNK:
    case FN_MOUSE_LINE:
    case FN_MOUSE_TEXT:
    case FN_DROP_CHUNK:
        return new KSLocatedFunction(uint32_t(id));
    case FN_SELECTED_FIELD:
    case FN_SELECTED_IMAGE:
        return new KSSelectedControl(uint32_t(id));
    case FN_TEXT_HEIGHT_SUM:
        return new KSTextHeightSum();
    default:
        return nullptr;
    }
}

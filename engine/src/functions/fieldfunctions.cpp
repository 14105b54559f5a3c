#include "fieldfunctions.h"

#include "object/control.h"
#include "object/fieldservices.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/scriptreader.h"

KSSelectionFunction::~KSSelectionFunction() { delete object; }

KSReaderStatus KSSelectionFunction::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    return parsechunkparam(sp, the, false, object) ? PS_NORMAL : PS_ERROR;
}

KSExecStatus KSSelectionFunction::eval(KSExecContext& ep) {
    KSControl* field = nullptr;
    if (object) {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        if (!object->getobj(ep, o, partid, true) || !o) return fail(EE_CHUNK_NO_OBJECT);
        if (o->gettype() != OT_FIELD) {
            ep.clear();
            return ES_NORMAL;
        }
        field = static_cast<KSControl*>(o);
    }
    if (KSfieldservices.selection) KSfieldservices.selection(field, which, ep);
    else ep.clear();
    return ES_NORMAL;
}

KSExecStatus KSFoundFunction::eval(KSExecContext& ep) {
    if (KSfieldservices.found) KSfieldservices.found(which, ep);
    else ep.clear();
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
    default:
        return nullptr;
    }
}

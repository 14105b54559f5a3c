#include "commands/setcmd.h"

#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/property.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

} // namespace

KSSet::~KSSet() {
    delete property;
    delete value;
}

KSReaderStatus KSSet::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSReaderStatus st = sp.skiptoken(KT_FACTOR, TT_THE);
    if (st == PS_ERROR) return ksparseerror(sp, PE_SET_READER);
    // With or without "the", a property word is a property here.
    property = new KSProperty();
    if (property->parse(sp, true) != PS_NORMAL) return ksparseerror(sp, PE_SET_PROPERTY);
    if (sp.skiptoken(KT_FACTOR, TT_TO) != PS_NORMAL) return ksparseerror(sp, PE_SET_TO);
    if (ksparseexpression(sp, false, true, value) != PS_NORMAL) return ksparseerror(sp, PE_SET_VALUE);
    return PS_NORMAL;
}

KSExecStatus KSSet::exec(KSExecContext& ep) {
    // The value is evaluated into the handler's own context, so that the
    // properties of the running handler (itemDelimiter and the like) are
    // written there.
    if (value->eval(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_SET_VALUE, line, column);
        return ES_ERROR;
    }
    KSValue written = ep.value;
    if (KSresultvar) KSresultvar->clear();
    if (property->set(ep) != ES_NORMAL) {
        KSExecContext tc(ep);
        tc.value = written;
        KSeerror->add(EE_SET_PROPERTY, line, column, written.isarray() ? KSString() : tc.gettext());
        return ES_ERROR;
    }
    return ES_NORMAL;
}

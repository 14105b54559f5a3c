/*
 * Runs enable, disable, hilite and unhilite through one shared statement, which parses a chain of
 * targets and sets the same boolean property on each in turn.
 */
#include "commands/changepropcmds.h"

#include "script/chunk.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/scriptreader.h"

KSChangePropBase::~KSChangePropBase() { deletetargets(&targets); }

KSReaderStatus KSChangePropBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    // A parse that succeeds but finds no target is an error too, so exec has at least one chunk.
    if (gettargets(sp, &targets, false) != PS_NORMAL || !targets) return ksparseerror(sp, PE_ENABLE_TARGET);
    return PS_NORMAL;
}

KSExecStatus KSChangePropBase::exec(KSExecContext& ep) {
    for (KSChunk* c = targets; c; c = c->next) {
        KSExecStatus st = c->changeprop(ep, which, value);
        // Targets changed before the failing one keep their new value.
        if (st != ES_NORMAL) return st;
    }
    return ES_NORMAL;
}

// The property is the negative one, so enabling writes false.
KSEnable::KSEnable() : KSChangePropBase(P_DISABLED, false) {}
KSDisable::KSDisable() : KSChangePropBase(P_DISABLED, true) {}
KSHilite::KSHilite() : KSChangePropBase(P_HILITE, true) {}
KSUnhilite::KSUnhilite() : KSChangePropBase(P_HILITE, false) {}

KSStatement* ksnewchangepropcommand(int32_t id) {
    switch (id) {
    case CMD_ENABLE:
        return new KSEnable();
    case CMD_DISABLE:
        return new KSDisable();
    case CMD_HILITE:
        return new KSHilite();
    case CMD_UNHILITE:
        return new KSUnhilite();
    default:
        return nullptr;
    }
}

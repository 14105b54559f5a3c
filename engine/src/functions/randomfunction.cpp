#include "randomfunction.h"

#include <cmath>

#include "script/error.h"
#include "script/numbers.h"
#include "script/scriptreader.h"

namespace {
} // namespace

KSReaderStatus KSRandom::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get1param(sp, limit, the)) {
        KSperror->addsp(PE_RANDOM, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSRandom::eval(KSExecContext& ep) {
    if (limit->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_RANDOM);
    // The limit rounded half away from zero; random(0) and random(0.4)
    // give 1 like random(1).
    double n = std::trunc(ksroundhalfaway(ep.value.number()));
    ep.setnumber(ksrandom(n) + 1);
    return ES_NORMAL;
}

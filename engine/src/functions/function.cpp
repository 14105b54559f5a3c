/*
 * Holds the parsing and error reporting shared by the function classes, and the factory that turns
 * a function id into an object. A function is created by id, then parsed, then evaluated, and
 * parsing must succeed before evaluation.
 */
#include "function.h"

#include "fieldfunctions.h"
#include "datefunctions.h"
#include "encodingfunctions.h"
#include "enginefunctions.h"
#include "filefunctions.h"
#include "inputfunctions.h"
#include "introspection.h"
#include "regexfunctions.h"
#include "screenfunctions.h"
#include "systemfunctions.h"
#include "mathfunctions.h"
#include "textfunctions.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/scriptreader.h"

KSReaderStatus KSFunction::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (the) return PS_NORMAL;
    if (!get0params(sp)) {
        KSperror->addsp(PE_FUNCTION_EMPTY, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

// Reads "of chunk" or "(chunk)". A chunk that fails to parse stays in out, so the caller's
// destructor must delete it in either case.
bool KSFunction::parsechunkparam(KSScriptReader& sp, bool the, bool required, KSChunk*& out) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_OF, 0) == PS_NORMAL) {
        out = new KSChunk(false);
        if (out->parse(sp, false) != PS_NORMAL) {
            KSperror->addsp(PE_FUNCTION_CHUNK, sp);
            return false;
        }
        return true;
    }
    // Comes after the test for "of", so "the selectedText of field 1" still reads its argument,
    // while a bare "the selectedText" succeeds with out unchanged.
    if (!required && the) return true;
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_LPAREN, sp);
        return false;
    }
    if (!required && sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) == PS_NORMAL) return true;
    out = new KSChunk(false);
    if (out->parse(sp, false) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_CHUNK, sp);
        return false;
    }
    if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_RPAREN, sp);
        return false;
    }
    return true;
}

// Returns the error status so that an eval can record the error and leave in one statement.
KSExecStatus KSFunction::fail(uint16_t code) const {
    KSeerror->addpos(code, line, column);
    return ES_ERROR;
}

// Each family file builds the classes of its ids.
KSExpression* ksnewfunction(int32_t id) {
    // Families are asked in turn and the first object made wins, so an id claimed by two families
    // would go to the earlier one.
    if (KSExpression* f = ksnewintrospectionfunction(id)) return f;
    if (KSExpression* f = ksnewenginefunction(id)) return f;
    if (KSExpression* f = ksnewtextfunction(id)) return f;
    if (KSExpression* f = ksnewmathfunction(id)) return f;
    if (KSExpression* f = ksnewencodingfunction(id)) return f;
    if (KSExpression* f = ksnewregexfunction(id)) return f;
    if (KSExpression* f = ksnewscreenfunction(id)) return f;
    if (KSExpression* f = ksnewinputfunction(id)) return f;
    if (KSExpression* f = ksnewdatefunction(id)) return f;
    if (KSExpression* f = ksnewfilefunction(id)) return f;
    if (KSExpression* f = ksnewsystemfunction(id)) return f;
    if (KSExpression* f = ksnewfieldfunction(id)) return f;
    return nullptr;
}

/*
 * Parses comma-separated lists of names and declares each one at once, in the handler being parsed
 * or, when there is none, in the handler list. A name passes a word test, then for locals and
 * constants a search at its own level, before an optional value is read and the name is stored.
 * Names stored before a later error stay declared, as nothing here takes them back. The exec
 * methods just answer ES_NORMAL.
 */
#include "declarations.h"

#include <cstring>

#include "error.h"
#include "expression.h"
#include "handler.h"
#include "keywords.h"
#include "scriptreader.h"
#include "varref.h"

namespace {


// A word that may be declared: no expression keyword and no constant. A
// local or constant may take the name of a constant of the script, which it
// then hides; the name must only be new at its own level (checked after).
bool isdeclarablename(KSScriptReader& sp, KSReaderStatus st, KSCharClass type, bool builtinonly) {
    // The factor lookup is wanted for its status alone; te is not read. A global comes with
    // builtinonly false and is refused the name of a constant at any level, where a local is
    // refused only built-in ones.
    const KSToken* te = nullptr;
    if (st != PS_NORMAL || type != CC_WORD || sp.lookup(KT_FACTOR, te) == PS_NORMAL) return false;
    return builtinonly ? sp.findconstant() == nullptr : !ksisconstantname(sp);
}

}  // namespace

bool ksisconstantname(KSScriptReader& sp) {
    KSExpression* e = nullptr;
    bool found = sp.lookupconstant(&e) == PS_NORMAL;
    delete e;
    return found;
}

// ---- global ----------------------------------------------------------------

KSReaderStatus KSGlobal::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSHandler* h = sp.gethandler();
    KSHandlerlist* hl = sp.gethandlerlist();
    for (;;) {
        KSCharClass type = CC_EOF;
        KSReaderStatus st = sp.next(type);
        // A line end where a name is due is accepted, so an empty list or a trailing comma parses;
        // an end of file there fails the name test.
        if (st == PS_EOL) return PS_NORMAL;
        if (!isdeclarablename(sp, st, type, false)) return ksparseerror(sp, PE_GLOBAL_NAME);
        KSString name = sp.gettoken();
        if (h) h->newglobal(name);
        else if (hl) hl->newglobal(name);

        st = sp.next(type);
        if (st == PS_EOL || st == PS_EOF) return PS_NORMAL;
        if (st != PS_NORMAL || type != CC_COMMA) return ksparseerror(sp, PE_LIST_END);
    }
}

KSExecStatus KSGlobal::exec(KSExecContext&) { return ES_NORMAL; }

// ---- local and constant ------------------------------------------------------

KSReaderStatus KSLocalConstantBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSHandler* h = sp.gethandler();
    KSHandlerlist* hl = sp.gethandlerlist();
    const bool constant = kind == 1;
    const uint16_t badvalue = constant ? PE_CONSTANT_VALUE : PE_LOCAL_VALUE;
    for (;;) {
        KSCharClass type = CC_EOF;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL) return PS_NORMAL;
        if (!isdeclarablename(sp, st, type, true)) return ksparseerror(sp, PE_DECLARED_NAME);
        KSString name = sp.gettoken();

        // The name must be new at its level.
        bool found;
        // The searches also make an object for the caller, which is deleted as only the status
        // counts. With neither handler nor list the name counts as new.
        if (constant) {
            KSExpression* e = nullptr;
            found = (h ? h->findconstant(name, &e) : hl ? hl->findconstant(name, &e) : PS_NO_MATCH) ==
                    PS_NORMAL;
            delete e;
        } else {
            KSVarref* ref = nullptr;
            found = (h ? h->findvar(name, &ref) : hl ? hl->findvar(name, &ref) : PS_NO_MATCH) ==
                    PS_NORMAL;
            delete ref;
        }
        // With KSexplicitvariables set, a name that is already global is refused as well.
        if (found || (KSexplicitvariables && ksfindglobal(name, false))) return ksparseerror(sp, PE_DECLARED_TWICE);

        KSString value;
        bool hasvalue = false;
        st = sp.next(type);
        if (st == PS_NORMAL && type == CC_OPERATOR && std::strcmp(sp.gettokenbuffer(), "=") == 0) {
            st = sp.next(type);
            if (st != PS_NORMAL) return ksparseerror(sp, badvalue);
            if (KSexplicitvariables) {
                if (type != CC_QUOTE && type != CC_NUMBER) return ksparseerror(sp, badvalue);
                value = sp.gettoken();
            } else if (type == CC_MINUS) {
                // A negative number: the text from the sign to the number's
                // end, blanks between them kept.
                const char* sign = sp.gettoken().ptr;
                // The value spans both tokens, which must lie in the same script text: for "- 5"
                // number.ptr is sign + 2, so the length is 2 + 1 = 3.
                if (sp.next(type) != PS_NORMAL || type != CC_NUMBER) return ksparseerror(sp, badvalue);
                KSString number = sp.gettoken();
                value = KSString(sign, uint32_t(number.ptr + number.length - sign));
            } else {
                value = sp.gettoken();
            }
            hasvalue = true;
            st = sp.next(type);
        } else if (constant) {
            return ksparseerror(sp, PE_CONSTANT_NO_VALUE);
        }

        if (constant) {
            if (h) h->newconstant(name, value);
            else if (hl) hl->newconstant(name, value);
        } else if (h) {
            KSVarref* ref = nullptr;
            // A handler's newvar is not told whether a value was given; the handler list's gets
            // hasvalue, which sets "local a" apart from a local given an empty value.
            KSReaderStatus made = h->newvar(name, value, &ref);
            delete ref;
            if (made != PS_NORMAL) return ksparseerror(sp, PE_DECLARED_NAME);
        } else if (!hl || hl->newvar(name, value, hasvalue) != PS_NORMAL) {
            return ksparseerror(sp, PE_DECLARED_NAME);
        }

        if (st == PS_EOL || st == PS_EOF) return PS_NORMAL;
        if (st != PS_NORMAL || type != CC_COMMA) return ksparseerror(sp, PE_LIST_END);
    }
}

KSExecStatus KSLocalConstantBase::exec(KSExecContext&) { return ES_NORMAL; }

// ---- handler keyword -------------------------------------------------------

KSReaderStatus KSHandlerKeyword::parse(KSScriptReader&) { return PS_ERROR; }

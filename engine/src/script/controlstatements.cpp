#include "controlstatements.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "debug.h"
#include "declarations.h"
#include "error.h"
#include "expression.h"
#include "factory.h"
#include "functioncall.h"
#include "handler.h"
#include "keywords.h"
#include "numbers.h"
#include "parser.h"
#include "scriptreader.h"
#include "stackguard.h"
#include "variable.h"
#include "varref.h"

namespace {

// A failing statement is handed to the debugger only when nobody else
// catches the error.
bool debuggable() { return kstracingon() && KStrydepth == 0 && !KSlockerrors; }

bool istrue(KSExecContext& ep) {
    // Comparisons and the logical operators leave the engine's own texts.
    const KSValue& v = ep.value;
    if (v.format() == VF_STRING) {
        if (v.textptr() == KStruestring.ptr && v.textlength() == KStruestring.length) return true;
        if (v.textptr() == KSfalsestring.ptr && v.textlength() == KSfalsestring.length) return false;
    }
    return ep.gettext().equalsnocase(KStruestring);
}

// Reads the next token and tells whether it is the given lower-case word.
bool nextisword(KSScriptReader& sp, const char* word) {
    KSCharClass type;
    return sp.next(type) == PS_NORMAL && type == CC_WORD && std::strcmp(sp.gettokenbuffer(), word) == 0;
}

// Appends statements to a chain held in a field of the statement.
class ChainBuilder {
public:
    explicit ChainBuilder(KSStatement*& h) : head(h) {}
    void append(KSStatement* s) {
        if (tail) tail->next = s;
        else head = s;
        tail = s;
        count++;
    }
    uint32_t size() const { return count; }

private:
    KSStatement*& head;
    KSStatement* tail = nullptr;
    uint32_t count = 0;
};

// The statement that the current word starts: a built-in command (te set,
// a TT_COMMAND row) or a call of a script command handler. Null, with the
// statement deleted, when its parse fails.
KSStatement* parsenested(KSScriptReader& sp, const KSToken* te) {
    // A block inside a block parses one level deeper on the machine stack.
    if (ksrecursionexceeded()) {
        KSperror->addsp(PE_TOO_DEEP, sp);
        KSparsetoodeep = true;
        return nullptr;
    }
    KSStatement* s = te ? KSFactory::newstatement(int32_t(te->which)) : new KSComref(sp.gettoken());
    if (s->parse(sp) != PS_NORMAL) {
        delete s;
        return nullptr;
    }
    return s;
}

// The variable a control statement names (loop or catch variable): found in
// the handler being parsed or made there as an empty local.
KSVarref* namedvariable(KSScriptReader& sp, KSString name) {
    KSHandler* h = sp.gethandler();
    if (!h) return nullptr;
    KSVarref* ref = nullptr;
    if (h->findvar(name, &ref) == PS_NORMAL) return ref;
    delete ref;
    ref = nullptr;
    if (h->newvar(name, KSemptystring, &ref) == PS_NORMAL) return ref;
    delete ref;
    return nullptr;
}

}  // namespace

// ---- running chains and expressions ---------------------------------------

namespace {
// The statements of a block, one after the other, once the machine stack
// has been asked for the level.
inline KSExecStatus runstatements(KSStatement* s, KSExecContext& ep, uint32_t line, uint32_t column,
                                  uint16_t code) {
    for (; s; s = s->next) {
        if (ksstoprequested()) return ES_NORMAL;
        if (kstracingon()) {
            kstraceline(ep, s->line, s->column);
            if (KSexittotop) return ES_NORMAL;
        }
        ep.line = s->line;
        KSExecStatus st = s->exec(ep);
        if (st == ES_ERROR && debuggable()) {
            do {
                kstraceerror(ep, s->line, s->column, code);
                if (!KStracing) break;
                st = s->exec(ep);
            } while (st == ES_ERROR);
        }
        if (st == ES_NORMAL) {
            if (KSexittotop) return ES_NORMAL;
            continue;
        }
        if (st != ES_ERROR) return st;
        if (KSexittotop) return ES_NORMAL;
        if (code) KSeerror->addpos(code, line, column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}
}  // namespace

KSExecStatus ksrunchain(KSStatement* s, KSExecContext& ep, uint32_t line, uint32_t column,
                        uint16_t code) {
    if (!s) return ES_NORMAL;  // nothing to run (an "if" without "else"): no level deeper
    // A block inside a block runs one level deeper on the machine stack.
    if (ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, line, column);
        return ES_ERROR;
    }
    return runstatements(s, ep, line, column, code);
}

bool ksevalcontrol(KSExpression* e, KSExecContext& ep, uint32_t line, uint32_t column, uint16_t code) {
    for (;;) {
        if (e->eval(ep) == ES_NORMAL) return true;
        if (!debuggable()) break;
        kstraceerror(ep, line, column, code);
        if (!KStracing) break;
    }
    KSeerror->addpos(code, line, column);
    return false;
}

// ---- if --------------------------------------------------------------------

KSIf::~KSIf() {
    delete condition;
    deletestatements(thenchain);
    deletestatements(elsechain);
}

KSReaderStatus KSIf::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, condition) != PS_NORMAL) return ksparseerror(sp, PE_IF_CONDITION);

    // Where the parse stands: still on the "if" line (0); after a one-line
    // then part on its line (1); on a later line after a one-line then part,
    // or before a "then" on a later line (2); in a block of then statements
    // (3); in a block of else statements (4).
    enum Part { NONE, THEN, ELSE } part = NONE;
    uint32_t layout = 0;
    bool accepted = false;  // "then" or "else" was read and may take statements
    ChainBuilder thens(thenchain);
    ChainBuilder elses(elsechain);

    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL) {
            if (layout == 1 && part == ELSE) return PS_NORMAL;
            switch (layout) {
            case 0:
                layout = part == THEN ? 3 : 2;
                break;
            case 1:
                layout = 2;
                accepted = false;
                break;
            case 2:
                layout = part == ELSE ? 4 : 3;
                break;
            case 3:
                if (part == ELSE) layout = 4;
                break;
            default:
                break;
            }
            if (sp.skipline() != PS_NORMAL) return ksparseerror(sp, PE_IF_LINE);
            continue;
        }
        if (st == PS_EOF) return PS_NORMAL;
        if (st == PS_ERROR) return ksparseerror(sp, PE_IF_READER);
        if (type != CC_WORD) return ksparseerror(sp, PE_IF_TOKEN);

        const KSToken* te = nullptr;
        if (sp.lookup(KT_COMMAND, te) != PS_NORMAL) te = nullptr;
        if (te) {
            switch (te->type) {
            case TT_THEN:
                part = THEN;
                accepted = true;
                continue;
            case TT_ELSE:
                part = ELSE;
                accepted = true;
                continue;
            case TT_END:
                if (!accepted) {
                    sp.backup();  // it closes an enclosing statement
                    return PS_NORMAL;
                }
                if (!nextisword(sp, "if")) return ksparseerror(sp, PE_IF_END);
                return PS_NORMAL;
            case TT_CASE:
            case TT_CATCH:
            case TT_DEFAULT:
            case TT_FINALLY:
                if (accepted) return ksparseerror(sp, PE_IF_END);
                sp.backup();
                return PS_NORMAL;
            case TT_COMMAND:
                break;
            default:
                return ksparseerror(sp, PE_IF_TOKEN);
            }
        }

        if (!accepted) {
            if (part == NONE) return ksparseerror(sp, PE_IF_THEN);
            sp.backup();
            return PS_NORMAL;
        }
        KSStatement* s = parsenested(sp, te);
        if (!s) return ksparseerror(sp, PE_IF_STATEMENT);
        if (part == THEN) {
            thens.append(s);
            switch (layout) {
            case 0:
                layout = 1;
                accepted = false;
                break;
            case 2:
                accepted = false;
                break;
            case 3:
                break;
            default:
                return PS_ERROR;  // a second then part on one line
            }
        } else {
            elses.append(s);
            if (layout != 4) return PS_NORMAL;
        }
    }
}

// The condition evaluated in full: 1 true, 0 false, -1 after an error.
// Apart from exec, whose frame waits on the machine stack while the chosen
// statements run.
int KSIf::test(KSExecContext& ep) {
    if (!ksevalcontrol(condition, ep, line, column, EE_IF_CONDITION)) return -1;
    return istrue(ep);
}

namespace {
// The statements an "if" chose, when they are more than one or the
// debugger is on. Apart from exec, which jumps here.
[[gnu::noinline]] KSExecStatus runchosen(KSStatement* s, KSExecContext& ep, uint32_t line, uint32_t column) {
    return ksrunchain(s, ep, line, column, EE_IF_STATEMENT);
}

// The one statement an "if" chose has failed: what the block's walk does
// then (the debugger's retries, the error at the "if").
[[gnu::noinline, gnu::cold]] KSExecStatus chosenfailed(KSStatement* s, KSExecContext& ep, uint32_t line,
                                                       uint32_t column) {
    KSExecStatus st = ES_ERROR;
    if (debuggable()) {
        do {
            kstraceerror(ep, s->line, s->column, EE_IF_STATEMENT);
            if (!KStracing) break;
            st = s->exec(ep);
        } while (st == ES_ERROR);
    }
    if (st != ES_ERROR) return st;
    if (KSexittotop) return ES_NORMAL;
    KSeerror->addpos(EE_IF_STATEMENT, line, column);
    return ES_ERROR;
}
}  // namespace

KSExecStatus KSIf::exec(KSExecContext& ep) {
    int truth = condition->evalcondition(ep);
    if (truth < 0 && (truth = test(ep)) < 0) return ES_ERROR;
    KSStatement* s = truth ? thenchain : elsechain;
    if (!s) return ES_NORMAL;
    // One statement (if n < 2 then return n) runs as the block's walk would
    // run it, without the walk.
    if (s->next || kstracingon() || ksrecursionexceeded()) return runchosen(s, ep, line, column);
    if (ksstoprequested()) return ES_NORMAL;
    ep.line = s->line;
    KSExecStatus st = s->exec(ep);
    if (st != ES_ERROR) return st;
    return chosenfailed(s, ep, line, column);
}

// ---- repeat ----------------------------------------------------------------

KSRepeat::~KSRepeat() {
    delete start;
    delete limit;
    delete loopvar;
    delete stepexpr;
    deletestatements(body);
}

// The loop variable's name, at the current token.
KSReaderStatus KSRepeat::parseloopvariable(KSScriptReader& sp) {
    KSString name = sp.gettoken();
    if (ksisconstantname(sp)) return ksparseerror(sp, PE_REPEAT_VARIABLE);
    loopvar = namedvariable(sp, name);
    return loopvar ? PS_NORMAL : ksparseerror(sp, PE_REPEAT_VARIABLE);
}

// "with" name "=" start ["down"] "to" end ["step" step]
KSReaderStatus KSRepeat::parsewith(KSScriptReader& sp) {
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL || type != CC_WORD) return ksparseerror(sp, PE_REPEAT_WITH_NAME);
    if (parseloopvariable(sp) != PS_NORMAL) return PS_ERROR;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_NO_EQUALS);
    if (type != CC_OPERATOR || std::strcmp(sp.gettokenbuffer(), "=") != 0) return ksparseerror(sp, PE_REPEAT_EQUALS);
    if (ksparseexpression(sp, false, true, start) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_START);

    if (sp.next(type) != PS_NORMAL || type != CC_WORD) return ksparseerror(sp, PE_REPEAT_TO);
    const KSToken* te = nullptr;
    bool factor = sp.lookup(KT_FACTOR, te) == PS_NORMAL;
    if (factor && te->type == TT_TO) {
        step = 1;
    } else if (std::strcmp(sp.gettokenbuffer(), "down") == 0) {
        if (sp.skiptoken(KT_FACTOR, TT_TO) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_DOWN_TO);
        step = -1;
    } else {
        return ksparseerror(sp, factor ? PE_REPEAT_TO_KEYWORD : PE_REPEAT_TO);
    }
    if (ksparseexpression(sp, false, true, limit) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_END_VALUE);
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_STEP) == PS_NORMAL &&
        ksparseexpression(sp, false, true, stepexpr) != PS_NORMAL)
        return ksparseerror(sp, PE_REPEAT_START);
    return PS_NORMAL;
}

KSReaderStatus KSRepeat::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_EOL) {
        if (sp.skipline() != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_LINE);
    } else if (st != PS_NORMAL) {
        return ksparseerror(sp, PE_REPEAT_HEADER);
    } else {
        const KSToken* te = nullptr;
        if (type != CC_WORD || sp.lookup(KT_REPEAT, te) != PS_NORMAL) {
            sp.backup();
            form = RF_FOR;
            if (ksparseexpression(sp, false, true, limit) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_FORM);
        } else {
            switch (te->which) {
            case RF_FOR:
                form = RF_FOR;
                if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_EACH) == PS_NORMAL) {
                    const KSToken* ue = nullptr;
                    if (sp.next(type) != PS_NORMAL || type != CC_WORD ||
                        sp.lookup(KT_UNIT, ue) != PS_NORMAL)
                        return ksparseerror(sp, PE_REPEAT_FORM);
                    unit = ue->which;
                    if (sp.next(type) != PS_NORMAL || type != CC_WORD) return ksparseerror(sp, PE_REPEAT_FORM);
                    if (parseloopvariable(sp) != PS_NORMAL) return PS_ERROR;
                    if (sp.skiptoken(KT_FACTOR, TT_IN) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_IN);
                }
                if (ksparseexpression(sp, false, true, limit) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_FORM);
                break;
            case RF_FOREVER:
                form = RF_FOREVER;
                break;
            case RF_UNTIL:
            case RF_WHILE:
                form = te->which;
                if (ksparseexpression(sp, false, true, limit) != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_FORM);
                break;
            case RF_WITH:
                form = RF_WITH;
                if (parsewith(sp) != PS_NORMAL) return PS_ERROR;
                break;
            default:  // "each" or "step" first
                std::fputs("Repeat: ERROR bad control form\n", stderr);
                return PS_ERROR;
            }
        }
        // The rest of the header line ("times", for instance).
        if (sp.skipline() != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_HEADER_END);
    }

    ChainBuilder statements(body);
    for (;;) {
        st = sp.next(type);
        if (st == PS_EOL) {
            if (sp.skipline() != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_END);
            continue;
        }
        if (st == PS_EOF) {
            // Told where the loop that lacks its end begins, not past the
            // end of the text.
            KSperror->addpos(PE_REPEAT_NO_END, line, column);
            return PS_ERROR;
        }
        if (st != PS_NORMAL) return ksparseerror(sp, PE_REPEAT_NO_END);
        if (type != CC_WORD) return ksparseerror(sp, PE_REPEAT_TOKEN);
        const KSToken* te = nullptr;
        if (sp.lookup(KT_COMMAND, te) != PS_NORMAL) {
            te = nullptr;
        } else if (te->type == TT_END) {
            return nextisword(sp, "repeat") ? PS_NORMAL : ksparseerror(sp, PE_REPEAT_END);
        } else if (te->type != TT_COMMAND) {
            return ksparseerror(sp, PE_REPEAT_KEYWORD);
        }
        KSStatement* s = parsenested(sp, te);
        if (!s) return ksparseerror(sp, PE_REPEAT_STATEMENT);
        statements.append(s);
    }
}

// The body runs at the same level of the machine stack at every pass: exec
// asked the recursion limit once before the first.
bool KSRepeat::runpass(KSExecContext& ep, KSExecStatus& result) {
    KSExecStatus st = runstatements(body, ep, line, column, EE_REPEAT_STATEMENT);
    if (st == ES_EXIT_REPEAT) {
        result = ES_NORMAL;
        return false;
    }
    if (st != ES_NORMAL && st != ES_NEXT_REPEAT) {
        result = st;
        return false;
    }
    if (ksabortkeypressed()) {
        KSeerror->addpos(EE_REPEAT_ABORT, line, column);
        result = ES_ERROR;
        return false;
    }
    ksfreeheld();
    if (kstracingon()) kstraceline(ep, line, column);
    if (ksstoprequested() || KSexittotop) {
        result = ES_NORMAL;
        return false;
    }
    return true;
}

bool KSRepeat::setchunk(const KSValue& chunk, KSExecContext& scratch) {
    KSExecStatus st;
    if (kstracingon()) {
        // The debugger may show or change the variable: give it a text of
        // its own.
        scratch.value = chunk;
        st = loopvar->set(scratch);
    } else {
        st = loopvar->settextref(chunk);
    }
    if (st == ES_NORMAL) return true;
    KSeerror->addpos(EE_REPEAT_VARIABLE, line, column);
    return false;
}

KSExecStatus KSRepeat::execcount(KSExecContext& ep) {
    KSExecContext ctx(ep);
    double n = 0;
    if (!ksevalcontrol(limit, ctx, line, column, EE_REPEAT_COUNT)) return ES_ERROR;
    if (!ctx.getreal8(n, line, column, EE_REPEAT_COUNT)) return ES_ERROR;
    n = ksroundhalfaway(n);
    uint64_t passes = n >= 1 ? uint64_t(ksdoubletoint64(n)) : 0;
    KSExecStatus result = ES_NORMAL;
    for (uint64_t i = 0; i < passes; i++)
        if (!runpass(ep, result)) break;
    return result;
}

KSExecStatus KSRepeat::execforeach(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (!ksevalcontrol(limit, ctx, line, column, EE_REPEAT_COUNT)) return ES_ERROR;
    KSExecStatus result = ES_NORMAL;

    if (unit == UNIT_ELEMENT || unit == UNIT_KEY) {
        if (!ctx.value.isarray()) return ES_NORMAL;
        // A variable of our own holds the table, so the body can change the
        // container (which then copies it) without disturbing the walk.
        KSVariable container;
        container.value = ctx.value;
        bool ordered = unit == UNIT_ELEMENT && container.isdense();
        uint32_t index = 0;
        const KSArrayElement* node = nullptr;
        for (;;) {
            if (unit == UNIT_KEY) {
                node = container.getarray()->nextelement(index, node);
                if (!node) break;
                // The key lives in the table: the variable gets a copy.
                ctx.copysvalue(node->keystring());
                if (loopvar->set(ctx) != ES_NORMAL) {
                    KSeerror->addpos(EE_REPEAT_VARIABLE, line, column);
                    return ES_ERROR;
                }
            } else {
                node = container.nextforeach(index, node, ordered, ctx);
                if (!node) break;
                KSValue element = ctx.value;
                if (!setchunk(element, ctx)) return ES_ERROR;
            }
            if (!runpass(ep, result)) break;
        }
        return result;
    }

    if (ctx.value.format() == VF_NUMBER) ctx.num2str();
    if (!ctx.value.hastext()) return ES_NORMAL;
    // The walk holds its own share of the text: whatever the body does to
    // the container, the text walked stays as it was.
    const KSValue held = ctx.value;
    const char* base = held.textptr();
    const char* end = base + held.textlength();
    // The loop variable (the call's variables stay where they are while it
    // runs) takes each piece as a slice of the held text; under the
    // debugger, and for an element of an array, the general store.
    KSVariable* target = loopvar->getvar();
    KSValue chunk;
    auto give = [&](const char* from, const char* to) {
        if (target && !kstracingon()) {
            target->value.slice(held, uint32_t(from - base), uint32_t(to - base));
            target->nameref = nullptr;
            return true;
        }
        chunk = held;
        chunk.narrow(uint32_t(from - base), uint32_t(to - base));
        return setchunk(chunk, ctx);
    };

    switch (unit) {
    case UNIT_ITEM:
    case UNIT_LINE: {
        char delimiter = unit == UNIT_ITEM ? ctx.itemdelimiter : ctx.linedelimiter;
        for (const char* p = base; p < end;) {
            auto* d = static_cast<const char*>(std::memchr(p, delimiter, size_t(end - p)));
            const char* e = d ? d : end;
            if (!give(p, e)) return ES_ERROR;
            p = d ? d + 1 : end;
            if (!runpass(ep, result)) break;
        }
        break;
    }
    case UNIT_WORD: {
        auto blank = [](char c) { return ksisspace((unsigned char)c); };
        const char* p = base;
        while (p < end && blank(*p)) p++;
        while (p < end) {
            const char* e = p + 1;
            if (*p == '"') {
                while (e < end && *e != '"' && *e != '\n') e++;
                if (e < end && *e == '"') e++;
            } else {
                while (e < end && !blank(*e)) e++;
            }
            if (!give(p, e)) return ES_ERROR;
            p = e;
            while (p < end && blank(*p)) p++;
            if (!runpass(ep, result)) break;
        }
        break;
    }
    case UNIT_TOKEN: {
        // The reader reads the held text in place, so each token is a slice.
        KSScriptReader reader(held.textview(), nullptr, nullptr);
        KSCharClass type;
        while (reader.skipeol(type) == PS_NORMAL) {
            KSString t = reader.gettoken();
            if (!give(t.ptr, t.ptr + t.length)) return ES_ERROR;
            if (!runpass(ep, result)) break;
        }
        break;
    }
    default:  // characters, and every other unit: one byte per pass
        for (const char* p = base; p < end; p++) {
            if (!give(p, p + 1)) return ES_ERROR;
            if (!runpass(ep, result)) break;
        }
        break;
    }
    return result;
}

KSExecStatus KSRepeat::execwith(KSExecContext& ep) {
    KSExecContext ctx(ep);
    // The step is kept here, not in the statement: a recursive run of the
    // same handler must not change the step of this one.
    double by = step;
    if (stepexpr) {
        if (!ksevalcontrol(stepexpr, ctx, line, column, EE_REPEAT_STEP)) return ES_ERROR;
        if (!ctx.getreal8(by, line, column, EE_REPEAT_STEP)) return ES_ERROR;
        if (by == 0) {
            KSeerror->addpos(EE_REPEAT_STEP, line, column);
            return ES_ERROR;
        }
    }
    double from = 0;
    if (!ksevalcontrol(start, ctx, line, column, EE_REPEAT_START)) return ES_ERROR;
    if (!ctx.getreal8(from, line, column, EE_REPEAT_START)) return ES_ERROR;
    ctx.setnumber(from - by);
    if (loopvar->set(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_REPEAT_VARIABLE, line, column);
        return ES_ERROR;
    }
    double to = 0;
    if (!ksevalcontrol(limit, ctx, line, column, EE_REPEAT_END_VALUE)) return ES_ERROR;
    if (!ctx.getreal8(to, line, column, EE_REPEAT_END_VALUE)) return ES_ERROR;

    // The variable the loop counts in, for the steps that need nothing but
    // its number (the body may change it: it is read again at every pass).
    // It stays the same variable while the loop runs: the call's variables
    // never move.
    KSVariable* counter = loopvar->getvar();
    KSExecStatus result = ES_NORMAL;
    // A pass runs with a value that has not passed the end: the raised value
    // is checked, not the one before it. The first pass runs with the start
    // itself (start - step + step may differ from it by a rounding); each
    // later one with the variable's value after the pass before, raised.
    double next = from;
    for (;;) {
        if (by > 0 ? !(next <= to) : !(next >= to)) break;
        // A number: no text is made per pass.
        if (counter && !counter->isspecial() && KSnwatchvars == 0) {
            counter->setnvalue(next);
        } else {
            ctx.setnumber(next);
            if (loopvar->set(ctx) != ES_NORMAL) {
                KSeerror->addpos(EE_REPEAT_VARIABLE, line, column);
                return ES_ERROR;
            }
        }
        if (!runpass(ep, result)) break;
        double current = 0;
        if (counter && counter->value.hasnumber()) {
            current = counter->value.number();
        } else {
            if (loopvar->eval(ctx) != ES_NORMAL) {
                KSeerror->addpos(EE_REPEAT_VARIABLE, line, column);
                return ES_ERROR;
            }
            if (!ctx.getreal8(current, line, column, EE_REPEAT_VARIABLE)) return ES_ERROR;
        }
        next = current + by;
    }
    return result;
}

KSExecStatus KSRepeat::exec(KSExecContext& ep) {
    // The body runs one level deeper on the machine stack.
    if (body && ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, line, column);
        return ES_ERROR;
    }
    switch (form) {
    case RF_FOR:
        return loopvar ? execforeach(ep) : execcount(ep);
    case RF_WITH:
        return execwith(ep);
    case RF_UNTIL:
    case RF_WHILE: {
        KSExecContext ctx(ep);
        uint16_t code = form == RF_UNTIL ? EE_REPEAT_UNTIL : EE_REPEAT_WHILE;
        KSExecStatus result = ES_NORMAL;
        for (;;) {
            int truth = limit->evalcondition(ctx);
            if (truth < 0) {
                if (!ksevalcontrol(limit, ctx, line, column, code)) return ES_ERROR;
                truth = istrue(ctx);
            }
            if (truth == (form == RF_UNTIL)) break;
            if (!runpass(ep, result)) break;
        }
        return result;
    }
    default: {
        KSExecStatus result = ES_NORMAL;
        while (runpass(ep, result)) {
        }
        return result;
    }
    }
}

// ---- switch ----------------------------------------------------------------

KSSwitch::~KSSwitch() {
    delete value;
    for (KSExpression* e : cases) delete e;
    deletestatements(body);
}

KSReaderStatus KSSwitch::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_NORMAL) {
        sp.backup();
        if (ksparseexpression(sp, false, true, value) != PS_NORMAL) return ksparseerror(sp, PE_SWITCH_VALUE);
    } else if (st == PS_ERROR) {
        return ksparseerror(sp, PE_SWITCH_READER);
    } else if (sp.skipline() != PS_NORMAL) {
        return ksparseerror(sp, PE_SWITCH_END);
    }

    ChainBuilder statements(body);
    for (;;) {
        st = sp.next(type);
        if (st == PS_EOL) {
            if (sp.skipline() != PS_NORMAL) return ksparseerror(sp, PE_SWITCH_END);
            continue;
        }
        if (st == PS_EOF) return PS_NORMAL;
        if (st == PS_ERROR) return ksparseerror(sp, PE_SWITCH_READER);
        if (type != CC_WORD) return ksparseerror(sp, PE_SWITCH_TOKEN);
        const KSToken* te = nullptr;
        if (sp.lookup(KT_COMMAND, te) != PS_NORMAL) {
            te = nullptr;
        } else {
            switch (te->type) {
            case TT_CASE: {
                KSExpression* e = nullptr;
                if (ksparseexpression(sp, false, true, e) != PS_NORMAL) {
                    delete e;
                    return ksparseerror(sp, PE_SWITCH_CASE);
                }
                cases.push_back(e);
                casestarts.push_back(statements.size());
                continue;
            }
            case TT_DEFAULT:
                defaultstart = statements.size();
                continue;
            case TT_END:
                return nextisword(sp, "switch") ? PS_NORMAL : ksparseerror(sp, PE_SWITCH_END);
            case TT_COMMAND:
                break;
            default:
                return ksparseerror(sp, PE_SWITCH_CASE);
            }
        }
        KSStatement* s = parsenested(sp, te);
        if (!s) return ksparseerror(sp, PE_SWITCH_STATEMENT);
        statements.append(s);
    }
}

KSExecStatus KSSwitch::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    // The value is held as its own share of the text: case expressions that
    // change the variable it came from do not change it.
    KSValue subject;
    if (value) {
        if (!ksevalcontrol(value, ctx, line, column, EE_SWITCH_VALUE)) return ES_ERROR;
        ctx.gettext();  // a number gets its text under the numberFormat
        subject = ctx.value;
    } else {
        subject.setstatic(KStruestring);
    }
    KSString want = subject.hastext() ? subject.textview() : KSemptystring;

    uint32_t startindex = defaultstart;
    for (size_t i = 0; i < cases.size(); i++) {
        if (!ksevalcontrol(cases[i], ctx, line, column, EE_SWITCH_CASE)) return ES_ERROR;
        KSString c = ctx.gettext();
        if (c.length != want.length) continue;
        bool equal = ep.casesensitive ? std::memcmp(c.ptr, want.ptr, c.length) == 0
                                      : kscomparetextnocase(c.ptr, want.ptr, c.length) == 0;
        if (equal) {
            startindex = casestarts[i];
            break;
        }
    }
    if (startindex == NO_DEFAULT) return ES_NORMAL;

    KSStatement* s = body;
    for (uint32_t i = 0; s && i < startindex; i++) s = s->next;
    KSExecStatus st = ksrunchain(s, ep, line, column, EE_SWITCH_STATEMENT);
    return st == ES_EXIT_SWITCH ? ES_NORMAL : st;
}

// ---- try -------------------------------------------------------------------

KSTry::~KSTry() {
    deletestatements(trychain);
    deletestatements(catchchain);
    deletestatements(finallychain);
    delete catchvar;
}

KSReaderStatus KSTry::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skipline() != PS_NORMAL) return ksparseerror(sp, PE_TRY_END);
    ChainBuilder tries(trychain);
    ChainBuilder catches(catchchain);
    ChainBuilder finallies(finallychain);
    ChainBuilder* current = &tries;
    bool caught = false;
    for (;;) {
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_EOL) {
            if (sp.skipline() != PS_NORMAL) return PS_NORMAL;
            continue;
        }
        if (st == PS_EOF) return PS_NORMAL;
        if (st == PS_ERROR) return ksparseerror(sp, PE_TRY_READER);
        if (type != CC_WORD) return ksparseerror(sp, PE_TRY_TOKEN);
        const KSToken* te = nullptr;
        if (sp.lookup(KT_COMMAND, te) != PS_NORMAL) {
            te = nullptr;
        } else {
            switch (te->type) {
            case TT_CATCH: {
                if (caught) return ksparseerror(sp, PE_DECLARED_NAME);
                caught = true;
                const KSToken* fe = nullptr;
                if (sp.next(type) != PS_NORMAL || type != CC_WORD ||
                    sp.lookup(KT_FACTOR, fe) == PS_NORMAL || ksisconstantname(sp))
                    return ksparseerror(sp, PE_DECLARED_NAME);
                catchvar = namedvariable(sp, sp.gettoken());
                if (!catchvar) return ksparseerror(sp, PE_DECLARED_NAME);
                current = &catches;
                continue;
            }
            case TT_FINALLY:
                current = &finallies;
                continue;
            case TT_END:
                return nextisword(sp, "try") ? PS_NORMAL : ksparseerror(sp, PE_TRY_END);
            case TT_COMMAND:
                break;
            default:
                return ksparseerror(sp, PE_TRY_STATEMENT);
            }
        }
        KSStatement* s = parsenested(sp, te);
        if (!s) return ksparseerror(sp, PE_TRY_STATEMENT);
        current->append(s);
    }
}

// The finally part: 0 after it failed (603 added), else 1.
KSExecStatus KSTry::runfinally(KSExecContext& ep) {
    return ksrunchain(finallychain, ep, line, column, EE_TRY) == ES_ERROR ? ES_ERROR : ES_NORMAL;
}

KSExecStatus KSTry::exec(KSExecContext& ep) {
    struct Depth {
        Depth() { KStrydepth++; }
        ~Depth() { KStrydepth--; }
    } depth;

    if (!trychain) return ES_NORMAL;
    KSExecStatus st = ksrunchain(trychain, ep, line, column, 0);
    if (KSexittotop) return ES_NORMAL;
    if (st != ES_NORMAL && st != ES_ERROR) {
        if (runfinally(ep) == ES_ERROR) return ES_ERROR;
        return st;
    }
    if (st == ES_ERROR) {
        if (catchvar) {
            KSExecContext ctx(ep);
            ctx.copysvalue(KSeerror->getsvalue());
            catchvar->set(ctx);
        }
        KSperror->clear();
        if (!catchchain) {
            KSeerror->clear();
            return ES_NORMAL;
        }
        st = ksrunchain(catchchain, ep, line, column, EE_TRY);
        if (KSexittotop) return ES_NORMAL;
        if (st == ES_ERROR) return ES_ERROR;
        if (st == ES_PASS || st == ES_PASS_ALL) {
            // The error goes on, as the catch variable now tells it.
            if (catchvar) {
                KSExecContext ctx(ep);
                catchvar->eval(ctx);
                KSeerror->copy(ctx.gettext(), false);
            }
            KSeerror->addpos(EE_TRY, line, column);
            runfinally(ep);
            return ES_ERROR;
        }
        // Leaving the catch by return, exit or next ends the error as well.
        KSeerror->clear();
        if (st != ES_NORMAL) {
            if (runfinally(ep) == ES_ERROR) return ES_ERROR;
            return st;
        }
    }
    return runfinally(ep);
}

// ---- throw -----------------------------------------------------------------

KSThrow::~KSThrow() { delete value; }

KSReaderStatus KSThrow::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, value) != PS_NORMAL) return ksparseerror(sp, PE_THROW);
    return PS_NORMAL;
}

KSExecStatus KSThrow::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (!ksevalcontrol(value, ctx, line, column, EE_THROW)) return ES_ERROR;
    // The thrown text is the whole error: frozen, later reports add nothing.
    KSeerror->copy(ctx.gettext(), true);
    return ES_ERROR;
}

// ---- exit, next, pass, break -----------------------------------------------

KSReaderStatus KSExit::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_EXIT_WORD);
    const KSToken* te = nullptr;
    if (type == CC_WORD && sp.lookup(KT_EXIT, te) == PS_NORMAL) {
        switch (te->which) {
        case EXIT_REPEAT:
            code = ES_EXIT_REPEAT;
            return PS_NORMAL;
        case EXIT_SWITCH:
            code = ES_EXIT_SWITCH;
            return PS_NORMAL;
        case EXIT_TO:
            if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_EXIT_TO);
            if (type != CC_WORD || sp.lookup(KT_EXIT, te) != PS_NORMAL || te->which != EXIT_TOP)
                return ksparseerror(sp, PE_EXIT_WORD);
            code = ES_EXIT_ALL;
            return PS_NORMAL;
        case EXIT_TOP:
            code = ES_EXIT_ALL;
            return PS_NORMAL;
        default:
            break;
        }
    }
    KSHandler* h = sp.gethandler();
    if (!h || !sp.gettoken().equalsnocase(h->getname())) return ksparseerror(sp, PE_EXIT_WORD);
    code = ES_EXIT_HANDLER;
    return PS_NORMAL;
}

KSExecStatus KSExit::exec(KSExecContext&) {
    if (code == ES_EXIT_ALL) {
        KSexittotop = true;
        return ES_NORMAL;
    }
    return code;
}

KSReaderStatus KSNext::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_NEXT_NOTHING);
    const KSToken* te = nullptr;
    if (type != CC_WORD || sp.lookup(KT_EXIT, te) != PS_NORMAL || te->which != EXIT_REPEAT)
        return ksparseerror(sp, PE_NEXT_REPEAT);
    return PS_NORMAL;
}

KSExecStatus KSNext::exec(KSExecContext&) { return ES_NEXT_REPEAT; }

KSReaderStatus KSPass::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSHandler* h = sp.gethandler();
    if (sp.next(type) != PS_NORMAL || !h || !sp.gettoken().equalsnocase(h->getname()))
        return ksparseerror(sp, PE_PASS);
    h->setpasses();
    if (sp.skiptoken(KT_FACTOR, TT_TO) == PS_NORMAL) {
        if (sp.next(type) != PS_NORMAL || type != CC_WORD) return ksparseerror(sp, PE_PASS);
        totop = true;
    }
    return PS_NORMAL;
}

KSExecStatus KSPass::exec(KSExecContext&) { return totop ? ES_PASS_ALL : ES_PASS; }

KSReaderStatus KSBreak::parse(KSScriptReader& sp) {
    initpoint(sp);
    return PS_NORMAL;
}

KSExecStatus KSBreak::exec(KSExecContext&) { return ES_EXIT_SWITCH; }

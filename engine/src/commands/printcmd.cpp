#include "commands/printcmd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "object/card.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "object/printer.h"
#include "object/stack.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/rectangles.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

// Reads the next token as a word of the show-and-print table: true and its
// id, else the reader is left where it was.
bool nextword(KSScriptReader& sp, uint32_t& which) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_SHOW, te) == PS_NORMAL) {
        which = te->which;
        return true;
    }
    sp.setposition(pos);
    return false;
}

// The plural word of the count form: "cards" or "cds" (not "card").
bool skipcards(KSScriptReader& sp) { return sp.skipword("cards") || sp.skipword("cds"); }

int16_t tocoordinate(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
uint16_t toextent(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 1, UINT16_MAX)); }

}  // namespace

KSPrint::~KSPrint() {
    delete target;
    delete from;
    delete to;
    delete into;
}

KSReaderStatus KSPrint::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSReaderPosition start = sp.getposition();
    uint32_t word = 0;
    if (nextword(sp, word)) {
        switch (word) {
        case SW_ALL:
        case SW_MARKED:
            mode = word == SW_ALL ? PRINT_ALL : PRINT_MARKED;
            if (!skipcards(sp)) return ksparseerror(sp, PE_PRINT_OBJECT);
            return PS_NORMAL;
        case SW_BREAK:
            mode = PRINT_BREAK;
        {
            // "print page break"
            KSReaderPosition pos = sp.getposition();
            uint32_t again = 0;
            if (nextword(sp, again) && again != SW_BREAK) sp.setposition(pos);
            return PS_NORMAL;
        }
        case SW_CARDS: {
            // "card 3", "this card": the word starts the object; a word that
            // does not ("print card" alone) names the current card.
            KSReaderPosition after = sp.getposition();
            sp.setposition(start);
            target = new KSChunk(false);
            KSerrorlock++;
            KSReaderStatus st = target->parse(sp, false);
            KSerrorlock--;
            if (st != PS_NORMAL) {
                delete target;
                target = nullptr;
                sp.setposition(after);
            }
            break;
        }
        default:
            sp.setposition(start);
            break;
        }
    }
    if (!target && word != SW_CARDS) {
        target = new KSChunk(false);
        if (target->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_PRINT_OBJECT);
    }
    if (target && skipcards(sp)) mode = PRINT_COUNT;
    if (sp.skiptoken(KT_FACTOR, TT_FROM) == PS_NORMAL) {
        if (ksparseexpression(sp, false, true, from) != PS_NORMAL) return ksparseerror(sp, PE_PRINT_FROM);
        if (sp.skiptoken(KT_FACTOR, TT_TO, PT_TO) != PS_NORMAL &&
            sp.skiptoken(KT_FACTOR, TT_TO, PT_RELATIVE) != PS_NORMAL)
            return ksparseerror(sp, PE_PRINT_TO);
        if (ksparseexpression(sp, false, true, to) != PS_NORMAL) return ksparseerror(sp, PE_PRINT_TO_POINT);
    }
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_INTO) == PS_NORMAL) {
        if (!sp.skipword("rect")) sp.skipword("rectangle");
        if (ksparseexpression(sp, false, true, into) != PS_NORMAL) return ksparseerror(sp, PE_PRINT_INTO);
    }
    return PS_NORMAL;
}

KSExecStatus KSPrint::exec(KSExecContext& ep) {
    auto fail = [this](uint16_t code, KSString token = {}) {
        KSeerror->add(code, line, column, token);
        return ES_ERROR;
    };
    KSStack* stack = KSdefaultstack;
    ksupdatecursor(stack, false);
    KSresultvar->clear();
    // Every job goes to a program or a file: refused as open printing is
    // while file and process access is off.
    if (KSnofiles) return fail(EE_NO_FILES);

    // The part of each card: from the first point to the second, both in.
    KSRectangle source, destination;
    bool hassource = false, hasdestination = false;
    if (from) {
        int32_t x[2], y[2];
        KSExpression* points[2] = {from, to};
        for (int i = 0; i < 2; i++) {
            KSExecContext ctx(ep);
            if (points[i]->eval(ctx) != ES_NORMAL) return fail(EE_PRINT_POINT);
            if (!ksstringtopoint(ctx.gettext(), x[i], y[i])) return fail(EE_PRINT_NOT_POINT, ctx.gettext());
        }
        // A second point above or left of the first gives a part one pixel
        // across, not one that wraps round to the largest size.
        source = {tocoordinate(x[0]), tocoordinate(y[0]), toextent(int64_t(x[1]) - x[0] + 1),
                  toextent(int64_t(y[1]) - y[0] + 1)};
        hassource = true;
    }
    if (into) {
        KSExecContext ctx(ep);
        if (into->eval(ctx) != ES_NORMAL) return fail(EE_PRINT_INTO);
        int32_t l, t, r, b;
        if (!ksstringtorect(ctx.gettext(), l, t, r, b)) return fail(EE_PRINT_NOT_RECT, ctx.gettext());
        destination = {tocoordinate(l), tocoordinate(t), toextent(int64_t(r) - l), toextent(int64_t(b) - t)};
        hasdestination = true;
    }

    uint32_t printmode = mode;
    uint32_t count = 1;
    KSCard* card = nullptr;
    switch (mode) {
    case PRINT_COUNT_FROM:
        if (target) {
            KSObject* o = nullptr;
            uint32_t partid = 0;
            if (!target->getobj(ep, o, partid, true) || !o) return fail(EE_PRINT_NO_OBJECT);
            if (o->gettype() == OT_CARD) {
                card = static_cast<KSCard*>(o);
                stack = card->getstack();
            } else if (o->gettype() == OT_STACK) {
                stack = static_cast<KSStack*>(o);
                printmode = PRINT_ALL;
            } else {
                return fail(EE_PRINT_NOT_CARD);
            }
        }
        break;
    case PRINT_COUNT: {
        KSExecContext ctx(ep);
        if (target->eval(ctx) != ES_NORMAL || !ctx.str2num()) return fail(EE_PRINT_COUNT);
        double n = std::floor(ctx.value.number() + 0.5);
        count = n > 0 ? uint32_t(std::min<double>(n, UINT32_MAX)) : 0;
        break;
    }
    default:
        break;
    }
    if (!stack || stack->getopened() == 0) return fail(EE_PRINT_NOT_OPEN);

    // A printer that cannot start its job has said why in the result.
    if (!KSprinter || !KSprinter->openprinting()) return ES_NORMAL;
    if (printmode == PRINT_BREAK) {
        KSprinter->newpage();
    } else if (stack->printcards(*KSprinter, printmode, count, card, hasdestination ? &destination : nullptr,
                                 hassource ? &source : nullptr) != 0) {
        KSprinter->closeprinting(true);
        return fail(EE_PRINT_FAILED);
    }
    // A job that could not be printed has said why in the result.
    KSprinter->closeprinting(false);
    return ES_NORMAL;
}

KSStatement* ksnewprintcommand(int32_t id) { return id == CMD_PRINT ? new KSPrint() : nullptr; }

/*
 * Converts a date or time value from one form to another. The parse decides whether the value is a
 * container or a plain expression and reads the form lists into two codes each, CF_NONE marking an
 * unused one. Execution evaluates the value into a copy of the context, lets ksdateconvert rewrite
 * it there, and then stores it back into the container, or into "it" for an expression.
 */
#include "commands/convertcmd.h"

#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

KSConvert::~KSConvert() {
    delete container;
    delete source;
    delete it;
}

KSReaderStatus KSConvert::parseforms(KSScriptReader& sp, uint32_t& first, uint32_t& second) {
    first = second = CF_NONE;
    uint32_t offset = 0;
    for (;;) {
        // A form is expected here.
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_ERROR) return PS_ERROR;
        if (st != PS_NORMAL) return ksparseerror(sp, PE_CONVERT_END);
        const KSToken* te = nullptr;
        if (type == CC_WORD && sp.lookup(KT_FACTOR, te) == PS_NORMAL && te->type == TT_BINOP && te->which == O_AND)
            return ksparseerror(sp, PE_CONVERT_AND);
        if (type != CC_WORD || sp.lookup(KT_CONVERT, te) != PS_NORMAL) return ksparseerror(sp, PE_CONVERT_FORM);
        uint32_t w = te->which;
        // The modifier is parked in the slot of the form it belongs to. In "short date and long
        // time", "short" waits in first until "date" completes it, then "long" finds first taken
        // and waits in second.
        if (w >= CF_SHORT && w <= CF_INTERNET) {
            // A modifier waits for its base word.
            (first == CF_NONE ? first : second) = w;
            continue;
        }
        // The offset is not reset by "and", so "english date and time" applies it to both forms.
        if (w == CF_ENGLISH || w == CF_SYSTEM) {
            offset = w;
            continue;
        }
        // These two end the list at once; no "and" is looked for after them.
        if (w == CF_SECONDS || w == CF_DATEITEMS) {
            first = w;
            return PS_NORMAL;
        }
        // date or time: the form is complete.
        auto modified = [&](uint32_t m) { return w + offset + (m >= CF_SHORT && m <= CF_INTERNET ? m : 1); };
        // A value below CF_SECONDS is still a parked modifier or CF_NONE, so first is not complete
        // yet. This relies on the numeric order of the CF_ constants.
        if (first < CF_SECONDS) first = modified(first);
        else second = modified(second);
        st = sp.skiptoken(KT_FACTOR, TT_BINOP, O_AND);
        if (st == PS_ERROR) return PS_ERROR;
        if (st != PS_NORMAL) return PS_NORMAL;
    }
}

KSReaderStatus KSConvert::parse(KSScriptReader& sp) {
    initpoint(sp);
    // A container when one parses, else an expression whose result goes
    // into "it".
    KSReaderPosition start = sp.getposition();
    container = new KSChunk(true);
    // Errors are locked because a failed container is no mistake yet: the same words are read
    // again as an expression.
    KSerrorlock++;
    KSReaderStatus st = container->parse(sp, false);
    KSerrorlock--;
    // A destination parse that stops at once (at "to") names nothing.
    bool named = container->destvar || container->source || container->url || container->hasobjectparts() ||
                 container->hastextparts() || container->desttype >= CD_ME;
    if (st != PS_NORMAL || !named) {
        sp.setposition(start);
        delete container;
        container = nullptr;
        if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_CONVERT_CONTAINER);
        getit(sp, it);
    }
    if (sp.skiptoken(KT_FACTOR, TT_FROM) == PS_NORMAL && parseforms(sp, from1, from2) != PS_NORMAL) return PS_ERROR;
    st = sp.skiptoken(KT_FACTOR, TT_TO);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_CONVERT_TO);
    return parseforms(sp, to1, to2);
}

KSExecStatus KSConvert::exec(KSExecContext& ep) {
    if (KSresultvar) KSresultvar->clear();
    KSExecContext ctx(ep);
    if ((container ? container->eval(ctx) : source->eval(ctx)) != ES_NORMAL) {
        KSeerror->addpos(EE_CONVERT_CONTAINER, line, column);
        return ES_ERROR;
    }
    if (!ksdateconvert(ctx, from1, from2, to1, to2)) {
        // No date: the container keeps its value.
        if (KSresultvar) KSresultvar->copytext(KSString("invalid date"));
        return ES_NORMAL;
    }
    // The null container left by the parse is what sends the value to "it".
    KSExecStatus st = container ? container->set(ctx, PT_INTO) : it ? it->set(ctx) : ES_ERROR;
    if (st != ES_NORMAL) {
        KSeerror->add(EE_CONVERT_STORE, line, column, ctx.gettext());
        return ES_ERROR;
    }
    return ES_NORMAL;
}

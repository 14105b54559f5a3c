/*
 * Runs the commands that save stacks, go to cards, remember cards and open stacks in a given
 * window mode. ksnewstackcommand turns a command id into a statement, and the words that name a
 * mode all become a KSSubwindow. For go, parse sorts the destination into card, background and
 * stack references, and exec resolves the stack first, then the background, then the card, before
 * it settles the window and opens the target. The statements share the default stack, the result
 * variable and the tracing switch, which is turned off while a stack opens and put back
 * afterwards. A destination that go cannot find is told in the result variable with a normal
 * status, while a failed evaluation is an error.
 */
#include "commands/stackcmds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/control.h"
#include "object/cardlist.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/screen.h"
#include "script/functioncall.h"
#include "script/debug.h"
#include "script/rectangles.h"
#include "commands/filecmds.h"
#include "object/stream.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

// The stack a chunk names. Without the object layer's resolution, a chunk
// made of stack parts only is resolved here: "this stack", stack "name or
// path" and a substack of it by name.
KSObject* resolvestack(KSChunk* chunk, KSExecContext& ep) {
    KSObject* object = nullptr;
    uint32_t partid = 0;
    // When the object layer has installed its lookup, that one decides alone and the code below is
    // not reached.
    if (KSchunkobjects.getobj) return chunk->getobj(ep, object, partid, true) ? object : nullptr;
    if (!chunk->stack || chunk->background || chunk->card || chunk->group || chunk->object ||
        chunk->hastextparts() || chunk->desttype != CD_PLAIN)
        return nullptr;
    KSStack* found = nullptr;
    // The list runs from the outer stack inwards: the first part gives a main stack, and a
    // following part is looked up as a substack of what was found so far. "this" is accepted only
    // while nothing has been found.
    for (KSChunkRef* part = chunk->stack; part; part = part->next) {
        if (part->kind == CT_THIS && !found) {
            found = KSdefaultstack;
            continue;
        }
        if (part->kind != CT_EXPRESSION || !part->start) return nullptr;
        KSExecContext ctx(ep);
        if (part->start->eval(ctx) != ES_NORMAL) return nullptr;
        found = found ? found->findsubstackname(ctx.gettext()) : ksfindstack(ctx.gettext());
        if (!found) return nullptr;
    }
    return found;
}

}  // namespace

// ---- save --------------------------------------------------------------------------------

KSSave::~KSSave() {
    delete target;
    delete filename;
}

KSReaderStatus KSSave::parse(KSScriptReader& sp) {
    initpoint(sp);
    target = new KSChunk(false);
    if (target->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_SAVE_STACK);
    // The file name is optional; without "as" the pointer stays null and exec does not evaluate
    // anything for it.
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AS) == PS_NORMAL)
        if (ksparseexpression(sp, false, true, filename) != PS_NORMAL) return ksparseerror(sp, PE_SAVE_FILENAME);
    return PS_NORMAL;
}

KSExecStatus KSSave::exec(KSExecContext& ep) {
    // Emptied before the first check, so that a script does not read the result of an earlier
    // command after this one fails.
    KSresultvar->clear();
    // Tested before the target and the name are evaluated, so a refused save runs none of their
    // expressions.
    if (KSnofiles) {
        KSeerror->addpos(EE_SAVE_NO_FILES, line, column);
        return ES_ERROR;
    }
    KSObject* object = resolvestack(target, ep);
    if (!object) {
        KSeerror->addpos(EE_SAVE_NO_STACK, line, column);
        return ES_ERROR;
    }
    if (object->gettype() != OT_STACK) {
        KSeerror->addpos(EE_SAVE_NOT_STACK, line, column);
        return ES_ERROR;
    }
    std::string name;
    if (filename) {
        KSExecContext ctx(ep);
        if (filename->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_SAVE_FILENAME, line, column);
            return ES_ERROR;
        }
        // Copied into a string, because ctx and the text it holds end with this block while the
        // name is used after it.
        name = ctx.gettext().str();
    }
    static_cast<KSStack*>(object)->savestack(KSString(name));
    return ES_NORMAL;
}

// ---- go ----------------------------------------------------------------------------------

namespace {

// The commands that name a window mode, after "as" and as statements.
struct ModeWord {
    int32_t command;
    uint32_t mode;
};
// This table serves two callers through kswindowmodeofcommand: it decides which words go accepts
// after "as" and which command ids become a KSSubwindow. A new row therefore adds both.
constexpr ModeWord MODE_WORDS[] = {
    {CMD_TOPLEVEL, WM_TOPLEVEL}, {CMD_MODELESS, WM_MODELESS}, {CMD_PALETTE, WM_PALETTE},
    {CMD_MODAL, WM_MODAL},       {CMD_SHEET, WM_SHEET},       {CMD_PULLDOWN, WM_PULLDOWN},
    {CMD_POPUP, WM_POPUP},       {CMD_OPTION, WM_OPTION},     {CMD_DRAWER, WM_DRAWER},
};

// The highest mode a number after "as" may name.
constexpr uint32_t MAX_AS_MODE = 15;

// Whether the statement ends here: a line end, the end of the text or an
// "else". The reader stays where it was.
bool atstatementend(KSScriptReader& sp) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    const KSToken* te = nullptr;
    // A reader error counts as an end too, so callers stop reading. The keyword is looked up only
    // after a normal token, because type is not meaningful otherwise.
    bool ended = st != PS_NORMAL ||
                 (type == CC_WORD && sp.lookup(KT_COMMAND, te) == PS_NORMAL && te->type == TT_ELSE);
    sp.setposition(pos);
    return ended;
}

// kind tells how the thing is found (by expression, by id, by an ordinal or by a word of go), and
// type tells whether it is a card, a background or a stack. The caller owns the new reference and
// fills in its expression.
KSChunkRef* newref(uint32_t kind, uint32_t type) {
    auto* r = new KSChunkRef();
    r->kind = int32_t(kind);
    r->type = int32_t(type);
    return r;
}

// The text a reference's expression gives; false when it does not evaluate.
bool evalref(const KSChunkRef* ref, KSExecContext& out) {
    return ref->start && ref->start->eval(out) == ES_NORMAL;
}

// A count of entries to move through the recent cards, kept within what a
// move can take.
int16_t clampcount(double n) {
    // Has to come first: a NaN fails both range tests below and would reach the conversion, which
    // is undefined for it.
    if (std::isnan(n)) return 0;
    n = std::round(n);
    if (n > 32767) return 32767;
    // The lower limit is -32767 so that "back" can negate the count: -40000 becomes -32767, whose
    // negative still fits 16 bits, while that of -32768 would not.
    if (n < -32767) return -32767;
    return int16_t(n);
}

// Every stack the dispatcher holds, with its substacks, whose window has
// that id on the screen: only windows the engine made.
KSStack* stackofwindowid(uint32_t id) {
    // An id of 0 is refused at once, as no window is to be found by it.
    if (!KSscreen || !KSdispatcher || !KSdispatcher->getstacks() || id == 0) return nullptr;
    KSStack* head = KSdispatcher->getstacks();
    KSStack* s = head;
    // The stacks form a ring, so the walk ends on coming back to its head and has to test after
    // the step. The substacks form a ring of their own and are walked in the same way.
    do {
        if (s->getwindow() && KSscreen->getwindowid(s->getwindow()) == id) return s;
        if (KSStack* subs = s->getsubstacks()) {
            KSStack* sub = subs;
            do {
                if (sub->getwindow() && KSscreen->getwindowid(sub->getwindow()) == id) return sub;
                sub = sub->nextof<KSStack>();
            } while (sub != subs);
        }
        s = s->nextof<KSStack>();
    } while (s != head);
    return nullptr;
}

// Card navigation limited to a background or to marked cards lasts one go.
struct NavigationFilters {
    // exec returns from many places while a filter may be set. The destructor takes the filters
    // off on each of those ways out, and clear forgets the stack, so calling it early and again at
    // the end does no harm.
    KSStack* stack = nullptr;
    ~NavigationFilters() { clear(); }
    void clear() {
        if (!stack) return;
        stack->clearmarkedonly();
        stack->clearbackgroundfilter();
        stack = nullptr;
    }
};

}  // namespace

uint32_t kswindowmodeofcommand(int32_t id) {
    for (const ModeWord& w : MODE_WORDS)
        if (w.command == id) return w.mode;
    // 0 means that the id names no window mode, so the table must not hold a row with mode 0.
    return 0;
}

// Without an "as" the mode is left open, and exec may choose it from the target's style.
KSGo::KSGo() : mode(WM_BY_STYLE) {}

KSGo::~KSGo() {
    delete background;
    while (stack) {
        // Read before the delete, as the link is gone with the reference that holds it. Card and
        // background are single references and need no loop.
        KSChunkRef* n = stack->next;
        delete stack;
        stack = n;
    }
    delete card;
    delete window;
}

// Reads what follows "in". It leaves thiswindow set, or an expression in window, or neither when
// the words ask for no particular window.
KSReaderStatus KSGo::parsein(KSScriptReader& sp) {
    sp.skiptoken(KT_FACTOR, TT_THE);
    if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_THIS) == PS_NORMAL) {
        // "in this window"
        thiswindow = true;
        if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK) != PS_NORMAL) return ksparseerror(sp, PE_GO_WINDOW);
        return PS_NORMAL;
    }
    if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK) != PS_NORMAL) {
        // "in a new window" and the like change nothing.
        for (const char* w : {"a", "new", "window", "without", "dialog"}) sp.skipword(w);
        return PS_NORMAL;
    }
    sp.skiptoken(KT_FACTOR, TT_OF);
    if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_THIS) == PS_NORMAL) {
        thiswindow = true;
        sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK);
        return PS_NORMAL;
    }
    // Allows the stack word once more after "of", before the name or number of the stack whose
    // window is taken.
    sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK);
    if (ksparseexpression(sp, false, true, window) != PS_NORMAL) return ksparseerror(sp, PE_GO_WINDOW);
    return PS_NORMAL;
}

// Reads the mode after "as", either as a word of MODE_WORDS or as a number.
KSReaderStatus KSGo::parseas(KSScriptReader& sp) {
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_GO_AS);
    const KSToken* te = nullptr;
    if (type == CC_WORD && sp.lookup(KT_COMMAND, te) == PS_NORMAL) {
        // A word of another type, or a command that is no window mode, gives 0 and is reported
        // below.
        mode = te->type == TT_COMMAND ? kswindowmodeofcommand(int32_t(te->which)) : 0;
        if (mode == 0) return ksparseerror(sp, PE_GO_AS);
        return PS_NORMAL;
    }
    double n;
    // The number must be whole and from 1 to 15: 2.5 fails the comparison with its floor, and 16
    // is above the limit. The conversion that follows is therefore exact.
    if (type == CC_NUMBER && ksstringtonumber(sp.gettoken(), n) && n >= 1 && n <= MAX_AS_MODE &&
        n == std::floor(n)) {
        mode = uint32_t(n);
        return PS_NORMAL;
    }
    return ksparseerror(sp, PE_GO_AS);
}

// Handles one token a round. given, expected and ordinal record how complete the destination is,
// and the check after the loop rejects a statement that stops halfway, such as one that ends in
// "of".
KSReaderStatus KSGo::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skipword("invisible")) visible = false;
    uint32_t ordinal = 0;                // an ordinal waiting for its object word
    KSReaderPosition ordinalpos{};       // where that ordinal stood
    uint32_t lastlevel = 0;              // the object word read last
    bool given = false;                  // a destination has been given
    bool expected = true;                // a destination may stand here
    bool stackvalue = false;             // a value named a stack
    for (;;) {
        if (atstatementend(sp)) break;
        // The token's start is kept, because much of what is read here must be handed back, either
        // to the expression parser or to whatever follows the statement.
        KSReaderPosition pos = sp.getposition();
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st == PS_ERROR) return PS_ERROR;
        const KSToken* te = nullptr;
        bool keyword = type == CC_WORD && sp.lookup(KT_FACTOR, te) == PS_NORMAL;
        // The words of go are tried only when the token is no factor keyword, so a word in both
        // tables counts as the keyword.
        if (!keyword && type == CC_WORD && sp.lookup(KT_GO, te) == PS_NORMAL) {
            // A direction word ends the statement.
            if (te->which == GO_HOME || te->which == GO_HELP) {
                // Home and help are held as a stack reference whose kind is the word itself; exec
                // tells them apart by that kind and evaluates no expression.
                KSChunkRef* r = newref(te->which, CT_STACK);
                r->next = stack;
                stack = r;
                given = true;
                expected = false;
                break;
            }
            delete card;
            card = newref(te->which, CT_CARD);
            // These two go to an end of the recent cards, so the word for card may follow but a
            // count may not.
            if (te->which == GO_START || te->which == GO_FINISH) {
                sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_CARD);
            } else if (!atstatementend(sp)) {
                // An optional count: the reader goes back when none parses.
                KSReaderPosition before = sp.getposition();
                // Whether a count follows is found out by trying. The lock covers that attempt,
                // and it is lowered whether the attempt succeeds or fails.
                KSerrorlock++;
                if (ksparseexpression(sp, false, true, card->start) != PS_NORMAL) {
                    delete card->start;
                    // A null expression is what exec takes as a count of 1, so a half-parsed one
                    // must not stay behind.
                    card->start = nullptr;
                    sp.setposition(before);
                }
                KSerrorlock--;
            }
            ordinal = 0;
            given = true;
            expected = false;
            break;
        }
        if (keyword) {
            switch (te->type) {
            case TT_THE:
                continue;
            case TT_TO:
                if (te->which == PT_TO) continue;
                break;
            case TT_OF:
                // After "of" another part has to follow. If the statement ends first, expected is
                // still true and the final check fails.
                expected = true;
                continue;
            case TT_CLASS:
                if (te->which != CT_MARKED) return ksparseerror(sp, PE_GO_SECOND);
                marked = true;
                continue;
            case TT_IN:
                if (parsein(sp) != PS_NORMAL) return PS_ERROR;
                // Leaves both the switch and the loop, since a window or mode clause ends the
                // statement.
                goto ended;
            case TT_PREP:
                if (te->which == PT_AS) {
                    if (parseas(sp) != PS_NORMAL) return PS_ERROR;
                    goto ended;
                }
                // A preposition right at the start, with no destination and no ordinal before it,
                // cannot belong to an enclosing construct either.
                if (!given && !ordinal) return ksparseerror(sp, PE_GO_PREPOSITION);
                sp.setposition(pos);  // the caller's preposition
                goto ended;
            case TT_CHUNK: {
                uint32_t id = te->which;
                if (id >= CT_RECENT && id <= CT_ANY) {
                    // An ordinal cannot be used until the next word tells what it counts, so it is
                    // only noted along with its position.
                    ordinal = id;
                    ordinalpos = pos;
                    continue;
                }
                if (id == CT_FIELD || id == CT_URL || (id >= CT_LINE && id <= CT_CHARACTER)) {
                    // A text chunk or field whose value names a card.
                    if (card) return ksparseerror(sp, PE_GO_SECOND);
                    // In "first word of field 1" the ordinal belongs to the text chunk. The reader
                    // goes back to "first", so the expression parser gets the whole chunk, and the
                    // waiting ordinal is dropped.
                    sp.setposition(ordinal ? ordinalpos : pos);
                    ordinal = 0;
                    card = newref(CT_EXPRESSION, CT_CARD);
                    if (ksparseexpression(sp, false, true, card->start) != PS_NORMAL)
                        return ksparseerror(sp, PE_GO_DESTINATION);
                    given = true;
                    expected = false;
                    goto ended;
                }
                if (id != CT_CARD && id != CT_BACKGROUND && id != CT_STACK)
                    return ksparseerror(sp, PE_GO_OBJECT);
                // Innermost first: a card, then its background, then stacks.
                if (lastlevel && (id > lastlevel || (id == lastlevel && id != CT_STACK)))
                    return ksparseerror(sp, PE_GO_ORDER);
                // A bare value has already named the stack, and a further stack word after it is
                // refused.
                if (id == CT_STACK && stackvalue) return ksparseerror(sp, PE_GO_ORDER);
                KSChunkRef* r = newref(ordinal ? ordinal : CT_EXPRESSION, id);
                if (id == CT_STACK) {
                    // New stacks go to the front. Reading stack "a" of stack "b" puts a in first
                    // and then b before it, so exec finds the outer stack b at the head and a as
                    // its substack.
                    r->next = stack;
                    stack = r;
                } else {
                    delete (id == CT_CARD ? card : background);
                    (id == CT_CARD ? card : background) = r;
                }
                // An ordinal needs no expression. Otherwise a name or number is read, and "id"
                // before it changes the kind from CT_EXPRESSION to CT_ID.
                if (!ordinal) {
                    if (sp.skipword("id")) r->kind = CT_ID;
                    if (ksparseexpression(sp, true, false, r->start) != PS_NORMAL)
                        return ksparseerror(sp, PE_GO_DESTINATION);
                }
                ordinal = 0;
                lastlevel = id;
                given = true;
                expected = false;
                continue;
            }
            default:
                break;
            }
        }
        // A value: a name, literal or number names a stack; an expression
        // that starts with another keyword names a card.
        if (!expected) {
            // A destination is complete and no "of" has asked for more, so this token belongs to
            // what follows the statement.
            sp.setposition(pos);
            break;
        }
        sp.setposition(pos);
        // An expression that begins with a keyword is evaluated as a card. It has to be the whole
        // destination, so it is refused after any other part.
        if (keyword) {
            if (card || given) return ksparseerror(sp, PE_GO_SECOND);
            card = newref(CT_EXPRESSION, CT_CARD);
            if (ksparseexpression(sp, false, true, card->start) != PS_NORMAL)
                return ksparseerror(sp, PE_GO_DESTINATION);
            given = true;
            expected = false;
            ordinal = 0;
            break;
        }
        if (stackvalue) return ksparseerror(sp, PE_GO_SECOND);
        KSChunkRef* r = newref(CT_EXPRESSION, CT_STACK);
        // Put at the head like a stack named by its word, so in a destination such as card 3 of
        // "notes" the value gives the stack.
        r->next = stack;
        stack = r;
        if (ksparseexpression(sp, false, true, r->start) != PS_NORMAL) return ksparseerror(sp, PE_GO_DESTINATION);
        stackvalue = true;
        lastlevel = CT_STACK;
        given = true;
        expected = false;
    }
ended:
    // Three endings come here: a complete destination passes, a lone ordinal such as "next"
    // becomes a card reference, and the rest is an error. "card 1 of" has no ordinal and expected
    // still true, so it fails.
    if (ordinal || !given || expected) {
        // An ordinal with no object word names a card.
        if (!ordinal || card) return ksparseerror(sp, PE_GO_END);
        card = newref(ordinal, CT_CARD);
    }
    return PS_NORMAL;
}

// Turns a value into a stack by several attempts in a fixed order: stack-file data, then an id or
// name, then a full object reference. When the reference names a card, that card comes back in
// found and its stack is returned.
KSStack* KSGo::findstack(KSExecContext& ep, uint32_t kind, KSCard*& found) {
    KSresultvar->clear();
    found = nullptr;
    KSString v = ep.gettext();
    bool header = false;
    // The bound lets each comparison cover 11 characters without reading past the end, and a value
    // shorter than that is not compared at all.
    for (uint32_t i = 0; !header && i + 11 <= v.length; i++)
        header = kscomparenocase(v.ptr + i, "# kestrune ", 11) == 0;
    if (header || (v.length > 8 && std::memcmp(v.ptr, "WINT", 4) == 0)) {
        // Stack-file data held in the value.
        std::string data(v.view());
        // The stream is opened on the local copy, so it has to be closed before that copy goes out
        // of scope.
        KSStream* s = KSStream::fakeopen(KSString(data));
        KSStack* out = nullptr;
        KSLoadStatus r = KSdispatcher ? KSdispatcher->readfile(KSString(), KSString(), *s, out) : LOAD_FAILED;
        KSStream::close(s);
        if (r == LOAD_DONE && out) return out;
        // Filled only when reading has left no more exact message of its own.
        if (KSresultvar->value.isempty()) KSresultvar->copytext(KSString("can't build stack from string"));
        return nullptr;
    }
    // exec passes CT_STACK after a card was not found. Only stack-file data counts then, so that a
    // mistyped card name is not taken for the name of a stack.
    if (kind == CT_STACK) return nullptr;
    KSStack* from = KSdefaultstack;
    if (kind == CT_ID) {
        double n;
        if (ksstringtonumber(v, n) && from) {
            // Held within 0 to 65535, so 70000 looks for 65535 and -3 for 0. When no stack has
            // that id, the value is still tried as an object reference below.
            n = std::round(n);
            if (KSStack* s = from->getstackaltid(n < 0 ? 0 : n > 65535 ? 65535 : uint32_t(n))) return s;
        }
    } else if (KSStack* s = from ? from->findstackname(v) : ksfindstack(v)) {
        return s;
    }
    // An object reference: a stack, or a card and its stack.
    std::string text(v.view());
    // The value may be no reference at all, and that is no error to report. The lock has to cover
    // both the parse and the lookup.
    KSerrorlock++;
    KSScriptReader sp(KSString(text), ep.object, nullptr);
    sp.setliteralnames(true);
    auto* chunk = new KSChunk(false);
    KSObject* o = nullptr;
    uint32_t partid = 0;
    bool ok = chunk->parse(sp, false) == PS_NORMAL;
    if (ok) {
        KSCharClass type;
        // The whole value has to be used up: text left over after a valid reference makes it fail.
        ok = sp.skipeol(type) == PS_EOF && chunk->getobj(ep, o, partid, true) && o;
    }
    // The chunk was only a means to find the object, which is still used below.
    delete chunk;
    KSerrorlock--;
    if (ok && o->gettype() == OT_STACK) return static_cast<KSStack*>(o);
    if (ok && o->gettype() == OT_CARD) {
        found = static_cast<KSCard*>(o);
        return o->getstack();
    }
    // An object of another type leaves the result empty here, and exec then fills in its own
    // message.
    if (!ok && KSresultvar->value.isempty()) KSresultvar->copytext(KSString("no such card"));
    return nullptr;
}

bool KSGo::findwindowstack(KSExecContext& ep, KSStack*& old) {
    old = nullptr;
    if (thiswindow) {
        old = KSdefaultstack;
    } else {
        KSExecContext ctx(ep);
        if (!window || window->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_GO_WINDOW, line, column);
            return false;
        }
        // A number names a window only when the engine made it; anything
        // else is the name of a stack.
        double n;
        KSString text = ctx.gettext();
        // The range is tested before the conversion to 32 bits, which would be undefined outside
        // it.
        if (ksstringtonumber(text, n) && n >= 1 && n <= 4294967295.0)
            old = stackofwindowid(uint32_t(std::round(n)));
        // Also reached when a number matched no window, so a stack whose name is a number can
        // still be found.
        if (!old) {
            KSStack* from = ep.object ? ep.object->getstack() : KSdefaultstack;
            old = from ? from->findstackname(text) : ksfindstack(text);
        }
    }
    // A mode of 0 is a stack that is not open and has no window to give, and the windows of modal
    // stacks and sheets may not be taken over.
    if (!old || old->getmode() == 0 || old->getmode() == WM_MODAL || old->getmode() == WM_SHEET) {
        KSeerror->addpos(EE_GO_WINDOW, line, column);
        return false;
    }
    return true;
}

// The status of a card change or stack opening that failed. Its message's
// error was reported where the message failed unless a try waits for it:
// still on the list, the statement fails with it (and the try catches it);
// reported and cleared already, the handlers stop as after "exit to top",
// so that the error is reported once.
static KSExecStatus failedchange() {
    if (!KSeerror->isempty() || KSerrorlock != 0) return ES_ERROR;
    KSexittotop = true;
    return ES_NORMAL;
}

// Does the work in stages: find the stack, the background and the card, settle mode and window,
// then open. The statement can still be given up cheaply before the window stage; from there on
// windows may close or change hands.
KSExecStatus KSGo::exec(KSExecContext& ep) {
    KSresultvar->clear();
    // The ending for a destination that does not exist: the script goes on and can read the reason
    // from the result. A message already put there, for example by findstack, is kept.
    auto failed = [] {
        if (KSresultvar->value.isempty()) KSresultvar->copytext(KSString("No such card"));
        return ES_NORMAL;
    };
    // A new window is placed over the stack of the running object when it
    // is open, else over the top stack.
    KSStack* own = ep.object ? ep.object->getstack() : nullptr;
    KSStack* over = own && own->getmode() != 0 ? own : KStopstack ? KStopstack : own;

    KSStack* target = nullptr;
    KSCard* dest = nullptr;
    if (stack) {
        switch (uint32_t(stack->kind)) {
        case GO_HOME:
            target = KSdispatcher ? KSdispatcher->gethome() : nullptr;
            if (target && KSdefaultstack && target != KSdefaultstack) {
                // Copied first, because closing may change the default stack, and the check
                // whether to destroy it must still reach the stack that was left.
                KSStack* left = KSdefaultstack;
                left->close();
                left->checkdestroy();
            }
            break;
        case GO_HELP:
            target = KSdefaultstack ? KSdefaultstack->findstackname(KSString("Help")) : ksfindstack(KSString("Help"));
            break;
        case CT_THIS:
            target = KSdefaultstack;
            break;
        case CT_ID:
        case CT_EXPRESSION: {
            KSExecContext ctx(ep);
            if (!evalref(stack, ctx)) {
                KSeerror->addpos(EE_GO_STACK, line, column);
                return ES_ERROR;
            }
            target = findstack(ctx, uint32_t(stack->kind), dest);
            break;
        }
        default:
            return failed();
        }
        // The second stack reference is a substack of the first.
        if (KSChunkRef* sub = stack->next) {
            KSExecContext ctx(ep);
            // Evaluated even when the main stack was not found, so an error in the expression is
            // reported before the missing stack.
            if ((sub->kind != CT_ID && sub->kind != CT_EXPRESSION) || !evalref(sub, ctx)) {
                KSeerror->addpos(EE_CHUNK_STACK, line, column);
                return ES_ERROR;
            }
            if (target) {
                if (sub->kind == CT_ID) {
                    double n;
                    if (!ctx.str2num()) n = 0;
                    else n = std::round(ctx.value.number());
                    target = target->findstackaltid(n < 0 ? 0 : n > 65535 ? 65535 : uint32_t(n));
                } else {
                    target = target->findsubstackname(ctx.gettext());
                }
                // A card found together with the main stack is not a card of the substack, so it
                // must not stay the destination.
                dest = nullptr;
            }
        }
        if (!target) return failed();
    } else {
        if (!card && !background) {
            KSeerror->addpos(EE_GO_NOTHING, line, column);
            return ES_ERROR;
        }
        target = KSdefaultstack;
        if (!target) return failed();
    }

    // The plain case: at the rectangle of the stack it opens over, or at its own. The menu modes
    // and a window that is taken over replace this below.
    KSRectangle placement = over ? over->getrect() : target->getrect();
    if (mode == WM_PULLDOWN || mode == WM_POPUP || mode == WM_OPTION) {
        KSObject* o = ep.object;
        // Menus hang from a button, so the running object must be one and must be able to grab the
        // pointer for the target.
        if (!o || o->gettype() != OT_BUTTON || !o->grabpointer(target)) {
            KSeerror->addpos(EE_GO_MENU, line, column);
            return ES_ERROR;
        }
        KSStack* s = o->getstack();
        // The button's rectangle is relative to its stack, so it is shifted by the stack's
        // position and scroll.
        placement = s ? kstowindowrect(s->getrect().x, s->getrect().y, s->getscroll(), o->getrect()) : o->getrect();
    }

    // Ends any editing in the target before its card changes.
    target->stopedit();
    NavigationFilters filters;
    // From here on each return takes the filters off the target again.
    filters.stack = target;
    KSObject* group = nullptr;
    if (background) {
        KSExecContext ctx(ep);
        // An ordinal reference carries no expression, and evaluating it would fail, so it is
        // looked up by its kind alone.
        bool ordinal = background->kind != CT_ID && background->kind != CT_EXPRESSION;
        if (!ordinal && !evalref(background, ctx)) {
            KSeerror->addpos(EE_GO_BACKGROUND, line, column);
            return ES_ERROR;
        }
        group = target->getbackgroundbyordinal(uint32_t(background->kind), ordinal ? KSString() : ctx.gettext());
        // With the filter set, a following ordinal counts cards of this background: its second
        // card need not be the stack's second. A background that is not found sets no filter.
        if (group) target->setbackgroundfilter(group);
    }

    if (card) {
        switch (uint32_t(card->kind)) {
        case GO_BACK:
        case GO_FORTH: {
            double n = 1;
            if (card->start) {
                KSExecContext ctx(ep);
                if (card->start->eval(ctx) != ES_NORMAL || !ctx.str2num()) return failed();
                n = ctx.value.number();
            }
            // The recent cards are a list of their own, so the restrictions on the target are
            // lifted before moving through it.
            filters.clear();
            int16_t count = clampcount(n);
            // "back" is a negative move: back 3 calls gorel with -3, and a negative count after
            // "back" goes forward.
            KSrecent->gorel(card->kind == GO_BACK ? int16_t(-count) : count);
            return ES_NORMAL;
        }
        case GO_START:
        case GO_FINISH:
            filters.clear();
            KSrecent->gomove(card->kind == GO_START);
            return ES_NORMAL;
        case CT_RECENT:
            filters.clear();
            KSrecent->gorel(-1);
            return ES_NORMAL;
        case CT_ID:
        case CT_EXPRESSION: {
            KSExecContext ctx(ep);
            if (!evalref(card, ctx)) return failed();
            // Has to be set before the lookup, so that a number counts marked cards only.
            if (marked) target->setmarkedonly();
            dest = target->getcardbyordinal(uint32_t(card->kind), ctx.gettext());
            if (!dest) {
                // No such card: the value may hold a whole stack file.
                filters.clear();
                KSCard* none = nullptr;
                // filters has already let go of the old target, so replacing the pointer here
                // leaves no filter behind on it.
                target = findstack(ctx, CT_STACK, none);
                if (!target) return failed();
                dest = target->getcurcard();
            }
            break;
        }
        default:
            // The remaining kinds are the ordinals, which getcardbyordinal resolves without any
            // text.
            if (card->kind >= int32_t(CT_THIS) && card->kind <= int32_t(CT_ANY)) {
                if (marked) target->setmarkedonly();
                dest = target->getcardbyordinal(uint32_t(card->kind), KSString());
                break;
            }
            std::fprintf(stderr, "Go: ERROR no card type %d\n", card->kind);
            return ES_NORMAL;
        }
    } else if (!dest) {
        dest = target->getcurcard();
        // Going to a background lands on its first card unless the current
        // card shows it.
        if (group && dest && !target->cardholds(dest->getid(), group->getid()))
            dest = target->getcardbyordinal(CT_FIRST, KSString());
    }
    // Lifted before the target is opened, so that handlers run by the opening see the whole stack.
    filters.clear();
    if (!dest) return failed();

    // A style other than 0 gives the mode by adding 2, so style 2 opens in mode 4. This is done
    // only when no mode was named and no window is to be reused.
    uint32_t openmode = mode;
    if (openmode == WM_BY_STYLE && target->getstyle() != 0 && !window && !thiswindow)
        openmode = target->getstyle() + 2;

    KSStack* old = nullptr;
    // Measured before the target takes another window, since resizeStack has to report the size it
    // had until now.
    uint16_t oldwidth = target->getrect().width;
    uint16_t oldheight = target->getrect().height;
    if (window || thiswindow) {
        if (!findwindowstack(ep, old)) return ES_ERROR;
        // The target is in that window already, so nothing has to be taken over or closed
        // afterwards.
        if (old == target) {
            old = nullptr;
        } else {
            // The target gives up the window it has before it takes the other one.
            if (target->getmode() != 0) target->close();
            if (!target->takewindow(old)) {
                KSeerror->addpos(EE_GO_WINDOW, line, column);
                return ES_ERROR;
            }
            placement = target->getrect();
        }
    } else if (openmode != WM_BY_STYLE && openmode >= WM_MODELESS) {
        // Drops the whole lock depth at once, so even three nested locks end here, and lets the
        // stacks draw what was held back before the new window opens.
        KSlockscreen = 0;
        if (KSstacks) KSstacks->updateall(false);
    }

    bool oldtracing = KStracing;
    kssettracing(false);
    if (!visible) target->setflag(false, F_VISIBLE);
    bool pushed = KSndebugcontexts < 100;
    // The list holds at most 100 contexts. pushed records whether this one went in, so a full list
    // is not shortened later by an entry that was never added.
    if (pushed) KSdebugcontexts[KSndebugcontexts++] = &ep;
    // A card or stack message that fails ends the go once its work is
    // done: the handler stops there (or its try catches the failure).
    bool done = target->setcard(dest, true);
    // openrect is the left operand, so the stack is opened even when setcard failed, and done
    // keeps the failure of either.
    done = target->openrect(placement, openmode, nullptr, 0, 0) && done;
    if (old) {
        // The state is held during the message and cleared before the update of the card's area.
        target->setstate(true, CS_SETTINGUP);
        // The current card is fetched again after the message below, because the handler it runs
        // may have changed it.
        if (KSCard* c = target->getcurcard())
            c->message_with("resizeStack", double(c->getrect().width), double(c->getrect().height),
                            double(oldwidth), double(oldheight));
        target->setstate(false, CS_SETTINGUP);
        if (KSCard* c = target->getcurcard()) target->updaterect(c->getrect());
        // The old stack is closed without messages. The former value is put back instead of 0, as
        // the script may have locked messages itself.
        uint32_t oldlock = KSlockmessages;
        KSlockmessages = 1;
        old->close();
        KSlockmessages = oldlock;
    }
    if (pushed) KSndebugcontexts--;
    kssettracing(oldtracing);
    // Only a stack opened as a main window becomes the default stack; palettes, dialogs and menus
    // leave it alone.
    if (target->getmode() == WM_TOPLEVEL || target->getmode() == WM_TOPLEVEL_LOCKED) KSdefaultstack = target;
    if (KSmousestack) KSmousestack->resetcursor(false);
    return done ? ES_NORMAL : failedchange();
}

// ---- push and pop ---------------------------------------------------------------------

KSPush::~KSPush() { delete card; }

// Leaves card null for the forms that mean the current or the recent card, so that exec can tell
// them from a written reference.
KSReaderStatus KSPush::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_RECENT) == PS_NORMAL) {
        recent = true;
        sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_CARD);
        return PS_NORMAL;
    }
    if (atstatementend(sp)) return PS_NORMAL;
    // "push card" alone is the current card.
    KSReaderPosition pos = sp.getposition();
    if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_CARD) == PS_NORMAL && atstatementend(sp)) return PS_NORMAL;
    // The word for card may have been read as the start of a longer reference, so the chunk parser
    // begins again in front of it.
    sp.setposition(pos);
    card = new KSChunk(false);
    if (card->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_PUSH);
    return PS_NORMAL;
}

KSExecStatus KSPush::exec(KSExecContext& ep) {
    KSCard* c = nullptr;
    if (card) {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        // The lookup runs under the lock, and a failure is then reported once with this
        // statement's own error.
        KSerrorlock++;
        bool found = card->getobj(ep, o, partid, true) && o;
        KSerrorlock--;
        if (!found) {
            KSeerror->addpos(EE_PUSH_NO_OBJECT, line, column);
            return ES_ERROR;
        }
        // Checked before the cast, which holds for cards alone.
        if (o->gettype() != OT_CARD) {
            KSeerror->addpos(EE_PUSH_NOT_CARD, line, column);
            return ES_ERROR;
        }
        c = static_cast<KSCard*>(o);
    } else if (recent) {
        c = KSrecent->getrel(0);
    } else if (KSdefaultstack) {
        c = KSdefaultstack->getcurcard();
    }
    KScstack->pushcard(c);
    return ES_NORMAL;
}

KSPop::~KSPop() { delete dest; }

// Requires the word for card. Without more words the popped card is gone to; with a preposition
// its reference is stored instead.
KSReaderStatus KSPop::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_CARD) != PS_NORMAL) return ksparseerror(sp, PE_POP_CARD);
    if (atstatementend(sp)) return PS_NORMAL;
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return PS_ERROR;
    const KSToken* te = nullptr;
    // Of the prepositions, just the three that can store into a container are accepted.
    if (type != CC_WORD || sp.lookup(KT_FACTOR, te) != PS_NORMAL || te->type != TT_PREP ||
        (te->which != PT_INTO && te->which != PT_BEFORE && te->which != PT_AFTER))
        return ksparseerror(sp, PE_POP_PREP);
    prep = te->which;
    dest = new KSChunk(true);
    if (dest->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_POP_DEST);
    return PS_NORMAL;
}

KSExecStatus KSPop::exec(KSExecContext& ep) {
    KSCard* c = KScstack->popcard();
    // Popping with nothing to take does nothing and is no error.
    if (!c) return ES_NORMAL;
    KSStack* s = c->getstack();
    if (dest) {
        KSExecContext ctx(ep);
        // Stores the card's long id and stays where it is: with a destination, pop does not change
        // the card. The card has left the list even if storing fails.
        if (!c->getprop(0, P_ID + P_LONG, ctx, KSString(), false) || dest->set(ctx, prep) != ES_NORMAL) {
            KSeerror->addpos(EE_POP, line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (!s) return ES_NORMAL;
    // The popped card may lie in another stack, which is made the default before its card is set
    // and its messages run.
    KSdefaultstack = s;
    bool oldtracing = KStracing;
    kssettracing(false);
    bool done = s->setcard(c, false);
    // As in go, the opening comes first in the expression, so a failed card change does not skip
    // it.
    done = s->openrect(WM_BY_STYLE) && done;
    kssettracing(oldtracing);
    return done ? ES_NORMAL : failedchange();
}

// ---- window-mode commands ---------------------------------------------------------

namespace {

// Drawer edges and alignments, by the first letters of their words.
struct PlaceWord {
    const char* word;
    uint32_t code;
};
enum : uint32_t { DRAWER_ALIGN_LEFT = 1, DRAWER_ALIGN_CENTER = 3, DRAWER_ALIGN_RIGHT = 5, DRAWER_ALIGN_TOP = 6, DRAWER_ALIGN_BOTTOM = 10 };
constexpr PlaceWord DRAWER_EDGES[] = {
    {"right", EDGE_RIGHT}, {"left", EDGE_LEFT}, {"top", EDGE_TOP}, {"bottom", EDGE_BOTTOM}};
constexpr PlaceWord DRAWER_ALIGNMENTS[] = {
    {"right", DRAWER_ALIGN_RIGHT}, {"bottom", DRAWER_ALIGN_BOTTOM}, {"top", DRAWER_ALIGN_TOP}, {"left", DRAWER_ALIGN_LEFT}};

// Matches by the start of the text, without regard to case and after leading blanks, so " Left
// side" counts as left. The first matching row wins, and text that matches none gives otherwise.
uint32_t placecode(std::string_view text, const PlaceWord* words, size_t n, uint32_t otherwise) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    for (size_t i = 0; i < n; i++) {
        // The length is compared first, so the comparison does not read past the end of a shorter
        // text.
        size_t len = std::strlen(words[i].word);
        if (text.size() >= len && kscomparenocase(text.data(), words[i].word, len) == 0) return words[i].code;
    }
    return otherwise;
}

}  // namespace

KSSubwindow::~KSSubwindow() {
    delete target;
    delete parent;
    delete position;
    delete alignment;
}

// Reads the target, then its optional clauses in a fixed order: "at", "in" and "aligned". Whether
// they are used depends on the mode, which only exec looks at.
KSReaderStatus KSSubwindow::parse(KSScriptReader& sp) {
    initpoint(sp);
    target = new KSChunk(false);
    if (target->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_WINDOW_MODE);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AT) == PS_NORMAL)
        if (ksparseexpression(sp, false, true, position) != PS_NORMAL) return ksparseerror(sp, PE_WINDOW_MODE);
    if (sp.skiptoken(KT_FACTOR, TT_IN) == PS_NORMAL) {
        if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_THIS) == PS_NORMAL) {
            thisstack = true;
            sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK);
            return PS_NORMAL;
        }
        if (sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK) != PS_NORMAL) return ksparseerror(sp, PE_WINDOW_MODE);
        sp.skiptoken(KT_FACTOR, TT_OF);
        sp.skiptoken(KT_FACTOR, TT_CHUNK, CT_STACK);
        if (ksparseexpression(sp, false, true, parent) != PS_NORMAL) return ksparseerror(sp, PE_WINDOW_MODE);
    }
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_ALIGNED) == PS_NORMAL) {
        sp.skiptoken(KT_FACTOR, TT_TO, PT_TO);
        if (ksparseexpression(sp, false, true, alignment) != PS_NORMAL) return ksparseerror(sp, PE_WINDOW_MODE);
    }
    return PS_NORMAL;
}

// Turns the place of a drawer into codes. Unknown words give the defaults, and false is returned
// only when an expression does not evaluate.
bool KSSubwindow::drawerplace(KSExecContext& ep, uint32_t& edge, uint32_t& align) {
    edge = EDGE_NONE;
    align = DRAWER_ALIGN_CENTER;
    if (!position) return true;
    KSExecContext ctx(ep);
    if (position->eval(ctx) != ES_NORMAL) return false;
    std::string text(ctx.gettext().view());
    // A position such as "left,top" holds both parts: "left" is the edge and "top" the alignment.
    // Without a comma the whole text is the edge and the alignment is centered.
    size_t comma = text.find(',');
    std::string edgetext = text.substr(0, comma);
    std::string aligntext = comma == std::string::npos ? std::string() : text.substr(comma + 1);
    if (alignment) {
        KSExecContext actx(ep);
        if (alignment->eval(actx) != ES_NORMAL) return false;
        // A separate "aligned" clause wins over what stood after the comma.
        aligntext = std::string(actx.gettext().view());
    }
    edge = placecode(edgetext, DRAWER_EDGES, std::size(DRAWER_EDGES), EDGE_NONE);
    align = placecode(aligntext, DRAWER_ALIGNMENTS, std::size(DRAWER_ALIGNMENTS), DRAWER_ALIGN_CENTER);
    return true;
}

// Moves the engine's own idea of the mouse position. Callers test that position is set before
// calling, since it is used here without a check.
bool KSSubwindow::setmouse(KSExecContext& ep) {
    KSExecContext ctx(ep);
    int32_t x, y;
    if (position->eval(ctx) != ES_NORMAL || !ksstringtopoint(ctx.gettext(), x, y)) {
        KSeerror->addpos(EE_WINDOW_MODE, line, column);
        return false;
    }
    // The mouse position has 16 bits, so a far coordinate is held at the limit: 40000 becomes
    // 32767 instead of wrapping to a negative number.
    KSmousex = int16_t(std::clamp(x, -32768, 32767));
    KSmousey = int16_t(std::clamp(y, -32768, 32767));
    return true;
}

// Opens the menu of a button named as the target, for which exec has found no stack to open.
KSExecStatus KSSubwindow::openbutton(KSExecContext& ep, KSObject* button) {
    // Only a popup opens a button's menu, and only over a stack under the
    // pointer.
    if (mode != WM_POPUP || !KSmousestack) {
        KSExecContext ctx(ep);
        // The target is evaluated just for the text of the error; if that fails too, the value is
        // cleared so that no leftover is shown.
        if (target->eval(ctx) != ES_NORMAL) ctx.clear();
        KSeerror->add(EE_WINDOW_MODE_BUTTON, line, column, ctx.gettext());
        return ES_ERROR;
    }
    // Comes before the popup call, because the menu opens where the mouse is taken to be.
    if (position && !setmouse(ep)) return ES_ERROR;
    // The menu opens at the pointer and is tracked as a popup button's; the
    // object that took the press lets go of it, so that its release picks
    // from the menu.
    if (KSbuttonservices.popup) KSbuttonservices.popup(static_cast<KSControl*>(button));
    // The held button's state is turned into a number for mup: 4 gives 3, 2 gives 2, and other
    // values give 1. A press taken by this same button is left alone.
    if (KSbuttonstate && KStargetobject && KStargetobject != button)
        KStargetobject->mup(KSbuttonstate == 4 ? 3 : KSbuttonstate == 2 ? 2 : 1);
    return ES_NORMAL;
}

// Finds a stack or button, opens it by mode, and puts back tracing and the default stack. Cases
// that fail inside the switch set status and break, because a return there would skip that.
KSExecStatus KSSubwindow::exec(KSExecContext& ep) {
    KSresultvar->clear();
    KSObject* object = nullptr;
    uint32_t partid = 0;
    // A target that is no object reference is expected, as it may be a plain name. Objects of
    // other types are dropped as well and tried by their value below.
    KSerrorlock++;
    if (!target->getobj(ep, object, partid, true) ||
        (object && object->gettype() != OT_STACK && object->gettype() != OT_BUTTON))
        object = nullptr;
    KSerrorlock--;
    KSStack* own = ep.object ? ep.object->getstack() : KSdefaultstack;
    if (!object) {
        // Not a stack or button reference: the value names a stack.
        KSExecContext ctx(ep);
        if (target->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_WINDOW_MODE, line, column);
            return ES_ERROR;
        }
        object = own ? own->findstackname(ctx.gettext()) : ksfindstack(ctx.gettext());
    }
    if (!object) {
        // A missing stack is told in the result, and the script goes on.
        if (KSresultvar->value.isempty()) KSresultvar->copytext(KSString("can't find stack"));
        return ES_NORMAL;
    }
    if (object->gettype() == OT_BUTTON) return openbutton(ep, object);

    auto* stack = static_cast<KSStack*>(object);
    bool menu = mode == WM_PULLDOWN || mode == WM_POPUP || mode == WM_OPTION;
    // The cursor is handled only when it is not locked, there is a stack to show it for, and no
    // menu is opening.
    bool cursor = !menu && own && !KSlockcursor;
    if (cursor) ksupdatecursor(own, false);
    KSStack* olddefault = KSdefaultstack;
    bool oldtracing = KStracing;
    kssettracing(false);
    // These windows must be seen at once, so the whole screen lock is released, whatever its
    // depth.
    if (mode > WM_TOPLEVEL_LOCKED) KSlockscreen = 0;
    // Dialogs and palettes open over the default stack, or over the top
    // stack when the default stack is not open.
    KSStack* over = olddefault && olddefault->getmode() != 0 ? olddefault : KStopstack;
    KSExecStatus status = ES_NORMAL;
    switch (mode) {
    case WM_TOPLEVEL:
    case WM_MODELESS:
    case WM_PALETTE:
    case WM_MODAL:
        stack->openrect(over ? over->getrect() : stack->getrect(), mode, nullptr, 0, 0);
        break;
    case WM_SHEET:
    case WM_DRAWER: {
        KSStack* owner = nullptr;
        if (parent) {
            KSExecContext ctx(ep);
            KSerrorlock++;
            bool ok = parent->eval(ctx) == ES_NORMAL;
            if (ok) owner = own ? own->findstackname(ctx.gettext()) : ksfindstack(ctx.gettext());
            KSerrorlock--;
            // The stack named as parent has to exist and be open, or there is no window to attach
            // to.
            if (!ok || !owner || owner->getmode() == 0) {
                KSeerror->addpos(EE_WINDOW_MODE, line, column);
                status = ES_ERROR;
                break;
            }
        } else if (thisstack) {
            owner = olddefault;
        }
        // A stack cannot be attached to itself; it then falls back like one without a parent.
        if (owner == stack) owner = nullptr;
        uint32_t edge = EDGE_NONE, align = DRAWER_ALIGN_CENTER;
        if (mode == WM_DRAWER && !drawerplace(ep, edge, align)) {
            KSeerror->addpos(EE_WINDOW_MODE, line, column);
            status = ES_ERROR;
            break;
        }
        // With no usable owner the sheet or drawer goes to the stack picked in over, which may
        // itself be null; then it opens at its own rectangle without one.
        if (!owner || owner->getmode() == 0) owner = over;
        stack->openrect(owner ? owner->getrect() : stack->getrect(), mode, owner, edge, align);
        break;
    }
    case WM_PULLDOWN:
    case WM_POPUP:
    case WM_OPTION: {
        KSObject* t = KStargetobject;
        // A menu needs an object to hang from that can grab the pointer. Without it nothing opens,
        // and the status stays normal.
        if (!t || !t->grabpointer(stack)) break;
        KSStack* ts = t->getstack();
        KSRectangle placement =
            ts ? kstowindowrect(ts->getrect().x, ts->getrect().y, ts->getscroll(), t->getrect()) : t->getrect();
        // A place is given to the mouse only for a popup; the other menus use the rectangle of the
        // object they hang from.
        if (mode == WM_POPUP && position && !setmouse(ep)) {
            status = ES_ERROR;
            break;
        }
        stack->openrect(placement, mode, nullptr, 0, 0);
        break;
    }
    default:
        std::fprintf(stderr, "Subwindow: ERROR bad mode\n");
        break;
    }
    if (cursor) {
        stack->resetcursor(true);
        // The mouse may be over a different stack than the opened one, which then needs its cursor
        // set again too.
        if (KSmousestack && KSmousestack != stack) KSmousestack->resetcursor(true);
    }
    kssettracing(oldtracing);
    // Opening may have changed the default stack. It is put back for all modes above top level,
    // while a top-level stack becomes the default if it did open.
    if (mode > WM_TOPLEVEL) KSdefaultstack = olddefault;
    else if (stack->getmode() != 0) KSdefaultstack = stack;
    return status;
}

KSStatement* ksnewstackcommand(int32_t id) {
    // Window modes are tried first, and a nonzero mode is handed to the statement, which needs it
    // to know how to open its target.
    if (uint32_t m = kswindowmodeofcommand(id)) return new KSSubwindow(m);
    switch (id) {
    case CMD_GO:
        return new KSGo();
    case CMD_PUSH:
        return new KSPush();
    case CMD_POP:
        return new KSPop();
    case CMD_SAVE:
        return new KSSave();
    default:
        return nullptr;
    }
}

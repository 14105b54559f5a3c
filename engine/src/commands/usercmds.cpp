/*
 * Implements the commands that act for the user: choose, doMenu, edit, mark, unmark, reset and
 * wait. The parser gets a statement from ksnewusercommand, parse turns the words that follow into
 * table ids, expressions or object chunks, and exec acts on those fields, so parse has to succeed
 * first. Most of the work is handed on to the screen, the default stack or the object concerned;
 * doMenu instead runs a small script from a table. A failing exec adds its error code with the
 * statement's line and column and returns ES_ERROR.
 */
#include "commands/usercmds.h"

#include <cstring>
#include <string>

#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/templates.h"
#include "script/chunk.h"
#include "script/controlstatements.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/textconvert.h"
#include "script/variable.h"

namespace {

// The template words of reset and the kinds of object they name.
struct TemplateWord {
    uint32_t word;
    uint32_t type;
};
// Reset finds a template's object type only through this table. A word that the parser accepts but
// that has no row here would reset nothing and raise no error.
constexpr TemplateWord templatewords[] = {
    {RW_TEMPLATE_AUDIOCLIP, OT_AUDIO_CLIP}, {RW_TEMPLATE_BUTTON, OT_BUTTON},
    {RW_TEMPLATE_CARD, OT_CARD},            {RW_TEMPLATE_EPS, OT_EPS},
    {RW_TEMPLATE_FIELD, OT_FIELD},          {RW_TEMPLATE_GRAPHIC, OT_GRAPHIC},
    {RW_TEMPLATE_GROUP, OT_GROUP},          {RW_TEMPLATE_IMAGE, OT_IMAGE},
    {RW_TEMPLATE_PLAYER, OT_PLAYER},        {RW_TEMPLATE_SCROLLBAR, OT_SCROLLBAR},
    {RW_TEMPLATE_STACK, OT_STACK},          {RW_TEMPLATE_VIDEOCLIP, OT_VIDEO_CLIP},
};

// The classic menu items and the scripts they run, searched from the last.
struct MenuItem {
    const char* item;
    const char* script;
};
// The trailing dots belong to the item's name, and a script may hold several statements separated
// by line breaks. Some scripts open stacks by name, such as "Find" and "Message Box", so they
// depend on those stacks being there at run time.
constexpr MenuItem menuitems[] = {
    {"new stack...",
     "create stack\nset the mainStack of the topStack to \"Home\"\nmodal \"Stack Properties\""},
    {"open stack...",
     "answer file \"Choose a stack to open...\"\nif it is not empty then\nset the cursor to watch\n"
     "topLevel it\nend if"},
    {"close stack", "close this stack"},
    {"compact stack", "compact stack"},
    {"print card", "print this card"},
    {"print stack...", "print this stack"},
    {"quit", "quit"},
    {"undo", "undo"},
    {"cut", "cut"},
    {"copy", "copy"},
    {"paste", "paste"},
    {"new card", "create card"},
    {"delete card", "delete this card"},
    {"cut card", "cut this card"},
    {"copy card", "copy this card"},
    {"background", "edit background"},
    {"back", "go back"},
    {"home", "go home"},
    {"help", "help"},
    {"recent", "go recent"},
    {"first", "go to first card"},
    {"prev", "go to prev card"},
    {"next", "go to next card"},
    {"last", "go to last card"},
    {"find...", "modeless \"Find\""},
    {"message", "modeless \"Message Box\""},
    {"bring closer", "set the layer of the selobj to the layer of the selobj+1"},
    {"send farther", "set the layer of the selobj to the layer of the selobj-1"},
    {"new button", "create button"},
    {"new field", "create field"},
    {"new background", "create background"},
};

// The whole name must match, in upper or lower case: "New Stack..." finds its row, but "New Stack"
// does not, since its length is 9 and the item's is 12. The pointer returned is into the static
// table, so nobody frees it.
const MenuItem* findmenuitem(KSString text) {
    // The index is unsigned, so it is tested before it is decremented: the body sees the last
    // index first and 0 last, and the loop ends without an index below zero being used.
    for (size_t i = std::size(menuitems); i-- > 0;) {
        KSString item(menuitems[i].item);
        if (item.length == text.length && item.equalsnocase(text)) return &menuitems[i];
    }
    return nullptr;
}

// The id of the current word in a table, or false.
bool lookupword(KSScriptReader& sp, KSTableKind kind, uint32_t& which) {
    const KSToken* te = nullptr;
    if (sp.lookup(kind, te) != PS_NORMAL) return false;
    which = te->which;
    return true;
}

// The unit after a wait time: the milliseconds and seconds words (and the
// ordinal "second") are taken; a ticks word is skipped; ticks otherwise.
uint32_t parseunit(KSScriptReader& sp) {
    // The position is kept because the next word may not be a unit: in "wait 5 with messages" the
    // word "with" has to be put back for KSWait::parse to find it.
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD) {
        const KSToken* te = nullptr;
        if (sp.lookup(KT_FACTOR, te) == PS_NORMAL) {
            if (te->type == TT_FUNCTION && te->which == FN_MILLISECONDS) return FN_MILLISECONDS;
            if ((te->type == TT_FUNCTION && te->which == FN_SECONDS) ||
                (te->type == TT_CHUNK && te->which == CT_SECOND))
                return FN_SECONDS;
            if (te->type == TT_FUNCTION && te->which == FN_TICKS) return FN_TICKS;
        }
    }
    sp.setposition(pos);
    return FN_TICKS;
}

}  // namespace

// ---- choose -----------------------------------------------------------------

KSChoose::~KSChoose() { delete source; }

// A word from the tool table sets tool and leaves source null; anything else is put back and read
// as an expression, with tool staying 0. The closing word "tool" is optional after both forms.
KSReaderStatus KSChoose::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_THE) == PS_ERROR) return PS_ERROR;
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_CHOOSE_NOTHING);
    const KSToken* te = nullptr;
    if (type == CC_WORD && sp.lookup(KT_TOOL, te) == PS_NORMAL) {
        // "spray can", "regular polygon": the words after the first name
        // the same tool. "tool" and "can" alone name none.
        tool = te->which;
        while (sp.skiptoken(KT_TOOL, TT_TOOL) == PS_NORMAL) {
        }
    } else {
        sp.backup();
        if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_CHOOSE);
    }
    if (sp.skiptoken(KT_TOOL, TT_END) == PS_ERROR) return PS_ERROR;
    return PS_NORMAL;
}

// When the tool was given by words there is no source, and the context goes on cleared with the
// tool id beside it. A failed tool change gets no further error here; kschoosetool is given the
// line and column for that.
KSExecStatus KSChoose::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    ctx.clear();
    if (source && source->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_CHOOSE, line, column);
        return ES_ERROR;
    }
    KSValue hold = ctx.value;  // the tool change's messages may run scripts
    return kschoosetool(ctx, tool, line, column) ? ES_NORMAL : ES_ERROR;
}

// ---- doMenu -----------------------------------------------------------------

KSDomenu::~KSDomenu() { delete source; }

KSReaderStatus KSDomenu::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_DO_MENU);
    return PS_NORMAL;
}

// An unknown item is no error: the command puts a message into the result and the script goes on.
// Only a failing expression or a failing item script returns ES_ERROR.
KSExecStatus KSDomenu::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (source->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_DO_MENU, line, column);
        return ES_ERROR;
    }
    KSString text = ctx.gettext();
    const MenuItem* item = findmenuitem(text);
    if (!item) {
        std::string message = "doMenu \"" + std::string(text.view()) + "\" not implemented";
        if (KSresultvar) KSresultvar->copytext(KSString(message));
        return ES_NORMAL;
    }
    // The item's script runs in the running object, or in the default card when there is none.
    // With neither, nothing runs and the command ends normally.
    KSObject* o = ep.object ? ep.object : ksdefaultcard();
    if (o && !o->domess(KSString(item->script))) {
        // The item's script failed: say which item, as for a command.
        KSeerror->add(EE_COMMAND_FAILED, line, column, KSString(item->item));
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// ---- edit -------------------------------------------------------------------

KSEdit::~KSEdit() { delete target; }

KSReaderStatus KSEdit::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_THE) == PS_ERROR) return PS_ERROR;
    // The property word, normally "script", only reads as such.
    if (sp.skiptoken(KT_FACTOR, TT_PROPERTY) != PS_NORMAL) return ksparseerror(sp, PE_EDIT_PROPERTY);
    if (sp.skiptoken(KT_FACTOR, TT_OF) != PS_NORMAL) return ksparseerror(sp, PE_EDIT_OF);
    // The chunk is stored in the member before it is parsed, so the destructor frees it even when
    // the parse fails.
    target = new KSChunk(false);
    if (target->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_EDIT_OBJECT);
    return PS_NORMAL;
}

// The object is looked up on each run, not at parse time, so the same statement can open different
// scripts as the target expression changes its meaning.
KSExecStatus KSEdit::exec(KSExecContext& ep) {
    KSObject* o = nullptr;
    uint32_t partid = 0;
    if (!target->getobj(ep, o, partid, true) || !o) {
        KSeerror->addpos(EE_EDIT, line, column);
        return ES_ERROR;
    }
    o->editscript();
    return ES_NORMAL;
}

// ---- mark and unmark --------------------------------------------------------

KSMarkBase::~KSMarkBase() {
    delete where;
    delete text;
    delete field;
    delete card;
}

// Reads one of four forms and fills only the fields that belong to it, which is how exec tells
// them apart. In "mark cards by finding whole x in field 1", the words "cards", "by" and "finding"
// come from the mark table, a find word may follow, then text takes x and field takes the chunk
// after "in".
KSReaderStatus KSMarkBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_MARK_WORD);
    uint32_t word = 0;
    // A first token that is no mark word starts a card reference, so it is put back for the chunk
    // to read from its beginning.
    if (type != CC_WORD || !lookupword(sp, KT_MARK, word)) {
        sp.backup();
        card = new KSChunk(false);
        if (card->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_MARK_CARD);
        return PS_NORMAL;
    }
    if (word == MARK_ALL) {
        if (sp.next(type) != PS_NORMAL || !lookupword(sp, KT_MARK, word) || word != MARK_CARDS)
            return ksparseerror(sp, PE_MARK_WORD);
        all = true;
        return PS_NORMAL;
    }
    if (word != MARK_CARDS) return ksparseerror(sp, PE_MARK_WORD);
    st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_MARK_CARDS);
    if (!lookupword(sp, KT_MARK, word) || (word != MARK_WHERE && word != MARK_BY))
        return ksparseerror(sp, PE_MARK_AFTER_CARDS);
    if (word == MARK_WHERE) {
        if (ksparseexpression(sp, false, true, where) != PS_NORMAL) return ksparseerror(sp, PE_MARK_WHERE);
        return PS_NORMAL;
    }
    if (sp.next(type) != PS_NORMAL || !lookupword(sp, KT_MARK, word) || word != MARK_FINDING)
        return ksparseerror(sp, PE_MARK_FINDING);
    st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_MARK_BY);
    // The find word is optional: any other token already belongs to the text and is put back, and
    // findmode keeps its default of 1.
    if (type != CC_WORD || !lookupword(sp, KT_FIND, findmode)) sp.backup();
    if (ksparseexpression(sp, false, true, text) != PS_NORMAL) return ksparseerror(sp, PE_MARK_TEXT);
    st = sp.skiptoken(KT_FACTOR, TT_IN);
    if (st == PS_ERROR) return PS_ERROR;
    if (st == PS_NORMAL) {
        field = new KSChunk(false);
        if (field->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_MARK_FIELD);
    }
    return PS_NORMAL;
}

// The fields are tested in a fixed order: card, then text, and otherwise the where form. Mark and
// unmark share all of this and differ only in the boolean mark, which is passed on each time.
KSExecStatus KSMarkBase::exec(KSExecContext& ep) {
    if (card) {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        // The reference may resolve to another kind of object, so the type is checked as well;
        // only a card has its mark property set here.
        if (!card->getobj(ep, o, partid, true) || !o || o->gettype() != OT_CARD) {
            KSeerror->addpos(EE_MARK_CARD, line, column);
            return ES_ERROR;
        }
        KSExecContext ctx(ep);
        ctx.setboolean(mark);
        return o->setprop(0, P_MARK, ctx, KSString(), KSString(), false) ? ES_NORMAL : ES_ERROR;
    }
    if (text) {
        KSExecContext ctx(ep);
        if (text->eval(ctx) != ES_NORMAL) {
            KSeerror->addpos(EE_MARK_TEXT, line, column);
            return ES_ERROR;
        }
        KSValue hold = ctx.value;  // the search may run scripts
        if (KSdefaultstack) KSdefaultstack->markfind(ep, findmode, hold.textview(), field, mark);
        return ES_NORMAL;
    }
    // Both "cards where" and "all cards" end here; for all cards where is null. Without a default
    // stack nothing is marked and no error is raised.
    if (KSdefaultstack) KSdefaultstack->markwhere(ep, where, mark);
    return ES_NORMAL;
}

// ---- reset ------------------------------------------------------------------

KSReaderStatus KSReset::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_THE) == PS_ERROR) return PS_ERROR;
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_CHOOSE_NOTHING);
    if (type != CC_WORD || !lookupword(sp, KT_RESET, what)) return ksparseerror(sp, PE_RESET_WORD);
    return PS_NORMAL;
}

KSExecStatus KSReset::exec(KSExecContext&) {
    switch (what) {
    case RW_CURSORS:
        if (KSscreen) KSscreen->resetcursors();
        break;
    case RW_PAINT:
        ksresetpaint();
        break;
    case RW_PRINTING:
        break;
    default:
        // The remaining words are template words; the matching row gives the type of the template
        // object to reset.
        for (const TemplateWord& t : templatewords)
            if (t.word == what) ksresettemplate(t.type);
        break;
    }
    return ES_NORMAL;
}

// ---- wait -------------------------------------------------------------------

KSWait::~KSWait() { delete source; }

// Reads an optional wait word, then either "messages" alone, which leaves source null, or an
// expression. "wait 2 seconds" has no wait word, so the 2 is put back and the mode becomes RF_FOR.
KSReaderStatus KSWait::parse(KSScriptReader& sp) {
    initpoint(sp);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_ERROR) return PS_ERROR;
    if (st != PS_NORMAL) return ksparseerror(sp, PE_WAIT_NOTHING);
    if (type != CC_WORD || !lookupword(sp, KT_REPEAT, mode)) {
        mode = RF_FOR;
        sp.backup();
    }
    if (sp.skipword("messages")) {
        messages = true;
        return PS_NORMAL;
    }
    if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_WAIT);
    // Only a time has a unit. After until or while, the expression is a condition and whatever
    // follows it is left for the "with" check.
    if (mode == RF_FOR) unit = parseunit(sp);
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) == PS_NORMAL) {
        messages = true;
        sp.skipword("messages");
    }
    return PS_NORMAL;
}

// Returns ES_ERROR itself, so that exec can report an error and leave in one expression.
KSExecStatus KSWait::fail(uint16_t code) {
    KSeerror->addpos(code, line, column);
    return ES_ERROR;
}

// Without a screen there is nothing to wait with, so the command ends at once and the expression
// is not even evaluated. A time is waited in one call, while a condition is evaluated again and
// again with short waits between.
KSExecStatus KSWait::exec(KSExecContext& ep) {
    if (!KSscreen) return ES_NORMAL;
    // The wait ends early for the abort key, and when the engine quits.
    auto aborted = [](bool quitting) { return quitting || KSscreen->abortkey(); };
    if (!source) {
        // Until the next event or delivered message.
        return aborted(KSscreen->wait(KSmaxwait, messages, messages)) ? fail(EE_WAIT_ABORT) : ES_NORMAL;
    }
    // The repeat table holds other words too, "with" among them, and parse stores whichever one it
    // finds. One of those followed by an expression is turned down here, at run time.
    if (mode != RF_FOR && mode != RF_UNTIL && mode != RF_WHILE) return fail(EE_WAIT);
    for (;;) {
        // A new context for each pass keeps the last result out of the next evaluation.
        KSExecContext ctx(ep);
        if (source->eval(ctx) != ES_NORMAL) return fail(EE_WAIT);
        if (mode == RF_FOR) {
            if (!ctx.str2num()) return fail(EE_WAIT_NUMBER);
            double seconds = ctx.value.number();
            // The screen waits in seconds: 500 milliseconds become 500 / 1000 = 0.5, and 30 ticks
            // become 30 / 60 = 0.5. Seconds pass through unchanged.
            if (unit == FN_MILLISECONDS) seconds /= 1000.0;
            else if (unit == FN_TICKS) seconds /= 60.0;
            return aborted(KSscreen->wait(seconds, messages, false)) ? fail(EE_WAIT_ABORT) : ES_NORMAL;
        }
        bool istrue = ctx.gettext().equalsnocase(KStruestring);
        // One test serves both modes: until ends when the condition is true (true == true), while
        // ends when it is false (false == false). It comes before the wait, so a condition already
        // met costs no delay. Any text other than the true string counts as false.
        if (istrue == (mode == RF_UNTIL)) return ES_NORMAL;
        // The condition is tried again after at most about a quarter of a second, which bounds how
        // late a change is noticed.
        if (aborted(KSscreen->wait(0.25, messages, true))) return fail(EE_WAIT_ABORT);
        // The running handlers are being stopped: this one stops at its next
        // statement.
        if (KSstoprequest.load()) return ES_NORMAL;
    }
}

// CMD_MARK and CMD_UNMARK create the same base statement with opposite flags. A new command needs
// a case here, or its id yields null.
KSStatement* ksnewusercommand(int32_t id) {
    switch (id) {
    case CMD_CHOOSE:
        return new KSChoose();
    case CMD_DOMENU:
        return new KSDomenu();
    case CMD_EDIT:
        return new KSEdit();
    case CMD_MARK:
        return new KSMarkCmd();
    case CMD_RESET:
        return new KSReset();
    case CMD_UNMARK:
        return new KSUnmark();
    case CMD_WAIT:
        return new KSWait();
    default:
        return nullptr;
    }
}

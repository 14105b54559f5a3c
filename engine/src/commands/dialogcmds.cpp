/*
 * Runs the answer and ask commands, either through the system's dialogs or through dialog stacks
 * written in script. For a stack, the operands are packed into one request text, placed in the
 * dialog data variable, and the stack is opened; whatever the variable holds once it closes is the
 * reply. KSDialogCommand holds the operands and the parsing and storing that both commands share,
 * while KSAnswer and KSAsk choose the dialog for each kind. The answer goes into "it", and a
 * cancel shows as "Cancel" in the result.
 */
#include "commands/dialogcmds.h"

#include <cstring>
#include <string>
#include <vector>

#include "object/dialogservices.h"
#include "object/dispatch.h"
#include "object/globalproperties.h"
#include "object/movieeffects.h"
#include "object/object.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

// The kind names of the requests, by kind; "sheet" carries none and "types"
// is no kind of its own.
constexpr const char* kindnames[] = {
    "plain", "clear", "color", "effect", "error", "file", "folder", "information", "password",
    "printer", "program", "question", "record", "titled", "warning", "", "files", "",
};
// Stops the build when a kind is added without a name. Only the count is checked, so the names
// must be kept in the order of the DK_ values by hand.
static_assert(sizeof kindnames / sizeof kindnames[0] == DK_TYPES + 1);

// The single types of a types text, one a line, as views into it.
std::vector<KSString> typelines(const std::string& types) {
    // The views point into types, which must outlive them. An empty line inside the text gives an
    // empty view, but a final line feed adds none: "a\n" gives one line and "a\n\nb" three.
    std::vector<KSString> lines;
    size_t start = 0;
    while (start < types.size()) {
        size_t end = types.find('\n', start);
        if (end == std::string::npos) end = types.size();
        lines.emplace_back(types.data() + start, uint32_t(end - start));
        start = end + 1;
    }
    return lines;
}

// The system's open or save dialog: over the types when there are any, else
// over the filter read as four-character types.
void systemfiledialog(KSExecContext& answer, bool save, const std::string& title, const std::string& prompt,
                      const std::string& start, const std::string& filter, const std::string& types, bool typed,
                      uint32_t flags) {
    const KSDialogServices& d = KSdialogservices;
    // typed says that "with type" was written, not that it gave any text, so types that evaluate
    // to nothing still come here, with a count of 0.
    if (typed) {
        std::vector<KSString> lines = typelines(types);
        auto* routine = save ? d.askfile : d.answerfile;
        // Without a routine the answer stays as the caller cleared it, which finishsystem then
        // reports as a cancel.
        if (routine) routine(answer, KSString(title), KSString(prompt), lines.data(), uint32_t(lines.size()),
                             KSString(start), flags);
        return;
    }
    auto* routine = save ? d.askfilewithtypes : d.answerfilewithtypes;
    if (routine) routine(answer, KSString(title), KSString(prompt), KSString(filter), KSString(start), flags);
}

// The reply of a cancelled ask: one NUL byte.
constexpr char CANCEL_REPLY = '\0';

void storerequest(const std::string& request) {
    if (KSdialogdatavar) KSdialogdatavar->copytext(KSString(request));
}

// The stack of that name: in the running object's stack family first, then
// among every stack the engine holds.
KSStack* finddialog(KSExecContext& ep, const char* stackname) {
    KSString name(stackname);
    // A stack family can bring its own dialog of the same name, which is then found before the
    // engine's.
    if (KSStack* own = ep.object ? ep.object->getstack() : nullptr)
        if (KSStack* s = own->findsubstackname(name)) return s;
    if (!KSdispatcher) return nullptr;
    KSStack* head = KSdispatcher->getstacks();
    if (!head) return nullptr;
    KSStack* s = head;
    // The stacks form a ring, so the walk ends when it is back at the head; testing at the end
    // lets a ring of one stack be searched too.
    do {
        if (KSStack* found = s->findsubstackname(name)) return found;
        s = s->nextof<KSStack>();
    } while (s != head);
    return nullptr;
}

// One operand as a single type or button: read as one operand, which may be
// a list in parentheses.
KSReaderStatus parseoperand(KSScriptReader& sp, KSExpression*& out) {
    // Reading just one operand leaves a following "or" or "and" for the loops that collect buttons
    // and types.
    return ksparseexpression(sp, true, true, out);
}

}  // namespace

const char* ksdialogkindname(uint32_t kind) { return kind <= DK_TYPES ? kindnames[kind] : ""; }

// Builds the command word, the kind, and then each argument behind a NUL byte: "ask plain", NUL,
// title, NUL, prompt, NUL, default. A NUL is used so that an argument may hold line feeds, as the
// button list does. Empty arguments keep their NUL, so a dialog can find the others by position.
std::string ksdialogrequest(const char* word, uint32_t kind, const std::vector<std::string>& args) {
    std::string request = std::string(word) + " " + ksdialogkindname(kind);
    for (const std::string& a : args) {
        request.push_back('\0');
        request += a;
    }
    return request;
}

bool ksrundialog(KSExecContext& ep, const std::string& request, const char* stackname, bool sheet,
                 KSExecContext& reply) {
    // Stored before the user interface is checked, so the request can be read from the dialog data
    // even when nothing opens.
    storerequest(request);
    // Without a user interface nobody could answer: nothing opens, nothing
    // waits.
    if (KSnoui) return false;
    KSStack* dialog = finddialog(ep, stackname);
    // A dialog stack that is already waiting for its user (a handler of the
    // dialog asking again) cannot run a second time.
    if (!dialog || dialog->getmode() == WM_MODAL || dialog->getmode() == WM_SHEET) return false;
    // Tracing is off while the dialog's own scripts run and is restored afterwards, together with
    // the default stack, which those scripts may change.
    bool oldtracing = KStracing;
    kssettracing(false);
    KSStack* olddefault = KSdefaultstack;
    // The dialog is placed by the default stack if that is open (mode not 0), else by the top
    // stack. A dialog cannot be its own anchor; without one it opens at its own rectangle.
    KSStack* anchor = olddefault && olddefault->getmode() != 0 ? olddefault : KStopstack;
    if (anchor == dialog) anchor = nullptr;
    // Finding the stack may have run scripts that changed the dialog data.
    storerequest(request);
    // The reply is read directly after this call, so it has to last until the user has closed the
    // dialog.
    dialog->openrect(anchor ? anchor->getrect() : dialog->getrect(), sheet ? WM_SHEET : WM_MODAL,
                     sheet ? anchor : nullptr, 0, 0);
    kssettracing(oldtracing);
    KSdefaultstack = olddefault;
    // The copy gives the reply the running context's settings; its text is then emptied so that
    // only the dialog data can fill it.
    reply = ep;
    reply.clear();
    if (KSdialogdatavar) KSdialogdatavar->eval(reply);
    // A dialog that closed without replying (the window manager's close
    // button) leaves the request where it was: that is a cancel, never an
    // answer.
    KSString left = reply.gettext();
    // Length and bytes are compared, since the request contains NULs. A dialog that deliberately
    // replied with the exact request would count as cancelled too.
    if (left.length == request.size() && std::memcmp(left.ptr, request.data(), request.size()) == 0) {
        reply.clear();
        return false;
    }
    return true;
}

// ---- the operands of both --------------------------------------------------------------

KSDialogCommand::~KSDialogCommand() {
    delete it;
    delete title;
    delete prompt;
    delete second;
    delete filter;
    for (KSExpression* e : list) delete e;
}

// A word that is no kind is put back, because it already belongs to the prompt: in answer "Hello"
// the string is not a word, so the kind is plain and the prompt is read from the start.
void KSDialogCommand::readkind(KSScriptReader& sp, uint32_t& kind) {
    kind = DK_PLAIN;
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_DIALOG, te) == PS_NORMAL) {
        kind = te->which;
        return;
    }
    sp.setposition(pos);
}

// The order is fixed: "titled" comes before "as sheet". Once "as" has been read, any word but
// "sheet" is an error.
KSReaderStatus KSDialogCommand::parseending(KSScriptReader& sp) {
    if (sp.skipword("titled") && ksparseexpression(sp, false, true, title) != PS_NORMAL)
        return ksparseerror(sp, PE_ANSWER_TITLE);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AS) == PS_NORMAL) {
        if (!sp.skipword("sheet")) return ksparseerror(sp, PE_ANSWER_KIND);
        sheet = true;
    }
    return PS_NORMAL;
}

KSReaderStatus KSDialogCommand::parsefileoperands(KSScriptReader& sp, bool oftype, uint16_t code) {
    // Any "with" but one of the filter or the types gives the default, once.
    for (bool seendefault = false;;) {
        if (sp.skipword("with")) {
            // The filter and the types both end the operands, so a default has to come before
            // them: with "a.txt" with filter "x" is read in two rounds of the loop.
            if (sp.skipword("filter")) {
                if (ksparseexpression(sp, false, true, filter) != PS_NORMAL) return ksparseerror(sp, code);
                return PS_NORMAL;
            }
            if (sp.skipword("type")) {
                do {
                    KSExpression* e = nullptr;
                    KSReaderStatus st = parseoperand(sp, e);
                    // The expression goes into the list before the status is checked, so the
                    // destructor frees it even when the parse fails.
                    if (e) list.push_back(e);
                    if (st != PS_NORMAL) return ksparseerror(sp, code);
                    // Another type needs the word again after "or", as in: with type "A" or type
                    // "B". An "or" without it leaves the loop and is an error.
                    if (!sp.skipword("or")) return PS_NORMAL;
                } while (sp.skipword("type") || sp.skipword("types"));
                return ksparseerror(sp, code);
            }
            if (seendefault || ksparseexpression(sp, false, true, second) != PS_NORMAL) return ksparseerror(sp, code);
            seendefault = true;
            continue;
        }
        // "of type" is another way to fill filter and is accepted only where the caller allows it,
        // which is for answer and not for ask.
        if (oftype && sp.skiptoken(KT_FACTOR, TT_OF, PT_OF) == PS_NORMAL) {
            if (!sp.skipword("type") || ksparseexpression(sp, false, true, filter) != PS_NORMAL)
                return ksparseerror(sp, code);
        }
        return PS_NORMAL;
    }
}

// An operand that was not written counts as empty text and succeeds, so callers need no test for
// null. The copied context keeps the caller's value untouched.
bool KSDialogCommand::evaluate(KSExpression* e, KSExecContext& ep, uint16_t code, std::string& out) {
    out.clear();
    if (!e) return true;
    KSExecContext ctx(ep);
    if (e->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(code, line, column);
        return false;
    }
    out = ctx.getstring();
    return true;
}

bool KSDialogCommand::evaluatetypes(KSExecContext& ep, uint16_t code, std::string& out) {
    out.clear();
    bool first = true;
    // Joins the lines of all expressions into one list: "A\nB\n" and "C" give "A\nB\nC". The line
    // feed is written before each line but the first, so none is left at the end.
    for (KSExpression* e : list) {
        std::string text;
        if (!evaluate(e, ep, code, text)) return false;
        // One type a line; a final line feed ends the last line and starts
        // no empty one.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (!first) out.push_back('\n');
            out.append(text, start, end - start);
            first = false;
            start = end + 1;
        }
    }
    return true;
}

// For the script dialogs, which leave the result alone: it is set here in both cases, to "Cancel"
// or to empty.
void KSDialogCommand::finish(KSExecContext& ep, KSExecContext& answer, bool cancelled) {
    if (KSresultvar) {
        if (cancelled) KSresultvar->copytext(KSString("Cancel"));
        else KSresultvar->clear();
    }
    // The store runs for the object that executes the command, whatever object the dialog code
    // left in the answer.
    answer.object = ep.object;
    if (it) it->set(answer);
}

void KSDialogCommand::finishsystem(KSExecContext& ep, KSExecContext& answer) {
    // The dialog may have put its own text into the result (the chosen
    // filter); only an empty answer replaces it.
    if (answer.gettext().length == 0) {
        answer.clear();
        if (KSresultvar) KSresultvar->copytext(KSString("Cancel"));
    }
    answer.object = ep.object;
    if (it) it->set(answer);
}

// ---- answer ----------------------------------------------------------------------------

KSReaderStatus KSAnswer::parse(KSScriptReader& sp) {
    initpoint(sp);
    getit(sp, it);
    readkind(sp, kind);
    switch (kind) {
    // "types" is a word of the operands, not a kind of dialog.
    case DK_TYPES:
        return ksparseerror(sp, PE_ANSWER_KIND);
    case DK_FILE:
    case DK_FILES:
        if (ksparseexpression(sp, false, true, prompt) != PS_NORMAL) return ksparseerror(sp, PE_ANSWER_KIND);
        if (parsefileoperands(sp, true, PE_ANSWER_KIND) != PS_NORMAL) return PS_ERROR;
        break;
    case DK_FOLDER:
        if (ksparseexpression(sp, false, true, prompt) != PS_NORMAL) return ksparseerror(sp, PE_ANSWER_KIND);
        if (sp.skipword("with") && ksparseexpression(sp, false, true, second) != PS_NORMAL)
            return ksparseerror(sp, PE_ANSWER_KIND);
        break;
    case DK_COLOR:
        if (sp.skipword("with") && ksparseexpression(sp, false, true, second) != PS_NORMAL)
            return ksparseerror(sp, PE_ANSWER_KIND);
        break;
    // These kinds take no operands of their own, only the title and "as sheet" read by
    // parseending.
    case DK_EFFECT:
    case DK_PRINTER:
    case DK_RECORD:
        break;
    default:
        if (ksparseexpression(sp, false, true, prompt) != PS_NORMAL) return ksparseerror(sp, PE_ANSWER_KIND);
        // "or" and "and" mean the same between buttons. A statement without "with" leaves the list
        // empty and sends an empty button text.
        if (sp.skipword("with")) {
            do {
                KSExpression* e = nullptr;
                KSReaderStatus st = parseoperand(sp, e);
                if (e) list.push_back(e);
                if (st != PS_NORMAL) return ksparseerror(sp, PE_ANSWER_KIND);
            } while (sp.skipword("or") || sp.skipword("and"));
        }
        break;
    }
    return parseending(sp);
}

KSExecStatus KSAnswer::exec(KSExecContext& ep) {
    std::string titletext;
    // The title is evaluated first for every kind. If it fails, the command ends before the result
    // is touched.
    if (!evaluate(title, ep, EE_ANSWER_TITLE, titletext)) return ES_ERROR;
    // The result is cleared once the texts are read: a prompt may show it.
    auto clearresult = [] {
        if (KSresultvar) KSresultvar->clear();
    };
    KSExecContext answer(ep);
    answer.clear();
    std::string prompttext, secondtext, filtertext, types;
    bool shown = false;
    switch (kind) {
    case DK_FILE:
    case DK_FILES:
        if (!evaluate(prompt, ep, EE_ANSWER_PROMPT, prompttext) ||
            !evaluate(second, ep, EE_ANSWER_OPERAND, secondtext) ||
            !evaluate(filter, ep, EE_ANSWER_OPERAND, filtertext) || !evaluatetypes(ep, EE_ANSWER_OPERAND, types))
            return ES_ERROR;
        clearresult();
        if (KSsystemfileselector) {
            // "files" differs from "file" only in the flag for a multiple choice; the operands and
            // the routine are the same.
            uint32_t flags = (sheet ? DF_SHEET : 0) | (kind == DK_FILES ? DF_MULTIPLE : 0);
            systemfiledialog(answer, false, titletext, prompttext, secondtext, filtertext, types, !list.empty(),
                             flags);
            finishsystem(ep, answer);
            return ES_NORMAL;
        }
        // The dialog stack gets the filter before the default and the types last, whatever order
        // the script used.
        shown = ksrundialog(ep, ksdialogrequest("answer", kind, {titletext, prompttext, filtertext, secondtext, types}),
                            "File Selector", sheet, answer);
        break;
    case DK_FOLDER:
        if (!evaluate(prompt, ep, EE_ANSWER_PROMPT, prompttext) ||
            !evaluate(second, ep, EE_ANSWER_OPERAND, secondtext))
            return ES_ERROR;
        clearresult();
        if (KSsystemfileselector) {
            if (KSdialogservices.answerfolder)
                KSdialogservices.answerfolder(answer, KSString(titletext), KSString(prompttext), KSString(secondtext),
                                              sheet ? DF_SHEET : 0);
            finishsystem(ep, answer);
            return ES_NORMAL;
        }
        // The empty third argument stands where a file request has its filter, so the starting
        // folder has the same position in both.
        shown = ksrundialog(ep, ksdialogrequest("answer", kind, {titletext, prompttext, "", secondtext}),
                            "File Selector", sheet, answer);
        break;
    case DK_COLOR:
        if (!evaluate(second, ep, EE_ANSWER_PROMPT, secondtext)) return ES_ERROR;
        clearresult();
        if (KSsystemcolorselector) {
            if (KSdialogservices.answercolor)
                KSdialogservices.answercolor(answer, KSString(titletext), KSString(secondtext), sheet);
            finishsystem(ep, answer);
            return ES_NORMAL;
        }
        shown = ksrundialog(ep, ksdialogrequest("answer", kind, {titletext, secondtext}), "Color Chooser", sheet,
                            answer);
        break;
    case DK_PRINTER:
        // The page setup makes no answer of its own; it says "Cancel" in
        // the result when it was not accepted. Without the system dialogs
        // nothing shows and nothing is cancelled.
        clearresult();
        if (KSsystemfileselector) {
            if (KSdialogservices.pagesetup) KSdialogservices.pagesetup(answer, KSString(titletext), sheet);
            else if (KSresultvar) KSresultvar->copytext(KSString("Cancel"));
            // Stored directly because neither helper fits: finish would overwrite a "Cancel" that
            // the page setup left in the result, and finishsystem would turn an empty answer into
            // "Cancel" even after the setup was accepted.
            answer.object = ep.object;
            if (it) it->set(answer);
            return ES_NORMAL;
        }
        finish(ep, answer, false);
        return ES_NORMAL;
    case DK_RECORD:
        // The recording settings make no answer of their own; "Cancel" in
        // the result when they were not accepted.
        clearresult();
        if (KSdialogservices.recordsettings) KSdialogservices.recordsettings(answer, KSString(titletext), sheet);
        else if (KSresultvar) KSresultvar->copytext(KSString("Cancel"));
        answer.object = ep.object;
        if (it) it->set(answer);
        return ES_NORMAL;
    case DK_EFFECT: {
        // The movie framework's transition effects in a list of the answer
        // dialog; the one chosen is answered by its encoded description.
        clearresult();
        const std::vector<KSMediaEffect>& effects = ksmovieeffects();
        if (effects.empty()) {
            if (KSresultvar) KSresultvar->copytext(KSString("can't get effect list"));
            // Stored without finish, which would replace the message just put into the result.
            answer.object = ep.object;
            if (it) it->set(answer);
            return ES_NORMAL;
        }
        // The dialog replies with a name, which is not what the script gets, so it is kept apart
        // from the answer.
        KSExecContext chosen(ep);
        chosen.clear();
        shown = ksrundialog(ep, ksdialogrequest("answer", kind, {titletext, "", "Cancel\nOK", ksmovieeffectnames()}),
                            "Answer Dialog", sheet, chosen);
        const std::string name = shown ? chosen.getstring() : std::string();
        // The first effect of the chosen name supplies the description. A reply that names no
        // effect leaves the answer empty, and the end of exec reports that as a cancel.
        for (const KSMediaEffect& e : effects)
            if (!name.empty() && e.name == name) {
                std::string description = ksmovieeffectdescription(e);
                answer.copysvalue(KSString(description));
                break;
            }
        break;
    }
    default: {
        if (!evaluate(prompt, ep, EE_ANSWER_OPERAND, prompttext)) return ES_ERROR;
        std::string buttons;
        for (size_t i = 0; i < list.size(); i++) {
            std::string b;
            if (!evaluate(list[i], ep, EE_ANSWER_OPERAND, b)) return ES_ERROR;
            // The separator depends on the position and not on the text, so an empty button keeps
            // its line: "" and "OK" give "\nOK". A button text that contains line feeds spreads
            // over several lines.
            if (i) buttons.push_back('\n');
            buttons += b;
        }
        clearresult();
        shown = ksrundialog(ep, ksdialogrequest("answer", kind, {titletext, prompttext, buttons}), "Answer Dialog",
                            sheet, answer);
        break;
    }
    }
    if (!shown) answer.clear();
    // For answer, an empty reply counts as a cancel even when the dialog did reply; ask treats the
    // two differently.
    finish(ep, answer, answer.gettext().length == 0);
    return ES_NORMAL;
}

// ---- ask -------------------------------------------------------------------------------

KSReaderStatus KSAsk::parse(KSScriptReader& sp) {
    initpoint(sp);
    getit(sp, it);
    readkind(sp, kind);
    if (kind == DK_FILES || kind == DK_TYPES) return ksparseerror(sp, PE_ANSWER_KIND);
    // "ask password clear" turns the kind into DK_CLEAR, so the request then begins with "ask
    // clear".
    if (kind == DK_PASSWORD && sp.skiptoken(KT_DIALOG, TT_UNDEFINED, DK_CLEAR) == PS_NORMAL) kind = DK_CLEAR;
    if (ksparseexpression(sp, false, true, prompt) != PS_NORMAL) return ksparseerror(sp, PE_ASK_PROMPT);
    // Only a file prompt can have a filter or types; the other kinds accept a single "with" for
    // the default.
    if (kind == DK_FILE) {
        if (parsefileoperands(sp, false, PE_ASK_OPERAND) != PS_NORMAL) return PS_ERROR;
    } else if (sp.skipword("with") && ksparseexpression(sp, false, true, second) != PS_NORMAL) {
        return ksparseerror(sp, PE_ASK_OPERAND);
    }
    return parseending(sp);
}

KSExecStatus KSAsk::exec(KSExecContext& ep) {
    std::string titletext;
    if (!evaluate(title, ep, EE_ANSWER_TITLE, titletext)) return ES_ERROR;
    KSExecContext answer(ep);
    answer.clear();
    std::string prompttext, secondtext;
    if (kind == DK_FILE) {
        std::string filtertext, types;
        if (!evaluate(prompt, ep, EE_ANSWER_PROMPT, prompttext) ||
            !evaluate(second, ep, EE_ANSWER_OPERAND, secondtext) ||
            !evaluate(filter, ep, EE_ANSWER_OPERAND, filtertext) || !evaluatetypes(ep, EE_ANSWER_OPERAND, types))
            return ES_ERROR;
        // The result is cleared once the texts are read: a prompt may show
        // it.
        if (KSresultvar) KSresultvar->clear();
        // The system's dialog is used for the file kind alone; the other kinds go to the "Ask
        // Dialog" stack whatever this setting is.
        if (KSsystemfileselector) {
            systemfiledialog(answer, true, titletext, prompttext, secondtext, filtertext, types, !list.empty(),
                             sheet ? DF_SHEET : 0);
            finishsystem(ep, answer);
            return ES_NORMAL;
        }
        bool shown = ksrundialog(ep, ksdialogrequest("ask", kind, {titletext, prompttext, filtertext, secondtext, types}),
                                 "File Selector", sheet, answer);
        if (!shown) answer.clear();
        // A file name cannot be empty, so here an empty reply is a cancel, unlike for the kinds
        // below.
        finish(ep, answer, answer.gettext().length == 0);
        return ES_NORMAL;
    }
    if (!evaluate(prompt, ep, EE_ASK_PASSWORD, prompttext) || !evaluate(second, ep, EE_ASK_PASSWORD, secondtext))
        return ES_ERROR;
    if (KSresultvar) KSresultvar->clear();
    bool shown = ksrundialog(ep, ksdialogrequest("ask", kind, {titletext, prompttext, secondtext}), "Ask Dialog",
                             sheet, answer);
    // An empty reply is an empty answer; only the one NUL byte cancels.
    KSString r = answer.gettext();
    // A reply of "" gives an empty "it" and an empty result; a single NUL gives an empty "it" and
    // "Cancel". The NUL itself is cleared so that it does not reach the script.
    bool cancelled = !shown || (r.length == 1 && r.ptr[0] == CANCEL_REPLY);
    if (cancelled) answer.clear();
    finish(ep, answer, cancelled);
    return ES_NORMAL;
}

// The null for other ids is needed by newcommand, which then asks the next family.
KSStatement* ksnewdialogcommand(int32_t id) {
    switch (id) {
    case CMD_ANSWER:
        return new KSAnswer();
    case CMD_ASK:
        return new KSAsk();
    default:
        return nullptr;
    }
}

// answer and ask: the engine draws no dialog of its own. It writes a request
// into the dialog data (the word "answer" or "ask", a space, the kind name,
// then each argument after a NUL byte), opens a dialog stack of that name
// modal or as a sheet, and reads the reply back from the dialog data once
// the stack has closed. Without a user interface, or without a stack of the
// dialog's name, nothing opens: "it" is empty and the result "Cancel".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/statement.h"
#include "script/keywordids.h"

class KSVarref;

// The name a request carries for a kind.
const char* ksdialogkindname(uint32_t kind);

// The request: the word, a space, the kind name, then each argument after a
// NUL byte.
std::string ksdialogrequest(const char* word, uint32_t kind, const std::vector<std::string>& args);

// Runs the dialog stack of that name for a request: the request goes into
// the dialog data, the stack is looked for from the running object's stack
// (its own family, then every stack the engine holds) and opened modal, or
// as a sheet, over the default stack (the top stack when the default stack
// is not open), with tracing off meanwhile. True with the reply read back
// from the dialog data; false when nothing was shown (no user interface, or
// no such stack) or the dialog closed without a reply (a cancel).
bool ksrundialog(KSExecContext& ep, const std::string& request, const char* stackname, bool sheet,
                 KSExecContext& reply);

// The operands answer and ask share: title and sheet, and the file form's
// default, filter and types.
class KSDialogCommand : public KSStatement {
public:
    ~KSDialogCommand() override;

protected:
    // "titled" title, then "as" "sheet".
    KSReaderStatus parseending(KSScriptReader& sp);
    // ["with" default] ["with" "filter" filter | "with" "type" type {"or"
    // ("type" | "types") type}], and with oftype also "of" "type" filter;
    // code is the error of a bad operand.
    KSReaderStatus parsefileoperands(KSScriptReader& sp, bool oftype, uint16_t code);
    // Reads a kind word when the next token is one; DK_PLAIN otherwise.
    static void readkind(KSScriptReader& sp, uint32_t& kind);
    // Evaluates an expression (none: empty) into out; false after adding
    // the code to the execution errors.
    bool evaluate(KSExpression* e, KSExecContext& ep, uint16_t code, std::string& out);
    // The type texts split at line feeds into single types, one a line.
    bool evaluatetypes(KSExecContext& ep, uint16_t code, std::string& out);
    // Stores the answer into "it" and sets the result ("Cancel" or empty).
    void finish(KSExecContext& ep, KSExecContext& answer, bool cancelled);
    // The same after a system dialog: an empty answer sets the result to
    // "Cancel", any other leaves what the dialog put there.
    void finishsystem(KSExecContext& ep, KSExecContext& answer);

    KSVarref* it = nullptr;
    KSExpression* title = nullptr;
    KSExpression* prompt = nullptr;
    KSExpression* second = nullptr;  // the default, or the initial colour
    KSExpression* filter = nullptr;
    std::vector<KSExpression*> list;  // a message's buttons, or the file types
    uint32_t kind = DK_PLAIN;
    bool sheet = false;
};

// answer [kind] prompt [with button {or button}] [titled title] [as sheet];
// answer file(s) | folder | color | effect | printer | record ...
class KSAnswer : public KSDialogCommand {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

// ask [kind] prompt [with default] [titled title] [as sheet];
// ask password [clear] ...; ask file prompt [with default] [with filter ...]
class KSAsk : public KSDialogCommand {
public:
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;
};

KSStatement* ksnewdialogcommand(int32_t id);

// The standard dialogs: files, folders, colours and the page setup, shown by
// a dialog program (zenity) run as a child while the engine keeps serving
// its events, messages and sockets. Without a display, under -ui, without
// the program, or while another dialog is up, nothing shows and the answer
// is empty at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "object/dialogservices.h"
#include "script/execcontext.h"
#include "script/kstring.h"

// A text split at a delimiter: the items point into the text, which is not
// copied and must outlive the list.
struct KSDelimitedList {
    uint32_t count = 0;
    std::vector<KSString> items;
};

// Splits the text at the delimiter into the list (replacing what it held).
// With quotes set a double quote turns the delimiter's meaning off until the
// next one, and an item that starts with one loses its first and last
// characters (a lone quote gives an empty item).
void ksdelimitedlist(KSDelimitedList& list, const char* text, uint32_t length, char delimiter, bool quotes);

// One entry of a file dialog's filter table. An empty list matches nothing;
// an item "*" matches everything.
struct KSFileFilter {
    KSString description;
    KSDelimitedList extensions;
    KSDelimitedList types;
};

// The filter table of type-list strings (description|extensions|types): one
// field gives a filter of every file, two a filter by extensions alone.
// The filters point into the strings.
std::vector<KSFileFilter> ksfilefilters(const KSString* types, uint32_t count);
// The filter of a text of four-character codes written one after the other:
// one filter of those types when there is at least one whole code (the
// joined codes go into storage, which must outlive the table), none
// otherwise.
std::vector<KSFileFilter> ksfilefilterswithtypes(KSString codes, std::string& storage);

// Whether the filter shows a file of that name and four-character type
// (empty: none). The extension (after the last ".") is compared ignoring
// case. Files here carry no types, so a filter without extensions, by types
// alone, shows every file.
bool ksfiltermatches(const KSFileFilter& filter, std::string_view name, std::string_view type);
// The dialog program's patterns of a filter, in the engine's text:
// "*.[tT][xX][tT] ...", "*" for a filter that shows every file, empty for
// one that shows none.
std::string ksfilterpatterns(const KSFileFilter& filter);

// The common runner of the file dialogs: the filters, the start path (the
// folder, or the file, to start at; with a default name for a save dialog)
// and the flags (object/dialogservices.h) decide what shows; the chosen
// path, or several one a line, becomes the answer, converted into the
// engine's text.
void ksfiledialog(KSExecContext& ep, KSString title, KSString prompt, const std::vector<KSFileFilter>& filters,
                  KSString start, uint32_t flags);
void ksanswerfile(KSExecContext& ep, KSString title, KSString prompt, const KSString* types, uint32_t count,
                  KSString start, uint32_t flags);
void ksaskfile(KSExecContext& ep, KSString title, KSString prompt, const KSString* types, uint32_t count,
               KSString start, uint32_t flags);
void ksanswerfilewithtypes(KSExecContext& ep, KSString title, KSString prompt, KSString types, KSString start,
                           uint32_t flags);
void ksaskfilewithtypes(KSExecContext& ep, KSString title, KSString prompt, KSString types, KSString start,
                        uint32_t flags);
void ksanswerfolder(KSExecContext& ep, KSString title, KSString prompt, KSString start, uint32_t flags);
void kspagesetup(KSExecContext& ep, KSString title, bool sheet);
void ksanswercolor(KSExecContext& ep, KSString title, KSString initial, bool sheet);

// The dialog program's colour ("rgb(r,g,b)", "rgba(r,g,b,a)" or a "#" form)
// as red, green and blue from 0 to 255; false for anything else.
bool kscolorfromanswer(std::string_view answer, int rgb[3]);
// Reads the page-setup dialog's answer ("paper|orientation") into the
// page format: a paper of the dialog's list sets the size, "Landscape" or
// "Portrait" the orientation; an empty or unknown field changes nothing.
struct KSPageFormat;
void kspagesetupanswer(std::string_view answer, KSPageFormat& format);
// The recording-settings form, and how its answer sets the recording
// settings (rate, sample size, channels; an empty box keeps its setting).
void ksrecordsettings(KSExecContext& ep, KSString title, bool sheet);
void ksrecordsettingsanswer(std::string_view answer);

// ---- running the dialog program (dialogrunner.cpp) ----

// Whether a dialog can show now: a display, a user interface, and no other
// dialog up.
bool ksdialogcanshow();
// The program that shows the dialogs (found on the search path).
extern std::string KSdialogprogram;

// The stack whose window a dialog of the program belongs to: the default
// stack, or the front stack when the default stack is not open; none when
// neither has a window. The window manager keeps the dialog above it, and
// no stack takes input until the dialog closes.
class KSStack;
KSStack* ksdialogowner();

// Holds the one dialog of the engine for its life: false when another
// dialog is up already (a script running while a dialog waits asked for a
// second).
class KSDialogTurn {
public:
    KSDialogTurn();
    ~KSDialogTurn();
    KSDialogTurn(const KSDialogTurn&) = delete;
    KSDialogTurn& operator=(const KSDialogTurn&) = delete;
    explicit operator bool() const { return mine; }

private:
    bool mine;
};

// Runs a program (argv[0], found on the search path, its arguments each one
// entry, never through a shell) on the engine's display, waiting for it
// while the engine serves its events. Its standard output, without its last
// line feed, goes into out. Its exit status, or -1 when it could not run,
// the engine is ending, or its output grew past a megabyte (it is killed).
int ksrundialogprogram(const std::vector<std::string>& argv, std::string& out);

// The system's own dialogs that the answer and ask commands show when the
// systemFileSelector and systemColorSelector properties are set: files,
// folders, colours and the page setup. The platform layer fills the table
// at start-up.
//
// Each entry takes the command's context and leaves its answer there (empty
// when nothing was chosen); what the entry puts into the result is said
// beside it. When no dialog can be shown (no display, no user interface,
// no dialog program, or another dialog still up) the answer is empty at once.
#pragma once

#include <cstdint>

#include "script/execcontext.h"
#include "script/kstring.h"

// The flags of the file and folder dialogs.
constexpr uint32_t DF_SHEET = 1;          // over the default stack's window
constexpr uint32_t DF_MULTIPLE = 2;       // several files, one a line
constexpr uint32_t DF_FILTER_RESULT = 4;  // the chosen filter's description into the result
constexpr uint32_t DF_SAVE = 8;           // a save dialog: the path of a file to write

struct KSDialogServices {
    // An open dialog (a save dialog for askfile) over the type lists: each a
    // description, extensions and four-character types separated by "|",
    // the extensions and types by ",". The title, or the prompt without one,
    // names the window; start is the file or folder it starts at. The result
    // gets the description of the filter of the chosen file.
    void (*answerfile)(KSExecContext& ep, KSString title, KSString prompt, const KSString* types, uint32_t count,
                       KSString start, uint32_t flags) = nullptr;
    void (*askfile)(KSExecContext& ep, KSString title, KSString prompt, const KSString* types, uint32_t count,
                    KSString start, uint32_t flags) = nullptr;
    // The same filtered by four-character types written one after the
    // other ("TEXTPICT"); the result is left alone.
    void (*answerfilewithtypes)(KSExecContext& ep, KSString title, KSString prompt, KSString types, KSString start,
                                uint32_t flags) = nullptr;
    void (*askfilewithtypes)(KSExecContext& ep, KSString title, KSString prompt, KSString types, KSString start,
                             uint32_t flags) = nullptr;
    // A folder: its path with the result emptied, or empty with "Cancel".
    // Nothing at all happens while dontUseNS is set.
    void (*answerfolder)(KSExecContext& ep, KSString title, KSString prompt, KSString start, uint32_t flags) = nullptr;
    // Paper and orientation for printing; "Cancel" in the result when the
    // user cancelled or no dialog could be shown, else the result is left
    // alone. The context is not touched.
    void (*pagesetup)(KSExecContext& ep, KSString title, bool sheet) = nullptr;
    // The sound-recording settings (rate, sample size, channels): stored
    // when accepted, "Cancel" in the result otherwise, as for pagesetup.
    void (*recordsettings)(KSExecContext& ep, KSString title, bool sheet) = nullptr;
    // A colour starting from the initial one (a colour text; empty: the pen
    // colour): "red,green,blue" from 0 to 255 with the result emptied, or
    // empty with "Cancel".
    void (*answercolor)(KSExecContext& ep, KSString title, KSString initial, bool sheet) = nullptr;
};
extern KSDialogServices KSdialogservices;

// What the page-setup and print dialogs share with print jobs: the page
// format (paper size and orientation, made by the first job or page setup
// that needs it and kept for later jobs) and the destination the print
// dialog chose for the next job.
#pragma once

#include <optional>
#include <string>

struct KSPageFormat {
    // The paper in points, as set up (not swapped for landscape).
    double paperwidth = 612;
    double paperheight = 792;
    bool landscape = false;
};

// None until a job or the page-setup dialog makes one.
extern std::optional<KSPageFormat> KSpageformat;

// The default paper: PAPERSIZE, else /etc/papersize ("a4" 595 x 842,
// "letter" 612 x 792, and the other names the dialogs offer), else letter.
KSPageFormat ksdefaultpageformat();

// Where the print dialog sends the next job.
struct KSPrintChoice {
    enum Kind : unsigned char { SPOOLER, PDF_FILE } kind = SPOOLER;
    std::string printer;  // SPOOLER: the queue's name (lp -d); empty for the default queue
    std::string path;     // PDF_FILE: the file the user named, as the file system names it
};

// The print dialog's last accepted choice, kept for the next job; none
// until the dialog is accepted.
extern std::optional<KSPrintChoice> KSprintchoice;

// Shows the print dialog modally (the engine keeps dispatching while it
// runs). True when the user accepted; KSprintchoice then holds the choice.
// False, with nothing changed, when the user cancelled or no dialog can be
// shown (no display, -ui, no dialog program).
bool ksprintdialog();

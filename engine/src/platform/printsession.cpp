/*
 * Holds the page format and print choice that dialogs and jobs share, and picks the default paper:
 * a non-empty PAPERSIZE wins over the first line of /etc/papersize.
 */
#include "platform/printsession.h"

#include <cstdlib>
#include <fstream>

std::optional<KSPageFormat> KSpageformat;
std::optional<KSPrintChoice> KSprintchoice;

KSPageFormat ksdefaultpageformat() {
    std::string name;
    if (const char* env = std::getenv("PAPERSIZE"); env && *env) {
        name = env;
    } else {
        std::ifstream in("/etc/papersize");
        std::getline(in, name);
    }
    KSPageFormat format;
    if (name == "a4" || name == "A4") {
        format.paperwidth = 595;
        format.paperheight = 842;
    }
    return format;
}

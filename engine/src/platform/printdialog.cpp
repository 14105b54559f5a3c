// The print dialog: the printer queues the spooler knows, and "PDF file",
// which asks for the file to write.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"
#include "platform/printsession.h"

namespace {

constexpr const char* kPdfFile = "PDF file";

// A queue name as the list may show it: printable, no blanks, and nothing
// the dialog program could take for an option of its own.
bool plainname(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
    return true;
}

// The queues the spooler lists, one a line; none when it cannot be asked.
std::vector<std::string> printerqueues() {
    std::vector<std::string> queues;
    std::string listing;
    if (ksrundialogprogram({"lpstat", "-e"}, listing) != 0) return queues;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string_view line = std::string_view(listing).substr(start, end - start);
        if (plainname(line)) queues.emplace_back(line);
        start = end + 1;
    }
    return queues;
}

}  // namespace

bool ksprintdialog() {
    if (!ksdialogcanshow()) return false;
    KSDialogTurn turn;
    if (!turn) return false;
    std::vector<std::string> queues = printerqueues();
    std::vector<std::string> args = {KSdialogprogram, "--list", "--title=Print", "--text=Print to:",
                                     "--column=Destination"};
    args.insert(args.end(), queues.begin(), queues.end());
    args.push_back(kPdfFile);
    std::string choice;
    if (ksrundialogprogram(args, choice) != 0 || choice.empty()) return false;
    if (choice == kPdfFile) {
        std::string path;
        if (ksrundialogprogram({KSdialogprogram, "--file-selection", "--save", "--confirm-overwrite",
                                "--title=Save as PDF", "--file-filter=PDF | *.[pP][dD][fF]"},
                               path) != 0 ||
            path.empty() || path.find('\n') != std::string::npos)
            return false;
        KSprintchoice = KSPrintChoice{KSPrintChoice::PDF_FILE, std::string(), path};
        return true;
    }
    for (const std::string& q : queues)
        if (q == choice) {
            KSprintchoice = KSPrintChoice{KSPrintChoice::SPOOLER, q, std::string()};
            return true;
        }
    return false;
}

#include "object/printer.h"

#include "object/card.h"
#include "script/handler.h"
#include "script/variable.h"

bool KSRecordingPrinter::openjob() {
    entries.push_back({Entry::OPEN, 0, {}, std::nullopt});
    return true;
}

void KSRecordingPrinter::newpage() { entries.push_back({Entry::PAGE, 0, {}, std::nullopt}); }

void KSRecordingPrinter::printrect(KSCard& card, const KSRectangle& destination, const KSRectangle* source) {
    entries.push_back({Entry::PRINT, card.getid(), destination,
                       source ? std::optional<KSRectangle>(*source) : std::nullopt});
}

void KSRecordingPrinter::closejob() { entries.push_back({Entry::CLOSE, 0, {}, std::nullopt}); }

bool KSUnavailablePrinter::openjob() {
    KSresultvar->copytext(KSString("printing not available"));
    return false;
}

KSPrinterColors KSprintercolors;

namespace {
KSUnavailablePrinter unavailable;
}  // namespace

KSPrinter* KSprinter = &unavailable;

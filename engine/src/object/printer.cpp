/*
 * Logs print requests as entries in call order instead of printing, without checking that opens
 * and closes balance.
 */
#include "object/printer.h"

#include "object/card.h"

bool KSRecordingPrinter::openprinting() {
    entries.push_back({Entry::OPEN, 0, {}, std::nullopt});
    return true;
}

bool KSRecordingPrinter::closeprinting(bool) {
    entries.push_back({Entry::CLOSE, 0, {}, std::nullopt});
    return true;
}

void KSRecordingPrinter::newpage() { entries.push_back({Entry::PAGE, 0, {}, std::nullopt}); }

void KSRecordingPrinter::printrect(KSCard& card, const KSRectangle& rect) {
    // A transform overrides rect and stays set afterwards, so later cards use it too until
    // resetsettings.
    if (transform) entries.push_back({Entry::PRINT, card.getid(), transform->second, transform->first});
    else entries.push_back({Entry::PRINT, card.getid(), rect, std::nullopt});
}

void KSRecordingPrinter::settransform(const KSRectangle& source, const KSRectangle& destination) {
    // Replaces any earlier pair; first is the source, second the destination.
    transform.emplace(source, destination);
}

KSPrinterColors KSprintercolors;

KSPrinterBase* KSprinter = nullptr;

// A printer: where printing goes. A job is opened, pages are begun, cards
// are printed into rectangles of the page, and the job is closed. The
// platform's printer (pages of a PDF) and the recording printer of the tests
// implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "object/drawtypes.h"
#include "script/rectangles.h"

class KSCard;

// What a print asks for: all cards, a page break, a count of cards from a
// given card (or the current one), the marked cards, or a count of cards
// from the current one.
enum : uint32_t { PRINT_ALL = 1, PRINT_BREAK = 2, PRINT_COUNT_FROM = 3, PRINT_MARKED = 4, PRINT_COUNT = 5 };

class KSPrinter {
public:
    virtual ~KSPrinter() = default;
    // False when no job can be had.
    virtual bool openjob() = 0;
    virtual void newpage() = 0;
    // Prints a card into a rectangle of the page; with a source rectangle,
    // that part of the card is mapped onto the rectangle.
    virtual void printrect(KSCard& card, const KSRectangle& destination, const KSRectangle* source) = 0;
    virtual void closejob() = 0;
};

// Keeps what was asked of it, in order.
class KSRecordingPrinter : public KSPrinter {
public:
    struct Entry {
        enum Kind : uint8_t { OPEN, PAGE, PRINT, CLOSE } kind;
        uint32_t cardid = 0;
        KSRectangle destination;
        std::optional<KSRectangle> source;
    };
    bool openjob() override;
    void newpage() override;
    void printrect(KSCard& card, const KSRectangle& destination, const KSRectangle* source) override;
    void closejob() override;
    std::vector<Entry> entries;
};

// Stands in for the print back-end until there is one: it can start no
// job, and says so in the result.
class KSUnavailablePrinter : public KSPrinter {
public:
    bool openjob() override;
    void newpage() override {}
    void printrect(KSCard&, const KSRectangle&, const KSRectangle*) override {}
    void closejob() override {}
};

// The printer's device colours and depth, copied from the screen when a job
// opens; a recording made for printing answers its colour and depth
// questions with them.
struct KSPrinterColors {
    KSColor black;
    KSColor white;
    KSColor gray;
    KSColor lightgray;
    uint16_t depth = 32;  // 32 when printing in colour, else 1
};
extern KSPrinterColors KSprintercolors;

// The printer the print command prints through.
extern KSPrinter* KSprinter;

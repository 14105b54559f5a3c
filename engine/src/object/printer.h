// What the object layer knows of the printer: a job is opened (jobs nest),
// objects are laid out and recorded one after another, page breaks are
// asked for, and closing the outermost level prints. The platform's printer
// (pages of a PDF) and the recording printer of the tests implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "object/drawtypes.h"
#include "script/rectangles.h"

class KSCard;
class KSExecContext;

// What a print asks for: all cards, a page break, a count of cards from a
// given card (or the current one), the marked cards, or a count of cards
// from the current one.
enum : uint32_t { PRINT_ALL = 1, PRINT_BREAK = 2, PRINT_COUNT_FROM = 3, PRINT_MARKED = 4, PRINT_COUNT = 5 };

class KSPrinterBase {
public:
    virtual ~KSPrinterBase() = default;

    // Opens a job, or one more level of the open job. False, with the
    // reason in the result, when no job can be had.
    virtual bool openprinting() = 0;
    // Closes one level; the outermost (or any, when forced) prints the job.
    // False when no job was open or printing failed (the result says why).
    virtual bool closeprinting(bool force) = 0;
    // A page break in the open job.
    virtual void newpage() = 0;
    // Lays out the card's rectangle on the page and records the card's
    // drawing of it.
    virtual void printrect(KSCard& card, const KSRectangle& rect) = 0;
    // The next object goes to the destination's top-left corner, scaled
    // from the source's width to the destination's.
    virtual void settransform(const KSRectangle& source, const KSRectangle& destination) = 0;
    // Every print setting back to its default.
    virtual void resetsettings() = 0;
    // The open-printing command's dialog form: the next job asks the user.
    virtual void setshowdialog(bool sheet) = 0;

    // The print properties, P_PRINT_CARD_BORDERS to P_PRINT_TEXT_STYLE.
    // setprop answers false (the error pushed) on a value that does not
    // parse; other ids are ignored.
    virtual void getprop(uint32_t which, KSExecContext& ep) = 0;
    virtual bool setprop(uint32_t which, KSExecContext& ep) = 0;
    virtual bool getcardborders() const = 0;
    // At engine close: no job, the shared page format gone.
    virtual void release() = 0;
};

// Keeps what was asked of it, in order; a transform set before a card goes
// with that card's entry.
class KSRecordingPrinter : public KSPrinterBase {
public:
    struct Entry {
        enum Kind : uint8_t { OPEN, PAGE, PRINT, CLOSE } kind;
        uint32_t cardid = 0;
        // Where the card goes: the transform's destination, else the
        // rectangle printed.
        KSRectangle destination;
        // The part of the card printed, when a transform maps it.
        std::optional<KSRectangle> source;
    };
    bool openprinting() override;
    bool closeprinting(bool force) override;
    void newpage() override;
    void printrect(KSCard& card, const KSRectangle& rect) override;
    void settransform(const KSRectangle& source, const KSRectangle& destination) override;
    void resetsettings() override { transform.reset(); }
    void setshowdialog(bool) override {}
    void getprop(uint32_t, KSExecContext&) override {}
    bool setprop(uint32_t, KSExecContext&) override { return true; }
    bool getcardborders() const override { return false; }
    void release() override {}

    std::vector<Entry> entries;

private:
    std::optional<std::pair<KSRectangle, KSRectangle>> transform;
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

// The engine's one printer, made at start-up; none until then (nothing
// prints and the print properties read empty).
extern KSPrinterBase* KSprinter;

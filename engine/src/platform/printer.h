// The printer: the print settings scripts read and write, and print jobs.
// Each printed object is laid out on the page by the settings, drawn into a
// recording and played into a picture; closing the job writes the pictures
// page by page into a PDF that goes to the print command, the spooler or
// the file the print dialog chose.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pdfpage.h"
#include "object/printer.h"
#include "object/propertytable.h"

struct KSFontStruct;

// Where a job goes, chosen when it opens.
struct KSPrintSession {
    enum Kind : uint8_t { COMMAND, SPOOLER, PDF_FILE } kind = COMMAND;
    std::string command;  // COMMAND: run through the shellCommand, the PDF on its input
    std::string queue;    // SPOOLER: lp's destination; empty for the default
    std::string path;     // PDF_FILE: the file written
};

// None between jobs.
extern std::optional<KSPrintSession> KSprintsession;

// One object of the job (its picture, and where it goes on the page), or a
// page break (no picture).
struct KSPrintEntry {
    std::unique_ptr<KSPdfPicture> picture;
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};

class KSPrinter : public KSPrinterBase {
public:
    KSPrinter();
    ~KSPrinter() override;

    void resetsettings() override;
    void release() override;
    void getprop(uint32_t which, KSExecContext& ep) override;
    bool setprop(uint32_t which, KSExecContext& ep) override;
    bool getcardborders() const override { return printcardborders; }
    uint16_t getdepth() const { return printcolors ? 32 : 1; }
    unsigned textwidth(KSFontStruct* font, const char* text, uint16_t length);

    bool openprinting() override;
    bool closeprinting(bool force) override;
    void printrect(KSCard& card, const KSRectangle& rect) override;
    void newpage() override;
    void settransform(const KSRectangle& source, const KSRectangle& destination) override;
    void setshowdialog(bool sheet) override;

    // Lays out a rectangle of the given size and appends its entry, with a
    // picture of w x h points to draw into; the entry, or none when the
    // picture cannot be had.
    KSPrintEntry* beginpage(const KSRectangle& rect);

    // Draws pixels (32-bit words, red in bits 16 to 23; stride in words)
    // with cairo, the source rectangle onto the destination, the alpha
    // ignored: as they are when printing in colour, else each pixel black
    // or white by its brightness.
    void drawimage(cairo_t* cr, const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                   const KSRectangle& source, const KSRectangle& destination) const;

    // What the tests look at.
    uint32_t getjoblevel() const { return joblevel; }
    const std::vector<KSPrintEntry>& getentries() const { return entries; }
    uint16_t getpagecount() const { return pagecount; }
    uint16_t getpaperwidth() const { return paperwidth; }
    uint16_t getpaperheight() const { return paperheight; }
    // The PDF of the last job printed, kept only when asked to.
    bool keepdocument = false;
    std::string lastdocument;

private:
    friend struct KSPrinterProps;
    static const KSPropertyTable<KSPropRow<KSPrinter>>& proprows();
    bool fail(const char* text);
    void killentries();
    void paperfromformat();
    bool deliver(const std::string& document, const std::string& title);

    uint32_t joblevel = 0;
    std::vector<KSPrintEntry> entries;
    bool printcardborders = false;
    bool printcolors = true;
    bool printrowsfirst = true;
    bool printrotated = false;
    bool transformset = false;
    bool showdialog = false;
    bool showsheet = false;
    double printscale = 1.0;
    double x = 0, y = 0;
    double nextx = 0, nexty = 0;
    uint16_t lastwidth = 0, lastheight = 0;
    int16_t papertop = 0, paperleft = 0;
    int16_t pagetop = 0, pageleft = 0;
    uint16_t paperwidth = 612, paperheight = 792;
    uint16_t topmargin = 72, bottommargin = 72, leftmargin = 72, rightmargin = 72;
    uint16_t rowextent = 0;
    uint16_t hgutter = 36, vgutter = 36;
    uint16_t pagecount = 0;
    uint32_t textflags = 512;
    std::string textfont;  // empty: none
    uint16_t textsize = 14, textheight = 18, textstyle = 85;
    std::string printcommand;       // as the script set it
    std::string printcommandutf8;   // as the shell gets it
    uint16_t jobwidth = 612, jobheight = 792;  // the pages of the open job
};

// The engine's printer, made on first use; start-up makes it KSprinter.
KSPrinter& ksplatformprinter();

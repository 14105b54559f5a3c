#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "graphics/metacontext.h"
#include "host/pdfpage.h"
#include "object/card.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/textattrs.h"
#include "os/spawn.h"
#include "platform/pdfrender.h"
#include "platform/printsession.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/result.h"
#include "script/textconvert.h"
#include "script/utf8text.h"
#include "script/variable.h"

std::optional<KSPrintSession> KSprintsession;

namespace {

// How often a print command's progress and the abort key are looked at.
constexpr int kStepMs = 20;

// ---- values of the print properties ----

// A list of whole numbers separated by commas ("10, 20"): each may carry a
// sign, spaces around it and a fraction, which is dropped. False when the
// count differs or a field is no number; values are kept in 64 bits, so
// anything too large for a field stays too large.
bool parseintegers(KSString text, int64_t* out, size_t count) {
    size_t n = 0;
    uint32_t i = 0;
    for (;;) {
        while (i < text.length && (text.ptr[i] == ' ' || text.ptr[i] == '\t')) i++;
        bool negative = false;
        if (i < text.length && (text.ptr[i] == '-' || text.ptr[i] == '+')) negative = text.ptr[i++] == '-';
        uint32_t digits = 0;
        int64_t v = 0;
        while (i < text.length && text.ptr[i] >= '0' && text.ptr[i] <= '9') {
            // Past ten digits the value is out of every field's range anyway.
            if (v < 10000000000) v = v * 10 + (text.ptr[i] - '0');
            i++;
            digits++;
        }
        if (i < text.length && text.ptr[i] == '.') {
            i++;
            while (i < text.length && text.ptr[i] >= '0' && text.ptr[i] <= '9') {
                i++;
                digits++;
            }
        }
        if (digits == 0 || n == count) return false;
        out[n++] = negative ? -v : v;
        while (i < text.length && (text.ptr[i] == ' ' || text.ptr[i] == '\t')) i++;
        if (i == text.length) return n == count;
        if (text.ptr[i] != ',') return false;
        i++;
    }
}

bool inrange(const int64_t* v, size_t count, int64_t lo, int64_t hi) {
    return std::all_of(v, v + count, [&](int64_t x) { return x >= lo && x <= hi; });
}

bool failsetting(KSExecContext& ep) {
    KSeerror->add(EE_PRINT_SETTING, 0, 0, ep.value.isarray() ? KSString() : ep.gettext());
    return false;
}

// A page coordinate: whole points, kept far from the limits of the type.
int32_t topoints(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::trunc(std::clamp(v, -1e9, 1e9)));
}

// ---- where jobs go ----

// The spooler's command when it is installed.
std::string findlp() {
    const char* search = std::getenv("PATH");
    std::string folders = search && *search ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string path = (folder.empty() ? std::string(".") : folder) + "/lp";
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return path;
        start = end + 1;
    }
    return std::string();
}

// The script's print command first, then a file the print dialog chose,
// then the spooler (the dialog's queue, or the default one).
std::optional<KSPrintSession> choosedestination(const std::string& command) {
    KSPrintSession session;
    if (!command.empty()) {
        session.kind = KSPrintSession::COMMAND;
        session.command = command;
        return session;
    }
    if (KSprintchoice && KSprintchoice->kind == KSPrintChoice::PDF_FILE && !KSprintchoice->path.empty()) {
        session.kind = KSPrintSession::PDF_FILE;
        session.path = KSprintchoice->path;
        return session;
    }
    std::string lp = findlp();
    if (lp.empty()) return std::nullopt;
    session.kind = KSPrintSession::SPOOLER;
    session.command = lp;
    if (KSprintchoice && KSprintchoice->kind == KSPrintChoice::SPOOLER) session.queue = KSprintchoice->printer;
    return session;
}

// Runs the program with the document on its standard input and its output
// on the engine's standard error; true when it took all of it and ended
// with status 0.
bool pipeto(std::vector<std::string> words, const std::string& document) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    // Its output goes where the engine's error output goes; a group of its
    // own, so that breaking it off ends whatever it started.
    KSOS::SpawnOptions options;
    options.in = p[0];
    options.out = 2;
    options.err = KSOS::SPAWN_INHERIT;
    options.group = true;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int started = KSOS::spawn(argv.data(), options, pid);
    ::close(p[0]);
    if (started != 0) {
        ::close(p[1]);
        return false;
    }
    // A reader that goes away early makes the write fail (the engine
    // ignores the broken-pipe signal). A command that neither reads nor
    // ends is broken off by the abort key, or when the engine is told to
    // stop.
    auto aborted = [] { return KSstoprequest.load() || (KSabortkeyhook && KSabortkeyhook()); };
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    bool complete = true;
    size_t done = 0;
    while (done < document.size() && complete) {
        pollfd fd = {p[1], POLLOUT, 0};
        int ready = ::poll(&fd, 1, kStepMs);
        if (ready > 0) {
            ssize_t w = ::write(p[1], document.data() + done, document.size() - done);
            if (w > 0) done += size_t(w);
            else if (w < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) complete = false;
        } else if (ready < 0 && errno != EINTR) {
            complete = false;
        }
        if (complete && aborted()) complete = false;
    }
    ::close(p[1]);
    int status = 0;
    for (;;) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) return false;
        if (aborted()) {
            ::kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        ::poll(nullptr, 0, kStepMs);
    }
    return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writefile(const std::string& path, const std::string& document) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(document.data(), 1, document.size(), f) == document.size();
    return std::fclose(f) == 0 && ok;
}

// The job's name for the document: the default stack's title, else its
// name, from the engine's own character set into UTF-8.
std::string jobname() {
    if (!KSdefaultstack) return std::string();
    KSString name = KSdefaultstack->gettitle() ? KSString(*KSdefaultstack->gettitle()) : KSdefaultstack->getname();
    return ksenginetoutf8(name.view());
}

}  // namespace

// ---- settings ------------------------------------------------------------------------

KSPrinter::KSPrinter() { resetsettings(); }

KSPrinter::~KSPrinter() = default;

void KSPrinter::resetsettings() {
    printcardborders = false;
    printcolors = true;
    printrowsfirst = true;
    printrotated = false;
    transformset = false;
    showdialog = false;
    showsheet = false;
    printscale = 1.0;
    nextx = nexty = 0;
    papertop = paperleft = 0;
    pagetop = pageleft = 0;
    paperwidth = 612;
    paperheight = 792;
    topmargin = bottommargin = leftmargin = rightmargin = 72;
    rowextent = 0;
    hgutter = vgutter = 36;
    pagecount = 0;
    textflags = 512;
    textfont.clear();
    textsize = 14;
    textheight = 18;
    textstyle = 85;
}

// The printer outlives the engine's state (a test starts the engine many
// times in one process): the next start finds every default again.
void KSPrinter::release() {
    joblevel = 0;
    killentries();
    KSprintsession.reset();
    KSpageformat.reset();
    resetsettings();
    printcommand.clear();
    printcommandutf8.clear();
}

// The paper as the page format has it, at 0,0; while printRotated is on the
// stored width and height stay swapped, as the property's change left them.
void KSPrinter::paperfromformat() {
    if (!KSpageformat) return;
    double w = KSpageformat->paperwidth, h = KSpageformat->paperheight;
    if (KSpageformat->landscape) std::swap(w, h);
    if (printrotated) std::swap(w, h);
    papertop = paperleft = 0;
    pagetop = pageleft = 0;
    paperwidth = uint16_t(std::clamp(std::trunc(w), 1.0, 65535.0));
    paperheight = uint16_t(std::clamp(std::trunc(h), 1.0, 65535.0));
}

// ---- the print properties ------------------------------------------------------------

// The functions of the printer's rows. The printer is no object (no flags
// to keep, nothing to redraw): every row names its own pair.
struct KSPrinterProps {
    // A switch kept as it is set.
    template <bool KSPrinter::*M> static bool getswitch(KSPrinter& p, KSPropCall& c) {
        c.ep.setboolean(p.*M);
        return true;
    }
    template <bool KSPrinter::*M> static bool setswitch(KSPrinter& p, KSPropCall& c) {
        bool on;
        if (!c.ep.getboolean(on, 0, 0, EE_PRINT_SETTING)) return false;
        p.*M = on;
        return true;
    }
    // Turning the page swaps the paper kept.
    static bool setrotated(KSPrinter& p, KSPropCall& c) {
        bool on;
        if (!c.ep.getboolean(on, 0, 0, EE_PRINT_SETTING)) return false;
        if (on != p.printrotated) {
            p.printrotated = on;
            std::swap(p.paperwidth, p.paperheight);
        }
        return true;
    }

    static bool getcommand(KSPrinter& p, KSPropCall& c) {
        c.ep.copysvalue(KSString(p.printcommand));
        return true;
    }
    // The engine's own text in the shell's UTF-8; a NUL would cut it. The
    // command runs a program: not while file and process access is off.
    static bool setcommand(KSPrinter& p, KSPropCall& c) {
        KSString text = c.ep.gettext();
        if (KSnofiles) {
            KSeerror->add(EE_SECURE_MODE, 0, 0, c.ep.value.isarray() ? KSString() : text);
            return false;
        }
        if (std::memchr(text.ptr, 0, text.length)) return failsetting(c.ep);
        p.printcommand = text.str();
        p.printcommandutf8 = ksenginetoutf8(text.view());
        return true;
    }

    // No font table is kept: empty, and a write changes nothing.
    static bool getnone(KSPrinter&, KSPropCall& c) {
        c.ep.clear();
        return true;
    }
    static bool setnothing(KSPrinter&, KSPropCall&) { return true; }

    // Lists of whole numbers: each must fit the 16 bits kept.
    static bool getgutters(KSPrinter& p, KSPropCall& c) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d,%d", p.hgutter, p.vgutter);
        c.ep.copysvalue(KSString(buf));
        return true;
    }
    static bool setgutters(KSPrinter& p, KSPropCall& c) {
        int64_t v[2];
        if (!parseintegers(c.ep.gettext(), v, 2) || !inrange(v, 2, 0, 65535)) return failsetting(c.ep);
        p.hgutter = uint16_t(v[0]);
        p.vgutter = uint16_t(v[1]);
        return true;
    }
    static bool getmargins(KSPrinter& p, KSPropCall& c) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", p.leftmargin, p.topmargin, p.rightmargin, p.bottommargin);
        c.ep.copysvalue(KSString(buf));
        return true;
    }
    static bool setmargins(KSPrinter& p, KSPropCall& c) {
        int64_t v[4];
        if (!parseintegers(c.ep.gettext(), v, 4) || !inrange(v, 4, 0, 65535)) return failsetting(c.ep);
        p.leftmargin = uint16_t(v[0]);
        p.topmargin = uint16_t(v[1]);
        p.rightmargin = uint16_t(v[2]);
        p.bottommargin = uint16_t(v[3]);
        return true;
    }
    // The paper reads as it was set while printRotated keeps it swapped.
    static bool getpapersize(KSPrinter& p, KSPropCall& c) {
        char buf[32];
        p.paperfromformat();
        if (p.printrotated) std::snprintf(buf, sizeof buf, "%d,%d", p.paperheight, p.paperwidth);
        else std::snprintf(buf, sizeof buf, "%d,%d", p.paperwidth, p.paperheight);
        c.ep.copysvalue(KSString(buf));
        return true;
    }
    // A side of no length would lay nothing out.
    static bool setpapersize(KSPrinter& p, KSPropCall& c) {
        int64_t v[2];
        if (!parseintegers(c.ep.gettext(), v, 2) || !inrange(v, 2, 1, 65535)) return failsetting(c.ep);
        if (p.printrotated) std::swap(v[0], v[1]);
        p.paperwidth = uint16_t(v[0]);
        p.paperheight = uint16_t(v[1]);
        return true;
    }

    static bool getscale(KSPrinter& p, KSPropCall& c) {
        c.ep.setnumber(p.printscale);
        return true;
    }
    static bool setscale(KSPrinter& p, KSPropCall& c) {
        double d;
        if (!c.ep.str2num() || !std::isfinite(d = c.ep.value.number())) return failsetting(c.ep);
        p.printscale = d;
        return true;
    }

    // The text of printed fields: the text properties of the same order.
    static uint32_t textprop(uint32_t which) { return which - P_PRINT_TEXT_ALIGN + P_TEXT_ALIGN; }
    static bool gettext(KSPrinter& p, KSPropCall& c) {
        KSTextAttrs::unparse(textprop(c.which), c.ep, p.textflags, p.textfont, p.textheight, p.textsize,
                             p.textstyle);
        return true;
    }
    static bool settext(KSPrinter& p, KSPropCall& c) {
        if (!KSTextAttrs::parse(textprop(c.which), c.ep.gettext(), p.textflags, p.textfont, p.textheight,
                                p.textsize, p.textstyle))
            return failsetting(c.ep);
        return true;
    }
};

const KSPropertyTable<KSPropRow<KSPrinter>>& KSPrinter::proprows() {
    using R = KSPropRow<KSPrinter>;
    using P = KSPrinterProps;
    static constexpr R rows[] = {
        R::call(P_PRINT_CARD_BORDERS, P::getswitch<&KSPrinter::printcardborders>,
                P::setswitch<&KSPrinter::printcardborders>),
        R::call(P_PRINT_COLORS, P::getswitch<&KSPrinter::printcolors>, P::setswitch<&KSPrinter::printcolors>),
        R::call(P_PRINT_COMMAND, P::getcommand, P::setcommand),
        R::call(P_PRINT_FONT_TABLE, P::getnone, P::setnothing),
        R::call(P_PRINT_GUTTERS, P::getgutters, P::setgutters),
        R::call(P_PRINT_MARGINS, P::getmargins, P::setmargins),
        R::call(P_PRINT_PAPER_SIZE, P::getpapersize, P::setpapersize),
        R::call(P_PRINT_ROTATED, P::getswitch<&KSPrinter::printrotated>, P::setrotated),
        R::call(P_PRINT_ROWS_FIRST, P::getswitch<&KSPrinter::printrowsfirst>,
                P::setswitch<&KSPrinter::printrowsfirst>),
        R::call(P_PRINT_SCALE, P::getscale, P::setscale),
        R::call(P_PRINT_TEXT_ALIGN, P::gettext, P::settext).spanning(P_PRINT_TEXT_STYLE - P_PRINT_TEXT_ALIGN + 1),
    };
    // The kinds kept in an object's members and flags are no use here.
    static_assert(std::all_of(std::begin(rows), std::end(rows), [](const R& r) { return r.kind == PK_CALL; }));
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSPrinter::getprop(uint32_t which, KSExecContext& ep) {
    if (const KSPropRow<KSPrinter>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{0, which, ep, KSString(), KSString(), false};
        row->get(*this, call);
    }
}

bool KSPrinter::setprop(uint32_t which, KSExecContext& ep) {
    const KSPropRow<KSPrinter>* row = kswriterow(proprows(), which);
    if (!row) return true;
    KSPropCall call{0, which, ep, KSString(), KSString(), false};
    return row->set(*this, call);
}

unsigned KSPrinter::textwidth(KSFontStruct* font, const char* text, uint16_t length) {
    return KSscreen ? unsigned(std::max(0, KSscreen->textwidth(font, text, length, false))) : 0;
}

void KSPrinter::setshowdialog(bool sheet) {
    showdialog = true;
    showsheet = sheet;
}

// ---- jobs ------------------------------------------------------------------------------

bool KSPrinter::fail(const char* text) {
    KSprintsession.reset();
    kssetresult(text);
    return false;
}

void KSPrinter::killentries() { entries.clear(); }

bool KSPrinter::openprinting() {
    if (joblevel > 0) {
        joblevel++;
        return true;
    }
    // The recordings of this job draw in the printer's colours.
    if (KSscreen) {
        KSprintercolors.black = KSscreen->black;
        KSprintercolors.white = KSscreen->white;
        KSprintercolors.gray = KSscreen->gray;
        KSprintercolors.lightgray = printcolors ? KSscreen->lightgray : KSscreen->white;
    }
    KSprintercolors.depth = getdepth();
    // The print dialog may still choose where the job goes.
    if (!KSprintsession) {
        KSprintsession = choosedestination(printcommandutf8);
        if (!KSprintsession && !showdialog) {
            kssetresult("can't create printer session");
            return false;
        }
    }
    if (!KSpageformat) KSpageformat = ksdefaultpageformat();
    if (showdialog) {
        if (!ksprintdialog()) return fail("Cancel");
        KSprintsession = choosedestination(printcommandutf8);
        if (!KSprintsession) return fail("can't create printer session");
    }
    paperfromformat();
    jobwidth = paperwidth;
    jobheight = paperheight;
    nextx = nexty = 0;
    rowextent = 0;
    pagecount = 0;
    joblevel = 1;
    return true;
}

void KSPrinter::newpage() {
    entries.push_back(KSPrintEntry{});
    pagecount++;
    rowextent = 0;
}

void KSPrinter::settransform(const KSRectangle& source, const KSRectangle& destination) {
    nextx = destination.x;
    nexty = destination.y;
    printscale = source.width ? double(destination.width) / source.width : 1.0;
    transformset = true;
}

KSPrintEntry* KSPrinter::beginpage(const KSRectangle& r) {
    lastwidth = r.width;
    lastheight = r.height;
    uint16_t extent = printrowsfirst ? r.height : r.width;
    rowextent = std::max(rowextent, extent);
    double sw = r.width * printscale, sh = r.height * printscale;
    double ox = 0, oy = 0;
    // The picture's origin is the rectangle's corner, so the rectangle's
    // corner is what is placed.
    x = nextx;
    y = nexty;
    if (!transformset) {
        double across = double(paperwidth) - leftmargin - rightmargin;
        double down = double(paperheight) - topmargin - bottommargin;
        if (printrowsfirst) {
            if (std::trunc(sw + x) <= across) {
                nextx = sw + x + hgutter;
            } else {
                x = 0;
                y = rowextent * printscale + vgutter + y;
                if (std::trunc(y + sh) > down) {
                    if (pagecount != 0) newpage();
                    // The new page's first row is as deep as this object.
                    rowextent = extent;
                    y = 0;
                }
                nextx = hgutter + sw;
                nexty = y;
            }
        } else {
            if (std::trunc(sh + y) <= down) {
                nexty = sh + y + vgutter;
            } else {
                y = 0;
                x = rowextent * printscale + hgutter + x;
                if (std::trunc(x + sw) > across) {
                    if (pagecount != 0) newpage();
                    rowextent = extent;
                    x = 0;
                }
                nextx = x;
                nexty = vgutter + sh;
            }
        }
        if (pagecount == 0) pagecount = 1;
        ox = leftmargin;
        oy = topmargin;
    }

    KSPrintEntry entry;
    entry.picture = std::make_unique<KSPdfPicture>(std::max<double>(r.width, 1), std::max<double>(r.height, 1));
    if (!entry.picture->ok()) return nullptr;
    entry.left = topoints(ox + x + paperleft);
    entry.top = topoints(oy + y + papertop);
    // A card scaled down to less than a point still covers one.
    entry.right = entry.left + (sw > 0 ? std::max(1, topoints(sw)) : topoints(sw));
    entry.bottom = entry.top + (sh > 0 ? std::max(1, topoints(sh)) : topoints(sh));
    entries.push_back(std::move(entry));
    return &entries.back();
}

void KSPrinter::printrect(KSCard& card, const KSRectangle& rect) {
    if (joblevel == 0) return;
    KSPrintEntry* entry = beginpage(rect);
    if (!entry) return;
    // The recording keeps pointers into the card's drawing objects: it is
    // played into the picture before anything can change them.
    KSMetaContext recording(rect);
    card.draw(&recording, rect, false);
    kspdfrender(recording, *entry->picture);
}

bool KSPrinter::deliver(const std::string& document, const std::string& title) {
    switch (KSprintsession->kind) {
    case KSPrintSession::COMMAND:
        return pipeto({KSshellcommand, "-c", KSprintsession->command}, document);
    case KSPrintSession::SPOOLER: {
        std::vector<std::string> words = {KSprintsession->command, "-s"};
        if (!KSprintsession->queue.empty()) words.insert(words.end(), {"-d", KSprintsession->queue});
        if (!title.empty()) words.insert(words.end(), {"-t", title});
        return pipeto(std::move(words), document);
    }
    case KSPrintSession::PDF_FILE:
        return writefile(KSprintsession->path, document);
    }
    return false;
}

bool KSPrinter::closeprinting(bool force) {
    if (joblevel == 0) return false;
    joblevel--;
    if (joblevel > 0) {
        if (!force) return true;
        if (!KSprintsession) return false;
    } else if (!KSprintsession) {
        return false;
    }
    joblevel = 0;
    // Every destination is a program or a file: none is reached while file
    // and process access is off (a job opened before that is dropped).
    if (KSnofiles) {
        killentries();
        return fail("can't create printer session");
    }
    // A job that printed nothing (no card, or page breaks only) sends no
    // blank pages.
    if (std::none_of(entries.begin(), entries.end(), [](const KSPrintEntry& e) { return bool(e.picture); })) {
        killentries();
        KSprintsession.reset();
        return true;
    }
    std::string title = jobname();
    std::string document;
    bool ok = true;
    {
        KSPdfDocument pdf(
            [&document](const unsigned char* data, size_t length) {
                document.append(reinterpret_cast<const char*>(data), length);
                return true;
            },
            jobwidth, jobheight, title);
        if (!pdf.ok()) {
            killentries();
            return fail("can't begin document");
        }
        for (KSPrintEntry& e : entries) {
            if (e.picture) {
                pdf.drawpicture(*e.picture, e.left, e.top, e.right, e.bottom);
                if (printcardborders) pdf.framerect(e.left, e.top, e.right, e.bottom);
                e.picture.reset();
            } else if (!pdf.newpage()) {
                ok = false;
                break;
            }
        }
        killentries();
        if (!ok) return fail("can't begin page after break");
        if (!pdf.finish()) return fail("can't end document");
    }
    if (keepdocument) lastdocument = document;
    if (!deliver(document, title)) return fail("can't end document");
    KSprintsession.reset();
    return true;
}

// ---- images -------------------------------------------------------------------------------

void KSPrinter::drawimage(cairo_t* cr, const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                          const KSRectangle& source, const KSRectangle& destination) const {
    if (!cr || !pixels || width == 0 || height == 0 || source.width == 0 || source.height == 0) return;
    // Only the part of the source inside the pixels.
    int64_t sx = std::max<int64_t>(source.x, 0), sy = std::max<int64_t>(source.y, 0);
    int64_t ex = std::min<int64_t>(int64_t(source.x) + source.width, width);
    int64_t ey = std::min<int64_t>(int64_t(source.y) + source.height, height);
    if (sx >= ex || sy >= ey) return;
    int w = int(ex - sx), h = int(ey - sy);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    int out = cairo_image_surface_get_stride(image);
    for (int row = 0; row < h; row++) {
        const uint32_t* from = pixels + size_t(sy + row) * stride + sx;
        uint32_t* to = reinterpret_cast<uint32_t*>(data + size_t(row) * out);
        for (int col = 0; col < w; col++) {
            uint32_t p = from[col] | 0xff000000u;
            if (!printcolors) {
                // Black or white by brightness, as a one-bit copy draws it.
                uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                p = (r * 30 + g * 59 + b * 11) / 100 >= 128 ? 0xffffffffu : 0xff000000u;
            }
            to[col] = p;
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_rectangle(cr, destination.x, destination.y, destination.width, destination.height);
    cairo_clip(cr);
    cairo_translate(cr, destination.x, destination.y);
    cairo_scale(cr, double(destination.width) / source.width, double(destination.height) / source.height);
    cairo_set_source_surface(cr, image, double(sx - source.x), double(sy - source.y));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

KSPrinter& ksplatformprinter() {
    static KSPrinter printer;
    return printer;
}

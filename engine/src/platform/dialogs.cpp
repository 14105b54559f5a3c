// The file, folder, colour and page-setup dialogs through the dialog
// program. Every text goes to it as one argument of its own ("--title=..."),
// so a title that starts with "-" or holds quotes is only a title.
#include "platform/dialogs.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/display.h"
#include "object/colornames.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "platform/printsession.h"
#include "platform/platform.h"
#include "script/handler.h"
#include "script/result.h"
#include "script/utf8text.h"
#include "script/variable.h"

namespace {

std::string utf8(KSString text) { return ksenginetoutf8(text.view()); }

// The stat call follows symbolic links, so a link to a folder counts as one. A path that does not
// exist or cannot be read gives false.
bool isfolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The dialog starts at the path: a folder opens as itself, any other path
// opens its folder with its name chosen (or, to save, filled in).
void addstart(std::vector<std::string>& args, KSString start) {
    std::string path;
    // A path that syspath refuses adds no argument, and the dialog then starts wherever the
    // program chooses.
    if (start.empty() || !KSOS::syspath(start.view(), path) || path.empty()) return;
    // The trailing slash tells the program to open the folder rather than choose it inside its
    // parent: "/home/docs" goes out as "/home/docs/" when it is a folder, while "/home/docs/a.txt"
    // goes out as it is.
    if (isfolder(path) && path.back() != '/') path.push_back('/');
    args.push_back("--filename=" + path);
}

// The program is told which window its dialog belongs to (not every kind
// of its dialogs takes it: the runner makes it so itself).
void addparent(std::vector<std::string>& args) {
    // Without an owner there is no "--attach", and the dialog stands alone.
    KSStack* s = ksdialogowner();
    // The screen device's windows are the display's own.
    if (s) args.push_back("--attach=" + std::to_string(reinterpret_cast<KSHostWindow*>(s->getwindow())->id));
}

// The lines of the program's answer as engine paths.
std::vector<std::string> answerpaths(const std::string& answer) {
    // Empty lines are skipped: "/a/b\n\n/c\n" gives the two paths "/a/b" and "/c", and an empty
    // answer gives none, which the callers take as a cancel.
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = answer.find('\n', start);
        // The runner strips a closing newline, so the last path usually ends at the end of the
        // text.
        if (end == std::string::npos) end = answer.size();
        if (end > start) paths.push_back(KSOS::decodepath(std::string_view(answer).substr(start, end - start)));
        start = end + 1;
    }
    return paths;
}

// The name serves twice, as a choice offered in the combo box and as the text compared with the
// answer. It must not hold "|", which separates both the choices and the answer's fields.
struct Paper {
    const char* name;
    double width, height;  // points
};
// Sizes are upright, short side first; landscape is a flag of its own in the page format and does
// not swap them. No two entries share a size, so a size finds at most one name.
constexpr Paper kPapers[] = {
    {"Letter", 612, 792}, {"A4", 595, 842}, {"Legal", 612, 1008}, {"A3", 842, 1191}, {"A5", 420, 595},
};

}  // namespace

// The default stack is preferred while its mode is not 0, with the top stack as the fallback. The
// second check covers that fallback, and also refuses a stack without a window, since the callers
// use the window at once. The result may be null.
KSStack* ksdialogowner() {
    KSStack* s = KSdefaultstack && KSdefaultstack->getmode() != 0 ? KSdefaultstack : KStopstack;
    return s && s->getmode() != 0 && s->getwindow() ? s : nullptr;
}

// ---- files -----------------------------------------------------------------------------

void ksfiledialog(KSExecContext& ep, KSString title, KSString prompt, const std::vector<KSFileFilter>& filters,
                  KSString start, uint32_t flags) {
    if (!ksdialogcanshow()) return;
    KSDialogTurn turn;
    if (!turn) return;
    // Saving wins over DF_MULTIPLE: with both flags set, the program is not asked for several
    // files and the answer is cut to one path below.
    bool save = flags & DF_SAVE;
    std::vector<std::string> args = {KSdialogprogram, "--file-selection"};
    // The program shows no message: the title names the window, or the
    // prompt when there is no title.
    KSString name = title.empty() ? prompt : title;
    if (!name.empty()) args.push_back("--title=" + utf8(name));
    if (save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    } else if (flags & DF_MULTIPLE) {
        args.push_back("--multiple");
        // answerpaths splits at newlines, so the separator here must stay the same as the one it
        // looks for. A "|" may well occur in a file name.
        args.push_back("--separator=\n");
    }
    addstart(args, start);
    addparent(args);
    // One filter of every file is no choice to offer.
    if (!(filters.size() == 1 && ksfilterpatterns(filters[0]) == "*"))
        for (const KSFileFilter& f : filters) {
            // The program takes a filter as "label | patterns", for example "Images |
            // *.[pP][nN][gG]" for the extension "png". A filter without a description shows its
            // patterns as the label.
            std::string patterns = ksfilterpatterns(f);
            KSString label = f.description.empty() ? KSString(patterns) : f.description;
            args.push_back("--file-filter=" + utf8(label) + " | " + utf8(KSString(patterns)));
        }
    std::string answer;
    int code = ksrundialogprogram(args, answer);
    std::vector<std::string> paths;
    // A code other than 0 means a cancel or a failed run, and -1 comes from the runner itself;
    // whatever was written is then ignored.
    if (code == 0) paths = answerpaths(answer);
    if (paths.empty()) {
        ep.clear();
        return;
    }
    // One path unless several were asked for.
    if (!(flags & DF_MULTIPLE) || save) paths.resize(1);
    std::string text;
    for (const std::string& p : paths) {
        if (!text.empty()) text.push_back('\n');
        text += p;
    }
    // Several paths go back as one text, a path to a line, with no newline at the end.
    ep.copysvalue(KSString(text));
    if ((flags & DF_FILTER_RESULT) && !filters.empty()) {
        // The program does not say which filter was chosen: the first that
        // shows the file stands for it.
        std::string_view first = paths[0];
        // The filters look at the last dot of the name, so the folders are taken off first; a dot
        // in "/my.files/readme" would otherwise be read as the start of an extension.
        size_t slash = first.rfind('/');
        std::string_view leaf = slash == std::string_view::npos ? first : first.substr(slash + 1);
        // With the filters "Text|txt" and "Images|png,jpg", the file "a.png" fails the first and
        // matches the second, so the result is "Images". If none matches, the first filter's
        // description is given. The type passed is empty, so the comparison rests on extensions
        // and on filters of everything.
        const KSFileFilter* chosen = &filters[0];
        for (const KSFileFilter& f : filters)
            if (ksfiltermatches(f, leaf, std::string_view())) {
                chosen = &f;
                break;
            }
        if (KSresultvar) KSresultvar->copytext(chosen->description);
    }
}

// The flags are adjusted here so that a caller cannot turn this into a save dialog; the chosen
// filter's description is put in the result.
void ksanswerfile(KSExecContext& ep, KSString title, KSString prompt, const KSString* types, uint32_t count,
                  KSString start, uint32_t flags) {
    ksfiledialog(ep, title, prompt, ksfilefilters(types, count), start, (flags & ~DF_SAVE) | DF_FILTER_RESULT);
}

// The counterpart for saving: DF_SAVE is forced on and DF_MULTIPLE off, whatever the caller
// passed.
void ksaskfile(KSExecContext& ep, KSString title, KSString prompt, const KSString* types, uint32_t count,
               KSString start, uint32_t flags) {
    ksfiledialog(ep, title, prompt, ksfilefilters(types, count), start,
                 (flags & ~DF_MULTIPLE) | DF_FILTER_RESULT | DF_SAVE);
}

void ksanswerfilewithtypes(KSExecContext& ep, KSString title, KSString prompt, KSString types, KSString start,
                           uint32_t flags) {
    // The filter's types are cut from this text, so it has to outlive the dialog call. The codes
    // are read four characters at a time: "TEXTPICT" becomes "TEXT,PICT".
    std::string storage;
    // A filter made from type codes has no extensions, so its pattern is "*" and no choice of
    // filters is offered. The result is not asked to name one either.
    ksfiledialog(ep, title, prompt, ksfilefilterswithtypes(types, storage), start,
                 flags & ~(DF_SAVE | DF_FILTER_RESULT));
}

void ksaskfilewithtypes(KSExecContext& ep, KSString, KSString prompt, KSString types, KSString start,
                        uint32_t flags) {
    std::string storage;
    // The caller's title is not used: an empty one goes on, which makes the prompt name the
    // window.
    ksfiledialog(ep, KSString(), prompt, ksfilefilterswithtypes(types, storage), start,
                 (flags & ~(DF_MULTIPLE | DF_FILTER_RESULT)) | DF_SAVE);
}

// ---- folders ---------------------------------------------------------------------------

void ksanswerfolder(KSExecContext& ep, KSString, KSString prompt, KSString start, uint32_t) {
    // With this set, neither the value nor the result is touched.
    if (KSdontusens) return;
    std::string answer;
    // The code stays -1 when no dialog can be shown, so that case ends in the same "Cancel" as a
    // dialog the user closes.
    int code = -1;
    if (ksdialogcanshow()) {
        // The turn ends with this block, so the engine's windows take input again before the
        // answer is handled.
        KSDialogTurn turn;
        if (turn) {
            std::vector<std::string> args = {KSdialogprogram, "--file-selection", "--directory"};
            if (!prompt.empty()) args.push_back("--title=" + utf8(prompt));
            addstart(args, start);
            addparent(args);
            code = ksrundialogprogram(args, answer);
        }
    }
    std::vector<std::string> paths;
    if (code == 0) paths = answerpaths(answer);
    if (paths.empty()) {
        kssetresult("Cancel");
        ep.clear();
        return;
    }
    ep.copysvalue(KSString(paths[0]));
    ksclearresult();
}

// ---- page setup ------------------------------------------------------------------------

void kspagesetupanswer(std::string_view answer, KSPageFormat& format) {
    // The answer is "paper|orientation". "A4|Landscape" sets 595 by 842 points and landscape;
    // "|Portrait" has an empty paper, which matches no name, and so changes the orientation alone.
    // Without a bar the whole text is the paper.
    size_t bar = answer.find('|');
    std::string_view paper = answer.substr(0, bar);
    std::string_view orientation = bar == std::string_view::npos ? std::string_view() : answer.substr(bar + 1);
    for (const Paper& p : kPapers)
        if (paper == p.name) {
            format.paperwidth = p.width;
            format.paperheight = p.height;
        }
    if (orientation == "Landscape") format.landscape = true;
    else if (orientation == "Portrait") format.landscape = false;
}

void kspagesetup(KSExecContext&, KSString, bool) {
    if (!ksdialogcanshow()) {
        kssetresult("Cancel");
        return;
    }
    KSDialogTurn turn;
    // The format is made before the dialog because the text below describes it, and it stays made
    // if the user cancels.
    if (!KSpageformat) KSpageformat = ksdefaultpageformat();
    // The combo boxes start empty: the text says what is set now, and a
    // box left empty keeps it.
    std::string now = "Now: ";
    const char* papername = nullptr;
    // The sizes are compared exactly, so a format that differs slightly from a known paper is
    // shown by its measurements. 612 by 792 upright reads "Now: Letter, portrait".
    for (const Paper& p : kPapers)
        if (KSpageformat->paperwidth == p.width && KSpageformat->paperheight == p.height) papername = p.name;
    char size[64];
    std::snprintf(size, sizeof size, "%g x %g points", KSpageformat->paperwidth, KSpageformat->paperheight);
    now += papername ? papername : size;
    now += KSpageformat->landscape ? ", landscape" : ", portrait";
    std::string papers;
    for (const Paper& p : kPapers) {
        if (!papers.empty()) papers.push_back('|');
        papers += p.name;
    }
    std::vector<std::string> args = {KSdialogprogram,
                                     "--forms",
                                     "--title=Page Setup",
                                     "--text=" + now,
                                     "--separator=|",
                                     "--add-combo=Paper",
                                     "--combo-values=" + papers,
                                     "--add-combo=Orientation",
                                     "--combo-values=Portrait|Landscape"};
    addparent(args);
    std::string answer;
    if (ksrundialogprogram(args, answer) != 0) {
        kssetresult("Cancel");
        return;
    }
    // The format is changed in place, and not before the program has ended with code 0, so a
    // cancel keeps the old settings.
    kspagesetupanswer(answer, *KSpageformat);
}

// ---- recording settings ----------------------------------------------------------------

void ksrecordsettingsanswer(std::string_view answer) {
    // Rate|size|channels; a box left empty keeps its setting.
    std::string_view fields[3];
    // Each pass takes the text up to the next bar and leaves the rest. "44.1 kHz||Stereo" gives
    // "44.1 kHz", "" and "Stereo": the rate and channels change and the sample size stays. Missing
    // fields come out empty, and a fourth would be ignored.
    for (auto& f : fields) {
        size_t bar = answer.find('|');
        f = answer.substr(0, bar);
        answer = bar == std::string_view::npos ? std::string_view() : answer.substr(bar + 1);
    }
    // These texts, with " kHz" added, must equal the choices that ksrecordsettings offers; a rate
    // added to one list and not the other would be offered and then dropped without a word.
    for (const char* rate : {"8", "11.025", "22.05", "44.1", "48"})
        if (fields[0] == std::string(rate) + " kHz") KSrecordrate = std::strtod(rate, nullptr);
    if (fields[1] == "8 bits") KSrecordsamplesize = 8;
    else if (fields[1] == "16 bits") KSrecordsamplesize = 16;
    if (fields[2] == "Mono") KSrecordchannels = 1;
    else if (fields[2] == "Stereo") KSrecordchannels = 2;
}

void ksrecordsettings(KSExecContext&, KSString, bool) {
    if (!ksdialogcanshow()) {
        kssetresult("Cancel");
        return;
    }
    KSDialogTurn turn;
    char now[96];
    // The boxes start empty, so the current settings are shown in the text instead. More than two
    // channels would also read as stereo.
    std::snprintf(now, sizeof now, "Now: %g kHz, %u bits, %s", KSrecordrate, unsigned(KSrecordsamplesize),
                  KSrecordchannels >= 2 ? "stereo" : "mono");
    std::vector<std::string> args = {KSdialogprogram,
                                     "--forms",
                                     "--title=Recording Settings",
                                     std::string("--text=") + now,
                                     "--separator=|",
                                     "--add-combo=Rate",
                                     "--combo-values=8 kHz|11.025 kHz|22.05 kHz|44.1 kHz|48 kHz",
                                     "--add-combo=Sample size",
                                     "--combo-values=8 bits|16 bits",
                                     "--add-combo=Channels",
                                     "--combo-values=Mono|Stereo"};
    addparent(args);
    std::string answer;
    if (ksrundialogprogram(args, answer) != 0) {
        kssetresult("Cancel");
        return;
    }
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    ksrecordsettingsanswer(answer);
}

// ---- colours ---------------------------------------------------------------------------

bool kscolorfromanswer(std::string_view answer, int rgb[3]) {
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\n')) answer.remove_suffix(1);
    while (!answer.empty() && answer.front() == ' ') answer.remove_prefix(1);
    if (!answer.empty() && answer.front() == '#') {
        // The engine's colour channels are wider than a byte, and the high byte is kept: 0x80ff
        // becomes 128.
        KSColor c;
        if (!kslookupcolor(KSString(answer), c)) return false;
        rgb[0] = c.red >> 8;
        rgb[1] = c.green >> 8;
        rgb[2] = c.blue >> 8;
        return true;
    }
    // How many numbers must stand between the brackets. The fourth one of "rgba(" is the opacity:
    // it has to be there and be a number, but is not stored.
    size_t want;
    if (answer.starts_with("rgb(")) {
        answer.remove_prefix(4);
        want = 3;
    } else if (answer.starts_with("rgba(")) {
        answer.remove_prefix(5);
        want = 4;
    } else {
        return false;
    }
    if (answer.empty() || answer.back() != ')') return false;
    answer.remove_suffix(1);
    // The view need not end in a NUL, which strtod relies on, so the numbers are copied into a
    // string first.
    std::string numbers(answer);
    const char* p = numbers.c_str();
    for (size_t i = 0; i < want; i++) {
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // Text without a number is refused, and so are NaN and infinity, which the clamping below
        // would turn into ordinary values.
        if (end == p || !std::isfinite(v)) return false;
        // Out of range values are clamped before rounding: 300 gives 255, -3 gives 0 and 127.5
        // gives 128. A later failure can leave rgb partly written, so it counts only when the
        // function returns true.
        if (i < 3) rgb[i] = int(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
        p = end;
        while (*p == ' ') p++;
        // A comma must follow each number but the last. For "rgb(255,128,0)" the third pass leaves
        // p at the end of the text.
        if (i + 1 < want) {
            if (*p != ',') return false;
            p++;
        }
    }
    // Left-over text refuses the answer, so "rgb(1,2,3,4)" fails at its third comma.
    return *p == '\0';
}

void ksanswercolor(KSExecContext& ep, KSString, KSString initial, bool) {
    std::string answer;
    int code = -1;
    if (ksdialogcanshow()) {
        KSDialogTurn turn;
        if (turn) {
            KSColor color = KSpencolor;
            std::string name;
            // An initial colour that cannot be read falls back to the pen colour, assigned again
            // in case the parser changed it.
            if (!initial.empty() && !ksparsecolor(initial, color, name)) color = KSpencolor;
            char hex[16];
            std::snprintf(hex, sizeof hex, "#%02x%02x%02x", color.red >> 8, color.green >> 8, color.blue >> 8);
            std::vector<std::string> args = {KSdialogprogram, "--color-selection", "--title=Choose a color:",
                                             std::string("--color=") + hex};
            addparent(args);
            code = ksrundialogprogram(args, answer);
        }
    }
    int rgb[3];
    // The order matters: the answer is parsed only after a code of 0, and rgb is used only once
    // parsing has succeeded.
    if (code != 0 || !kscolorfromanswer(answer, rgb)) {
        kssetresult("Cancel");
        ep.clear();
        return;
    }
    char text[48];
    // The script gets decimal bytes whichever form the program used: "#ff8000" and
    // "rgb(255,128,0)" both give "255,128,0".
    std::snprintf(text, sizeof text, "%d,%d,%d", rgb[0], rgb[1], rgb[2]);
    ep.copysvalue(KSString(text));
    ksclearresult();
}

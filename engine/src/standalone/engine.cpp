#include "engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "functions/regexfunctions.h"
#include "graphics/image.h"
#include "graphics/patterncache.h"
#include "net/cipher.h"
#include "script/functioncall.h"
#include "object/recording.h"
#include "object/card.h"
#include "object/control.h"
#include "object/debugger.h"
#include "object/dispatch.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/opentables.h"
#include "object/printer.h"
#include "object/screen.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/tooltip.h"
#include "object/stacklist.h"
#include "object/stream.h"
#include "object/templates.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "object/theme.h"
#include "host/display.h"
#include "platform/nativetheme.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "platform/visualeffect.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/textconvert.h"
#include "script/variable.h"
#include "script/version.h"
#include "stack/openstacks.h"
#include "standalone/hooks.h"

uint32_t KSwindowid = 0;
// Writable and in the initialised data, so that a stamping tool finds it in
// the executable file and writes the appended stack's offset over the 'X'.
char KSstandalonemarker[KS_MARKER_SIZE] = "ZYZYZYZYX";

namespace {

std::vector<std::string> argnames;
std::vector<std::string> stackargs;
std::string displayname;
std::string geometry;
int32_t inputfd = -1;
uint32_t visualid = 0;
bool pointerfocus = true;
bool mmapfiles = true;
bool nopixmaps = false;
bool shmoff = false;
bool shmon = false;
// The command line has been read: the screen may be a real display.
bool commandline = false;
// The display named could not be opened.
bool screenfailed = false;

const char* const usage =
    "Wintermoot %s\n"
    "Usage: %s [-d[isplay] displayname] "
    "\n\t\t\t\t        [-f[iles] (disable access to files and processes)"
    "\n\t\t\t\t        [-g[eometry] ={+-}<xoffset>{+-}<yoffset>]"
    "\n\t\t\t\t        [-i[nput] fd] read commands from fd (0 is stdin) or named pipe"
    "\n\t\t\t\t        [-m[map]] (don't memory map files)"
    "\n\t\t\t\t        [-n[opixmaps]] (draw direct to screen)"
    "\n\t\t\t\t        [-p[ointerfocus]] (use active focus)"
    "\n\t\t\t\t        [-s[haredoff]] (don't use shared memory server extension)"
    "\n\t\t\t\t        [+s[haredon]] (use shared memory server extension)"
    "\n\t\t\t\t        [-u[i]] (don't create graphical user interface)"
    "\n\t\t\t\t        [-v[isualid] n] (use visual id n as listed from xdpyinfo)"
    "\n\t\t\t\t        [-w[indowid] n] (watch window id n for commands)"
    "\n\t\t\t\t        [stackname(s) | argument(s)]\n";

KSVariable* newglobalvariable(const std::string& name, KSString value) {
    auto* v = new KSVariable();
    v->setownedname(KSString(name));
    v->copytext(value);
    v->next = KSglobals;
    KSglobals = v;
    return v;
}

KSVariable* newnamedvariable(const char* name) {
    auto* v = new KSVariable();
    v->setownedname(KSString(name));
    return v;
}

bool isinteger(const char* s) {
    int32_t v;
    return s && ksstringtointeger(KSString(s), v);
}

bool fail(const char* format, const char* extra = nullptr) {
    std::fprintf(stderr, format, KScmdname, extra);
    return false;
}

void installsignals() { ksinstallsignals({KScmdname, KSnoui, &KSstoprequest}); }

// "startUp" to the stack's first card, an event of its own: the locks its
// handlers set (the screen, messages, moves, recent cards) end with it.
void sendstartup(KSStack* stack) {
    if (KSCard* c = stack->getcardbyid(0)) c->message("startUp");
    ksresetstate(true);
}

// The running handlers stopped because a signal or a failed write asked
// them to. Either of those ends the engine (close says why); otherwise a
// termination is served now that no handler runs.
void servestop() {
    KSstoprequest = false;
    ksresetstate(true);
    if (KSoutputerror != 0 || KSsigexit.load() != 0) KSquit = true;
    else KSscreen->handlesignals();
}

// The status of a run that a failed write or a signal ended, said on
// standard error. A closed pipe ends quietly, as command-line tools do,
// with the status of a program ended by SIGPIPE.
void settleexit(bool flushed) {
    // A write that a signal ending the engine interrupted (standard output
    // stood full) ends as that signal does.
    int sig = KSsigexit.load();
    bool failed = !flushed || KSoutputerror != 0;
    if (KSoutputerror == EINTR && (sig || KSsigterminate.load())) {
        failed = false;
        if (!sig) sig = SIGTERM;
    }
    if (failed) {
        int err = KSoutputerror ? KSoutputerror : EIO;
        if (err == EPIPE) {
            KSexitcode = 128 + SIGPIPE;
        } else {
            std::fprintf(stderr, "%s: can't write standard output: %s\n", KScmdname, std::strerror(err));
            KSexitcode = 1;
        }
    } else if (sig) {
        std::fprintf(stderr, "%s exiting on signal %d\n", KScmdname, sig);
        KSexitcode = 128 + sig;
    }
}

}  // namespace

void KSengine::addarg(const char* text) {
    std::string name("$");
    name += std::to_string(argnames.size());
    argnames.push_back(name);
    newglobalvariable(name, KSString(text));
    stackargs.push_back(text);
}

bool KSengine::init(int argc, char** argv, char** envp) {
    // The recursion limit measures how far the machine stack grows from here.
    KSstacktop = static_cast<const char*>(__builtin_frame_address(0));
    ksupdatestackguard();
    KScmdname = argc > 0 ? argv[0] : "wintermoot";
    // A test run may lower the longest text, so that growing past it costs
    // little memory; a socket read gathers no more than one text holds.
    kslowertextlimit(std::getenv(KS_TEXT_LIMIT_SETTING));
    KSSocket::readlimit = KStextlimit;
    KSPlatform::init({KScmdname, false, &KSstoprequest});
    if (KSstandalonemarker[KS_MARKER_DIGITS] != 'X') addarg(argv[0]);

    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        auto is = [a](const char* s, const char* l) { return !std::strcmp(a, s) || !std::strcmp(a, l); };
        if (is("-d", "-display")) {
            if (!next || next[0] == '-') return fail("%s: bad display name\n");
            displayname = next;
            i++;
        } else if (is("-f", "-files")) {
            KSnofiles = true;
        } else if (is("-g", "-geometry")) {
            if (!next) return fail("%s: bad geometry\n");
            geometry = next;
            i++;
        } else if (is("-i", "-input")) {
            if (!next || next[0] == '-') return fail("%s: missing input file descriptor/name\n");
            int32_t fd;
            if (ksstringtointeger(KSString(next), fd) && fd >= 0) inputfd = fd;
            else if ((fd = KSPlatform::startuparg(next)) >= 0) inputfd = fd;
            else return fail("%s: bad input file descriptor/name %s\n", next);
            i++;
        } else if (is("-m", "-mmap")) {
            mmapfiles = false;
        } else if (is("-n", "-nopixmaps")) {
            nopixmaps = true;
        } else if (is("-p", "-pointerfocus")) {
            pointerfocus = true;
        } else if (!std::strncmp(a, "-psn", 4)) {
        } else if (is("-s", "-sharedoff")) {
            shmoff = true;
        } else if (is("+s", "+sharedon")) {
            shmon = true;
        } else if (is("-u", "-ui")) {
            KSnoui = true;
        } else if (is("-v", "-visualed")) {
            if (!next || next[0] == '-' || !isinteger(next)) return fail("%s: bad visual id\n");
            visualid = uint32_t(std::atoi(next));
            i++;
        } else if (is("-w", "-windowid")) {
            if (!next || next[0] == '-' || !isinteger(next)) return fail("%s: bad window id\n");
            KSwindowid = uint32_t(std::atoi(next));
            i++;
        } else if (!std::strcmp(a, "-h") && argnames.empty()) {
            std::fprintf(stderr, usage, KSversion, KScmdname);
            return false;
        } else if (a[0]) {
            addarg(a);
        }
    }

    commandline = true;
    installsignals();
    ksvisualeffectload();
    openstate();

    for (char** e = envp; e && *e; e++) {
        const char* entry = *e;
        if (!std::isupper((unsigned char)entry[0])) continue;
        const char* eq = std::strchr(entry, '=');
        if (!eq) continue;
        std::string name("$");
        name.append(entry, size_t(eq - entry));
        argnames.push_back(name);
        newglobalvariable(name, KSString(eq + 1));
        if (name == "$KSNOFILES" && eq[1] != '0') KSnofiles = true;
    }

    if (startup() != 0) return false;
    // Every further stack file named opens in its window as the first did.
    // The other arguments are the scripts' own ($1, $2 ...): a file that is
    // no stack, and a pipe or a device, which is not even opened, are
    // passed over without a word.
    for (size_t i = 1; i < stackargs.size() && !KSquit; i++) {
        KSStack* s = nullptr;
        KSerrorlock++;
        KSLoadStatus r = KSdispatcher->loadfile(KSString(stackargs[i]), s);
        KSerrorlock--;
        if (r == LOAD_DONE && s && !KSquit) s->openrect(WM_BY_STYLE);
    }
    stackargs.clear();
    KSeerror->clear();
    if (KSscreen) KSscreen->setstatus("ready");
    return true;
}

namespace {

// The path the appended stack was read from, once KScmdname names it.
std::string standalonepath;

// The offset the marker holds: its digits from the ninth character on, up
// to the first that is not one.
uint64_t markeroffset() {
    uint64_t offset = 0;
    for (size_t i = KS_MARKER_DIGITS; i < KS_MARKER_SIZE && std::isdigit((unsigned char)KSstandalonemarker[i]); i++)
        offset = offset * 10 + uint64_t(KSstandalonemarker[i] - '0');
    return offset;
}

// Whether an open file is the program that runs. The program path is only
// what the caller said: a file of that name in the current folder or an
// earlier PATH folder, or a name given on purpose, must not have its
// appended stack run in place of the program's own.
bool isrunningprogram(KSStream* s) {
    struct stat self, file;
    if (stat("/proc/self/exe", &self) != 0) return true;
    if (!s->getfile() || fstat(fileno(s->getfile()), &file) != 0) return false;
    return self.st_dev == file.st_dev && self.st_ino == file.st_ino;
}

// The executable opened at the offset: the running program itself where
// /proc shows it (however it was started: argv[0] need not name it), else
// under the program path or in the first PATH folder that holds it. Null
// with the system's error number.
KSStream* openprogram(uint64_t offset, std::string& path, int& error) {
    error = ENOENT;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n > 0 && size_t(n) < sizeof self) {
        KSStream* s = KSStream::open("/proc/self/exe", "rb");
        if (s && s->seekset(int64_t(offset)) == IO_NORMAL) {
            // The stack is named after the program's file, not the link.
            path.assign(self, size_t(n));
            return s;
        }
        if (s) KSStream::close(s);
    }
    auto tryopen = [&](const std::string& candidate) -> KSStream* {
        errno = 0;
        KSStream* s = KSStream::openregular(candidate);
        if (!s) {
            if (errno) error = errno;
            return nullptr;
        }
        if (!isrunningprogram(s) || s->seekset(int64_t(offset)) != IO_NORMAL) {
            KSStream::close(s);
            return nullptr;
        }
        path = candidate;
        return s;
    };
    if (KSStream* s = tryopen(KScmdname)) return s;
    const char* value = std::getenv("PATH");
    if (!value) return nullptr;
    std::string_view folders(value);
    while (true) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        if (!folder.empty())
            if (KSStream* s = tryopen(std::string(folder) + "/" + KScmdname)) return s;
        if (colon == std::string_view::npos) return nullptr;
        folders.remove_prefix(colon + 1);
    }
}

// Tells a library stack that it serves as one: its script puts the
// libraries in the message path. The default stack stays as it was.
void uselibrarystack(KSStack* library) {
    KSStack* olddefault = KSdefaultstack;
    KSStack* oldstatic = KSstaticstack;
    library->message("libraryStack");
    KSdefaultstack = olddefault;
    KSstaticstack = oldstatic;
    if (KSresultvar) KSresultvar->clear();
    KSeerror->clear();
}

}  // namespace

int KSengine::startstandalone() {
    if (!ksmakescreen()) return 2;
    KSscreen->setstatus("loading");
    for (KSColor* c : {&KSlinkcolor, &KSlinkhilitecolor, &KSlinkvisitedcolor}) KSscreen->alloccolor(*c, false);
    std::string path;
    int error = 0;
    KSStream* s = openprogram(markeroffset(), path, error);
    if (!s) {
        std::fprintf(stderr, "%s: Can't dopen file %s, error was %d\n", KScmdname, KScmdname, error);
        return 2;
    }
    // The stack takes the whole path that opened, so that its folder is the
    // program's folder however the program was started and wherever the
    // scripts move the current folder.
    std::string filename = path;
    if (filename[0] != '/') {
        std::string here = KSOS::getcurdir();
        if (!here.empty()) filename = here + "/" + filename;
    }
    KSStack* stack = nullptr;
    std::vector<KSStack*> libraries;
    KSLoadStatus r = KSdispatcher->readstandalone(KSString(filename), *s, stack, libraries);
    KSStream::close(s);
    if (r != LOAD_DONE || !stack) {
        std::fprintf(stderr, "%s: Error reading file %s\n", KScmdname, KScmdname);
        return 2;
    }
    standalonepath = path;
    KScmdname = standalonepath.c_str();
    installsignals();
    KSstaticstack = KSdefaultstack = stack;
    // The library stacks stamped with the application are put in use as
    // the library stack file beside an unstamped engine is.
    for (KSStack* library : libraries) uselibrarystack(library);
    // The standard cursors come from the cursor images the stack brings.
    KSscreen->resetcursors();
    if (KStemplateimage) static_cast<KSImage*>(KStemplateimage)->loadpaintshapes();
    sendstartup(stack);
    if (KSwindowid == 0 && !KSquit && KSdispatcher->getstacks() == stack) stack->openrect(WM_BY_STYLE);
    return 0;
}

namespace {

// The library stacks built beside the engine: the answer and ask dialogs
// with their icons, the common library and the URL library.
constexpr char LIBRARY_FILE[] = "wintermoot-libraries.wnt";

// The folder that holds the running program: where /proc shows it, else
// the folder of the program path.
std::string programfolder() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    std::string path = n > 0 && size_t(n) < sizeof self ? std::string(self, size_t(n)) : std::string(KScmdname);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An engine without a stack of its own loads the library stack file from
// beside its program when it is there (not when KSNOLIBRARIES is set to
// anything but "0": the builds of stack files use that) and tells it that
// it serves as the library stack; its script puts the libraries in the
// message path, so that answer, ask and URLs work in every script and
// stack. The stack opens no window and the default stack stays as it was.
void loadlibrarystacks() {
    const char* off = std::getenv("KSNOLIBRARIES");
    if (off && off[0] && std::strcmp(off, "0") != 0) return;
    std::string path = programfolder() + "/" + LIBRARY_FILE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    KSStack* olddefault = KSdefaultstack;
    KSStack* oldstatic = KSstaticstack;
    KSStack* library = nullptr;
    KSerrorlock++;
    KSLoadStatus r = KSdispatcher->loadfile(KSString(path), library);
    KSerrorlock--;
    KSdefaultstack = olddefault;
    KSstaticstack = oldstatic;
    if (r != LOAD_DONE || !library) {
        std::fprintf(stderr, "%s: Can't load stack or script %s\n", KScmdname, path.c_str());
        if (KSresultvar) KSresultvar->clear();
        KSeerror->clear();
        return;
    }
    uselibrarystack(library);
}

}  // namespace

int KSengine::startup() {
    std::string dir = KSOS::getcurdir();
    if (!dir.empty()) KSdispatcher->startdir = dir;
    std::string cmd = KScmdname;
    size_t slash = cmd.rfind('/');
    KSdispatcher->appdir = slash == std::string::npos ? std::string() : cmd.substr(0, slash);
    if (KSstandalonemarker[KS_MARKER_DIGITS] != 'X') return startstandalone();
    if (stackargs.empty()) return 2;
    KSStack* s = nullptr;
    KSLoadStatus r = KSdispatcher->loadfile(KSString(stackargs[0]), s);
    if (screenfailed) return 255;
    if (r != LOAD_DONE) {
        std::fprintf(stderr, "%s: Can't load stack or script %s\n", KScmdname, stackargs[0].c_str());
        return 2;
    }
    // After the first file, which decides what screen the run has.
    loadlibrarystacks();
    // A stack file becomes the default stack as a script file does.
    if (!KSdefaultstack) KSstaticstack = KSdefaultstack = KSdispatcher->getstacks();
    // The brush, eraser and spray come from the images the loaded stacks
    // provide; the template image stands in for any that is missing.
    if (KStemplateimage) static_cast<KSImage*>(KStemplateimage)->loadpaintshapes();
    // A script file runs without a user interface.
    installsignals();
    if (KSnoui) {
        if (!KSdefaultstack) {
            std::fprintf(stderr, "%s: No script supplied\n", KScmdname);
            return 2;
        }
        sendstartup(KSdefaultstack);
        return 0;
    }
    KSStack* first = KSdispatcher->getstacks();
    KSstaticstack = KSdefaultstack = first;
    if (KSdefaultstack) sendstartup(KSdefaultstack);
    // The stack named first opens in its window (its startUp may have
    // deleted it or quit already), placed as -geometry says.
    bool stillthere = first && KSdispatcher->getstacks() == first;
    if (stillthere && !geometry.empty()) first->setgeometry(geometry.c_str());
    if (KSscreen) KSscreen->resetcursors();
    if (stillthere && KSwindowid == 0 && !KSquit) first->openrect(WM_BY_STYLE);
    return 0;
}

namespace {

// Messages scripts sent in time keep a run going; the engine's own timers
// (a blinking insertion point) do not.
bool scriptmessagespending() {
    for (uint32_t i = 0; i < KSscreen->getnpendingmessages(); i++)
        if (KSscreen->getpendingmessage(i).id != 0) return true;
    return false;
}

// The object a debugger traced hears "traceDone" once its event is over.
void sendtracedone() {
    if (KSObject* traced = KStracedobject) {
        KStracedobject = nullptr;
        kstelltracedone(traced);
    }
}

}  // namespace

void KSengine::mainloop() {
    // Opening the first stack ends the start-up as an event ends: the locks
    // of its handlers (openStack, openCard) go with it.
    ksresetstate(true);
    while (!KSquit) {
        if (KSstoprequest.load()) {
            servestop();
            if (KSquit) break;
        }
        // Finished sockets go first: a closed record or an idle connection
        // must not hold the run for the wait below.
        // A run with windows ends with its last window: what it was
        // serving on sockets ends too, and a server started again finds
        // its port free.
        if (!KSnoui && KSwindowid == 0 && ksopenstackcount() == 0) KSOpenTables::closesockets();
        KSOpenTables::checksockets(KSOS::time());
        // The debugger hears "traceDone" for the event before the run may
        // end: one that ended the run (an abort in a script run without
        // windows) is told before "shutDown".
        sendtracedone();
        bool idle = KSwindowid == 0 && !scriptmessagespending() && ksopenstackcount() == 0 &&
                    std::none_of(KSsockets.begin(), KSsockets.end(), [](const KSSocket* s) { return s->keepsalive(); });
        if (idle) {
            if (KSdefaultstack)
                if (KSCard* c = KSdefaultstack->getcardbyid(0)) c->message("shutDown");
            // Ending on its own after a reported script error is a failure;
            // a quit in "shutDown" keeps its status.
            if (!KSquit && KSerrorreported) KSexitcode = 1;
            KSquit = true;
            break;
        }
        KSscreen->wait(60.0, true, true);
        ksresetstate(true);
        ksfreedeleted();
        ksdestroyqueued();
        KSsignalabort = false;
        sendtracedone();
        kspurgeinserted();
        KSscreen->handlesignals();
        KSdefaultstack = KSstaticstack;
    }
}

int KSengine::close() {
    // Whatever ended the run, what the scripts wrote goes out first.
    bool flushed = ksflushoutput();
    if (KSscreen) {
        KSscreen->setstatus("done");
        KSlockmessages = 1;
    }
    KSOpenTables::killall();
    if (KSscreen) KSscreen->close(false);
    closestate();
    delete KSscreen;
    KSscreen = nullptr;
    ksvisualeffectunload();
    KSPlatform::shutdown();
    settleexit(flushed);
    return KSexitcode;
}

KSScreenBase* KSengine::newscreen() {
    std::string name = displayname;
    if (name.empty())
        if (const char* env = std::getenv("DISPLAY")) name = env;
    if (KSnoui || !commandline || name.empty()) return ksnewscreendevice(kshostheadless());
    std::unique_ptr<KSHostDisplay> display = kshostx11(name.c_str(), !shmoff);
    if (!display) {
        std::fprintf(stderr, "%s: can't open display %s\n", KScmdname, name.c_str());
        screenfailed = true;
        return nullptr;
    }
    return ksnewscreendevice(std::move(display));
}

void KSengine::openstate() {
    ksinstallhooks();
    ksstacklistsopen();
    KSperror = new KSError();
    KSeerror = new KSError();
    KSresultvar = newnamedvariable("KSresult");
    KSurlresultvar = newnamedvariable("KSurlresult");
    KSdialogdatavar = newnamedvariable("KSdialogdata");
    ksinitmath();

    // The global list: each, msg, then the argument variables made so far.
    KSmsgvar = newnamedvariable("msg");
    KSeachvar = newnamedvariable("each");
    KSmsgvar->next = KSglobals;
    KSeachvar->next = KSmsgvar;
    KSglobals = KSeachvar;

    kstransferinit();
    ksundoinit();
    ksselectioninit();
    kspatterncacheopen();
    KSdispatcher = new KSDispatch();
    kscreatetemplates();
    kstooltipopen();
    if ((KStheme = ksloadtheme())) KSlookandfeel = KStheme->getlookandfeel();
}

void KSengine::closestate() {
    ksfreedeleted();
    // A recording still running is written out.
    ksstoprecording();
    KSOpenTables::closeall();
    ksshutdowncrypto();
    // The selection, the undo list and the clipboard refer to objects of
    // the stacks: they go first.
    ksselectionclose();
    ksundoclose();
    kstransferclose();
    // The open stacks close before they go, without a word to the scripts.
    if (KSstacks) {
        uint32_t oldlock = KSlockmessages;
        KSlockmessages = 1;
        KSstacks->closeall();
        KSlockmessages = oldlock;
    }
    kstooltipclose();
    // A job still open is dropped unprinted.
    if (KSprinter) KSprinter->release();
    // The stacks gave their patterns back as they closed.
    KSImage::freepaintglobals();
    kspatterncacheclose();
    delete KSdispatcher;
    KSdispatcher = nullptr;
    ksdeletetemplates();
    KSeffects.clear();
    ksstacklistsclose();
    KSdefaultstack = KSstaticstack = KSmousestack = nullptr;
    KSmfocused = nullptr;
    ksfreetheme(KStheme);
    KStheme = nullptr;
    while (KSglobals) {
        KSVariable* n = KSglobals->next;
        delete KSglobals;
        KSglobals = n;
    }
    delete KSresultvar;
    delete KSurlresultvar;
    delete KSdialogdatavar;
    KSresultvar = KSurlresultvar = KSdialogdatavar = nullptr;
    KSmsgvar = KSeachvar = nullptr;
    while (KSfrontscripts) delete KSfrontscripts->remove(KSfrontscripts);
    while (KSbackscripts) delete KSbackscripts->remove(KSbackscripts);
    ksregexclearcache();
    delete KSperror;
    delete KSeerror;
    KSperror = KSeerror = nullptr;
    ksresetstate(false);
}

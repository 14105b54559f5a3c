#include "object/recordtags.h"
#include "os/paths.h"
#include "dispatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "buttonservices.h"
#include "card.h"
#include "control.h"
#include "os/resfork.h"
#include "replacefile.h"
#include "screen.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/pathservices.h"
#include "script/result.h"
#include "script/textconvert.h"
#include "script/utf8text.h"
#include "script/variable.h"
#include "script/version.h"
#include "scripterrors.h"
#include "stack.h"
#include "stacklist.h"
#include "stream.h"
#include "systemservices.h"

KSDispatch* KSdispatcher = nullptr;
uint32_t KSstackfileversion = 2700;
KSLoadStatus (*KSimportstackhook)(KSString path, KSStream& stream, KSStack*& out) = nullptr;

// The start-up loader's marker: its ninth byte is 'X' until a stack is
// appended to the executable.
extern char KSstandalonemarker[];

KSDispatch::KSDispatch() {
    setname(KSString("dispatch"));
    flags = 0;
}

KSDispatch::~KSDispatch() {
    while (stacks) {
        KSStack* s = stacks;
        s->remove(stacks);
        delete s;
    }
    // The stacks are gone; nothing holds a cached image or a font record
    // any more.
    for (KSControl* image : imagecache) delete image;
    imagecache.clear();
    fonts.reset();
}

KSControl* KSDispatch::getcachedimage(KSString name) {
    // One pass: the closed images met before the wanted one go, which is
    // what starting over from the head after each drop would leave.
    size_t kept = 0, i = 0;
    KSControl* found = nullptr;
    for (; i < imagecache.size(); i++) {
        KSControl* image = imagecache[i];
        KSString n = image->getname();
        if (n.length == name.length && n.equalsnocase(name)) {
            found = image;
            break;
        }
        if (image->getopened() == 0) delete image;
        else imagecache[kept++] = image;
    }
    for (; i < imagecache.size(); i++) imagecache[kept++] = imagecache[i];
    imagecache.resize(kept);
    if (found) return found;
    if (!std::memchr(name.ptr, ':', name.length)) return nullptr;

    KSresultvar->clear();
    KSExecContext fetch = KScurrentcontext ? KSExecContext(*KScurrentcontext)
                                           : KSExecContext(KSdefaultstack, nullptr, nullptr);
    fetch.copysvalue(name);
    if (KSURLResult failure = ksresolveurlpath(fetch)) KSresultvar->copytext(KSString(failure));
    KSExecContext result;
    KSresultvar->eval(result);
    if (result.gettext().length != 0) return nullptr;
    KSControl* tmpl = kstemplatecontrol(OT_IMAGE);
    KSControl* image = tmpl ? tmpl->clone(nullptr, 0) : nullptr;
    if (!image) return nullptr;
    image->setparent(nullptr);
    image->setid(nextcacheid++);
    if (nextcacheid == 0) nextcacheid = 0xC0000000u;
    image->setprop(0, P_TEXT, fetch, KSString(), KSString(), false);
    image->setname(name);
    imagecache.push_back(image);
    return image;
}

KSControl* KSDispatch::findcachedimage(uint32_t oid) const {
    for (KSControl* image : imagecache)
        if (image->getid() == oid) return image;
    return nullptr;
}

KSFontList& KSDispatch::getfontlist() {
    if (!fonts) fonts = std::make_unique<KSFontList>();
    return *fonts;
}

KSFontStruct* KSDispatch::getfontstruct(KSString name, uint16_t size, uint16_t style) {
    return getfontlist().getfont(name, size, style);
}

KSExecStatus KSDispatch::handle(uint8_t kind, KSString mname, KSParameter* params, bool, bool) {
    if (ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, 0, 0);
        KSerrorobject = stacks;
        return ES_ERROR;
    }
    KSExecStatus stat = ES_NOT_HANDLED;
    if (KSbackscripts) {
        KSInsertnode* node = KSbackscripts;
        do {
            if (!node->removed) {
                KSExecStatus s = node->object->handle(kind, mname, params, false, false);
                if (s != ES_NOT_HANDLED && s != ES_PASS) return s;
                stat = s;
            }
            node = node->nextof<KSInsertnode>();
        } while (KSbackscripts && node != KSbackscripts);
    }
    if (KSmessagemessages && stat != ES_PASS) kssendmessagetrace(KStargetobject, false, kind, mname);
    return stat;
}

void KSDispatch::appendstack(KSStack* s) {
    s->setparent(this);
    s->appendto(stacks);
}

void KSDispatch::removestack(KSStack* s) { s->remove(stacks); }

namespace {

constexpr char MAGIC[] = "WINT2700";
constexpr char HEADER_MARK[] = "# Kestrune ";
constexpr uint32_t OLD_HEADER_SIZE = 255;
// The text header of the older format: five lines, then NULs up to 255 bytes.
constexpr char OLD_HEADER[] =
    "#!/bin/sh\n"
    "# Kestrune 2.4 stack\n"
    "# The following is not ASCII text,\n"
    "# so now would be a good time to q out of more\f\n"
    "exec ks $0 \"$@\"\n";

constexpr uint8_t CHARSET_HOST = 1;

const char* const ERR_CORRUPT = "stack is corrupted, check for ~ backup file";
const char* const ERR_WRITING = "Error writing stack (disk full?)";

bool resultempty() { return KSresultvar->value.isempty(); }

std::string currentfolder() {
    std::string s = KSOS::getcurdir();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A folder named by the environment, in the engine's characters.
std::string fromsystem(std::string_view text) {
    return KSOS::decodepath(text);
}

bool isabsolute(const std::string& p) { return (!p.empty() && p[0] == '/') || (p.size() > 1 && p[1] == ':'); }

// The path exists and may not be written.
bool noaccess(const std::string& p) { return access(p.c_str(), F_OK) == 0 && access(p.c_str(), W_OK) != 0; }

// When this engine started: temporaries of a save older than that were left
// by a save that was killed before it could remove them.
const time_t enginestarted = time(nullptr);

// Whether an open file begins as a stack file this engine writes: the
// header of either format.
bool beginsasstackfile(int fd) {
    char head[sizeof OLD_HEADER - 1];
    size_t got = 0;
    while (got < sizeof head) {
        ssize_t n = read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    return (got >= 8 && std::memcmp(head, MAGIC, 8) == 0) ||
           (got == sizeof head && std::memcmp(head, OLD_HEADER, sizeof head) == 0);
}

// Removes what killed saves of the file left beside it: the engine's own
// temporary files of that file (named as no user names a file), regular,
// owned by this user, last written before this engine started and holding
// the start of a stack file. Saves running now in other engines write their
// temporaries later than that. Nothing else is ever removed.
void removestaletemporaries(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    int dir = dirfd(d);
    while (const dirent* e = readdir(d)) {
        if (!kswritingnamefor(e->d_name, base)) continue;
        // Opened without following a link or waiting on a pipe; what was
        // opened is what is checked.
        int fd = openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                     st.st_mtime < enginestarted && beginsasstackfile(fd);
        close(fd);
        if (stale) unlinkat(dir, e->d_name, 0);
    }
    closedir(d);
}

bool sametext(const KSObject* a, const KSObject* b) {
    if (a->hasname() != b->hasname()) return false;
    return a->getname() == b->getname();
}

// A stack-file name from a stack name: lower case, with the characters that
// paths and shells treat specially replaced.
std::string filenamefor(KSString name, const char* extension) {
    std::string out;
    for (char c : name.view()) {
        if (std::strchr("\r\n\t *?<>/\\()[]{}|'`\"", c) && c) c = '_';
        out.push_back(char(kstolower((unsigned char)c)));
    }
    return out + extension;
}

}  // namespace

// ---- writing ----------------------------------------------------------------------------

KSLoadStatus KSDispatch::savestack(KSStack* stack, KSString fname) {
    // A substack lives in its main stack's file.
    KSStack* main = stack;
    while (!main->ismainstack()) main = static_cast<KSStack*>(main->getparent());
    std::string path = fname.length ? fname.str() : main->getfilename();
    // In a stamped engine the application's stack and the library stacks
    // appended with it have the program as their file: never written.
    if (KSstandalonemarker[8] != 'X' && (stack == stacks || (stacks && path == stacks->getfilename()))) {
        kssetresult("can't save into standalone");
        return LOAD_FAILED;
    }
    if (path.empty()) {
        kssetresult("stack does not have a filename");
        return LOAD_FAILED;
    }
    // The file system's form of the path, then the file at the end of any
    // links from there.
    std::string sys;
    std::string target = KSOS::syspath(path, sys) ? kslinktarget(sys) : std::string();
    if (!target.empty() && noaccess(target)) {
        kssetresult("can't open stack file, no permission");
        return LOAD_FAILED;
    }
    // The new file is written beside the old one and takes its place only
    // when it is complete and on the disk: whenever the save stops, one whole
    // file is there, the old or the new.
    if (!target.empty()) removestaletemporaries(target);
    KSReplaceFile file;
    if (target.empty() || !file.open(target, false)) {
        kssetresult("can't open stack file");
        return LOAD_FAILED;
    }
    KSStream* s = file.stream();
    auto fail = [&](const char* message) {
        file.abandon();
        if (message && resultempty()) kssetresult(message);
        return LOAD_FAILED;
    };
    KSIOStatus st;
    if (KSstackfileversion > 2699) {
        st = s->write(MAGIC, 1, 8);
    } else {
        char header[OLD_HEADER_SIZE] = {};
        std::memcpy(header, OLD_HEADER, sizeof OLD_HEADER - 1);
        st = s->write(header, 1, OLD_HEADER_SIZE);
    }
    if (st == IO_NORMAL) st = KSIO::write_uint1(CHARSET_HOST, *s);
    if (st == IO_NORMAL) st = KSIO::write_uint1(2, *s);
    if (st == IO_NORMAL) st = KSIO::write_uint2(0, *s);
    if (st != IO_NORMAL) {
        kssetresult(ERR_WRITING);
        return fail(nullptr);
    }
    KSresultvar->clear();
    st = main->save(*s);
    if (st == IO_NORMAL) st = KSIO::write_uint1(0, *s);
    if (st != IO_NORMAL || !file.finish()) {
        KSstreamkey = nullptr;
        return fail(ERR_WRITING);
    }
    if (!file.replace()) {
        kssetresult("can't open stack file");
        return LOAD_FAILED;
    }
    // A stack saved under a new name takes the old file's resource fork.
    std::string oldpath = main->getfilename();
    if (!oldpath.empty() && oldpath != path) KSOS::copyresourcefork(oldpath, path);
    main->setfilename(KSString(path));
    return LOAD_DONE;
}

// ---- reading ----------------------------------------------------------------------------

KSLoadStatus KSDispatch::readheader(KSStream& s, std::string& version) {
    version.clear();
    char header[OLD_HEADER_SIZE];
    uint32_t count = 8;
    if (s.read(header, 1, count) != IO_NORMAL) return LOAD_DONE;  // the next read fails
    if (std::memcmp(header, MAGIC, 8) == 0) {
        // "WINT2700" gives "2.7": the digits with points, trailing zeros cut.
        version = {header[4], '.', header[5], '.', header[6], '.', header[7]};
        if (header[7] == '0') {
            version.resize(5);
            if (header[6] == '0') version.resize(3);
        }
        return LOAD_DONE;
    }
    count = OLD_HEADER_SIZE - 8;
    if (s.read(header + 8, 1, count) != IO_NORMAL) return LOAD_FAILED;
    const char* mark = static_cast<const char*>(
        memmem(header, OLD_HEADER_SIZE, HEADER_MARK, sizeof HEADER_MARK - 1));
    if (!mark) return LOAD_FAILED;
    size_t at = size_t(mark - header);
    if (at == 0 || header[at - 1] != '\n' || (at >= 2 && header[at - 2] == '\r')) {
        kssetresult("stack was corrupted by a non-binary file transfer");
        return LOAD_FAILED;
    }
    size_t v = at + sizeof HEADER_MARK - 1;
    for (size_t i = v; i < v + 3 && i < OLD_HEADER_SIZE && header[i]; i++) version.push_back(header[i]);
    return LOAD_DONE;
}

KSLoadStatus KSDispatch::readfile(KSString path, KSString fname, KSStream& s, KSStack*& out) {
    if (!s.ismemory()) {
        // The records are read from memory: a file is taken in whole first
        // (from where the stream stands, which then counts as its start).
        KSExecContext data;
        KSIO::readall(s, data);
        KSString bytes = data.gettext();
        KSStream* m = KSStream::fakeopen(bytes);
        KSLoadStatus r = readfile(path, fname, *m, out);
        KSStream::close(m);
        return r;
    }
    std::string version;
    KSresultvar->clear();
    if (readheader(s, version) != LOAD_DONE) {
        s.seekset(0);
        if (stacks) {
            // A card stack of the old format is converted; other files are
            // no stacks.
            if (KSimportstackhook && KSimportstackhook(path, s, out) == LOAD_DONE) return LOAD_DONE;
            if (resultempty()) kssetresult("file is not a stack");
            return LOAD_FAILED;
        }
        // A script file given at start-up: it becomes the script of a stack
        // named "script" that runs without a user interface.
        KSExecContext text;
        if (KSIO::readall(s, text) != IO_NORMAL) return LOAD_FAILED;
        // Script files are written in UTF-8 here: a file that is UTF-8
        // throughout is read into the engine's characters (without its
        // byte-order mark); any other file is taken byte for byte.
        std::string_view bytes = text.gettext().view();
        std::string script;
        if (ksisutf8(bytes)) {
            if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
            script = ksutf8toengine(bytes);
        } else {
            script.assign(bytes);
        }
        script.push_back('\n');
        KSnoui = true;
        if (!ksmakescreen()) return LOAD_FAILED;
        auto* stack = new KSStack();
        stack->setname(KSString("script"));
        KSscriptfilestack = stack;
        appendstack(stack);
        stack->newcard();
        KSstaticstack = KSdefaultstack = stack;
        return stack->setscript(KSString(script)) ? LOAD_DONE : LOAD_FAILED;
    }
    if (!ksmakescreen()) return LOAD_FAILED;
    if (std::strcmp(version.c_str(), KSversion) > 0) {
        kssetresult("stack was produced by a newer version");
        return LOAD_FAILED;
    }
    if (readprologue(s) != IO_NORMAL) {
        kssetresult(ERR_CORRUPT);
        return LOAD_FAILED;
    }

    auto* stack = new KSStack();
    stack->setparent(stacks ? static_cast<KSObject*>(stacks) : this);
    if (path.length) stack->setfilename(path);
    KSresultvar->clear();
    if (readrecords(s, version, *stack) != IO_NORMAL) {
        if (resultempty()) kssetresult(ERR_CORRUPT);
        delete stack;
        return LOAD_FAILED;
    }

    KSStack* old = nullptr;
    if (KSStack* t = stacks) {
        do {
            if (sametext(t, stack)) old = t;
            t = t->nextof<KSStack>();
        } while (!old && t != stacks);
    }
    if (!old) {
        appendstack(stack);
        out = stack;
        return LOAD_DONE;
    }
    delete stack;
    out = nullptr;
    if (old->getfilename() == path.view()) {
        // A file that is already in memory is not read twice.
        out = old;
        return LOAD_DONE;
    }
    // Another file holds a stack of a name in memory: a script may close or
    // replace the old one.
    std::string oldname(old->getname().view());
    if (KSdefaultstack)
        if (KSCard* c = KSdefaultstack->getcurcard()) c->message_with("reloadStack", KSString(oldname), path);
    if (KSStack* t = stacks) {
        do {
            if (t->hasname() == old->hasname() && t->getname() == KSString(oldname)) out = t;
            t = t->nextof<KSStack>();
        } while (!out && t != stacks);
    }
    (void)fname;
    return LOAD_DONE;
}

KSLoadStatus KSDispatch::readstandalone(KSString path, KSStream& s, KSStack*& out,
                                        std::vector<KSStack*>& libraries) {
    out = nullptr;
    libraries.clear();
    if (!s.ismemory()) {
        KSExecContext data;
        if (KSIO::readall(s, data) != IO_NORMAL) return LOAD_FAILED;
        KSStream* m = KSStream::fakeopen(data.gettext());
        KSLoadStatus r = readstandalone(path, *m, out, libraries);
        KSStream::close(m);
        return r;
    }
    // Each stack file ends with its own end byte; what follows the
    // application's is another whole stack file, or the program is damaged.
    std::vector<KSStack*> read;
    while (read.empty() || s.remaining() > 0) {
        KSStack* stack = readappended(path, s);
        if (!stack) {
            for (KSStack* done : read) delete done;
            return LOAD_FAILED;
        }
        read.push_back(stack);
    }
    for (KSStack* stack : read) appendstack(stack);
    out = read.front();
    libraries.assign(read.begin() + 1, read.end());
    return LOAD_DONE;
}

KSStack* KSDispatch::readappended(KSString path, KSStream& s) {
    // Nothing but the engine's own header will do: the bytes at the offset
    // are never a script or a card stack of the old format.
    std::string version;
    if (readheader(s, version) != LOAD_DONE || version.empty() || readprologue(s) != IO_NORMAL) return nullptr;
    auto* stack = new KSStack();
    stack->setparent(this);
    stack->setfilename(path);
    KSresultvar->clear();
    if (readrecords(s, version, *stack) != IO_NORMAL) {
        delete stack;
        return nullptr;
    }
    return stack;
}

KSIOStatus KSDispatch::readprologue(KSStream& s) {
    uint8_t charset, ignored;
    uint16_t textlength;
    KSIOStatus st = KSIO::read_uint1(charset, s);
    if (st == IO_NORMAL) st = KSIO::read_uint1(ignored, s);
    if (st == IO_NORMAL) st = KSIO::read_uint2(textlength, s);
    if (st == IO_NORMAL && textlength > s.remaining()) st = IO_EOF;
    if (st == IO_NORMAL) st = s.seekcur(textlength);
    if (st == IO_NORMAL) KStranslatechars = charset != CHARSET_HOST;
    return st;
}

KSIOStatus KSDispatch::readrecords(KSStream& s, const std::string& version, KSStack& stack) {
    uint8_t tag = 0;
    KSIOStatus st = KSIO::read_uint1(tag, s);
    if (st == IO_NORMAL && tag != TAG_STACK && tag != TAG_PROTECTED_STACK) st = IO_ERROR;
    if (st == IO_NORMAL) st = stack.load(s, version.c_str(), tag);
    if (st == IO_NORMAL) st = stack.loadsubstacks(s, version.c_str());
    uint8_t end = 1;
    if (st == IO_NORMAL) st = KSIO::read_uint1(end, s);
    if (st == IO_NORMAL && end != 0) st = IO_ERROR;
    if (st != IO_NORMAL) KSstreamkey = nullptr;
    return st;
}

// ---- finding files ---------------------------------------------------------------------

bool KSDispatch::loadfromenv(const char* variable, const std::string& component, std::string& path,
                             KSStream*& stream) {
    const char* value = std::getenv(variable);
    if (!value) return false;
    std::string_view folders(value);
    while (true) {
        size_t colon = folders.find(':');
        std::string folder = fromsystem(folders.substr(0, colon));
        if (!folder.empty()) {
            std::string candidate = folder + "/" + component;
            if ((stream = KSStream::openregular(candidate))) {
                path = candidate;
                return true;
            }
        }
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

KSLoadStatus KSDispatch::loadfile(KSString fname, KSStack*& out) {
    out = nullptr;
    std::string name = fname.str();
    if (name.empty()) return LOAD_FAILED;
    std::string here = currentfolder();
    std::string component = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    std::string path;
    KSStream* s = nullptr;
    auto tryopen = [&](const std::string& candidate, const std::string& opened) {
        if (s || component.empty()) return;
        if ((s = KSStream::openregular(candidate))) path = opened;
    };
    // Only regular files are read as stacks: a name that is a pipe or a
    // device (an argument meant for a script) is passed over, never waited on.
    if ((s = KSStream::openregular(name))) {
        // The stack remembers the absolute path it was found at.
        std::string home;
        if (isabsolute(name)) path = name;
        else if (name[0] == '~' && KSOS::resolvepath(name, home)) path = home;
        else path = here + "/" + name;
    }
    tryopen(component, here + "/" + component);
    for (const std::string* dir : {&startdir, &appdir})
        if (!dir->empty()) tryopen(*dir + "/" + component, *dir + "/" + component);
    if (!s && !component.empty() && !loadfromenv("KSPATH", component, path, s)) loadfromenv("PATH", component, path, s);
    if (const char* home = std::getenv("HOME"); !s && home && !component.empty()) {
        std::string h = fromsystem(home);
        if (!h.empty() && h.back() == '/') h.pop_back();
        for (const char* sub : {"/", "/stacks/", "/components/"}) tryopen(h + sub + component, h + sub + component);
    }
    if (!s) return LOAD_FAILED;
    KSLoadStatus r = readfile(KSString(path), fname, *s, out);
    KSStream::close(s);
    return r;
}

KSStack* KSDispatch::findstackfile(KSString fname) {
    if (fname.length == 0) return nullptr;
    if (KSStack* s = stacks) {
        do {
            if (KSStack* found = s->findsubstackname(fname)) return found;
            s = s->nextof<KSStack>();
        } while (s != stacks);
        s = stacks;
        do {
            if (KSStack* found = s->findstackfile(fname)) return found;
            s = s->nextof<KSStack>();
        } while (s != stacks);
    }
    KSStack* loaded = nullptr;
    if (loadfile(fname, loaded) == 0) return loaded;
    for (const char* extension : {".ks", ".wnt"})
        if (loadfile(KSString(filenamefor(fname, extension)), loaded) == 0) return loaded;
    return nullptr;
}

KSStack* ksfindstack(KSString nameorpath) {
    if (!KSdispatcher) return nullptr;
    return KSdispatcher->findstackfile(nameorpath);
}

// ---- the pointer grab and the window-event router -----------------------------------

void KSDispatch::setgrab(KSObject* o) {
    grabber = o;
    if (KSCard* card = o ? o->getcard() : nullptr) card->clearmgrab();
}

void KSDispatch::releasegrab() {
    if (grabber) grabber->mrelease(true, true);
}

KSStack* KSDispatch::findstackd(KSWindow w) {
    if (!w) return nullptr;
    if (KSStack* s = stacks) {
        do {
            if (KSStack* found = s->findbywindow(w)) return found;
            s = s->nextof<KSStack>();
        } while (s != stacks);
    }
    // A button's menu belongs to its button, and the tooltip to no one:
    // while they show they are open stacks.
    return KSstacks ? KSstacks->findwindow(w) : nullptr;
}

KSObject* KSDispatch::grabtarget(KSWindow w) {
    if (grabber) return grabber;
    return findstackd(w);
}

void KSDispatch::wenter(KSWindow w) {
    if (KSStack* s = findstackd(w)) s->enter();
}

bool KSDispatch::wmfocus(KSWindow w, int16_t x, int16_t y) {
    // The menu bar a window shows, and its open menus, come first.
    if (KSscreen && KSscreen->menumouse(w, MENU_MOVE, x, y)) return true;
    KSObject* o = grabtarget(w);
    return o && o->mfocus(x, y);
}

bool KSDispatch::wmdown(KSWindow w, uint16_t which) {
    if (KSscreen && KSscreen->menumouse(w, MENU_PRESS, KSmousex, KSmousey)) return true;
    KSObject* o = grabtarget(w);
    return o && o->mdown(which);
}

bool KSDispatch::wmup(KSWindow w, uint16_t which) {
    // The release of a drag the engine tracks is its drop.
    if (KSscreen && KSscreen->dragging) {
        KSscreen->dodragdrop(findstackd(w));
        return true;
    }
    if (KSscreen && KSscreen->menumouse(w, MENU_RELEASE, KSmousex, KSmousey)) return true;
    KSObject* o = grabtarget(w);
    return o && o->mup(which);
}

bool KSDispatch::wdoubledown(KSWindow w, uint16_t which) {
    if (KSscreen && KSscreen->menumouse(w, MENU_PRESS, KSmousex, KSmousey)) return true;
    KSObject* o = grabtarget(w);
    return o && o->doubledown(which);
}

bool KSDispatch::wdoubleup(KSWindow w, uint16_t which) {
    if (KSscreen && KSscreen->dragging) {
        KSscreen->dodragdrop(findstackd(w));
        return true;
    }
    if (KSscreen && KSscreen->menumouse(w, MENU_RELEASE, KSmousex, KSmousey)) return true;
    KSObject* o = grabtarget(w);
    return o && o->doubleup(which);
}

void KSDispatch::wmunfocus(KSWindow w) {
    if (KSStack* s = findstackd(w)) s->munfocus();
}

namespace {

// The default button's ring pulses only in the active window: it starts or
// stops as the window gains or loses the focus.
void redrawdefault(KSStack* s) {
    KSCard* card = s->getcurcard();
    if (KSControl* b = card ? card->getdefbutton() : nullptr) b->redraw(b->getrect());
}

}  // namespace

void KSDispatch::wkfocus(KSWindow w) {
    KSStack* s = findstackd(w);
    if (!s) return;
    KSfocusedstack = s;
    s->focusin();
    redrawdefault(s);
}

void KSDispatch::wkunfocus(KSWindow w) {
    KSStack* s = findstackd(w);
    if (!s) return;
    if (KSfocusedstack == s) KSfocusedstack = nullptr;
    s->focusout();
    redrawdefault(s);
}

bool KSDispatch::wkup(KSWindow w, KSString key, uint32_t keycode) {
    KSObject* o = grabtarget(w);
    return o && o->kup(key, keycode);
}

bool KSDispatch::wkdown(KSWindow w, KSString key, uint32_t keycode) {
    // An open menu takes every key.
    if (KSscreen && KSscreen->menukey(key, keycode)) return true;
    if (KSscreen && KSscreen->windowmenukey(w, keycode)) return true;
    if (grabber) return grabber->kdown(key, keycode);
    KSStack* s = findstackd(w);
    if (s && s->kdown(key, keycode)) return true;
    // Option with a letter presses the menu button whose mnemonic it is.
    if (!(KSmodifierstate & MS_OPTION) || key.length == 0 || !KSstacks) return false;
    char letter = char(std::tolower(uint8_t(key.ptr[0])));
    KSControl* button = KSstacks->findmenukey(letter);
    if (!button || !KSbuttonservices.activate) return false;
    KSbuttonservices.activate(button, keycode & 0xFFFF);
    return true;
}

#include "dispatch.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "card.h"
#include "screen.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/variable.h"
#include "stack/stack.h"

KSDispatch* KSdispatcher = nullptr;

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
}

KSExecStatus KSDispatch::handle(uint8_t kind, KSString mname, KSParameter* params, bool, bool) {
    if (ksrecursionexceeded()) {
        KSeerror->addpos(2, 0, 0);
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
    return stat;
}

void KSDispatch::appendstack(KSStack* s) {
    s->setparent(this);
    s->appendto(stacks);
}

void KSDispatch::removestack(KSStack* s) { s->remove(stacks); }

namespace {

std::string currentfolder() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return std::string();
    std::string s(buf);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool isabsolute(const std::string& p) { return (!p.empty() && p[0] == '/') || (p.size() > 1 && p[1] == ':'); }

}  // namespace

std::string KSDispatch::findfile(KSString fname) {
    std::string name(fname.ptr ? fname.ptr : "", fname.length);
    if (name.empty()) return std::string();
    auto exists = [](const std::string& p) { return access(p.c_str(), R_OK) == 0; };
    if (exists(name)) return isabsolute(name) ? name : currentfolder() + "/" + name;
    std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    std::string here = currentfolder() + "/" + last;
    if (exists(here)) return here;
    for (const std::string& dir : {startdir, appdir})
        if (!dir.empty() && exists(dir + "/" + last)) return dir + "/" + last;
    return std::string();
}

int KSDispatch::loadfile(KSString fname, KSStack*& out) {
    out = nullptr;
    std::string path = findfile(fname);
    if (path.empty()) return 2;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 2;
    int r = readfile(KSString(path), fname, f, out);
    std::fclose(f);
    return r;
}

int KSDispatch::readfile(KSString, KSString, FILE* stream, KSStack*& out) {
    char header[8];
    size_t n = std::fread(header, 1, sizeof header, stream);
    bool stackfile = n == 8 && std::memcmp(header, "WINT2700", 8) == 0;
    if (stackfile || stacks) {
        // Binary stack files are read by the stack-file container.
        KSresultvar->copytext(KSString("file is not a stack"));
        return 2;
    }
    // A script file given at start-up: it becomes the script of a stack named
    // "script" that runs without a user interface.
    std::fseek(stream, 0, SEEK_SET);
    std::string text;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, stream)) > 0) text.append(buf, got);
    if (std::ferror(stream)) return 2;
    text.push_back('\n');
    KSnoui = true;
    if (!KSscreen) KSscreen = new KSScreenBase();
    auto* s = new KSStack();
    s->setname(KSString("script"));
    appendstack(s);
    s->newcard();
    KSstaticstack = KSdefaultstack = s;
    if (!s->setscript(KSString(text))) return 2;
    (void)out;
    return 0;
}

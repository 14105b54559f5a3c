// Resource forks. This system keeps none beside its files yet, so every
// file opens as one without a fork: the operations answer nothing and
// leave the text of the failed open in the result, as they do for a file
// that has none.
#include <sys/stat.h>

#include <string>

#include "platform/signals.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"

namespace {

void setresult(const char* text) {
    if (KSresultvar) KSresultvar->copytext(KSString(text));
}

// The failed open of a file's fork: reading one needs the file, writing one
// would have to make the fork.
void nofork(const char* path, bool create) {
    struct stat st;
    std::string sys;
    if (create) setresult("can't create resource fork");
    else if (!path || !*path || !KSPlatform::syspath(path, sys) || stat(sys.c_str(), &st) != 0) setresult("file not found");
    else setresult("Can't open resource fork");
}

}  // namespace

void KSPlatform::getresources(KSExecContext& ep, const char* path, const char*) {
    ep.clear();
    nofork(path, false);
}

void KSPlatform::getresource(KSExecContext& ep, const char* path, const char*, const char*) {
    ep.clear();
    nofork(path, false);
}

void KSPlatform::setresource(const char* path, const char*, const char*, const char*, const char*, KSString) {
    nofork(path, true);
}

void KSPlatform::deleteresource(const char* path, const char*, const char*) { nofork(path, false); }

void KSPlatform::copyresource(const char* source, const char*, const char*, const char*, const char*) {
    nofork(source, false);
}

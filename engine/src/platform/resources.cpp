// Resource forks over AppleDouble sidecar files (os/resfork.h): every
// operation reads the file's sidecar, works on the fork in memory and,
// when it changed something, writes the sidecar back whole.
//
// A file has a fork when its sidecar is an AppleDouble file with a fork
// entry that is not empty. A sidecar of another kind is left alone: the
// file has no resources, and none are made in it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/resfork.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"

namespace {

void setresult(const char* text) {
    if (KSresultvar) KSresultvar->copytext(KSString(text));
}
void clearresult() {
    if (KSresultvar) KSresultvar->clear();
}

bool fileexists(const std::string& sys) {
    struct stat st;
    return stat(sys.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Four characters of a code: the creator and type of KSfiletype are its
// first and last four.
uint32_t code(const std::string& text, size_t at) {
    return ksrestype(text.size() >= at + 4 ? std::string_view(text).substr(at, 4) : std::string_view("????"));
}

// A file's fork as it is being worked on.
struct ForkFile {
    std::string sys;  // the file's path in the file system
    KSAppleDouble ad;
    KSResourceFork fork;
    bool makefile = false;  // the data file is made with the fork
};

// Why a fork did not open.
enum OpenError { OPEN_OK, OPEN_NO_FILE, OPEN_NO_FORK, OPEN_CANT_CREATE, OPEN_BAD_FORK };

const char* openerrortext(OpenError e) {
    switch (e) {
    case OPEN_NO_FILE: return "file not found";
    case OPEN_NO_FORK: return "Can't open resource fork";
    case OPEN_CANT_CREATE: return "can't create resource fork";
    case OPEN_BAD_FORK: return "Error opening resource fork";
    default: return "";
    }
}

// Opens the fork of the file at path into f. With create, a file without
// a fork gets an empty one (and a missing file in an existing folder is
// made, empty, with the type and creator of KSfiletype); nothing is
// written until the caller saves. With report, a failure's text goes into
// the result.
OpenError openresfile(const char* path, bool create, bool report, ForkFile& f) {
    auto failed = [report](OpenError e) {
        if (report) setresult(openerrortext(e));
        return e;
    };
    if (!path || !*path || !KSOS::syspath(path, f.sys)) return failed(OPEN_NO_FILE);
    struct stat st;
    bool exists = stat(f.sys.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return failed(OPEN_NO_FILE);
    if (!exists && (!create || errno != ENOENT)) return failed(OPEN_NO_FILE);
    KSSidecarRead r = exists ? ksreadsidecar(f.sys, f.ad) : SIDECAR_MISSING;
    if (r == SIDECAR_DAMAGED) return failed(OPEN_BAD_FORK);
    const KSAppleDouble::Entry* e = r == SIDECAR_OK ? f.ad.get(AD_RESOURCE_FORK) : nullptr;
    if (e && !e->bytes.empty()) {
        if (!f.fork.parse(e->bytes)) return failed(OPEN_BAD_FORK);
        return OPEN_OK;
    }
    if (!create) return failed(OPEN_NO_FORK);
    if (r == SIDECAR_FOREIGN || r == SIDECAR_UNREADABLE) return failed(OPEN_CANT_CREATE);
    if (!exists) {
        // The data file is made, empty, when the fork is first saved, so
        // that a failure before leaves nothing behind.
        std::string folder = f.sys.substr(0, f.sys.rfind('/') + 1);
        if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) return failed(OPEN_CANT_CREATE);
        f.makefile = true;
        f.ad = KSAppleDouble();
        f.ad.settypecreator(code(KSfiletype, 4), code(KSfiletype, 0));
    } else if (r == SIDECAR_MISSING) {
        f.ad = KSAppleDouble();
        f.ad.set(AD_FINDER_INFO, std::string(32, '\0'));
    }
    f.fork.types.clear();
    return OPEN_OK;
}

// Writes the fork back into the sidecar.
bool savefork(ForkFile& f) {
    std::string bytes;
    if (!f.fork.write(bytes)) return false;
    f.ad.set(AD_RESOURCE_FORK, std::move(bytes));
    if (f.makefile) {
        FILE* made = std::fopen(f.sys.c_str(), "wbx");
        if (!made || std::fclose(made) != 0) return false;
        f.makefile = false;
    }
    return kswritesidecar(f.sys, f.ad);
}

// A decimal number at the start of a text (blanks and a sign allowed);
// false when no digit is read. Values beyond the 32-bit range stop there.
bool readnumber(const char* text, long& out) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '+' || *p == '-') p++;
    if (*p < '0' || *p > '9') return false;
    out = std::strtol(text, nullptr, 10);
    return true;
}

bool isresid(long v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The resource a text names: a number is an id, anything else a name.
KSResource* findresource(KSResourceFork& fork, uint32_t type, const char* which) {
    long id;
    if (readnumber(which, id)) return isresid(id) ? fork.find(type, int16_t(id)) : nullptr;
    return fork.findnamed(type, which);
}

struct AttributeLetter {
    char letter;
    uint8_t bit;
};
// In the order listings show them.
constexpr AttributeLetter kAttributes[] = {{'S', 64}, {'U', 32}, {'L', 16}, {'P', 8}, {'R', 4}, {'C', 2}};
constexpr uint8_t kChanged = 2;

uint8_t flagsfrom(const char* text) {
    if (!*text) return kChanged;
    uint8_t bits = 0;
    for (const char* p = text; *p; p++)
        for (const AttributeLetter& a : kAttributes)
            if ((*p & ~0x20) == a.letter) bits |= a.bit;
    return bits;
}

void listtype(std::string& out, const KSResourceType& t) {
    std::string type = ksrestypetext(t.type);
    for (const KSResource& r : t.resources) {
        std::string letters;
        for (const AttributeLetter& a : kAttributes)
            if (r.attributes & a.bit) letters += a.letter;
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, ",%d,", int(r.id));
        out += type;
        out += numbers;
        out += r.name;
        std::snprintf(numbers, sizeof numbers, ",%ld,", long(r.data.size()));
        out += numbers;
        out += letters;
        out += '\n';
    }
}

}  // namespace

void KSPlatform::getresources(KSExecContext& ep, const char* path, const char* type) {
    ep.clear();
    ForkFile f;
    if (openresfile(path, false, true, f) != OPEN_OK) return;
    std::string out;
    if (!type) {
        for (const KSResourceType& t : f.fork.types) listtype(out, t);
    } else if (const KSResourceType* t = f.fork.findtype(ksrestype(type))) {
        listtype(out, *t);
    }
    if (!out.empty()) out.pop_back();
    ep.copysvalue(KSString(out));
    clearresult();
}

void KSPlatform::getresource(KSExecContext& ep, const char* path, const char* type, const char* which) {
    ep.clear();
    ForkFile f;
    if (openresfile(path, false, true, f) != OPEN_OK) return;
    const KSResource* r = findresource(f.fork, ksrestype(type), which);
    if (!r) {
        setresult("can't find specified resource");
        return;
    }
    if (r->data.empty()) {
        setresult("can't get resouce length.");
        return;
    }
    ep.copysvalue(KSString(r->data));
    clearresult();
}

void KSPlatform::setresource(const char* path, const char* type, const char* idtext, const char* name,
                             const char* flags, KSString data) {
    bool noflags = !*flags;
    uint8_t attributes = flagsfrom(flags);
    long id = 0;
    readnumber(idtext, id);
    // An id past the 16 bits of ids would name another resource.
    if (!isresid(id) || std::string_view(name).size() > 255) {
        setresult("can't add resource");
        return;
    }
    ForkFile f;
    if (openresfile(path, true, true, f) != OPEN_OK) return;
    uint32_t t = ksrestype(type);
    KSResource made;
    made.id = int16_t(id);
    made.name = name;
    made.attributes = attributes;
    KSResource* old = id == 0 ? (*name ? f.fork.findnamed(t, name) : nullptr) : f.fork.find(t, int16_t(id));
    if (old) {
        if (made.name.empty()) made.name = old->name;
        else if (made.id == 0) made.id = old->id;
        if (noflags) made.attributes = old->attributes | kChanged;
        f.fork.remove(t, old->id);
    }
    if (made.id == 0) made.id = f.fork.uniqueid(t);
    made.data.assign(data.ptr, data.length);
    f.fork.add(t, std::move(made));
    // The result tells whether this call failed, not an earlier one.
    if (savefork(f)) clearresult();
    else setresult("can't add resource");
}

void KSPlatform::deleteresource(const char* path, const char* type, const char* which) {
    ForkFile f;
    if (openresfile(path, false, true, f) != OPEN_OK) return;
    uint32_t t = ksrestype(type);
    const KSResource* r = findresource(f.fork, t, which);
    if (!r) {
        setresult("can't find the resource specified");
        return;
    }
    if (f.fork.remove(t, r->id) && savefork(f)) clearresult();
    else setresult("can't remove the resource specified");
}

void KSPlatform::copyresource(const char* source, const char* destination, const char* type, const char* which,
                              const char* newid) {
    long id = 0;
    if (newid) readnumber(newid, id);
    // An id past the 16 bits of ids would name another resource.
    if (!isresid(id)) {
        setresult("can't add resource");
        return;
    }
    ForkFile from, to;
    if (openresfile(source, false, true, from) != OPEN_OK) return;
    if (openresfile(destination, true, true, to) != OPEN_OK) return;
    if (type && std::string_view(type).size() == 4) {
        uint32_t t = ksrestype(type);
        const KSResource* r = findresource(from.fork, t, which ? which : "");
        if (!r) {
            setresult("can't find the resource specified");
            return;
        }
        KSResource copy = *r;
        if (newid) copy.id = int16_t(id);
        to.fork.remove(t, copy.id);
        to.fork.add(t, std::move(copy));
    } else {
        // Every resource of every type; one of the same type and id in the
        // destination is replaced, so that no id is there twice.
        for (const KSResourceType& rt : from.fork.types)
            for (const KSResource& r : rt.resources) {
                to.fork.remove(rt.type, r.id);
                to.fork.add(rt.type, r);
            }
    }
    if (savefork(to)) clearresult();
    else setresult("can't add resource");
}

// ---- whole forks ----------------------------------------------------------------------

const char* KSPlatform::readresfile(KSExecContext& ep, std::string_view path) {
    ep.clear();
    if (KSnofiles) return "can't open file";
    std::string sys;
    if (path.empty() || !KSOS::syspath(path, sys) || !fileexists(sys)) return "file not found";
    KSAppleDouble ad;
    if (ksreadsidecar(sys, ad) != SIDECAR_OK) return "can't open file";
    const KSAppleDouble::Entry* e = ad.get(AD_RESOURCE_FORK);
    if (!e) return "can't open file";
    ep.copysvalue(KSString(e->bytes));
    return "";
}

const char* KSPlatform::writeresfile(std::string_view path, KSString data) {
    if (KSnofiles) return "can't open file";
    std::string sys;
    if (path.empty() || !KSOS::syspath(path, sys) || !fileexists(sys)) return "file not found";
    KSAppleDouble ad;
    KSSidecarRead r = ksreadsidecar(sys, ad);
    if (r == SIDECAR_FOREIGN || r == SIDECAR_UNREADABLE || r == SIDECAR_DAMAGED) return "can't open file";
    if (r == SIDECAR_MISSING) ad.set(AD_FINDER_INFO, std::string(32, '\0'));
    ad.set(AD_RESOURCE_FORK, std::string(data.view()));
    return kswritesidecar(sys, ad) ? "" : "error writing file";
}

// ---- type and creator, and the sidecar beside a file ----------------------------------

void KSPlatform::setfiletype(std::string_view path) {
    // Only a sidecar that is there takes them: a type alone makes none.
    std::string sys;
    KSAppleDouble ad;
    if (!KSOS::syspath(path, sys) || ksreadsidecar(sys, ad) != SIDECAR_OK) return;
    ad.settypecreator(code(KSfiletype, 4), code(KSfiletype, 0));
    kswritesidecar(sys, ad);
}

bool KSPlatform::forkinfo(const std::string& sys, uint32_t& forksize, std::string& creatortype) {
    KSAppleDouble ad;
    if (ksreadsidecar(sys, ad) != SIDECAR_OK) return false;
    const KSAppleDouble::Entry* e = ad.get(AD_RESOURCE_FORK);
    forksize = e ? uint32_t(e->bytes.size()) : 0;
    uint32_t type, creator;
    // Finder information of zeros holds no type.
    if (ad.gettypecreator(type, creator) && (type || creator)) creatortype = ksrestypetext(creator) + ksrestypetext(type);
    return true;
}

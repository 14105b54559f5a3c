// Whole files for the "file:" and "binfile:" URLs: read into a value at
// once, or stored from one.
#include <sys/stat.h>

#include <cstdint>
#include <new>
#include <string>

#include "object/enginestate.h"
#include "object/replacefile.h"
#include "object/stream.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/pathservices.h"

namespace {

// The longest text a value holds.
constexpr uint64_t kMaxText = 0xFFFFFFF0u;
// Files of this size and beyond are refused as their size cannot be read.
constexpr uint64_t kTooLarge = uint64_t(1) << 32;

// Reads the rest of a file the status gives no size for (a pipe, a file of
// the kernel's own) until its end; false when a read fails or it outgrows
// a value.
bool readrest(KSStream& s, std::string& out) {
    char chunk[65536];
    for (;;) {
        uint32_t count = sizeof chunk;
        KSIOStatus st = s.read(chunk, 1, count);
        if (st == IO_ERROR) return false;
        out.append(chunk, count);
        if (out.size() > kMaxText) return false;
        if (st == IO_EOF) return true;
    }
}

}  // namespace

const char* KSPlatform::readbinfile(KSExecContext& ep, std::string_view path, bool binary) {
    std::string name(path);
    ep.clear();
    if (KSnofiles) return "can't open file";
    KSStream* s = KSStream::open(name.c_str(), "rb");
    if (!s) return "can't open file";
    struct stat st;
    if (fstat(fileno(s->getfile()), &st) != 0) {
        KSStream::close(s);
        return "can't open file";
    }
    uint64_t size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    const char* failure = nullptr;
    if (size >= kTooLarge) {
        failure = "error reading file";
    } else if (size > kMaxText) {
        failure = "can't create data buffer";
    } else if (S_ISREG(st.st_mode) && size > 0) {
        KSValue v;
        char* bytes = nullptr;
        try {
            bytes = v.newtext(uint32_t(size));
        } catch (const std::bad_alloc&) {
            failure = "can't create data buffer";
        }
        if (bytes) {
            uint32_t count = uint32_t(size);
            // A file that shrank while it was read is as bad as a failed read.
            if (s->read(bytes, 1, count) != IO_NORMAL) failure = "error reading file";
            else ep.setvalue(std::move(v));
        }
    } else {
        std::string data;
        if (!readrest(*s, data)) failure = "error reading file";
        else ep.copysvalue(KSString(data.data(), uint32_t(data.size())));
    }
    KSStream::close(s);
    if (failure) {
        ep.clear();
        return failure;
    }
    if (!binary) ep.crtolf();
    return "";
}

const char* KSPlatform::writebinfile(std::string_view path, KSExecContext& data, bool) {
    if (KSnofiles) return "can't open file";
    // The old file stays whole until the new text is on the disk: a full
    // disk or a size limit leaves it as it was.
    std::string sys;
    KSReplaceFile file;
    if (!KSOS::syspath(path, sys, false) || !file.open(sys)) return "can't open file";
    KSString t = data.gettext();
    bool ok = t.length == 0 || file.stream()->write(t.ptr, 1, t.length) == IO_NORMAL;
    ok = file.finish() && ok;
    ok = ok && file.replace();
    KSPlatform::setfiletype(path);
    return ok ? "" : "error writing file";
}

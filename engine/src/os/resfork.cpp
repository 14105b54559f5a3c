// Resource forks and AppleDouble sidecars: reading with every offset
// checked, writing in the layouts other tools read.
#include "os/resfork.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/paths.h"

namespace {

// The casts to uint8_t keep a char of 0x80 or more from spreading its sign over the higher bytes.
// There is no bounds check here, so a caller must know that at + 4 bytes exist.
uint32_t get32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}
uint32_t get24(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 16 | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2]));
}
uint16_t get16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

void put32(std::string& b, uint32_t v) {
    b += char(v >> 24);
    b += char(v >> 16);
    b += char(v >> 8);
    b += char(v);
}
void put24(std::string& b, uint32_t v) {
    b += char(v >> 16);
    b += char(v >> 8);
    b += char(v);
}
void put16(std::string& b, uint32_t v) {
    b += char(v >> 8);
    b += char(v);
}
// Overwrites in place and never grows the string; settypecreator makes the entry long enough
// first.
void set32(std::string& b, size_t at, uint32_t v) {
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

// Whether [at, at + length) lies within size, without overflow.
bool within(uint64_t at, uint64_t length, uint64_t size) { return at <= size && length <= size - at; }

// The fork header, and the map's own fields: a copy of the header, the
// next-map handle, the file reference, the attributes, and the offsets of
// the type list and of the names from the map's start.
constexpr size_t kHeader = 16;
// 16 + 4 + 2 + 2 + 2 + 2 = 28, which puts the two offsets at 24 and 26 of the map.
constexpr size_t kMapFields = 28;
// The data area starts after the header and the space the format reserves.
constexpr size_t kDataStart = 256;
// The type (4 bytes), the resource count less one (2) and the offset of its reference list (2).
constexpr size_t kTypeEntry = 8;
// The id (2 bytes), name offset (2), attributes (1), data offset (3) and 4 bytes that parse skips
// and write fills with zeros.
constexpr size_t kRefEntry = 12;
// Stands in place of a name offset, so write must not let a real name start here.
constexpr uint16_t kNoName = 0xFFFF;
// The largest value of a 24-bit offset; it limits where a block may start, not where it ends.
constexpr uint32_t kMaxDataOffset = 0xFFFFFF;

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
// Magic number (4), version (4), filler (16) and entry count (2).
constexpr size_t kAppleDoubleHeader = 26;
constexpr size_t kAppleDoubleEntry = 12;
constexpr size_t kFinderInfo = 32;

}  // namespace

// ---- resource forks -----------------------------------------------------------------

bool KSResourceFork::parse(std::string_view b) {
    // Cleared before the first check, so that a refused fork does not leave the resources of an
    // earlier one behind.
    types.clear();
    if (b.empty()) return true;
    if (b.size() < kHeader) return false;
    uint32_t dataoff = get32(b, 0), mapoff = get32(b, 4), datalen = get32(b, 8), maplen = get32(b, 12);
    // Both areas are checked before they are cut out; later offsets are then checked against their
    // own area alone. The least map length makes the reads at 24 and 26 valid.
    if (!within(dataoff, datalen, b.size()) || !within(mapoff, maplen, b.size()) || maplen < kMapFields)
        return false;
    std::string_view data = b.substr(dataoff, datalen);
    std::string_view map = b.substr(mapoff, maplen);
    size_t typelist = get16(map, 24), namelist = get16(map, 26);
    // The names may start exactly at the map's end: write produces that when no resource has a
    // name.
    if (!within(typelist, 2, map.size()) || namelist > map.size()) return false;
    // The counts are stored less one: 0xFFFF is an empty list.
    size_t ntypes = (get16(map, typelist) + 1u) & 0xFFFF;
    if (!within(typelist + 2, uint64_t(ntypes) * kTypeEntry, map.size())) return false;
    // The blocks of a well-formed fork never share bytes; counting what is copied
    // keeps a map whose references all point at one large block from
    // making copies without end.
    uint64_t copied = 0;
    std::vector<KSResourceType> read;
    for (size_t t = 0; t < ntypes; t++) {
        size_t entry = typelist + 2 + t * kTypeEntry;
        KSResourceType rt;
        rt.type = get32(map, entry);
        // Not masked as the type count is: a listed type has at least one resource, so 0xFFFF here
        // means 65536.
        size_t count = size_t(get16(map, entry + 4)) + 1;
        // Counted from the type list, not from the map. With the list at 28 and a stored offset of
        // 10, the references start at 38, just after a single type entry.
        size_t refs = typelist + get16(map, entry + 6);
        // Must come before the reserve, which would otherwise trust a count that the map has no
        // room for.
        if (!within(refs, uint64_t(count) * kRefEntry, map.size())) return false;
        rt.resources.reserve(count);
        for (size_t r = 0; r < count; r++) {
            size_t ref = refs + r * kRefEntry;
            KSResource res;
            // Ids are signed: a stored 0xFFFF is id -1.
            res.id = int16_t(get16(map, ref));
            uint16_t nameoff = get16(map, ref + 2);
            res.attributes = uint8_t(map[ref + 4]);
            uint32_t at = get24(map, ref + 5);
            if (!within(at, 4, data.size())) return false;
            uint32_t length = get32(data, at);
            // The sum is taken in 64 bits, and the length is tested before anything is copied.
            if (!within(uint64_t(at) + 4, length, data.size())) return false;
            // The 4 length bytes count too, so references to an empty block also use up the limit:
            // in a data area of 8 bytes, the third one is refused.
            copied += uint64_t(length) + 4;
            if (copied > data.size()) return false;
            res.data.assign(data.substr(at + 4, length));
            // The offset is relative to the start of the names and leads to a length byte, then
            // the characters. A stored name of length 0 ends up the same as no name.
            if (nameoff != kNoName) {
                uint64_t name = uint64_t(namelist) + nameoff;
                if (!within(name, 1, map.size())) return false;
                uint8_t n = uint8_t(map[name]);
                if (!within(name + 1, n, map.size())) return false;
                res.name.assign(map.substr(name + 1, n));
            }
            rt.resources.push_back(std::move(res));
        }
        read.push_back(std::move(rt));
    }
    types = std::move(read);
    return true;
}

// Type list, reference lists, names and data grow in separate strings, because each reference
// holds offsets into the last two; they are joined once their sizes are known. out is not touched
// until every check has passed, so on false it keeps its old content.
bool KSResourceFork::write(std::string& out) const {
    // A type left without resources is not written.
    std::vector<const KSResourceType*> kept;
    for (const KSResourceType& t : types)
        if (!t.resources.empty()) kept.push_back(&t);
    if (kept.size() > 0x10000) return false;
    std::string typelist, reflists, names, data;
    size_t typelistsize = 2 + kept.size() * kTypeEntry;
    // With no types the subtraction wraps and the low 16 bits are 0xFFFF, which parse reads back
    // as an empty list.
    put16(typelist, uint32_t(kept.size()) - 1);
    for (const KSResourceType* t : kept) {
        // For two types the first list starts at 2 + 2 * 8 = 18; if it has three resources, the
        // second starts at 18 + 3 * 12 = 54.
        size_t refoff = typelistsize + reflists.size();
        if (t->resources.size() > 0x10000 || refoff > 0xFFFF) return false;
        put32(typelist, t->type);
        put16(typelist, uint32_t(t->resources.size()) - 1);
        put16(typelist, uint32_t(refoff));
        for (const KSResource& r : t->resources) {
            // The first test also keeps the subtraction in the second from going below zero; the
            // second keeps the data's total length, prefix included, within 32 bits.
            if (data.size() > kMaxDataOffset || r.data.size() > 0xFFFFFFFFu - 4 - data.size()) return false;
            put16(reflists, uint16_t(r.id));
            if (r.name.empty()) {
                put16(reflists, kNoName);
            } else {
                // The length has one byte, and the offset must stay below the mark for no name.
                if (r.name.size() > 255 || names.size() >= kNoName) return false;
                put16(reflists, uint32_t(names.size()));
                names += char(r.name.size());
                names += r.name;
            }
            reflists += char(r.attributes);
            put24(reflists, uint32_t(data.size()));
            put32(reflists, 0);
            put32(data, uint32_t(r.data.size()));
            data += r.data;
        }
    }
    // The map stores this offset in 16 bits, so the type list and reference lists together decide
    // whether it fits.
    size_t namelist = kMapFields + typelist.size() + reflists.size();
    if (namelist > 0xFFFF) return false;
    size_t maplen = namelist + names.size();
    // The map follows the data directly: 100 bytes of data put it at 356.
    uint64_t mapoff = uint64_t(kDataStart) + data.size();
    if (mapoff + maplen > 0xFFFFFFFFu) return false;
    std::string header;
    put32(header, uint32_t(kDataStart));
    put32(header, uint32_t(mapoff));
    put32(header, uint32_t(data.size()));
    put32(header, uint32_t(maplen));
    out = header;
    out.resize(kDataStart, '\0');
    out += data;
    // The map begins with this copy of the header, so the fields after it land at the positions
    // parse reads.
    out += header;
    put32(out, 0);  // next map
    put16(out, 0);  // file reference
    put16(out, 0);  // attributes
    put16(out, uint32_t(kMapFields));
    put16(out, uint32_t(namelist));
    out += typelist;
    out += reflists;
    out += names;
    return true;
}

// Returns the first match. The pointer leads into types and is no longer valid once a type is
// added or removed.
KSResourceType* KSResourceFork::findtype(uint32_t type) {
    for (KSResourceType& t : types)
        if (t.type == type) return &t;
    return nullptr;
}

KSResource* KSResourceFork::find(uint32_t type, int16_t id) {
    if (KSResourceType* t = findtype(type))
        for (KSResource& r : t->resources)
            if (r.id == id) return &r;
    return nullptr;
}

// An empty name finds nothing, since that is how a resource without a name is kept.
KSResource* KSResourceFork::findnamed(uint32_t type, std::string_view name) {
    if (KSResourceType* t = findtype(type))
        for (KSResource& r : t->resources)
            if (!r.name.empty() && r.name == name) return &r;
    return nullptr;
}

// The id is not compared with those already there; when two share one, find returns the earlier.
// The reference holds only until the type's list or the list of types changes.
KSResource& KSResourceFork::add(uint32_t type, KSResource resource) {
    KSResourceType* t = findtype(type);
    if (!t) {
        types.push_back(KSResourceType{type, {}});
        t = &types.back();
    }
    t->resources.push_back(std::move(resource));
    return t->resources.back();
}

// Erasing invalidates the iterators, so the loop must return straight after it.
bool KSResourceFork::remove(uint32_t type, int16_t id) {
    for (auto t = types.begin(); t != types.end(); ++t) {
        if (t->type != type) continue;
        auto r = std::find_if(t->resources.begin(), t->resources.end(),
                              [id](const KSResource& x) { return x.id == id; });
        if (r == t->resources.end()) return false;
        t->resources.erase(r);
        if (t->resources.empty()) types.erase(t);
        return true;
    }
    return false;
}

// Negative ids are ignored. With 128 and 129 taken the answer is 130; for a type that is not there
// it is 128.
int16_t KSResourceFork::uniqueid(uint32_t type) {
    KSResourceType* t = findtype(type);
    std::vector<bool> used(32768, false);
    if (t)
        for (const KSResource& r : t->resources)
            if (r.id >= 0) used[size_t(r.id)] = true;
    for (size_t id = 128; id < used.size(); id++)
        if (!used[id]) return int16_t(id);
    return 0;
}

// Short text is padded with spaces and characters past the fourth are ignored: "ab" gives
// 0x61622020.
uint32_t ksrestype(std::string_view text) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) v = v << 8 | (i < text.size() ? uint8_t(text[i]) : uint8_t(' '));
    return v;
}

std::string ksrestypetext(uint32_t type) {
    return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

// ---- AppleDouble ----------------------------------------------------------------------

bool KSAppleDouble::parse(std::string_view b) {
    entries.clear();
    if (b.size() < kAppleDoubleHeader || get32(b, 0) != kAppleDoubleMagic || get32(b, 4) != kAppleDoubleVersion)
        return false;
    size_t n = get16(b, 24);
    if (!within(kAppleDoubleHeader, uint64_t(n) * kAppleDoubleEntry, b.size())) return false;
    std::vector<Entry> read;
    uint64_t copied = 0;
    for (size_t i = 0; i < n; i++) {
        size_t e = kAppleDoubleHeader + i * kAppleDoubleEntry;
        uint32_t id = get32(b, e), at = get32(b, e + 4), length = get32(b, e + 8);
        if (!within(at, length, b.size())) return false;
        // Entries of a well-formed file do not overlap.
        copied += length;
        if (copied > b.size()) return false;
        read.push_back(Entry{id, std::string(b.substr(at, length))});
    }
    // Kept so that write can put it back; a refused file leaves the old filler in place.
    filler.assign(b.substr(8, 16));
    entries = std::move(read);
    return true;
}

// An empty file matches too, as no bytes are compared, so ksreadsidecar reports it as damaged, not
// foreign.
bool KSAppleDouble::looksappledouble(std::string_view b) {
    static const char start[8] = {0, 5, 0x16, 7, 0, 2, 0, 0};
    size_t n = b.size() < sizeof start ? b.size() : sizeof start;
    return std::memcmp(b.data(), start, n) == 0;
}

// The table comes before the bytes, so offsets are computed ahead. Two entries of 32 and 100 bytes
// start at 26 + 2 * 12 = 50 and at 82.
std::string KSAppleDouble::write() const {
    std::string out;
    put32(out, kAppleDoubleMagic);
    put32(out, kAppleDoubleVersion);
    out += filler.substr(0, 16);
    // Pads a filler shorter than 16 bytes, so that the count still lands at 24.
    out.resize(24, '\0');
    put16(out, uint32_t(entries.size()));
    size_t at = kAppleDoubleHeader + entries.size() * kAppleDoubleEntry;
    for (const Entry& e : entries) {
        put32(out, e.id);
        put32(out, uint32_t(at));
        put32(out, uint32_t(e.bytes.size()));
        at += e.bytes.size();
    }
    for (const Entry& e : entries) out += e.bytes;
    return out;
}

const KSAppleDouble::Entry* KSAppleDouble::get(uint32_t id) const {
    for (const Entry& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

void KSAppleDouble::set(uint32_t id, std::string bytes) {
    for (Entry& e : entries)
        if (e.id == id) {
            e.bytes = std::move(bytes);
            return;
        }
    entries.push_back(Entry{id, std::move(bytes)});
}

void KSAppleDouble::remove(uint32_t id) {
    // Drops every entry with the id, while get and set stop at the first.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

bool KSAppleDouble::gettypecreator(uint32_t& type, uint32_t& creator) const {
    const Entry* e = get(AD_FINDER_INFO);
    if (!e || e->bytes.size() < 8) return false;
    type = get32(e->bytes, 0);
    creator = get32(e->bytes, 4);
    return true;
}

void KSAppleDouble::settypecreator(uint32_t type, uint32_t creator) {
    const Entry* e = get(AD_FINDER_INFO);
    // Works on a copy, since get gives a const entry. Bytes after the first 8 are kept, and a
    // short entry is filled up with zeros.
    std::string info = e ? e->bytes : std::string();
    if (info.size() < kFinderInfo) info.resize(kFinderInfo, '\0');
    set32(info, 0, type);
    set32(info, 4, creator);
    set(AD_FINDER_INFO, std::move(info));
}

// ---- sidecar files --------------------------------------------------------------------

std::string kssidecarpath(const std::string& path) {
    // "/a/b" gives "/a/._b", and "b" without a folder gives "._b".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "._" + path;
    return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

namespace {

// A fork holds at most 16 MB of data and a map
// of 64 KB; a file much larger is no sidecar.
constexpr off_t kMaxSidecar = off_t(1) << 26;

}  // namespace

KSSidecarRead ksreadsidecar(const std::string& path, KSAppleDouble& out) {
    std::string side = kssidecarpath(path);
    // Not blocking: anyone who can write the folder can put a named pipe
    // there, and opening one for reading waits for a writer for ever.
    int fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // ENOTDIR means a folder of the path is none, so there can be no sidecar either. The
    // difference matters: copyresourcefork creates a new sidecar only for a missing one.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? SIDECAR_MISSING : SIDECAR_UNREADABLE;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return SIDECAR_UNREADABLE;
    }
    // The limit is 64 MB, tested before a buffer of the file's size is allocated.
    if (st.st_size > kMaxSidecar) {
        ::close(fd);
        return SIDECAR_FOREIGN;
    }
    std::string bytes(size_t(st.st_size), '\0');
    size_t got = 0;
    // One read may return less than asked. An error other than an interruption ends the loop like
    // the end of the file, and parse judges what arrived.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    // A file that shrank while it was read is read as far as it went.
    bytes.resize(got);
    if (out.parse(bytes)) return SIDECAR_OK;
    return KSAppleDouble::looksappledouble(bytes) ? SIDECAR_DAMAGED : SIDECAR_FOREIGN;
}

bool kswritesidecar(const std::string& path, const KSAppleDouble& ad) {
    std::string side = kssidecarpath(path);
    // In the same folder as the sidecar, so that the rename stays on one file system and replaces
    // the old file in one step. mkstemp writes the final name over the X's.
    std::string temp = side + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat old;
    if (stat(side.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        // The mask can be read only by setting it, so it is put back at once. mkstemp makes files
        // private to the owner; a mask of 022 turns that into 0644.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    std::string bytes = ad.write();
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    // Flushed before the rename, so that the sidecar's name does not pass to bytes that are not
    // yet on disk.
    if (ok && fsync(fd) != 0) ok = false;
    // Closing can still report a failed write, so it counts as a step too.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), side.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

void KSOS::copyresourcefork(std::string_view source, std::string_view destination) {
    std::string from, to;
    // With both paths the same there is nothing to carry over.
    if (!syspath(source, from) || !syspath(destination, to) || from == to) return;
    struct stat st;
    if (stat(to.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    KSAppleDouble in, out;
    if (ksreadsidecar(from, in) != SIDECAR_OK) return;
    const KSAppleDouble::Entry* e = in.get(AD_RESOURCE_FORK);
    if (!e) return;
    KSSidecarRead r = ksreadsidecar(to, out);
    // Only a sidecar that was read whole, or none at all, may be written; otherwise the rewrite
    // would lose what could not be read.
    if (r == SIDECAR_FOREIGN || r == SIDECAR_UNREADABLE || r == SIDECAR_DAMAGED) return;
    // A new sidecar gets blank Finder information ahead of the fork.
    if (r == SIDECAR_MISSING) out.set(AD_FINDER_INFO, std::string(32, '\0'));
    out.set(AD_RESOURCE_FORK, e->bytes);
    kswritesidecar(to, out);
}

// Resource forks and the AppleDouble sidecar files that hold them.
//
// A file's resource fork and Finder information live in "._<name>" beside
// it, in the AppleDouble (version 2) container other tools on this system
// read and write: a header, a table of entries, and each entry's bytes
// (entry 2 the resource fork, entry 9 the Finder information: type,
// creator, flags). Everything is read whole into memory, checked, changed
// there and written back whole, beside the old sidecar and renamed over it,
// so a failed write never loses the fork that was there.
//
// The resource fork: a header of four big-endian words (data offset, map
// offset, data length, map length), the data area of length-prefixed
// blocks, and the map: a type list (type, count, reference-list offset),
// reference lists (id, name offset, attributes, 24-bit data offset) and
// the names, length-prefixed. Every offset and count read from a file is
// checked against the sizes it points into; a fork that fails any check is
// refused whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct KSResource {
    int16_t id = 0;
    uint8_t attributes = 0;
    std::string name;  // empty: no name
    std::string data;
};

struct KSResourceType {
    uint32_t type = 0;  // four characters, the first the most significant byte
    std::vector<KSResource> resources;
};

class KSResourceFork {
public:
    // The types in the order of the file's map, each with its resources in
    // the order of its reference list.
    std::vector<KSResourceType> types;

    // Reads a whole fork; false (and nothing kept) when any offset, length
    // or count points outside the fork or the area it belongs to. An empty
    // fork (no bytes) holds no resources.
    bool parse(std::string_view bytes);
    // The fork's bytes; false when the resources do not fit the format
    // (data past 16 MB, a map past 64 KB, a name of more than 255 bytes).
    bool write(std::string& out) const;

    KSResourceType* findtype(uint32_t type);
    // The resource of a type by id, or by name compared exactly; null when
    // none.
    KSResource* find(uint32_t type, int16_t id);
    KSResource* findnamed(uint32_t type, std::string_view name);
    // Adds at the end of the type's list (the type at the end of the list
    // of types when new).
    KSResource& add(uint32_t type, KSResource resource);
    // Removes one resource (its type too when it was the last); false when
    // it is not there.
    bool remove(uint32_t type, int16_t id);
    // The smallest id from 128 up that the type does not use; 0 when all
    // are taken.
    int16_t uniqueid(uint32_t type);
};

// Four characters to a type and back.
uint32_t ksrestype(std::string_view text);
std::string ksrestypetext(uint32_t type);

// The AppleDouble entries.
enum : uint32_t { AD_RESOURCE_FORK = 2, AD_FINDER_INFO = 9 };

class KSAppleDouble {
public:
    struct Entry {
        uint32_t id;
        std::string bytes;
    };
    std::string filler = std::string(16, '\0');
    std::vector<Entry> entries;

    // A container read whole; false when it is no AppleDouble version 2
    // file or an entry runs past its end.
    bool parse(std::string_view bytes);
    std::string write() const;
    // Whether the bytes start as an AppleDouble file does (all of them, when
    // there are fewer than its magic number and version).
    static bool looksappledouble(std::string_view bytes);

    const Entry* get(uint32_t id) const;
    // Replaces the entry of the id, or adds it at the end.
    void set(uint32_t id, std::string bytes);
    void remove(uint32_t id);

    // Type and creator from the Finder information (false when there is no
    // such entry or it is shorter than 8 bytes), and their change (an entry
    // of 32 zero bytes is made when there is none).
    bool gettypecreator(uint32_t& type, uint32_t& creator) const;
    void settypecreator(uint32_t type, uint32_t creator);
};

// The sidecar's path of a file-system path: "._" before its last part.
std::string kssidecarpath(const std::string& path);

enum KSSidecarRead { SIDECAR_OK, SIDECAR_MISSING, SIDECAR_UNREADABLE, SIDECAR_FOREIGN, SIDECAR_DAMAGED };
// Reads the sidecar of a file (the file's path given): missing, unreadable,
// not AppleDouble (foreign), AppleDouble cut short or with an entry past
// its end (damaged), or read into out.
KSSidecarRead ksreadsidecar(const std::string& path, KSAppleDouble& out);
// Writes the sidecar of a file: a new file beside it, flushed, then renamed
// over the old one (keeping its permissions). False when any step fails;
// the old sidecar is then as it was.
bool kswritesidecar(const std::string& path, const KSAppleDouble& ad);

namespace KSOS {
// Carries the resource fork of one file (engine paths) into the sidecar of
// another that exists, keeping the rest of that sidecar; nothing is
// reported, and a source without a fork, or a destination whose sidecar
// is not ours to rewrite, is left alone.
void copyresourcefork(std::string_view source, std::string_view destination);
}  // namespace KSOS

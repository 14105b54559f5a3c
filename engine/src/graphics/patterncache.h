// Images used as fill patterns. A pattern property holds an image id; the
// cache turns the id into a pixmap of the image's pixels once and shares it
// among every holder, counting references, so that many objects with the
// same pattern hold one pixmap. An entry is the pattern of one image (ids
// are a stack's own: the same id in two stacks is two patterns). It lives
// from the first lookup of its image until its last holder lets go; an
// image edited meanwhile keeps its old pattern until then, and an image
// deleted meanwhile is no longer found through it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "object/drawtypes.h"

class KSImage;
class KSObject;

class KSPatternCache {
public:
    KSPatternCache() = default;
    ~KSPatternCache();
    KSPatternCache(const KSPatternCache&) = delete;
    KSPatternCache& operator=(const KSPatternCache&) = delete;

    // The pattern of the image with that id, found from the object's stack,
    // with a reference taken; null when there is no such image.
    KSPixmap lookup(uint32_t imageid, KSObject* o);
    // Gives one reference back and clears the handle. A null handle, or one
    // the cache does not know, changes nothing.
    void release(KSPixmap& handle);
    // The image is going: its entries stay with their holders, but no
    // lookup finds them again.
    void forget(const KSImage* image);

    // For tests: how many entries there are, and the references of one.
    size_t size() const { return entries.size(); }
    uint16_t references(uint32_t imageid) const;

private:
    struct Entry {
        // The image the pattern was made from (null once it is gone), and
        // its id then.
        KSImage* image = nullptr;
        uint32_t imageid = 0;
        KSPixmap pattern = nullptr;
        KSColor* colors = nullptr;
        uint16_t ncolors = 0;
        uint16_t refs = 0;
        ~Entry();
    };
    std::vector<std::unique_ptr<Entry>> entries;
};

// The engine's one cache: made at start-up, deleted at shut-down.
extern KSPatternCache* KSpatterncache;
void kspatterncacheopen();
void kspatterncacheclose();
// Installs the object model's pattern hooks.
void ksinstallpatterncache();

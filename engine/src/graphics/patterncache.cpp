#include "patterncache.h"

#include "image.h"
#include "imageedit.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"

KSPatternCache* KSpatterncache = nullptr;

KSPatternCache::Entry::~Entry() {
    if (KSscreen) {
        if (pattern) KSscreen->freepixmap(pattern);
        for (uint16_t i = 0; i < ncolors; i++) KSscreen->freecolor(colors[i]);
    }
    delete[] colors;
}

KSPatternCache::~KSPatternCache() {
    byimage.clear();
    entries.clear();
}

KSPixmap KSPatternCache::lookup(uint32_t imageid, KSObject* o) {
    // The image is found through the stacks' indexes of their controls;
    // an image found by another id it answers to shares its entry.
    KSImage* image = ksfindimage(imageid, o);
    if (!image) return nullptr;
    Entry* e = nullptr;
    if (auto it = byimage.find(image); it != byimage.end()) {
        e = it->second;
    } else {
        auto made = std::make_unique<Entry>();
        made->image = image;
        made->imageid = image->getid();
        image->getbitmap(made->pattern, made->colors, made->ncolors);
        // No pixels to tile: no pattern, and no entry kept for it.
        if (!made->pattern) return nullptr;
        e = made.get();
        entries.emplace(e->pattern, std::move(made));
        byimage.emplace(image, e);
    }
    if (e->refs == UINT16_MAX) return nullptr;
    e->refs++;
    return e->pattern;
}

void KSPatternCache::release(KSPixmap& handle) {
    if (!handle) return;
    auto it = entries.find(handle);
    if (it == entries.end()) return;
    handle = nullptr;
    Entry& e = *it->second;
    if (e.refs > 0) e.refs--;
    if (e.refs != 0) return;
    if (e.image) byimage.erase(e.image);
    entries.erase(it);
}

void KSPatternCache::forget(const KSImage* image) {
    auto it = byimage.find(image);
    if (it == byimage.end()) return;
    it->second->image = nullptr;
    byimage.erase(it);
}

uint16_t KSPatternCache::references(uint32_t imageid) const {
    for (const auto& p : entries)
        if (p.second->imageid == imageid) return p.second->refs;
    return 0;
}

void kspatterncacheopen() {
    if (!KSpatterncache) KSpatterncache = new KSPatternCache();
}

void kspatterncacheclose() {
    delete KSpatterncache;
    KSpatterncache = nullptr;
}

void ksinstallpatterncache() {
    KSobjecthooks.takepattern = [](uint32_t imageid, KSObject* o) -> KSPixmap {
        return KSpatterncache ? KSpatterncache->lookup(imageid, o) : nullptr;
    };
    KSobjecthooks.releasepattern = [](KSPixmap pixmap) {
        if (KSpatterncache) KSpatterncache->release(pixmap);
    };
}

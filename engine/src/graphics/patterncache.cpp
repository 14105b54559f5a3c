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
    while (!entries.empty()) entries.erase(entries.begin());
}

KSPixmap KSPatternCache::lookup(uint32_t imageid, KSObject* o) {
    Entry* e = nullptr;
    // An entry of an image that lives in the stack the search starts from,
    // under that id, is what the search would find first (ids are unique
    // in a stack): no search. Any other image is searched for.
    if (KSStack* from = o ? o->getstack() : nullptr)
        for (auto& p : entries)
            if (p->image && p->image->getparent() && p->image->getid() == imageid &&
                p->image->getstack() == from) {
                e = p.get();
                break;
            }
    if (!e) {
        KSImage* image = ksfindimage(imageid, o);
        if (!image) return nullptr;
        // An image found by another id it answers to shares its entry.
        for (auto& p : entries)
            if (p->image == image) {
                e = p.get();
                break;
            }
        if (!e) {
            entries.push_back(std::make_unique<Entry>());
            e = entries.back().get();
            e->image = image;
            e->imageid = image->getid();
            image->getbitmap(e->pattern, e->colors, e->ncolors);
            if (!e->pattern) {
                // No pixels to tile: no pattern, and no entry kept for it.
                entries.pop_back();
                return nullptr;
            }
        }
    }
    if (e->refs == UINT16_MAX) return nullptr;
    e->refs++;
    return e->pattern;
}

void KSPatternCache::release(KSPixmap& handle) {
    if (!handle) return;
    for (size_t i = 0; i < entries.size(); i++) {
        Entry& e = *entries[i];
        if (e.pattern != handle) continue;
        handle = nullptr;
        if (e.refs > 0) e.refs--;
        if (e.refs == 0) entries.erase(entries.begin() + ptrdiff_t(i));
        return;
    }
}

void KSPatternCache::forget(const KSImage* image) {
    for (auto& p : entries)
        if (p->image == image) p->image = nullptr;
}

uint16_t KSPatternCache::references(uint32_t imageid) const {
    for (const auto& p : entries)
        if (p->imageid == imageid) return p->refs;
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

#include "patterncache.h"

#include "image.h"
#include "imageedit.h"
#include "object/object.h"
#include "object/screen.h"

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
    for (auto& p : entries)
        if (p->imageid == imageid) {
            e = p.get();
            break;
        }
    if (!e) {
        KSImage* image = ksfindimage(imageid, o);
        if (!image) return nullptr;
        // An image found by another id it answers to is filed under its
        // own id, and shares the entry that id already has.
        uint32_t own = image->getid();
        for (auto& p : entries)
            if (p->imageid == own) {
                e = p.get();
                break;
            }
        if (!e) {
            entries.push_back(std::make_unique<Entry>());
            e = entries.back().get();
            e->imageid = own;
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

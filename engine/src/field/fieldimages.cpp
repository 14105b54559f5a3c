// The images of image runs: an image object of the stack (by id or name),
// or the picture of a file (a "binfile:" URL or a path) that the field
// reads once and shares among its runs naming the same source. A source
// that names neither, or a file that holds no picture that decodes, gives
// no image: the run shows its character as text.
#include <sys/stat.h>

#include <string>

#include "field.h"
#include "field/block.h"
#include "object/enginestate.h"
#include "object/imageservices.h"
#include "object/stack.h"
#include "os/paths.h"

namespace {

constexpr std::string_view FILE_URL = "binfile:";

// The file a source names: a "binfile:" URL's path, else the source as a
// path; only a regular file counts (no device or pipe to hang on).
bool imagefile(std::string_view source, std::string& path) {
    if (KSnofiles || source.empty()) return false;
    if (source.substr(0, FILE_URL.size()) == FILE_URL) source.remove_prefix(FILE_URL.size());
    if (source.empty()) return false;
    if (!KSOS::resolvepath(source, path)) path.assign(source);
    std::string sys;
    struct stat st;
    return KSOS::syspath(path, sys) && ::stat(sys.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

KSObject* KSField::openimage(KSString source, KSBlock&) {
    if (source.length == 0) return nullptr;
    KSStack* stack = getstack();
    // A "binfile:" source is read here, where a picture that does not decode
    // leaves the character as text; the stack's lookup would fetch it into an
    // image of its URL cache, which shows nothing for such data.
    bool fileurl = source.view().substr(0, FILE_URL.size()) == FILE_URL;
    if (KSObject* image = stack && !fileurl ? stack->getobjname(OT_IMAGE, source) : nullptr) {
        KSlockmessages++;
        image->open();
        KSlockmessages--;
        if (KSimageservices.adduser) KSimageservices.adduser(static_cast<KSControl*>(image), this);
        return image;
    }
    std::string key(source.view());
    auto found = fileimages.find(key);
    if (found != fileimages.end()) {
        found->second.runs++;
        return found->second.image;
    }
    std::string path;
    if (!KSimageservices.readfile || !imagefile(key, path)) return nullptr;
    KSlockmessages++;
    KSControl* image = KSimageservices.readfile(path.c_str(), this);
    KSlockmessages--;
    if (!image) return nullptr;
    fileimages.emplace(key, FileImage{image, 1});
    fileimagesources.emplace(image, key);
    return image;
}

void KSField::closeimage(KSObject* image, KSBlock&) {
    if (!image) return;
    auto owned = fileimagesources.find(image);
    if (owned != fileimagesources.end()) {
        auto entry = fileimages.find(owned->second);
        if (entry != fileimages.end() && --entry->second.runs > 0) return;
        if (entry != fileimages.end()) fileimages.erase(entry);
        fileimagesources.erase(owned);
        KSlockmessages++;
        while (image->getopened()) image->close();
        delete image;
        KSlockmessages--;
        return;
    }
    if (KSimageservices.removeuser) KSimageservices.removeuser(static_cast<KSControl*>(image), this);
    KSlockmessages++;
    image->close();
    KSlockmessages--;
}

void KSField::drawimage(KSContext& dc, KSObject* image, int16_t x, int16_t y) {
    if (image && KSimageservices.drawicon) KSimageservices.drawicon(static_cast<KSControl*>(image), dc, x, y, false);
}

void KSField::forget(void* image) {
    // An image of the stack is being deleted: the runs showing it show
    // their characters as text from now on.
    if (!paragraphs) return;
    bool changed = false;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        KSBlock* first = p->getblocks();
        if (!first) continue;
        KSBlock* b = first;
        do {
            if (b->getimage() == image) {
                b->forget(image);
                b->clearwidth();
                changed = true;
            }
            b = b->nextof<KSBlock>();
        } while (b != first);
    }
    if (!changed || !opened) return;
    recompute();
    redraw(rect);
}

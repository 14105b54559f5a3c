// The paint tools' entry points as far as image editing needs them: the
// steps every press shares (the edited image, its pixmaps, the undo step)
// and the select tool. The brush family, the bucket, the curve and the
// shape tools, and magnify mode, come with the paint tools themselves,
// which replace this file.
#include "image.h"
#include "imageedit.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/undo.h"

namespace {

uint32_t toolof(KSImage* i) {
    KSStack* s = i->getstack();
    return s ? s->gettool(i) : uint32_t(PT_BROWSE);
}

} // namespace

void KSImage::startpaint() {
    if (KSeditedimage && KSeditedimage != this) {
        KSImage* other = KSeditedimage;
        other->recompress();
    }
    KSeditedimage = this;
    freealpha();
    reopen();
    angle = 0;
    KSlastpoint = KSPoint{mx, my};
    uint32_t tool = toolof(this);
    if (KSselectionimage && KSselectionimage != this && tool == PT_SELECT) KSselectionimage->endedit();
    freedata(true);
    state |= IS_UNSAVED;
    if (KSundos && KSscreen) {
        KSundos->freestate();
        auto* r = new KSUndoRecord();
        r->kind = UNDO_IMAGE;
        KSundos->savestate(this, r);
        if (!KSundomask) {
            KSundomask = ksnewpixmap(rect.width, rect.height, 1, 0);
            KSundoimage = ksnewpixmap(rect.width, rect.height, ksimagedepth(), 0);
        }
        KSscreen->copyarea(maskpixmap, KSundomask, 1, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
        KSscreen->copyarea(imagepixmap, KSundoimage, 0, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
    }
    if (tool == PT_SELECT) startselect();
}

void KSImage::continuepaint() {
    if (toolof(this) == PT_SELECT) continueselect();
}

void KSImage::endpaint() {
    state &= ~uint32_t(IS_TOOL);
    if (toolof(this) == PT_SELECT) endselect();
}

void KSImage::endmag(bool) { state &= ~uint32_t(IS_MAGNIFY); }

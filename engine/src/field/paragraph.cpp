#include "paragraph.h"

#include "field/block.h"

KSParagraph::~KSParagraph() {
    while (blocks) delete blocks->remove(blocks);
}

bool KSParagraph::settext(KSString value) {
    while (blocks) delete blocks->remove(blocks);
    uint32_t n = value.length < KS_MAX_PARAGRAPH ? value.length : KS_MAX_PARAGRAPH;
    text.assign(value.ptr ? value.ptr : "", n);
    auto* b = new KSBlock(this);
    b->setindex(getstring(), 0, uint16_t(n));
    b->appendto(blocks);
    return n == value.length;
}

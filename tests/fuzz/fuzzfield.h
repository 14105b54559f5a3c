// What the styled-text fuzz targets share: a field on a card of an engine
// without a display, and every exporter run over a ring.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzseeds.h"
#include "field/field.h"
#include "field/textformats.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "standalone/engine.h"

inline KSField*& ksfuzzfieldslot() {
    static KSField* field = nullptr;
    return field;
}

inline void ksfuzzfieldinit() {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    auto* stack = new KSStack();
    stack->setname(KSString("home"));
    KSdispatcher->appendstack(stack);
    KSCard* card = stack->newcard();
    KSdefaultstack = KSstaticstack = stack;
    auto* f = new KSField();
    f->setparent(card);
    ksfuzzfieldslot() = f;
}

inline KSField* ksfuzzfield() { return ksfuzzfieldslot(); }

inline void ksfuzzexportall(KSParagraph* ring) {
    std::string out;
    ksexporthtml(ring, nullptr, out);
    ksexportrtf(ring, nullptr, out);
    ksexporttext(ring, nullptr, true, out);
    ksexporttext(ring, nullptr, false, out);
    ksexportstyled(ring, nullptr, false, out);
    kshasunicode(ring, nullptr);
}

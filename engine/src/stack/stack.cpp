/*
 * Owns a stack's cards as a circular list and stores and compiles its script. newcard extends the
 * list and makes the first card current, getcardbyid searches it, and the destructor empties it.
 */
#include "stack.h"

#include <cstdio>

#include "object/card.h"
#include "object/dispatch.h"
#include "script/error.h"
#include "script/handler.h"

KSStack::KSStack() = default;

KSStack::~KSStack() {
    // The head is unlinked before it is deleted; remove updates cards, which ends the loop once it
    // is null.
    while (cards) {
        KSCard* c = cards;
        c->remove(cards);
        delete c;
    }
    // Neither global may keep pointing at a deleted stack.
    if (KSdefaultstack == this) KSdefaultstack = nullptr;
    if (KSstaticstack == this) KSstaticstack = nullptr;
}

std::string KSStack::getlongid() {
    std::string s = "stack \"";
    if (!filename.empty()) s += filename;
    else s += name;
    s += "\"";
    return s;
}

bool KSStack::setscript(KSString text) {
    script.assign(text.ptr ? text.ptr : "", text.length);
    setflag(!script.empty(), F_SCRIPT);
    handlerbits &= ~HH_DEAD_SCRIPT;
    parsescript(false, true);
    if (handlers && handlers->hashandlers()) return true;
    if (handlers) {
        std::fprintf(stderr, "%s: Script has no handlers\n", KScmdname);
    } else {
        uint32_t line = 0, column = 0;
        KSperror->geterrorloc(line, column);
        // The parse errors are reported here, once.
        std::fprintf(stderr, "%s: Script parsing error at line %u, column %u\n", KScmdname, line,
                     column);
        KSperror->clear();
    }
    // The new text stays in script even on failure; the previous script is not restored.
    return false;
}

KSCard* KSStack::newcard() {
    auto* c = new KSCard();
    c->setparent(this);
    c->appendto(cards);
    if (!curcard) curcard = c;
    return c;
}

KSCard* KSStack::getcardbyid(uint32_t cardid) {
    if (cardid == 0) return curcard;
    if (!cards) return nullptr;
    KSCard* c = cards;
    // The list is a ring, so testing before the first step would stop at the head without checking
    // a card.
    do {
        if (c->getid() == cardid) return c;
        c = c->nextof<KSCard>();
    } while (c != cards);
    return nullptr;
}

uint32_t ksopenstackcount() {
    // Stacks open as windows; a script run without a user interface opens none.
    return 0;
}

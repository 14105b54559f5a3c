#include "object/stacklist.h"

#include <algorithm>
#include <cctype>

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "script/execcontext.h"

KSStacklist* KSstacks = nullptr;
KSStacklist* KStodestroy = nullptr;
KSStack* KStopstack = nullptr;
KSStack* KSfocusedstack = nullptr;
KSStack* KSmbstack = nullptr;
uint16_t KSiconicstacks = 0;

namespace {

// Menus made for buttons (their owner is the button) and the tooltip are in
// the list but are no stacks a script names.
bool ishidden(KSStack* s) {
    KSObject* p = s->getparent();
    return (p && p->gettype() == OT_BUTTON) || s->getmode() == WM_TOOLTIP;
}

// The nodes of a ring as they are now: the walks below run scripts, which
// may add or take out stacks.
std::vector<KSStack*> snapshot(KSStacknode* head) {
    std::vector<KSStack*> out;
    if (KSStacknode* n = head) {
        do {
            out.push_back(n->stack);
            n = n->nextof<KSStacknode>();
        } while (n != head);
    }
    return out;
}

}  // namespace

KSStacklist::~KSStacklist() {
    while (head) {
        KSStacknode* n = head;
        n->remove(head);
        delete n;
    }
}

KSStacknode* KSStacklist::find(const KSStack* stack) const {
    if (KSStacknode* n = head) {
        do {
            if (n->stack == stack) return n;
            n = n->nextof<KSStacknode>();
        } while (n != head);
    }
    return nullptr;
}

bool KSStacklist::contains(const KSStack* stack) const { return find(stack) != nullptr; }

uint32_t KSStacklist::count() const {
    uint32_t n = 0;
    if (KSStacknode* x = head) {
        do {
            n++;
            x = x->nextof<KSStacknode>();
        } while (x != head);
    }
    return n;
}

void KSStacklist::add(KSStack* stack) {
    if (!stack) return;
    KSStacknode* n = find(stack);
    if (!n) {
        n = new KSStacknode(stack);
        n->appendto(head);
    }
    if (openlist) top(stack);
}

void KSStacklist::remove(KSStack* stack) {
    KSStacknode* n = find(stack);
    if (!n) return;
    n->remove(head);
    delete n;
    changed = true;
    if (openlist) computetop();
}

void KSStacklist::top(KSStack* stack) {
    if (frozen) return;
    if (stack)
        if (KSStacknode* n = find(stack)) n->totop(head);
    if (openlist) computetop();
}

void KSStacklist::computetop() {
    if (frozen) return;
    // The front stack of the lowest mode: documents before dialogs,
    // palettes and menus, a collapsed stack only when nothing else is open.
    KStopstack = nullptr;
    if (!head) return;
    for (uint32_t m = WM_TOPLEVEL; m < WM_BY_STYLE - 1 && !KStopstack; m++) {
        KSStacknode* n = head;
        do {
            if (n->stack->getmode() == m) {
                KStopstack = n->stack;
                break;
            }
            n = n->nextof<KSStacknode>();
        } while (n != head);
    }
}

KSStack* KSStacklist::getstack(uint32_t n) const {
    if (!head || n == 0) return nullptr;
    KSStacknode* x = head;
    for (uint32_t i = 1; i < n; i++) {
        x = x->nextof<KSStacknode>();
        if (x == head) return nullptr;
    }
    return ishidden(x->stack) ? nullptr : x->stack;
}

KSStack* KSStacklist::findwindow(KSWindow w) const {
    if (!head || !w) return nullptr;
    KSStacknode* x = head;
    do {
        if (x->stack->getwindow() == w) return x->stack;
        x = x->nextof<KSStacknode>();
    } while (x != head);
    return nullptr;
}

void KSStacklist::listprop(KSExecContext& ep, uint32_t which) {
    ep.clear();
    bool first = true;
    for (KSStack* s : snapshot(head)) {
        if (ishidden(s)) continue;
        KSExecContext one(ep);
        if (!s->getprop(0, which, one, KSString(), true)) continue;
        ep.concat(one.gettext(), EC_RETURN, first);
        first = false;
    }
}

void KSStacklist::closeall() {
    // A closing handler may open another stack: each pass closes the front
    // one, and a stack that does not leave the list ends the walk.
    while (head) {
        KSStack* s = head->stack;
        s->close();
        if (head && head->stack == s) remove(s);
    }
}

namespace {

// A stack taken off the destroy list goes out of the engine and is freed,
// without a message.
void destroystack(KSStack* s) {
    uint32_t oldlock = KSlockmessages;
    KSlockmessages = 1;
    if (KSobjecthooks.droptransfer) KSobjecthooks.droptransfer(s);
    if (KSdispatcher && s->getparent() == KSdispatcher) KSdispatcher->removestack(s);
    delete s;
    KSlockmessages = oldlock;
}

}  // namespace

void KSStacklist::destroyall() {
    while (head) {
        KSStacknode* n = head;
        KSStack* s = n->stack;
        n->remove(head);
        delete n;
        destroystack(s);
    }
}

uint64_t KSStacklist::destroymadeafter(uint64_t start) {
    uint64_t newest = 0;
    for (KSStack* s : snapshot(head)) {
        // Freeing one may free others (a family); those left the list.
        if (!contains(s)) continue;
        uint64_t oldest = s->oldestmade();
        if (oldest <= start || s->getrunning() != 0 || s->getstate(CS_OPENING | CS_CLOSING | CS_DELETING)) {
            newest = std::max(newest, oldest);
            continue;
        }
        remove(s);
        destroystack(s);
    }
    return newest;
}

void KSStacklist::relayer() {
    if (!KSscreen) return;
    for (KSStack* s : snapshot(head))
        if (KSWindow w = s->getwindow()) KSscreen->setwindowlayer(s->getmode(), w);
}

void KSStacklist::restartidle() {
    if (!KSscreen) return;
    for (KSStack* s : snapshot(head)) {
        KSscreen->cancelmessage(s, KSidlemessage);
        KSscreen->addmessage(s, KSidlemessage, uint32_t(KSidlerate));
        if (KSCard* c = s->getcurcard()) {
            KSscreen->cancelmessage(c, KSidlemessage);
            KSscreen->addmessage(c, KSidlemessage, uint32_t(KSidlerate));
        }
    }
}

void KSStacklist::hidepalettes(bool hide) {
    active = !hide;
    changed = false;
    if (!KShidepalettes || !KSscreen) return;
    for (KSStack* s : snapshot(head)) {
        KSWindow w = s->getwindow();
        if (!w || s->getmode() != WM_PALETTE || !s->getflag(F_VISIBLE)) continue;
        if (hide) KSscreen->closewindow(w);
        else KSscreen->openwindow(w, false);
    }
}

KSWindow KSStacklist::restackpalettes(KSStack* stack) {
    if (!KSraisepalettes || !head || (stack && stack->getmode() > WM_MODELESS)) return nullptr;
    KSWindow first = nullptr;
    // From the back: what stays above documents comes to the front in its
    // own order.
    std::vector<KSStack*> order = snapshot(head);
    for (size_t i = order.size(); i-- > 0;) {
        KSStack* s = order[i];
        if (s->getmode() <= WM_MODELESS || !s->getflag(F_VISIBLE) || !contains(s)) continue;
        top(s);
        if (KSscreen && s->getwindow()) KSscreen->raisewindow(s->getwindow());
        if (!first) first = s->getwindow();
    }
    if (head && head->stack->getmode() == WM_PALETTE && head->stack->getflag(F_VISIBLE)) {
        KSStack* front = head->stack;
        top(front);
        if (!first) first = front->getwindow();
    }
    return first;
}

void KSStacklist::updateall(bool all) {
    // A reopening runs scripts that may change the list: the walk starts
    // again after each, and ends when no stack waits any more. The bit is
    // cleared here, not by the window layer, so a stack without a window
    // cannot keep the walk going.
    for (;;) {
        KSStack* reopened = nullptr;
        std::vector<KSStack*> order = snapshot(head);
        for (size_t i = order.size(); i-- > 0 && !reopened;)
            if (contains(order[i]) && order[i]->getstate(CS_NEEDREOPEN)) reopened = order[i];
        if (!reopened) break;
        reopened->setstate(false, CS_NEEDREOPEN);
        reopened->setgeom();
        reopened->setstate(false, CS_SETTINGUP);
        uint16_t oldlock = KSlockscreen;
        KSlockscreen = 0;
        reopened->openrect(WM_BY_STYLE);
        KSlockscreen = oldlock;
    }
    // Then what each stack has to draw, from the back to the front. Drawing
    // runs no script, but a stack may still leave the list meanwhile.
    std::vector<KSStack*> order = snapshot(head);
    for (size_t i = order.size(); i-- > 0;) {
        KSStack* s = order[i];
        if (!contains(s)) continue;
        KSRectangle area;
        bool pending = s->getupdaterect(area);
        if (!s->getflag(F_VISIBLE) || (!pending && !all)) continue;
        s->setstate(false, CS_NEEDUPDATE);
        if (all && s->getcurcard()) area = s->getcurcard()->getrect();
        s->drawwindow(area);
        s->drawdocktile();
    }
}

void KSStacklist::addmenukey(KSControl* button, char key) {
    menukeys.push_back({char(std::tolower((unsigned char)key)), button});
}

void KSStacklist::deletemenukey(KSControl* button) {
    for (auto it = menukeys.begin(); it != menukeys.end(); ++it)
        if (it->button == button) {
            menukeys.erase(it);
            return;
        }
}

KSControl* KSStacklist::findmenukey(char key) const {
    char k = char(std::tolower((unsigned char)key));
    for (KSStack* s : snapshot(head))
        for (const Menukey& m : menukeys)
            if (m.key == k && m.button->getstack() == s) return m.button;
    return nullptr;
}

void KSStacklist::addaccelerator(KSControl* button, KSStack* stack, uint16_t key, uint16_t modifiers) {
    accelerators.push_back({key, modifiers, button, stack});
}

void KSStacklist::deleteaccelerator(KSControl* button, KSStack* stack) {
    for (auto it = accelerators.begin(); it != accelerators.end();) {
        if (it->button == button && (!stack || it->stack == stack)) {
            it = accelerators.erase(it);
            if (stack) return;
        } else {
            ++it;
        }
    }
}

void KSStacklist::changeaccelerator(KSControl* button, uint16_t key, uint16_t modifiers) {
    for (Accelerator& a : accelerators)
        if (a.button == button) {
            a.key = key;
            a.modifiers = modifiers;
            return;
        }
    addaccelerator(button, button->getstack(), key, modifiers);
}

bool KSStacklist::doaccelerator(uint32_t key) {
    if (!head) return false;
    if (key < 256 && std::isupper(int(key))) key = uint32_t(std::tolower(int(key)));
    // Shift and caps lock change the key, not the accelerator.
    uint16_t mods = KSmodifierstate & uint16_t(~(MS_SHIFT | MS_CAPS_LOCK));
    for (KSStack* s : snapshot(head)) {
        if (!s->getstate(CS_FOCUSED)) continue;
        // Pressing a button runs scripts that may change the table.
        std::vector<Accelerator> table = accelerators;
        for (const Accelerator& a : table) {
            uint16_t amods = a.modifiers & uint16_t(~(MS_SHIFT | MS_CAPS_LOCK));
            if (a.key != key || amods != mods || a.stack != s) continue;
            if (KSbuttonservices.activate) KSbuttonservices.activate(a.button, key);
            return true;
        }
    }
    return false;
}

void ksstacklistsopen() {
    if (!KSstacks) KSstacks = new KSStacklist(true);
    if (!KStodestroy) KStodestroy = new KSStacklist(false);
}

void ksstacklistsclose() {
    delete KSstacks;
    KSstacks = nullptr;
    delete KStodestroy;
    KStodestroy = nullptr;
    KStopstack = KSfocusedstack = KSmbstack = nullptr;
    KSiconicstacks = 0;
}

bool ksdoaccelerator(uint32_t key) { return KSstacks && KSstacks->doaccelerator(key); }

void ksdestroyqueued() {
    if (KStodestroy && !KStodestroy->isempty()) KStodestroy->destroyall();
}

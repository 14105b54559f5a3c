// Lists of stacks: the open stacks, front to back as their windows are
// stacked, with the engine's menu keys and keyboard accelerators; and the
// closed families waiting to be deleted at the end of the event.
//
// The open-stack list decides the top stack, keeps palettes above the
// documents, carries out the window work that waited for the screen to
// unlock, and answers the open-stack functions of the language.
#pragma once

#include <cstdint>
#include <vector>

#include "script/dllist.h"

class KSControl;
class KSExecContext;
class KSStack;
using KSWindow = struct KSWindowHandle*;

class KSStacknode : public KSDLlist {
public:
    explicit KSStacknode(KSStack* s) : stack(s) {}
    KSStack* stack;
};

class KSStacklist {
public:
    // isopenlist: this is the list of open stacks, whose order decides the
    // top stack.
    explicit KSStacklist(bool isopenlist) : openlist(isopenlist) {}
    KSStacklist(const KSStacklist&) = delete;
    KSStacklist& operator=(const KSStacklist&) = delete;
    // Frees the nodes, never the stacks.
    ~KSStacklist();

    // Appends the stack; in the open list it then goes to the front.
    void add(KSStack* stack);
    // Takes the stack out (nothing when absent); the open list recomputes
    // the top stack.
    void remove(KSStack* stack);
    // Moves the stack (when given and listed) to the front and recomputes
    // the top stack.
    void top(KSStack* stack);
    bool isempty() const { return head == nullptr; }
    bool contains(const KSStack* stack) const;
    uint32_t count() const;
    // The n-th stack from the front (1-based); none past the end and for a
    // button's menu or the tooltip.
    KSStack* getstack(uint32_t n) const;
    // The listed stack that shows the window, menus and the tooltip
    // included; none when no stack does.
    KSStack* findwindow(KSWindow w) const;
    // The property of every listed stack but menus and the tooltip, a line
    // each, into the context.
    void listprop(KSExecContext& ep, uint32_t which);

    // Closes the front stack until none is left.
    void closeall();
    // Deletes every listed stack, with messages locked.
    void destroyall();
    // Deletes, as destroyall does, the listed stacks whose objects were all
    // made after the start given (KSObject::oldestmade), none of whose
    // handlers runs; answers the newest of the oldest objects of those that
    // stay listed (0 when none).
    uint64_t destroymadeafter(uint64_t start);
    // Gives each window its level by its mode.
    void relayer();
    // Queues "idle" again for every stack and its current card.
    void restartidle();
    // The application went to the background (hide) or came back: palettes
    // follow when hidePalettes is set.
    void hidepalettes(bool hide);
    // Keeps dialogs, palettes and menus above documents (with
    // raisePalettes): the window of the first stack moved, or of the front
    // palette, or none.
    KSWindow restackpalettes(KSStack* stack);
    // Carries out the reopenings that waited for the screen to unlock. The
    // redraws (every card with all set) are the window drawing's.
    void updateall(bool all);

    // Menu keys: option with a letter presses the menu button that owns it.
    void addmenukey(KSControl* button, char key);
    void deletemenukey(KSControl* button);
    KSControl* findmenukey(char key) const;

    // Accelerators: a key with modifiers presses a button of a stack.
    void addaccelerator(KSControl* button, KSStack* stack, uint16_t key, uint16_t modifiers);
    // The button's entry for the stack, or every entry of the button.
    void deleteaccelerator(KSControl* button, KSStack* stack);
    void changeaccelerator(KSControl* button, uint16_t key, uint16_t modifiers);
    // Presses the buttons of the focused stack whose accelerator is the key
    // with the current modifiers (shift and caps lock aside); true when one
    // was pressed.
    bool doaccelerator(uint32_t key);

    bool changed = false;  // a stack left the list since hidepalettes
    bool active = true;    // the application is in front
    bool frozen = false;   // while set, the front and the top stack stay

private:
    KSStacknode* find(const KSStack* stack) const;
    void computetop();

    struct Menukey {
        char key;
        KSControl* button;
    };
    struct Accelerator {
        uint16_t key;
        uint16_t modifiers;
        KSControl* button;
        KSStack* stack;
    };

    KSStacknode* head = nullptr;
    std::vector<Menukey> menukeys;
    std::vector<Accelerator> accelerators;
    bool openlist;
};

// The open stacks, and the closed families waiting for deletion; made at
// start-up and freed at shut-down.
extern KSStacklist* KSstacks;
extern KSStacklist* KStodestroy;
// The stacks the open-stack list and the windows point out: the top stack
// (the front one of the lowest mode), the active one, the message box.
extern KSStack* KStopstack;
extern KSStack* KSfocusedstack;
extern KSStack* KSmbstack;
// How many open stacks are collapsed.
extern uint16_t KSiconicstacks;

// Makes and frees the two lists (start-up and shut-down).
void ksstacklistsopen();
void ksstacklistsclose();
// The accelerators of the open stacks (the object model's doaccelerator).
bool ksdoaccelerator(uint32_t key);
// Deletes the closed families queued for deletion (end of the event).
void ksdestroyqueued();

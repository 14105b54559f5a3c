// The transfer lists: what is on the clipboard and what is being dragged,
// held as engine data (objects, styled text, images, file lists). They
// publish it to the platform, convert it to and from the named formats of
// the clipboardData and dragData properties, and paste it.
#pragma once

#include <cstdint>
#include <string>

#include "script/dllist.h"
#include "script/execcontext.h"
#include "script/kstring.h"
#include "object/screen.h"

class KSObject;
class KSStack;

// Kinds of transfer items (and of the formats they convert to).
enum KSTransferKind : uint32_t {
    TK_NONE = 0,
    TK_HTML = 1,
    TK_IMAGE = 2,
    TK_OBJECTS = 3,
    TK_TEXT = 4,
    TK_RTF = 5,
    TK_UNICODE = 6,
    TK_STYLED = 7,  // styled-text runs, on the platform side only
    TK_FILES = 8,
};

// Which list: the clipboard or the drag.
enum : uint32_t { TRANSFER_CLIPBOARD = 1, TRANSFER_DRAG = 2 };
// The screen's selection transfer: the text selected in a field (the X
// primary selection).
constexpr uint32_t TRANSFER_SELECTION = 0;

// One item and the data it owns: an object (objects and images), a ring
// of paragraphs (styled text) or a text (a file list, or plain text while
// no field code makes paragraphs of it).
class KSTransferItem : public KSDLlist {
public:
    KSTransferItem(uint32_t k) : kind(k) {}
    ~KSTransferItem() override;
    KSTransferItem(const KSTransferItem&) = delete;
    KSTransferItem& operator=(const KSTransferItem&) = delete;

    uint32_t kind;
    KSObject* object = nullptr;      // kinds 2 and 3
    KSDLlist* paragraphs = nullptr;  // kind 4
    std::string text;                // kind 8; kind 4 without paragraphs
    // Kind 4 without paragraphs: the format the text is in (1, 4, 5 or 6).
    uint32_t textkind = TK_TEXT;
};

// What the styled-text, image and field code supplies; each is installed by
// the code that brings it. Null: that kind of data cannot be made here.
struct KSTransferHooks {
    // A paragraph ring from text in a format (1 HTML, 4 text, 5 RTF,
    // 6 UTF-16), or null.
    KSDLlist* (*importtext)(uint32_t kind, KSString text) = nullptr;
    // A paragraph ring from another program's UTF-16 text: the characters
    // the engine's set has as one-byte text, the others in Unicode runs.
    KSDLlist* (*importforeign)(KSString units) = nullptr;
    // Paragraphs exported in a format (1, 4, 5, 6 or 7); false when the
    // format does not apply (UTF-16 of text without Unicode runs).
    bool (*exporttext)(KSDLlist* paragraphs, uint32_t kind, std::string& out) = nullptr;
    // Whether a paragraph ring belongs to the object or to a field of the
    // object's stack.
    bool (*textbelongsto)(KSDLlist* paragraphs, KSObject* o) = nullptr;
    // The field holding the text selection takes the paragraphs (a copy);
    // false when no field holds it.
    bool (*pastetext)(KSDLlist* paragraphs) = nullptr;
    // An image made from the template image with image data; null when the
    // data is no image.
    KSObject* (*makeimage)(KSString data) = nullptr;
    // An image made from a bitmap the platform offers (ownership passes).
    KSObject* (*imagefrombitmap)(KSBitmap* bitmap) = nullptr;
    // The image as PNG; false when it cannot be exported.
    bool (*exportpng)(KSObject* image, std::string& out) = nullptr;
    // The last image of the current card of the default stack (a new one
    // when it has none) takes the image as a floating selection.
    bool (*pasteimage)(KSObject* image) = nullptr;
};
extern KSTransferHooks KStransferhooks;

class KSTransferList {
public:
    explicit KSTransferList(uint32_t kind) : kind(kind) {}
    ~KSTransferList();
    KSTransferList(const KSTransferList&) = delete;
    KSTransferList& operator=(const KSTransferList&) = delete;

    // Deletes every item, empties the undo list and gives up the
    // platform's clipboard or drag.
    void clear();
    // Deletes every item, nothing more.
    void purge();

    // Each appends an item (the list takes ownership of its data) and
    // publishes the list on the platform.
    void addobject(KSObject* o, KSWindow w);
    void addimage(KSObject* image, KSWindow w);
    void addtext(KSDLlist* paragraphs, KSWindow w);
    void adddata(KSString files, KSWindow w);

    // The first item's kind; without items, what the platform offers best.
    uint32_t gettype();
    // The first item's kind (TK_NONE without items), the platform not
    // asked: what the list publishes.
    uint32_t firstkind() const { return first ? first->kind : uint32_t(TK_NONE); }
    KSObject* getimage() const;
    KSString getfiles() const;
    // Empties the list when its first item is or holds the object
    // (it is being deleted), and drops the groups kept by ungroup.
    void removeobject(KSObject* o);
    // The same without touching the kept groups.
    void dropowned(KSObject* o);

    // The name of the first item's kind; without items, each named format
    // the platform offers, a line each.
    void getformatname(KSExecContext& ep);
    // The kind a format name stands for (any case); 0 for none.
    static uint32_t formatkind(KSString name);
    // The clipboardData or dragData property in a format.
    void store(uint32_t kind, KSExecContext& ep);
    void fetch(uint32_t kind, KSExecContext& ep);
    // The first item's styled text in a format; empty for other items.
    void exporttext(std::string& out, uint32_t kind);
    void droplastparagraph();
    // Places what the list holds; out is the last object pasted. True when
    // everything was pasted.
    bool paste(KSObject*& out);

    uint32_t getkind() const { return kind; }
    bool isempty() const { return first == nullptr; }

private:
    // The clipboard's items are dropped when another program holds the
    // platform's clipboard now: reads and pastes take what it holds.
    void current();
    void append(KSTransferItem* item, KSWindow w);
    bool pasteplatform();

    uint32_t kind;
    KSTransferItem* first = nullptr;
    // A paste's messages may clear or refill the list: items dropped
    // meanwhile wait until the paste is over.
    uint32_t generation = 0;
    uint32_t pasting = 0;
    KSTransferItem* dropped = nullptr;
};

extern KSTransferList* KSclipboard;
extern KSTransferList* KSdragboard;

// The groups dissolved by ungroup, most recent first, a ring of the group
// objects themselves (each owned by its stack); the next group command of
// that stack takes the most recent again.
extern KSObject* KSsavegroups;
// Takes the most recent group kept from the stack off the list; null when
// there is none. A group of another stack carries that stack's ids.
KSObject* kstakesavedgroup(KSStack* s);
// Keeps a dissolved group (ungroup).
void kssavegroup(KSObject* group);
// Deletes every kept group.
void ksfreesavegroups();

// Creates the clipboard and the drag list; kstransferclose deletes them.
void kstransferinit();
void kstransferclose();
// Installs the hooks through which deleted objects leave the clipboard and
// the drag list (while they exist).
void ksinstalltransferhooks();

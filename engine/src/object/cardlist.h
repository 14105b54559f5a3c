// The recent-card list (the cards the user went to, for going back and
// forth), the pushed-card list of push and pop, and per-card control data.
#pragma once

#include <cstdint>
#include <string>

#include "script/dllist.h"
#include "script/keywordids.h"

class KSCard;
class KSObject;
class KSStack;
class KSStream;
class KSExecContext;
enum KSIOStatus : uint32_t;

// One entry: a card (not owned).
class KSCardnode : public KSDLlist {
public:
    explicit KSCardnode(KSCard* c = nullptr) : card(c) {}
    KSCard* card;
};

// A ring of cards with a current entry. A new entry goes just before the
// current one and becomes current, so following next links from the current
// entry leads to the cards visited before it.
class KSCardlist {
public:
    KSCardlist() = default;
    KSCardlist(const KSCardlist&) = delete;
    KSCardlist& operator=(const KSCardlist&) = delete;
    ~KSCardlist() { clear(); }

    // Records a visited card (not while lockRecent is set, not twice in a
    // row); the list keeps the last 32.
    void addcard(KSCard* card);
    // Moves n entries (forth, to newer cards, for n > 0; back for n <= 0) and
    // goes there.
    void gorel(int16_t n);
    // Goes to the first entry made (start) or the one after it.
    void gomove(bool tostart);
    // The card n entries from the current one, without moving.
    KSCard* getrel(int16_t n) const;
    // One property of each card (with a stack: of its cards only), from the
    // current entry on, one a line.
    void getlist(uint32_t property, KSStack* stack, KSExecContext& ep);
    void getrecentcards(KSStack* stack, KSExecContext& ep) { getlist(P_ID + P_LONG, stack, ep); }
    void getrecentnames(KSStack* stack, KSExecContext& ep) { getlist(P_NAME + P_SHORT, stack, ep); }
    // Forgets every entry of a card, or of every card of a stack.
    void deletecard(KSCard* card);
    void deletestack(KSStack* stack);
    // push and pop: pop from an empty list gives the home stack's card.
    void pushcard(KSCard* card);
    KSCard* popcard();
    void clear();

    uint16_t getcount() const { return count; }

private:
    void trim();
    void remove(KSCardnode* node);
    // Goes to the card of the current entry.
    void gotocurrent();

    KSCardnode* current = nullptr;
    KSCardnode* start = nullptr;
    uint16_t count = 0;
};

extern KSCardlist* KSrecent;
extern KSCardlist* KScstack;

// Paragraph records inside per-card field data are the field's business:
// the field class installs how its paragraph rings are read, written,
// copied and freed. A record holds its ring as the list nodes it is made of.
struct KSParagraphHooks {
    // Reads tag-12 records while they last into the ring (the first other
    // byte is put back); the ones read stay in the ring on failure.
    KSIOStatus (*load)(KSDLlist*& paragraphs, KSObject* field, KSStream& s, const char* version) = nullptr;
    KSIOStatus (*save)(KSDLlist* paragraphs, KSStream& s) = nullptr;
    // Writes a text (paragraphs separated by line feeds) as paragraph records.
    KSIOStatus (*savetext)(const std::string& text, KSStream& s) = nullptr;
    KSDLlist* (*copy)(KSDLlist* paragraphs) = nullptr;
    void (*free)(KSDLlist* paragraphs) = nullptr;
};
extern KSParagraphHooks KSparagraphhooks;

// The most text the one-string form of a field's card text holds (its
// length prefix is one byte and counts the 0 after the text).
constexpr size_t KS_MAX_CDATA_STRING = 254;

// The largest card id a stack file holds: its per-card records keep a flag
// in the id's top bit.
constexpr uint32_t KS_MAX_STORED_ID = 0x7FFFFFFF;

// One control's data on one card: a button's hilite, or a field's text
// (its paragraphs, or one text as read from the one-string form).
class KSCdata : public KSDLlist {
public:
    KSCdata() = default;
    explicit KSCdata(uint32_t cardid) : id(cardid) {}
    KSCdata(const KSCdata& other);
    KSCdata& operator=(const KSCdata&) = delete;
    ~KSCdata() override;
    KSCdata* duplicate() const { return new KSCdata(*this); }

    // The card's id is kept whole: the file's flag bit beside it is a
    // separate field here, so no id can pass for the flag.
    uint32_t getid() const { return id; }
    void setid(uint32_t cardid) { id = cardid; }
    // A field's data kept as one text (bit 31 of the id in the file).
    bool isstring() const { return single; }
    const std::string& gettext() const { return text; }
    void settext(const std::string& t, bool one) {
        text = t;
        single = one;
    }
    // A button's hilite: 0, 1 or 2 (mixed); the file keeps only whether it is set.
    uint8_t getset() const { return hilite; }
    void setset(uint8_t value) { hilite = value; }
    // A field's paragraph ring; taking it leaves the record without one.
    KSDLlist* getparagraphs() const { return paragraphs; }
    KSDLlist* takeparagraphs() {
        KSDLlist* p = paragraphs;
        paragraphs = nullptr;
        return p;
    }
    // The record takes the ring (freeing one it had) and is no longer one text.
    void setparagraphs(KSDLlist* ring);

    // tag 9 (button): id, hilite byte; tag 11 (field): id, then the
    // paragraphs, or the text with a one-byte length when bit 31 is set.
    // The file holds card ids of 31 bits: a record of a card with a larger
    // id is not written (IO_ERROR).
    KSIOStatus save(KSStream& stream, uint8_t tag);
    KSIOStatus load(KSStream& stream, KSObject* owner, const char* version);

private:
    uint32_t id = 0;
    bool single = false;
    uint8_t hilite = 0;
    std::string text;
    KSDLlist* paragraphs = nullptr;
};

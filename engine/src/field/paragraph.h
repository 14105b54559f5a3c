// A paragraph of a field's text: one line-feed-free stretch of text and
// the ring of style runs that covers it in order, without gaps. So far it
// holds what runs and lines read; editing, selection and layout build on it.
#pragma once

#include <cstdint>
#include <string>

#include "script/dllist.h"
#include "script/kstring.h"

class KSBlock;
class KSTextOwner;

// The most text a paragraph holds, in bytes.
constexpr uint16_t KS_MAX_PARAGRAPH = 65501;

class KSParagraph : public KSDLlist {
public:
    explicit KSParagraph(KSTextOwner* owner = nullptr) : owner(owner) {}
    KSParagraph(const KSParagraph&) = delete;
    KSParagraph& operator=(const KSParagraph&) = delete;
    // Deletes the runs.
    ~KSParagraph() override;

    KSTextOwner* getowner() const { return owner; }
    void setparent(KSTextOwner* o) { owner = o; }

    // The text (never null) and its length in bytes.
    const char* gettext() const { return text.data(); }
    uint16_t gettextlength() const { return uint16_t(text.size()); }
    KSString getstring() const { return KSString(text.data(), uint32_t(text.size())); }
    // The first run of the ring; null before any.
    KSBlock* getblocks() const { return blocks; }

    // Replaces the text (at most KS_MAX_PARAGRAPH bytes are kept; false when
    // it was cut) and covers it with one plain, closed run.
    bool settext(KSString value);

private:
    KSTextOwner* owner;
    std::string text;
    KSBlock* blocks = nullptr;
};

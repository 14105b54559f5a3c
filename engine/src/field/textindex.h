// Finding paragraphs of a ring by number, by index over the whole text and
// by pointer, starting from where the last lookup ended: a walk over a
// text's lines, or edits one after another near each other, then cost the
// distance between them instead of the distance from the first paragraph.
#pragma once

#include <cstdint>

class KSParagraph;

// Where a paragraph stands in its ring: its number (from 0) and the index
// of its first byte over the whole text, a line feed counting one after
// each paragraph but the last.
struct KSTextPlace {
    KSParagraph* p = nullptr;
    uint32_t number = 0;
    uint32_t start = 0;
};

// What the index remembers holds while no paragraph changes
// (KSparagraphedits stands still); an edit made at a place it found can
// keep it. One index serves one ring at a time: a lookup in another ring
// starts from that ring's first paragraph.
class KSTextIndex {
public:
    // The paragraph holding a whole-text index: the first whose end (before
    // its line feed) is at or past it; past the text, the last one.
    KSTextPlace byindex(KSParagraph* ring, uint32_t index);
    // Paragraph n (from 0); false when the ring has fewer.
    bool bynumber(KSParagraph* ring, uint32_t n, KSTextPlace& out);
    // The place of a paragraph of the ring.
    KSTextPlace of(KSParagraph* ring, KSParagraph* p);
    // The number of paragraphs and the length of the whole text.
    uint32_t count(KSParagraph* ring);
    uint32_t length(KSParagraph* ring);
    // Whether no paragraph holds a line-feed byte (inside two-byte text):
    // then the whole text's line feeds are exactly the paragraph breaks.
    bool clean(KSParagraph* ring);
    // Whether a paragraph holds a line-feed byte.
    static bool haslinefeed(const KSParagraph* p);

    // The edit count before an edit begins, for keep.
    static uint64_t begin();
    // After an edit of the ring that began at the count given: the place
    // found before it still holds (the edit changed nothing before its
    // paragraph's first byte), the totals moved by the amounts given, and
    // touchedclean says whether the paragraphs the edit left hold no
    // line-feed byte. Other indexes stay good across the edit, which
    // touched no ring of theirs.
    void keep(KSParagraph* ring, const KSTextPlace& at, uint64_t since, int64_t counted, int64_t lengthened,
              bool touchedclean);
    void forget() { ring = nullptr; }

private:
    // Whether what is remembered holds for the ring.
    bool holds(KSParagraph* r);
    // The remembered place when it holds, else the first paragraph.
    KSTextPlace from(KSParagraph* r);
    void remember(KSParagraph* r, const KSTextPlace& at);
    // Counts the paragraphs and the length, and looks for line-feed bytes,
    // when not known.
    void total(KSParagraph* r, bool withclean);

    KSParagraph* ring = nullptr;
    uint64_t version = 0;
    KSTextPlace at;
    bool totals = false;
    uint32_t paragraphs = 0;
    uint32_t bytes = 0;
    // Whether line-feed bytes were looked for (with the totals), and found.
    bool lfknown = false;
    bool lffound = false;
};

// Finding paragraphs of a ring by number, by index over the whole text, by
// height and by pointer, starting from where the last lookup ended: a walk
// over a text's lines, edits one after another near each other, or the
// drawing of the lines in view, then cost the distance between them
// instead of the distance from the first paragraph.
#pragma once

#include <cstdint>

class KSParagraph;

// Where a paragraph stands in its ring: its number (from 0), the index of
// its first byte over the whole text (a line feed counting one after each
// paragraph but the last) and its top, the heights of the paragraphs
// before it added up (when the index measures heights).
struct KSTextPlace {
    KSParagraph* p = nullptr;
    uint32_t number = 0;
    uint32_t start = 0;
    int32_t top = 0;
};

// What the index remembers holds while no paragraph changes
// (KSparagraphedits stands still), its heights while no paragraph is laid
// out again (KSparagraphlayouts); an edit made at a place it found can keep
// it (changed). One index serves one ring at a time: a lookup in another
// ring starts from that ring's first paragraph.
class KSTextIndex {
public:
    // The paragraph holding a whole-text index: the first whose end (before
    // its line feed) is at or past it; past the text, the last one.
    KSTextPlace byindex(KSParagraph* ring, uint32_t index);
    // Paragraph n (from 0); false when the ring has fewer.
    bool bynumber(KSParagraph* ring, uint32_t n, KSTextPlace& out);
    // The place of a paragraph of the ring (p null when it is not in it).
    KSTextPlace of(KSParagraph* ring, KSParagraph* p);
    // With heights of laid-out paragraphs (a fixed line height, or 0 for
    // each line's own): the paragraph whose lines reach past a height from
    // the first one's top (the first for one above it, the last for one
    // below all), and the place of a paragraph with its top.
    KSTextPlace bytop(KSParagraph* ring, int32_t y, uint16_t fixedheight);
    KSTextPlace topof(KSParagraph* ring, KSParagraph* p, uint16_t fixedheight);
    // The number of paragraphs and the length of the whole text.
    uint32_t count(KSParagraph* ring);
    uint32_t length(KSParagraph* ring);
    // Whether no paragraph holds a line-feed byte (inside two-byte text):
    // then the whole text's line feeds are exactly the paragraph breaks.
    bool clean(KSParagraph* ring);
    // Whether a paragraph holds a line-feed byte.
    static bool haslinefeed(const KSParagraph* p);

    // The counts before an edit or a layout begins, for changed.
    struct Mark {
        uint64_t edits;
        uint64_t layouts;
    };
    static Mark begin();
    // After a change of the ring that began at the mark: nothing before the
    // place at changed (a place found before the change), the paragraphs
    // grew in number by counted and the text by lengthened bytes, and
    // touchedclean says whether the paragraphs the change left hold no
    // line-feed byte. A remembered place after at moves back to it. Other
    // indexes stay good across the change, which touched no ring of theirs.
    void changed(KSParagraph* ring, const KSTextPlace& at, const Mark& since, int64_t counted, int64_t lengthened,
                 bool touchedclean);
    // The same when how many paragraphs and bytes the change made is not
    // known: the totals are counted again when next asked for.
    void changed(KSParagraph* ring, const KSTextPlace& at, const Mark& since);
    // After changes since the mark that touched no paragraph of the ring
    // this index serves (paragraphs of an undo record deleted): what it
    // held before them it holds after them.
    void untouched(const Mark& since);
    void forget() { ring = nullptr; }

private:
    // Whether what is remembered holds for the ring, and its heights.
    bool holds(KSParagraph* r);
    bool measures(KSParagraph* r, uint16_t fixedheight);
    // The remembered place when it holds, else the first paragraph.
    KSTextPlace from(KSParagraph* r);
    // The same with heights.
    KSTextPlace measuredfrom(KSParagraph* r, uint16_t fixedheight);
    void remember(KSParagraph* r, const KSTextPlace& at);
    void forward(KSTextPlace& a);
    void backward(KSTextPlace& a);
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
    // Whether the places carry tops, measured with this line height while
    // the layout count stood at layouts.
    bool tops = false;
    uint16_t fixed = 0;
    uint64_t layouts = 0;
};

// The paragraph index against a walk from the first paragraph: lookups by
// whole-text index, by number, by height and by pointer, between edits that
// tell the index (changed) and edits that do not, in two rings at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/paragraph.h"
#include "field/textindex.h"
#include "textfixture.h"

namespace {

class TextIndexes : public TextTest {
protected:
    ~TextIndexes() override {
        for (KSParagraph*& r : rings) ksdeleteparagraphs(r);
    }
    // A ring of n paragraphs of 0 to 7 words, laid out over the owner's
    // 100 pixels (12 characters a line), so heights differ.
    KSParagraph* ring(uint32_t n, uint32_t seed) {
        std::string text;
        for (uint32_t i = 0; i < n; i++) {
            if (i) text += '\n';
            for (uint32_t w = 0; w < (i * 7 + seed) % 8; w++) text += std::string(w % 4 + 2, char('a' + i % 26)) + " ";
        }
        KSParagraph* r = kstexttoparagraphs(KSString(text), &owner);
        for (KSParagraph* p : ksringsnapshot(r)) {
            p->open();
            p->relayout(owner.font);
        }
        rings.push_back(r);
        return r;
    }
    // The place of every paragraph, walked from the first.
    static std::vector<KSTextPlace> walk(KSParagraph* r) {
        std::vector<KSTextPlace> out;
        uint32_t start = 0;
        int32_t top = 0;
        KSParagraph* p = r;
        do {
            out.push_back(KSTextPlace{p, uint32_t(out.size()), start, top});
            start += p->gettextlength() + 1u;
            top += p->getheight(0);
            p = p->getnext();
        } while (p != r);
        return out;
    }
    uint32_t random(uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return n ? uint32_t((state >> 33) % n) : 0;
    }

    // Checks one lookup of each kind in the ring against the walk.
    void lookups(KSTextIndex& index, KSParagraph* r, const char* when) {
        std::vector<KSTextPlace> places = walk(r);
        const KSTextPlace& last = places.back();
        uint32_t length = last.start + last.p->gettextlength();
        int32_t height = last.top + last.p->getheight(0);
        for (int k = 0; k < 3; k++) {
            uint32_t i = random(length + 20);
            KSTextPlace a = index.byindex(r, i);
            const KSTextPlace* want = &last;
            for (const KSTextPlace& p : places)
                if (i <= p.start + p.p->gettextlength()) {
                    want = &p;
                    break;
                }
            ASSERT_EQ(a.p, want->p) << when << ": byindex " << i;
            EXPECT_EQ(a.number, want->number) << when;
            EXPECT_EQ(a.start, want->start) << when;

            uint32_t n = random(uint32_t(places.size()) + 4);
            KSTextPlace b;
            bool found = index.bynumber(r, n, b);
            ASSERT_EQ(found, n < places.size()) << when << ": bynumber " << n;
            if (found) {
                EXPECT_EQ(b.p, places[n].p) << when;
                EXPECT_EQ(b.start, places[n].start) << when;
            }

            const KSTextPlace& q = places[random(uint32_t(places.size()))];
            KSTextPlace c = index.of(r, q.p);
            EXPECT_EQ(c.number, q.number) << when << ": of";
            EXPECT_EQ(c.start, q.start) << when << ": of";

            int32_t y = int32_t(random(uint32_t(height) + 40)) - 10;
            KSTextPlace d = index.bytop(r, y, 0);
            const KSTextPlace* wanty = &last;
            for (const KSTextPlace& p : places)
                if (y < p.top + p.p->getheight(0)) {
                    wanty = &p;
                    break;
                }
            ASSERT_EQ(d.p, wanty->p) << when << ": bytop " << y;
            EXPECT_EQ(d.top, wanty->top) << when;
            EXPECT_EQ(d.start, wanty->start) << when;

            const KSTextPlace& t = places[random(uint32_t(places.size()))];
            EXPECT_EQ(index.topof(r, t.p, 0).top, t.top) << when << ": topof";
        }
        EXPECT_EQ(index.count(r), places.size()) << when;
        EXPECT_EQ(index.length(r), length) << when;
    }

    // One edit at a paragraph of the ring, laid out again as a field would;
    // told to the index when tell is set. The edits: bytes inserted,
    // bytes deleted, a split, a join with the next, a paragraph removed.
    void edit(KSTextIndex& index, KSParagraph*& r, bool tell) {
        std::vector<KSTextPlace> places = walk(r);
        uint32_t n = random(uint32_t(places.size()));
        KSParagraph* p = places[n].p;
        KSTextPlace at = tell ? index.of(r, p) : places[n];
        // The index may remember a place after the edit.
        KSTextPlace later;
        if (tell && random(2)) index.bynumber(r, n + random(10), later);
        KSTextIndex::Mark since = KSTextIndex::begin();
        int64_t counted = 0;
        uint32_t before = p->gettextlength(), after = 0;
        switch (random(5)) {
        case 0:
            p->setfocusindex(uint16_t(random(before + 1u)));
            p->finsertnew(KSString(std::string(random(20) + 1, 'x') + " y"));
            p->relayout(owner.font);
            after = p->gettextlength();
            break;
        case 1:
            p->deletestring(uint16_t(random(before + 1u)), uint16_t(random(before + 1u) + before / 2));
            p->relayout(owner.font);
            after = p->gettextlength();
            break;
        case 2: {
            p->setfocusindex(uint16_t(random(before + 1u)));
            p->split();
            p->relayout(owner.font);
            p->getnext()->relayout(owner.font);
            counted = 1;
            after = p->gettextlength() + 1u + p->getnext()->gettextlength();
            break;
        }
        case 3:
            if (p->getnext() == r) return;
            before += p->getnext()->gettextlength() + 1u;
            p->join();
            p->relayout(owner.font);
            counted = -1;
            after = p->gettextlength();
            break;
        default: {
            if (p == r) return;
            // Out of the ring and gone: the place is the one before.
            KSParagraph* prev = p->getprev();
            at = tell ? index.of(r, prev) : places[n - 1];
            delete p->remove(r);
            counted = -1;
            after = 0;
            before += 1u;
            break;
        }
        }
        if (tell) index.changed(r, at, since, counted, int64_t(after) - int64_t(before), true);
    }

    std::vector<KSParagraph*> rings;
    uint64_t state = 12345;
};

TEST_F(TextIndexes, LookupsAgreeWithAWalkWhateverChangedBetweenThem) {
    // Two rings with an index each: edits in one, told or not, and lookups
    // in both, in turn.
    KSParagraph* a = ring(60, 3);
    KSParagraph* b = ring(40, 11);
    KSTextIndex ia, ib;
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        lookups(ia, a, "a");
        lookups(ib, b, "b");
        switch (random(5)) {
        case 0: edit(ia, a, true); break;
        case 1: edit(ib, b, true); break;
        case 2: edit(ia, a, false); break;
        case 3: {
            // A paragraph laid out again at another width: its height
            // changes, its text does not.
            owner.contentwidth = int32_t(60 + random(80));
            std::vector<KSTextPlace> places = walk(a);
            places[random(uint32_t(places.size()))].p->relayout(owner.font);
            break;
        }
        default: {
            // A paragraph of no ring goes: an index told so keeps what it
            // had, the other forgets.
            KSTextIndex::Mark since = KSTextIndex::begin();
            delete new KSParagraph(&owner);
            ia.untouched(since);
            break;
        }
        }
        // A ring that runs low gets more paragraphs, told to nobody.
        while (walk(a).size() < 5) a->getprev()->split();
        if (HasFatalFailure()) return;
    }
}

TEST_F(TextIndexes, AnIndexServesTheRingItIsAskedAbout) {
    KSParagraph* a = ring(10, 1);
    KSParagraph* b = ring(3, 2);
    KSTextIndex index;
    KSTextPlace p;
    ASSERT_TRUE(index.bynumber(a, 8, p));
    EXPECT_EQ(p.number, 8u);
    // The same number in a shorter ring is not there; the first ring's
    // places are found again from its start.
    EXPECT_FALSE(index.bynumber(b, 8, p));
    EXPECT_EQ(index.count(b), 3u);
    EXPECT_TRUE(index.bynumber(a, 9, p));
    EXPECT_EQ(p.p, walk(a)[9].p);
    // Nothing and a paragraph of another ring.
    EXPECT_EQ(index.byindex(nullptr, 3).p, nullptr);
    EXPECT_EQ(index.of(a, b->getnext()).p, nullptr);
}

}  // namespace

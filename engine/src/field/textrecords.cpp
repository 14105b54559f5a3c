// The stored records of field text: paragraph records (tag 12) with the
// run records (tag 13) of their style runs. Text is stored with a 0 after
// it, scrambled while the stack has a key; UTF-16 runs are big-endian on
// disk. Everything read is checked against the text it describes, so a
// damaged record is a stream error rather than runs pointing outside it.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "block.h"
#include "object/recordtags.h"
#include "paragraph.h"
#include "textowner.h"
#include "object/scrambler.h"
#include "object/stream.h"

namespace {


// UTF-16 units between host order and the big-endian order of the file.
void swapunits(char* p, uint32_t bytes) {
    if constexpr (std::endian::native == std::endian::big) return;
    // Swapping twice restores the bytes, so saving and loading share this; an odd last byte is
    // left alone.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
}

void translatein(char* p, uint32_t n) {
    // The cast keeps bytes above 127 from becoming negative table indexes. Each byte maps to one
    // byte, so run indexes stay valid.
    for (uint32_t i = 0; i < n; i++) p[i] = char(KScharsetin[uint8_t(p[i])]);
}

KSIOStatus writetext(const std::string& t, KSStream& s) {
    if (t.empty()) return KSIO::write_string(nullptr, 0, s, 2);
    // Text longer than 65534 bytes is cut to that length.
    return KSIO::write_string(t.data(), uint32_t(std::min<size_t>(t.size(), 0xFFFE)), s, 2);
}

KSIOStatus writecolor(const KSColor& c, KSStream& s) {
    TRY(KSIO::write_uint2(c.red, s));
    TRY(KSIO::write_uint2(c.green, s));
    return KSIO::write_uint2(c.blue, s);
}

KSIOStatus readcolor(KSColor& c, KSStream& s) {
    // The flags are not in the record, so they are set here rather than read.
    c.flags = 7;
    TRY(KSIO::read_uint2(c.red, s));
    TRY(KSIO::read_uint2(c.green, s));
    return KSIO::read_uint2(c.blue, s);
}

KSIOStatus readtext(std::string& out, KSStream& s) {
    std::optional<std::string> t;
    TRY(KSIO::read_string(t, s, 2));
    out = t.value_or(std::string());
    return IO_NORMAL;
}

}  // namespace

// ---- runs ---------------------------------------------------------------------------------

KSIOStatus KSBlock::save(KSStream& s) {
    TRY(KSIO::write_uint1(TAG_RUN, s));
    // The flags go first because they tell load() which of the optional fields follow. The order
    // of those fields must stay the same in both methods.
    TRY(KSIO::write_uint4(flags & ~BF_VISITED, s));
    // Stands in for the attributes of a run that has none, so the code below needs no null checks.
    static const KSBlockAtts none;
    const KSBlockAtts& a = atts ? *atts : none;
    if (flags & BF_FONT) TRY(KSIO::write_uint2(a.fontindex, s));
    if (flags & BF_TEXT_COLOR) {
        TRY(writecolor(a.textcolor, s));
        if (flags & BF_TEXT_COLOR_NAME) TRY(writetext(a.textcolorname, s));
    }
    if (flags & BF_BACK_COLOR) {
        TRY(writecolor(a.backcolor, s));
        if (flags & BF_BACK_COLOR_NAME) TRY(writetext(a.backcolorname, s));
    }
    if (flags & BF_SHIFT) TRY(KSIO::write_int2(a.shift, s));
    if (flags & BF_LINK_TEXT) TRY(writetext(a.linktext, s));
    if (flags & BF_IMAGE_SOURCE) TRY(writetext(a.imagesource, s));
    TRY(KSIO::write_uint2(index, s));
    return KSIO::write_uint2(length, s);
}

KSIOStatus KSBlock::load(KSStream& s, const char* version) {
    TRY(KSIO::read_uint4(flags, s));
    KSBlockAtts& a = makeatts();
    if (flags & BF_FONT) {
        // Up to version 1.3 a run carried its font as name, size and style; these are turned into
        // an index in the stack's font table, or 0 without a stack. All three are read in either
        // case, to keep the stream in step.
        if (ksversioncmp(version, "1.3", 3) <= 0) {
            std::string name;
            uint16_t size = 0, style = 0;
            TRY(readtext(name, s));
            TRY(KSIO::read_uint2(size, s));
            TRY(KSIO::read_uint2(style, s));
            KSTextOwner* o = getowner();
            KSStack* stack = o ? o->getstack() : nullptr;
            a.fontindex = stack ? stack->getfontindex(name, size, style) : 0;
        } else {
            TRY(KSIO::read_uint2(a.fontindex, s));
        }
    }
    if (flags & BF_TEXT_COLOR) {
        TRY(readcolor(a.textcolor, s));
        if (flags & BF_TEXT_COLOR_NAME) TRY(readtext(a.textcolorname, s));
    }
    if (flags & BF_BACK_COLOR) {
        TRY(readcolor(a.backcolor, s));
        // Before version 2.0 the name followed the colour whatever the flags said, so it must be
        // read here, and the flag is then set from whether it is empty.
        if (ksversioncmp(version, "2.0", 3) < 0) {
            TRY(readtext(a.backcolorname, s));
            if (!a.backcolorname.empty()) flags |= BF_BACK_COLOR_NAME;
        } else if (flags & BF_BACK_COLOR_NAME) {
            TRY(readtext(a.backcolorname, s));
        }
    }
    if (flags & BF_SHIFT) TRY(KSIO::read_int2(a.shift, s));
    if (flags & BF_LINK_TEXT) TRY(readtext(a.linktext, s));
    if (flags & BF_IMAGE_SOURCE) TRY(readtext(a.imagesource, s));
    // Names without their colour mean nothing.
    if (!(flags & BF_TEXT_COLOR)) flags &= ~BF_TEXT_COLOR_NAME;
    if (!(flags & BF_BACK_COLOR)) flags &= ~BF_BACK_COLOR_NAME;
    // Visited and pressed are passing states, so they are cleared even if the stored flags carry
    // them.
    flags &= ~(BF_VISITED | BF_LINK_PRESSED);
    // Index and length are taken as they come; KSParagraph::load checks them against the text
    // before the run joins the ring.
    TRY(KSIO::read_uint2(index, s));
    return KSIO::read_uint2(length, s);
}

// ---- paragraphs ---------------------------------------------------------------------------

KSIOStatus KSParagraph::save(KSStream& s) {
    if (blocks) mergeblocks();
    // A single one-byte run without attributes says nothing beyond the text, so no run record is
    // written and load() makes a default run instead.
    bool plain = !blocks || (blocks->next() == blocks && !blocks->hasattributes() && !blocks->isunicode());
    TRY(KSIO::write_uint1(TAG_PARAGRAPH, s));
    if (length == 0) {
        TRY(KSIO::write_uint2(0, s));
    } else {
        // The count includes the closing 0: a text of 5 bytes is stored as 6.
        TRY(KSIO::write_uint2(uint16_t(length + 1), s));
        // A copy in file order: the paragraph's own text is never touched,
        // so a failing write leaves it as it was.
        std::vector<char> out(gettext(), gettext() + length);
        out.push_back(0);
        if (!plain) {
            for (KSBlock* b : ksringsnapshot(blocks)) {
                if (!b->isunicode()) continue;
                uint32_t from = std::min<uint32_t>(b->getindex(), length);
                uint32_t to = std::min<uint32_t>(uint32_t(b->getindex()) + b->getbytelength(), length);
                swapunits(out.data() + from, to - from);
            }
        }
        // Scrambling comes after the swap to file order, because load() unscrambles the whole text
        // before it swaps any run.
        if (KSstreamkey) ksscramblebytes(out.data(), length, KSstreamkey);
        TRY(s.write(out.data(), 1, uint32_t(out.size())));
    }
    if (plain) return IO_NORMAL;
    for (KSBlock* b : ksringsnapshot(blocks)) TRY(b->save(s));
    return IO_NORMAL;
}

KSIOStatus KSParagraph::load(KSStream& s, const char* version) {
    uint16_t stored = 0;
    TRY(KSIO::read_uint2(stored, s));
    uint32_t n = 0;
    std::unique_ptr<char[]> buffer;
    if (stored != 0) {
        // The text is read into a buffer of its own, so a failing read returns before anything in
        // the paragraph has changed.
        buffer = std::make_unique<char[]>(stored);
        uint32_t count = stored;
        TRY(s.read(buffer.get(), 1, count));
        if (KSstreamkey) ksunscramble(buffer.get(), KSstreamkey, stored);
        // Up to version 2.7 the count includes the closing 0, so 6 stored bytes are 5 of text.
        n = ksversioncmp(version, "2.7", 3) <= 0 ? stored - 1u : stored;
    }
    deletelines();
    while (blocks) delete blocks->remove(blocks);
    text = buffer ? std::move(buffer) : std::make_unique<char[]>(1);
    size = stored ? stored : 1;
    length = uint16_t(n);
    // Tells text indexes that what they remember of the paragraphs no longer holds.
    KSparagraphedits++;
    focusedindex = 0;
    // The old selection pointed into the replaced text, so it is cleared before countselection()
    // runs.
    startindex = endindex = anchorindex = KS_NO_INDEX;
    countselection();

    // Runs in order, inside the text; a gap before a run gets a plain run.
    uint32_t covered = 0;
    bool anyrun = false;
    // Covers the bytes up to a position with a plain run. For 10 bytes and one stored run from 4
    // to 7, the calls below make plain runs from 0 to 4 and from 7 to 10. Bytes are translated as
    // they are covered, so none is translated twice.
    auto fill = [&](uint32_t to) {
        if (to <= covered) return;
        auto* gap = new KSBlock(this);
        gap->setindex(getstring(), uint16_t(covered), uint16_t(to - covered));
        gap->appendto(blocks);
        if (KStranslatechars) translatein(text.get() + covered, to - covered);
        covered = to;
    };
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag != TAG_RUN) {
            // The tag belongs to the next record, so the stream steps back for the caller to read
            // it.
            TRY(s.seekcur(-1));
            break;
        }
        auto* b = new KSBlock(this);
        KSIOStatus st = b->load(s, version);
        // The sum is kept in 32 bits: index 65000 and length 1000 give 66000, which 16 bits would
        // wrap to 464 and let past the check.
        uint32_t from = b->getindex();
        uint32_t to = from + b->getbytelength();
        // Runs must follow each other without overlap, end inside the text and, when UTF-16, hold
        // whole units. An empty run passes.
        if (st == IO_NORMAL && (from < covered || to > n || (b->isunicode() && (to - from) % 2 != 0)))
            st = IO_ERROR;
        if (st != IO_NORMAL) {
            // The run has not joined the ring yet, so nothing else would delete it.
            delete b;
            return st;
        }
        fill(from);
        if (b->isunicode()) swapunits(text.get() + from, to - from);
        else if (KStranslatechars) translatein(text.get() + from, to - from);
        b->setindex(getstring(), uint16_t(from), uint16_t(to - from));
        b->appendto(blocks);
        covered = to;
        anyrun = true;
    }
    if (!anyrun) {
        // Without run records the whole text is one-byte, so all of it is translated.
        if (KStranslatechars) translatein(text.get(), n);
        makedefaultblock();
    } else {
        fill(n);
    }
    if (length > KS_MAX_PARAGRAPH) {
        // More than a paragraph holds: cut at a character boundary, as edits do.
        uint16_t cut = KS_MAX_PARAGRAPH;
        KSBlock* last = runat(cut);
        // Inside a UTF-16 run the cut must fall between units: a limit of 100 in a run that starts
        // at 33 is 67 bytes in, so the cut moves to 99 and keeps 33 units.
        if (last && last->isunicode() && (cut - last->getindex()) % 2 != 0) cut--;
        std::unique_ptr<char[]> kept = std::make_unique<char[]>(cut);
        std::memcpy(kept.get(), text.get(), cut);
        setbuffer(std::move(kept), cut);
        removeemptyblocks();
        // A paragraph must not be left without a run. The cut is reported, but the load still
        // succeeds.
        if (!blocks) makedefaultblock();
        kstexttruncated();
    }
    return IO_NORMAL;
}

// ---- rings --------------------------------------------------------------------------------

KSIOStatus ksloadparagraphs(KSParagraph*& ring, KSTextOwner* owner, KSStream& s, const char* version) {
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        // No count of paragraphs is stored: the first other tag ends the ring and is put back for
        // the caller.
        if (tag != TAG_PARAGRAPH) return s.seekcur(-1);
        auto* p = new KSParagraph(owner);
        KSIOStatus st = p->load(s, version);
        if (st != IO_NORMAL) {
            // Only the failed paragraph is deleted; those read before it stay in ring, which the
            // caller still has to delete.
            delete p;
            return st;
        }
        p->appendto(ring);
    }
}

KSIOStatus kssaveparagraphs(KSParagraph* ring, KSStream& s) {
    // Stops at the first failing write, and writes no end mark after the last paragraph.
    for (KSParagraph* p : ksringsnapshot(ring)) TRY(p->save(s));
    return IO_NORMAL;
}

KSParagraph* kscopyparagraphs(KSParagraph* ring) {
    KSParagraph* copy = nullptr;
    for (KSParagraph* p : ksringsnapshot(ring)) (new KSParagraph(*p))->appendto(copy);
    return copy;
}

// Takes paragraphs out one at a time until the caller's pointer, passed by reference, is null.
void ksdeleteparagraphs(KSParagraph*& ring) {
    while (ring) delete ring->remove(ring);
}

KSParagraph* kstexttoparagraphs(KSString t, KSTextOwner* owner) {
    KSParagraph* ring = nullptr;
    uint32_t start = 0;
    for (;;) {
        // The test on start avoids a search past the end after a final line feed. Such a text ends
        // in an empty paragraph: "ab\n" gives "ab" and an empty one, and an empty text gives one
        // empty paragraph, so the ring is never null.
        const void* lf = start < t.length ? std::memchr(t.ptr + start, '\n', t.length - start) : nullptr;
        uint32_t end = lf ? uint32_t(static_cast<const char*>(lf) - t.ptr) : t.length;
        auto* p = new KSParagraph(owner);
        p->settext(KSString(t.ptr + start, end - start));
        p->appendto(ring);
        if (!lf) return ring;
        start = end + 1;
    }
}

/*
 * Checks the text of a field from its bytes on file up to the caret on screen. Hand-built records
 * go through in-memory streams and have to come back unchanged or fail with a stated status. Other
 * tests set up one stack with two cards and follow a field's text, scroll position, focus,
 * selection and undo as it is opened, edited and closed. Much of the state under test is global
 * (active field, font services, button state, pointer position, script variables), so tests set it
 * by hand and put back what would leak into later ones. Layout tests use fixed-width fonts, which
 * lets the expected pixels and indices be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "field/block.h"
#include "field/field.h"
#include "field/paragraph.h"
#include "object/card.h"
#include "object/group.h"
#include "object/cardlist.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/font.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "object/undo.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"
#include "../errorlists.h"
#include "textfixture.h"

namespace {

// Takes numbers rather than a string literal, so zero bytes and values above 127 go in as they are
// and the string's own size counts them.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s;
}

// Big-endian pieces of hand-built records.
std::string u16(uint32_t v) { return bytes({int(v >> 8) & 0xFF, int(v) & 0xFF}); }
// High half first: 0x4008 becomes the bytes 0, 0, 0x40, 8.
std::string u32(uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }
// Tag 12, then a length that counts the ending zero, then the text and that zero. "bold" gives 12,
// 0, 5, the four letters, 0. An empty text is just a length of 0, with no zero byte after it.
std::string paragraphrecord(const std::string& text) {
    return bytes({12}) + (text.empty() ? u16(0) : u16(uint32_t(text.size() + 1)) + text + bytes({0}));
}
// The caller has to pass in attrs just the fields the flags announce, in file order, because
// nothing here checks them. In the records below 0x4000 brings three 16-bit colour values, 0x10000
// one 16-bit value and 0x200000 a counted string. Index and length are in bytes of the paragraph's
// text, not in characters.
std::string runrecord(uint32_t flags, const std::string& attrs, uint32_t index, uint32_t length) {
    return bytes({13}) + u32(flags) + attrs + u16(index) + u16(length);
}

// "bold" in a run with its own font (index 0) and a red text colour, then
// a Unicode run holding an omega.
const std::string BOLD_RED = paragraphrecord("bold") + runrecord(0x4008, u16(0) + u16(0xFFFF) + u16(0) + u16(0), 0, 4);
// The omega is the two bytes 03 A9, high byte first. It is one character, but its run has length
// 2, and the paragraph length is 3 with the ending zero.
const std::string OMEGA = paragraphrecord(bytes({0x03, 0xA9})) + runrecord(0x20000000, "", 0, 2);

// Gives each test a fresh stack with two cards, the least that can show whether a text or scroll
// position belongs to one card or to both. The helpers return fields that are attached to a card
// or group, except loaded(), whose field the test has to delete itself.
class Fields : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("fields"));
        KSdispatcher->appendstack(stack);
        card1 = stack->newcard();
        card2 = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }
    // The pointer is cleared after the delete so that the next test does not find a screen that is
    // gone. Deleting a null pointer does nothing, so tests that made no screen pass through here
    // too.
    void TearDown() override {
        delete KSscreen;
        KSscreen = nullptr;
    }
    // The background group both cards show (made on first use).
    KSGroup* background() {
        if (!bg) {
            bg = new KSGroup();
            // Cleared before the group is attached, so that it goes onto the first card already as
            // a background.
            bg->setflag(false, F_GROUP_NOT_BACKGROUND);
            bg->setparent(card1);
            bg->attach(ATTACH_NEW);
            // The same group object goes on the second card, not a copy. A field inside it is
            // therefore one object seen from two cards, which is what the per-card tests rely on.
            card2->newcontrol(bg, false);
        }
        return bg;
    }
    // A field of that background, whose text is each card's own.
    KSField* makeinbackground() {
        // The new control serves only as a pattern: the clone is what gets attached, and the
        // pattern is deleted at once. The field returned stays with the group, so callers do not
        // delete it.
        KSControl* t = ksnewcontrol(OT_FIELD);
        auto* f = static_cast<KSField*>(t->clone(background(), ATTACH_NEW));
        delete t;
        return f;
    }
    // A field on the first card, made as the create command makes one.
    KSField* make() {
        KSControl* t = ksnewcontrol(OT_FIELD);
        auto* f = static_cast<KSField*>(t->clone(card1, ATTACH_NEW));
        delete t;
        return f;
    }
    // The bytes start with the record's tag, as loaded() expects. They are copied into a string
    // before the stream that holds them is closed. A failed save is reported here, but whatever
    // was written is still returned.
    static std::string saved(KSField& f) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(f.save(*s), IO_NORMAL);
        std::string out(s->data().view());
        KSStream::close(s);
        return out;
    }
    // Reads a field record (tag first); a card tag follows it as in a file.
    KSField* loaded(const std::string& data, KSIOStatus& st, const char* version = "2.7") {
        // The extra 4 stands for the next object in a file. Loading has to read one tag too far to
        // know that the record is over, so after a good load that byte must be readable again.
        // After a failed load the stream's position means nothing and is not checked. The field is
        // returned in both cases and belongs to the caller.
        std::string all = data + bytes({4});
        KSStream* s = KSStream::fakeopen(KSString(all));
        uint8_t tag = 0;
        EXPECT_EQ(KSIO::read_uint1(tag, *s), IO_NORMAL);
        auto* f = new KSField();
        f->setparent(card1);
        st = f->load(*s, version);
        if (st == IO_NORMAL) {
            EXPECT_EQ(KSIO::read_uint1(tag, *s), IO_NORMAL);
            EXPECT_EQ(tag, 4) << "the ending tag is put back";
        }
        KSStream::close(s);
        return f;
    }
    // Unlike loaded(), this leaves the first tag in the stream, because ksloadparagraphs reads the
    // tags itself until it meets one that is not its own, here the added 4. The caller frees the
    // ring with ksdeleteparagraphs.
    static KSParagraph* readparagraph(const std::string& record, KSIOStatus& st, const char* version = "2.7") {
        std::string all = record + bytes({4});
        KSStream* s = KSStream::fakeopen(KSString(all));
        KSParagraph* ring = nullptr;
        st = ksloadparagraphs(ring, nullptr, *s, version);
        KSStream::close(s);
        return ring;
    }
    static std::string written(KSParagraph* ring) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(kssaveparagraphs(ring, *s), IO_NORMAL);
        std::string out(s->data().view());
        KSStream::close(s);
        return out;
    }
    // Lists the runs as pairs of byte index and byte length, in ring order, so that a whole layout
    // can be compared at once: "hello" with an attribute on "el" gives {0,1}, {1,2}, {3,2}.
    static std::vector<std::pair<uint16_t, uint16_t>> runs(KSParagraph* p) {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (KSBlock* b : ksringsnapshot(p->getblocks())) out.emplace_back(b->getindex(), b->getbytelength());
        return out;
    }
    // Reading also empties the variable, so each call returns only the messages sent since the one
    // before. Tests call it bare to throw away what their setup caused. The variable is looked up
    // without being created, and before a handler has made it the answer is an empty string.
    std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        std::string t = ep.gettext().str();
        v->clear();
        return t;
    }
    // Builds one handler per message name, which adds the name and a comma to the global that
    // trace() reads. Opening and then leaving a field thus reads "openField,exitField,", which
    // checks the order as well as the messages themselves.
    static std::string logger(const std::vector<std::string>& messages) {
        std::string script;
        for (const std::string& m : messages)
            script += "on " + m + "\n  global trace\n  put \"" + m + ",\" after trace\nend " + m + "\n";
        return script;
    }

    KSStack* stack = nullptr;
    KSCard* card1 = nullptr;
    KSCard* card2 = nullptr;
    KSGroup* bg = nullptr;
};

// ---- paragraph and run records -------------------------------------------------------------

TEST_F(Fields, ParagraphRecordsReadAndWriteBackTheSameBytes) {
    // The comparison is byte for byte, so each record has to be in the form the writer itself
    // would choose. The single plain run of "plain", for one, exists in memory but is not written.
    // In the link record the count 5 covers "goto" and its ending zero.
    const std::string cases[] = {
        paragraphrecord(""),                                          // empty: no text, no run
        paragraphrecord("plain"),                                     // one plain run: no run record
        BOLD_RED,
        OMEGA,
        paragraphrecord("ab") + runrecord(0x4000, u16(1) + u16(2) + u16(3), 0, 2),  // colour over all
        paragraphrecord("link") + runrecord(0x200000, u16(5) + "goto" + bytes({0}), 0, 4),
    };
    for (const std::string& record : cases) {
        KSIOStatus st;
        KSParagraph* p = readparagraph(record, st);
        ASSERT_EQ(st, IO_NORMAL) << record.size();
        EXPECT_EQ(written(p), record);
        ksdeleteparagraphs(p);
    }
    // The Unicode run is in host order in memory.
    KSIOStatus st;
    KSParagraph* p = readparagraph(OMEGA, st);
    ASSERT_EQ(p->gettextlength(), 2);
    uint16_t unit;
    // Copied out instead of read through a cast pointer, since the text is a byte buffer with no
    // promise of 16-bit alignment. The length check before it makes sure that two bytes are there.
    std::memcpy(&unit, p->gettext(), 2);
    EXPECT_EQ(unit, 0x03A9);
    ksdeleteparagraphs(p);
}

TEST_F(Fields, RunRecordsAreCheckedAgainstTheirParagraph) {
    // The expected runs are compared only when the status is IO_NORMAL. For a failing case the
    // list stays empty and the ring has to be null.
    struct Case {
        const char* what;
        std::string record;
        KSIOStatus status;
        std::vector<std::pair<uint16_t, uint16_t>> runs;
    };
    // "hello" has 5 bytes, so a run at 3 of length 5 would end at 8, and runs 0 to 3 and 2 to 5
    // both claim byte 2. A Unicode run needs an even length, which 3 is not. The truncated run has
    // two bytes of its four-byte flags, and the 4 that readparagraph() adds makes only three, so
    // the stream runs out and the status is IO_EOF instead of IO_ERROR.
    const Case cases[] = {
        {"index past the text", paragraphrecord("hello") + runrecord(0x4000, u16(0) + u16(0) + u16(0), 300, 1),
         IO_ERROR, {}},
        {"run past the end", paragraphrecord("hello") + runrecord(0, "", 3, 5), IO_ERROR, {}},
        {"overlapping runs", paragraphrecord("hello") + runrecord(0, "", 0, 3) + runrecord(0x10000, u16(2), 2, 3),
         IO_ERROR, {}},
        {"odd Unicode run", paragraphrecord("abc") + runrecord(0x20000000, "", 0, 3), IO_ERROR, {}},
        {"empty text with a run", paragraphrecord("") + runrecord(0, "", 0, 2), IO_ERROR, {}},
        {"truncated run", paragraphrecord("hello") + bytes({13, 0, 0}), IO_EOF, {}},
        {"gaps get plain runs", paragraphrecord("hello") + runrecord(0x10000, u16(2), 1, 2),
         IO_NORMAL, {{0, 1}, {1, 2}, {3, 2}}},
    };
    for (const Case& c : cases) {
        KSIOStatus st;
        KSParagraph* p = readparagraph(c.record, st);
        EXPECT_EQ(st, c.status) << c.what;
        if (st == IO_NORMAL) EXPECT_EQ(runs(p), c.runs) << c.what;
        else EXPECT_EQ(p, nullptr) << c.what;
        // The ring is null after a failed case, so ksdeleteparagraphs has to accept an empty one.
        ksdeleteparagraphs(p);
    }
}

TEST_F(Fields, OlderFilesCountTheEndingZeroAndVisitedIsNeverStored) {
    KSIOStatus st;
    // Built by hand to show the count plainly: 6 on file for five letters and the zero, and 5 in
    // memory once the zero is dropped.
    KSParagraph* p = readparagraph(bytes({12}) + u16(6) + "hello" + bytes({0}), st, "2.7");
    ASSERT_EQ(st, IO_NORMAL);
    EXPECT_EQ(p->gettextlength(), 5);
    EXPECT_EQ(p->getstring().str(), "hello");
    ksdeleteparagraphs(p);

    p = readparagraph(paragraphrecord("ab") + runrecord(0x10000, u16(1), 0, 2), st);
    ASSERT_EQ(st, IO_NORMAL);
    // Visited is a state of the running program. Setting it must leave the saved flags at 0x10000,
    // or a link once followed would change the bytes of the file.
    p->getblocks()->setvisited(true);
    EXPECT_EQ(written(p), paragraphrecord("ab") + runrecord(0x10000, u16(1), 0, 2));
    ksdeleteparagraphs(p);
}

// ---- the field record ----------------------------------------------------------------------

TEST_F(Fields, FieldRecordRoundTripsByteForByte) {
    KSField* f = make();
    // Setting the flag does not make a scroll bar. The saved body therefore announces a bar it
    // does not contain, and the test appends the bar's record itself further down.
    f->setflag(true, F_VSCROLLBAR);
    f->settabstops({40, 80});
    // Two paragraphs on the first card: a bold red one and an omega.
    KSIOStatus st;
    // The two records one after the other read as one ring of two paragraphs. The text is filed
    // under the first card's id, and the field keeps it from putcdata on, so the test does not
    // delete it.
    auto* d = new KSCdata(card1->getid());
    d->setparagraphs(readparagraph(BOLD_RED + OMEGA, st));
    ASSERT_EQ(st, IO_NORMAL);
    KSCdata* list = d;
    f->putcdata(list, card1->getid());
    std::string body = saved(*f);
    EXPECT_NE(body.find(BOLD_RED + OMEGA), std::string::npos);

    // The record with its vertical scroll bar after it.
    KSControl* bar = ksnewcontrol(OT_SCROLLBAR);
    KSStream* s = KSStream::memory();
    ASSERT_EQ(kssavecontrol(*bar, *s), IO_NORMAL);
    std::string barrecord(s->data().view());
    KSStream::close(s);
    delete bar;

    KSField* back = loaded(body + barrecord, st);
    ASSERT_EQ(st, IO_NORMAL);
    ASSERT_NE(back->getvscrollbar(), nullptr);
    EXPECT_EQ(back->gettabstops(), (std::vector<uint16_t>{40, 80}));
    // The field read back does own a bar, so saving it writes the body and the bar record
    // together, where the first field could write only the body.
    EXPECT_EQ(saved(*back), body + barrecord);
    delete back;

    // Every shorter record fails with the stream's error, never more.
    for (size_t n = 1; n < body.size() + barrecord.size(); n++) {
        std::string cut = (body + barrecord).substr(0, n);
        // Opened directly and not through loaded(), whose extra tag would give the cut record one
        // more byte. The lengths start at 1 because the tag is read first. At exactly the body's
        // size the field itself is complete, and it must still fail because its flags promise a
        // scroll bar.
        KSStream* in = KSStream::fakeopen(KSString(cut));
        uint8_t tag;
        KSIO::read_uint1(tag, *in);
        auto* g = new KSField();
        g->setparent(card1);
        EXPECT_NE(g->load(*in, "2.7"), IO_NORMAL) << n;
        KSStream::close(in);
        delete g;
    }
}

TEST_F(Fields, FieldRecordEdgeCases) {
    KSField* f = make();
    std::string plain = saved(*f);
    KSIOStatus st;

    // A scroll bar record the flags do not ask for ends the record.
    KSControl* bar = ksnewcontrol(OT_SCROLLBAR);
    KSStream* s = KSStream::memory();
    ASSERT_EQ(kssavecontrol(*bar, *s), IO_NORMAL);
    std::string barrecord(s->data().view());
    KSStream::close(s);
    delete bar;
    std::string all = plain + barrecord;
    s = KSStream::fakeopen(KSString(all));
    uint8_t tag;
    KSIO::read_uint1(tag, *s);
    auto* g = new KSField();
    g->setparent(card1);
    EXPECT_EQ(g->load(*s, "2.7"), IO_NORMAL);
    EXPECT_EQ(g->getvscrollbar(), nullptr);
    // 15 is the tag that opens the bar's record. Reading it here shows that load looked at it,
    // found no flag asking for a bar and put it back for whoever reads next.
    EXPECT_EQ(KSIO::read_uint1(tag, *s), IO_NORMAL);
    EXPECT_EQ(tag, 15);
    KSStream::close(s);
    delete g;

    // A tab-stop count running past the record: the stream fails, no stops kept.
    f->settabstops({10});
    std::string tabbed = saved(*f);
    size_t at = tabbed.find(u16(1) + u16(10));
    ASSERT_NE(at, std::string::npos);
    // The record is cut where the count stood, then claims 40000 stops, or 80000 bytes, with a
    // single stop behind it. The stops have to be dropped as a whole, without keeping the one that
    // could be read.
    std::string bad = tabbed.substr(0, at) + u16(40000) + u16(10);
    KSField* h = loaded(bad, st);
    EXPECT_NE(st, IO_NORMAL);
    EXPECT_TRUE(h->gettabstops().empty());
    delete h;

    // vGrid brings dontWrap; files of 2.0 and earlier: listBehavior brings traversalOn.
    f->settabstops({});
    f->setflag(true, FF_VGRID | FF_LIST_BEHAVIOR);
    // Turned off by hand before saving, so that finding it on afterwards can only be the work of
    // the load.
    f->setflag(false, F_TRAVERSAL_ON);
    // A global, so it is set just for this one save and put back before anything else runs. The
    // version passed to loaded() is separate and tells the reader how old the file is.
    KSstackfileversion = 2400;  // the object part of older files
    std::string older = saved(*f);
    KSstackfileversion = 2700;
    KSField* old = loaded(older, st, "2.0");
    ASSERT_EQ(st, IO_NORMAL);
    EXPECT_TRUE(old->getflag(FF_DONT_WRAP));
    EXPECT_TRUE(old->getflag(F_TRAVERSAL_ON));
    delete old;
}

TEST_F(Fields, OneStringTextsPastTheirLengthByteAreWrittenAsParagraphs) {
    // The sizes stand on both sides of the limit: the longest text that still fits the one-string
    // form, and the first that does not.
    for (size_t n : {size_t(3), KS_MAX_CDATA_STRING, KS_MAX_CDATA_STRING + 1, size_t(600)}) {
        KSCdata d(7);
        d.settext(std::string(n, 'x'), true);
        KSStream* s = KSStream::memory();
        ASSERT_EQ(d.save(*s, 11), IO_NORMAL);
        std::string out(s->data().view());
        KSStream::close(s);
        bool single = n <= KS_MAX_CDATA_STRING;
        // The top bit of the byte after the tag marks the one-string form. Whichever form was
        // used, the id has to come back as plain 7, without a trace of the mark.
        EXPECT_EQ(uint8_t(out[1]) & 0x80, single ? 0x80 : 0) << n;

        KSField owner;
        KSCdata back;
        out.push_back(4);
        s = KSStream::fakeopen(KSString(out));
        uint8_t tag;
        KSIO::read_uint1(tag, *s);
        ASSERT_EQ(back.load(*s, &owner, "2.7"), IO_NORMAL) << n;
        KSStream::close(s);
        EXPECT_EQ(back.getid(), 7u);
        // A text comes back in the form it was written in, as a string or as paragraphs, so
        // whichever is present is compared.
        std::string text = back.getparagraphs() ? static_cast<KSParagraph*>(back.getparagraphs())->getstring().str()
                                                : back.gettext();
        EXPECT_EQ(text, std::string(n, 'x')) << n;
    }
}

// ---- per-card texts ------------------------------------------------------------------------

TEST_F(Fields, CreateCloneSharedAndPerCardText) {
    KSField* f = makeinbackground();
    EXPECT_EQ(f->gettype(), 57u);
    EXPECT_STREQ(f->gettypestring(), "field");

    // Separate text per card.
    stack->setcard(card1, false);
    f->settext(KSString("one"));
    stack->setcard(card2, false);
    EXPECT_EQ(f->gettext(), "");
    f->settext(KSString("two\nlines"));
    stack->setcard(card1, false);
    EXPECT_EQ(f->gettext(), "one");

    // Opened on a card and moved to the other, it shows each card's text.
    f->open();
    EXPECT_EQ(f->gettext(), "one");
    stack->setcard(card2, false);
    f->open();
    EXPECT_EQ(f->gettext(), "two\nlines");
    f->close();
    f->close();

    // A copy lying on the current card shows that card's text.
    KSControl* copy = f->clone(card2, 0);
    EXPECT_EQ(static_cast<KSField*>(copy)->gettext(), "two\nlines");
    delete copy;

    // Shared text is the same on both cards.
    KSField* shared = makeinbackground();
    // Set before the text is, so that the text is stored once for both cards and not under the
    // current card's id.
    shared->setflag(true, FF_SHARED_TEXT);
    stack->setcard(card1, false);
    shared->settext(KSString("everywhere"));
    stack->setcard(card2, false);
    EXPECT_EQ(shared->gettext(), "everywhere");
}

TEST_F(Fields, TextAndSharedTextSurviveSavingTheStack) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // literal. The directory is new on each run, which keeps parallel runs apart.
    char tmpl[] = "/tmp/wmfieldXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string path = dir + "/f.wnt";
    KSField* f = make();
    f->setname(KSString("notes"));
    f->settext(KSString("kept\ntext"));
    KSField* shared = make();
    shared->setname(KSString("both"));
    shared->setflag(true, FF_SHARED_TEXT);
    shared->settext(KSString("shared"));
    // Taken now because the fields go away with the stack below, and the reloaded ones can be
    // found only by id.
    uint32_t fid = f->getid(), sid = shared->getid();
    ASSERT_EQ(KSdispatcher->savestack(stack, KSString(path)), LOAD_DONE);
    // The stack is taken off the dispatcher and deleted before the file is loaded, so the texts
    // found afterwards can only have come from the file.
    KSdispatcher->removestack(stack);
    delete stack;

    KSStack* back = nullptr;
    ASSERT_EQ(KSdispatcher->loadfile(KSString(path), back), LOAD_DONE);
    auto* f2 = dynamic_cast<KSField*>(back->findcontrolid(OT_FIELD, fid));
    auto* s2 = dynamic_cast<KSField*>(back->findcontrolid(OT_FIELD, sid));
    ASSERT_NE(f2, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(f2->gettext(), "kept\ntext");
    EXPECT_EQ(s2->gettext(), "shared");
    EXPECT_TRUE(s2->getflag(FF_SHARED_TEXT));
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Fields, VerticalScrollIsKeptPerCardWithAScrollBar) {
    // A field with a vertical scroll bar, in a background on both cards.
    KSField* plain = makeinbackground();
    // The flag is lent to this field for one save only. The record then asks for a bar, the
    // appended record supplies it, and the loaded field becomes the pattern for one that really
    // has a bar. The flag is cleared again below, which leaves this field as the counterpart
    // without one.
    plain->setflag(true, F_VSCROLLBAR);
    KSControl* bar = ksnewcontrol(OT_SCROLLBAR);
    KSStream* s = KSStream::memory();
    ASSERT_EQ(kssavecontrol(*bar, *s), IO_NORMAL);
    std::string record = saved(*plain) + std::string(s->data().view());
    KSStream::close(s);
    delete bar;
    KSIOStatus st;
    KSField* proto = loaded(record, st);
    ASSERT_EQ(st, IO_NORMAL);
    auto* f = static_cast<KSField*>(proto->clone(background(), ATTACH_NEW));
    delete proto;
    ASSERT_NE(f->getvscrollbar(), nullptr);
    plain->setflag(false, F_VSCROLLBAR);

    stack->setcard(card1, false);
    f->open();
    plain->open();
    f->setvscroll(30);
    plain->setvscroll(30);
    // Opening the fields on the new card is what files the old position and fetches the new one:
    // 30 is kept for the first card, and the second starts at 0 and then gets 12.
    stack->setcard(card2, false);
    f->open();
    plain->open();
    EXPECT_EQ(f->getvscroll(), 0) << "a card never scrolled starts at the top";
    f->setvscroll(12);
    stack->setcard(card1, false);
    f->open();
    plain->open();
    EXPECT_EQ(f->getvscroll(), 30);
    EXPECT_EQ(plain->getvscroll(), 0) << "without a scroll bar the text starts at the top";

    // Closing stores the shown card's position too (each card change
    // opened the fields once more).
    f->setvscroll(0);
    for (KSField* x : {f, plain})
        while (x->getopened()) x->close();
    f->open();
    EXPECT_EQ(f->getvscroll(), 0) << "scrolled back to the top";
    f->close();
    stack->setcard(card2, false);
    f->open();
    EXPECT_EQ(f->getvscroll(), 12);
    f->close();
}

// ---- focus and undo ------------------------------------------------------------------------

TEST_F(Fields, FocusMessagesByEditsAndLockText) {
    KSField* f = make();
    f->setrect({10, 10, 100, 40});
    f->settext(KSString("abc"));
    f->setscript(KSString(logger({"openField", "closeField", "exitField", "focusIn", "focusOut"})));
    f->open();
    // Drops anything logged while the field was being opened, so the first check sees only what
    // the click causes.
    trace();

    // A click in the browse tool focuses the field through the card.
    card1->mfocus(20, 20);
    card1->mdown(1);
    card1->mup(1);
    EXPECT_EQ(trace(), "openField,");
    card1->kfocusset(nullptr);
    EXPECT_EQ(trace(), "exitField,");

    card1->kfocusset(f);
    // The edit decides which message is sent on leaving: an untouched text gave exitField, and
    // removing the "a" gives closeField. Sending it also clears the changed mark, as the last
    // check shows.
    f->setselection(0, 1);
    EXPECT_TRUE(f->deleteselection());
    card1->kfocusset(nullptr);
    EXPECT_EQ(trace(), "openField,closeField,");
    EXPECT_FALSE(f->istextchanged());

    // A locked text gets neither openField nor closeField, since it cannot be edited. It reports
    // plain focusIn and focusOut instead.
    f->setflag(true, FF_LOCK_TEXT);
    card1->kfocusset(f);
    card1->kfocusset(nullptr);
    EXPECT_EQ(trace(), "focusIn,focusOut,");
    f->close();
}

TEST_F(Fields, BrowseClickPutsTheInsertionPointUnderThePointer) {
    // Fixed-width fonts: 8 pixels a character, lines 16 high.
    KSFontServices savedfonts = KSfontservices;
    KSfontservices = ksfixedwidthfonts(8, 12, 4);
    KSField* f = make();
    f->setrect({10, 10, 200, 120});
    f->settext(KSString("abc\ndefgh\nij"));
    f->open();
    // One full click at a place, returning the index where the insertion point landed. The button
    // state stays off, so the move before the press does not count as a drag.
    auto click = [&](int16_t x, int16_t y) {
        card1->mfocus(x, y);
        card1->mdown(1);
        card1->mup(1);
        return f->getfocusindex();
    };
    // The text starts 8 pixels inside the field; the lines' middles.
    const int16_t left = 18, line1 = 26, line2 = 42;
    // The paragraphs of "abc\ndefgh\nij" start at 0, 4 and 10, and the text ends at 12. 17 pixels
    // into a line is two characters of 8 and one pixel more, so on the second line the index is 4
    // + 2 = 6, and 9 pixels into the third line gives 10 + 1 = 11. A click beside a line goes to
    // that line's nearer end.
    struct Case {
        int16_t x, y;
        uint32_t index;
        const char* where;
    } cases[] = {
        {100, 125, 12, "below the text: its end"},
        {12, line1, 0, "left of the text on the first line"},
        {int16_t(left + 17), line2, 6, "on the second paragraph's third character"},
        {190, line2, 9, "right of the second paragraph's text"},
        {12, line2, 4, "left of the second paragraph"},
        {190, line1, 3, "right of the first line"},
        {int16_t(left + 9), 60, 11, "on the last paragraph's second character"},
    };
    for (const Case& c : cases) EXPECT_EQ(click(c.x, c.y), c.index) << c.where;
    EXPECT_EQ(KSactivefield, f);

    // Dragging with the button held selects from the click to the pointer,
    // either way; the release ends it.
    struct Drag {
        int16_t x, y, tox, toy;
        uint32_t from, to;
    } drags[] = {
        {int16_t(left + 9), line1, int16_t(left + 17), line2, 1, 6},
        {int16_t(left + 17), line2, int16_t(left + 9), line1, 1, 6},
        {int16_t(left + 1), line1, 100, 125, 0, 12},
    };
    for (const Drag& d : drags) {
        card1->mfocus(d.x, d.y);
        // The moves read the button from this global, so it is set only once the pointer is at the
        // starting place and cleared before the release. The move after the release has to leave
        // the selection as it was.
        KSbuttonstate = 1;
        card1->mdown(1);
        card1->mfocus(d.tox, d.toy);
        KSbuttonstate = 0;
        card1->mup(1);
        card1->mfocus(12, line1);
        uint32_t from = 0, to = 0;
        ASSERT_TRUE(f->getselection(from, to)) << d.x << "," << d.y;
        EXPECT_EQ(from, d.from) << d.x << "," << d.y;
        EXPECT_EQ(to, d.to);
    }

    // A second press at the same place (a double click) drags from there too.
    click(int16_t(left + 9), line1);
    card1->mfocus(int16_t(left + 9), line1);
    KSbuttonstate = 1;
    card1->mdown(1);
    card1->mfocus(190, line2);
    KSbuttonstate = 0;
    card1->mup(1);
    {
        uint32_t from = 0, to = 0;
        ASSERT_TRUE(f->getselection(from, to));
        EXPECT_EQ(from, 1u);
        EXPECT_EQ(to, 9u);
    }

    // A click ends a selection made before it.
    f->setselection(1, 7);
    click(12, 20);
    uint32_t from = 0, to = 0;
    EXPECT_FALSE(f->getselection(from, to));

    // A locked field selects, but shows no insertion point.
    f->setflag(true, FF_LOCK_TEXT);
    card1->kfocusset(nullptr);
    EXPECT_EQ(click(190, line2), 9u);
    f->close();
    KSfontservices = savedfonts;
}

TEST_F(Fields, AutoArmListFieldsHiliteTheLineUnderThePointer) {
    // Fixed-width fonts: lines 18 high, drawn from 2 pixels into the field
    // (the top margin of 8, less the 6 the text stands above it): the
    // boxes 12 to 29, 30 to 47 and 48 to 65.
    KSFontServices savedfonts = KSfontservices;
    KSfontservices = ksfixedwidthfonts(8, 12, 4);
    KSField* armed = make();
    KSField* plain = make();
    for (KSField* f : {armed, plain}) {
        f->setrect({10, 10, 200, 120});
        f->setflag(true, FF_LIST_BEHAVIOR | FF_LOCK_TEXT);
        f->settext(KSString("one\ntwo\nthree"));
        f->open();
    }
    armed->setflag(true, FF_AUTO_ARM);
    // One digit for each paragraph, in order: "010" means that only the second line is hilited.
    auto hilited = [](KSField* f) {
        std::string lines;
        for (KSParagraph* p : ksringsnapshot(f->getparagraphs())) lines += p->gethilite() ? '1' : '0';
        return lines;
    };
    // Apart from the middles, the rows hit the first and last pixel of each box, and 11 and 66 lie
    // just outside. The rows run in sequence on the same fields, so each also checks that the line
    // hilited before it was let go, even when the pointer left the text.
    struct Case {
        int16_t y;
        const char* lines;
    } cases[] = {
        {42, "010"}, {60, "001"}, {26, "100"}, {11, "000"}, {100, "000"}, {43, "010"},
        {12, "100"}, {29, "100"}, {30, "010"}, {47, "010"}, {48, "001"}, {65, "001"}, {66, "000"},
    };
    for (const Case& c : cases) {
        for (KSField* f : {armed, plain}) f->mfocus(50, c.y);
        EXPECT_EQ(hilited(armed), c.lines) << c.y;
        EXPECT_EQ(hilited(plain), "000") << "without autoArm nothing is armed";
    }
    for (KSField* f : {armed, plain}) f->close();
    KSfontservices = savedfonts;
}

TEST_F(Fields, ANewSelectionOrUnselectEndsTheOldOneInEveryParagraph) {
    KSField* f = make();
    f->settext(KSString("one\ntwo\nthree"));
    f->open();
    uint32_t from = 0, to = 0;
    // 2 to 9 reaches from the "e" of the first paragraph to the "t" of the third. Each paragraph
    // holds its own part of a selection, so a new one that touches only the first still has to
    // clear the others, or the end would stay at 9.
    f->setselection(2, 9);
    f->setselection(0, 1);
    ASSERT_TRUE(f->getselection(from, to));
    EXPECT_EQ(to, 1u) << "the second and third paragraphs dropped their part";
    f->setselection(2, 9);
    f->unselect();
    EXPECT_FALSE(f->getselection(from, to));
    f->close();
}

TEST_F(Fields, UndoRestoresDeletedTextAndDeletesItAgain) {
    KSField* f = make();
    f->settext(KSString("one\ntwo\nthree"));
    f->open();
    f->setselection(2, 9);  // "e\ntwo\nt"
    ASSERT_TRUE(f->deleteselection());
    EXPECT_EQ(f->gettext(), "onhree");
    ASSERT_TRUE(KSundos->undo());
    EXPECT_EQ(f->gettext(), "one\ntwo\nthree");
    uint32_t from = 0, to = 0;
    ASSERT_TRUE(f->getselection(from, to));
    EXPECT_EQ(from, 2u);
    EXPECT_EQ(to, 9u);
    // Undoing an undo does the deletion once more. The record therefore has to stay usable in both
    // directions, and it is still there until the field closes.
    ASSERT_TRUE(KSundos->undo());
    EXPECT_EQ(f->gettext(), "onhree");

    // Closing drops the records that point into the shown text.
    EXPECT_FALSE(KSundos->isempty());
    f->close();
    EXPECT_TRUE(KSundos->isempty());
}

}  // namespace

// The cards go before the controls: a field's destructor must not reach its
// stack through the card it was on (the sanitizer build reports it).
TEST_F(Fields, DeletingTheStackWithItsFieldsOpenOrHoldingText) {
    // The three fields cover the places a text can be when the stack goes: shown in an open field,
    // kept for a card by a closed one, and shared by the cards. The first is left open on purpose.
    KSField* open = make();
    open->settext(KSString("shown"));
    open->open();
    KSField* closed = make();
    closed->settext(KSString("kept"));
    KSField* shared = make();
    shared->setflag(true, FF_SHARED_TEXT);
    shared->settext(KSString("everywhere"));
    KSdispatcher->removestack(stack);
    // The globals still point to the stack, so they are cleared before it is deleted.
    KSdefaultstack = KSstaticstack = nullptr;
    delete stack;
    stack = nullptr;
}

// ---- layout, scrolling, ranges and the selection -------------------------------------------

namespace {

// Ten lines of fixed-width text (8 wide, ascent 12, descent 4: 16 a line)
// in a field 100 high, each line at its own metrics.
class FieldText : public Fields {
protected:
    // The base fixture comes first here and last in TearDown. Restoring the fonts in TearDown has
    // the advantage that it also happens when an ASSERT ends a test early.
    void SetUp() override {
        Fields::SetUp();
        savedfonts = KSfontservices;
        KSfontservices = ksfixedwidthfonts(8, 12, 4);
    }
    void TearDown() override {
        KSfontservices = savedfonts;
        Fields::TearDown();
    }
    // Each line takes three bytes with its line feed, so line n starts at index 3n: 9 for "l3" and
    // 27 for "l9". With the fixed line height off, a line is its font's 12 + 4 = 16 pixels, 160
    // for the ten.
    KSField* tenlines() {
        KSField* f = make();
        f->setrect({0, 0, 200, 100});
        f->setflag(false, FF_FIXED_LINE_HEIGHT);
        f->settext(KSString("l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9"));
        return f;
    }
    static void setborder(KSField* f, uint32_t width) {
        KSExecContext ep;
        ep.setuint(width);
        ASSERT_TRUE(f->setprop(0, P_BORDER_WIDTH, ep, KSString(), KSString(), false));
    }
    // Reads an attribute of the bytes from si up to ei. The leading 0 is in the place of a card id
    // and means the text of the current card.
    static std::string attr(KSField* f, uint32_t which, uint32_t si, uint32_t ei, bool effective = false) {
        KSExecContext ep;
        EXPECT_TRUE(f->gettextatts(0, which, ep, effective, si, ei));
        return ep.gettext().str();
    }
    // Unlike trace(), this leaves the value in place, so a test has to clear the result itself
    // before the step it wants to check.
    static std::string result() {
        KSExecContext ep;
        KSresultvar->eval(ep);
        return ep.gettext().str();
    }
    KSFontServices savedfonts;
};

}  // namespace

TEST_F(FieldText, TextHeightAndTheScrollLimits) {
    KSField* f = tenlines();
    f->setscript(KSString(logger({"scrollbarDrag"})));
    EXPECT_EQ(attr(f, P_FORMATTED_HEIGHT, 0, 5), "0") << "a closed field has no layout";
    f->open();
    f->recompute();
    EXPECT_EQ(f->gettextheight(), 160u);
    trace();

    // The limit is top margin + text height + bottom margin - 12 - the
    // visible height: inside a border of 2, or one pixel short of the text
    // rectangle without a border.
    struct Case {
        uint32_t border;
        int32_t limit;
    } cases[] = {{2, 8 + 160 + 8 - 12 - 96}, {0, 8 + 160 + 8 - 12 - 99}};
    for (const Case& c : cases) {
        setborder(f, c.border);
        // vscroll moves by a distance, so going back to the top takes the negative of the present
        // position. The message this may send is thrown away before the real check. The limits
        // then come to 68 with the border and 65 without.
        f->vscroll(-f->getvscroll(), false);
        trace();
        f->vscroll(1000, false);
        EXPECT_EQ(f->getvscroll(), c.limit) << "border " << c.border;
        EXPECT_EQ(trace(), "scrollbarDrag,");
        f->vscroll(1000, false);
        EXPECT_EQ(trace(), "") << "the same scroll again sends nothing";
        f->vscroll(-5000, false);
        EXPECT_EQ(f->getvscroll(), 0);
    }

    // Lines follow the scroll: a range's top moves up by the scroll.
    setborder(f, 2);
    // Index 9 to 11 is "l3". Only the change of its top is compared, which keeps the check free of
    // where exactly the first line is drawn.
    std::string top = attr(f, P_FORMATTED_TOP, 9, 11);
    f->vscroll(16, false);
    EXPECT_EQ(std::stoi(attr(f, P_FORMATTED_TOP, 9, 11)), std::stoi(top) - 16);
    EXPECT_EQ(attr(f, P_FORMATTED_HEIGHT, 9, 11), "17") << "one line: 16 and the bottom pixel";
    EXPECT_EQ(attr(f, P_FORMATTED_HEIGHT, 0, 5), "33") << "two lines";
    EXPECT_EQ(attr(f, P_FORMATTED_WIDTH, 0, 2), "16");
    f->close();
}

TEST_F(FieldText, RangeEditsOfShownAndStoredTexts) {
    // In "abc\ndef" the range 1 to 5 takes out "bc", the line feed and "d", so "X" lands between
    // "a" and "ef". Removing 3 to 4 takes only the line feed and joins the two paragraphs, while a
    // line feed in the new text splits one. Indices past the end count as the end.
    struct Case {
        uint32_t si, ei;
        const char* text;
        const char* want;
    } cases[] = {
        {1, 5, "X", "aXef"},
        {3, 4, "", "abcdef"},
        {2, 5, "", "abef"},
        {0, 0, "1\n2\n", "1\n2\nabc\ndef"},
        {100, 100, "!", "abc\ndef!"},
        {5, 2, "Z", "abc\ndZef"},  // an end before the start: an insertion
        {4, 4, "x\ny", "abc\nx\nydef"},
    };
    KSField* f = make();
    // A closed field is edited in its stored text and an open one in the paragraphs it shows. The
    // same table runs over both, since the results have to agree.
    for (bool open : {false, true}) {
        if (open) f->open();
        for (const Case& c : cases) {
            f->settext(KSString("abc\ndef"));
            f->settextindex(0, c.si, c.ei, KSString(c.text), false);
            EXPECT_EQ(f->gettext(), c.want) << c.si << "," << c.ei << " " << c.text << (open ? " open" : "");
            // Edits made this way do not count as the user's typing, so the changed mark, which
            // decides on closeField, stays clear.
            EXPECT_FALSE(f->istextchanged());
        }
    }
    // Another card's text is edited in its record.
    f->settextindex(card2->getid(), 0, 0, KSString("other"), false);
    EXPECT_EQ(f->gettext(card2->getid()), "other");
    EXPECT_EQ(f->gettext(), "abc\nx\nydef");
    f->close();
}

TEST_F(FieldText, InsertionsIntoAFullParagraphAreCut) {
    KSField* f = make();
    f->open();
    struct Case {
        uint32_t length;
        const char* insert;
        uint32_t want;
        bool truncated;
    } cases[] = {
        {KS_MAX_PARAGRAPH, "xyz", KS_MAX_PARAGRAPH, true},
        {KS_MAX_PARAGRAPH - 1, "xyz", KS_MAX_PARAGRAPH, true},
        {KS_MAX_PARAGRAPH - 3, "xyz", KS_MAX_PARAGRAPH, false},
        {KS_MAX_PARAGRAPH, "\nxyz", KS_MAX_PARAGRAPH + 4, false},
    };
    for (const Case& c : cases) {
        f->settext(KSString(std::string(c.length, 'a')));
        // Otherwise a "text truncated" left by one row would pass for the outcome of the next.
        KSresultvar->clear();
        f->settextindex(0, 10, 10, KSString(c.insert), false);
        EXPECT_EQ(f->gettextlength(), c.want) << c.length << " + " << c.insert;
        EXPECT_EQ(result() == "text truncated", c.truncated) << c.length;
        std::string t = f->gettext();
        // The insertion gives way, never the text already there: with one byte of room only the
        // "x" of "xyz" goes in. The row with a leading line feed needs no cut, because the split
        // at 10 leaves two paragraphs that are both short enough, and it grows by all 4 bytes.
        EXPECT_EQ(t.substr(0, 10), std::string(10, 'a')) << "the old text stays";
    }
    // A deletion that joins two paragraphs too long for one keeps the
    // first whole.
    f->settext(KSString(std::string(40000, 'a') + "\n" + std::string(40000, 'b')));
    KSresultvar->clear();
    // The range is just the line feed between the two. Together they would be 80000 long, so the
    // joined paragraph keeps the 40000 a's and is filled up with b's to the limit.
    f->settextindex(0, 40000, 40001, KSString(), false);
    EXPECT_EQ(f->gettextlength(), KS_MAX_PARAGRAPH);
    EXPECT_EQ(result(), "text truncated");
    f->close();
}

TEST_F(FieldText, SelectionChunksAndHcAddressing) {
    KSField* f = make();
    f->settext(KSString("hello world\nsecond line"));
    EXPECT_FALSE(f->seltext(2, 5, false)) << "closed";
    f->open();
    ASSERT_TRUE(f->seltext(2, 5, false));
    EXPECT_EQ(KSactivefield, f);
    EXPECT_EQ(f->selectedtext(), "llo");
    // Chunks count from 1 and include their last character, while indices count from 0 and exclude
    // the end, so 2 to 5 becomes 3 to 5. An insertion point at 11 then becomes "char 12 to 11",
    // with the end before the start.
    EXPECT_EQ(f->selectedchunk(), "char 3 to 5 of field 1");
    EXPECT_EQ(f->selectedline(), "line 1 of field 1");
    uint32_t si = 0, ei = 0;
    ASSERT_TRUE(f->selectedmark(true, si, ei, false, false));
    EXPECT_EQ(si, 0u);
    EXPECT_EQ(ei, 12u) << "the whole line with its line feed";

    ASSERT_TRUE(f->seltext(11, 11, false));
    EXPECT_EQ(f->selectedchunk(), "char 12 to 11 of field 1");
    EXPECT_EQ(f->linechunk(5, 15), "line 1 to 2 of field 1");
    stack->setflag(true, F_HC_ADDRESSING);
    EXPECT_EQ(f->selectedchunk(), "char 12 to 11 of card field 1");
    EXPECT_EQ(f->linechunk(5, 15), "line 1 to 2 of card field 1");
    stack->setflag(false, F_HC_ADDRESSING);

    // Another field's selection ends this one's.
    KSField* g = make();
    g->settext(KSString("other"));
    g->open();
    ASSERT_TRUE(g->seltext(0, 2, false));
    EXPECT_EQ(KSactivefield, g);
    EXPECT_FALSE(f->selectedmark(false, si, ei, false, false));
    f->unselect();
    g->unselect();
    EXPECT_EQ(g->selectedchunk(), "");
    g->close();
    f->close();
}

TEST_F(FieldText, HilitedLinesOfAListField) {
    KSField* f = make();
    f->setflag(true, FF_LIST_BEHAVIOR);
    f->settext(KSString("one\ntwo\nthree"));
    f->open();
    // Two lines that do not touch are hilited, because the calls below treat the gap differently:
    // selectedtext joins both lines, while selectedmark can give only one range and stops after
    // the first.
    EXPECT_TRUE(f->sethilitedlines(KSString("1,3"), false));
    EXPECT_EQ(f->gethilitedlines(), "1,3");
    {
        ErrorLists errors;
        EXPECT_FALSE(f->sethilitedlines(KSString("1,x"), false));
        EXPECT_TRUE(hascode(errors.eerror, EE_HILITED_LINES, "1,x"));
    }
    EXPECT_EQ(f->gethilitedlines(), "1,3") << "a bad list changes nothing";
    EXPECT_EQ(f->selectedtext(), "one\nthree");
    uint32_t si = 0, ei = 0;
    ASSERT_TRUE(f->selectedmark(false, si, ei, false, false));
    EXPECT_EQ(si, 0u);
    EXPECT_EQ(ei, 3u) << "the first run of hilited lines";
    // The paragraphs of the hilited lines are what a copy takes.
    KSParagraph* copies = f->cloneselection();
    // This count adds a line feed to each paragraph, the last one too: 3 + 1 and 5 + 1 make 10,
    // one more than the length of "one\nthree".
    EXPECT_EQ(KSField::gettextlength(copies), 10u);
    ksdeleteparagraphs(copies);
    EXPECT_EQ(f->clearhilites(), 2u);
    EXPECT_EQ(f->gethilitedlines(), "");
    f->close();
}

TEST_F(FieldText, IndicesInsideATwoByteCharacterMoveToItsStart) {
    // A stored text: its Unicode run stays one while the field is closed
    // (open, a run without a font of its own follows the field's font).
    KSField* f = make();
    KSIOStatus st;
    KSParagraph* omega = readparagraph(OMEGA, st);
    ASSERT_EQ(st, IO_NORMAL);
    KSParagraph* plain = kstexttoparagraphs(KSString("ab"), f);
    // The omega takes bytes 0 and 1, its line feed is at 2, and "ab" starts at 3. Index 1 is
    // therefore the only one inside a character.
    plain->appendto(omega);
    f->setparagraphs(omega, 0);
    KSCdata* copy = f->getcdata(card1->getid(), true);
    // getcdata hands out a copy. Taking the paragraphs out of it first lets the copy be deleted
    // while they live on, and the test then frees them itself.
    KSParagraph* stored = static_cast<KSParagraph*>(copy->takeparagraphs());
    delete copy;
    EXPECT_EQ(f->alignindex(stored, 1), 0u);
    EXPECT_EQ(f->alignindex(stored, 2), 2u);
    EXPECT_EQ(f->alignindex(stored, 4), 4u);
    ksdeleteparagraphs(stored);
    EXPECT_EQ(f->getchars(1, 2).size(), 2u) << "the whole character";
    // A range attribute from the middle of the character covers it whole.
    KSExecContext ep;
    ep.copysvalue(KSString("bold"));
    ASSERT_TRUE(f->settextatts(0, P_TEXT_STYLE, ep, 1, 2));
    EXPECT_EQ(attr(f, P_TEXT_STYLE, 0, 2), "bold");
    EXPECT_EQ(attr(f, P_TEXT_STYLE, 1, 2), "bold");
    // Deleting from its middle deletes it whole.
    f->settextindex(0, 1, 2, KSString(), false);
    EXPECT_EQ(f->gettext(), "\nab");
}

TEST_F(FieldText, DrawingStartsAtTheFirstVisibleLineAndTheCaretScrollsIntoView) {
    KSField* f = tenlines();
    f->open();
    f->recompute();
    // Draws into a context that only records the pieces of text it is given, so the result names
    // the lines drawn in their order.
    auto drawn = [&] {
        TextContext dc;
        f->draw(&dc, f->getrect(), false);
        std::string out;
        for (const TextContext::Text& t : dc.texts) out += t.text + " ";
        return out;
    };
    // Six lines fit the 96 pixels inside the border (the sixth in part).
    EXPECT_EQ(drawn(), "l0 l1 l2 l3 l4 l5 ");
    f->vscroll(32, false);
    EXPECT_EQ(drawn(), "l1 l2 l3 l4 l5 l6 l7 ") << "a line partly above the text is drawn too";
    f->vscroll(-32, false);

    // The caret shows only while the field has the focus.
    f->seltext(3, 3, false);
    EXPECT_FALSE(f->cursorisshown());
    // The focus comes first, because a selection set without it showed no caret just before. 27 is
    // the start of "l9", which lies below the visible part, so showing the caret has to scroll.
    card1->kfocusset(f);
    ASSERT_TRUE(f->seltext(27, 27, true)) << "the start of the last line";
    EXPECT_TRUE(f->cursorisshown());
    KSRectangle caret = f->getcursorrect();
    KSRectangle text = f->gettextrect();
    EXPECT_GT(f->getvscroll(), 0) << "scrolled to show the last line";
    EXPECT_GE(caret.y, text.y);
    EXPECT_LE(caret.y + caret.height, text.y + text.height);
    // The blink takes it away and brings it back.
    f->timer("internal", nullptr);
    EXPECT_FALSE(f->cursorisshown());
    f->timer("internal", nullptr);
    EXPECT_TRUE(f->cursorisshown());
    card1->kfocusset(nullptr);
    EXPECT_FALSE(f->cursorisshown());
    // A locked text field shows no caret.
    f->setflag(true, FF_LOCK_TEXT);
    card1->kfocusset(f);
    // Asks for the caret outright, so that its absence comes from the locked text and not from
    // nobody having tried to show it.
    f->replacecursor(false);
    EXPECT_FALSE(f->cursorisshown());
    card1->kfocusset(nullptr);
    f->close();
}

TEST_F(FieldText, TheWordLineAndCharacterUnderThePointer) {
    KSField* f = make();
    f->setrect({10, 10, 400, 100});
    f->settext(KSString("alphabetagammadelta epsilon\nsecond"));
    f->open();
    // The argument false makes the loc functions use the pointer position, and true the place of
    // the last click, so the two are set apart. The text starts at x 18, and (60 - 18) / 8 is 5
    // whole characters, which puts the pointer on the sixth.
    KSmousex = 60;
    KSmousey = 25;
    EXPECT_EQ(f->loctext(false), "alphabetagammadelta");
    EXPECT_EQ(f->locchunk(false), "char 1 to 19 of field 1");
    EXPECT_EQ(f->locline(false), "line 1 of field 1");
    EXPECT_EQ(f->locchar(false).size(), 1u);
    EXPECT_EQ(f->loccharchunk(false), "char 6 to 6 of field 1") << "8 pixels a character from x 18";
    KSclickx = 60;
    KSclicky = 41;
    EXPECT_EQ(f->locline(true), "line 2 of field 1") << "the click, one line down";
    EXPECT_EQ(f->loctext(true), "second");
    // Below the text there is nothing under the pointer.
    KSmousey = 100;
    EXPECT_EQ(f->loctext(false), "");
    EXPECT_EQ(f->locline(false), "");
    // Here y counts from the top of the text and not of the field. 20 falls in the second line,
    // and the first paragraph's 27 characters and its line feed put that line's start at 28.
    EXPECT_EQ(f->ytoindex(20), 28u) << "the second paragraph starts at 16";
    EXPECT_EQ(f->ytoindex(5), 0u);
    f->close();
    EXPECT_EQ(f->loctext(false), "") << "closed";
}

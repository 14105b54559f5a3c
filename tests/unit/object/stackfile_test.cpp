/*
 * Checks how objects, cards and whole stacks are written to and read from the stack format, from
 * single bytes up to files on disk. saved() and loaded() pass one object through a stream in
 * memory; the fixture builds a sample stack, saves it, and reads it back from a file or from
 * bytes. The global KSstackfileversion chooses the format that is written, while a reader of a
 * single record is told the version. A stack must be forgotten before its file is read again, or
 * the copy in memory answers. Failures are recognised by the text left in the result variable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/objectref.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// Takes numbers rather than a string literal because a literal would end at its first zero byte,
// and records are full of them.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s;
}

// An object whose record fields a test may set directly.
class RecordObject : public KSObject {
public:
    using KSObject::extraflags;
    using KSObject::ink;
    using KSObject::opacity;
    using KSObject::tooltip;
};

// Writes in the format that KSstackfileversion selects at that moment. The bytes are copied out
// before the stream is closed, since the view points into the stream's own data.
std::string saved(KSObject& o) {
    KSStream* s = KSStream::memory();
    EXPECT_EQ(o.save(*s), IO_NORMAL);
    std::string out(s->data().view());
    KSStream::close(s);
    return out;
}

// The version must match the one the data was written with; it is not taken from
// KSstackfileversion. The status is returned unchecked so that tests can also expect IO_ERROR.
KSIOStatus loaded(KSObject& o, const std::string& data, const char* version = "2.7") {
    KSStream* s = KSStream::fakeopen(KSString(data));
    KSIOStatus st = o.load(*s, version);
    KSStream::close(s);
    return st;
}

// Makes a property set holding one key. An empty name makes the default set, and callers chain
// several sets through next before handing the first to setpropsets.
KSVariable* propset(const char* name, const char* key, const char* value) {
    auto* v = new KSVariable();
    v->setownedname(KSString(name));
    KSExecContext ep;
    ep.copysvalue(KSString(value));
    v->store(ep, KSString(key), true, false, false);
    return v;
}

// The two fallback texts tell a missing set from a set without the key, so a failed check shows
// which part was lost.
std::string element(KSObject& o, const char* set, const char* key) {
    for (KSVariable* v = o.getpropsets(); v; v = v->next) {
        if (v->name.view() != set) continue;
        KSArrayElement* e = v->findelement(KSString(key), false, false);
        if (!e) return "<none>";
        KSExecContext ep;
        ep.value = e->value;
        return ep.gettext().str();
    }
    return "<noset>";
}

class StackFile : public EngineTest {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/wmstackXXXXXX";
        dir = mkdtemp(tmpl);
        home = new KSStack();
        home->setname(KSString("home"));
        // With home registered, nstacks() is 1 when no other stack is open, which is the count the
        // damage tests expect.
        KSdispatcher->appendstack(home);
        home->newcard();
        KSdefaultstack = KSstaticstack = home;
    }
    void TearDown() override {
        // Loading a file makes the screen.
        delete KSscreen;
        KSscreen = nullptr;
        // Tests switch to the 2.4 format and may leave early through an ASSERT, so the default is
        // put back here rather than in each test.
        KSstackfileversion = 2700;
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // Reads the result variable, where a failed load or save leaves its message. It is empty after
    // a save that worked.
    std::string text() {
        KSExecContext ep;
        KSresultvar->eval(ep);
        return ep.gettext().str();
    }
    // Reads in binary mode so that no byte is translated. A file that cannot be opened gives an
    // empty string.
    static std::string filebytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    // The stacks form a ring, so the walk ends when it comes back to the first one; no stacks at
    // all gives 0.
    uint32_t nstacks() {
        uint32_t n = 0;
        if (KSStack* s = KSdispatcher->getstacks()) {
            do {
                n++;
                s = s->nextof<KSStack>();
            } while (s != KSdispatcher->getstacks());
        }
        return n;
    }
    // A stack "rt" with a script, three named cards, property sets and a
    // substack.
    KSStack* makestack() {
        auto* s = new KSStack();
        s->setname(KSString("rt"));
        KSdispatcher->appendstack(s);
        s->setscript(KSString("on hello\n  put \"hi\"\nend hello\n"));
        for (const char* n : {"One", "Two", "Three"}) s->newcard()->setname(KSString(n));
        KSVariable* sets = propset("", "k", "v");
        sets->next = propset("extra", "x", "y");
        s->setpropsets(sets);
        auto* sub = new KSStack();
        sub->setname(KSString("sub"));
        s->appendsubstack(sub);
        sub->newcard();
        return s;
    }
    // Reads stack-file data from memory; the stack read, or null.
    KSLoadStatus readdata(const std::string& data, KSStack*& out) {
        // out is cleared before reading, so a stack from an earlier call cannot be taken for the
        // result of this one.
        KSStream* s = KSStream::fakeopen(KSString(data));
        out = nullptr;
        KSLoadStatus r = KSdispatcher->readfile(KSString(), KSString(), *s, out);
        KSStream::close(s);
        return r;
    }
    // The stack leaves the dispatcher's ring before it is deleted, or the ring would keep a
    // dangling pointer.
    void forget(KSStack* s) {
        KSdispatcher->removestack(s);
        delete s;
    }

    std::string dir;
    KSStack* home = nullptr;
};

// ---- the common object part ---------------------------------------------------------------

TEST_F(StackFile, CommonPartBytes) {
    RecordObject o;
    o.setid(5);
    o.setname(KSString("b"));
    o.setrect(KSRectangle{1, 2, 3, 4});
    // Numbers are stored high byte first. The name's length, 2, counts its closing zero, and the
    // last eight bytes are the rectangle, two bytes for each value.
    const std::string common = bytes({0, 0, 0, 5, 0, 2, 'b', 0, 0, 0, 0x09, 0x60, 0, 0, 0, 0, 0, 0,
                                      0, 1, 0, 2, 0, 3, 0, 4});
    EXPECT_EQ(saved(o), common + bytes({0}));  // the 2.7 format ends with a reserved byte
    KSstackfileversion = 2400;
    EXPECT_EQ(saved(o), common);

    // Blend level, a blending ink and a long script, in each format.
    o.opacity = 70;
    o.ink = 30;
    // 70000 is more than a 16-bit length can hold (65535), so the script has to be stored in the
    // long form.
    o.setscript(KSString(std::string(70000, '-')));
    for (uint32_t version : {2400u, 2700u}) {
        KSstackfileversion = version;
        std::string out = saved(o);
        RecordObject back;
        ASSERT_EQ(loaded(back, out, version == 2400 ? "2.4" : "2.7"), IO_NORMAL) << version;
        // Offset 8 is where the flags start: four bytes of id, two of name length and two for "b"
        // with its zero.
        EXPECT_EQ(out.substr(8, 4), bytes({0, 0, 0x09, 0x60}));  // 0x10 clear: the script is long
        EXPECT_TRUE(back.getflag(F_SCRIPT));
        EXPECT_EQ(back.getscript().size(), 70000u);
        // The 2.4 format does not bring these values back: ink 30 returns as 3 and opacity 70 as
        // 100. The 2.7 format keeps both.
        EXPECT_EQ(back.ink, version == 2400 ? 3 : 30);
        EXPECT_EQ(back.opacity, version == 2400 ? 100 : 70);
    }
}

// A control shown with a focus border: while open, its rectangle includes the
// border on every side.
class BorderedControl : public KSControl {
public:
    uint32_t gettype() const override { return OT_BUTTON; }
    const char* gettypestring() const override { return "button"; }
    // The inset depends on being open, so the same object can be saved with a border and then
    // closed.
    uint16_t getinset() override { return opened ? 2 : 0; }
    void setopened(uint8_t n) { opened = n; }
};

TEST_F(StackFile, OpenControlsSaveTheirRectangleWithoutTheFocusBorderOnce) {
    BorderedControl c;
    c.setrect(KSRectangle{8, 8, 104, 54});
    c.setopened(1);
    KSStream* s = KSStream::memory();
    ASSERT_EQ(c.save(*s), IO_NORMAL);  // the control's own save
    std::string out(s->data().view());
    KSStream::close(s);
    c.setopened(0);
    RecordObject back;
    ASSERT_EQ(loaded(back, out), IO_NORMAL);
    // A border of 2 on every side comes off once: 8 + 2 = 10 for the corner, 104 - 4 = 100 and 54
    // - 4 = 50 for the size. Taking it off twice would give (12, 12, 96, 46).
    EXPECT_EQ(back.getrect(), (KSRectangle{10, 10, 100, 50}));
}

TEST_F(StackFile, ColoursPatternsAndExtras) {
    RecordObject o;
    uint16_t pos = o.addcolorslot(1);
    // The getters return constant references, so the new slot is filled through a cast. pos is the
    // slot's index, not the role number passed in.
    const_cast<KSColor&>(o.getcolors()[pos]).red = 0x1234;
    const_cast<std::string&>(o.getcolornames()[pos]) = "red";
    o.addpatternslot(3);
    o.tooltip = "tip";
    o.extraflags = 0x5;
    std::string out = saved(o);
    RecordObject back;
    ASSERT_EQ(loaded(back, out), IO_NORMAL);
    // Colour roles are bits of the low byte and pattern roles bits of the high byte: colour role 1
    // gives 0x02, pattern role 3 gives 0x08, together 0x0802.
    EXPECT_EQ(back.getcolorset(), 0x0802);
    ASSERT_EQ(back.getcolors().size(), 1u);
    EXPECT_EQ(back.getcolors()[0].red, 0x1234);
    EXPECT_EQ(back.getcolornames()[0], "red");
    EXPECT_EQ(back.getpatterns().size(), 1u);
    EXPECT_EQ(back.tooltip, "tip");
    EXPECT_EQ(back.extraflags, 0x5);

    // Counts that disagree with the role bits are damage.
    std::string badcolours = out;
    // The object has no name, so the role bytes follow four bytes of id, two of name length and
    // four of flags: patterns at offset 10, colours at 11. Each change claims one role more than
    // the record has entries for.
    badcolours[11] = 0x03;  // two colour roles, one colour
    EXPECT_EQ(loaded(back, badcolours), IO_ERROR);
    std::string badpatterns = out;
    badpatterns[10] = 0x18;  // two pattern roles, one pattern
    EXPECT_EQ(loaded(back, badpatterns), IO_ERROR);
}

TEST_F(StackFile, PropertySets) {
    RecordObject o;
    KSVariable* sets = propset("", "d", "1");
    sets->next = propset("a", "x", "2");
    sets->next->next = propset("b", "y", "3");
    o.setpropsets(sets);
    // The object's own record carries only the default set. Named sets are written by a separate
    // savepropsets call and must be read by loadpropsets, after load and from the same stream.
    std::string out = saved(o);
    KSStream* s = KSStream::memory();
    o.savepropsets(*s);
    std::string named(s->data().view());
    KSStream::close(s);
    // Two tag-24 records, in chain order.
    EXPECT_EQ(named.substr(0, 5), bytes({24, 0, 2, 'a', 0}));
    EXPECT_NE(named.find(bytes({24, 0, 2, 'b', 0})), std::string::npos);

    RecordObject back;
    std::string all = out + named + bytes({0});
    s = KSStream::fakeopen(KSString(all));
    ASSERT_EQ(back.load(*s, "2.7"), IO_NORMAL);
    ASSERT_EQ(back.loadpropsets(*s), IO_NORMAL);
    // Starts at a non-zero value, so finding 0 proves that the byte was really read.
    uint8_t next = 1;
    EXPECT_EQ(KSIO::read_uint1(next, *s), IO_NORMAL);  // the byte after the sets is left to read
    EXPECT_EQ(next, 0);
    KSStream::close(s);
    EXPECT_EQ(element(back, "", "d"), "1");
    EXPECT_EQ(element(back, "a", "x"), "2");
    EXPECT_EQ(element(back, "b", "y"), "3");

    // Named sets only: an empty default set keeps the record readable.
    RecordObject onlynamed;
    onlynamed.setpropsets(propset("n", "k", "v"));
    RecordObject again;
    EXPECT_EQ(loaded(again, saved(onlynamed) + bytes({0})), IO_NORMAL);
}

TEST_F(StackFile, CardReferencesAndData) {
    KSCard* card = home->newcard();
    for (uint32_t id : {11u, 12u, 13u}) {
        auto* r = new KSObjectRef();
        r->setid(id);
        card->appendref(r);
    }
    KSStream* s = KSStream::memory();
    ASSERT_EQ(card->save(*s), IO_NORMAL);
    std::string out(s->data().view());
    KSStream::close(s);
    // Each reference takes five bytes, the tag 7 and a four-byte id, so three of them fill the
    // last fifteen bytes in the order they were appended.
    EXPECT_EQ(out.substr(out.size() - 15), bytes({7, 0, 0, 0, 11, 7, 0, 0, 0, 12, 7, 0, 0, 0, 13}));
    KSCard back;
    back.setparent(home);
    // load() expects the tag byte to have been consumed already, so the first byte is cut off. The
    // added zero is a byte that is no reference tag, which ends the list.
    std::string record = out.substr(1) + bytes({0});
    s = KSStream::fakeopen(KSString(record));
    ASSERT_EQ(back.load(*s, "2.7"), IO_NORMAL);
    KSStream::close(s);
    std::vector<uint32_t> ids;
    KSObjectRef* r = back.getobjrefs();
    do {
        ids.push_back(r->getid());
        EXPECT_EQ(r->getref(), nullptr);  // no such control: looked up each time
        r = r->nextof<KSObjectRef>();
    } while (r != back.getobjrefs());
    EXPECT_EQ(ids, (std::vector<uint32_t>{11, 12, 13}));

    // A button's data with any non-zero byte is hilited; a field's data may
    // be one text.
    RecordObject field;
    // The data is read according to its owner's type: the same class loads a button's hilite for
    // this owner and a text for the plain object.
    struct Button : KSObject {
        uint32_t gettype() const override { return OT_BUTTON; }
    } owner;
    KSCdata d;
    // The first four bytes are the id, 0x03EA = 1002, and the 7 is the non-zero data byte.
    std::string buttondata = bytes({0, 0, 3, 0xEA, 7});
    s = KSStream::fakeopen(KSString(buttondata));
    EXPECT_EQ(d.load(*s, &owner, "2.7"), IO_NORMAL);
    KSStream::close(s);
    EXPECT_TRUE(d.getset());
    EXPECT_EQ(d.getid(), 1002u);
    // The id is the same, but the top bit of its first byte is set, which marks the data as a
    // single text. Empty lines inside the text must survive.
    std::string fielddata = bytes({0x80, 0, 3, 0xEA, 5, 'a', '\n', '\n', 'b', 0});
    s = KSStream::fakeopen(KSString(fielddata));
    EXPECT_EQ(d.load(*s, &field, "2.7"), IO_NORMAL);
    KSStream::close(s);
    EXPECT_TRUE(d.isstring());
    EXPECT_EQ(d.gettext(), "a\n\nb");
}

TEST_F(StackFile, RecentCards) {
    KSCardlist list;
    KSCard* cards[40];
    for (KSCard*& c : cards) c = home->newcard();
    list.addcard(cards[0]);
    list.addcard(cards[1]);
    list.addcard(cards[1]);  // twice in a row counts once
    list.addcard(cards[2]);
    EXPECT_EQ(list.getcount(), 3);
    EXPECT_EQ(list.getrel(0), cards[2]);
    EXPECT_EQ(list.getrel(-1), cards[1]);  // back: the cards visited before
    EXPECT_EQ(list.getrel(-2), cards[0]);
    EXPECT_EQ(list.getrel(1), cards[0]);   // forth from the newest wraps to the oldest
    // While the lock is up, addcard leaves the list as it is. The lock is global, so it is lowered
    // before anything else runs.
    KSlockrecent = true;
    list.addcard(cards[3]);
    KSlockrecent = false;
    EXPECT_EQ(list.getcount(), 3);
    // Deleting the newest card makes the one visited before it the current one.
    list.deletecard(cards[2]);
    EXPECT_EQ(list.getrel(0), cards[1]);

    // 33 visits stay until the next one; 34 leave 32.
    KSCardlist many;
    for (int i = 0; i < 33; i++) many.addcard(cards[i]);
    EXPECT_EQ(many.getcount(), 33);
    many.addcard(cards[33]);
    EXPECT_EQ(many.getcount(), 32);
    // The newest is cards[33], and 31 steps back is cards[2], so cards[0] and cards[1] were
    // dropped.
    EXPECT_EQ(many.getrel(-31), cards[2]);  // the two oldest went

    KSCardlist pushed;
    // Popping from an empty list is allowed and falls back to the home stack's current card
    // instead of null.
    EXPECT_EQ(pushed.popcard(), home->getcurcard());  // empty: the home stack's card
    pushed.pushcard(cards[5]);
    EXPECT_EQ(pushed.popcard(), cards[5]);
}

// ---- stack files ---------------------------------------------------------------------------

TEST_F(StackFile, SaveWritesTheContainer) {
    KSStack* rt = makestack();
    std::string path = dir + "/rt.wnt";
    ASSERT_EQ(KSdispatcher->savestack(rt, KSString(path)), LOAD_DONE) << text();
    EXPECT_EQ(text(), "");
    std::string data = filebytes(path);
    // Eight characters of format name are followed by the binary part. Offset 12 holds the tag of
    // the stack's record: 3 here, 22 when the stack has a password.
    EXPECT_EQ(data.substr(0, 13), std::string("WINT2700") + bytes({1, 2, 0, 0, 3}));
    EXPECT_EQ(data.back(), '\0');
    EXPECT_FALSE(exists(path + "~"));
    EXPECT_EQ(rt->getfilename(), path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the file should have mode 0644, the mode of any newly created file.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // The same file again: the stack in memory answers; nothing is read.
    KSStack* again = nullptr;
    EXPECT_EQ(KSdispatcher->loadfile(KSString(path), again), LOAD_DONE);
    EXPECT_EQ(again, rt);

    // Read back in a fresh state.
    forget(rt);
    KSStack* back = nullptr;
    ASSERT_EQ(KSdispatcher->loadfile(KSString(path), back), LOAD_DONE) << text();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getname().str(), "rt");
    EXPECT_EQ(back->getscript(), "on hello\n  put \"hi\"\nend hello\n");
    EXPECT_EQ(back->getfilename(), path);
    EXPECT_TRUE(back->isunlocked());
    std::vector<std::string> names;
    // The cards form a ring, so the loop stops on returning to the first card, and their saved
    // order is compared as a whole.
    KSCard* c = back->getcards();
    do {
        names.push_back(c->getname().str());
        c = c->nextof<KSCard>();
    } while (c != back->getcards());
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(back->getcurcard(), back->getcards());
    EXPECT_EQ(element(*back, "", "k"), "v");
    EXPECT_EQ(element(*back, "extra", "x"), "y");
    ASSERT_NE(back->getsubstacks(), nullptr);
    EXPECT_EQ(back->getsubstacks()->getname().str(), "sub");
    EXPECT_EQ(back->findsubstackname(KSString("sub")), back->getsubstacks());
}

TEST_F(StackFile, OlderFormatAndPasswords) {
    KSStack* rt = makestack();
    std::string path = dir + "/old.wnt";
    KSstackfileversion = 2400;
    ASSERT_EQ(KSdispatcher->savestack(rt, KSString(path)), LOAD_DONE) << text();
    std::string data = filebytes(path);
    EXPECT_EQ(data.substr(0, 31), "#!/bin/sh\n# Kestrune 2.4 stack\n");
    // The text header is padded so that the binary part starts at offset 255, whereas in the 2.7
    // format it starts at offset 8.
    EXPECT_EQ(data[255], 1);
    forget(rt);
    KSStack* back = nullptr;
    ASSERT_EQ(readdata(data, back), LOAD_DONE) << text();
    EXPECT_TRUE(back->getflag(F_OLD_FORMAT));
    EXPECT_TRUE(back->getcards()->getflag(F_OPAQUE));
    EXPECT_EQ(back->getscript(), "on hello\n  put \"hi\"\nend hello\n");
    forget(back);

    // A protected stack: tag 22, texts scrambled, read back locked.
    KSstackfileversion = 2700;
    rt = makestack();
    rt->setpassword(KSString("sesame"));
    path = dir + "/locked.wnt";
    ASSERT_EQ(KSdispatcher->savestack(rt, KSString(path)), LOAD_DONE) << text();
    data = filebytes(path);
    EXPECT_EQ(data[12], 22);
    // Neither the script nor a card name may be readable in the file.
    EXPECT_EQ(data.find("put \"hi\""), std::string::npos);
    EXPECT_EQ(data.find("Three"), std::string::npos);
    forget(rt);
    ASSERT_EQ(readdata(data, back), LOAD_DONE) << text();
    EXPECT_FALSE(back->isunlocked());
    EXPECT_TRUE(back->haspassword());
    // Reading unscrambles the texts in memory without the password being given; the stack only
    // stays locked.
    EXPECT_EQ(back->getscript(), "on hello\n  put \"hi\"\nend hello\n");
    // In the ring the card before the first is the last, so this checks that the names were read
    // right to the end.
    EXPECT_EQ(back->getcards()->prevof<KSCard>()->getname().str(), "Three");
    EXPECT_EQ(element(*back, "extra", "x"), "y");
    EXPECT_EQ(back->getsubstacks()->getname().str(), "sub");
}

TEST_F(StackFile, CorruptFilesFailCleanly) {
    KSStack* rt = makestack();
    // With a password the damage below also hits the scrambled texts, not just plain records.
    rt->setpassword(KSString("pw"));
    std::string path = dir + "/c.wnt";
    ASSERT_EQ(KSdispatcher->savestack(rt, KSString(path)), LOAD_DONE);
    forget(rt);
    std::string good = filebytes(path);
    KSStack* out = nullptr;

    // Every truncation.
    for (size_t n = 0; n < good.size(); n++) {
        ASSERT_EQ(readdata(good.substr(0, n), out), LOAD_FAILED) << n;
        EXPECT_EQ(text(), "stack is corrupted, check for ~ backup file") << n;
        // Only home may be left: a stack that was partly read must not stay registered.
        EXPECT_EQ(nstacks(), 1u);
    }
    // Every byte with bits flipped: read or refused, never more.
    for (size_t i = 0; i < good.size(); i++)
        for (int mask : {0x01, 0x80, 0xFF}) {
            std::string bad = good;
            bad[i] = char(bad[i] ^ mask);
            // Some flips still give a readable stack, which is removed so that the next count
            // starts from one. Home is excluded because deleting it would take the fixture's own
            // stack away.
            if (readdata(bad, out) == LOAD_DONE && out && out != home) forget(out);
            EXPECT_EQ(nstacks(), 1u);
        }

    // The text headers are padded to the same 255 bytes: 31 + 224 for the plain one, and 33 + 222
    // where two line ends grew to CR LF. The first two cases change only the record tag at offset
    // 12 and the closing zero.
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, 12) + bytes({9}) + good.substr(13), "stack is corrupted, check for ~ backup file"},
        {good.substr(0, good.size() - 1) + bytes({7}), "stack is corrupted, check for ~ backup file"},
        {"WINT2800" + good.substr(8), "file is not a stack"},
        {std::string("#!/bin/sh\r\n# Kestrune 2.4 stack\r\n") + std::string(222, '\0'),
         "stack was corrupted by a non-binary file transfer"},
        {std::string("#!/bin/sh\n# Kestrune 9.9 stack\n") + std::string(224, '\0') + bytes({1, 2, 0, 0}),
         "stack was produced by a newer version"},
        // A font table claiming more entries than the data holds.
        {std::string("WINT2700") + bytes({1, 2, 0, 0, 3, 0, 0, 3, 0xE9}) + std::string(31, '\0') +
             bytes({0xFF, 0xFF, 0, 0, 0}),
         "stack is corrupted, check for ~ backup file"},
    };
    for (const auto& [data, message] : cases) {
        EXPECT_EQ(readdata(data, out), LOAD_FAILED) << message;
        EXPECT_EQ(text(), message);
        EXPECT_EQ(nstacks(), 1u);
    }
}

TEST_F(StackFile, SameNameFromAnotherFile) {
    // The handler appends to the global instead of replacing it, so being called twice would leave
    // "rtrt".
    home->setscript(KSString("on reloadStack n, p\n  global got\n  put n after got\nend reloadStack\n"));
    KSStack* rt = makestack();
    std::string path = dir + "/a.wnt";
    ASSERT_EQ(KSdispatcher->savestack(rt, KSString(path)), LOAD_DONE);
    // The stack in memory now claims another file, so the path no longer matches and the file is
    // read. Its stack has a name already in use, which is what sends reloadStack.
    rt->setfilename(KSString(dir + "/elsewhere.wnt"));
    KSStack* out = nullptr;
    ASSERT_EQ(KSdispatcher->loadfile(KSString(path), out), LOAD_DONE);
    EXPECT_EQ(out, rt);  // no handler replaced it
    KSExecContext ep;
    ksfindglobal(KSString("got"), true)->eval(ep);
    EXPECT_EQ(ep.gettext().str(), "rt");
}

TEST_F(StackFile, FailedSavesKeepThePreviousFile) {
    KSStack* rt = makestack();
    // Without a file name, and into a folder.
    EXPECT_EQ(KSdispatcher->savestack(rt, KSString()), LOAD_FAILED);
    EXPECT_EQ(text(), "stack does not have a filename");
    EXPECT_EQ(KSdispatcher->savestack(rt, KSString(dir)), LOAD_FAILED);
    EXPECT_EQ(text(), "can't open stack file");

    // A full disk: the file-size limit stops the write half-way.
    std::string path = dir + "/full.wnt";
    { std::ofstream(path) << "previous"; }
    // The script alone is far larger than the 4096-byte limit set below, so the save must fail
    // part of the way through.
    rt->setscript(KSString("on a\nend a\n-- " + std::string(200000, 'x') + "\n"));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered; lowering the hard limit as well could not be undone by an
    // ordinary process.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // save can report.
    auto oldhandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    KSLoadStatus r = KSdispatcher->savestack(rt, KSString(path));
    // The limit and the handler are put back before any check, so the test program's own output is
    // not cut short.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldhandler);
    EXPECT_EQ(r, LOAD_FAILED);
    EXPECT_EQ(text(), "Error writing stack (disk full?)");
    // The old content is complete, so the failed save never wrote over the file itself.
    EXPECT_EQ(filebytes(path), "previous");
    // Nothing of the failed write stays beside the file.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    // The folder holds nothing but the old file: neither a partial file nor a ~ backup remains.
    EXPECT_EQ(left, std::vector<std::string>{"full.wnt"});
}

}  // namespace

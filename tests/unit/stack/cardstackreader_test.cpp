// The reader of old-format card stacks on the fixture stack (made by
// tests/fixtures/cardstack/make-cardstacks.py) and on damaged copies of it:
// what it reads from each block, and that every offset, size and count
// taken from the file is checked (a damaged file is refused or logged,
// never read past its end). Also the text and style conversions, the icon
// map and the merging of a picture with its mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "stack/cardbitmap.h"
#include "stack/cardstackimport.h"
#include "stack/cardstackreader.h"
#include "testpaths.h"

namespace {

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string and no failure here; it shows up later, when the reader returns 2 for empty data.
std::string fixture(const char* name) {
    std::ifstream in(std::string(WM_FIXTURES) + "/cardstack/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites four bytes in place, high byte first, as the format stores its numbers. The string
// does not grow, so at + 4 must lie within it, and offsets found earlier stay valid.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = char(v >> (24 - 8 * i));
}
// The two-byte form of put32, with the same rule about the length: 500 is written as 0x01 0xF4.
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}

// The offset of the first block of a type in a bare data fork.
size_t findblock(const std::string& data, const char* type) {
    size_t at = 0;
    // A block starts with its size (4 bytes) and its type (4 bytes), and the size counts this
    // header too, so adding it leads to the next block. The walk needs sizes above 0 to move on,
    // which is why it is run on the good fixture and not on a damaged copy.
    while (at + 8 <= data.size()) {
        if (data.compare(at + 4, 4, type) == 0) return at;
        // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
        // otherwise spread ones over the higher bytes.
        uint32_t size = uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
                        uint32_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]);
        at += size;
    }
    // Marks the test as failed but does not stop it; the 0 returned is then just the offset of the
    // first block.
    ADD_FAILURE() << "no block " << type;
    return 0;
}

TEST(CardStackReader, ReadsTheBlocksOfABareDataFork) {
    KSCardStackReader r;
    std::string log;
    // The empty string is the resource fork, passed apart from the data. ASSERT is used here and
    // for the sizes below because the lines after them index into the vectors.
    ASSERT_EQ(r.read(fixture("two-cards.stak"), std::string(), log), 0) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(r.format, 2);
    EXPECT_EQ(r.cardwidth, 400);
    EXPECT_EQ(r.cardheight, 300);
    ASSERT_EQ(r.pages.size(), 2u);
    // The pages give the order of the cards, which is not that of the blocks: page 0 is card 3001,
    // while the first CARD block is card 3000.
    EXPECT_EQ(r.pages[0].cardid, 3001u);
    EXPECT_TRUE(r.pages[0].marked);
    EXPECT_FALSE(r.pages[1].marked);
    ASSERT_EQ(r.backgrounds.size(), 1u);
    ASSERT_EQ(r.cards.size(), 3u);
    const KSImportLayer& bg = r.backgrounds[0];
    EXPECT_EQ(bg.name, "Main Background");
    ASSERT_EQ(bg.parts.size(), 3u);
    EXPECT_TRUE(bg.parts[0].field);
    EXPECT_EQ(bg.parts[0].left, 10);
    EXPECT_EQ(bg.parts[0].width, 191);
    EXPECT_EQ(bg.parts[0].height, 31);
    EXPECT_EQ(bg.parts[2].iconid, 1000);
    const KSImportLayer& second = r.cards[1];
    EXPECT_EQ(second.backgroundid, 2000u);
    EXPECT_EQ(second.flags, 0x40);
    ASSERT_EQ(second.contents.size(), 3u);
    const KSImportText& styled = second.contents[2];
    EXPECT_TRUE(styled.cardpart);
    EXPECT_EQ(styled.partid, 2);
    EXPECT_EQ(styled.cardid, 3001u);
    EXPECT_EQ(styled.text, "Hello\nWorld");
    ASSERT_EQ(styled.runs.size(), 2u);
    // A run starts with the offset of its first character: "Hello" takes 0 to 4, the line break 5,
    // so "World" begins at 6.
    EXPECT_EQ(styled.runs[1], std::make_pair(uint16_t(6), uint16_t(2)));
    ASSERT_EQ(r.fonts.size(), 2u);
    EXPECT_EQ(r.fonts[1].name, "Times");
    ASSERT_EQ(r.styles.size(), 2u);
    // Already in the engine's form: 0x57 is bold, as the TextStyles test shows.
    EXPECT_EQ(r.styles[1].style, 0x57);
    EXPECT_EQ(r.styles[1].size, 18);
    ASSERT_EQ(r.pictures.size(), 1u);
    EXPECT_EQ(r.pictures[0].left, 32);
    EXPECT_EQ(r.pictures[0].image.width, 96u);
    EXPECT_EQ(r.pictures[0].image.height, 2u);
    EXPECT_TRUE(r.pictures[0].image.get(0, 0));
    EXPECT_FALSE(r.pictures[0].image.get(0, 1));
    EXPECT_EQ(r.highestid, 4000u);
}

TEST(CardStackReader, TheThreeContainersGiveTheSameStack) {
    KSCardStackReader plain, binary, hex;
    std::string log;
    ASSERT_EQ(plain.read(fixture("two-cards.stak"), std::string(), log), 0);
    ASSERT_EQ(binary.read(fixture("two-cards.bin"), std::string(), log), 0) << log;
    ASSERT_EQ(hex.read(fixture("two-cards.hqx"), std::string(), log), 0) << log;
    EXPECT_EQ(plain.name, "");
    EXPECT_EQ(binary.name, "Binary Stack");
    EXPECT_EQ(hex.name, "Hex Stack");
    // The fork argument was empty for these two as well, so their icon can only come from the
    // resource fork inside the container. The bare file has no place for one and is left out of
    // the loop.
    for (const KSCardStackReader* r : {&binary, &hex}) {
        EXPECT_EQ(r->cards.size(), plain.cards.size());
        EXPECT_EQ(r->script, plain.script);
        ASSERT_EQ(r->icons.size(), 1u);
        EXPECT_EQ(r->icons[0].id, 128u);
        EXPECT_EQ(r->icons[0].name, "Stripes");
        // Both ends of row 0 are black and row 1 starts white, which catches a wrong row length or
        // bit order.
        EXPECT_TRUE(r->icons[0].image.get(0, 0));
        EXPECT_TRUE(r->icons[0].image.get(31, 0));
        EXPECT_FALSE(r->icons[0].image.get(0, 1));
    }
}

TEST(CardStackReader, FormatOneCardsAreAlways512By342) {
    KSCardStackReader r;
    std::string log;
    ASSERT_EQ(r.read(fixture("format1.stak"), std::string(), log), 0) << log;
    EXPECT_EQ(r.format, 1);
    EXPECT_EQ(r.cardwidth, 512);
    EXPECT_EQ(r.cardheight, 342);
    ASSERT_EQ(r.cards.size(), 1u);
    EXPECT_EQ(r.cards[0].backgroundid, 50u);
    ASSERT_EQ(r.cards[0].contents.size(), 1u);
    EXPECT_EQ(r.cards[0].contents[0].text, "old text");
    EXPECT_EQ(r.cards[0].name, "Lone");
}

// Damaged copies of the fixture: refused (2) or read with a log line, and
// never read outside the data.
TEST(CardStackReader, DamagedFiles) {
    const std::string good = fixture("two-cards.stak");
    // The offsets are taken once from the good data. They hold for the copies too, since put16 and
    // put32 change bytes without moving any.
    const size_t card = findblock(good, "CARD");
    const size_t list = findblock(good, "LIST");
    const size_t ftbl = findblock(good, "FTBL");
    struct Case {
        const char* what;
        std::string data;
        int result;
        // An empty string here matches any log, so such a case checks the result alone.
        const char* log;  // the start of the log
    };
    // Gives each case its own copy with one change, so that the damage does not add up from case
    // to case.
    auto with = [&](auto change) {
        std::string d = good;
        change(d);
        return d;
    };
    // In the CARD block the part count is at 40, the contents count at 48 and the first part at
    // 54, its size first and its type byte 4 further on. With a part count of 500, part 0 still
    // reads well and the error names part 1, where the real parts end. Damage to the block
    // structure gives 2; an unknown type or an unusable table gives 0, and the rest is read. The
    // size 0x7FFFFFF0 is 2147483632 in the log, and "ABCD" appears as its hex bytes 41424344.
    const Case cases[] = {
        {"empty file", "", 2, ""},
        {"no container", std::string(300, 'x'), 2, ""},
        {"a block size of 0", with([&](std::string& d) { put32(d, card, 0); }), 2,
         "Error: section size 0 at offset"},
        {"a block size past the end", with([&](std::string& d) { put32(d, card, 0x7FFFFFF0); }), 2,
         "Error: section size 2147483632 at offset"},
        {"no TAIL block", good.substr(0, findblock(good, "TAIL")), 2, "Error: stack data ends without its TAIL block"},
        {"a part size below its header", with([&](std::string& d) { put16(d, card + 54, 4); }), 2,
         "Error: bad part 0 in card 3000"},
        {"a part size past its block", with([&](std::string& d) { put16(d, card + 54, 0x7000); }), 2,
         "Error: bad part 0 in card 3000"},
        {"a part count past its block", with([&](std::string& d) { put16(d, card + 40, 500); }), 2,
         "Error: bad part 1 in card 3000"},
        {"a contents count past its block", with([&](std::string& d) { put16(d, card + 48, 500); }), 2,
         "Error: bad part contents 1 in 3000"},
        {"an unknown part type", with([&](std::string& d) { d[card + 54 + 4] = 9; }), 0,
         "Error: Unknown object type 9"},
        {"an unknown block type", with([&](std::string& d) { d.replace(ftbl + 4, 4, "ABCD"); }), 0,
         "Error: unknown section type -> 41424344"},
        {"page entries too small to hold a mark", with([&](std::string& d) { put16(d, list + 28, 0); }), 0,
         "Error: page entry size 0 too small, card order ignored"},
        {"a font table count past its block", with([&](std::string& d) { put16(d, ftbl + 18, 9000); }), 0, ""},
        {"the MacBinary type is not a stack's",
         with([](std::string& d) { d = std::string(128, '\0') + d; d.replace(65, 4, "TEXT"); }), 2, ""},
        {"BinHex with a character outside its alphabet",
         "(This file must be converted with BinHex 4.0)\r:!!!!" + std::string(1, '\x7F') + ":", 2, ""},
        {"BinHex that never closes", "(This file must be converted with BinHex 4.0)\r:!!!!", 2, ""},
        {"BinHex with a run before any byte", "(This file must be converted with BinHex 4.0)\r:N!9\":", 2, ""},
    };
    for (const Case& c : cases) {
        KSCardStackReader r;
        std::string log;
        EXPECT_EQ(r.read(c.data, std::string(), log), c.result) << c.what;
        EXPECT_EQ(log.substr(0, std::string(c.log).size()), c.log) << c.what << ": " << log;
    }
}

// The result stays 0 because the cards are in the data fork: damage in the resource fork costs the
// icons, not the stack.
TEST(CardStackReader, ADamagedResourceForkIsLoggedAndSkipped) {
    const struct {
        const char* what;
        std::string fork;
    } cases[] = {
        {"a map offset past the fork", [] { std::string f(16, '\0'); put32(f, 4, 0x7FFFFFFF); return f; }()},
        {"a reference past the fork", [] {
             // A map that is sound up to its references. It starts at 16, its type list at 16 + 28
             // = 44, and the one type entry at 46. The references start 10 after the type list, at
             // 54, which leaves 10 of the 64 bytes: too few for even one 12-byte reference.
             std::string f(64, '\0');
             put32(f, 4, 16);        // the map
             put16(f, 16 + 24, 28);  // its type list
             put16(f, 16 + 26, 40);
             // The format stores counts less one, so 0 is one type here and 0xFFFF below is 65536
             // resources.
             put16(f, 44, 0);        // one type
             f.replace(46, 4, "ICON");
             put16(f, 50, 0xFFFF);   // 65536 resources
             put16(f, 52, 10);
             return f;
         }()},
    };
    for (const auto& c : cases) {
        KSCardStackReader r;
        std::string log;
        EXPECT_EQ(r.read(fixture("two-cards.stak"), c.fork, log), 0) << c.what;
        const std::string last = "Error: damaged resource fork";
        // Compares the end of the log, since other lines may come before it. The min keeps the
        // start from going below 0 when the log is shorter than the message.
        EXPECT_EQ(log.substr(log.size() - std::min(log.size(), last.size())), last) << c.what;
        EXPECT_TRUE(r.icons.empty()) << c.what;
    }
}

TEST(CardStackReader, TextStyles) {
    // The engine value starts from 0x55 and each kept style adds its bit: bold 0x02, italic 0x100,
    // underline 0x1000, link 0x4000, which together give 0x5157. 0xFFFF has every style bit set
    // and still means plain, so it has to be told apart before the bits are looked at.
    const struct {
        uint16_t old, engine;
    } cases[] = {
        {0xFFFF, 0x55},          // plain
        {0x0000, 0x55},          // no bits: plain
        {0x0100, 0x57},          // bold
        {0x0200, 0x155},         // italic
        {0x0400, 0x1055},        // underline
        {0x8000, 0x4055},        // group: link
        {0x0800 | 0x1000, 0x55}, // outline and shadow dropped
        {0x0100 | 0x0200 | 0x0400 | 0x8000, 0x5157},
    };
    for (const auto& c : cases) EXPECT_EQ(ksimporttextstyle(c.old), c.engine) << std::hex << c.old;
}

TEST(CardStackReader, TextAndScriptConversion) {
    const std::string text = "a\rb\xAD\xB2\xB3\xC2";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Text changes only its line ends; the bytes above 0x7F stay as they are.
    EXPECT_EQ(ksimportconverttext(bytes, text.size()), "a\nb\xAD\xB2\xB3\xC2");
    // A script also gets its one-byte operators spelled out: 0xAD is <>, 0xB2 is <=, 0xB3 is >=
    // and 0xC2 is the backslash.
    EXPECT_EQ(ksimportconvertscript(bytes, text.size()), "a\nb<><=>=\\");
    EXPECT_EQ(ksimportconvertscript(bytes, 0), "");
}

TEST(CardStackReader, IconMap) {
    KSCardStackReader r;
    KSImportPicture own;
    own.id = 1000;
    // 12345 stands for the numbers without an entry of their own, which get 330. The last case
    // repeats 1000 with an icon of that id in the stack: the stack's own icon wins and the number
    // is kept, where it was 344 before.
    const struct {
        uint32_t old, engine;
        bool withown;
    } cases[] = {
        {0, 0, false},      {1000, 344, false}, {2002, 361, false}, {24694, 330, false}, {65535, 605, false},
        {1, 604, false},    {2, 331, false},    {12345, 330, false}, {1000, 1000, true},
    };
    for (const auto& c : cases) {
        // The reader is shared by the cases, so an icon added for one must not reach the next.
        r.icons.clear();
        if (c.withown) r.icons.push_back(own);
        EXPECT_EQ(ksmapimporticon(c.old, r), c.engine) << c.old;
    }
}

TEST(CardStackReader, APictureAndItsMaskShareOneRectangle) {
    KSImportPicture p;
    p.left = 32;
    p.top = 10;
    p.image = KSBitPlane(32, 2);
    p.image.set(0, 0);
    p.maskleft = 0;
    p.masktop = 11;
    p.mask = KSBitPlane(32, 2);
    p.mask.set(5, 0);
    // The image covers x 32 to 63 and y 10 to 11, the mask x 0 to 31 and y 11 to 12. The rectangle
    // around both starts at 0, 10 and is 64 by 3. Image pixel 0, 0 therefore moves to 32, 0 and
    // mask pixel 5, 0 to 5, 1.
    KSPicturePlanes out = kscombinepicture(p);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 10);
    EXPECT_EQ(out.image.width, 64u);
    EXPECT_EQ(out.image.height, 3u);
    EXPECT_TRUE(out.image.get(32, 0));
    // The OR goes one way: the mask takes in the image's pixels, but the image does not gain the
    // mask's.
    EXPECT_FALSE(out.image.get(5, 1));
    // The mask is ORed with the image.
    EXPECT_TRUE(out.mask.get(5, 1));
    EXPECT_TRUE(out.mask.get(32, 0));
    EXPECT_FALSE(out.mask.get(0, 0));
    // Without a mask the image stays as it is.
    p.mask = KSBitPlane();
    // The mask stays empty here and is not filled from the image, so a caller can still tell that
    // the picture had none.
    out = kscombinepicture(p);
    EXPECT_EQ(out.left, 32);
    EXPECT_TRUE(out.mask.empty());
    EXPECT_EQ(out.image.bits, p.image.bits);
}

}  // namespace

/*
 * Runs text properties from script text to their packed form and back, using tables of values.
 * KSTextAttrs::parse takes all the packed fields at once and changes the one its property stands
 * for, so a helper picks out that field for comparing. Bad values must fail with their error code,
 * and for styles the items before the bad one stay applied. The last tests cover two helpers on
 * their own: the lookup in a sorted name table and the merging of one import style into another.
 */
#include "object/textattrs.h"

#include <gtest/gtest.h>

#include <string>

#include "../errorlists.h"
#include "script/execcontext.h"
#include "script/keywordids.h"

namespace {

// The packed field a property writes.
uint32_t packed(uint32_t which, uint32_t flags, uint16_t height, uint16_t size, uint16_t style) {
    switch (which) {
    case P_TEXT_ALIGN: return flags;
    case P_TEXT_HEIGHT: return height;
    case P_TEXT_SIZE: return size;
    // Style has no case of its own, so P_TEXT_STYLE arrives here.
    default: return style;
    }
}

// The result comes back through the execution context; the font is passed empty, as the properties
// tested here do not need it.
std::string unparsed(uint32_t which, uint32_t flags, uint16_t height, uint16_t size, uint16_t style) {
    KSExecContext ep;
    KSTextAttrs::unparse(which, ep, flags, "", height, size, style);
    return ep.gettext().str();
}

// What a script writes, the packed form it gives and what reads back.
TEST(TextAttrs, ValuesParseAndReadBack) {
    // A plain style is 0x55. Bold makes the last digit 7 and italic adds 0x100, hence 0x157;
    // condensed changes the digit before it to give 0x35. Underline and strikeout add 0x1000 and
    // 0x2000. The word plain drops what came before it, so "bold,plain" is 0x55 again.
    struct Case {
        uint32_t which;
        const char* value;
        uint32_t packed;
        const char* back;
    } cases[] = {
        {P_TEXT_STYLE, "Bold, Italic", 0x157, "bold,italic"},
        {P_TEXT_STYLE, "bold,  italic", 0x157, "bold,italic"},  // every blank after a comma
        {P_TEXT_STYLE, "box,threedbox", 0x855, "threedbox"},     // the later of the two wins
        {P_TEXT_STYLE, "threedbox,box", 0x455, "box"},
        {P_TEXT_STYLE, "group", 0x4055, "link"},
        {P_TEXT_STYLE, "link,group", 0x4055, "link"},
        {P_TEXT_STYLE, "condensed", 0x35, "condensed"},
        {P_TEXT_STYLE, "medium", 0x55, "plain"},
        {P_TEXT_STYLE, "bold,plain", 0x55, "plain"},
        {P_TEXT_STYLE, "mixed", 0x55, "plain"},
        {P_TEXT_STYLE, "", 0x55, "plain"},
        {P_TEXT_STYLE, "underline,STRIKEOUT", 0x3055, "underline,strikeout"},
        {P_TEXT_STYLE, "oblique,expanded,ultrabold", 0x279, "ultrabold,oblique,expanded"},
        {P_TEXT_SIZE, "", 0, "0"},
        {P_TEXT_SIZE, "18", 18, "18"},
        {P_TEXT_HEIGHT, "0", 0, "0"},
        {P_TEXT_HEIGHT, "32767", 32767, "32767"},
        {P_TEXT_ALIGN, "", 0, "left"},
        {P_TEXT_ALIGN, "Center", 0x200, "center"},
        {P_TEXT_ALIGN, "justify", 0x600, "justify"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ErrorLists lists;
        // Center must therefore give 0x200 alone: or-ing it into the old bits would leave 0x600,
        // which reads back as justify.
        uint32_t flags = 0x600;  // alignment bits a new value replaces
        std::string font;
        uint16_t height = 0, size = 0, style = 0;
        EXPECT_TRUE(KSTextAttrs::parse(c.which, KSString(c.value), flags, font, height, size, style));
        EXPECT_EQ(packed(c.which, flags, height, size, style), c.packed);
        EXPECT_EQ(unparsed(c.which, flags, height, size, style), c.back);
        // Success also means that no error was recorded, not just a true result.
        EXPECT_TRUE(lists.eerror.isempty());
    }
}

// Style words read back in a fixed order, names out of range as undefined.
TEST(TextAttrs, StyleWordsReadBackInOrder) {
    // The last two digits are looked up one by one: F in either place gives one "undefined", and
    // 0x0 gives two. In 0x7F57 the bits for italic and oblique are both set and only italic is
    // named, but box and threedbox both appear.
    struct Case {
        uint16_t style;
        const char* back;
    } cases[] = {
        {0x1055, "underline"},
        {0x355, "italic"},  // italic wins over oblique
        {0x5F, "undefined"},
        {0xF5, "undefined"},
        {0x7F57, "bold,italic,box,threedbox,underline,strikeout,link"},
        {0x0, "undefined,undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(unparsed(P_TEXT_STYLE, 0, 0, 0, c.style), c.back) << std::hex << c.style;
}

// A value that does not parse names itself in the error and changes only
// what was applied before the bad item.
TEST(TextAttrs, BadValuesFailWithTheirCode) {
    // The blank in "bold " counts as part of the word, so that item fails. In "italic, bold
    // ,underline" italic is already applied, giving 0x155, and underline is never reached. If the
    // first item fails the style is 0x55 and not the 0 it started with, as parsing begins from
    // plain.
    struct Case {
        uint32_t which;
        const char* value;
        int code;
        uint32_t packed;  // after the failure: the items before a bad one are applied
    } cases[] = {
        {P_TEXT_ALIGN, "middle", 342, 0},  // left
        {P_TEXT_STYLE, "bold ,italic", 346, 0x55},
        {P_TEXT_STYLE, "italic, bold ,underline", 346, 0x155},
        {P_TEXT_STYLE, " bold", 346, 0x55},
        {P_TEXT_SIZE, "big", 363, 7},
        {P_TEXT_SIZE, "-5", 363, 7},  // the field is unsigned: nothing stored
        {P_TEXT_SIZE, "40000", 363, 7},
        {P_TEXT_HEIGHT, "x", 362, 7},
        {P_TEXT_HEIGHT, "-5", 362, 7},
        {P_TEXT_HEIGHT, "", 362, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ErrorLists lists;
        // The bad alignment "middle" still clears these bits, so the field ends as 0, which is
        // left.
        uint32_t flags = 0x400;
        std::string font;
        // Height and size start at 7, so an unchanged 7 shows that a bad number was not stored.
        uint16_t height = 7, size = 7, style = 0;
        EXPECT_FALSE(KSTextAttrs::parse(c.which, KSString(c.value), flags, font, height, size, style));
        EXPECT_TRUE(hascode(lists.eerror, c.code, *c.value ? c.value : nullptr));
        EXPECT_EQ(packed(c.which, flags, height, size, style), c.packed);
    }
}

TEST(TextAttrs, OtherPropertiesAreLeftAlone) {
    ErrorLists lists;
    uint32_t flags = 0x200;
    std::string font = "x";
    uint16_t height = 1, size = 2, style = 3;
    // A property the parser does not handle counts as success, and its value is not even examined.
    EXPECT_TRUE(KSTextAttrs::parse(P_TEXT_SHIFT, KSString("bad"), flags, font, height, size, style));
    EXPECT_EQ(flags, 0x200u);
    EXPECT_EQ(style, 3);
    KSExecContext ep;
    // Filled in beforehand so that the check can tell an untouched context from one that was
    // emptied.
    ep.copysvalue(KSString("kept"));
    KSTextAttrs::unparse(P_TEXT_SHIFT, ep, flags, font, height, size, style);
    EXPECT_EQ(ep.gettext().str(), "kept");
}

// Sorted in byte order: capitals before small letters, a prefix before the
// longer names.
const KSNameRow rows[] = {{"Aring", 197}, {"a", 41},   {"address", 3}, {"b", 25},
                          {"big", 20},    {"body", 2}, {"br", 13},     {"zz", 99}};

TEST(TextAttrs, LookupFindsEveryRowAndNothingBetween) {
    const uint32_t n = sizeof rows / sizeof rows[0];
    // Searching the first 1 to 8 rows covers odd and even table sizes, with each row in turn at
    // the end of the table.
    for (uint32_t count = 1; count <= n; count++)
        for (uint32_t i = 0; i < count; i++) {
            uint16_t id = 0;
            EXPECT_TRUE(kslookupname(rows, count, KSString(rows[i].name), id)) << rows[i].name << " of " << count;
            EXPECT_EQ(id, rows[i].id);
        }
    // The misses fall before the first row ("" and "A"), between rows, and after the last ("zzz"
    // and "{"). "aring" differs from a row only in case, and "Aringx" and "addresses" go on past a
    // whole name.
    for (const char* miss : {"", "A", "aring", "Aringx", "ab", "addresses", "bi", "bz", "c", "zzz", "{"}) {
        // The 7 must survive, since a miss may not write the id.
        uint16_t id = 7;
        EXPECT_FALSE(kslookupname(rows, n, KSString(miss), id)) << miss;
        EXPECT_EQ(id, 7) << miss;
    }
    uint16_t id = 0;
    EXPECT_FALSE(kslookupname(rows, 0, KSString("a"), id));
}

TEST(TextAttrs, MergeStyleReplacesAddsAndClears) {
    KSColor red;
    red.red = 0xFFFF;
    KSImportStyle into;
    into.face = "Times";
    into.facelength = 5;
    into.size = 12;
    into.style = 0x1100;
    into.shift = 4;
    into.charset = 0;

    KSImportStyle none;  // nothing set: nothing changes
    // Each merge works on a fresh copy of into, so one case cannot influence the next.
    KSImportStyle a = into;
    ksmergestyle(none, a, false);
    EXPECT_STREQ(a.face, "Times");
    EXPECT_EQ(a.size, 12);
    EXPECT_EQ(a.style, 0x1100);
    EXPECT_EQ(a.charset, 0);
    EXPECT_FALSE(a.hastextcolor);

    KSImportStyle from;
    from.face = "Courier New";
    // The length covers only the first word of the face, so the merged face has to be read with
    // its length and not up to the NUL.
    from.facelength = 7;
    from.size = 18;
    from.style = 0x2100;
    from.shift = -4;
    from.charset = 2;
    from.textcolor = red;
    from.hastextcolor = true;
    KSImportStyle b = into;
    ksmergestyle(from, b, false);
    EXPECT_EQ(std::string(b.face, b.facelength), "Courier");
    EXPECT_EQ(b.size, 18);
    // The styles are joined bit by bit: 0x1100 with 0x2100 gives 0x3100.
    EXPECT_EQ(b.style, 0x3100);
    // The bit of 4 is already set in -4, so joining the two gives -4 and not their sum 0.
    EXPECT_EQ(b.shift, -4);  // or-ed in
    EXPECT_EQ(b.charset, 2);
    EXPECT_TRUE(b.hastextcolor);
    EXPECT_EQ(b.textcolor.red, 0xFFFF);
    EXPECT_FALSE(b.hasbackcolor);

    // With clear the style bits go; a charset of 128 or more is no charset.
    from.charset = 200;
    KSImportStyle c = into;
    ksmergestyle(from, c, true);
    // Taking the bits of 0x2100 away from 0x1100 leaves 0x1000; the bit 0x2000 was not set and is
    // not added.
    EXPECT_EQ(c.style, 0x1000);
    EXPECT_EQ(c.charset, 0);
}

}  // namespace

/*
 * Pins down the sorted word tables that turn script words into token types and ids, and the table
 * of named constants. The tests check row counts, the order that the binary search depends on,
 * chosen lookups and misses, the set of ids in use, and the listings built from the tables.
 * Lookups are byte for byte, so callers must pass words already in lower case. The expected
 * numbers are written out by hand: adding, removing or renaming a word means changing them in
 * several tests here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "script/keywords.h"

namespace {

// Counts line feeds plus one, with zero for an empty text. A listing that ended in a line feed
// would therefore count one line too many and fail its test.
uint32_t countlines(const std::string& s) {
    if (s.empty()) return 0;
    uint32_t n = 1;
    for (char c : s)
        n += c == '\n';
    return n;
}

// Counts rows, that is spellings; words that share an id are counted separately.
uint32_t countrows(KSTableKind kind, uint32_t type) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < KStokentables[kind].count; ++i)
        n += KStokentables[kind].rows[i].type == type;
    return n;
}

TEST(KeywordTables, RowCounts) {
    // Indexed by table kind, so the numbers must stand in the order of the KT_ values. A kind
    // added without a number here gets zero from the initialiser and fails if its table has rows.
    const uint16_t expected[KT_COUNT] = {
        6,   // KT_ACCEPT
        7,   // KT_APPLEEVENT
        22,  // KT_DIALOG
        139, // KT_COMMAND
        14,  // KT_CONVERT
        9,   // KT_CIPHER
        7,   // KT_EXIT
        24,  // KT_EXPORT
        988, // KT_FACTOR
        7,   // KT_FIND
        6,   // KT_FLIP
        9,   // KT_GO
        9,   // KT_HANDLER
        2,   // KT_INSERT
        10,  // KT_LOCK
        6,   // KT_MARK
        11,  // KT_OPEN_MODE
        2,   // KT_MOVE
        13,  // KT_OPEN
        14,  // KT_PLAY
        5,   // KT_RECORD
        7,   // KT_REPEAT
        15,  // KT_RESET
        22,  // KT_SHOW
        13,  // KT_SORT
        2,   // KT_SSL
        9,   // KT_START
        6,   // KT_MESSAGE_WORD
        5,   // KT_THERE
        32,  // KT_TOOL
        34,  // KT_UNIT
        12,  // KT_VALUE_TYPE
        43,  // KT_VISUAL
    };
    for (uint32_t k = 0; k < KT_COUNT; ++k)
        EXPECT_EQ(KStokentables[k].count, expected[k]) << "kind " << k;

    // Compares addresses: the entries must refer to these very tables, not to copies of them.
    EXPECT_EQ(KStokentables[KT_COMMAND].rows, KScommandtable);
    EXPECT_EQ(KStokentables[KT_FACTOR].rows, KSfactortable);
    // The other 7 of the 139 rows carry other types, such as TT_ELSE and TT_FINALLY, which belong
    // to control structures.
    EXPECT_EQ(countrows(KT_COMMAND, TT_COMMAND), 132u);
    const std::pair<uint32_t, uint32_t> factortypes[] = {
        {TT_THE, 1},   {TT_CHUNK, 64}, {TT_FUNCTION, 259}, {TT_UNOP, 4},       {TT_BINOP, 23},
        {TT_MINUS, 2}, {TT_LPAREN, 1}, {TT_RPAREN, 1},     {TT_PROPERTY, 584}, {TT_PREP, 8},
        {TT_OF, 2},    {TT_IN, 1},     {TT_TO, 3},         {TT_FROM, 1},       {TT_CLASS, 34},
    };
    // The listed counts add up to 988, the size of the table. A row with a type not listed above
    // would leave the sum short.
    uint32_t total = 0;
    for (auto [type, n] : factortypes) {
        EXPECT_EQ(countrows(KT_FACTOR, type), n) << "type " << type;
        total += n;
    }
    EXPECT_EQ(total, KStokentables[KT_FACTOR].count); // no row of another type
    EXPECT_EQ(countrows(KT_VISUAL, TT_VISUAL), 43u);
}

// Strictly rising byte order: sorted for the binary search, and no name twice.
TEST(KeywordTables, SortedUniqueAndFindable) {
    for (uint32_t k = 0; k < KT_COUNT; ++k) {
        const KSTokenTable& t = KStokentables[k];
        for (uint32_t i = 0; i < t.count; ++i) {
            const char* name = t.rows[i].name;
            ASSERT_NE(name[0], '\0') << "kind " << k;
            for (const char* p = name; *p; ++p)
                EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << name;
            if (i > 0) {
                EXPECT_LT(std::strcmp(t.rows[i - 1].name, name), 0) << "kind " << k << " " << name;
            }
            // The lookup must return the row itself, which would also expose a search that misses
            // the first or last row of a table.
            EXPECT_EQ(kslookuptoken(KSTableKind(k), name), &t.rows[i]) << name;
        }
    }
    // The three operator signs above 0x7F sort after every word.
    const KSTokenTable& f = KStokentables[KT_FACTOR];
    // These signs come last because strcmp compares bytes as unsigned values. An ordering by
    // signed char would put them before the letters and break the search for them.
    EXPECT_STREQ(f.rows[f.count - 3].name, "\xAD");
    EXPECT_STREQ(f.rows[f.count - 2].name, "\xB2");
    EXPECT_STREQ(f.rows[f.count - 1].name, "\xB3");
}

TEST(KeywordTables, LookupMisses) {
    // The empty name lies before the first row and \xFF after the last one, so both ends of the
    // search are tried. "Then" has a capital, and no table name contains one.
    for (const char* name : {"", "a", "zzzz", "scr", "screenrectss", "\xFF", "Then"})
        EXPECT_EQ(kslookuptoken(KT_COMMAND, name), nullptr) << name;
    // KT_COUNT is one past the last table, so the lookup has to refuse it before using it as an
    // index.
    EXPECT_EQ(kslookuptoken(KT_COUNT, "the"), nullptr);
    EXPECT_EQ(kslookuptoken(KT_FACTOR, "=<"), nullptr);
    EXPECT_EQ(kslookuptoken(KT_FACTOR, "scriptlimits"), nullptr); // id 170 has no word
}

TEST(KeywordTables, SampleIds) {
    struct Case {
        KSTableKind kind;
        const char* name;
        uint32_t type, which;
    };
    // Different words may share an id, as new and create share 19. The same word may also mean
    // different things by table: on is command 99 in KT_COMMAND but a TT_OF word in KT_FACTOR, so
    // a lookup needs the right kind as well as the name.
    const Case cases[] = {
        {KT_COMMAND, "on", TT_COMMAND, 99},
        {KT_COMMAND, "new", TT_COMMAND, 19},
        {KT_COMMAND, "create", TT_COMMAND, 19},
        {KT_COMMAND, "type", TT_COMMAND, 116},
        {KT_COMMAND, "dehilite", TT_COMMAND, 120},
        {KT_COMMAND, "write", TT_COMMAND, 127},
        {KT_COMMAND, "else", TT_ELSE, 0},
        {KT_COMMAND, "finally", TT_FINALLY, 0},
        {KT_FACTOR, "the", TT_THE, 0},
        {KT_FACTOR, "this", TT_CHUNK, CT_THIS},
        {KT_FACTOR, "menuitem", TT_CHUNK, CT_LINE},
        {KT_FACTOR, "character", TT_CHUNK, CT_CHARACTER},
        {KT_FACTOR, "marked", TT_CLASS, CT_MARKED},
        {KT_FACTOR, "layers", TT_CLASS, CT_LAYER},
        {KT_FACTOR, "abs", TT_FUNCTION, 1},
        {KT_FACTOR, "ksencrypt", TT_FUNCTION, 53},
        {KT_FACTOR, "screenrects", TT_FUNCTION, 167},
        {KT_FACTOR, "selobjs", TT_FUNCTION, 179},
        {KT_FACTOR, "deleteregistry", TT_FUNCTION, 232},
        {KT_FACTOR, "short", TT_PROPERTY, 1},
        {KT_FACTOR, "hilited", TT_PROPERTY, 397},
        {KT_FACTOR, "wntruntimebehaviour", TT_PROPERTY, 508},
        {KT_FACTOR, "no", TT_UNOP, O_NOT},
        {KT_FACTOR, "\xB2", TT_BINOP, O_LE},
        {KT_FACTOR, "<>", TT_BINOP, O_NE},
        {KT_FACTOR, "\xAD", TT_BINOP, O_NE},
        {KT_FACTOR, "&&", TT_BINOP, O_CONCAT_SPACE},
        {KT_FACTOR, "-", TT_MINUS, O_MINUS},
        {KT_FACTOR, "(", TT_LPAREN, O_GROUPING},
        {KT_FACTOR, ")", TT_RPAREN, O_RPAREN},
        {KT_FACTOR, "onto", TT_PREP, PT_INTO},
        {KT_FACTOR, "on", TT_OF, PT_ON},
        {KT_FACTOR, "rel", TT_TO, PT_RELATIVE},
        {KT_FACTOR, "from", TT_FROM, PT_FROM},
        {KT_MESSAGE_WORD, "without", TT_PREP, PT_WITHOUT},
        {KT_HANDLER, "var", TT_VARIABLE, 55},
        {KT_HANDLER, "setprop", TT_HANDLER, 4},
        {KT_TOOL, "tool", TT_END, 0},
        {KT_TOOL, "eye", TT_TOOL, 6},
        {KT_CONVERT, "system", TT_CHUNK, 2000},
        {KT_VALUE_TYPE, "rectangle", TT_UNDEFINED, 8},
        {KT_VISUAL, "slowly", TT_VISUAL, 31},
        {KT_VISUAL, "option", TT_VISUAL, 45},
        {KT_UNIT, "key", TT_UNDEFINED, 17},
        {KT_EXIT, "kestrune", TT_UNDEFINED, 1},
    };
    for (const Case& c : cases) {
        const KSToken* row = kslookuptoken(c.kind, c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->type, c.type) << c.name;
        EXPECT_EQ(row->which, c.which) << c.name;
    }
}

TEST(KeywordTables, FunctionAndPropertyIds) {
    // Sets keep one copy of an id, so the 259 function words shrink to 228 different functions.
    std::set<uint32_t> functions, properties;
    const KSTokenTable& f = KStokentables[KT_FACTOR];
    for (uint32_t i = 0; i < f.count; ++i) {
        if (f.rows[i].type == TT_FUNCTION) functions.insert(f.rows[i].which);
        if (f.rows[i].type == TT_PROPERTY) properties.insert(f.rows[i].which);
    }
    EXPECT_EQ(functions.size(), 228u);
    EXPECT_EQ(*functions.begin(), 1u);
    EXPECT_EQ(*functions.rbegin(), 232u);
    // These four are the gaps in the range: 232 numbers from 1 to 232 less 4 gives the 228 counted
    // above.
    for (uint32_t id : {94u, 95u, 170u, 229u})
        EXPECT_EQ(functions.count(id), 0u) << id;
    EXPECT_EQ(*properties.begin(), 1u);
    EXPECT_EQ(*properties.rbegin(), 508u);
    // Numbers without a word: 15 and 261, and the composed name/id/owner forms.
    for (uint32_t id : {15u, 261u, 172u, 173u, 174u, 176u, 178u, 305u, 307u, 308u, 309u})
        EXPECT_EQ(properties.count(id), 0u) << id;
}

TEST(KeywordTables, Listings) {
    // Lists the rows of type TT_COMMAND and leaves out the structural words of the same table,
    // hence 132 lines and not 139.
    std::string commands = kslistcommandnames();
    EXPECT_EQ(countlines(commands), 132u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(commands.rfind("accept\nadd\nanswer\n", 0), 0u);
    EXPECT_EQ(commands.find("then"), std::string::npos);
    EXPECT_NE(commands.find("\nwait\nwrite"), std::string::npos);
    EXPECT_EQ(commands.back(), 'e'); // no line feed after the last name

    std::string functions = kslistfactornames(TT_FUNCTION);
    EXPECT_EQ(countlines(functions), 259u);
    EXPECT_EQ(functions.rfind("abs\nacos\n", 0), 0u);
    EXPECT_EQ(countlines(kslistfactornames(TT_PROPERTY)), 584u);
    EXPECT_EQ(kslistfactornames(TT_THE), "the");
    // A type that has no rows in the factor table gives an empty text.
    EXPECT_EQ(kslistfactornames(TT_COMMAND), "");

    std::string constants = kslistconstants();
    EXPECT_EQ(countlines(constants), KS_CONSTANT_COUNT);
    EXPECT_EQ(constants.rfind("arrow\nbackslash\nbusy\n", 0), 0u);
    // Ten characters are the two last names and the line feed between them: 5 + 1 + 4.
    EXPECT_EQ(constants.substr(constants.size() - 10), "watch\nzero");
}

TEST(KeywordTables, Constants) {
    // Starts at 1 because each name is compared with the one before it. Strictly rising order also
    // rules out a doubled name.
    for (uint32_t i = 1; i < KS_CONSTANT_COUNT; ++i)
        EXPECT_LT(std::strcmp(KSconstants[i - 1].name, KSconstants[i].name), 0)
            << KSconstants[i].name;
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> number;  // none: text only
    };
    // A constant can have a text and a number that differ: comma is the text "," and the number
    // 44, its character code. Those marked nullopt have no number at all.
    const Case cases[] = {
        {"null", std::string(1, '\0'), std::nullopt},
        {"empty", "", std::nullopt},
        {"crlf", "\r\n", std::nullopt},
        {"eof", "\x04", std::nullopt},
        {"quote", "\"", std::nullopt},
        {"backslash", "\\", std::nullopt},
        {"comma", ",", 44},
        {"slash", "/", 47},
        {"scrollbarfactor", "65535", 65535},
        {"pi", "3.14159265358979323846", 3.141592653589793},
        {"zero", "0", 0},
    };
    for (const Case& c : cases) {
        const KSConstant* k = ksfindconstant(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        // The text is built from pointer and length, since null is a single zero byte. Reading up
        // to a terminator would make it look the same as empty.
        EXPECT_EQ(std::string(k->text, k->length), c.text) << c.name;
        EXPECT_EQ(k->hasnumber, c.number.has_value()) << c.name;
        if (c.number) {
            EXPECT_EQ(k->number, *c.number) << c.name;
        }
    }
    EXPECT_EQ(ksfindconstant("Quote"), nullptr); // callers pass the lower-cased word
    EXPECT_EQ(ksfindconstant("nothing"), nullptr);
    EXPECT_EQ(ksfindconstant(nullptr), nullptr);
}

} // namespace

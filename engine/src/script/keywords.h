// Keyword tables and built-in constants: the vocabulary of the script language.
//
// Each of the 33 tables is a run of KSToken rows sorted by the byte values of
// their names, searched by the script reader with a binary search. The rows
// live in keywordtables.cpp, generated from tools/keywords.txt by
// tools/genkeywords.py. The ids are shared with the statement, function and
// operator factories and with every parse that tests for a keyword, so they
// are fixed parts of the language; keywordids.h, generated from the same
// file, names the command, function and property ids.
#pragma once

#include <cstdint>
#include <string>

#include "keywordids.h"

// Token type of a keyword row.
enum KSTokenType : uint32_t {
    TT_UNDEFINED = 0, // rows of tables that carry only an id
    TT_HANDLER = 3,
    TT_COMMAND = 4,
    TT_CASE = 5,
    TT_CATCH = 6,
    TT_DEFAULT = 7,
    TT_THEN = 8,
    TT_ELSE = 9,
    TT_END = 10,
    TT_THE = 12,
    TT_CHUNK = 13,
    TT_FINALLY = 14,
    TT_FUNCTION = 15,
    TT_TOOL = 16,
    TT_UNOP = 17,
    TT_BINOP = 18,
    TT_MINUS = 19, // a sign that is binary or unary
    TT_LPAREN = 20,
    TT_RPAREN = 21,
    TT_PROPERTY = 22,
    TT_PREP = 23,
    TT_OF = 24,
    TT_IN = 25,
    TT_TO = 26,
    TT_FROM = 27,
    TT_CLASS = 28,    // a plural chunk or object word
    TT_VARIABLE = 29, // a declaration word
    TT_VISUAL = 30,   // an effect word of the visual command
};

// The keyword tables, indexing KStokentables.
enum KSTableKind : uint32_t {
    KT_ACCEPT = 0,
    KT_APPLEEVENT = 1,
    KT_DIALOG = 2,
    KT_COMMAND = 3,
    KT_CONVERT = 4,
    KT_CIPHER = 5,
    KT_EXIT = 6,
    KT_EXPORT = 7,
    KT_FACTOR = 8,
    KT_FIND = 9,
    KT_FLIP = 10,
    KT_GO = 11,
    KT_HANDLER = 12,
    KT_INSERT = 13,
    KT_LOCK = 14,
    KT_MARK = 15,
    KT_OPEN_MODE = 16,
    KT_MOVE = 17,
    KT_OPEN = 18,
    KT_PLAY = 19,
    KT_RECORD = 20,
    KT_REPEAT = 21,
    KT_RESET = 22,
    KT_SHOW = 23,
    KT_SORT = 24,
    KT_SSL = 25,
    KT_START = 26,
    KT_MESSAGE_WORD = 27,
    KT_THERE = 28,
    KT_TOOL = 29,
    KT_UNIT = 30,
    KT_VALUE_TYPE = 31,
    KT_VISUAL = 32,
    KT_COUNT = 33,
};

// One keyword row: the lower-case, NUL-terminated name, its token type and id.
struct KSToken {
    const char* name;
    uint32_t type;
    uint32_t which;
};

struct KSTokenTable {
    const KSToken* rows;
    uint16_t count;
};

extern const KSTokenTable KStokentables[KT_COUNT];
extern const KSToken KScommandtable[]; // the rows of KT_COMMAND
extern const KSToken KSfactortable[];  // the rows of KT_FACTOR

// One built-in named constant: its text, and its number when it has one.
struct KSConstant {
    const char* name;
    const char* text; // length bytes; "null" is one NUL byte
    uint32_t length;
    double number;
    bool hasnumber;
};

constexpr uint32_t KS_CONSTANT_COUNT = 48;
extern const KSConstant KSconstants[KS_CONSTANT_COUNT];

// Binary search of a lower-case name; null when it is not there.
const KSToken* kslookuptoken(KSTableKind kind, const char* name);
const KSConstant* ksfindconstant(const char* name);

// Listings, one name per line in table order (the values of the
// "constantnames", "commandnames", "functionnames" and "propertynames"
// functions).
std::string kslistconstants();
std::string kslistcommandnames(); // type TT_COMMAND rows of KScommandtable
std::string kslistfactornames(uint32_t type);

// Operator ids: the ids of the operator rows (types TT_UNOP to TT_RPAREN) of
// KSfactortable, as the operator factory takes them.
enum KSOperatorId : uint32_t {
    O_RPAREN = 0,
    O_GROUPING = 1, // "("
    O_NOT = 2,      // "not", "no"
    O_BITNOT = 3,
    O_POW = 4,   // "^"
    O_THERE = 5, // "there is"
    O_TIMES = 6,
    O_OVER = 7, // "/"
    O_DIV = 8,
    O_MOD = 9,
    O_PLUS = 10,
    O_MINUS = 11,
    O_CONCAT = 12,       // "&"
    O_CONCAT_SPACE = 13, // "&&"
    O_LT = 14,
    O_LE = 15,
    O_GE = 16,
    O_GT = 17,
    O_CONTAINS = 18,
    O_NE = 19,
    O_EQ = 20,
    O_IS = 21,
    O_AND_BITS = 22,
    O_XOR_BITS = 23,
    O_OR_BITS = 24,
    O_AND = 25,
    O_OR = 26,
};

// Ids of the TT_CHUNK and TT_CLASS rows: ordinals and special targets, object
// types and text levels. The same numbers serve as the kinds of a chunk part
// (an ordinal, or CT_ID, CT_EXPRESSION, CT_RANGE).
enum KSChunkType : uint32_t {
    CT_RECENT = 8,
    CT_THIS = 9, // "this", "current"
    CT_FIRST = 10,
    CT_SECOND = 11,
    CT_THIRD = 12,
    CT_FOURTH = 13,
    CT_FIFTH = 14,
    CT_SIXTH = 15,
    CT_SEVENTH = 16,
    CT_EIGHTH = 17,
    CT_NINTH = 18,
    CT_TENTH = 19,
    CT_LAST = 20,
    CT_NEXT = 21,
    CT_PREV = 22,
    CT_MIDDLE = 23,
    CT_ANY = 24,
    CT_ID = 26,         // a part selected by id
    CT_EXPRESSION = 27, // a part selected by number or name
    CT_RANGE = 28,      // a part written with "to"
    CT_URL = 29,
    CT_URL_HEADER = 30,
    CT_ALIAS = 31,
    CT_DOCUMENT = 32,
    CT_STACK = 40,
    CT_AUDIO_CLIP = 41,
    CT_VIDEO_CLIP = 42,
    CT_BACKGROUND = 43,
    CT_CARD = 44,
    CT_MARKED = 45, // plural "marked" only
    CT_GROUP = 46,
    CT_LAYER = 47, // any control: "control", "part"
    CT_BUTTON = 48,
    CT_MENU = 49,
    CT_SCROLLBAR = 50,
    CT_PLAYER = 51,
    CT_IMAGE = 52,
    CT_GRAPHIC = 53,
    CT_EPS = 54,
    CT_MAGNIFIER = 55,
    CT_COLOR_PALETTE = 56,
    CT_FIELD = 57,
    CT_LINE = 58,
    CT_ITEM = 59,
    CT_WORD = 60,
    CT_TOKEN = 61,
    CT_CHARACTER = 62,
};

// Preposition ids, one numbering over the TT_PREP, TT_OF, TT_IN, TT_TO and
// TT_FROM rows and "without" of KT_MESSAGE_WORD.
enum KSPreposition : uint32_t {
    PT_AFTER = 1,
    PT_AS = 2,
    PT_AT = 3,
    PT_BEFORE = 4,
    PT_FROM = 5,
    PT_IN = 6,
    PT_INTO = 7, // "into", "onto"
    PT_OF = 8,
    PT_ON = 9,
    PT_RELATIVE = 10, // "rel", "relative"
    PT_TO = 11,
    PT_WITHOUT = 12,
    PT_BY = 13,
    PT_ALIGNED = 14,
};

// The script reader: turns script text into tokens for every parse of the
// engine (handler lists, handlers, statements, expressions, chunks and
// properties).
//
// Each byte is classified by one look-up in KScharclasses. The reader skips
// blanks, comments and continued lines, hands out one token at a time with
// its line and column, can step back one token (twice in a row steps back
// two), and looks the current word up in the keyword tables. Script text is
// 8-bit Mac Roman: the three comparison signs above 0x7F are operator bytes.
//
// A reader over caller-owned text never reads past the text's length, so a
// counted string needs no terminator; a NUL byte inside the text also ends it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "error.h"
#include "keywords.h"
#include "kstring.h"

class KSObject;
class KSHandlerlist;
class KSHandler;
class KSExpression;

// The class of a byte. No byte has class 0.
enum KSCharClass : uint32_t {
    CC_EOF = 1,           // 0x00
    CC_EOL = 2,           // line feed; a carriage return is white space
    CC_SPACE = 3,         // tab, carriage return, space, 0xCA (non-breaking space)
    CC_COMMENT = 4,       // "#"
    CC_OPERATOR = 5,      // ! % & * + / : < = > ^ ~ | and 0xAD 0xB2 0xB3
    CC_MINUS = 6,         // "-"
    CC_NUMBER = 7,        // digits and "."
    CC_LPAREN = 8,        // "("
    CC_RPAREN = 9,        // ")"
    CC_LBRACK = 10,       // "[" "{"
    CC_RBRACK = 11,       // "]" "}"
    CC_COMMA = 12,        // ","
    CC_SEMICOLON = 13,    // ";" ends a statement like a line feed
    CC_WORD = 14,         // every other byte
    CC_CONTINUATION = 15, // "\" and the not sign (0xAC, 0xC2)
    CC_QUOTE = 16,        // the double quote
};

inline constexpr std::array<KSCharClass, 256> KScharclasses = [] {
    std::array<KSCharClass, 256> t{};
    auto set = [&t](const char* bytes, KSCharClass c) {
        for (; *bytes; ++bytes)
            t[(unsigned char)*bytes] = c;
    };
    for (auto& c : t)
        c = CC_WORD;
    t[0x00] = CC_EOF;
    set("\n", CC_EOL);
    set("\t\r \xCA", CC_SPACE);
    set("#", CC_COMMENT);
    set("!%&*+/:<=>^~|\xAD\xB2\xB3", CC_OPERATOR);
    set("-", CC_MINUS);
    set("0123456789.", CC_NUMBER);
    set("(", CC_LPAREN);
    set(")", CC_RPAREN);
    set("[{", CC_LBRACK);
    set("]}", CC_RBRACK);
    set(",", CC_COMMA);
    set(";", CC_SEMICOLON);
    set("\\\xAC\xC2", CC_CONTINUATION);
    set("\"", CC_QUOTE);
    return t;
}();

// Result of the reader operations (and of the parse operations built on it).
enum KSReaderStatus : uint32_t {
    PS_ERROR = 0,    // an error was added to the parse-error list
    PS_NORMAL = 1,   // a token was read, or a match found
    PS_EOL = 2,      // end of line or ";"
    PS_EOF = 3,      // end of the text
    PS_NO_MATCH = 4, // not in the table (skiptoken: the token was put back)
    PS_BREAK = 5,    // an operator has already read its whole operand
};

// A saved reader position, to return to after a trial parse.
struct KSReaderPosition {
    const char* current;
    const char* tokenstart;
    const char* prevstart;
    KSString token;
    uint32_t line;
    uint32_t column;
    KSCharClass tokenclass;
};

class KSScriptReader {
  public:
    // Over text that the caller keeps alive for as long as anything parsed
    // from it; line and column start at 1.
    KSScriptReader(KSString script, KSObject* object, KSHandlerlist* hlist);
    // Over a private copy of the text; line and column start at 0.
    explicit KSScriptReader(KSString text);
    // A look-ahead reader: the position, token, line, column and escapes flag
    // of another reader, which must outlive it. It owns no text and gets its
    // own token buffer when it first needs one.
    explicit KSScriptReader(const KSScriptReader& other);
    KSScriptReader& operator=(const KSScriptReader&) = delete;
    ~KSScriptReader() = default;

    // Reads the next token. On PS_NORMAL, type is the class of its first
    // byte. Also PS_EOL, PS_EOF, or PS_ERROR after PE_BLOCK_COMMENT or
    // PE_QUOTE.
    KSReaderStatus next(KSCharClass& type);
    // Skips blanks, comments and continued lines: PS_NORMAL before a token,
    // PS_EOL on a line feed or ";", PS_EOF, or PS_ERROR on an unclosed block
    // comment (position, line and column left where it began).
    KSReaderStatus skipspace();
    // Moves past the next line feed, or the next ";" outside a quoted
    // literal: PS_NORMAL, or PS_EOF at the end of the text.
    KSReaderStatus skipline();
    // next, stepping over line ends while it gives PS_EOL.
    KSReaderStatus skipeol(KSCharClass& type);
    // The current word or operator in a keyword table: PS_NORMAL and the row,
    // or PS_NO_MATCH (always for an empty token).
    KSReaderStatus lookup(KSTableKind kind, const KSToken*& row) const;
    // Reads a token and consumes it when it is a word, operator, sign or
    // parenthesis found in the table with that type and, unless which is 0,
    // that id; else backs up and gives PS_NO_MATCH. Other statuses of next
    // are passed on.
    KSReaderStatus skiptoken(KSTableKind kind, KSTokenType type, uint32_t which = 0);
    // Steps back one token; the token becomes empty.
    void backup();
    // Consumes the next token when it is the given lower-case word.
    bool skipword(const char* word);
    // The current word among the built-in constants, or null.
    const KSConstant* findconstant() const;
    // The current word as a constant: the handler's constants, its script's,
    // then the built-in ones. PS_NORMAL and a new expression, or PS_NO_MATCH.
    KSReaderStatus lookupconstant(KSExpression** e);

    KSReaderPosition getposition() const {
        return {current, tokenstart, prevstart, token, line, column, tokenclass};
    }
    void setposition(const KSReaderPosition& p) {
        current = p.current;
        tokenstart = p.tokenstart;
        prevstart = p.prevstart;
        token = p.token;
        line = p.line;
        column = p.column;
        tokenclass = p.tokenclass;
    }
    void setline(uint32_t l) { line = l; }

    KSObject* getobject() const { return object; }
    KSHandlerlist* gethandlerlist() const { return hlist; }
    KSHandler* gethandler() const { return handler; }
    void sethandler(KSHandler* h) { handler = h; }
    bool getescapes() const { return escapes; }
    void setescapes(bool on) { escapes = on; }
    // A reader of an object reference held in a value, with no handler
    // around it, reads an unquoted name as itself (stack foo).
    bool getliteralnames() const { return literalnames; }
    void setliteralnames(bool on) { literalnames = on; }

    uint32_t getline() const { return line; }
    // The column a parse records: the reader's column less the distance from
    // the previous token's start to the current position, at least 1.
    uint32_t getcolumn() const;
    // The current token as written (a quoted literal without its quotes).
    KSString gettoken() const { return token; }
    // The lower-cased copy of the last word, operator or one-byte token;
    // numbers and quoted literals leave it unchanged.
    const char* gettokenbuffer() const { return tokenbuffer ? tokenbuffer.get() : ""; }
    KSCharClass gettokenclass() const { return tokenclass; }

  private:
    // The class of the byte at p; the end of the text reads as CC_EOF.
    KSCharClass classat(const char* p) const {
        return p < end ? KScharclasses[(unsigned char)*p] : CC_EOF;
    }
    KSReaderStatus skipcomment();
    // Makes room for n bytes and a NUL in the token buffer.
    void reserve(size_t n);

    std::unique_ptr<char[]> scriptcopy; // the text, when the reader owns it
    KSObject* object = nullptr;
    KSHandlerlist* hlist = nullptr;
    KSHandler* handler = nullptr;
    const char* end = nullptr; // one past the last byte of the text
    const char* current = nullptr;
    const char* tokenstart = nullptr;
    const char* prevstart = nullptr;
    std::unique_ptr<char[]> tokenbuffer;
    KSString token;
    size_t buffersize = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    KSCharClass tokenclass = CC_EOF;
    bool escapes = false;
    bool literalnames = false;
};

// Adds a parse error at the reader's position; the failing parse returns it.
inline KSReaderStatus ksparseerror(KSScriptReader& sp, uint16_t code) {
    KSperror->addsp(code, sp);
    return PS_ERROR;
}

// The execution context: the value carrier of every eval and exec, with the
// settings a script can change for its own run and the scope names resolve in.
#pragma once

#include <cstdint>
#include <string>

#include "kstring.h"
#include "value.h"

class KSObject;
class KSHandlerlist;
class KSHandler;

// Results of exec, eval, handle and message delivery.
enum KSExecStatus : uint32_t {
    ES_ERROR = 0,
    ES_NORMAL = 1,
    ES_NEXT_REPEAT = 2,
    ES_EXIT_REPEAT = 3,
    ES_EXIT_HANDLER = 4,
    ES_EXIT_SWITCH = 5,
    ES_EXIT_ALL = 6,
    ES_PASS = 7,
    ES_PASS_ALL = 8,
    ES_NOT_HANDLED = 9,
    ES_NOT_FOUND = 10,
};

// Separators of KSExecContext::concat: fixed characters, not the delimiters.
enum KSConcatSeparator : uint8_t { EC_NONE = 0, EC_SPACE = 1, EC_COMMA = 2, EC_NULL = 3, EC_RETURN = 4 };

class KSExecContext {
public:
    KSObject* object = nullptr;          // "me"
    KSHandlerlist* handlerlist = nullptr;
    KSHandler* handler = nullptr;
    KSValue value;                       // text, number, format and array of the value
    uint16_t nfwidth = 8;
    uint16_t nftrailing = 6;
    uint16_t nfforced = 0;
    uint16_t centurycutoff = 35;
    uint32_t line = 0;
    bool convertoctals = false;
    bool casesensitive = false;
    bool wholematches = false;
    bool usesystemdate = false;
    bool useunicode = false;
    char itemdelimiter = ',';
    char columndelimiter = '\t';
    char linedelimiter = '\n';

    KSExecContext() = default;
    KSExecContext(KSObject* o, KSHandlerlist* hl, KSHandler* h) : object(o), handlerlist(hl), handler(h) {}
    // A derived context shares the other's settings, scope and current value.
    KSExecContext(const KSExecContext&) = default;
    KSExecContext& operator=(const KSExecContext&) = default;

    uint8_t format() const { return value.format(); }

    // ---- storing a value ----
    void clear() { value.setempty(); }
    void setarray(KSArray* a) { value.setarray(a); }
    void copysvalue(KSString s) { value.settext(s); }
    void setstaticcstring(const char* s) { value.setstatic(KSString(s)); }
    void setstatic(KSString s) { value.setstatic(s); }
    void setboolean(bool b) { value.setstatic(b ? KStruestring : KSfalsestring); }
    void setnumber(double n) { value.setnumber(n); }  // number only (format 2)
    void setint(int32_t i);
    void setuint(uint32_t u);
    void setnvalue(double n, uint16_t width, uint16_t trailing, uint16_t forced);
    void setvalue(const KSValue& v) { value = v; }
    void setvalue(KSValue&& v) { value = std::move(v); }

    // ---- reading a value ----
    // Gives a number-only value its text under the numberFormat (format 3).
    // Every number has a text, the largest finite one included: true.
    bool num2str();
    // Gives a text value its number; false when the text is not a number.
    bool str2num() { return value.hasnumber() || str2numslow(); }
    // The text, formatting a number-only value first; empty for nothing and arrays.
    KSString gettext();
    std::string getstring() { return gettext().str(); }
    // Getters push 622 and the caller's code (with the text as token) on failure.
    bool getint4(int32_t& out, uint32_t line, uint32_t column, uint16_t code);
    bool getuint4(uint32_t& out, uint32_t line, uint32_t column, uint16_t code);
    bool getuint2(uint16_t& out, uint32_t line, uint32_t column, uint16_t code);
    // As getuint2 for a number that must be an unsigned 16-bit value once
    // rounded: any other (-1, 65536, "inf") adds the caller's code with the
    // text as token instead of wrapping.
    bool getuint2within(uint16_t& out, uint32_t line, uint32_t column, uint16_t code);
    // A whole number from lo to hi, rounded half away from zero: a text
    // that is no number adds 622 and the code; a number outside adds the
    // code with the value as token. Nothing wraps or clamps.
    bool getwithin(int64_t& out, int64_t lo, int64_t hi, uint32_t line, uint32_t column, uint16_t code);
    bool getreal8(double& out, uint32_t line, uint32_t column, uint16_t code);
    bool getboolean(bool& out, uint32_t line, uint32_t column, uint16_t code);
    // A new NUL-terminated copy of the text; the caller owns it (delete[]).
    char* clonetext();
    // Formats a number under this context's numberFormat.
    void formatnumber(std::string& out, double n) const { formatnumberinto(out, n); }
    KSValue numbertext(double n) const;
    // The text numbertext would give, written into buf (NUMBER_ROOM bytes)
    // instead of a new buffer. False when the text needs more room (a wide
    // numberFormat).
    static constexpr uint32_t NUMBER_ROOM = 64;
    bool numberinto(char* buf, double n, KSString& out) const;

    // ---- changing the text ----
    void substring(uint32_t start, uint32_t end);
    void tail(uint32_t n);
    void insertfill(uint32_t position, char c, uint32_t n);
    // The growing ones leave the text as it was when it would pass the text
    // limit: appendfill then gives UINT32_MAX, concat false.
    uint32_t appendfill(char c, uint32_t n);
    bool concat(KSString s, uint8_t separator, bool first);
    bool concatint(uint32_t n, uint8_t separator, bool first);
    void replace(KSString s, uint32_t start, uint32_t end);
    // The text in small or capital letters, by the case pairs of the
    // engine's set (kslowerchar, ksupperchar).
    void lower();
    void upper();
    void lftocr();
    void crtolf();

    // ---- settings ----
    bool setitemdel(uint32_t line, uint32_t column) { return setdelimiter(itemdelimiter, line, column); }
    bool setcolumndel(uint32_t line, uint32_t column) { return setdelimiter(columndelimiter, line, column); }
    bool setlinedel(uint32_t line, uint32_t column) { return setdelimiter(linedelimiter, line, column); }
    void setnumberformat();

private:
    bool str2numslow();
    void formatnumberinto(std::string& out, double n) const;
    bool setdelimiter(char& which, uint32_t line, uint32_t column);
    bool failnumber(uint32_t line, uint32_t column, uint16_t code);
};

// Evaluation helpers shared by answer and ask: evaluate up to three optional
// expressions into new NUL-terminated strings.

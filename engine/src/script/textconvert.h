// Text conversions shared by the interpreter, the object model and the
// built-in functions: Base64 and URL encoding, reading and writing URLs,
// character-set numbers and names, UTF-8 / UTF-16 and the 8-bit sets, case,
// search, path clean-up, line splitting, chunk offsets, object-name matching
// and the choice of the current tool.
//
// UTF-16 text is held in host byte order in 8-bit buffers; every length and
// buffer size of the conversions below counts bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "keywordids.h"
#include "kstring.h"

class KSExecContext;

// ---- Base64 and URL encoding (the context's value, in place) ----------------

// The value becomes its Base64 form: 72 characters a line, each line
// (a final full one too) ended by a line feed.
void ksbase64encode(KSExecContext& ctxt);
// The value becomes the decoded bytes. Characters outside the alphabet are
// skipped; an "=", a NUL or the end completes a group, and decoding stops
// after the first completed group.
void ksbase64decode(KSExecContext& ctxt);
void ksurlencode(KSExecContext& ctxt);
void ksurldecode(KSExecContext& ctxt);

// ---- URLs -------------------------------------------------------------------

// What a URL read or write leaves in the result: null when the result is not
// touched (the value was no URL, or the scripts handled it), the empty text
// on success, else the failure text ("can't open file" and the like). The
// caller puts it into the result variable.
using KSURLResult = const char*;

// The value (a URL) becomes the contents it names: "file:" (text: returns
// and return-line-feed pairs become line feeds, NUL bytes spaces),
// "binfile:" (bytes as stored), "resfile:" (the file's whole resource
// fork). A value that is empty, has a drive letter or holds no colon stays;
// any other URL goes to the scripts through KSgeturlhook.
KSURLResult ksresolveurlpath(KSExecContext& ctxt);
// Stores data's value at the URL in url's value: "file:" and "binfile:" write
// the whole file (both as stored, lines ending in line feeds), "resfile:"
// the whole resource fork; other URLs go to the scripts through KSputurlhook.
KSURLResult ksputurl(KSExecContext& url, KSExecContext& data);

// The hand-over of other URLs to the scripts, set by the message path:
// "getURL" with the URL to ctxt.object, with lockMessages cleared while it
// runs, after which ctxt's value becomes the URL result; "putURL" with the
// data and the URL to url.object. While no hook is set, reading gives the
// empty text and writing does nothing.
extern void (*KSgeturlhook)(KSExecContext& ctxt);
extern void (*KSputurlhook)(KSExecContext& url, KSExecContext& data);

// ---- character sets ---------------------------------------------------------

// The character sets of text runs and of the charset names.
enum KSCharset : uint8_t {
    CHARSET_ANSI = 0,
    CHARSET_ROMAN = 1,
    CHARSET_JAPANESE = 2,
    CHARSET_CHINESE = 3,
    CHARSET_KOREAN = 4,
    CHARSET_ARABIC = 5,
    CHARSET_HEBREW = 6,
    CHARSET_RUSSIAN = 7,
    CHARSET_TURKISH = 8,
    CHARSET_BULGARIAN = 9,
    CHARSET_UKRAINIAN = 10,
    CHARSET_POLISH = 11,
    CHARSET_GREEK = 12,
    CHARSET_SIMPLE_CHINESE = 13,
    CHARSET_THAI = 14,
    CHARSET_VIETNAMESE = 15,
    CHARSET_LITHUANIAN = 16,
    CHARSET_UNICODE = 17,
    CHARSET_UTF8 = 18,
};

// The first table name that starts with name (any case); 0 when none does.
uint8_t kscharsetfromname(KSString name);
// The first table name with the number, or null.
const char* kscharsettoname(uint8_t charset);
uint8_t kscharsetfromwin(uint8_t wincode);
uint8_t kscharsettowin(uint8_t charset);
// The charset a UTF-16 unit most likely belongs to.
uint8_t kscharsetofchar(uint16_t unit);

// UTF-8 -> UTF-16. Characters above U+FFFF become surrogate pairs.
// Continuation bytes outside a sequence and a sequence cut short by the end
// of the text are dropped; any other ill-formed sequence becomes one U+FFFD.
// Returns the bytes written;
// with a null out only counts them; 0 when out fills before the input ends.
uint32_t ksutf8toutf16(const char* s, uint32_t length, char* out, uint32_t outsize);
// UTF-16 -> UTF-8. Surrogate pairs become one four-byte character, a lone
// surrogate becomes U+FFFD; an odd final byte is ignored. Returns the bytes
// written (counted with a null out), 0 when a character does not fit.
uint32_t ksutf16toutf8(const char* units, uint32_t length, char* out, uint32_t outsize);

// Text in a charset <-> UTF-16. outlength gets the bytes written; with an
// outsize of 0 it gets the room needed (an upper bound for the 8-bit and
// double-byte sets). Charsets 0 and 1 are the engine's own 8-bit set (Mac
// Roman). Characters a set lacks become "?" going out (one for a surrogate
// pair, one for a lone surrogate) and U+FFFD coming in.
void kstounicode(const char* s, uint32_t length, char* out, uint32_t outsize, uint32_t& outlength,
                 uint8_t charset);
void ksfromunicode(const char* units, uint32_t length, char* out, uint32_t outsize,
                   uint32_t& outlength, uint8_t charset);
// The engine's own character for a Unicode character; false when its set
// has none.
bool ksenginechar(uint32_t code, char& c);

// ---- case and search --------------------------------------------------------

// Lower- or upper-case copies by the case pairs of the engine's set
// (kslowerchar, ksupperchar); out holds s.length bytes.
void kslowercase(char* out, KSString s);
void ksuppercase(char* out, KSString s);
// The first position of needle in haystack, without case by the case pairs
// of the engine's set unless casesensitive; false when there is none (an
// empty needle or haystack never matches).
bool ksoffset(KSString needle, KSString haystack, uint32_t& offset, bool casesensitive);
// The number of bytes equal to c among the n at p.
uint32_t kscountbyte(const char* p, uint32_t n, char c);
// Copies n bytes from src to dst, each byte equal to a or to b written as r
// (a replace of one byte by another: a pass over the text, sixteen bytes at
// a step).
void ksmapbyte(const char* src, char* dst, uint32_t n, char a, char b, char r);
// The position just after the n-th byte c of s (0 for n = 0), or s.length
// when s holds fewer.
uint32_t ksskipbytes(KSString s, uint64_t n, char c);

// ---- paths and lines --------------------------------------------------------

// Collapses "//", "/./" and "dir/../" in a NUL-terminated path, in place.
void kscleanpath(char* path);
// Exchanges "/" and ":" in place.
void ksswapseparators(char* path);
// One entry per line (without its line feed); none for an empty text. With
// wide set the text is UTF-16 and the line feed a 16-bit unit.
void kssplitlines(KSString text, std::vector<KSString>& lines, bool wide);

// ---- chunk offsets ----------------------------------------------------------

enum : uint32_t { OFFSET_LINE = 58, OFFSET_ITEM = 59, OFFSET_WORD = 60 };

// lineOffset, itemOffset, wordOffset: the number of the line, item or word of
// haystack where the context's text is found (0 when it is not) becomes the
// context's value. Case follows the context's caseSensitive.
void ksoffsetchunk(KSExecContext& ctxt, KSString haystack, bool whole, uint32_t type);

// ---- object names and tools -------------------------------------------------

// The type word that may lead an object's name text ("button" for 48), empty
// for types without one.
const char* kstypeword(uint32_t type);
// Whether text names the object of that type and name: the name itself (any
// case), or the type word followed by the name in double quotes. A null
// name.ptr never matches.
bool ksmatchobjectname(KSString text, uint32_t type, KSString name);

// The number of tools: ids 0 (none) to TOOL_LAST.
constexpr uint32_t TOOL_COUNT = TOOL_LAST + 1;
extern uint32_t KScurtool;  // the current tool, browse at start
extern uint32_t KSoldtool;  // the tool before the last choice
// The tool's name, or null for a number beyond the table.
const char* kstoolname(uint32_t tool);
// The first tool whose name starts with the first three characters of text
// (case-sensitive); -1 when text is shorter or nothing matches.
int32_t kstoolfromname(KSString text);
// The choose command. tool 0: the context's text names the tool
// (EE_TOOL_NAME when it names none); otherwise the number is the tool and the value becomes
// its name. A change of tool runs KStoolchangehook.
bool kschoosetool(KSExecContext& ctxt, uint32_t tool, uint32_t line, uint32_t column);
// What a change of tool does in the object model, in this order: empty the
// undo list, clear the selection (unless the pointer tool), end the image
// being painted (unless the select tool), store pending image edits, drop a
// keyboard focus whose stack's tool is not browse, reset the cursor, restart
// the idle messages (browse), update the menubar, and send "newTool" with the
// context's text to ctxt.object. Null until the object model sets it.
extern void (*KStoolchangehook)(KSExecContext& ctxt, uint32_t tool);

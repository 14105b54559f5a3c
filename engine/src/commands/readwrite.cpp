/*
 * Executes reads from and writes to open files, drivers, processes, sockets and the standard
 * streams, and turns numbers into binary items and back. Each command's parse leaves expressions
 * that its exec evaluates; exec then looks the name up in the open tables, takes the stream and
 * moves the bytes. Stream reads go through a Reader, which gathers bytes and decides after a short
 * read whether to wait or stop, while sockets are handed to KSNetSocket. Failures of the stream
 * are told to the script through the result, and failures to evaluate an operand are script
 * errors. Reads and writes of a file share the SF_WRITTEN flag, which tells the next read that the
 * stream must be repositioned first.
 */
#include "commands/readwrite.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "commands/filecmds.h"
#include "net/socket.h"
#include "object/opentables.h"
#include "object/screen.h"
#include "object/stream.h"
#include "os/clock.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/parser.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

// As the first byte of a marker it makes a read run until the data ends; in data written to a
// text-mode process it ends that process's input.
constexpr char EOF_CHAR = '\x04';
// The longest value a read can hand over.
constexpr uint64_t MAX_VALUE = 0xFFFFFFF0u;
// A read that waits for data looks again after this many seconds.
constexpr double READ_STEP = 0.25;
// Reads that take whatever comes ask for this much at a time.
constexpr uint32_t REST_CHUNK = 1024;
// Binary reads extend their buffer by at most this much at a time, so a huge count costs no memory
// before the bytes have arrived.
constexpr uint32_t BINARY_CHUNK = 65536;

// Text is copied as it stands, integers are stored most significant byte first, and reals are
// copied in the machine's own byte order.
enum ItemKind : uint8_t { ITEM_TEXT, ITEM_SIGNED, ITEM_UNSIGNED, ITEM_REAL };

// The size is in bytes and must lie between 1 and 8: KSWrite::exec encodes into an 8-byte buffer,
// and the decoder shifts within 64 bits.
struct BinaryUnit {
    uint32_t unit;
    uint32_t size;
    ItemKind kind;
};

// A unit left out of this table has size 0 for the callers: a binary read of it asks for no bytes,
// and a write only checks that its items are numbers.
constexpr BinaryUnit binaryunits[] = {
    {UNIT_CHAR, 1, ITEM_TEXT},      {UNIT_INT1, 1, ITEM_SIGNED},    {UNIT_UINT1, 1, ITEM_UNSIGNED},
    {UNIT_INT2, 2, ITEM_SIGNED},    {UNIT_UINT2, 2, ITEM_UNSIGNED}, {UNIT_INT4, 4, ITEM_SIGNED},
    {UNIT_UINT4, 4, ITEM_UNSIGNED}, {UNIT_INT8, 8, ITEM_SIGNED},    {UNIT_UINT8, 8, ITEM_UNSIGNED},
    {UNIT_REAL4, 4, ITEM_REAL},     {UNIT_REAL8, 8, ITEM_REAL},
};

const BinaryUnit* findunit(uint32_t unit) {
    for (const BinaryUnit& u : binaryunits)
        if (u.unit == unit) return &u;
    return nullptr;
}

// The number truncated toward zero, modulo 2^64.
uint64_t wrap64(double v) {
    constexpr double TWO63 = 9223372036854775808.0;
    constexpr double TWO64 = 18446744073709551616.0;
    double t = std::trunc(v);
    // Converting a double outside the int64_t range is undefined, so the range is tested first;
    // 2^63 itself no longer fits and is excluded. Here -1.7 becomes -1 and then 2^64 - 1.
    if (t >= -TWO63 && t < TWO63) return uint64_t(int64_t(t));
    // Beyond 2^63 every double is a multiple of 2^11, so the remainder and
    // its complement are exact.
    double r = std::fmod(t, TWO64);
    // For example, -(2^63 + 2048) becomes 2^63 - 2048, the same value modulo 2^64.
    if (r < 0) r += TWO64;
    // The top bit is set apart and only the part below 2^63 is converted: 2^63 + 2048 gives 2048
    // with bit 63 added.
    if (r >= TWO63) return uint64_t(r - TWO63) | (uint64_t(1) << 63);
    return uint64_t(r);
}

// The copy gives the expression the settings of ep and replaces whatever an earlier evaluation
// left in out, so one context can serve several operands in turn. The caller adds its own error
// when this returns false.
bool evaluate(KSExpression* e, KSExecContext& ep, KSExecContext& out) {
    out = ep;
    return e->eval(out) == ES_NORMAL;
}

// A table name: a text with a NUL byte names nothing.
bool tablename(KSExecContext& ctx, std::string& out) {
    KSString t = ctx.gettext();
    // The tables are searched with c_str(), where a NUL would cut the name short and could match a
    // different entry.
    if (t.length && std::memchr(t.ptr, 0, t.length)) return false;
    out.assign(t.ptr ? t.ptr : "", t.length);
    return true;
}

// Moves a file stream to a position of read or write (base 1 or 0); a
// negative one counts back from the end.
bool seekto(KSStream* stream, const KSFilePosition& p, int64_t base) {
    KSIOStatus st;
    // The end takes precedence over any offset. Otherwise an offset of -10 stands ten bytes before
    // the end, and offset 1 with base 1 is the first byte.
    if (p.atend) st = stream->seekend(0);
    else if (p.offset < 0) st = stream->seekend(p.offset);
    else st = stream->seekset(p.offset - base);
    return st == IO_NORMAL;
}

// A fixed set, unlike std::isspace, which follows the locale and must not be given a negative
// char.
bool isspacebyte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// ---- reading ----

enum ReadSource : uint8_t { SOURCE_FILE, SOURCE_PROCESS, SOURCE_STDIN };

// Whatever the outcome, the bytes gathered so far stay in the caller's buffer; KSRead::exec stores
// them in every case but READ_ABORT.
enum ReadOutcome : uint8_t {
    READ_DONE,     // all that was asked for
    READ_EOF,      // the data ended first
    READ_TIMEOUT,  // the time allowed ran out first
    READ_ERROR,    // the stream failed
    READ_ABORT,    // the user aborted the wait
    READ_STOP,     // the engine is stopping the running handlers
};

// One read from one stream: the ways of taking bytes, and the waiting for
// more when a pipe has nothing yet.
class Reader {
public:
    Reader(KSStream* s, ReadSource from, double seconds) : stream(s), source(from), timeout(seconds) {}

    // Until count occurrences of the text (0: until the data ends). A line
    // feed in first place also matches a carriage return; after a lone
    // carriage return matched for a line a following line feed is taken too
    // and not kept.
    ReadOutcome until(KSString text, uint64_t count, std::string& out) {
        // An empty marker and one that starts with EOF_CHAR both read everything, but only the
        // empty one tells rest to stop at the first short read instead of waiting.
        if (text.length == 0 || text.ptr[0] == EOF_CHAR) return rest(out, text.length == 0);
        bool line = text.length == 1 && text.ptr[0] == '\n';
        for (;;) {
            char c;
            KSIOStatus st = getbyte(c);
            if (st != IO_NORMAL) {
                ReadOutcome o;
                if (!again(st, false, o)) return o;
                continue;
            }
            // Tested before the byte is added, so the value can reach MAX_VALUE but not pass it.
            if (out.size() >= MAX_VALUE) return READ_ERROR;
            out.push_back(c);
            if (!matches(out, text)) continue;
            // With count 1, "a\r\nb" gives "a\r" and the next read starts at b; from "a\rb" the b
            // is looked at and put back. Without this the line feed would count as an empty line
            // of its own.
            if (line && c == '\r') {
                char next;
                if (getbyte(next) == IO_NORMAL && next != '\n') stream->putback(next);
            }
            // A count of 0 is never decremented, so the loop then ends only through again or the
            // size limit.
            if (count != 0 && --count == 0) return READ_DONE;
        }
    }

    // Whole words with the blanks before and the one blank after each.
    ReadOutcome words(uint64_t count, std::string& out) {
        // A word is complete at the first blank after it. With count 2, " ab  cd e" gives " ab  cd
        // ": the first word ends at the blank after b, and the second blank only leads into cd. A
        // last word with no blank after it is kept, but the outcome is then READ_EOF.
        bool inword = false;
        for (;;) {
            char c;
            KSIOStatus st = getbyte(c);
            if (st != IO_NORMAL) {
                ReadOutcome o;
                if (!again(st, false, o)) return o;
                continue;
            }
            if (out.size() >= MAX_VALUE) return READ_ERROR;
            out.push_back(c);
            if (!isspacebyte(c)) inword = true;
            else if (inword) {
                inword = false;
                if (count != 0 && --count == 0) return READ_DONE;
            }
        }
    }

    // Exactly total bytes, or what there is; the buffer grows with the bytes
    // that arrive, whatever was asked.
    ReadOutcome bytes(uint64_t total, std::string& out) {
        while (out.size() < total) {
            if (out.size() >= MAX_VALUE) return READ_ERROR;
            // The smallest of what is still missing, one chunk and the room left below MAX_VALUE;
            // the two tests above keep it from being zero.
            uint64_t want = std::min<uint64_t>({total - out.size(), BINARY_CHUNK, MAX_VALUE - out.size()});
            size_t at = out.size();
            out.resize(at + want);
            uint32_t n = uint32_t(want);
            KSIOStatus st = stream->read(out.data() + at, 1, n);
            // The buffer was enlarged for the whole request; it is cut back to the count the read
            // left in n, so that no filler bytes are taken for data.
            out.resize(at + n);
            if (st == IO_NORMAL) continue;
            ReadOutcome o;
            if (!again(st, true, o)) return o;
        }
        return READ_DONE;
    }

private:
    // Everything until the data ends.
    ReadOutcome rest(std::string& out, bool firstshort) {
        // This method has no READ_DONE: it ends at the size limit or with the outcome that again
        // gives, which is READ_EOF when the data simply ran out.
        emptyuntil = firstshort;
        for (;;) {
            if (out.size() >= MAX_VALUE) return READ_ERROR;
            size_t at = out.size();
            uint32_t n = uint32_t(std::min<uint64_t>(REST_CHUNK, MAX_VALUE - at));
            out.resize(at + n);
            KSIOStatus st = stream->read(out.data() + at, 1, n);
            out.resize(at + n);
            if (st == IO_NORMAL) continue;
            ReadOutcome o;
            if (!again(st, false, o)) return o;
        }
    }

    KSIOStatus getbyte(char& c) {
        uint32_t n = 1;
        return stream->read(&c, 1, n);
    }

    // Compares the end of the buffer with the text, last byte first.
    static bool matches(const std::string& buffer, KSString text) {
        if (buffer.size() < text.length) return false;
        const char* end = buffer.data() + buffer.size() - text.length;
        // The last byte is the one just read and usually decides at once. Testing k before the
        // decrement lets the unsigned index stop after 0.
        for (uint32_t k = text.length; k-- > 0;) {
            char b = end[k];
            // Only the marker's first byte has this freedom: "\nEND" also matches "\rEND", while a
            // line feed further inside must match exactly.
            if (b != text.ptr[k] && !(k == 0 && text.ptr[0] == '\n' && b == '\r')) return false;
        }
        return true;
    }

    // Whether the process that writes into the stream has ended.
    bool processended() const {
        // Ended children must be collected before the table is searched, since an ended process is
        // recognised below by a pid of 0.
        KSOpenTables::reapchildren();
        for (const KSFileRecord& r : KSprocesses)
            if (r.ihandle == stream) return r.pid == 0;
        // A stream that no process record holds any more has no writer to wait for.
        return true;
    }

    // After a read that gave less than asked: true to try again once the
    // data has had time to come, false with the outcome.
    bool again(KSIOStatus st, bool binary, ReadOutcome& outcome) {
        // An error that only means nothing is there yet is no failure and goes on to the wait
        // below.
        if (st == IO_ERROR && !stream->wouldblock()) {
            // Streams fail while an interrupt is pending: that is the abort.
            outcome = KSabortkeyhook && KSabortkeyhook() ? READ_ABORT : READ_ERROR;
            return false;
        }
        bool atend = st == IO_EOF;
        // A file or device gives what it has; a pipe at its end, or whose
        // writer has ended, will give nothing more.
        if (source == SOURCE_FILE || emptyuntil || atend || (source == SOURCE_PROCESS && processended())) {
            outcome = READ_EOF;
            return false;
        }
        // The time allowed is spent in whole steps, not by the clock, and is not refilled when
        // data arrives. With 1 second, a text read waits three times (0.75, 0.5, 0.25) and gives
        // up at 0, while a binary read also waits at 0 and gives up at -0.25.
        timeout -= READ_STEP;
        if (binary ? timeout < 0 : timeout <= 0) {
            outcome = READ_TIMEOUT;
            return false;
        }
        // The descriptor is set for the length of this wait only. The earlier value is put back so
        // that a wait further out finds its own again.
        int saved = KSwaitfd;
        if (FILE* f = stream->getfile()) KSwaitfd = fileno(f);
        bool quitting = false;
        if (KSscreen) quitting = KSscreen->wait(READ_STEP, false, true);
        else KSOS::wait(READ_STEP);
        KSwaitfd = saved;
        // Asked before the stop request, so when both are pending the read ends as an abort, which
        // exec turns into a script error.
        if (KSabortkeyhook && KSabortkeyhook()) {
            outcome = READ_ABORT;
            return false;
        }
        // The engine is ending: the wait would no longer wait.
        if (quitting || KSstoprequest.load()) {
            outcome = READ_STOP;
            return false;
        }
        return true;
    }

    // Borrowed from the open tables or the standard streams; the Reader does not close it.
    KSStream* stream;
    ReadSource source;
    // Seconds left for all the waits of this read together.
    double timeout;
    // Set by rest for an empty marker: the first short read then ends the data, even while the
    // process is still running.
    bool emptyuntil = false;
};

}  // namespace

// ---- binary items ----------------------------------------------------------------------

uint32_t ksbinaryitemsize(uint32_t unit) {
    // Zero means that the unit has no binary form; callers must test for it before dividing by the
    // size or stepping through data with it.
    const BinaryUnit* u = findunit(unit);
    return u ? u->size : 0;
}

// Writes exactly the unit's size in bytes to out, which must have room for them. False, with out
// untouched, for text, for an unknown unit and for an integer unit given a NaN or an infinity; the
// real units take those values.
bool ksencodebinaryitem(uint32_t unit, double value, unsigned char* out) {
    const BinaryUnit* u = findunit(unit);
    if (!u || u->kind == ITEM_TEXT) return false;
    if (u->kind == ITEM_REAL) {
        if (u->size == 4) {
            float f = float(value);
            std::memcpy(out, &f, 4);
        } else {
            std::memcpy(out, &value, 8);
        }
        return true;
    }
    if (!std::isfinite(value)) return false;
    uint64_t bits = wrap64(value);
    // The lowest byte goes last: 258 as a two-byte integer becomes 01 02. A value too large for
    // the unit keeps its low bytes, so 300 in one byte is stored as 44 and -1 as 255.
    for (uint32_t i = 0; i < u->size; i++) out[u->size - 1 - i] = uint8_t(bits >> (8 * i));
    return true;
}

// Appends to out without clearing it, which lets the caller build a list. Real numbers follow the
// number format of ep, whereas integers are printed straight from their 64 bits, so large ones
// keep digits a double would lose.
void ksdecodebinaryitem(uint32_t unit, const unsigned char* in, const KSExecContext& ep, std::string& out) {
    const BinaryUnit* u = findunit(unit);
    if (!u) return;
    switch (u->kind) {
    case ITEM_TEXT:
        out.append(reinterpret_cast<const char*>(in), u->size);
        return;
    case ITEM_REAL: {
        double d;
        if (u->size == 4) {
            float f;
            std::memcpy(&f, in, 4);
            d = f;
        } else {
            std::memcpy(&d, in, 8);
        }
        ksformatnumber(out, d, ep.nfwidth, ep.nftrailing, ep.nfforced);
        return;
    }
    default:
        break;
    }
    uint64_t bits = 0;
    for (uint32_t i = 0; i < u->size; i++) bits = bits << 8 | in[i];
    if (u->kind == ITEM_UNSIGNED) {
        out += std::to_string(bits);
        return;
    }
    // Sign-extend from the item's width.
    uint32_t shift = 64 - 8 * u->size;
    // Moves the item's sign bit up to bit 63 and back down, copying it on the way. The single byte
    // FF has a shift of 56 and gives -1; an eight-byte item has a shift of 0 and stays as it is.
    int64_t v = int64_t(bits << shift) >> shift;
    out += std::to_string(v);
}

// ---- read --------------------------------------------------------------------------------

KSRead::~KSRead() {
    delete name;
    delete amount;
    delete delay;
    delete position;
    delete message;
    delete it;
}

// The order of the tests is the grammar: source kind, name, position, then the form word and what
// belongs to it. A null expression afterwards means that part was not given, and exec relies on
// this.
KSReaderStatus KSRead::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_FROM) != PS_NORMAL) return ksparseerror(sp, PE_READ_FROM);
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_READ_NOTHING);
    const KSToken* te = nullptr;
    if (sp.lookup(KT_OPEN, te) != PS_NORMAL) return ksparseerror(sp, PE_READ_KIND);
    kind = te->which;
    // Standard input has no name, so exec must not evaluate name for that kind.
    if (kind != KIND_STDIN && ksparseexpression(sp, false, true, name) != PS_NORMAL)
        return ksparseerror(sp, PE_READ_NAME);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AT) == PS_NORMAL &&
        ksparseexpression(sp, false, true, position) != PS_NORMAL)
        return ksparseerror(sp, PE_READ_AT);
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_READ_END);
    if (sp.lookup(KT_REPEAT, te) != PS_NORMAL) return ksparseerror(sp, PE_READ_FORM);
    form = te->which;
    // This form returns before amount, delay and the variable are read. Only a socket read can use
    // it; an open stream ends with EE_READ_FORM in exec.
    if (form == RF_WITH) {
        sp.skiptoken(KT_MESSAGE_WORD, TT_CHUNK);
        if (ksparseexpression(sp, false, true, message) != PS_NORMAL) return ksparseerror(sp, PE_READ_MESSAGE);
        return PS_NORMAL;
    }
    if (sp.skiptoken(KT_FACTOR, TT_UNOP, O_NOT) == PS_NORMAL) {
        // "for no message": a socket read of whatever comes.
        sp.skiptoken(KT_MESSAGE_WORD, TT_CHUNK);
    } else if (ksparseexpression(sp, false, true, amount) != PS_NORMAL) {
        return ksparseerror(sp, PE_READ_COUNT);
    }
    // Only the counting form takes a unit. A word that is no unit goes back to the reader for the
    // clauses that follow.
    if (form == RF_FOR && sp.next(type) == PS_NORMAL) {
        if (sp.lookup(KT_UNIT, te) == PS_NORMAL) unit = te->which;
        else sp.backup();
    }
    if (getdelay(sp, delay, delayunit) != PS_NORMAL) return ksparseerror(sp, PE_WAIT);
    if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) == PS_NORMAL) {
        if (!sp.skipword("message") && !sp.skipword("msg")) sp.skipword("box");
        if (ksparseexpression(sp, false, true, message) != PS_NORMAL) return ksparseerror(sp, PE_READ_MESSAGE);
    }
    getit(sp, it);
    return PS_NORMAL;
}

// A name that is not open is reported through the result and leaves the script running. Count 0
// with no marker, as after "for no message", asks for no particular amount.
KSExecStatus KSRead::readsocket(KSExecContext& ep, KSExecContext& namectx) {
    std::string path;
    uint32_t index;
    if (!tablename(namectx, path) || !KSOpenTables::findsocket(path.c_str(), index)) {
        kssetresult("socket is not open");
        return ES_NORMAL;
    }
    KSExecContext ctx;
    std::string callback;
    if (message) {
        if (!evaluate(message, ep, ctx)) {
            KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
            return ES_ERROR;
        }
        callback = ctx.getstring();
    }
    uint32_t count = 0;
    std::string until;
    bool hasuntil = false;
    if (form == RF_FOR && amount) {
        if (!evaluate(amount, ep, ctx) || !ctx.str2num() || std::isnan(ctx.value.number())) {
            KSeerror->addpos(EE_READ_COUNT, line, column);
            return ES_ERROR;
        }
        // Rounds halves up, so 2.5 asks for 3. The limits on the next line come before the
        // conversion, because a double outside the range of uint32_t must not be converted.
        double n = std::floor(ctx.value.number() + 0.5);
        count = n <= 0 ? 0 : n >= 4294967295.0 ? UINT32_MAX : uint32_t(n);
        // Lines, items and words end at their delimiter; any other unit
        // counts bytes.
        hasuntil = true;
        switch (unit) {
        case UNIT_LINE: until = "\n"; break;
        case UNIT_ITEM: until = ","; break;
        case UNIT_WORD: until = " "; break;
        default: hasuntil = false; break;
        }
    } else if (form == RF_UNTIL && amount) {
        if (!evaluate(amount, ep, ctx)) {
            KSeerror->addpos(EE_READ_UNTIL, line, column);
            return ES_ERROR;
        }
        until = ctx.getstring();
        hasuntil = true;
    }
    // Evaluating the message or the amount can run script that opens or closes sockets, so the
    // index found at the start may no longer belong to this one.
    if (!KSOpenTables::findsocket(path.c_str(), index)) {
        kssetresult("socket is not open");
        return ES_NORMAL;
    }
    KSExecContext out(ep);
    KSNetSocket::readfromsocket(KSsockets[index], out, count, hasuntil ? &until : nullptr,
                                message ? &callback : nullptr);
    // With a message the variable is left alone; the callback name has been handed over with the
    // request instead.
    if (!message && it) it->set(out);
    return ES_NORMAL;
}

KSExecStatus KSRead::exec(KSExecContext& ep) {
    double timeout = KS_NO_TIMEOUT;
    KSExecContext ctx;
    if (delay) {
        if (!evaluate(delay, ep, ctx)) {
            KSeerror->addpos(EE_READ_DELAY, line, column);
            return ES_ERROR;
        }
        if (!ctx.str2num()) {
            KSeerror->addpos(EE_READ_DELAY_NUMBER, line, column);
            return ES_ERROR;
        }
        timeout = ctx.value.number();
        // The Reader counts in seconds: 500 milliseconds become 0.5 and 90 ticks become 1.5. Any
        // other unit is taken as seconds already.
        if (delayunit == FN_MILLISECONDS) timeout /= 1000.0;
        else if (delayunit == FN_TICKS) timeout /= 60.0;
    }
    // Cleared after the delay has been evaluated, since that may run script which sets a result; a
    // read that gets all it asked for leaves the result empty.
    kssetresult(nullptr);

    // Keeps the settings of ep but not its value, so the early exits that call store put an empty
    // text into the variable.
    KSExecContext out(ep);
    out.clear();
    auto store = [&]() {
        if (it) it->set(out);
    };
    KSStream* stream = nullptr;
    ReadSource source = SOURCE_FILE;
    bool text = false;
    std::string path;
    uint32_t index;
    switch (kind) {
    case KIND_STDIN:
        // A terminal under a user interface has nobody typing into it.
        if (!KSnoui && isatty(0)) {
            kssetresult("eof");
            store();
            return ES_NORMAL;
        }
        // Whatever asks for the input is shown first.
        ksflushoutput();
        stream = KSStream::standard(0);
        source = SOURCE_STDIN;
        break;
    case KIND_PROCESS:
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_OPERAND, line, column);
            return ES_ERROR;
        }
        if (!tablename(ctx, path) || !KSOpenTables::findprocess(path.c_str(), index) ||
            KSprocesses[index].mode == OM_APPEND || KSprocesses[index].mode == OM_NEITHER ||
            KSprocesses[index].mode == OM_WRITE || !KSprocesses[index].ihandle) {
            // Nothing is stored on this path, so the variable keeps its old content; the same
            // holds for a file that is not open and for a failed seek.
            kssetresult("process is not open for read");
            return ES_NORMAL;
        }
        stream = KSprocesses[index].ihandle;
        text = KSprocesses[index].textmode;
        source = SOURCE_PROCESS;
        break;
    case KIND_FILE:
    case KIND_DRIVER: {
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_OPERAND, line, column);
            return ES_ERROR;
        }
        if (!tablename(ctx, path) || !KSOpenTables::findfile(path.c_str(), index) ||
            KSfiles[index].mode == OM_APPEND || KSfiles[index].mode == OM_WRITE || !KSfiles[index].ihandle) {
            kssetresult("file is not open for read");
            return ES_NORMAL;
        }
        stream = KSfiles[index].ihandle;
        text = KSfiles[index].textmode;
        if (position) {
            KSExecContext at;
            KSFilePosition p;
            if (!evaluate(position, ep, at) || !ksfileposition(at, p)) {
                KSeerror->addpos(EE_READ_POSITION, line, column);
                return ES_ERROR;
            }
            // Positions of read count from 1.
            if (!seekto(stream, p, 1)) {
                kssetresult("error seeking in file");
                return ES_NORMAL;
            }
            // The seek has already repositioned the stream, so the syncpos of the branch below is
            // not needed. One of the two must come between a write and a read on the same stream.
            stream->clearflags(SF_WRITTEN);
        } else if (stream->getflags() & SF_WRITTEN) {
            stream->clearflags(SF_WRITTEN);
            stream->syncpos();
        }
        break;
    }
    case KIND_SOCKET:
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_OPERAND, line, column);
            return ES_ERROR;
        }
        return readsocket(ep, ctx);
    default:
        // Nothing to read from.
        kssetresult("eof");
        store();
        return ES_NORMAL;
    }

    Reader reader(stream, source, timeout);
    std::string data;
    ReadOutcome outcome;
    if (form == RF_FOR) {
        if (!amount || !evaluate(amount, ep, ctx) || !ctx.str2num() || std::isnan(ctx.value.number())) {
            KSeerror->addpos(EE_READ_COUNT, line, column);
            return ES_ERROR;
        }
        // Rounded as for sockets. The limit, written as a double, is 2^64 itself, so every smaller
        // n fits in uint64_t. A count of 0 reads lines, items and words until the data ends, but
        // asks for no bytes with the binary units.
        double n = std::floor(ctx.value.number() + 0.5);
        uint64_t count = n <= 0 ? 0 : n >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(n);
        switch (unit) {
        case UNIT_LINE:
            outcome = reader.until(KSString("\n", 1), count, data);
            break;
        case UNIT_ITEM:
            outcome = reader.until(KSString(",", 1), count, data);
            break;
        case UNIT_WORD:
            outcome = reader.words(count, data);
            break;
        default: {
            uint64_t size = ksbinaryitemsize(unit);
            // A product that would overflow is held at the largest value, because a wrapped one
            // would quietly ask for too little. The read then ends with the data or at MAX_VALUE.
            uint64_t total = size != 0 && count > std::numeric_limits<uint64_t>::max() / size
                                 ? std::numeric_limits<uint64_t>::max()
                                 : count * size;
            outcome = reader.bytes(total, data);
            if (unit != UNIT_CHAR && size != 0) {
                std::string items;
                // Only whole items are decoded: seven bytes of a two-byte unit give three numbers
                // and the last byte is dropped. The bytes 00 01 FF FF read as signed two-byte
                // integers become "1,-1".
                for (size_t at = 0; at + size <= data.size(); at += size) {
                    if (at) items.push_back(',');
                    ksdecodebinaryitem(unit, reinterpret_cast<const unsigned char*>(data.data() + at), ep, items);
                    // The text can be longer than its bytes, as one byte can become "-128" and a
                    // comma, so the limit met while reading has to be checked again here.
                    if (items.size() > MAX_VALUE) {
                        outcome = READ_ERROR;
                        items.clear();
                        break;
                    }
                }
                data.swap(items);
            }
            break;
        }
        }
    } else if (form == RF_UNTIL) {
        if (!amount || !evaluate(amount, ep, ctx)) {
            KSeerror->addpos(EE_READ_UNTIL, line, column);
            return ES_ERROR;
        }
        std::string marker(ctx.gettext().view());
        outcome = reader.until(KSString(marker), 1, data);
    } else {
        KSeerror->addpos(EE_READ_FORM, line, column);
        return ES_ERROR;
    }

    switch (outcome) {
    case READ_EOF:
        kssetresult("eof");
        break;
    case READ_TIMEOUT:
        kssetresult("timed out");
        break;
    case READ_ABORT:
        kssetresult("error reading file");
        // The one outcome that stops the script; what was read is not stored. The errors below
        // only set the result, and the partial data still reaches the variable.
        KSeerror->addpos(EE_READ_ABORT, line, column);
        return ES_ERROR;
    case READ_ERROR:
    case READ_STOP:
        kssetresult("error reading file");
        break;
    case READ_DONE:
        break;
    }
    out.copysvalue(KSString(data));
    // Text mode: carriage returns and return-linefeed pairs become line
    // feeds, NUL bytes spaces.
    if (text) out.crtolf();
    store();
    return ES_NORMAL;
}

// ---- write -------------------------------------------------------------------------------

KSWrite::~KSWrite() {
    delete data;
    delete name;
    delete position;
    delete message;
}

// The position and the "with" clause exclude each other, and the unit comes last, after a
// preposition of any kind.
KSReaderStatus KSWrite::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, data) != PS_NORMAL) return ksparseerror(sp, PE_WRITE_DATA);
    if (sp.skiptoken(KT_FACTOR, TT_TO) != PS_NORMAL) return ksparseerror(sp, PE_WRITE_TO);
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return ksparseerror(sp, PE_WRITE_NOTHING);
    const KSToken* te = nullptr;
    if (sp.lookup(KT_OPEN, te) != PS_NORMAL) return ksparseerror(sp, PE_WRITE_KIND);
    kind = te->which;
    if (kind != KIND_STDOUT && kind != KIND_STDERR && ksparseexpression(sp, false, true, name) != PS_NORMAL)
        return ksparseerror(sp, PE_WRITE_NAME);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AT) == PS_NORMAL) {
        if (ksparseexpression(sp, false, true, position) != PS_NORMAL) return ksparseerror(sp, PE_WRITE_AT);
    } else if (sp.skiptoken(KT_REPEAT, TT_UNDEFINED, RF_WITH) == PS_NORMAL) {
        if (sp.skipword("message") && ksparseexpression(sp, false, true, message) != PS_NORMAL)
            return ksparseerror(sp, PE_WRITE_AT);
    }
    if (sp.skiptoken(KT_FACTOR, TT_PREP) == PS_NORMAL) {
        KSCharClass t;
        if (sp.next(t) == PS_NORMAL) {
            if (sp.lookup(KT_UNIT, te) == PS_NORMAL) unit = te->which;
            else sp.backup();
        }
    }
    return PS_NORMAL;
}

// The stream is found, and moved if a position is given, before the data is evaluated; sockets
// finish inside their own case. A write that fails returns ES_NORMAL and tells the script through
// the result.
KSExecStatus KSWrite::exec(KSExecContext& ep) {
    KSStream* stream = nullptr;
    KSExecContext ctx;
    std::string path;
    uint32_t index = 0;
    bool text = false;
    bool isfile = false;
    bool isprocess = false;
    bool flush = true;  // pipes, devices and the standard streams pass data on at once
    switch (kind) {
    case KIND_STDOUT:
    case KIND_STDERR:
        stream = KSStream::standard(kind == KIND_STDOUT ? 1 : 2);
        break;
    case KIND_PROCESS:
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
            return ES_ERROR;
        }
        if (!tablename(ctx, path) || !KSOpenTables::findprocess(path.c_str(), index) ||
            KSprocesses[index].mode == OM_NEITHER || KSprocesses[index].mode == OM_READ ||
            !KSprocesses[index].ohandle) {
            kssetresult("process is not open for write");
            return ES_NORMAL;
        }
        stream = KSprocesses[index].ohandle;
        text = KSprocesses[index].textmode;
        isprocess = true;
        break;
    case KIND_FILE:
    case KIND_DRIVER:
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
            return ES_ERROR;
        }
        if (!tablename(ctx, path) || !KSOpenTables::findfile(path.c_str(), index) ||
            KSfiles[index].mode == OM_NEITHER || KSfiles[index].mode == OM_READ || !KSfiles[index].ohandle) {
            kssetresult("file is not open for write");
            return ES_NORMAL;
        }
        stream = KSfiles[index].ohandle;
        isfile = true;
        // An ordinary file keeps its output buffered between writes; only a driver is flushed each
        // time.
        flush = kind == KIND_DRIVER;
        if (position) {
            KSExecContext at;
            KSFilePosition p;
            if (!evaluate(position, ep, at) || !ksfileposition(at, p)) {
                KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
                return ES_ERROR;
            }
            // Positions of write count from 0.
            if (!seekto(stream, p, 0)) {
                kssetresult("error seeking in file");
                return ES_NORMAL;
            }
            // Writing over the middle of a file leaves the rest of it there
            // when it is closed, as after seek.
            stream->setflags(SF_APPEND);
        } else if (!(stream->getflags() & SF_WRITTEN) && KSfiles[index].ihandle == stream) {
            // A stream that was read must be moved before it can write.
            stream->syncpos();
        }
        break;
    case KIND_SOCKET: {
        if (!evaluate(name, ep, ctx)) {
            KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
            return ES_ERROR;
        }
        if (!tablename(ctx, path) || !KSOpenTables::findsocket(path.c_str(), index)) {
            kssetresult("socket is not open");
            return ES_NORMAL;
        }
        std::string callback;
        KSExecContext m;
        if (message) {
            if (!evaluate(message, ep, m)) {
                KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
                return ES_ERROR;
            }
            callback = m.getstring();
        }
        KSExecContext value(ep);
        if (data->eval(value) != ES_NORMAL) {
            KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
            return ES_ERROR;
        }
        // Comes after the evaluations, which may themselves have set a result, and before the
        // second search, which may have to report one.
        kssetresult(nullptr);
        // The message or the data may have closed sockets: find it again.
        if (!KSOpenTables::findsocket(path.c_str(), index)) {
            kssetresult("socket is not open");
            return ES_NORMAL;
        }
        KSNetSocket::writetosocket(value.gettext(), KSsockets[index], ep.object, message ? &callback : nullptr);
        return ES_NORMAL;
    }
    default:
        kssetresult("error writing file");
        return ES_NORMAL;
    }

    KSExecContext value(ep);
    if (data->eval(value) != ES_NORMAL) {
        KSeerror->addpos(EE_READ_WRITE_OPERAND, line, column);
        return ES_ERROR;
    }
    kssetresult(nullptr);
    KSString bytes = value.gettext();
    // Text written in text mode keeps its line feeds: they are this
    // system's line ends.
    bool closeinput = false;
    if (isprocess && text) {
        // The end-of-file character ends the process's input.
        if (const void* eot = std::memchr(bytes.ptr, EOF_CHAR, bytes.length)) {
            // The character itself and all that follows it are left out: "quit", the end-of-file
            // character and "more" send just "quit".
            bytes.length = uint32_t(static_cast<const char*>(eot) - bytes.ptr);
            closeinput = true;
        }
    }

    bool ok = true;
    switch (unit) {
    case UNIT_CHAR:
    case UNIT_ITEM:
    case UNIT_LINE:
    case UNIT_WORD:
        // Empty data counts as written without a call to the stream.
        ok = bytes.length == 0 || stream->write(bytes.ptr, 1, bytes.length) == IO_NORMAL;
        break;
    default: {
        // Comma-separated numbers, one binary item each; the units that are no
        // binary items only check them.
        uint32_t size = ksbinaryitemsize(unit);
        const char* p = bytes.ptr;
        const char* end = bytes.ptr + bytes.length;
        // With one-byte unsigned integers, "1,2,300" writes 01 02 2C. A comma at the very end
        // leaves p at the end and adds no further item.
        while (ok && p < end) {
            const char* comma = static_cast<const char*>(std::memchr(p, ',', size_t(end - p)));
            const char* stop = comma ? comma : end;
            KSString piece(p, uint32_t(stop - p));
            p = comma ? comma + 1 : end;
            double n;
            unsigned char item[8];
            // With size 0 the encoding is skipped and only the number is checked. A bad item stops
            // the loop, but the items before it have already been written.
            if (!ksstringtonumber(piece, n, false) || (size && !ksencodebinaryitem(unit, n, item))) {
                KSeerror->add(EE_LIST_ITEM, 0, 0, piece);
                ok = false;
                break;
            }
            if (size && stream->write(item, size, 1) != IO_NORMAL) ok = false;
        }
        break;
    }
    }
    if (ok && flush) ok = stream->flush() == IO_NORMAL;
    // Comes after the flush, so the process gets the last data before its input ends.
    if (closeinput) {
        KSFileRecord& r = KSprocesses[index];
        KSStream::close(r.ohandle);
        // A process opened for update can still be read; one opened only for writing is left with
        // neither, and later writes find it not open.
        r.mode = r.mode == OM_UPDATE ? OM_READ : OM_NEITHER;
    }
    // Tells KSRead::exec to resynchronise the position before it reads this stream. Processes do
    // not need it, as they have separate handles for input and output.
    if (ok && isfile) stream->setflags(SF_WRITTEN);
    if (!ok) kssetresult("error writing file");
    return ES_NORMAL;
}

#include "encodingfunctions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include <libdeflate.h>
#include <zlib.h>

#include "object/scrambler.h"
#include "paramchain.h"
#include "script/error.h"
#include "script/numbers.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/textconvert.h"
#include "script/variable.h"

// ---- one text in, one text out ----------------------------------------------

KSOneTextFunction::~KSOneTextFunction() { delete source; }

KSReaderStatus KSOneTextFunction::parse(KSScriptReader& sp, bool the) {
    if (!get1param(sp, source, the)) {
        KSperror->addsp(parseerror, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

bool KSOneTextFunction::evalsource(KSExecContext& ep) {
    if (source->eval(ep) == ES_NORMAL) return true;
    fail(evalerror);
    return false;
}

KSExecStatus KSBase64Encode::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    ksbase64encode(ep);
    return ES_NORMAL;
}

KSExecStatus KSBase64Decode::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    ksbase64decode(ep);
    return ES_NORMAL;
}

KSExecStatus KSUrlEncode::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    ksurlencode(ep);
    return ES_NORMAL;
}

KSExecStatus KSUrlDecode::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    ksurldecode(ep);
    return ES_NORMAL;
}

KSExecStatus KSKsEncrypt::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    KSString t = ep.gettext();
    const void* nul = t.length ? std::memchr(t.ptr, 0, t.length) : nullptr;
    std::string text(t.ptr ? t.ptr : "", nul ? static_cast<const char*>(nul) - t.ptr : t.length);
    char* scrambled = ksscrambletext(text.c_str());
    ep.copysvalue(KSString(scrambled));
    delete[] scrambled;
    return ES_NORMAL;
}

// ---- compression --------------------------------------------------------------

namespace {

void putle32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getle32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One compressor serves every call: setting up its tables costs more than
// compressing a short text.
struct DeflateFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* compressor() {
    static std::unique_ptr<libdeflate_compressor, DeflateFree> c(libdeflate_alloc_compressor(6));
    return c.get();
}

// Members are inflated by zlib, which refuses every deflate stream the
// format does not allow (more code lengths than there are symbols, code
// tables that are incomplete or over-full, a distance code the table does
// not hold); a faster inflater that decodes some of them anyway would let a
// damaged member through whenever its trailer happens to agree, as an empty
// one always does.
class Inflater {
public:
    Inflater() { ready = inflateInit2(&zs, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream zs{};
    bool ready = false;
};

// Deflate cannot shrink data more than 1032-fold, so a member that states a
// larger size than that has a damaged trailer.
constexpr uint64_t kMaxRatio = 1032;

// Where the deflate data of the gzip member at d starts, or 0 when the bytes
// are no member header or the header runs into the eight trailer bytes.
uint32_t gzipheader(const unsigned char* d, uint32_t length) {
    if (length < 18 || d[0] != 0x1f || d[1] != 0x8b || d[2] != 8 || (d[3] & 0xE0)) return 0;
    const uint32_t end = length - 8;
    const uint8_t flags = d[3];
    uint32_t pos = 10;
    if (flags & 4) {  // FEXTRA
        if (end - pos < 2) return 0;
        uint32_t extra = uint32_t(d[pos]) | uint32_t(d[pos + 1]) << 8;
        pos += 2;
        if (end - pos < extra) return 0;
        pos += extra;
    }
    for (uint8_t bit : {uint8_t(8), uint8_t(16)}) {  // FNAME, FCOMMENT
        if (!(flags & bit)) continue;
        const void* nul = std::memchr(d + pos, 0, end - pos);
        if (!nul) return 0;
        pos = uint32_t(static_cast<const unsigned char*>(nul) - d) + 1;
    }
    if (flags & 2) {  // FHCRC
        if (end - pos < 2) return 0;
        pos += 2;
    }
    return pos;
}

}  // namespace

KSExecStatus KSCompress::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    // The text stays alive in the context until the result replaces it.
    KSString t = ep.gettext();
    libdeflate_compressor* c = compressor();
    if (!c) return ES_ERROR;
    const uint64_t capacity = uint64_t(libdeflate_deflate_compress_bound(c, t.length)) + 18;
    if (capacity > KStextlimit) return fail(EE_COMPRESS_FAILED);
    KSValue out;
    unsigned char* o;
    try {
        o = reinterpret_cast<unsigned char*>(out.newtext(uint32_t(capacity)));
    } catch (const std::bad_alloc&) {
        return ES_ERROR;
    }
    static const unsigned char header[10] = {0x1f, 0x8b, 0x08, 0, 0, 0, 0, 0, 0, 0x03};
    std::memcpy(o, header, sizeof header);
    // An empty text is the two-byte empty final block (the compressor
    // would write a stored block of five).
    static const unsigned char emptyblock[2] = {0x03, 0x00};
    size_t produced = 0;
    if (t.length == 0) {
        std::memcpy(o + 10, emptyblock, sizeof emptyblock);
        produced = sizeof emptyblock;
    } else {
        produced = libdeflate_deflate_compress(c, t.ptr, t.length, o + 10, size_t(capacity - 18));
    }
    if (produced == 0) return fail(EE_COMPRESS_FAILED);

    unsigned char* trailer = o + 10 + produced;
    putle32(trailer, libdeflate_crc32(0, t.ptr, t.length));
    putle32(trailer + 4, t.length);
    out.narrow(0, uint32_t(10 + produced + 8));
    ep.value = std::move(out);
    return ES_NORMAL;
}

KSGunzipStatus ksgunzip(const char* data, uint32_t length, KSValue& out) {
    const auto* d = reinterpret_cast<const unsigned char*>(data);
    if (!gzipheader(d, length)) return GZ_NOT_GZIP;
    Inflater inflater;
    if (!inflater.ready) return GZ_NO_MEMORY;
    z_stream& zs = inflater.zs;

    // The last four bytes are the size the last member states: for the usual
    // single member the exact size of the output, so the buffer is taken
    // once. A size deflate could not reach from this much data is a damaged
    // trailer, refused before any memory is taken for it. Zero (an empty
    // text, or trailing zero bytes) gives a guess instead.
    const uint32_t stated = getle32(d + length - 4);
    if (stated > kMaxRatio * length) return GZ_BAD_DATA;
    uint64_t guess = stated;
    if (guess == 0) guess = std::max<uint64_t>(uint64_t(length) * 4, 65536);
    uint32_t capacity = guess < KStextlimit ? uint32_t(guess) : KStextlimit;

    KSValue buffer;
    uint32_t produced = 0;
    try {
        char* o = buffer.newtext(capacity);
        uint32_t pos = 0;
        for (;;) {
            // One member: its header, its deflate stream inflated to its end
            // whatever the trailer says, then the trailer, which has to agree
            // with what came out.
            const uint32_t start = gzipheader(d + pos, length - pos);
            if (!start) return GZ_BAD_DATA;
            const unsigned char* in = d + pos + start;
            const uint32_t inlength = length - pos - start;
            if (inflateReset(&zs) != Z_OK) return GZ_BAD_DATA;
            zs.next_in = const_cast<unsigned char*>(in);
            zs.avail_in = inlength;
            uint32_t made = 0;
            for (;;) {
                const uint32_t room = capacity - produced - made;
                zs.next_out = reinterpret_cast<unsigned char*>(o + produced + made);
                zs.avail_out = room;
                const int r = inflate(&zs, Z_NO_FLUSH);
                made += room - zs.avail_out;
                if (r == Z_STREAM_END) break;
                if (r == Z_MEM_ERROR) return GZ_NO_MEMORY;
                // Damage, or the data ended before the stream did (room was
                // left over).
                if ((r != Z_OK && r != Z_BUF_ERROR) || zs.avail_out != 0) return GZ_BAD_DATA;
                // Out of room: grow, up to the longest text there can be.
                if (capacity == KStextlimit) return GZ_BAD_DATA;
                uint32_t grown = capacity < KStextlimit / 2 ? std::min(std::max(capacity * 2, 65536u), KStextlimit)
                                                        : KStextlimit;
                // The buffer is ours alone: it grows in place.
                if (!buffer.appendspace(grown - capacity)) return GZ_BAD_DATA;
                o = buffer.mutabletext();
                capacity = grown;
            }
            // The trailer starts where the deflate stream ended. It holds
            // the CRC-32 of the member's data and its length modulo 2^32
            // (the output is below 4 GB, so the length).
            const auto used = uint32_t(zs.next_in - in);
            if (inlength - used < 8) return GZ_BAD_DATA;
            const unsigned char* trailer = in + used;
            if (made != getle32(trailer + 4) || libdeflate_crc32(0, o + produced, made) != getle32(trailer))
                return GZ_BAD_DATA;
            produced += made;
            pos = uint32_t(trailer + 8 - d);
            // Another member follows, or zero bytes padding the data to its
            // end; anything else after a member is damage.
            if (pos == length) break;
            if (d[pos] == 0) {
                const unsigned char* p = d + pos;
                const unsigned char* e = d + length;
                while (p != e && *p == 0) ++p;
                if (p != e) return GZ_BAD_DATA;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return GZ_NO_MEMORY;
    }
    if (produced < capacity / 2) {
        out.settext(KSString(buffer.textptr(), produced));
    } else {
        buffer.narrow(0, produced);
        out = std::move(buffer);
    }
    return GZ_OK;
}

KSExecStatus KSDecompress::eval(KSExecContext& ep) {
    if (!evalsource(ep)) return ES_ERROR;
    KSString t = ep.gettext();
    KSValue out;
    switch (ksgunzip(t.ptr, t.length, out)) {
    case GZ_OK:
        ep.value = std::move(out);
        return ES_NORMAL;
    case GZ_NO_MEMORY:
        return ES_ERROR;
    case GZ_NOT_GZIP:
        return fail(EE_DECOMPRESS_NOT_GZIP);
    case GZ_BAD_DATA:
        break;
    }
    return fail(EE_DECOMPRESS_BAD_DATA);
}

// ---- UTF-16 ------------------------------------------------------------------

KSUniCode::~KSUniCode() {
    delete source;
    delete language;
}

KSReaderStatus KSUniCode::parse(KSScriptReader& sp, bool the) {
    if (!get1or2params(sp, source, language, the)) {
        KSperror->addsp(PE_UNICODE, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSUniCode::eval(KSExecContext& ep) {
    uint8_t charset = 0;
    if (language) {
        if (language->eval(ep) != ES_NORMAL) return fail(encode ? EE_UNI_ENCODE_LANGUAGE : EE_UNI_DECODE_LANGUAGE);
        charset = kscharsetfromname(ep.gettext());
    }
    if (source->eval(ep) != ES_NORMAL) return fail(encode ? EE_UNI_ENCODE : EE_UNI_DECODE);
    KSString t = ep.gettext();
    if (t.length == 0) {
        ep.clear();
        return ES_NORMAL;
    }
    uint64_t room = uint64_t(t.length) * 2;
    if (!encode) {
        uint32_t need = 0;
        ksfromunicode(t.ptr, t.length, nullptr, 0, need, charset);
        if (need > room) room = need;
    }
    if (room > KStextlimit) return fail(encode ? EE_UNI_ENCODE : EE_UNI_DECODE);
    KSValue out;
    char* o = out.newtext(uint32_t(room));
    uint32_t written = 0;
    if (encode) kstounicode(t.ptr, t.length, o, uint32_t(room), written, charset);
    else ksfromunicode(t.ptr, t.length, o, uint32_t(room), written, charset);
    out.narrow(0, written);
    ep.value = std::move(out);
    return ES_NORMAL;
}

// ---- packed binary records ---------------------------------------------------

namespace {

// One directive of a binary format: a letter and its count ("*" or digits,
// 1 when none follow). A count too large for 32 bits saturates.
struct Directive {
    char letter = 0;
    bool star = false;
    uint32_t count = 1;
};

bool nextdirective(KSString format, uint32_t& at, Directive& d) {
    if (at >= format.length) return false;
    d.letter = format.ptr[at++];
    d.star = false;
    d.count = 1;
    if (at < format.length && format.ptr[at] == '*') {
        d.star = true;
        at++;
    } else if (at < format.length && format.ptr[at] >= '0' && format.ptr[at] <= '9') {
        uint64_t n = 0;
        while (at < format.length && format.ptr[at] >= '0' && format.ptr[at] <= '9') {
            n = n * 10 + uint64_t(format.ptr[at++] - '0');
            if (n > UINT32_MAX) n = UINT32_MAX;
        }
        d.count = uint32_t(n);
    }
    return true;
}

bool isbinaryletter(char c) { return c && std::strchr("aAbBhHxcCsSiInmNMfd", c) != nullptr; }

// The size in bytes of a number directive, 0 for the others.
uint32_t numbersize(char c) {
    switch (c) {
    case 'c':
    case 'C':
        return 1;
    case 's':
    case 'S':
    case 'n':
    case 'm':
        return 2;
    case 'i':
    case 'I':
    case 'N':
    case 'M':
    case 'f':
        return 4;
    case 'd':
        return 8;
    default:
        return 0;
    }
}

int hexdigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A double as a 4-byte float without the undefined conversion of values
// beyond the float range: those become infinities, as IEEE rounding gives.
float tofloat(double d) {
    constexpr double maxfloat = std::numeric_limits<float>::max();
    if (d > maxfloat) return std::numeric_limits<float>::infinity();
    if (d < -maxfloat) return -std::numeric_limits<float>::infinity();
    return float(d);
}

// Writes one number of a number directive.
void packnumber(char letter, double d, unsigned char* o) {
    // Signed fields round half away from zero; unsigned ones round half up
    // and take negative values as 0. Either is then cut to the field width.
    uint64_t bits;
    switch (letter) {
    case 'c':
    case 's':
    case 'i':
    case 'n':
    case 'N':
        bits = uint64_t(ksdoubletoint64(ksroundhalfaway(d)));
        break;
    default:
        bits = d < 0 || std::isnan(d) ? 0 : uint64_t(ksdoubletoint64(std::floor(d + 0.5)));
        break;
    }
    switch (letter) {
    case 'c':
    case 'C':
        o[0] = uint8_t(bits);
        break;
    case 's':
    case 'S': {
        uint16_t v = uint16_t(bits);
        std::memcpy(o, &v, 2);
        break;
    }
    case 'i':
    case 'I': {
        uint32_t v = uint32_t(bits);
        std::memcpy(o, &v, 4);
        break;
    }
    case 'n':
    case 'm':
        o[0] = uint8_t(bits >> 8);
        o[1] = uint8_t(bits);
        break;
    case 'N':
    case 'M':
        o[0] = uint8_t(bits >> 24);
        o[1] = uint8_t(bits >> 16);
        o[2] = uint8_t(bits >> 8);
        o[3] = uint8_t(bits);
        break;
    case 'f': {
        float f = tofloat(d);
        std::memcpy(o, &f, 4);
        break;
    }
    case 'd':
        std::memcpy(o, &d, 8);
        break;
    default:
        break;
    }
}

// Reads one number of a number directive.
double unpacknumber(char letter, const unsigned char* p) {
    switch (letter) {
    case 'c':
        return int8_t(p[0]);
    case 'C':
        return p[0];
    case 's': {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 'S': {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 'i': {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 'I': {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 'n':
        return int16_t(uint16_t(p[0] << 8 | p[1]));
    case 'm':
        return uint16_t(p[0] << 8 | p[1]);
    case 'N':
        return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    case 'M':
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    case 'f': {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case 'd': {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    default:
        return 0;
    }
}

// Stores a value into a variable the way put does (watchers and environment
// variables included).
void storeinto(KSVariable* v, KSExecContext& ep, KSValue&& value) {
    KSExecContext c(ep);
    c.value = std::move(value);
    v->store(c, KSString(), false, true, false);
}

void emptyvar(KSVariable* v, KSExecContext& ep) {
    KSValue empty;
    empty.setempty();
    storeinto(v, ep, std::move(empty));
}

bool parsebinary(KSFunction& f, KSScriptReader& sp, KSParameter*& params, uint16_t code) {
    f.initpoint(sp);
    if (!ksparseparamchain(sp, params) || !params) {
        KSperror->addpos(code, f.line, f.column);
        return false;
    }
    return true;
}

}  // namespace

KSBinaryEncode::~KSBinaryEncode() { KSParameter::deletechain(params); }

KSReaderStatus KSBinaryEncode::parse(KSScriptReader& sp, bool) {
    return parsebinary(*this, sp, params, PE_BINARY_ENCODE) ? PS_NORMAL : PS_ERROR;
}

KSExecStatus KSBinaryEncode::eval(KSExecContext& ep) {
    if (ksevalparam(params, ep) != ES_NORMAL) return fail(EE_BINARY_ENCODE_FORMAT);
    ep.gettext();
    const KSValue formatvalue = ep.value;
    const KSString format = formatvalue.textview();
    KSParameter* p = params->next;
    KSValue out;
    out.setempty();

    // EE_BINARY_ENCODE_VALUE with the value in hand as its token.
    auto badvalue = [&]() {
        KSeerror->add(EE_BINARY_ENCODE_VALUE, line, column, ep.gettext());
        return ES_ERROR;
    };
    // Takes the next value into the context; false after EE_BINARY_ENCODE_NO_VALUE.
    auto nextvalue = [&]() {
        if (!p || ksevalparam(p, ep) != ES_NORMAL) {
            fail(EE_BINARY_ENCODE_NO_VALUE);
            return false;
        }
        p = p->next;
        return true;
    };
    // Room for n more bytes of output, null when the text would grow too long.
    auto room = [&](uint64_t n) -> unsigned char* {
        if (uint64_t(out.textlength()) + n > KStextlimit) return nullptr;
        return reinterpret_cast<unsigned char*>(out.appendspace(uint32_t(n)));
    };

    uint32_t at = 0;
    Directive d;
    while (nextdirective(format, at, d)) {
        if (!isbinaryletter(d.letter)) return fail(EE_BINARY_ENCODE_VALUE);
        if (!d.star && d.count == 0) {
            if (p) p = p->next;
            continue;
        }
        if (!nextvalue()) return ES_ERROR;
        if (uint32_t size = numbersize(d.letter)) {
            uint32_t repeats = d.star ? 1 : d.count;
            for (uint32_t r = 0; r < repeats; r++) {
                if (r > 0 && !nextvalue()) return ES_ERROR;
                if (!ep.str2num()) return badvalue();
                double number = ep.value.number();
                unsigned char* o = room(size);
                if (!o) return badvalue();
                packnumber(d.letter, number, o);
            }
            continue;
        }
        const KSString t = ep.gettext();
        const uint64_t count = d.star ? t.length : d.count;
        switch (d.letter) {
        case 'a':
        case 'A': {
            unsigned char* o = room(count);
            if (!o) return badvalue();
            uint32_t copied = t.length < count ? t.length : uint32_t(count);
            if (copied) std::memcpy(o, t.ptr, copied);
            std::memset(o + copied, d.letter == 'a' ? 0 : ' ', size_t(count - copied));
            break;
        }
        case 'b':
        case 'B': {
            uint64_t used = count < t.length ? count : t.length;
            for (uint64_t i = 0; i < used; i++)
                if (t.ptr[i] != '0' && t.ptr[i] != '1') return badvalue();
            unsigned char* o = room((count + 7) / 8);
            if (!o) return badvalue();
            std::memset(o, 0, size_t((count + 7) / 8));
            for (uint64_t i = 0; i < used; i++) {
                if (t.ptr[i] != '1') continue;
                unsigned shift = d.letter == 'b' ? unsigned(i % 8) : 7 - unsigned(i % 8);
                o[i / 8] |= uint8_t(1u << shift);
            }
            break;
        }
        case 'h':
        case 'H': {
            uint64_t used = count < t.length ? count : t.length;
            for (uint64_t i = 0; i < used; i++)
                if (hexdigit((unsigned char)t.ptr[i]) < 0) return badvalue();
            unsigned char* o = room((count + 1) / 2);
            if (!o) return badvalue();
            std::memset(o, 0, size_t((count + 1) / 2));
            for (uint64_t i = 0; i < used; i++) {
                unsigned nibble = unsigned(hexdigit((unsigned char)t.ptr[i]));
                bool high = (i % 2 == 0) == (d.letter == 'H');
                o[i / 2] |= uint8_t(high ? nibble << 4 : nibble);
            }
            break;
        }
        case 'x': {
            unsigned char* o = room(count);
            if (!o) return badvalue();
            std::memset(o, 0, size_t(count));
            break;
        }
        default:
            break;
        }
    }
    ep.value = std::move(out);
    return ES_NORMAL;
}

KSBinaryDecode::~KSBinaryDecode() { KSParameter::deletechain(params); }

KSReaderStatus KSBinaryDecode::parse(KSScriptReader& sp, bool) {
    return parsebinary(*this, sp, params, PE_BINARY_DECODE) ? PS_NORMAL : PS_ERROR;
}

KSExecStatus KSBinaryDecode::eval(KSExecContext& ep) {
    if (ksevalparam(params, ep) != ES_NORMAL) return fail(EE_BINARY_DECODE_FORMAT);
    ep.gettext();
    const KSValue formatvalue = ep.value;
    const KSString format = formatvalue.textview();
    KSParameter* p = params->next;
    if (!p || ksevalparam(p, ep) != ES_NORMAL) return fail(EE_BINARY_DECODE_DATA);
    ep.gettext();
    const KSValue datavalue = ep.value;
    const KSString data = datavalue.textview();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.ptr);
    p = p->next;  // the current variable; null once the parameters are used up

    uint32_t pos = 0;
    uint32_t stored = 0;
    uint32_t at = 0;
    Directive d;
    while (pos < data.length && nextdirective(format, at, d)) {
        if (!isbinaryletter(d.letter)) return fail(EE_BINARY_DECODE_LETTER);
        if (!d.star && d.count == 0) continue;
        const uint32_t remaining = data.length - pos;
        if (d.letter == 'x') {
            pos += d.star || d.count > remaining ? remaining : d.count;
            if (p) p = p->next;
            continue;
        }
        KSVariable* v = p ? p->getreference() : nullptr;
        if (!v) return fail(EE_BINARY_DECODE_NOT_VARIABLE);
        if (uint32_t size = numbersize(d.letter)) {
            uint32_t repeats = d.star ? 1 : d.count;
            for (uint32_t r = 0; r < repeats; r++) {
                if (r > 0) {
                    p = p->next;
                    v = p ? p->getreference() : nullptr;
                    if (!v) return fail(EE_BINARY_DECODE_DATA);
                }
                if (data.length - pos < size) {
                    emptyvar(v, ep);
                    pos = data.length;
                    break;
                }
                storeinto(v, ep, KSValue::numbervalue(unpacknumber(d.letter, bytes + pos)));
                pos += size;
                stored++;
            }
        } else {
            // Texts: a, A (bytes), b, B (bits), h, H (hexadecimal digits).
            uint64_t count = d.count;
            uint64_t need = count;
            if (d.letter == 'b' || d.letter == 'B') {
                if (d.star) count = uint64_t(remaining) * 8;
                need = (count + 7) / 8;
            } else if (d.letter == 'h' || d.letter == 'H') {
                if (d.star) count = uint64_t(remaining) * 2;
                need = (count + 1) / 2;
            } else if (d.star) {
                count = need = remaining;
            }
            if (need <= remaining) {
                if (count > KStextlimit) return fail(EE_BINARY_DECODE_DATA);
                const unsigned char* in = bytes + pos;
                KSValue text;
                if (d.letter == 'a' || d.letter == 'A') {
                    uint32_t n = uint32_t(count);
                    if (d.letter == 'A')
                        while (n > 0 && (in[n - 1] == 0 || in[n - 1] == ' ')) n--;
                    text.settext(KSString(reinterpret_cast<const char*>(in), n));
                } else if (count == 0) {
                    text.setempty();
                } else {
                    char* o = text.newtext(uint32_t(count));
                    for (uint64_t i = 0; i < count; i++) {
                        if (d.letter == 'b' || d.letter == 'B') {
                            unsigned shift = d.letter == 'b' ? unsigned(i % 8) : 7 - unsigned(i % 8);
                            o[i] = (in[i / 8] >> shift) & 1 ? '1' : '0';
                        } else {
                            bool high = (i % 2 == 0) == (d.letter == 'H');
                            unsigned nibble = high ? in[i / 2] >> 4 : in[i / 2] & 15u;
                            o[i] = "0123456789abcdef"[nibble];
                        }
                    }
                }
                storeinto(v, ep, std::move(text));
                pos += uint32_t(need);
                stored++;
            }
        }
        p = p ? p->next : nullptr;
    }
    for (; p; p = p->next) {
        KSVariable* v = p->getreference();
        if (!v) return fail(EE_BINARY_DECODE_DATA);
        emptyvar(v, ep);
    }
    ep.setnumber(stored);
    return ES_NORMAL;
}

// ---- the factory -------------------------------------------------------------

KSExpression* ksnewencodingfunction(int32_t id) {
    switch (id) {
    case FN_BASE64_DECODE:
        return new KSBase64Decode();
    case FN_BASE64_ENCODE:
        return new KSBase64Encode();
    case FN_BINARY_DECODE:
        return new KSBinaryDecode();
    case FN_BINARY_ENCODE:
        return new KSBinaryEncode();
    case FN_COMPRESS:
        return new KSCompress();
    case FN_DECOMPRESS:
        return new KSDecompress();
    case FN_KS_ENCRYPT:
        return new KSKsEncrypt();
    case FN_UNI_DECODE:
        return new KSUniDecode();
    case FN_UNI_ENCODE:
        return new KSUniEncode();
    case FN_URL_DECODE:
        return new KSUrlDecode();
    case FN_URL_ENCODE:
        return new KSUrlEncode();
    default:
        return nullptr;
    }
}

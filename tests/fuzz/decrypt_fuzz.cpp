// decrypt from scripts on foreign data, most of it in the salted form of
// the usual command-line tool ("Salted__", eight bytes of salt, then the
// cipher's output): every cipher name scripts know, a few of the library's
// other modes (counter, authenticated, wrapping, XTS), and names of any
// bytes; with a password or a key, with and without a salt, an IV and a
// key size.
//
// What must hold: a decryption that works gives no more bytes than it was
// given; a failure says why in the result, never leaving it empty, and is
// never an error of the script; and
// what encrypt makes of the same bytes with the same password decrypts back
// to them with every cipher whose output carries all it needs.
//
// The input: a byte of the form (bits 0-2: the operands; bit 3: the data
// starts with "Salted__"), the cipher, the key size in bytes, the key's
// length, then the password, the salt and the IV (each its length and its
// bytes), the name when the cipher byte names none of the table, and the
// data (the rest).
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few inputs
// there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzscript.h"

namespace {

// The operands each form gives decrypt.
const char* const kForms[] = {
    "with password gPassword",
    "with password gPassword and salt gSalt",
    "with password gPassword and salt gSalt and iv gIv",
    "with gPassword and iv gIv",
    "with key gKey",
    "with key gKey and iv gIv",
    "with password gPassword at gBits bit",
    "with key gKey and iv gIv at gBits bit",
};

std::string script() {
    std::string s;
    for (size_t k = 0; k < sizeof kForms / sizeof kForms[0]; k++) {
        std::string name = "fuzzDecrypt" + std::to_string(k);
        s += "on " + name + "\n"
             "  global gData, gCipher, gPassword, gSalt, gIv, gKey, gBits, gOut, gResult, gUnchanged\n"
             "  put gUnchanged into it\n"
             "  try\n"
             "    decrypt gData using gCipher " + kForms[k] + "\n"
             "    put the result into gResult\n"
             "    put it into gOut\n"
             "  catch tError\n"
             "    put \"error\" into gResult\n"
             "  end try\n"
             "end " + name + "\n";
    }
    s += R"(
on fuzzRoundTrip
  global gData, gCipher, gPassword, gOut, gResult
  -- A cipher that cannot encrypt these bytes (XTS below a block) says so.
  put "not encrypted" into gResult
  encrypt gData using gCipher with password gPassword
  if the result is not empty then exit fuzzRoundTrip
  decrypt it using gCipher with password gPassword
  put the result into gResult
  put it into gOut
end fuzzRoundTrip
)";
    return s;
}

struct Cipher {
    const char* name;
    bool whole;  // the encryption holds all that decryption needs
};
const Cipher kCiphers[] = {
    {"bf", true},          {"bf-cbc", true},       {"bf-cfb", true},        {"bf-ecb", true},
    {"bf-ofb", true},      {"blowfish", true},     {"cast", true},          {"cast-cbc", true},
    {"cast5-cbc", true},   {"cast5-cfb", true},    {"cast5-ecb", true},     {"cast5-ofb", true},
    {"des", true},         {"des-cbc", true},      {"des-cfb", true},       {"des-ecb", true},
    {"des-ede", true},     {"des-ede-cbc", true},  {"des-ede-cfb", true},   {"des-ede-ofb", true},
    {"des-ede3", true},    {"des-ede3-cbc", true}, {"des-ede3-cfb", true},  {"des-ede3-ofb", true},
    {"des-ofb", true},     {"des3", true},         {"desx", true},          {"desx-cbc", true},
    {"rc2", true},         {"rc2-40-cbc", true},   {"rc2-64-cbc", true},    {"rc2-cbc", true},
    {"rc2-cfb", true},     {"rc2-ecb", true},      {"rc2-ofb", true},       {"rc4", true},
    {"rc4-40", true},      {"rc5", true},          {"aes-128-cbc", true},   {"aes-256-cbc", true},
    {"aes-192-cfb1", true}, {"aes-128-cfb8", true}, {"aes-256-ctr", true},  {"aes-128-ofb", true},
    {"aes-128-ecb", true}, {"camellia-256-cbc", true}, {"aria-128-ctr", true}, {"sm4-cbc", true},
    {"chacha20", true},    {"aes-128-xts", true},  {"aes-128-gcm", false},  {"aes-256-ccm", false},
    {"aes-128-ocb", false}, {"chacha20-poly1305", false}, {"id-aes128-wrap", false},
    {"id-aes256-wrap-pad", false}, {"aes-128-siv", false}, {"des-ede3-cfb1", true},
};
constexpr size_t kCipherCount = sizeof kCiphers / sizeof kCiphers[0];
constexpr uint32_t kKeyLengths[] = {5, 8, 16, 24, 32, 64};
const std::string kUnchanged(5000, '?');

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string field() {
        // The length byte is read before what is left is counted.
        size_t n = byte();
        n = std::min(n, size - at);
        std::string s(reinterpret_cast<const char*>(data) + at, n);
        at += n;
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data) + at, size - at);
        at = size;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzscriptinit(script());
    auto input = [](uint8_t form, uint8_t cipher, const std::string& password, const std::string& salt,
                    const std::string& data) {
        return std::string{char(form), char(cipher), '\x10', '\x02', char(password.size())} + password +
               char(salt.size()) + salt + '\x10' + "0123456789abcdef" + data;
    };
    // "hello" in aes-128-cbc with the password "secret" and the salt ABCDEFGH.
    const std::string hello("ABCDEFGHlRU\xde\xf0\xe3j(\xee,[\xd2\x01\xd4\x1ck", 24);
    ksfuzzseeds("decrypt", {input(8, 38, "secret", "", hello), input(9, 0, "secret", "ABCDEFGH", hello),
                            input(8, 35, "pw", "", "12345678abc"), input(8, 50, "", "", std::string(40, 'x')),
                            input(12, 13, "", "", "0123456789abcdef"), input(6, 28, "pw", "", "Salted__"),
                            input(8, 200, "aes-128-cfb", "", "Salted__saltsaltdata")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Bytes in{data, size};
    const uint8_t form = in.byte();
    const uint8_t choice = in.byte();
    const double bits = double(in.byte()) * 8;
    const uint32_t keylength = kKeyLengths[in.byte() % (sizeof kKeyLengths / sizeof kKeyLengths[0])];
    const std::string password = in.field(), salt = in.field(), iv = in.field();
    const bool listed = choice < kCipherCount;
    const std::string cipher = listed ? kCiphers[choice].name : in.field();
    std::string payload = in.rest();
    if (form & 8) payload = "Salted__" + payload;
    // The key is made from the password's bytes, repeated to the length.
    std::string key;
    for (uint32_t k = 0; k < keylength; k++) key += password.empty() ? char(k) : password[k % password.size()];

    ksfuzzset("gData", payload);
    ksfuzzset("gUnchanged", kUnchanged);
    ksfuzzset("gCipher", cipher);
    ksfuzzset("gPassword", password);
    ksfuzzset("gSalt", salt);
    ksfuzzset("gIv", iv);
    ksfuzzset("gKey", key);
    ksfuzzsetnumber("gBits", bits);
    const std::string handler = "fuzzDecrypt" + std::to_string(form & 7);
    ksfuzzsend(handler.c_str());
    const std::string result = ksfuzzget("gResult");
    if (result == "error") ksfuzzfail("decrypt failed with a script error", cipher, payload);
    // "it" starts as a text longer than any output, which only a failure leaves.
    if (result.empty() && ksfuzzget("gOut") == kUnchanged)
        ksfuzzfail("decrypt failed without a reason", cipher, payload);
    if (result.empty() && ksfuzzget("gOut").size() > payload.size())
        ksfuzzfail("decrypt gave more bytes than it was given", cipher, payload);

    // The round trip: the bytes after the header as the plain text.
    if (listed && kCiphers[choice].whole) {
        ksfuzzset("gData", payload.substr(form & 8 ? 8 : 0));
        ksfuzzsend("fuzzRoundTrip");
        const std::string back = ksfuzzget("gResult");
        if (back != "not encrypted" && (!back.empty() || ksfuzzget("gOut") != payload.substr(form & 8 ? 8 : 0)))
            ksfuzzfail("encrypt and decrypt do not come back", cipher, ksfuzzget("gResult"));
    }
    return 0;
}

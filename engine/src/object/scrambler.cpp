#include "scrambler.h"

#include <cstdlib>
#include <cstring>

#include <array>
#include <cstring>
#include <utility>

// The key is a setting, not a secret of the program: the KSSTACKKEY
// environment variable (eight characters) replaces the default, which is
// what stacks written with the default need to be read back.
const char* ksdefaultkey() {
    static char key[9] = "qwvmtrzk";
    static bool read = false;
    if (!read) {
        read = true;
        const char* e = std::getenv("KSSTACKKEY");
        if (e && std::strlen(e) == 8) std::memcpy(key, e, 8);
    }
    return key;
}

namespace {

// The substitution tables: fixed permutations of each mode's alphabet,
// shuffled once (at compile time) from a constant seed.
template <size_t M> constexpr std::array<uint8_t, M> permutation(uint32_t seed) {
    std::array<uint8_t, M> t{};
    for (size_t i = 0; i < M; i++) t[i] = uint8_t(i);
    uint32_t x = seed;
    for (size_t i = M - 1; i > 0; i--) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        size_t j = x % (i + 1);
        std::swap(t[i], t[j]);
    }
    return t;
}

template <size_t M> constexpr std::array<uint8_t, M> inverse(const std::array<uint8_t, M>& t) {
    std::array<uint8_t, M> r{};
    for (size_t i = 0; i < M; i++) r[t[i]] = uint8_t(i);
    return r;
}

constexpr auto kKeyFirst = permutation<256>(0x9E3779B9u);
constexpr auto kKeySecond = permutation<256>(0x7F4A7C15u);
constexpr auto kKeyFirstInverse = inverse(kKeyFirst);
constexpr auto kKeySecondInverse = inverse(kKeySecond);
constexpr auto kTextFirst = permutation<95>(0x2545F491u);
constexpr auto kTextSecond = permutation<95>(0x61C88647u);

// The transposition distances of the two groups: the same six, in two orders.
constexpr uint8_t kFirstDistances[6] = {5, 2, 7, 3, 11, 1};
constexpr uint8_t kSecondDistances[6] = {3, 11, 1, 7, 5, 2};

// Key derivation constants.
constexpr uint32_t kSaltSteps = 72;
constexpr int kPasswordFactor = 7;
constexpr uint8_t kReduceStep = 29;  // odd: reduction reaches every byte value

void transpose(uint8_t* b, uint32_t n, const uint8_t (&distances)[6]) {
    for (uint8_t d : distances)
        for (uint32_t i = 0; i + d < n; i++) std::swap(b[i], b[i + d]);
}

void untranspose(uint8_t* b, uint32_t n, const uint8_t (&distances)[6]) {
    for (int k = 5; k >= 0; k--) {
        uint32_t d = distances[k];
        if (d >= n) continue;
        for (uint32_t i = n - d; i-- > 0;) std::swap(b[i], b[i + d]);
    }
}

template <size_t M> void substitute(uint8_t* b, uint32_t n, const std::array<uint8_t, M>& table) {
    for (uint32_t i = 0; i < n; i++) b[i] = table[(i + b[i]) % M];
}

void unsubstitute(uint8_t* b, uint32_t n, const std::array<uint8_t, 256>& inv) {
    for (uint32_t i = 0; i < n; i++) b[i] = uint8_t(inv[b[i]] - i);
}

void applykey(uint8_t* b, uint32_t n, const char* key) {
    for (uint32_t i = 0; i < n; i++) b[i] ^= uint8_t(key[i % 8]);
}

}  // namespace

void ksscramblebytes(char* bytes, uint32_t n, const char* key) {
    auto* b = reinterpret_cast<uint8_t*>(bytes);
    substitute(b, n, kKeyFirst);
    transpose(b, n, kFirstDistances);
    applykey(b, n, key);
    substitute(b, n, kKeySecond);
    transpose(b, n, kSecondDistances);
}

void ksunscramblebytes(char* bytes, uint32_t n, const char* key) {
    auto* b = reinterpret_cast<uint8_t*>(bytes);
    untranspose(b, n, kSecondDistances);
    unsubstitute(b, n, kKeySecondInverse);
    applykey(b, n, key);
    untranspose(b, n, kFirstDistances);
    unsubstitute(b, n, kKeyFirstInverse);
}

char* ksscramble(KSString text, const char* key) {
    char* out = new char[text.length + 1];
    if (text.length) std::memcpy(out, text.ptr, text.length);
    out[text.length] = '\0';
    ksscramblebytes(out, text.length, key);
    return out;
}

char* ksscrambletext(const char* text) {
    uint32_t n = uint32_t(std::strlen(text));
    char* out = new char[n + 1];
    auto* b = reinterpret_cast<uint8_t*>(out);
    // Every byte is taken into the 95 printable characters first, so the
    // output is printable whatever came in.
    for (uint32_t i = 0; i < n; i++) b[i] = uint8_t((int((unsigned char)text[i]) - 32 + 95 * 3) % 95);
    substitute(b, n, kTextFirst);
    transpose(b, n, kFirstDistances);
    substitute(b, n, kTextSecond);
    transpose(b, n, kSecondDistances);
    for (uint32_t i = 0; i < n; i++) b[i] = uint8_t(b[i] + 32);
    out[n] = '\0';
    return out;
}

void ksunscramble(char* buffer, const char* key, uint32_t length) {
    if (length > 1) ksunscramblebytes(buffer, length - 1, key);
}

char* ksmakekey(KSString password, const char* salt) {
    uint8_t key[8];
    for (uint32_t i = 0; i < 8; i++) key[i] = uint8_t(i * 37 + 11);
    for (uint32_t step = kSaltSteps; step-- > 0;) key[step % 8] ^= uint8_t(salt[step % 9]);
    // An odd password takes its terminating NUL along. Every key byte meets
    // each password byte an even number of times, so the step number is
    // mixed in: plain repeats would cancel out.
    uint32_t rounded = (password.length + 1) & ~1u;
    for (uint64_t p = uint64_t(rounded) * 8; p-- > 0;) {
        uint32_t at = uint32_t(p % rounded);
        auto c = int8_t(at < password.length ? password.ptr[at] : 0);
        key[p % 8] ^= uint8_t(c * kPasswordFactor + int(p));
    }
    char* out = new char[9];
    for (uint32_t i = 0; i < 8; i++) {
        uint8_t c = key[i];
        while (c < 'a' || c > 'z') c = uint8_t(c - kReduceStep);
        out[i] = char(c);
    }
    out[8] = '\0';
    return out;
}

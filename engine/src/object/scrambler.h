// The stack scrambler: the reversible byte transformation that protects the
// strings of a password-protected stack file. Two table substitutions that
// depend on each byte's position, two groups of six transposition passes
// and, in key mode, an XOR with an 8-byte key. Text mode (no key) keeps
// printable characters printable and only goes one way.
#pragma once

#include <cstdint>

#include "script/kstring.h"

// The engine's stack key (8 letters and a NUL; the KSSTACKKEY environment
// variable can replace the default): it scrambles the salt
// stored in a protected stack's record and salts new password digests.
const char* ksdefaultkey();

// A new NUL-terminated copy of the text with its bytes scrambled (the NUL
// is left as it is); the caller owns it (delete[]).
char* ksscramble(KSString text, const char* key);
// The same in text mode.
char* ksscrambletext(const char* text);
// Unscrambles the first length - 1 bytes of a buffer of length bytes in
// place (the last byte is the stored NUL).
void ksunscramble(char* buffer, const char* key, uint32_t length);
// In-place forms over exactly n bytes.
void ksscramblebytes(char* bytes, uint32_t n, const char* key);
void ksunscramblebytes(char* bytes, uint32_t n, const char* key);
// The key of a password: eight lower-case letters and a NUL in a new 9-byte
// buffer (delete[]). The salt is read as 9 bytes.
char* ksmakekey(KSString password, const char* salt);

// Internal consistency checks: a condition that only a programming error can
// break. A failed check prints where it failed and the condition, then stops
// the process; it is never an answer to outside input.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void kscheckfailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: failed assertion \"%s\"\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

// Stops with the condition's text when it does not hold.
#define KS_CHECK(condition, text)                                                                  \
    do {                                                                                           \
        if (!(condition)) kscheckfailed(__FILE__, __LINE__, text);                                 \
    } while (0)

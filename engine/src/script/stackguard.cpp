#include "stackguard.h"

#include <sys/resource.h>

const char* KSstacktop = nullptr;
uint32_t KSrecursionlimit = 400000;
bool KSrecursioncheck = true;
bool KSparsetoodeep = false;

uint32_t KSmaxrecursion = 0;
uintptr_t KSstackfloor = 0;

void ksupdatestackguard() {
    KSstackfloor = 0;
    if (!KSrecursioncheck || !KSstacktop) return;
    // The limit, in the bytes of a build without red zones, never beyond
    // what the process's stack allows; a level is past it once the distance
    // from the top, scaled back, exceeds it.
    uint64_t limit = KSrecursionlimit;
    uint64_t hard = ksmaxrecursionlimit() / WM_STACK_SCALE;
    if (limit > hard) limit = hard;
    uint64_t reach = (limit + 1) * WM_STACK_SCALE;
    auto top = reinterpret_cast<uintptr_t>(KSstacktop);
    if (reach <= top) KSstackfloor = top - reach + 1;
}

uint32_t ksreadstacksize() {
    // The process's stack size does not change while it runs: read it once.
    struct rlimit rl;
    uint64_t stack = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) stack = rl.rlim_cur;
    // Leave a quarter of the machine stack for what runs below the check
    // (built-in functions, the C library, signal handlers).
    uint64_t usable = stack - stack / 4;
    KSmaxrecursion = usable > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(usable);
    return KSmaxrecursion;
}

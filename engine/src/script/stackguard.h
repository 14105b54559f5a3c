// The machine-stack guard. Script recursion (handlers calling handlers,
// "do" and value() running text, nested blocks, deep expression trees) runs
// on the machine stack; before each level goes deeper it asks how far the
// stack has grown since start-up and stops with a script error instead of
// overflowing it.
#pragma once

#include <cstdint>

// Where the machine stack stood at start-up (null: no guard).
extern const char* KSstacktop;
// The recursionLimit property: bytes of machine stack scripts may use.
extern uint32_t KSrecursionlimit;
// Cleared while an external calls back into the engine.
extern bool KSrecursioncheck;

// Bytes of machine stack the recursion limit may use at most: the limit can
// never be set beyond what the process's stack really allows.
extern uint32_t KSmaxrecursion;  // 0 until first asked
uint32_t ksreadstacksize();
inline uint32_t ksmaxrecursionlimit() { return KSmaxrecursion ? KSmaxrecursion : ksreadstacksize(); }

// Sanitizer builds put red zones around the locals of every frame, which
// multiplies the machine stack one level of script takes; scripts should
// reach the same depth in them, so the measure is scaled back.
#if defined(__SANITIZE_ADDRESS__)
#define WM_STACK_SCALE 4
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WM_STACK_SCALE 4
#endif
#endif
#ifndef WM_STACK_SCALE
#define WM_STACK_SCALE 1
#endif

// Set when the guard stopped a parse (parse error 2): a text parsed while it
// runs ("do", value()) then fails with the execution error 2 of the limit
// rather than as a text that does not parse.
extern bool KSparsetoodeep;

// Where the machine stack stands now. Read from the stack pointer where we
// can: asking for the frame address would make every function that checks
// keep a frame pointer, a register and a word of stack more per level.
inline const char* ksstackposition() {
    const char* sp;
#if defined(__x86_64__)
    asm volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__)
    asm volatile("mov %0, sp" : "=r"(sp));
#else
    sp = static_cast<const char*>(__builtin_frame_address(0));
#endif
    return sp;
}

// The lowest address the machine stack may reach before the guard stops a
// script (0: no guard), worked out from KSstacktop, KSrecursionlimit and
// KSrecursioncheck by ksupdatestackguard, which every change of them calls.
// The stacks of the machines we run on grow downwards.
extern uintptr_t KSstackfloor;
void ksupdatestackguard();

// True when the machine stack has grown past the recursion limit: one
// comparison, asked at every level of every recursion.
inline bool ksrecursionexceeded() { return reinterpret_cast<uintptr_t>(ksstackposition()) < KSstackfloor; }

// The clock, the signal flags and the descriptor wait of the engine's one
// thread.
//
// Signal handlers (os/signals.h) only count, set flags and write one byte
// into a self-pipe; everything that runs script (the "signal" messages, the
// shut-down request) or touches engine data (reaping children) happens later
// on the engine thread, in KSScreenBase::handlesignals. The self-pipe wakes a
// wait that is sleeping in KSOS::wait, so a signal is served at once.
#pragma once

#include <atomic>
#include <cstdint>

// User signals 1 and 2 received and not yet turned into "signal" messages.
extern std::atomic<uint32_t> KSsiguser1;
extern std::atomic<uint32_t> KSsiguser2;
// Set by hang-up, interrupt, quit and abort while there is a user interface:
// the abort-key test answers true and stream reads fail until the main loop
// clears it.
extern std::atomic<bool> KSsignalabort;
// A termination signal arrived; once the running scripts have stopped, the
// engine thread asks them whether it may shut down.
extern std::atomic<bool> KSsigterminate;
// Without a user interface, the hang-up, interrupt, quit or abort signal that
// ends the engine (0: none): the running scripts stop, standard output is
// flushed and the process ends with status 128 + the signal. A second one
// before that ends the process at once.
extern std::atomic<int> KSsigexit;
// A child process ended; the engine thread reaps it.
extern std::atomic<bool> KSsigchild;
// A pipe being read that the wait watches too (-1: none).
extern int KSwaitfd;
// The time the clock last answered (KSOS::time): "now" for what only needs
// the engine's sense of it.
extern double KSnow;
// While above 0 the clock stands at this time, and only moves when it is
// set again: tests that follow timers step by step.
extern double KSstoppedclock;

// The engine thread's wait with everything the platform serves while it
// sleeps (sockets, events between programs): set at start-up.
extern bool (*KSwaithook)(double timeout);

namespace KSOS {

// Seconds since the epoch, with microseconds; also kept in KSnow.
double time();
// Waits up to timeout seconds through KSwaithook, or, without it, through
// poll below; true when something happened.
bool wait(double timeout);
// The plain wait: up to timeout seconds until a signal arrives or the
// watched pipe (KSwaitfd) becomes readable; true when one did.
bool poll(double timeout);
// The reading end of the self-pipe the signal handlers write into (-1
// before the handlers are installed), and its emptying after a wait.
int wakefd();
void drainwake();
// A wait's timeout in whole milliseconds for poll(2): rounded up, so that a
// wait never wakes just before its due time and spins; 0 for none.
int pollmilliseconds(double timeout);

}  // namespace KSOS

// Waiting in unit tests: for the event itself, with a deadline long enough
// that only a fault reaches it, and the same scale as the other tests
// (WM_TEST_TIME_SCALE, a positive number, 1 when unset).
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace wmtest {

inline double timescale() {
    const char* s = std::getenv("WM_TEST_TIME_SCALE");
    double k = s && *s ? std::strtod(s, nullptr) : 1.0;
    return k > 0 ? k : 1.0;
}

// A deadline of that many seconds on this machine.
inline double deadline(double seconds) { return seconds * timescale(); }

// Runs done() every few milliseconds until it is true, or until the
// deadline (30 seconds, scaled) has passed; the answer is done()'s last.
inline bool eventually(const std::function<bool()>& done, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline(seconds));
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Removes a test's folder, waiting while a program the test started (a
// launched one, which nobody can wait for) still makes files in it: removing
// fails with "Directory not empty" when a file appears behind the walk.
inline bool removefolder(const std::string& dir) {
    return eventually([&] {
        std::error_code e;
        std::filesystem::remove_all(dir, e);
        return !e;
    });
}

// The processor time this thread has used, in seconds: unlike the clock on
// the wall, it does not grow while other work has the processor.
inline double threadcputime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace wmtest

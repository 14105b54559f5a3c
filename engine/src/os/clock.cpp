/*
 * Reads the system's real-time clock unless a stopped time is set, keeping either answer in KSnow.
 */
#include "os/clock.h"

#include <ctime>

double KSnow = 0;
double KSstoppedclock = 0;

double KSOS::time() {
    if (KSstoppedclock > 0) return KSnow = KSstoppedclock;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    KSnow = double(ts.tv_sec) + double(ts.tv_nsec / 1000) / 1e6;
    return KSnow;
}

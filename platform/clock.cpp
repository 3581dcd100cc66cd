/*
 * Reads the POSIX clocks, keeping durations independent of changes to the wall time.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

int64_t RealTimeMilliseconds() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanoseconds are truncated: 2 s and 5999999 ns give 2005.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void LocalTimeNow(std::tm* local, int* milliseconds) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::localtime_r(&now.tv_sec, local);
    *milliseconds = static_cast<int>(now.tv_nsec / 1000000);
}

}  // namespace platform

// Clocks: a monotonic real-time clock for durations and the local wall time.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds of real time since an arbitrary start; never goes backwards.
int64_t RealTimeMilliseconds();

// The local time now, with its milliseconds.
void LocalTimeNow(std::tm* local, int* milliseconds);

}  // namespace platform

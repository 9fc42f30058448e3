#pragma once
// The two clocks of an index record: a file's modification time, and how long a step took.

#include <chrono>
#include <cstdint>

namespace skein {

// Seconds since 1970 from the file system's last-write time, with the fraction cut to whole
// 100 ns ticks (the resolution the index has always stored); 0 for any time before 1970.
double modified_time(std::int64_t seconds, std::int64_t nanoseconds);

// Milliseconds from `from` to `to`, fraction kept; 0 when `to` reads earlier.
double elapsed_ms(std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to);

// Milliseconds since `from`.
inline double ms_since(std::chrono::steady_clock::time_point from) {
  return elapsed_ms(from, std::chrono::steady_clock::now());
}

}  // namespace skein

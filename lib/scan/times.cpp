#include "scan/times.h"

namespace skein {

double modified_time(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0 || nanoseconds < 0) return 0.0;
  // Whole seconds and the fraction are added as two parts, so large times keep their fraction
  // exactly where a single tick count divided once would round it.
  std::int64_t ticks = nanoseconds / 100;
  return static_cast<double>(seconds) + static_cast<double>(ticks * 100) / 1e9;
}

double elapsed_ms(std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to) {
  if (to < from) return 0.0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  return (static_cast<double>(seconds) + static_cast<double>(rest) / 1e9) * 1000.0;
}

}  // namespace skein

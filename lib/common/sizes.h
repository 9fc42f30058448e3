#pragma once
// Byte counts of the system's limits, and how a message names one.

#include <cstdint>
#include <string>

namespace skein {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGiB = kMiB << 10;

// "64 MiB" for 64 × 2^20 bytes. A count between two whole MiB names the smaller, so that a
// message saying "more than" it stays true.
std::string mib_text(std::uint64_t bytes);

}  // namespace skein

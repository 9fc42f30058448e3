#pragma once
// The units the system's byte counts are written in, limits and buffers alike (`64 * kMiB`,
// `4 * kKiB`), and how a message names one.

#include <cstdint>
#include <string>

namespace skein {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;
inline constexpr std::uint64_t kGiB = 1024 * kMiB;

// "64 MiB" for 64 × 2^20 bytes. A count between two whole MiB names the smaller, so that a
// message saying "more than" it stays true.
std::string mib_text(std::uint64_t bytes);

}  // namespace skein

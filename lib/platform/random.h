#pragma once
// The system's random-number generator, with no weaker stand-in.

#include <cstdint>
#include <span>

#include "common/result.h"

namespace skein {

// Fills the bytes from getrandom(2); the failure is the system's error number.
Result<void, int> fill_random(std::span<std::uint8_t> bytes);

}  // namespace skein

#pragma once
// Writing through a file descriptor, the one loop every writer of the platform shares.

#include <cstdint>
#include <span>

#include "engine/src/common/result.h"
#include "platform/errors.h"

namespace skein {

// All of `bytes`, or the system's error. A write that takes nothing counts as a full disk, so
// a device that accepts no more can't keep the loop turning.
Result<void, SystemError> write_all(int fd, std::span<const std::uint8_t> bytes);

// Closes the descriptor and reports what a late write-back gives. Linux releases the
// descriptor even when close fails, so it is never retried.
Result<void, SystemError> close_descriptor(int fd);

}  // namespace skein

#pragma once
// Owning and writing through a file descriptor, what every holder of one in the platform shares.

#include <cstdint>
#include <span>
#include <utility>

#include "common/result.h"
#include "platform/errors.h"

namespace skein {

// All of `bytes`, or the system's error. A write that takes nothing counts as a full disk, so
// a device that accepts no more can't keep the loop turning.
Result<void, SystemError> write_all(int fd, std::span<const std::uint8_t> bytes);

// As much of `out` as the file holds from `offset` on, read from any thread without moving the
// descriptor's position: fewer bytes than asked for only at the file's end (or the largest
// offset the system takes).
Result<std::size_t, SystemError> read_all_at(int fd, std::uint64_t offset,
                                             std::span<std::uint8_t> out);

// Closes the descriptor and reports what a late write-back gives. Linux releases the
// descriptor even when close fails, so it is never retried.
Result<void, SystemError> close_descriptor(int fd);

// One open descriptor (or none, -1), closed when dropped. Dropping it can't report a failed
// close; a holder whose written data a late write-back may lose closes it with
// close_descriptor(release()) instead.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // The descriptor, no longer closed here.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) (void)close_descriptor(release());
  }

 private:
  int fd_ = -1;
};

}  // namespace skein

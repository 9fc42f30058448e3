#pragma once
// Work done in a helper process of ours, so that a library's fault on one untrusted file (a
// crash, a loop without end, an allocation without bound) costs that file and never the
// program. A helper takes one request at a time and gives one answer, each a string of bytes;
// the caller bounds its time, the helper its own memory.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/descriptor.h"

namespace skein {

enum class HelperFault : std::uint8_t {
  NotStarted,   // the helper program couldn't be found or started
  Crashed,      // it died of a signal
  Ended,        // it exited before answering
  TimedOut,     // it overran the time given, and was ended
  OutOfMemory,  // it ran out of the memory it may take
};

struct HelperFailure {
  HelperFault fault = HelperFault::NotStarted;
  // What the system says of it: the signal's name, the exit status, the start's error.
  std::string detail;
};

// Where the helper program of this file name is: beside the running program, else in the tree
// the program was built in (the tests, benchmarks and fuzz targets live in folders below it).
std::filesystem::path helper_program_path(std::string_view name);

// One helper, started on the first call and started again on the call after one that failed.
// Not shared: one thread calls it at a time.
class HelperProcess {
 public:
  // `memory`: the bytes of address space the helper may take.
  HelperProcess(std::filesystem::path program, std::uint64_t memory);
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  // The helper's answer to the request, the pieces sent one after another, given within `time`
  // of the helper's processor time (and twice that on the wall clock).
  Result<std::vector<std::uint8_t>, HelperFailure> call(
      std::span<const std::span<const std::uint8_t>> request, std::chrono::milliseconds time);

  // Starts the helper now if it isn't running, so that its start overlaps other work; one that
  // can't start is reported by the next call, which tries again.
  void start_ahead();

  // The running helper's process id, or -1.
  pid_t pid() const { return pid_; }

 private:
  Result<void, HelperFailure> start();
  // Ends the helper (killed unless it has died) and gives what ended it.
  HelperFailure stop(HelperFault fault);

  std::filesystem::path program_;
  std::uint64_t memory_;
  pid_t pid_ = -1;
  Descriptor socket_;
};

}  // namespace skein

#include "drawing/picture_helper.h"

#include <cstring>

#include <fmt/format.h>

#include "platform/helper_process.h"

namespace skein {

namespace {

// Each thread that draws keeps its own helper from one picture to the next, so a scan pays
// for starting one once per worker, not once per file; it ends with the thread.
HelperProcess& thread_helper() {
  thread_local HelperProcess helper(helper_program_path(kPictureHelperProgram),
                                    kPictureMemoryLimit);
  return helper;
}

constexpr std::string_view kCrashed = "the drawing crashed (";
constexpr std::string_view kStopped = "the drawing stopped (";

std::string failure_words(const HelperFailure& failure, std::chrono::milliseconds time) {
  switch (failure.fault) {
    case HelperFault::NotStarted:
      return fmt::format("the picture's helper couldn't be started ({})", failure.detail);
    case HelperFault::Crashed:
      return fmt::format("{}{})", kCrashed, failure.detail);
    case HelperFault::Ended:
      return fmt::format("{}{})", kStopped, failure.detail);
    case HelperFault::TimedOut:
      // In tenths, rounded down so that it stays true: a zip's last drawing gets what its
      // earlier members left, which is seldom whole seconds.
      return fmt::format("the drawing took more than {:g} seconds",
                         static_cast<double>(time.count() / 100) / 10.0);
    case HelperFault::OutOfMemory:
      return fmt::format("the drawing needed more than {}", mib_text(kPictureMemoryLimit));
  }
  return "the drawing failed";
}

}  // namespace

bool helper_ended(std::string_view failure) {
  return failure.starts_with(kCrashed) || failure.starts_with(kStopped);
}

void start_picture_helper() {
  thread_helper().start_ahead();
}

Result<std::vector<std::uint8_t>, std::string> run_picture_job(
    PictureJob job, std::initializer_list<std::span<const std::uint8_t>> payload,
    std::chrono::milliseconds time) {
  const std::uint8_t kind = static_cast<std::uint8_t>(job);
  std::vector<std::span<const std::uint8_t>> pieces{std::span(&kind, 1)};
  pieces.insert(pieces.end(), payload.begin(), payload.end());
  auto answer = thread_helper().call(pieces, time);
  if (!answer) return fail(failure_words(answer.error(), time));
  return std::move(answer).value();
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

void put_f64(std::vector<std::uint8_t>& out, double v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

namespace {
template <class T>
bool take(std::span<const std::uint8_t>& in, T& v) {
  if (in.size() < sizeof v) return false;
  std::memcpy(&v, in.data(), sizeof v);
  in = in.subspan(sizeof v);
  return true;
}
}  // namespace

bool take_u32(std::span<const std::uint8_t>& in, std::uint32_t& v) {
  return take(in, v);
}
bool take_f64(std::span<const std::uint8_t>& in, double& v) {
  return take(in, v);
}

}  // namespace skein

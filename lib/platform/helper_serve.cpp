#include "platform/helper_serve.h"

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/helper_frames.h"

#ifdef SKEIN_SANITIZED
// A sanitizer reserves terabytes of address space for its shadow, so no limit on the address
// space can hold in its builds: the sanitizer itself ends a helper whose memory passes the
// limit instead, which the program that starts the helper names in the sanitizer's options
// (helper_process.cpp). Only the helper program links this file, so the settings are its own.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace skein {

namespace {

bool read_exactly(int fd, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_answer(AnswerStatus status, std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 1 + kFrameLengthBytes> head;
  head[0] = static_cast<std::uint8_t>(status);
  const std::uint64_t size = bytes.size();
  std::memcpy(head.data() + 1, &size, sizeof size);
  // Answers go back on the socket the requests come in on, never on the standard output that a
  // library may print to.
  return write_all(STDIN_FILENO, head).ok() && write_all(STDIN_FILENO, bytes).ok();
}

void limit_memory(std::string_view bytes) {
  std::uint64_t limit = 0;
  const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), limit);
  if (ec != std::errc{} || end != bytes.data() + bytes.size() || limit == 0) return;
  // One arena: every further one reserves 64 MiB of address space of its own, which the
  // limit would count as used.
  (void)::mallopt(M_ARENA_MAX, 1);
#ifndef SKEIN_SANITIZED
  const rlimit cap{limit, limit};
  (void)::setrlimit(RLIMIT_AS, &cap);
#endif
}

}  // namespace

int serve_helper(int argc, char** argv, const HelperAnswer& answer) {
  // A helper outlives no program: it ends with the thread that started it, even killed.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 0;
  if (argc > 1) limit_memory(argv[1]);
  std::vector<std::uint8_t> request;
  for (;;) {
    std::array<std::uint8_t, kFrameLengthBytes> length;
    if (!read_exactly(STDIN_FILENO, length)) return 0;
    std::uint64_t size;
    std::memcpy(&size, length.data(), sizeof size);
    std::vector<std::uint8_t> reply;
    AnswerStatus status = AnswerStatus::Answered;
    try {
      request.resize(size);
      if (!read_exactly(STDIN_FILENO, request)) return 0;
      reply = answer(request);
    } catch (const std::bad_alloc&) {
      status = AnswerStatus::OutOfMemory;
    }
    if (!write_answer(status, reply)) return 0;
    if (status == AnswerStatus::OutOfMemory) return 0;
  }
}

}  // namespace skein

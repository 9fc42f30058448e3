#include "platform/helper_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/sizes.h"
#include "platform/helper_frames.h"

extern char** environ;

namespace skein {

namespace {

using Clock = std::chrono::steady_clock;

// The environment the helper starts with: this program's, but in a sanitizer's build with the
// helper's memory limit added to the sanitizers' options, since there the sanitizer, not a limit
// on the address space, bounds it.
std::vector<std::string> helper_environment([[maybe_unused]] std::uint64_t memory) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e)
    out.emplace_back(*e);
#ifdef SKEIN_SANITIZED
  const std::string limit =
      fmt::format("hard_rss_limit_mb={0}:max_allocation_size_mb={0}", memory / kMiB);
  for (std::string_view name : {"ASAN_OPTIONS=", "TSAN_OPTIONS="}) {
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const std::string& v) { return v.starts_with(name); });
    if (it == out.end())
      out.push_back(std::string(name) + limit);
    else
      *it += (it->size() > name.size() ? ":" : "") + limit;
  }
#endif
  return out;
}

// When a call has overrun: the helper's processor time passes the limit, so that a machine
// busy with other work doesn't fail a helper that is only waiting for its turn; or the wall
// clock passes a multiple of it, for a helper that hangs without working.
class Deadline {
 public:
  Deadline(pid_t pid, std::chrono::milliseconds time)
      : pid_(pid), time_(time), wall_(Clock::now() + kWallTimes * time), start_(processor_time()) {}

  // A helper lives for many calls: only what this call spends counts against its limit.
  bool passed() const { return Clock::now() >= wall_ || processor_time() - start_ > time_; }
  std::chrono::milliseconds wall_left() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(wall_ - Clock::now());
  }

 private:
  static constexpr int kWallTimes = 2;

  // The helper's user and system time so far, from the kernel's clock of its processor time.
  std::chrono::milliseconds processor_time() const {
    clockid_t clock;
    timespec spent{};
    if (::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &spent) != 0) return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
  }

  pid_t pid_;
  std::chrono::milliseconds time_;
  Clock::time_point wall_;
  std::chrono::milliseconds start_;
};

// Waits until the socket can be read (or written) or the deadline passes; false at the
// deadline. The helper's processor time is looked at every tenth of a second.
bool wait_for(int fd, short events, const Deadline& deadline) {
  constexpr long long kLook = 100;
  for (;;) {
    if (deadline.passed()) return false;
    pollfd p{fd, events, 0};
    const long long wait = std::clamp<long long>(deadline.wall_left().count(), 0, kLook);
    const int n = ::poll(&p, 1, static_cast<int>(wait));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read or write that follows reports it
  }
}

enum class Moved { Done, Closed, Late };

constexpr int kSocketRoom = static_cast<int>(kMiB);

Moved send_all(int fd, std::span<const std::uint8_t> bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return Moved::Late;
      continue;
    }
    return Moved::Closed;
  }
  return Moved::Done;
}

Moved receive_all(int fd, std::span<std::uint8_t> into, const Deadline& deadline) {
  while (!into.empty()) {
    const ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
    if (n > 0) {
      into = into.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLIN, deadline)) return Moved::Late;
      continue;
    }
    return Moved::Closed;
  }
  return Moved::Done;
}

std::string status_text(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigdescr_np(signal);
    return fmt::format("signal {} ({})", signal, name ? name : "unknown");
  }
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  return "an unknown end";
}

}  // namespace

std::filesystem::path helper_program_path(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path beside = self.parent_path() / name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return std::filesystem::path(SKEIN_BUILD_DIR) / name;
}

HelperProcess::HelperProcess(std::filesystem::path program, std::uint64_t memory)
    : program_(std::move(program)), memory_(memory) {}

HelperProcess::~HelperProcess() {
  if (pid_ > 0) (void)stop(HelperFault::Ended);
}

Result<void, HelperFailure> HelperProcess::start() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return fail(HelperFailure{HelperFault::NotStarted, system_error_text(errno)});
  Descriptor ours(ends[0]), theirs(ends[1]);
  // Room for a whole picture in flight, where the system allows it, so that an answer crosses
  // in one wake-up rather than in many of the default's size.
  for (int end : ends) {
    const int room = kSocketRoom;
    (void)::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The helper's end becomes its standard input, which the dup leaves open across the exec.
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  const std::string program = program_.native();
  const std::string memory = fmt::format("{}", memory_);
  std::array<char*, 3> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(memory.c_str()), nullptr};
  // The helper starts with no signal blocked and a broken pipe ending it, whatever this
  // program's threads have set for themselves.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> environment = helper_environment(memory_);
  std::vector<char*> envp;
  for (std::string& v : environment)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return fail(HelperFailure{HelperFault::NotStarted,
                              fmt::format("{}: {}", program, system_error_text(spawned))});
  pid_ = pid;
  socket_ = std::move(ours);
  return {};
}

void HelperProcess::start_ahead() {
  if (pid_ <= 0) (void)start();
}

HelperFailure HelperProcess::stop(HelperFault fault) {
  socket_.reset();
  // Killed even when it seems to have ended of itself: a helper that closed its end but still
  // runs must not outlive the call. A helper that has ended keeps the status it ended with.
  (void)::kill(pid_, SIGKILL);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  HelperFailure failure{fault, {}};
  if (fault == HelperFault::Ended && waited > 0) {
    if (WIFSIGNALED(status)) failure.fault = HelperFault::Crashed;
    failure.detail = status_text(status);
  }
  return failure;
}

Result<std::vector<std::uint8_t>, HelperFailure> HelperProcess::call(
    std::span<const std::span<const std::uint8_t>> request, std::chrono::milliseconds time) {
  if (pid_ <= 0) {
    auto started = start();
    if (!started) return fail(std::move(started).error());
  }
  const Deadline deadline(pid_, time);
  const int fd = socket_.get();
  auto ended = [&](Moved moved) {
    return stop(moved == Moved::Late ? HelperFault::TimedOut : HelperFault::Ended);
  };

  std::array<std::uint8_t, kFrameLengthBytes> length;
  std::uint64_t size = 0;
  for (auto piece : request)
    size += piece.size();
  std::memcpy(length.data(), &size, length.size());
  if (Moved m = send_all(fd, length, deadline); m != Moved::Done) return fail(ended(m));
  for (auto piece : request)
    if (Moved m = send_all(fd, piece, deadline); m != Moved::Done) return fail(ended(m));

  std::array<std::uint8_t, 1 + kFrameLengthBytes> head;
  if (Moved m = receive_all(fd, head, deadline); m != Moved::Done) return fail(ended(m));
  if (head[0] == static_cast<std::uint8_t>(AnswerStatus::OutOfMemory))
    return fail(stop(HelperFault::OutOfMemory));
  std::uint64_t answer_size;
  std::memcpy(&answer_size, head.data() + 1, sizeof answer_size);
  std::vector<std::uint8_t> answer;
  try {
    answer.resize(answer_size);
  } catch (const std::exception&) {
    return fail(stop(HelperFault::OutOfMemory));
  }
  if (Moved m = receive_all(fd, answer, deadline); m != Moved::Done) return fail(ended(m));
  return answer;
}

}  // namespace skein

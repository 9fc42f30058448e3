/*
 * Gives tests scratch folders, child processes with fewer rights, and small disks that can be
 * filled or made read-only. Whatever changes a process's identity or mounts happens in a forked
 * child, so the test process keeps its own. The child's answer comes back as text through a pipe,
 * and failures come back as text too. The small-disk calls belong inside the function given to
 * `on_small_disk`, where the child may mount.
 */
#include "kit/files.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace skein::test {

ScratchDir::ScratchDir() {
  // `mkdtemp` writes the chosen name over the X's, so the pattern must be a string of our own that
  // can be changed.
  std::string pattern = (std::filesystem::temp_directory_path() / "skein-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// A failed removal is ignored, since a destructor that throws would end the test program.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Bytes replace an earlier file of that name. The name should be relative, because joining an
// absolute one would drop the scratch folder from the path.
std::filesystem::path ScratchDir::write(std::string_view name,
                                        std::span<const std::uint8_t> bytes) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("couldn't write " + p.string());
  return p;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

namespace {

// Runs `run` in a child process and answers the text it gave; a child that throws or dies gives
// a text that says so, which no test expects.
std::string in_child(const std::function<std::string()>& run) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "couldn't make a pipe";
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return "couldn't start a child process";
  }
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string text;
    int status = 0;
    // An exception must not unwind past here: the child is a copy of the test program and would
    // carry on running its tests.
    try {
      text = run();
    } catch (const std::exception& e) {
      text = std::string("the child threw: ") + e.what();
      status = 1;
    }
    // A pipe may take less than it was offered, so the loop goes on from what was written.
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(pipe_ends[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Straight out: the child must not run the test program's exit handlers a second time.
    ::_exit(status);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  // Reading ends when the last write end closes, which is why the parent closed its own first. It
  // also comes before the wait: a child with more text than the pipe holds would block, and both
  // would wait for ever.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  // A child killed by a signal fails the `WIFEXITED` test, so text it had already sent isn't taken
  // for an answer.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed: " + text;
  return text;
}

void write_proc_file(const char* name, const std::string& text) {
  std::ofstream out(name);
  out << text;
  // Flushes before the check, because the kernel accepts or refuses the text at the write, not
  // when it enters the stream's buffer.
  out.flush();
  if (!out) throw std::runtime_error(std::string("couldn't write ") + name);
}

// Reads `errno`, so call it straight after the failed call, before another one can change it.
std::runtime_error system_failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::string as_unprivileged_user(const std::function<std::string()>& run) {
  constexpr uid_t kNobody = 65534;
  return in_child([&] {
    // The order matters: once the user id is dropped, the process may no longer change its groups.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      throw std::runtime_error("the child couldn't become an unprivileged user");
    return run();
  });
}

void SmallDisk::fill() const {
  const std::filesystem::path filler = path_ / "fill";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw system_failure("couldn't make the filler");
  std::vector<char> block(4096, 0);
  // Pages first, then the bytes that are left of a page the file system may share out.
  for (std::size_t size : {block.size(), std::size_t{1}}) {
    for (;;) {
      ssize_t n = ::write(fd, block.data(), size);
      if (n > 0) continue;
      if (n < 0 && errno == ENOSPC) break;
      ::close(fd);
      throw system_failure("the filler stopped");
    }
  }
  ::close(fd);
  std::ofstream probe(path_ / "probe");
  probe << 'x';
  probe.flush();
  probe.close();
  std::error_code error;
  // Tries the disk with one byte in a new file. If the size can't be read, `file_size` gives a
  // nonzero error value, so that throws as well. The filler stays, which keeps the disk full.
  bool took_a_byte = std::filesystem::file_size(path_ / "probe", error) != 0;
  std::filesystem::remove(path_ / "probe", error);
  if (took_a_byte) throw std::runtime_error("the disk still took a byte");
}

// The kernel refuses this while a file on the disk is open for writing, so close such files first.
void SmallDisk::make_read_only() const {
  if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    throw system_failure("couldn't make the disk read-only");
}

void SmallDisk::full_then_read_only(
    const std::function<void(const std::string& state)>& attempt) const {
  // Filling comes first, as it needs a writable disk. The disk is still full in the second round.
  fill();
  attempt("full");
  make_read_only();
  attempt("read-only");
}

std::string on_small_disk(const std::filesystem::path& where, std::size_t kib,
                          const std::function<std::string(const SmallDisk&)>& run) {
  // Read before the new user namespace exists, where the ids would look different until they are
  // mapped.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  return in_child([&] {
    // A new user namespace needs a process with one thread, which a freshly forked child is.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) throw system_failure("unshare");
    // Without rights outside the namespace, the kernel accepts a group map only after `setgroups`
    // is denied. A map of "0 1000 1" makes outside user 1000 root inside, for that one id.
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    // Nothing mounted here reaches the namespace the test runs in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      throw system_failure("couldn't keep the mounts private");
    const std::string size = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) != 0)
      throw system_failure("couldn't mount the small disk");
    return run(SmallDisk(where));
  });
}

std::uint64_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("couldn't stat " + path.string());
  return st.st_ino;
}

BoundSocket::BoundSocket(const std::filesystem::path& path)
    : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed address supplies.
  if (fd_ < 0 || path.native().size() >= sizeof address.sun_path)
    throw std::runtime_error("couldn't make a socket at " + path.string());
  std::copy(path.native().begin(), path.native().end(), address.sun_path);
  // The destructor doesn't run when the constructor throws, so a failed bind closes the socket
  // here.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error("couldn't bind a socket at " + path.string());
  }
}

// Closing leaves the socket's name in the folder; removing it falls to whoever owns the folder.
BoundSocket::~BoundSocket() {
  ::close(fd_);
}

// The number crosses the pipe as text and must parse to its last character: "0" gives 0, while
// "the child failed: ..." gives -1. A body that returns -1 itself can't be told from a failure.
int as_unprivileged(const std::function<int()>& body) {
  std::string answer = as_unprivileged_user([&] { return std::to_string(body()); });
  int code = -1;
  auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), code);
  return error == std::errc{} && end == answer.data() + answer.size() ? code : -1;
}

}  // namespace skein::test

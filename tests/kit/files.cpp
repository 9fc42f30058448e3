#include "kit/files.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace skein::test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skein-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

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

std::string as_unprivileged_user(const std::function<std::string()>& run) {
  constexpr uid_t kNobody = 65534;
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
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      text = "the child couldn't become an unprivileged user";
      status = 1;
    } else {
      try {
        text = run();
      } catch (const std::exception& e) {
        text = std::string("the child threw: ") + e.what();
        status = 1;
      }
    }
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
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed: " + text;
  return text;
}

std::uint64_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("couldn't stat " + path.string());
  return st.st_ino;
}

int as_unprivileged(const std::function<int()>& body) {
  std::string answer = as_unprivileged_user([&] { return std::to_string(body()); });
  int code = -1;
  auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), code);
  return error == std::errc{} && end == answer.data() + answer.size() ? code : -1;
}

}  // namespace skein::test

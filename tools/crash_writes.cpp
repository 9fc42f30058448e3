// Puts the two writers of the user's files through what a session at the desk does to them, and
// counts the files left as neither their old bytes nor their new ones:
// - saves of two pictures (300 KiB and 150 KiB) in turn over a file of 1 MiB by a child process
//   killed at a moment left to chance, KILLS times;
// - two saves of those pictures into one file from two threads at once, PAIRS times, over a
//   file with one name and over one with a second name;
// - one save onto a pipe that nothing reads, timed;
// - with --zip, the zip unpacked by a child killed once a file of its folder holds part of a
//   member, KILLS times, each member's name compared with a whole unpacking.
//   crash_writes DIR [--kills N] [--pairs N] [--zip ZIP]
// (the whole unpacking is timed too).
// DIR must be an empty folder on the disk to measure; what the runs leave stays in it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "archive/unzip.h"
#include "platform/file.h"

namespace {

namespace fs = std::filesystem;
using namespace skein;
using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(random());
  return out;
}

Bytes read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct Pictures {
  Bytes old = noise(1 << 20, 1);
  std::vector<Bytes> saved = {noise(300 << 10, 2), noise(150 << 10, 3)};
  bool whole(const Bytes& now) const { return now == old || now == saved[0] || now == saved[1]; }
};

std::mt19937 chance(std::random_device{}());

int save_kills(const fs::path& dir, const Pictures& pictures, int kills) {
  const fs::path file = dir / "rose.png";
  int damaged = 0;
  for (int kill = 0; kill < kills; ++kill) {
    write_all(file, pictures.old);
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return -1;
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      for (std::size_t n = 0;; ++n) {
        (void)write_into_file(file, pictures.saved[n % 2]);
        if (n == 0) (void)!::write(started[1], "s", 1);
      }
    }
    ::close(started[1]);
    char byte = 0;
    (void)!::read(started[0], &byte, 1);
    ::close(started[0]);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(chance)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!pictures.whole(read_all(file))) ++damaged;
  }
  return damaged;
}

int pairs_at_once(const fs::path& dir, const Pictures& pictures, int pairs, bool other_name,
                  int& failed) {
  const fs::path file = dir / "pair.png";
  const fs::path second = dir / "pair too.png";
  int damaged = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    fs::remove(second);
    write_all(file, pictures.old);
    if (other_name) fs::create_hard_link(file, second);
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::future<bool>> saves;
    for (const Bytes& picture : pictures.saved)
      saves.push_back(std::async(std::launch::async, [&, started] {
        started.wait();
        return static_cast<bool>(write_into_file(file, picture));
      }));
    go.set_value();
    for (auto& save : saves)
      if (!save.get()) ++failed;
    if (!pictures.whole(read_all(file))) ++damaged;
  }
  return damaged;
}

void pipe_save(const fs::path& dir) {
  const fs::path pipe = dir / "pipe.png";
  if (::mkfifo(pipe.c_str(), 0600) != 0) return;
  const auto start = std::chrono::steady_clock::now();
  auto save = std::async(std::launch::async, [&] {
    const std::uint8_t bytes[] = {1, 2, 3};
    auto written = write_into_file(pipe, bytes);
    return written ? std::string("saved") : written.error().text();
  });
  if (save.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    fmt::print("save onto a pipe: no answer within 10 s\n");
    int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    save.wait();
    ::close(reader);
    return;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  fmt::print("save onto a pipe: answered in {:.3f} ms: {}\n", ms, save.get());
}

bool part_way(const fs::path& folder, std::uint64_t largest) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::uint64_t size = it->is_regular_file(error) ? it->file_size(error) : 0;
    if (!error && size > 0 && size < largest) return true;
  }
  return false;
}

void unzip_kills(const fs::path& dir, const fs::path& zip, int kills) {
  const auto start = std::chrono::steady_clock::now();
  auto whole = unzip_here(zip);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!whole) {
    fmt::print("unzip: {}\n", whole.error());
    return;
  }
  std::uint64_t largest = 0;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*whole))
    if (entry.is_regular_file()) {
      ++files;
      largest = std::max<std::uint64_t>(largest, entry.file_size());
    }
  fmt::print("unzip, whole: {} files in {:.1f} ms\n", files, ms);
  int cut = 0;
  int hidden = 0;
  int caught = 0;
  for (int kill = 0; kill < kills; ++kill) {
    const fs::path place = dir / fmt::format("unzip {}", kill);
    fs::create_directories(place);
    const fs::path copy = place / zip.filename();
    fs::copy_file(zip, copy);
    const fs::path folder = place / copy.stem();
    pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
      (void)unzip_here(copy);
      ::_exit(0);
    }
    bool seen = false;
    while (!(seen = part_way(folder, largest)) && ::waitpid(child, nullptr, WNOHANG) == 0) {
    }
    if (seen) ++caught;
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(chance)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      if (entry.path().filename().string().starts_with("._unpacking.")) {
        ++hidden;
        continue;
      }
      const fs::path same = *whole / fs::relative(entry.path(), folder);
      if (read_all(entry.path()) != read_all(same)) ++cut;
    }
  }
  fmt::print(
      "unzip kills: {} ({} part way through a member): {} members' names on a cut file, "
      "{} hidden files left\n",
      kills, caught, cut, hidden);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  fs::path zip;
  int kills = 200;
  int pairs = 100;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--kills" && i + 1 < argc)
      kills = std::stoi(argv[++i]);
    else if (arg == "--pairs" && i + 1 < argc)
      pairs = std::stoi(argv[++i]);
    else if (arg == "--zip" && i + 1 < argc)
      zip = argv[++i];
    else
      dir = arg;
  }
  if (dir.empty() || !fs::is_directory(dir)) {
    std::fputs("usage: crash_writes DIR [--kills N] [--pairs N] [--zip ZIP]\n", stderr);
    return 2;
  }
  const Pictures pictures;
  fmt::print("save kills: {}, files neither old nor new: {}\n", kills,
             save_kills(dir, pictures, kills));
  for (bool other_name : {false, true}) {
    int failed = 0;
    int damaged = pairs_at_once(dir, pictures, pairs, other_name, failed);
    fmt::print("pairs of saves at once{}: {}, files neither old nor new: {}, saves failed: {}\n",
               other_name ? " (a file with another name)" : "", pairs, damaged, failed);
  }
  pipe_save(dir);
  if (!zip.empty()) unzip_kills(dir, zip, kills);
  return 0;
}

// A look at a place whose files change under it, as a sync tool or the user changes them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "kit/files.h"
#include "scan/inspect.h"
#include "scan/inspect_zip.h"

namespace skein {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kLooks = 10'000;

// Looks at the file again and again while another thread swaps a pipe and a file in its
// place, so some looks measure the file and then open the pipe. Every look must end; one that
// waits is let go by a writer on the pipe once the time is up, and fails the test.
std::set<std::string> look_while_swapped(const std::string& name,
                                         const std::function<Found(const fs::path&)>& look) {
  test::ScratchDir dir;
  const fs::path target = dir.path() / name;
  const fs::path file = dir.path() / "file";
  const fs::path pipe = dir.path() / "pipe";
  const std::uint8_t bytes[] = {'n', 'o', ' ', 's', 't', 'i', 't', 'c', 'h', 'e', 's'};
  dir.write("file", bytes);
  EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      std::rename(file.c_str(), target.c_str());
      std::rename(target.c_str(), file.c_str());
      std::rename(pipe.c_str(), target.c_str());
      std::rename(target.c_str(), pipe.c_str());
    }
  });
  std::atomic<int> looked{0};
  auto looks = std::async(std::launch::async, [&] {
    std::set<std::string> reasons;
    for (int i = 0; i < kLooks; ++i) {
      reasons.insert(look(target).error_key.value_or("shown"));
      ++looked;
    }
    return reasons;
  });
  // A look takes a millisecond or so: one that hasn't ended in ten seconds, however busy the
  // machine, waits on the pipe.
  bool ended = true;
  for (int last = -1, still = 0; looks.wait_for(100ms) != std::future_status::ready;) {
    const int now = looked.load();
    still = now == last ? still + 1 : 0;
    last = now;
    if (still == 100) {
      ended = false;
      break;
    }
  }
  stop = true;
  swapper.join();
  if (!ended) {
    ADD_FAILURE() << "a look at " << name << " waited on the pipe put in its place";
    // Each look still to come may wait once more.
    while (looks.wait_for(100ms) != std::future_status::ready) {
      int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
  }
  return looks.get();
}

TEST(InspectThreads, AFileSwappedForAPipeNeverHoldsTheLook) {
  ScanOptions options;
  options.side = 0;
  ActivityLog log;
  auto loose = look_while_swapped("rose.dst",
                                  [&](const fs::path& p) { return inspect_file(p, options, log); });
  // The pipe reads as the walk finds one, empty, whether it was there when measured or only
  // when opened.
  EXPECT_TRUE(loose.contains("empty"));
  EXPECT_FALSE(loose.contains("shown"));

  auto zipped = look_while_swapped("bag.zip", [&](const fs::path& p) {
    auto records = inspect_zip(p, options, log);
    return records.empty() ? new_found(p, FoundKind::Unknown, "", 0, 0) : records.front();
  });
  EXPECT_TRUE(zipped.contains("empty"));
}

}  // namespace
}  // namespace skein

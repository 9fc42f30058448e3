// What a file of a place is opened as: a regular file only, and never with a wait on a pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "kit/files.h"
#include "platform/file.h"
#include "platform/random_access.h"

namespace skein {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the open on a thread of its own so that one that waits fails the test instead of
// holding it: the pipe is then opened for writing, which lets the waiting open go on.
int open_error(const std::function<int()>& open, const fs::path& pipe) {
  auto result = std::async(std::launch::async, open);
  if (result.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the open waited on " << pipe;
    int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    result.wait();
  }
  return result.get();
}

TEST(SpecialFilesThreads, EveryOpenRefusesAPipeAtOnce) {
  test::ScratchDir dir;
  const fs::path pipe = dir.path() / "rose.dst";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A link to the pipe is followed to it, as a link to a file is.
  const fs::path link = dir.path() / "link.dst";
  fs::create_symlink(pipe, link);

  struct Case {
    const char* what;
    std::function<int(const fs::path&)> open;
  } cases[] = {
      {"read_file_within",
       [](const fs::path& p) {
         auto read = read_file_within(p, 1 << 20);
         return read ? 0 : read.error().system ? read.error().system->code : -1;
       }},
      {"RandomAccessFile::open",
       [](const fs::path& p) {
         auto opened = RandomAccessFile::open(p);
         return opened ? 0 : opened.error().code;
       }},
  };
  for (const Case& c : cases)
    for (const fs::path& p : {pipe, link})
      EXPECT_EQ(open_error([&] { return c.open(p); }, pipe), kNotARegularFile)
          << c.what << " " << p;
}

// A save onto a pipe that nothing reads would wait for a reader for good: it is refused at
// once, through a link too, and the pipe stays a pipe.
TEST(SpecialFilesThreads, ASaveOntoAPipeIsRefusedAtOnce) {
  test::ScratchDir dir;
  const fs::path pipe = dir.path() / "rose.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path link = dir.path() / "link.png";
  fs::create_symlink(pipe, link);
  const std::uint8_t picture[] = {0x89, 'P', 'N', 'G'};
  for (const fs::path& p : {pipe, link}) {
    int code = open_error(
        [&] {
          auto written = write_into_file(p, picture);
          return written ? 0 : written.error().code;
        },
        pipe);
    EXPECT_EQ(code, kNotAFileToSaveInto) << p;
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(SpecialFilesThreads, OnlyARegularFileIsRead) {
  test::ScratchDir dir;
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  const fs::path file = dir.write("a.dst", bytes);
  fs::create_directory(dir.path() / "folder.dst");
  const fs::path socket = dir.path() / "socket.dst";
  const test::BoundSocket listening(socket);

  auto read = read_file_within(file, 1 << 20);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), std::vector<std::uint8_t>(bytes, bytes + 3));
  auto opened = RandomAccessFile::open(file);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->size(), 3u);
  std::uint8_t got[3] = {};
  auto n = opened->read_at(0, got);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(std::string(got, got + 3), "abc");

  struct Case {
    fs::path path;
    int code;
  } cases[] = {
      {dir.path() / "folder.dst", EISDIR},
      {"/dev/null", kNotARegularFile},
      {socket, kNotARegularFile},
      {dir.path() / "missing.dst", ENOENT},
  };
  for (const Case& c : cases) {
    auto capped = read_file_within(c.path, 1 << 20);
    ASSERT_FALSE(capped.ok()) << c.path;
    ASSERT_TRUE(capped.error().system) << c.path;
    EXPECT_EQ(capped.error().system->code, c.code) << c.path;
    auto random = RandomAccessFile::open(c.path);
    ASSERT_FALSE(random.ok()) << c.path;
    EXPECT_EQ(random.error().code, c.code) << c.path;
  }
}

}  // namespace
}  // namespace skein

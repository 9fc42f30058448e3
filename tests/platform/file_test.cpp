#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kit/files.h"

namespace skein {
namespace {

std::vector<std::uint8_t> bytes_of_size(std::size_t n) {
  return std::vector<std::uint8_t>(n, 'x');
}

TEST(ReadFileWithin, AFileOfAtMostTheCapIsReadAndALargerOneRefusedWithItsSize) {
  test::ScratchDir dir;
  struct Case {
    std::size_t size;
    std::uint64_t cap;
    bool read;
  } cases[] = {{0, 0, true},    {9, 10, true},      {10, 10, true},
               {11, 10, false}, {70000, 10, false}, {70000, UINT64_MAX, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, cap " + std::to_string(c.cap));
    auto path = dir.write("f" + std::to_string(c.size), bytes_of_size(c.size));
    auto bytes = read_file_within(path, c.cap);
    ASSERT_EQ(bytes.ok(), c.read);
    if (c.read) {
      EXPECT_EQ(bytes.value(), bytes_of_size(c.size));
    } else {
      EXPECT_TRUE(bytes.error().too_large());
      EXPECT_EQ(bytes.error().size, c.size);
    }
  }
}

TEST(ReadFileWithin, WhatCantBeReadGivesTheSystemsError) {
  test::ScratchDir dir;
  for (auto [path, code] : {std::pair{dir.path() / "missing", ENOENT}, {dir.path(), EISDIR}}) {
    auto bytes = read_file_within(path, 10);
    ASSERT_FALSE(bytes.ok()) << path;
    ASSERT_FALSE(bytes.error().too_large()) << path;
    EXPECT_EQ(bytes.error().system->code, code) << path;
  }
}

// A file that grows while it is read, as a pipe whose writer has more than its size says (0):
// the read stops one byte past the cap.
TEST(ReadFileWithin, AFileThatGrowsPastTheCapWhileReadIsRefused) {
  test::ScratchDir dir;
  auto fifo = dir.path() / "growing";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for both ends, so that the read's own open doesn't wait for a writer.
  int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  std::vector<std::uint8_t> waiting = bytes_of_size(4096);
  ASSERT_EQ(::write(held, waiting.data(), waiting.size()), 4096);
  auto bytes = read_file_within(fifo, 100);
  ::close(held);
  ASSERT_FALSE(bytes.ok());
  EXPECT_TRUE(bytes.error().too_large());
  EXPECT_EQ(bytes.error().size, 101u);
}

}  // namespace
}  // namespace skein

#include "platform/descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace skein {
namespace {

// A pipe's read end sees the stream end only once its write end is closed, so it tells whether
// a descriptor was closed without trusting a number the system may since have given out again.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(ends_, O_CLOEXEC | O_NONBLOCK), 0) << errno; }
  ~Pipe() { ::close(ends_[0]); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int write_end() const { return ends_[1]; }
  bool write_end_open() const {
    char c;
    return ::read(ends_[0], &c, 1) < 0 && errno == EAGAIN;
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(Descriptor, HandedOnItIsClosedOnceByItsLastHolder) {
  Pipe pipe, replaced;
  {
    Descriptor last(replaced.write_end());
    {
      auto first = std::make_unique<Descriptor>(pipe.write_end());
      Descriptor middle(std::move(*first));
      first.reset();
      EXPECT_TRUE(pipe.write_end_open()) << "a moved-from descriptor closed it";
      last = std::move(middle);
      EXPECT_FALSE(replaced.write_end_open()) << "what the last holder held was kept open";
    }
    EXPECT_TRUE(pipe.write_end_open()) << "a moved-from descriptor closed it";
    EXPECT_EQ(last.get(), pipe.write_end());
  }
  EXPECT_FALSE(pipe.write_end_open());
}

TEST(Descriptor, ReleasedItIsLeftForTheCloseThatReports) {
  Pipe pipe;
  int fd = -1;
  {
    Descriptor held(pipe.write_end());
    fd = held.release();
    EXPECT_FALSE(held.is_open());
  }
  EXPECT_TRUE(pipe.write_end_open());
  EXPECT_TRUE(close_descriptor(fd).ok());
  EXPECT_FALSE(pipe.write_end_open());
}

}  // namespace
}  // namespace skein

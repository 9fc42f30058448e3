#include "platform/helper_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED 1
#endif
#endif

namespace skein {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMemory = std::uint64_t{256} << 20;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<std::vector<std::uint8_t>, HelperFailure> ask(HelperProcess& helper, std::string_view text,
                                                     std::chrono::milliseconds time = 20s) {
  const std::span<const std::uint8_t> pieces[] = {bytes_of(text)};
  return helper.call(pieces, time);
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

HelperProcess fixture() {
  return HelperProcess(std::filesystem::path(SKEIN_TOOLS_DIR) / "tests" / "skein_helper_fixture",
                       kMemory);
}

TEST(HelperProcess, AnswersInTurnFromOneProcess) {
  HelperProcess helper = fixture();
  auto first = ask(helper, "one");
  ASSERT_TRUE(first) << first.error().detail;
  EXPECT_EQ(text_of(*first), "one");
  const pid_t pid = helper.pid();
  // An empty request, and one larger than a socket's buffers, both ways.
  auto empty = ask(helper, "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const std::string large(3 << 20, 'x');
  auto big = ask(helper, large);
  ASSERT_TRUE(big);
  EXPECT_EQ(text_of(*big), large);
  EXPECT_EQ(helper.pid(), pid);
}

// A helper lives for many calls, and each call has the whole of its time: what the helper
// spent on earlier calls doesn't count against the next. Each call works a tenth of its time,
// which leaves a busy machine twenty times that on the wall clock; the calls together work
// longer than one call may.
TEST(HelperProcess, EachCallHasItsOwnProcessorTime) {
  HelperProcess helper = fixture();
  for (int call = 0; call < 11; ++call) {
    SCOPED_TRACE(call);
    auto worked = ask(helper, "work", 2s);
    ASSERT_TRUE(worked) << worked.error().detail;
    EXPECT_EQ(text_of(*worked), "work");
  }
}

// Each fault ends that helper with its reason, and the next request starts a new one.
TEST(HelperProcess, ACrashAHangAndAMemoryBlowUpEachFailThatRequestOnly) {
  struct Case {
    const char* request;
    HelperFault fault;
    const char* detail;
    std::chrono::milliseconds time = 20s;
  } cases[] = {
      {"crash", HelperFault::Crashed, "signal 6 (Aborted)"},
      {"exit", HelperFault::Ended, "exit status 3"},
      // Working without end, it passes its processor time; asleep, twice that.
      {"spin", HelperFault::TimedOut, "", 500ms},
      {"hang", HelperFault::TimedOut, "", 500ms},
#ifndef SANITIZED
      {"grow", HelperFault::OutOfMemory, ""},
#else
      // A sanitizer's build can't bound the address space; the sanitizer ends the helper.
      {"grow", HelperFault::Ended, "exit status 1"},
#endif
  };
  HelperProcess helper = fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(ask(helper, "before"));
    const pid_t pid = helper.pid();
    auto failed = ask(helper, c.request, c.time);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().fault, c.fault);
    EXPECT_EQ(failed.error().detail, c.detail);
    EXPECT_EQ(helper.pid(), -1);
    // The helper is gone, not left running.
    EXPECT_NE(::kill(pid, 0), 0);
    auto again = ask(helper, "after");
    ASSERT_TRUE(again) << again.error().detail;
    EXPECT_EQ(text_of(*again), "after");
    EXPECT_NE(helper.pid(), pid);
  }
}

TEST(HelperProcess, AHelperThatCantBeStartedSaysWhy) {
  HelperProcess helper("/nonexistent/helper", kMemory);
  auto failed = ask(helper, "one");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().fault, HelperFault::NotStarted);
  EXPECT_NE(failed.error().detail.find("No such file or directory"), std::string::npos);
}

TEST(HelperProcess, TheHelperIsEndedWithItsHolder) {
  pid_t pid;
  {
    HelperProcess helper = fixture();
    ASSERT_TRUE(ask(helper, "one"));
    pid = helper.pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace skein

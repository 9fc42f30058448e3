// The picture server's few threads: every request answered once, by them, also when the server
// goes with requests still waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "backend/thumb_scheme.h"
#include "kit/files.h"

namespace skein {
namespace {

// What a server's answers gave, by request, and which threads gave them.
class Answers {
 public:
  ThumbServer::Answer for_request(int n) {
    return [this, n](SchemeReply reply) {
      std::lock_guard hold(lock_);
      replies_[n].push_back(std::move(reply));
      threads_.insert(std::this_thread::get_id());
      count_ += 1;
      changed_.notify_all();
    };
  }

  // False when fewer than `n` came within the test's patience.
  bool wait_for(int n) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return count_ >= n; });
  }

  std::map<int, std::vector<SchemeReply>> replies() {
    std::lock_guard hold(lock_);
    return replies_;
  }

  std::set<std::thread::id> threads() {
    std::lock_guard hold(lock_);
    return threads_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
  std::map<int, std::vector<SchemeReply>> replies_;
  std::set<std::thread::id> threads_;
};

std::string thumb_name(int n) {
  return fmt::format("{:016x}.png", n);
}

class ThumbSchemeThreads : public ::testing::Test {
 protected:
  ThumbSchemeThreads() {
    shared->data_dir = scratch.path();
    for (int n = 0; n < kPictures; ++n)
      scratch.write("thumbs/" + thumb_name(n), picture(n));
  }

  static std::vector<std::uint8_t> picture(int n) {
    return {0x89, 'P', 'N', 'G', std::uint8_t(n), std::uint8_t(n >> 8)};
  }

  static constexpr int kPictures = 50;
  test::ScratchDir scratch;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

TEST_F(ThumbSchemeThreads, ManyRequestsFromManyThreadsAreEachAnsweredOnceByTheServersThreads) {
  Answers answers;
  constexpr int kClients = 4;
  constexpr int kEach = 100;
  std::set<std::thread::id> clients;
  {
    ThumbServer server(shared, 3);
    std::vector<std::thread> threads;
    std::mutex clients_lock;
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        {
          std::lock_guard hold(clients_lock);
          clients.insert(std::this_thread::get_id());
        }
        for (int i = 0; i < kEach; ++i) {
          int n = c * kEach + i;
          // Every fifth asks for a picture that isn't there.
          int picture = n % 5 == 4 ? kPictures + n : n % kPictures;
          server.serve("thumb://localhost/" + thumb_name(picture), answers.for_request(n));
        }
      });
    for (std::thread& t : threads)
      t.join();
    // A request still waiting when the server goes is answered as a miss (the next test).
    ASSERT_TRUE(answers.wait_for(kClients * kEach));
  }
  auto replies = answers.replies();
  ASSERT_EQ(replies.size(), std::size_t(kClients * kEach));
  for (const auto& [n, given] : replies) {
    ASSERT_EQ(given.size(), 1u) << n;
    if (n % 5 == 4) {
      EXPECT_EQ(given[0].status, 404) << n;
      EXPECT_TRUE(given[0].body.empty()) << n;
    } else {
      EXPECT_EQ(given[0].status, 200) << n;
      EXPECT_EQ(given[0].body, picture(n % kPictures)) << n;
    }
  }
  // A fixed set: none answered on a thread of its own or on a caller's.
  auto threads = answers.threads();
  EXPECT_LE(threads.size(), 3u);
  for (std::thread::id client : clients)
    EXPECT_EQ(threads.count(client), 0u);
}

TEST_F(ThumbSchemeThreads, RequestsStillWaitingWhenTheServerGoesAreAnsweredOnce) {
  std::mutex lock;
  std::condition_variable changed;
  int busy = 0;
  bool go_on = false;
  std::map<int, std::vector<int>> statuses;
  auto answer = [&](int n, bool holds) {
    return [&, n, holds](SchemeReply reply) {
      std::unique_lock hold(lock);
      statuses[n].push_back(reply.status);
      if (!holds) return;
      // The first answers keep both threads until the server is on its way out.
      busy += 1;
      changed.notify_all();
      changed.wait(hold, [&] { return go_on; });
    };
  };
  auto server = std::make_unique<ThumbServer>(shared, 2);
  server->serve(thumb_name(0), answer(0, true));
  server->serve(thumb_name(1), answer(1, true));
  {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return busy == 2; });
  }
  for (int n = 2; n < 8; ++n)
    server->serve(thumb_name(n), answer(n, false));
  std::thread going([&] { server.reset(); });
  {
    std::lock_guard hold(lock);
    go_on = true;
  }
  changed.notify_all();
  going.join();
  ASSERT_EQ(statuses.size(), 8u);
  for (const auto& [n, given] : statuses) {
    ASSERT_EQ(given.size(), 1u) << n;
    // Read before the server went, or answered as a miss as it went.
    EXPECT_TRUE(given[0] == 200 || given[0] == 404) << n;
  }
  EXPECT_EQ(statuses[0][0], 200);
  EXPECT_EQ(statuses[1][0], 200);
}

}  // namespace
}  // namespace skein

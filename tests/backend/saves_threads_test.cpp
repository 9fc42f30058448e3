// The data folder's files are saved outside the state lock, one save of a file at a time, in
// the order their states were taken, so each file ends as the last state.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "backend/commands.h"
#include "kit/app.h"
#include "kit/files.h"
#include "scan/index_file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;
using test::TestApp;

Found record(const fs::path& path) {
  Found f = new_found(path, FoundKind::Design, "dst", 1, 0);
  f.summary = Summary{};
  return f;
}

std::vector<std::string> paths_of(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const Found& f : found)
    out.push_back(f.path.native());
  return out;
}

// Waits, taking the state lock each time, until `done` holds of the shared state; false when it
// doesn't in time. Taking the lock at all while a save waits shows that the save doesn't hold it.
bool wait_for_state(Shared& shared, const std::function<bool(Shared&)>& done) {
  const auto limit = std::chrono::steady_clock::now() + test::kWaitLimit;
  while (std::chrono::steady_clock::now() < limit) {
    {
      std::lock_guard hold(shared.state_lock);
      if (done(shared)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(SaveTurnsThreads, SavesRunOneAtATimeInTheOrderTheirTurnsWereTaken) {
  SaveTurns turns;
  std::mutex lock;
  std::vector<int> taken, saved;
  int saving = 0, most_at_once = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      std::mt19937 random(i);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      std::unique_lock hold(lock);
      SaveTurns::Turn turn = turns.take();
      taken.push_back(i);
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      // Every fourth gives its turn up unused; it still keeps its place in the order.
      if (i % 4 == 3) return;
      turn.wait();
      hold.lock();
      saved.push_back(i);
      most_at_once = std::max(most_at_once, ++saving);
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
      hold.lock();
      saving -= 1;
      hold.unlock();
      turn.end();
    });
  }
  for (std::thread& t : threads)
    t.join();
  std::vector<int> expected;
  for (int i : taken)
    if (i % 4 != 3) expected.push_back(i);
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(most_at_once, 1);
}

TEST(SavesThreads, AnIndexSaveWaitsWithoutTheStateLockAndNoneOvertakesAnEarlierOne) {
  TestApp app({"/d", "/e"});
  app.task_threads();
  Shared& s = app.shared();
  test::set_records(s, {record("/d/a.dst"), record("/e/b.dst")});
  const fs::path index = app.data.path() / "index.json";

  // An earlier save still under way: the test holds its turn, taken with the records of then.
  std::shared_ptr<const std::vector<Found>> earlier_records;
  std::optional<SaveTurns::Turn> earlier;
  {
    std::lock_guard hold(s.state_lock);
    earlier_records = s.found;
    earlier.emplace(s.index_saves.take());
  }

  // The place goes at once; its index save waits for its turn, and so does the answer.
  auto removed = app.call("remove_place", R"({"path":"/d"})");
  ASSERT_TRUE(wait_for_state(s, [](Shared& s) { return s.found->size() == 1; }));
  EXPECT_EQ(s.places, std::vector<fs::path>{"/e"});
  EXPECT_EQ(load_places(app.data.path() / "places.json"), std::vector<fs::path>{"/e"});
  EXPECT_TRUE(removed->answers().empty());

  // A scan installs after it and waits behind it.
  *app.jobs = {"/e/c.dst"};
  start_scan(app.handle);
  ASSERT_TRUE(wait_for_state(s, [](Shared& s) {
    return !s.scanning && paths_of(*s.found) == std::vector<std::string>{"/e/c.dst"};
  }));

  // The earlier save ends last of all here; the two after it still follow it in order.
  ActivityLog log;
  ASSERT_TRUE(save_json(index, *earlier_records, log).ok());
  earlier->end();
  EXPECT_EQ(removed->wait().text, "null");
  app.settle();
  EXPECT_EQ(paths_of(load_index(index)), std::vector<std::string>{"/e/c.dst"});
}

TEST(SavesThreads, ChangesAndScansAtOnceLeaveBothFilesAsTheLastState) {
  test::ScratchDir disk;
  std::vector<fs::path> folders;
  for (int i = 0; i < 4; ++i) {
    folders.push_back(disk.path() / fmt::format("place{}", i));
    fs::create_directories(folders.back());
  }
  TestApp app(folders);
  app.task_threads();
  for (const fs::path& f : folders)
    app.jobs->push_back(f / "a.dst");

  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        const fs::path& folder = folders[(i + t) % folders.size()];
        if ((i + t) % 3 == 0) {
          const std::string args[] = {"skeinview", "--place", folder.native()};
          add_handed_places(app.handle, args, {});
        } else if ((i + t) % 3 == 1) {
          EXPECT_TRUE(remove_place(app.handle, folder.native()).ok());
        } else {
          start_scan(app.handle);
        }
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  app.settle();

  Shared& s = app.shared();
  std::lock_guard hold(s.state_lock);
  EXPECT_EQ(load_places(app.data.path() / "places.json"), s.places);
  EXPECT_EQ(load_index(app.data.path() / "index.json"), *s.found);
}

}  // namespace
}  // namespace skein

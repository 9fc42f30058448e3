#include "backend/shared.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <system_error>

#include "kit/files.h"
#include "scan/index_file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// Counts scan-done events and lets a test wait for them.
class DoneCounter final : public EventSink {
 public:
  // Called from the scan's thread while the test waits on its own, so the count changes under the
  // lock.
  void emit(std::string_view name, std::string_view) override {
    std::lock_guard hold(lock_);
    if (name == "scan-done") done_ += 1;
    changed_.notify_all();
  }
  // Tests the total so far, so events that came before the call count too. The limit makes a scan
  // that never ends fail the test instead of hanging it.
  void wait_for(int n) {
    std::unique_lock hold(lock_);
    ASSERT_TRUE(changed_.wait_for(hold, std::chrono::seconds(30), [&] { return done_ >= n; }));
  }
  int done() {
    std::lock_guard hold(lock_);
    return done_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int done_ = 0;
};

// A walk that holds the first scan until the test lets it go, so requests can arrive meanwhile.
struct Gate {
  std::mutex lock;
  std::condition_variable open_cv;
  bool open = false;
  int walks = 0;
  // Counts the walk before it waits, so walks includes one still held. The gate stays open once
  // opened, and later walks go straight through.
  void pass() {
    std::unique_lock hold(lock);
    walks += 1;
    open_cv.wait(hold, [&] { return open; });
  }
  void release() {
    {
      // Set under the lock, so a walk can't miss the change between its check and its sleep.
      std::lock_guard hold(lock);
      open = true;
    }
    open_cv.notify_all();
  }
};

// The events member comes before handle, which is built from it.
struct TestApp {
  test::ScratchDir data;
  std::shared_ptr<DoneCounter> events = std::make_shared<DoneCounter>();
  AppHandle handle = make_app_handle(std::make_shared<Shared>(), events);
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  explicit TestApp(std::vector<fs::path> places, JobList jobs) {
    Shared* shared = handle.shared.get();
    shared->log = std::make_shared<ActivityLog>();
    shared->data_dir = data.path();
    shared->places = std::move(places);
    // The closure holds its own share of the gate and its own copy of the jobs, as a detached scan
    // thread may still be using them when the app goes.
    handle.steps.walk = [gate = gate, jobs](const ScanPlaces&, ActivityLog&) {
      gate->pass();
      return std::vector<JobList>{jobs};
    };
    // Makes a readable design from the path alone, so the places and files need not exist.
    handle.steps.file = [](const fs::path& p, const ScanOptions&, ActivityLog&) {
      Found f = new_found(p, FoundKind::Design, "dst", 1, 0);
      f.summary = Summary{};
      return f;
    };
  }
};

// The first request starts a scan; the second and third arrive while it is held and merge into one
// more, which gives two walks and two events.
TEST(StartScan, RequestsDuringAScanStartExactlyOneMore) {
  TestApp app({"/p"}, {"/p/a.dst"});
  start_scan(app.handle);
  start_scan(app.handle);
  start_scan(app.handle);
  {
    std::lock_guard hold(app.handle.shared->state_lock);
    EXPECT_TRUE(app.handle.shared->scanning);
  }
  app.gate->release();
  app.events->wait_for(2);
  // Leaves time for a third scan, which would be wrong, to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(app.events->done(), 2);
  std::lock_guard hold(app.handle.shared->state_lock);
  EXPECT_FALSE(app.handle.shared->scanning);
  EXPECT_EQ(app.gate->walks, 2);
  ASSERT_EQ(app.handle.shared->found->size(), 1u);
  EXPECT_EQ(load_index(app.data.path() / "index.json"), *app.handle.shared->found);
}

TEST(StartScan, RecordsOfAPlaceRemovedDuringTheScanAreDropped) {
  TestApp app({"/keep", "/gone"}, {"/keep/a.dst", "/gone/b.dst", "/keep/sub/c.dst"});
  app.gate->release();
  {
    std::lock_guard hold(app.handle.shared->state_lock);
    app.handle.shared->scanning = false;
  }
  // Takes the state lock itself, so the scan must not hold it during the walk. The records are
  // then checked against the places as they are now, and the trailing slash in "/keep/" makes no
  // difference.
  app.handle.steps.walk = [shared = app.handle.shared](const ScanPlaces&, ActivityLog&) {
    std::lock_guard hold(shared->state_lock);
    shared->places = {"/keep/"};  // changed while the scan looks through its copy
    return std::vector<JobList>{{"/keep/a.dst", "/keep/sub/c.dst"}, {"/gone/b.dst"}};
  };
  start_scan(app.handle);
  app.events->wait_for(1);
  std::lock_guard hold(app.handle.shared->state_lock);
  ASSERT_EQ(app.handle.shared->found->size(), 2u);
  EXPECT_EQ(app.handle.shared->found->at(0).path, "/keep/a.dst");
  EXPECT_EQ(app.handle.shared->found->at(1).path, "/keep/sub/c.dst");
}

TEST(StartScan, AnIndexThatCantBeSavedIsSaidSoAndNoDesignsAreReady) {
  TestApp app({"/p"}, {"/p/a.dst", "/p/b.dst"});
  app.gate->release();
  // A folder in the way of the file, as a full or read-only disk would refuse it.
  fs::create_directory(app.data.path() / "index.json");
  start_scan(app.handle);
  app.events->wait_for(1);
  auto shown = activity_snapshot(*app.handle.shared->log);
  // Just the error is shown; a message that designs are ready would make it two.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].category, ActivityCategory::Errors);
  EXPECT_EQ(shown[0].level, ActivityLevel::Error);
  EXPECT_EQ(shown[0].user, "Couldn't save the list of designs: Is a directory (os error 21)");
  // This run still shows what it found.
  std::lock_guard hold(app.handle.shared->state_lock);
  EXPECT_EQ(app.handle.shared->found->size(), 2u);
  EXPECT_FALSE(app.handle.shared->scanning);
}

TEST(StartScan, AThreadThatCantStartLeavesScanningFalse) {
  TestApp app({"/p"}, {});
  // Fails as std::thread does when the system can't give another one.
  app.handle.start_thread = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  start_scan(app.handle);
  {
    std::lock_guard hold(app.handle.shared->state_lock);
    EXPECT_FALSE(app.handle.shared->scanning);
  }
  EXPECT_EQ(activity_size(*app.handle.shared->log), 1u);
  // The next request starts a scan as usual.
  app.handle.start_thread = start_detached_thread;
  app.gate->release();
  start_scan(app.handle);
  app.events->wait_for(1);
}

// Both messages are logged, but the first has no user text, so the snapshot holds one of the two.
TEST(NetworkLog, AddsANetworkEvent) {
  auto log = std::make_shared<ActivityLog>();
  auto hook = make_network_log(log);
  (*hook)("listening on 1234", std::nullopt);
  (*hook)("batch sent", "Sent to Corvane");
  auto events = activity_snapshot(*log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].category, ActivityCategory::Network);
  EXPECT_EQ(events[0].level, ActivityLevel::Info);
  EXPECT_EQ(activity_size(*log), 2u);
}

}  // namespace
}  // namespace skein

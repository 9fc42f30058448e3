/*
 * Runs whole scans through run_scan and checks what reaches the host and the activity log: the
 * records and their order, the progress events and the closing text. Steps built by steps_over
 * touch no files, so their paths need not exist; scan_places uses the real walk and inspections
 * over scratch folders, to see which pictures stay. run_scan returns when the scan has ended, so a
 * test reads the host's fields afterwards without its lock. A test that looks at them while the
 * scan runs has to take it.
 */
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "kit/files.h"
#include "kit/jef.h"
#include "scan/inspect.h"
#include "scan/inspect_zip.h"
#include "scan/walk.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// Records what the scan tells the program around it.
class RecordingHost final : public ScanHost {
 public:
  // Keeps each event as its name, a space and its payload, so a test can match it with one string
  // such as "scan-done null". The lock is needed because wait_for_event reads the list from the
  // test's thread while the scan still adds to it.
  void send_event(std::string_view name, std::string_view payload) override {
    std::lock_guard hold(lock);
    events.push_back(std::string(name) + " " + std::string(payload));
  }
  Installed install(std::vector<Found> r) override {
    std::lock_guard hold(lock);
    records = std::move(r);
    installed += 1;
    // The third value is how many records count as shown, and the scan's closing text takes its
    // number from it. They are counted in the field, since r has been moved from.
    return {saved, false,
            static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                   [](const Found& f) { return is_shown(f); }))};
  }
  void abandon() override { abandoned += 1; }
  void scan_again() override { again += 1; }

  std::mutex lock;
  std::vector<std::string> events;
  std::vector<Found> records;
  int installed = 0, abandoned = 0, again = 0;
  bool saved = true;  // what install says of its save of the index
};

Found record_of(const fs::path& p) {
  Found f = new_found(p, FoundKind::Design, "dst", 1, 0);
  f.summary = Summary{};
  return f;
}

// What a test reads once its scans have ended. Two scans on one ScanRun share the data folder, so
// the second meets the pictures of the first.
struct ScanRun {
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<ActivityLog> log = std::make_shared<ActivityLog>();
  test::ScratchDir data;
};

ScanSteps steps_over(JobList jobs) {
  ScanSteps steps;
  steps.walk = [jobs](const ScanPlaces&, ActivityLog&) { return std::vector<JobList>{jobs}; };
  steps.file = [](const fs::path& p, const ScanOptions&, ActivityLog&) { return record_of(p); };
  steps.zip = [](const fs::path& p, const ScanOptions&, ActivityLog&) {
    std::vector<Found> out;
    for (int i = 0; i < 3; ++i)
      out.push_back(record_of(p));
    return out;
  };
  return steps;
}

// The result is shared so that a test can keep it and remove a place while the scan that was given
// it is still running.
std::shared_ptr<ScanPlaces> places_of(std::vector<fs::path> places) {
  return std::make_shared<ScanPlaces>(std::move(places));
}

void scan(ScanRun& run, ScanSteps steps) {
  run_scan(ScanRequest{places_of({"/p"}), run.data.path(), run.log, run.host, std::move(steps)});
}

JobList jobs_named(int n) {
  JobList jobs;
  for (int i = 0; i < n; ++i)
    jobs.push_back("/p/" + std::to_string(i) + ".dst");
  return jobs;
}

std::vector<std::string> progress_events(const RecordingHost& host) {
  std::vector<std::string> out;
  // "scan-progress " is 14 characters with its space, so what is left is the bare JSON payload.
  for (const auto& e : host.events)
    if (e.starts_with("scan-progress")) out.push_back(e.substr(14));
  return out;
}

TEST(Scan, ProgressComesEveryTwentyFiveResultsAndAtTheLast) {
  struct Case {
    int jobs;
    std::vector<std::string> progress;
  } cases[] = {
      {0, {}},
      {1, {"{\"done\":1,\"total\":1}"}},
      {24, {"{\"done\":24,\"total\":24}"}},
      {25, {"{\"done\":25,\"total\":25}"}},
      {30, {"{\"done\":25,\"total\":30}", "{\"done\":30,\"total\":30}"}},
      {50, {"{\"done\":25,\"total\":50}", "{\"done\":50,\"total\":50}"}},
  };
  // With 30 jobs the events come at 25 and 30, with 24 just at the last. With 25 or 50 the last
  // result is also a twenty-fifth one and still gives a single event. No jobs give no progress,
  // yet an empty list is installed.
  for (const Case& c : cases) {
    ScanRun run;
    scan(run, steps_over(jobs_named(c.jobs)));
    EXPECT_EQ(progress_events(*run.host), c.progress) << c.jobs;
    EXPECT_EQ(run.host->events.back(), "scan-done null");
    EXPECT_EQ(run.host->installed, 1);
    EXPECT_EQ(run.host->records.size(), static_cast<std::size_t>(c.jobs));
  }
}

TEST(Scan, ResultsAreInJobOrderWhateverOrderTheyFinish) {
  ScanRun run;
  JobList jobs = {"/p/big.zip", "/p/a.dst", "/p/b.dst", "/p/c.ZIP", "/p/d.pes"};
  ScanSteps steps = steps_over(jobs);
  steps.zip = [](const fs::path& p, const ScanOptions&, ActivityLog&) {
    // The first zip is slow, so the other worker finishes everything after it first.
    if (p.filename() == "big.zip") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return std::vector<Found>{record_of(p), record_of(p)};
  };
  scan(run, steps);
  std::vector<std::string> order;
  for (const Found& f : run.host->records)
    order.push_back(f.path.filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"big.zip", "big.zip", "a.dst", "b.dst", "c.ZIP",
                                             "c.ZIP", "d.pes"}));
  auto events = activity_snapshot(*run.log);
  ASSERT_FALSE(events.empty());
  // Five jobs give seven records, as each of the two zips gives two. The first number counts
  // records and the second counts jobs, so the first can be the larger.
  EXPECT_EQ(events.back().detail, "scan done: 7 of 5 shown");
  EXPECT_EQ(events.back().user, "7 designs ready");
}

TEST(Scan, DesignsAreReadyOnlyWhenTheIndexIsSaved) {
  for (bool saved : {true, false}) {
    ScanRun run;
    run.host->saved = saved;
    scan(run, steps_over(jobs_named(3)));
    std::vector<std::string> shown;
    // The snapshot leaves out events without a user text, so e.user can be read here without
    // asking whether it is set.
    for (const auto& e : activity_snapshot(*run.log))
      shown.push_back(*e.user);
    EXPECT_EQ(shown,
              saved ? std::vector<std::string>{"3 designs ready"} : std::vector<std::string>{});
    // With the index not saved the closing event has no user text, so it is looked for in the full
    // list. It need not be the last entry there: a line on removed pictures can follow it.
    auto events = activity_events(*run.log);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const ActivityEvent& e) {
      return e.detail ==
             (saved ? "scan done: 3 of 3 shown" : "scan done: 3 of 3 shown, the index not saved");
    }));
  }
}

// Waits until the host has been sent the event; false when it isn't in time.
bool wait_for_event(RecordingHost& host, const std::string& event) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard hold(host.lock);
      if (std::find(host.events.begin(), host.events.end(), event) != host.events.end())
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Scan, APlaceRemovedDuringTheScanIsLookedThroughNoFurtherAndLeavesTheCounts) {
  ScanRun run;
  auto places = places_of({"/a", "/b"});
  JobList a, b;
  for (int i = 0; i < 60; ++i)
    a.push_back(fmt::format("/a/{}.dst", i));
  for (int i = 0; i < 40; ++i)
    b.push_back(fmt::format("/b/{}.dst", i));
  ScanSteps steps = steps_over({});
  steps.walk = [&](const ScanPlaces&, ActivityLog&) { return std::vector<JobList>{a, b}; };

  // From /a's 31st file on, each inspection waits until the place is removed, so both workers
  // are inside one of its files when it goes.
  std::mutex lock;
  std::condition_variable changed;
  bool removed = false;
  int waiting = 0;
  std::vector<std::string> begun_after;  // inspections begun once the place was gone
  std::vector<bool> told;                // whether the waiting inspections were told so
  // Both workers run this at once, so what it shares with the test is touched under lock. The wait
  // below lets go of the lock, which lets the second worker and the test's thread in.
  steps.file = [&](const fs::path& p, const ScanOptions& o, ActivityLog&) {
    std::unique_lock hold(lock);
    if (removed) begun_after.push_back(p.string());
    // Files 0 to 29 pass straight through, which is enough for the progress event at 25 to go out
    // before both workers are held at files 30 and 31.
    if (p.string().starts_with("/a/") && std::stoi(p.stem().string()) >= 30 && !removed) {
      waiting += 1;
      changed.notify_all();
      changed.wait(hold, [&] { return removed; });
      told.push_back(unwanted(o));
    }
    return record_of(p);
  };

  std::thread scanning([&] {
    run_scan(ScanRequest{places, run.data.path(), run.log, run.host, std::move(steps)});
  });
  // The removal has to wait for this event: it starts the count again, so if it came first, 25 of
  // 100 might never be sent.
  EXPECT_TRUE(wait_for_event(*run.host, "scan-progress {\"done\":25,\"total\":100}"));
  {
    std::unique_lock hold(lock);
    // EXPECT and not ASSERT, here and above: an ASSERT would leave the test before the join, and
    // destroying a joinable std::thread ends the process.
    EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return waiting == 2; }));
    // The place goes and the flag is set under one hold of the lock, so a worker that sees removed
    // also finds its file unwanted, and no inspection can begin unrecorded between the two. The
    // trailing slash still matches the place given as /a.
    places->remove("/a/");
    removed = true;
  }
  changed.notify_all();
  scanning.join();

  EXPECT_EQ(told, (std::vector<bool>{true, true}));
  std::vector<std::string> b_only;
  for (const fs::path& p : b)
    b_only.push_back(p.string());
  // The workers begin their jobs in turn but note them in either order.
  std::sort(begun_after.begin(), begun_after.end());
  // Text order puts /b/10.dst before /b/2.dst, so the expected names need the same sort. The
  // installed records are compared with the unsorted list, because they must be in job order.
  std::vector<std::string> b_sorted = b_only;
  std::sort(b_sorted.begin(), b_sorted.end());
  EXPECT_EQ(begun_after, b_sorted);
  std::vector<std::string> installed;
  for (const Found& f : run.host->records)
    installed.push_back(f.path.string());
  EXPECT_EQ(installed, b_only);
  // The count starts again over what is left, at once, and ends there.
  EXPECT_EQ(progress_events(*run.host),
            (std::vector<std::string>{"{\"done\":25,\"total\":100}", "{\"done\":0,\"total\":40}",
                                      "{\"done\":25,\"total\":40}", "{\"done\":40,\"total\":40}"}));
  auto events = activity_snapshot(*run.log);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().detail, "scan done: 40 of 40 shown");
  EXPECT_EQ(events.back().user, "40 designs ready");
}

TEST(Scan, TheClosingEventCountsWhatTheProgramInstalls) {
  // The program drops what lies under no current place; the scan says what is left.
  class DroppingHost final : public ScanHost {
   public:
    void send_event(std::string_view, std::string_view) override {}
    Installed install(std::vector<Found> records) override {
      // Says that the index was saved, as there is no ready text otherwise, and reports one record
      // fewer than it was given: three come in, so the text must say 2.
      return {true, false, records.size() - 1};
    }
    void abandon() override {}
    void scan_again() override {}
  };
  ScanRun run;
  run_scan(ScanRequest{places_of({"/p"}), run.data.path(), run.log,
                       std::make_shared<DroppingHost>(), steps_over(jobs_named(3))});
  auto events = activity_snapshot(*run.log);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().user, "2 designs ready");
}

TEST(Scan, AnInspectionThatThrowsCostsOnlyItsFile) {
  ScanRun run;
  ScanSteps steps = steps_over(jobs_named(40));
  steps.file = [](const fs::path& p, const ScanOptions&, ActivityLog&) -> Found {
    if (p.filename() == "3.dst" || p.filename() == "4.dst") throw std::runtime_error("fault");
    return record_of(p);
  };
  scan(run, steps);
  EXPECT_EQ(run.host->records.size(), 38u);
  // A job that throws adds nothing to the count. It ends at 38 of 40, so no event for the last
  // result is sent and scan-done alone tells that the scan is over.
  EXPECT_EQ(progress_events(*run.host), (std::vector<std::string>{"{\"done\":25,\"total\":40}"}));
  EXPECT_EQ(run.host->events.back(), "scan-done null");
}

TEST(Scan, AFailedWalkStillClearsTheScanningFlag) {
  ScanRun run;
  ScanSteps steps = steps_over({});
  steps.walk = [](const ScanPlaces&, ActivityLog&) -> std::vector<JobList> {
    throw std::runtime_error("walk");
  };
  // The exception must not leave run_scan. The host gets abandon in place of install, and
  // scan-done is still the last event.
  scan(run, steps);
  EXPECT_EQ(run.host->installed, 0);
  EXPECT_EQ(run.host->abandoned, 1);
  EXPECT_EQ(run.host->events.back(), "scan-done null");
}

TEST(Scan, MakesThePictureFolderAndLogsWhenItCant) {
  ScanRun run;
  ScanOptions seen;
  ScanSteps steps = steps_over({"/p/a.dst"});
  steps.file = [&](const fs::path& p, const ScanOptions& o, ActivityLog&) {
    seen = o;
    return record_of(p);
  };
  scan(run, steps);
  EXPECT_TRUE(fs::is_directory(run.data.path() / "thumbs"));
  EXPECT_EQ(seen.thumbs, run.data.path() / "thumbs");
  EXPECT_EQ(seen.side, 256u);
  EXPECT_TRUE(seen.reuse);

  // A file in the way: one thumbnails event without a user text, then the scan goes on.
  ScanRun blocked;
  std::ofstream(blocked.data.path() / "thumbs") << "a file in the way";
  scan(blocked, steps_over({}));
  // The folder's error, the count of pictures removed from it (none) and the end.
  EXPECT_EQ(activity_size(*blocked.log), 3u);
  EXPECT_EQ(activity_snapshot(*blocked.log).size(), 1u);
  EXPECT_EQ(blocked.host->installed, 1);
}

TEST(Scan, ZipJobsByExtension) {
  EXPECT_TRUE(is_zip_job("/a/b.zip"));
  EXPECT_TRUE(is_zip_job("/a/b.ZiP"));
  // A name whose single dot comes first has no extension, as with
  // std::filesystem::path::extension.
  EXPECT_FALSE(is_zip_job("/a/.zip"));
  EXPECT_FALSE(is_zip_job("/a/zip"));
  EXPECT_FALSE(is_zip_job("/a/b.zipx"));
}

// A scan of real files over the places, as the program runs it; `meanwhile` runs beside each
// file's inspection.
void scan_places(
    ScanRun& run, std::vector<fs::path> places, std::function<void()> meanwhile = [] {}) {
  ScanSteps steps;
  steps.walk = [](const ScanPlaces& p, ActivityLog& log) {
    std::vector<JobList> lists;
    for (const fs::path& place : p.paths())
      lists.push_back(walk_place(place, log));
    return lists;
  };
  steps.file = [meanwhile](const fs::path& p, const ScanOptions& o, ActivityLog& log) {
    meanwhile();
    return inspect_file(p, o, log);
  };
  steps.zip = inspect_zip;
  run_scan(ScanRequest{places_of(std::move(places)), run.data.path(), run.log, run.host,
                       std::move(steps)});
}

std::set<std::string> pictures_in(const fs::path& thumbs) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(thumbs))
    names.insert(entry.path().filename());
  return names;
}

std::set<std::string> pictures_of(const std::vector<Found>& records) {
  std::set<std::string> names;
  for (const Found& f : records)
    if (f.thumb) names.insert(f.thumb->filename());
  return names;
}

// As though the pictures were drawn an hour ago, long before the next scan starts.
void age_pictures(const fs::path& thumbs) {
  for (const auto& entry : fs::directory_iterator(thumbs))
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(Scan, PicturesOfARemovedPlaceOrARenamedDesignGoAfterTheInstall) {
  test::ScratchDir places;
  const auto design = test::jef_fill_design(2000, 1);
  fs::path kept = places.write("kept/rose.jef", design).parent_path();
  fs::path removed = places.write("removed/tulip.jef", design).parent_path();
  ScanRun run;
  const fs::path thumbs = run.data.path() / "thumbs";
  scan_places(run, {kept, removed});
  // Both files hold the same bytes and still get a picture each, so a picture's name depends on
  // more than the content.
  ASSERT_EQ(pictures_in(thumbs).size(), 2u);
  // Pictures drawn while a scan runs are kept even if no record names them. Ageing these makes
  // sure that the next scan can't take them for such.
  age_pictures(thumbs);

  // The place is gone: its picture goes once the records that no longer name it are in.
  scan_places(run, {kept});
  ASSERT_EQ(run.host->records.size(), 1u);
  EXPECT_EQ(pictures_in(thumbs), pictures_of(run.host->records));
  auto events = activity_events(*run.log);
  EXPECT_EQ(events.back().detail,
            "cache " + thumbs.string() + ": removed 1 picture that no record names");

  // A renamed design has a new picture and the old one goes; one drawn while the scan ran
  // stays, though no record names it.
  fs::rename(kept / "rose.jef", kept / "Rose in red.jef");
  age_pictures(thumbs);
  const std::string meanwhile = "0123456789abcdef.png";
  // There is one file to inspect, so this writes the extra picture once, after the scan has
  // started. age_pictures ran before it, so its time is fresh.
  scan_places(run, {kept}, [&] { run.data.write("thumbs/" + meanwhile, design); });
  std::set<std::string> expected = pictures_of(run.host->records);
  ASSERT_EQ(expected.size(), 1u);
  expected.insert(meanwhile);
  EXPECT_EQ(pictures_in(thumbs), expected);
}

}  // namespace
}  // namespace skein

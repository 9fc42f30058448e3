/*
 * Checks adding, removing and rescanning the places Skeinview looks through, and taking over
 * folders from a later start of the program. A test calls a command by name with JSON text and
 * gets JSON text back, then compares what the change left in the shared state, places.json,
 * index.json, the activity log and the events sent. A look runs on other threads, so tests that
 * start one wait for "scan-done" and settle the app before they read the results. Where nothing
 * may start, the gate's count of walks has to stay at 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "backend/commands.h"
#include "kit/app.h"
#include "kit/files.h"
#include "scan/index_file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;
using test::RecordingReply;
using test::TestApp;
using Kind = RecordingReply::Answer::Kind;

// A design record with a summary, so that it counts as shown. The format is "pes" whatever the
// path says, and inner is set for a member of a zip.
Found record(const fs::path& path, std::optional<std::string> inner = std::nullopt) {
  Found f = new_found(path, FoundKind::Design, "pes", 10, 0);
  f.inner = std::move(inner);
  f.summary = Summary{};
  return f;
}

// The member's name follows a "|", as in "/d/Designs/old/letters.zip|a.pes", so two members of one
// zip stay apart. The order is kept, so comparisons check it too. While a look may be running, the
// caller has to hold state_lock for the list passed in.
std::vector<std::string> paths_of(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const Found& f : found)
    out.push_back(f.path.native() + (f.inner ? "|" + *f.inner : ""));
  return out;
}

// Returns a copy made under the lock, so the result stays valid while other threads change the
// list. Don't call it with state_lock already held.
std::vector<fs::path> places_of(TestApp& app) {
  std::lock_guard hold(app.shared().state_lock);
  return app.shared().places;
}

TEST(AddPlaceThreads, ACancelledPickerAddsAndStartsNothing) {
  TestApp app({"/p"});
  // Two answers are queued, one for each pass of the loop below.
  app.desktop->answer_folder(std::nullopt);
  app.desktop->answer_folder(fs::path());  // no file-system path counts as no choice
  for (int i = 0; i < 2; ++i) {
    auto answer = app.call("add_place")->wait();
    EXPECT_EQ(answer.kind, Kind::Value);
    EXPECT_EQ(answer.text, "null");
  }
  // Lets any work that was wrongly started come to its end, so that the checks for "nothing
  // happened" don't simply run too early.
  app.settle();
  EXPECT_EQ(app.desktop->folder_picks(), 2);
  EXPECT_EQ(places_of(app), std::vector<fs::path>{"/p"});
  EXPECT_EQ(activity_size(*app.shared().log), 0u);
  EXPECT_FALSE(fs::exists(app.data.path() / "places.json"));
  EXPECT_EQ(app.gate->walks(), 0);
}

TEST(AddPlaceThreads, AppendsSavesLogsAndLooks) {
  TestApp app({"/p"});
  *app.jobs = {"/p/a.dst", "/home/ann/Designs/rose.dst"};
  app.desktop->answer_folder(fs::path("/home/ann/Designs"));
  auto answer = app.call("add_place")->wait();
  EXPECT_EQ(answer.kind, Kind::Value);
  // The answer is JSON, so the path comes back as a string with its quotes.
  EXPECT_EQ(answer.text, "\"/home/ann/Designs\"");
  std::vector<fs::path> expected{"/p", "/home/ann/Designs"};
  EXPECT_EQ(places_of(app), expected);
  EXPECT_EQ(load_places(app.data.path() / "places.json"), expected);

  // The look started by the command may already be writing events of its own, so only the first
  // one is checked and their number is left open.
  auto events = activity_snapshot(*app.shared().log);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].category, ActivityCategory::Scan);
  EXPECT_EQ(events[0].level, ActivityLevel::Info);
  EXPECT_EQ(events[0].detail, "place added: /home/ann/Designs");
  EXPECT_EQ(events[0].user, "Added /home/ann/Designs");

  // The event tells that the look is over, and settle() lets the remaining work finish before the
  // list is read.
  ASSERT_TRUE(app.events->wait_for("scan-done", 1));
  app.settle();
  std::lock_guard hold(app.shared().state_lock);
  EXPECT_EQ(paths_of(*app.shared().found),
            (std::vector<std::string>{"/p/a.dst", "/home/ann/Designs/rose.dst"}));
}

TEST(AddPlaceThreads, AFolderAlreadyListedIsNotAddedTwiceYetLogsAndLooks) {
  // A trailing slash, a doubled slash and a "/./" step all name the folder that is already listed.
  for (const char* chosen : {"/home/ann/Designs/", "/home/ann//Designs", "/home/ann/./Designs"}) {
    TestApp app({"/home/ann/Designs"});
    app.desktop->answer_folder(fs::path(chosen));
    auto answer = app.call("add_place")->wait();
    // The answer and the log repeat the spelling that was chosen, while the list keeps its own.
    EXPECT_EQ(answer.text, fmt::format("\"{}\"", chosen));
    EXPECT_EQ(places_of(app), std::vector<fs::path>{"/home/ann/Designs"});
    // The list didn't change, so the file isn't written, yet the look still runs.
    EXPECT_FALSE(fs::exists(app.data.path() / "places.json")) << chosen;
    auto events = activity_snapshot(*app.shared().log);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].detail, fmt::format("place added: {}", chosen));
    ASSERT_TRUE(app.events->wait_for("scan-done", 1));
  }
  // Another letter case is another folder.
  TestApp app({"/home/ann/Designs"});
  app.desktop->answer_folder(fs::path("/home/ann/designs"));
  app.call("add_place")->wait();
  EXPECT_EQ(places_of(app).size(), 2u);
}

TEST(AddPlaceThreads, AnswersAndLogsTheFolderAsText) {
  TestApp app;
  app.desktop->answer_folder(
      fs::path("/media/usb/M\xfc"
               "ster"));
  auto answer = app.call("add_place")->wait();
  // JSON text has to be UTF-8, so the lone byte FC is answered as U+FFFD (EF BF BD).
  EXPECT_EQ(answer.text, "\"/media/usb/M\xEF\xBF\xBDster\"");
  // The list keeps the raw byte, because the folder can't be opened by its replaced text.
  EXPECT_EQ(places_of(app), std::vector<fs::path>{"/media/usb/M\xfc"
                                                  "ster"});
  auto events = activity_snapshot(*app.shared().log);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].user, "Added /media/usb/M\xEF\xBF\xBDster");
}

TEST(RemovePlace, ForgetsThePlaceAndEveryRecordUnderIt) {
  // "/d/Designs2" begins with the same letters as "/d/Designs" but is another folder, so a plain
  // comparison of the text's start would remove too much.
  TestApp app({"/d/Designs", "/d/Designs2", "/e"});
  test::set_records(app.shared(), {
                                      record("/d/Designs/rose.pes"),
                                      record("/d/Designs2/tulip.pes"),
                                      record("/d/Designs/old/letters.zip", "a.pes"),
                                      record("/d/Designs/old/letters.zip", "b.pes"),
                                      record("/e/f.pes"),
                                  });
  // The trailing slash must not keep the place from being found. The log repeats it as it was
  // given.
  auto answer = app.answer("remove_place", R"({"path":"/d/Designs/"})");
  EXPECT_EQ(answer.kind, Kind::Value);
  EXPECT_EQ(answer.text, "null");

  std::vector<fs::path> places{"/d/Designs2", "/e"};
  std::vector<std::string> left{"/d/Designs2/tulip.pes", "/e/f.pes"};
  EXPECT_EQ(places_of(app), places);
  EXPECT_EQ(paths_of(*app.shared().found), left);
  // The places and the index are both saved as part of the command, so the next start doesn't
  // bring the removed records back.
  EXPECT_EQ(load_places(app.data.path() / "places.json"), places);
  EXPECT_EQ(paths_of(load_index(app.data.path() / "index.json")), left);

  auto events = activity_snapshot(*app.shared().log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].category, ActivityCategory::Scan);
  EXPECT_EQ(events[0].level, ActivityLevel::Info);
  EXPECT_EQ(events[0].detail, "place removed: /d/Designs/");
  EXPECT_EQ(events[0].user, "Removed /d/Designs/");
  // The one event is "scan-done", sent although no look ran.
  auto sent = app.events->events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "scan-done");
  EXPECT_EQ(sent[0].payload, "null");
  EXPECT_EQ(app.gate->walks(), 0);  // no look ran
}

// The payloads of the progress events sent after the first one with this payload.
std::optional<std::vector<std::string>> progress_after(TestApp& app, const std::string& payload) {
  // No value means the payload was never sent. An empty list means that it was sent and nothing
  // followed, and the test below depends on the difference.
  std::optional<std::vector<std::string>> after;
  for (const auto& e : app.events->events()) {
    if (e.name != "scan-progress") continue;
    // Stands before the check that opens the list, so the matching event itself is not part of the
    // result.
    if (after) after->push_back(e.payload);
    if (e.payload == payload && !after) after.emplace();
  }
  return after;
}

// Removes /p while both workers are inside its files. In the first case /q stays with 30 designs,
// in the second nothing is left and the look has to end with 0.
TEST(RemovePlaceThreads, ALookUnderWayStopsUnderThePlaceAndCountsWhatTheViewHolds) {
  struct Case {
    std::vector<fs::path> places;
    int left;  // the designs of the places that stay
  } cases[] = {{{"/p", "/q"}, 30}, {{"/p"}, 0}};
  for (const Case& c : cases) {
    TestApp app(c.places);
    for (int i = 0; i < 100; ++i)
      app.jobs->push_back(fmt::format("/p/{}.dst", i));
    for (int i = 0; i < c.left; ++i)
      app.jobs->push_back(fmt::format("/q/{}.dst", i));
    // The doubled braces are fmt's way of writing one. With 30 designs left this is
    // {"done":50,"total":130}, and with none the total is 100: the state when files 0 to 49 of /p
    // are done and file 50 is reached.
    const std::string before = fmt::format(R"({{"done":50,"total":{}}})", 100 + c.left);

    // From /p's 51st file on, each inspection waits until the place is gone, so both workers
    // are inside one of its files when it goes.
    std::mutex lock;
    std::condition_variable changed;
    bool gone = false;
    int waiting = 0;
    std::vector<std::string> begun_after;
    app.handle.steps.file = [&](const fs::path& p, const ScanOptions&, ActivityLog&) {
      std::unique_lock hold(lock);
      // Noted on entry, before any wait, so the two files that were under way at the removal are
      // not among them. What is listed here was begun although /p had gone.
      if (gone) begun_after.push_back(p.string());
      // The file's number is its stem, so "/p/50.dst" is the first to wait.
      if (p.string().starts_with("/p/") && std::stoi(p.stem().string()) >= 50 && !gone) {
        waiting += 1;
        changed.notify_all();
        // Waiting gives up the lock, which lets the second worker come in and wait as well.
        changed.wait(hold, [&] { return gone; });
      }
      Found f = new_found(p, FoundKind::Design, "dst", 1, 0);
      f.summary = Summary{};
      return f;
    };
    app.task_threads();
    app.answer("rescan");
    {
      std::unique_lock hold(lock);
      // An expectation and not an assertion: returning from here would destroy the lock and the
      // condition while workers may still be waiting on them.
      EXPECT_TRUE(changed.wait_for(hold, test::kWaitLimit, [&] { return waiting == 2; }));
    }
    // Every result before the wait has been counted.
    for (int tries = 0; tries < 30'000 && !progress_after(app, before); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The answer has to come while both workers are still held inside /p. A command that waited
    // for them to finish would never return, since they are let go only afterwards.
    EXPECT_EQ(app.call("remove_place", R"({"path":"/p"})")->wait().text, "null");
    {
      std::lock_guard hold(lock);
      gone = true;
    }
    changed.notify_all();
    // Two are due, one from the removal itself and one from the end of the look.
    ASSERT_TRUE(app.events->wait_for("scan-done", 2));
    app.settle();

    std::vector<std::string> left;
    for (int i = 0; i < c.left; ++i)
      left.push_back(fmt::format("/q/{}.dst", i));
    // Two workers begin files in no fixed order, so both lists are sorted. As text, "/q/10.dst"
    // comes before "/q/2.dst", which is why the expected names are sorted too. The found list
    // below is compared unsorted, since it keeps the walk's order.
    std::sort(begun_after.begin(), begun_after.end());
    std::vector<std::string> left_sorted = left;
    std::sort(left_sorted.begin(), left_sorted.end());
    EXPECT_EQ(begun_after, left_sorted) << c.left;
    {
      std::lock_guard hold(app.shared().state_lock);
      EXPECT_EQ(paths_of(*app.shared().found), left);
    }
    // The status line counts only what is left, from the removal on.
    auto after = progress_after(app, before);
    ASSERT_TRUE(after) << c.left;
    for (const std::string& payload : *after)
      EXPECT_TRUE(payload.ends_with(fmt::format(R"("total":{}}})", c.left))) << payload;
    // With 30 left, the last progress reads 30 of 30: the 50 finished files of /p no longer count
    // in either number. With none left, no progress is sent after the removal.
    if (c.left > 0) {
      ASSERT_FALSE(after->empty());
      EXPECT_EQ(after->back(), fmt::format(R"({{"done":{0},"total":{0}}})", c.left));
    } else {
      EXPECT_TRUE(after->empty());
    }
    auto shown = activity_snapshot(*app.shared().log);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().user, fmt::format("{} designs ready", c.left));
    auto logged = activity_events(*app.shared().log);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const ActivityEvent& e) {
      return e.detail == fmt::format("scan done: {0} of {0} shown", c.left);
    })) << c.left;
  }
}

// Another letter case removes nothing, a subfolder takes its records along, a file's own path
// removes just that file, and an empty path removes nothing rather than everything. The place
// itself stays listed in all four cases.
TEST(RemovePlace, APathThatIsNoPlaceStillRemovesWhatLiesUnderIt) {
  struct Case {
    const char* path;
    std::vector<std::string> left;
  } cases[] = {
      {"/d/designs", {"/d/Designs/rose.pes", "/d/Designs/old/a.pes"}},
      {"/d/Designs/old", {"/d/Designs/rose.pes"}},
      {"/d/Designs/rose.pes", {"/d/Designs/old/a.pes"}},
      {"", {"/d/Designs/rose.pes", "/d/Designs/old/a.pes"}},
  };
  for (const auto& c : cases) {
    TestApp app({"/d/Designs"});
    test::set_records(app.shared(),
                      {record("/d/Designs/rose.pes"), record("/d/Designs/old/a.pes")});
    auto answer = app.answer("remove_place", fmt::format(R"({{"path":"{}"}})", c.path));
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(places_of(app), std::vector<fs::path>{"/d/Designs"}) << c.path;
    EXPECT_EQ(paths_of(*app.shared().found), c.left) << c.path;
    // Both files are written even when nothing changed.
    EXPECT_EQ(load_places(app.data.path() / "places.json"), std::vector<fs::path>{"/d/Designs"});
    EXPECT_EQ(paths_of(load_index(app.data.path() / "index.json")), c.left);
    // Sent even where no record was removed.
    EXPECT_EQ(app.events->count("scan-done"), 1);
  }
}

TEST(RemovePlace, APlaceWhoseNameIsNotUtf8IsFoundByItsText) {
  // The byte E9 is kept in the list and in the record's path, while the request below can only
  // carry U+FFFD in its place.
  TestApp app({"/d/caf\xe9", "/d/Designs"});
  test::set_records(app.shared(), {record("/d/caf\xe9/rose.pes"), record("/d/Designs/tulip.pes")});
  // The page knows the place only by its text, as state answered it.
  auto answer = app.answer("remove_place", R"({"path":"/d/caf\ufffd"})");
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(places_of(app), std::vector<fs::path>{"/d/Designs"});
  // The record under the place holds the raw byte too, so it is found by the place's real path and
  // not by the text that was sent.
  EXPECT_EQ(paths_of(*app.shared().found), std::vector<std::string>{"/d/Designs/tulip.pes"});
  EXPECT_EQ(activity_snapshot(*app.shared().log).back().user, "Removed /d/caf\xef\xbf\xbd");
}

// Throws for every event, to show that a command does not depend on anyone listening.
class BrokenEvents final : public EventSink {
 public:
  void emit(std::string_view, std::string_view) override {
    throw std::runtime_error("the page is gone");
  }
};

// Reads each event's user text without a check, so it fits only when every event in the snapshot
// has one.
std::vector<std::string> user_texts(Shared& shared) {
  std::vector<std::string> out;
  for (const auto& e : activity_snapshot(*shared.log))
    out.push_back(*e.user);
  return out;
}

TEST(RemovePlace, AFailureToSendOrToSaveTheIndexChangesNotTheAnswer) {
  TestApp app({"/d", "/e"});
  test::set_records(app.shared(), {record("/d/a.pes"), record("/e/b.pes")});
  // The places are saved, the index can't be: a folder stands in its way.
  fs::create_directory(app.data.path() / "index.json");
  // Put in before the command runs, so the removal's own "scan-done" is the event that fails.
  app.handle.events = std::make_shared<BrokenEvents>();
  auto answer = app.answer("remove_place", R"({"path":"/d"})");
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(places_of(app), std::vector<fs::path>{"/e"});
  EXPECT_EQ(load_places(app.data.path() / "places.json"), std::vector<fs::path>{"/e"});
  EXPECT_EQ(paths_of(*app.shared().found), std::vector<std::string>{"/e/b.pes"});
  // The order matters: the failed index is logged first, and the removal is still reported after
  // it. Error 21 is what Linux gives when a folder is opened for writing.
  EXPECT_EQ(user_texts(app.shared()),
            (std::vector<std::string>{
                "Couldn't save the list of designs: Is a directory (os error 21)", "Removed /d"}));
}

// A data folder whose places.json can't be written: a folder stands in its way, as a full or
// read-only disk would refuse it.
void block_places_file(TestApp& app) {
  fs::create_directory(app.data.path() / "places.json");
}

// The command's error answer and the log's user text are the same words, so one constant serves
// both.
constexpr const char* kPlacesNotSaved =
    "Couldn't save the list of places: Is a directory (os error 21)";

TEST(RemovePlace, AFailedSaveOfThePlacesFailsWithItsReasonAndChangesNothing) {
  TestApp app({"/d", "/e"});
  test::set_records(app.shared(), {record("/d/a.pes"), record("/e/b.pes")});
  fs::path index = app.data.path() / "index.json";
  // The index starts as an empty list while two records are in memory. If the command wrote the
  // index anyway, it would no longer load as empty, which is what the check below looks for.
  std::ofstream(index) << "[]";
  block_places_file(app);
  auto answer = app.answer("remove_place", R"({"path":"/d"})");
  EXPECT_EQ(answer.kind, Kind::Error);
  EXPECT_EQ(answer.text, kPlacesNotSaved);
  // The places and records in memory stay in step with the file that couldn't be written, so the
  // place is not gone now only to return at the next start.
  EXPECT_EQ(places_of(app), (std::vector<fs::path>{"/d", "/e"}));
  EXPECT_EQ(paths_of(*app.shared().found), (std::vector<std::string>{"/d/a.pes", "/e/b.pes"}));
  EXPECT_TRUE(load_index(index).empty());  // as it was
  EXPECT_EQ(user_texts(app.shared()), std::vector<std::string>{kPlacesNotSaved});
  EXPECT_EQ(app.events->count("scan-done"), 0);
}

TEST(AddPlaceThreads, AFailedSaveOfThePlacesFailsWithItsReasonAndAddsNothing) {
  TestApp app({"/p"});
  *app.jobs = {"/p/a.dst", "/q/b.dst"};
  block_places_file(app);
  app.desktop->answer_folder(fs::path("/q"));
  auto answer = app.call("add_place")->wait();
  EXPECT_EQ(answer.kind, Kind::Error);
  EXPECT_EQ(answer.text, kPlacesNotSaved);
  // Gives a look that shouldn't have started the time to show itself in the count of walks.
  app.settle();
  EXPECT_EQ(places_of(app), std::vector<fs::path>{"/p"});
  EXPECT_EQ(user_texts(app.shared()), std::vector<std::string>{kPlacesNotSaved});
  EXPECT_EQ(app.gate->walks(), 0);

  // Folders handed over by a later start are not added either; the log says why.
  const std::string args[] = {"/usr/bin/skeinview", "--place", app.data.path().native()};
  add_handed_places(app.handle, args, {});
  app.settle();
  EXPECT_EQ(places_of(app), std::vector<fs::path>{"/p"});
  // The same text stands twice: once from the command and once from the handover, which has no
  // reply to put it in.
  EXPECT_EQ(user_texts(app.shared()), (std::vector<std::string>{kPlacesNotSaved, kPlacesNotSaved}));
  EXPECT_EQ(app.gate->walks(), 0);
}

TEST(RescanThreads, AnswersNullAndLooks) {
  TestApp app({"/p"});
  *app.jobs = {"/p/a.dst"};
  auto answer = app.answer("rescan");
  EXPECT_EQ(answer.text, "null");
  ASSERT_TRUE(app.events->wait_for("scan-done", 1));
  app.settle();
  // One request leads to one walk.
  EXPECT_EQ(app.gate->walks(), 1);
  std::lock_guard hold(app.shared().state_lock);
  EXPECT_EQ(paths_of(*app.shared().found), std::vector<std::string>{"/p/a.dst"});
}

TEST(HandedPlacesThreads, ALaterStartsFoldersAreAddedLoggedAndLookedThrough) {
  test::ScratchDir disk;
  const fs::path listed = disk.path() / "listed";
  const fs::path roses = disk.path() / "roses";
  // Plays the folder the later start was run from.
  const fs::path from = disk.path() / "home";
  for (const fs::path& folder : {listed, roses, from / "tulips"})
    fs::create_directories(folder);
  TestApp app({listed});
  *app.jobs = {listed / "a.dst", roses / "b.dst", from / "tulips" / "c.dst"};
  // After the program's name come a new folder, a relative one, one that doesn't exist, the first
  // again with a trailing slash, one that is already a place, and a last "--place" with nothing
  // after it. The missing folder and the bare option are passed over.
  const std::string args[] = {"/usr/bin/skeinview",
                              "--place",
                              roses.native(),
                              "--place",
                              "tulips",
                              "--place",
                              (disk.path() / "missing").native(),
                              "--place",
                              (roses / "").native(),
                              "--place",
                              listed.native(),
                              "--place"};
  add_handed_places(app.handle, args, from);

  // The relative folder is the later start's, not this program's.
  const std::vector<fs::path> places{listed, roses, from / "tulips"};
  EXPECT_EQ(places_of(app), places);
  EXPECT_EQ(load_places(app.data.path() / "places.json"), places);
  std::vector<std::string> added;
  // The look logs events too, so only the additions are picked out.
  for (const auto& e : activity_snapshot(*app.shared().log))
    if (e.detail.starts_with("place added: ")) added.push_back(*e.user);
  // Roses is logged once although it was named twice. The folder that was already a place is
  // logged without being added again.
  EXPECT_EQ(added, (std::vector<std::string>{"Added " + roses.native(),
                                             "Added " + (from / "tulips").native(),
                                             "Added " + listed.native()}));
  ASSERT_TRUE(app.events->wait_for("scan-done", 1));
  app.settle();
  // One walk serves all the folders handed over together.
  EXPECT_EQ(app.gate->walks(), 1);
  std::lock_guard hold(app.shared().state_lock);
  EXPECT_EQ(app.shared().found->size(), 3u);
}

TEST(HandedPlacesThreads, AStartThatNamesNoFolderChangesNothing) {
  test::ScratchDir disk;
  TestApp app({"/p"});
  // A folder that doesn't exist, an existing one in the "--place=" form, which isn't accepted, and
  // an empty name. Joined to the starting folder, the empty name would give that folder itself,
  // which exists, so it has to be turned down before that.
  const std::string args[] = {"/usr/bin/skeinview",
                              "--place",
                              (disk.path() / "gone").native(),
                              "--place=" + disk.path().native(),
                              "--place",
                              ""};
  add_handed_places(app.handle, args, disk.path());
  // Settles first, so the checks that nothing was added, saved, logged or walked don't pass merely
  // by being early.
  app.settle();
  EXPECT_EQ(places_of(app), std::vector<fs::path>{"/p"});
  EXPECT_FALSE(fs::exists(app.data.path() / "places.json"));
  EXPECT_EQ(activity_size(*app.shared().log), 0u);
  EXPECT_EQ(app.gate->walks(), 0);
}

}  // namespace
}  // namespace skein

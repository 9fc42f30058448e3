// Calls made while a scan runs, and the tasks of commands on threads of their own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/app.h"
#include "kit/files.h"
#include "scan/index_file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;
using test::RecordingReply;
using test::TestApp;
using Kind = RecordingReply::Answer::Kind;

std::vector<fs::path> places_of(TestApp& app) {
  std::lock_guard hold(app.shared().state_lock);
  return app.shared().places;
}

// A scan that has begun its walk and waits there until the test opens the gate.
void start_waiting_scan(TestApp& app) {
  app.task_threads();
  app.gate->close();
  EXPECT_EQ(app.answer("rescan").text, "null");
  ASSERT_TRUE(app.gate->wait_walks(1));
}

TEST(CommandsThreads, EveryCommandAnswersOnceWhileAScanRuns) {
  TestApp app({"/p"});
  *app.jobs = {"/p/a.dst", "/n/b.dst"};
  start_waiting_scan(app);
  app.desktop->answer_folder(fs::path("/n"));
  app.desktop->answer_save_path(std::nullopt);
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"state", "{}"},
      {"rescan", "{}"},
      {"add_place", "{}"},
      {"remove_place", R"({"path":"/gone"})"},
      {"picture", R"({"path":"/p/a.dst","size":64})"},
      {"save_picture", R"({"path":"/p/a.dst"})"},
      {"open_in_corvane", R"({"paths":["/p/a.dst"],"add":false})"},
      {"unzip_here", R"({"path":"/p/a.zip"})"},
      {"show_in_folder", R"({"path":"/p/a.dst"})"},
      {"open_doc", R"({"path":"/p/a.zip","entry":"readme.txt"})"},
      {"open_site", R"({"url":"mailto:nobody@example.invalid"})"},
      {"activity", "{}"},
      {"version", "{}"},
      {"is_developer_build", "{}"},
  };
  std::vector<std::shared_ptr<RecordingReply>> replies;
  for (const auto& c : cases)
    replies.push_back(app.call(c.name, c.args));
  for (std::size_t i = 0; i < replies.size(); ++i)
    replies[i]->wait();
  {
    std::lock_guard hold(app.shared().state_lock);
    EXPECT_TRUE(app.shared().scanning);
  }
  // The place added meanwhile is listed and saved at once; the look asked for is remembered.
  EXPECT_EQ(places_of(app), (std::vector<fs::path>{"/p", "/n"}));
  EXPECT_EQ(load_places(app.data.path() / "places.json"), (std::vector<fs::path>{"/p", "/n"}));
  EXPECT_EQ(app.gate->walks(), 1);

  app.gate->open();
  app.settle();
  for (std::size_t i = 0; i < replies.size(); ++i)
    EXPECT_EQ(replies[i]->answers().size(), 1u) << cases[i].name;
  // One more look ran after the first, and it looked through the new place too.
  EXPECT_EQ(app.gate->walks(), 2);
  std::lock_guard hold(app.shared().state_lock);
  EXPECT_FALSE(app.shared().scanning);
  ASSERT_EQ(app.shared().found->size(), 2u);
  EXPECT_EQ(app.shared().found->at(1).path, "/n/b.dst");
}

TEST(CommandsThreads, APlaceRemovedWhileAScanRunsStaysGone) {
  TestApp app({"/p", "/q"});
  *app.jobs = {"/p/a.dst", "/q/b.dst"};
  start_waiting_scan(app);
  EXPECT_EQ(app.call("remove_place", R"({"path":"/q"})")->wait().text, "null");
  ASSERT_TRUE(app.events->wait_for("scan-done", 1));
  app.gate->open();
  ASSERT_TRUE(app.events->wait_for("scan-done", 2));
  app.settle();
  std::lock_guard hold(app.shared().state_lock);
  ASSERT_EQ(app.shared().found->size(), 1u);
  EXPECT_EQ(app.shared().found->at(0).path, "/p/a.dst");
  EXPECT_EQ(load_index(app.data.path() / "index.json"), *app.shared().found);
}

TEST(CommandsThreads, EachStateAnswerWhileScansInstallIsOfOneWholeIndex) {
  // The answer's items are made after the lock is let go, while the scans replace the records.
  TestApp app({"/p"});
  *app.jobs = {"/p/a.dst", "/p/b.dst", "/p/c.dst"};
  start_waiting_scan(app);
  EXPECT_EQ(app.answer("rescan").text, "null");
  std::atomic<bool> stop = false;
  std::atomic<int> answers = 0;
  std::thread page([&] {
    while (!stop) {
      const std::string answer = app.call("state")->wait().text;
      const auto designs = nlohmann::json::parse(answer)["designs"].size();
      // None before the first install, all three after each.
      EXPECT_TRUE(designs == 0 || designs == 3) << answer;
      answers += 1;
    }
  });
  while (answers == 0)
    std::this_thread::yield();
  app.gate->open();
  EXPECT_TRUE(app.events->wait_for("scan-done", 2));
  stop = true;
  page.join();
  app.settle();
  EXPECT_EQ(app.gate->walks(), 2);
  EXPECT_EQ(nlohmann::json::parse(app.call("state")->wait().text)["designs"].size(), 3u);
}

TEST(CommandsThreads, ManyRescansDuringAScanGiveOneMore) {
  TestApp app({"/p"});
  start_waiting_scan(app);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(app.answer("rescan").text, "null");
  app.gate->open();
  app.settle();
  EXPECT_EQ(app.gate->walks(), 2);
  EXPECT_EQ(app.events->count("scan-done"), 2);
}

TEST(CommandsThreads, PickersWaitWithoutTheStateLock) {
  TestApp app;
  app.task_threads();
  std::atomic<int> free_while_open = 0;
  // Another task or a scan may hold the lock for a moment; a dialog holding it would never see
  // it free.
  app.desktop->while_dialog_open([&] {
    auto until = std::chrono::steady_clock::now() + test::kWaitLimit;
    while (std::chrono::steady_clock::now() < until) {
      std::unique_lock hold(app.shared().state_lock, std::try_to_lock);
      if (hold.owns_lock()) {
        free_while_open += 1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Two pending pickers, each with its own folder; both places are added in turn.
  app.desktop->answer_folder(fs::path("/a"));
  app.desktop->answer_folder(fs::path("/b"));
  auto first = app.call("add_place");
  auto second = app.call("add_place");
  std::set<std::string> answers{first->wait().text, second->wait().text};
  EXPECT_EQ(answers, (std::set<std::string>{"\"/a\"", "\"/b\""}));
  app.settle();
  EXPECT_EQ(free_while_open, 2);
  auto places = places_of(app);
  EXPECT_EQ(std::set<fs::path>(places.begin(), places.end()), (std::set<fs::path>{"/a", "/b"}));
  auto saved = load_places(app.data.path() / "places.json");
  EXPECT_EQ(std::set<fs::path>(saved.begin(), saved.end()), (std::set<fs::path>{"/a", "/b"}));
}

TEST(CommandsThreads, ATaskThatWaitsHoldsUpOnlyItsOwnCall) {
  TestApp app;
  app.task_threads();
  // A picker the user leaves open, as a file on a network drive that has gone to sleep keeps
  // its reader waiting.
  std::promise<void> closed;
  std::shared_future<void> closing = closed.get_future().share();
  app.desktop->while_dialog_open([closing] { closing.wait(); });
  app.desktop->answer_folder(fs::path("/a"));

  auto picked = app.call("add_place");
  for (const char* name : {"activity", "version", "is_developer_build"})
    EXPECT_EQ(app.answer(name).kind, Kind::Value) << name;
  EXPECT_EQ(app.call("state")->wait().kind, Kind::Value);
  EXPECT_TRUE(picked->answers().empty());

  closed.set_value();
  EXPECT_EQ(picked->wait().text, "\"/a\"");
  app.settle();
  EXPECT_EQ(picked->answers().size(), 1u);
}

TEST(CommandsThreads, TheViewIsBuiltOffTheEventLoopAndCallsMadeMeanwhileAnswerAtOnce) {
  TestApp app({"/p"});
  app.task_threads();
  test::set_records(app.shared(), {[] {
                      Found f = new_found("/p/a.dst", FoundKind::Design, "dst", 1, 0);
                      f.summary = Summary{};
                      return f;
                    }()});
  std::shared_ptr<RecordingReply> state;
  {
    // While the index is held (a scan installing its result, say), the view waits for it on
    // its own thread; the event loop goes on answering.
    std::unique_lock hold(app.shared().state_lock);
    state = app.call("state");
    for (const char* name : {"version", "activity", "is_developer_build"})
      EXPECT_EQ(app.call(name)->answers().size(), 1u) << name;
    EXPECT_TRUE(state->answers().empty());
  }
  EXPECT_EQ(nlohmann::json::parse(state->wait().text)["designs"].size(), 1u);
  app.settle();
  EXPECT_EQ(state->answers().size(), 1u);
}

TEST(CommandsThreads, APipePutInADesignsPlaceIsRefusedAtOnce) {
  TestApp app;
  app.task_threads();
  test::ScratchDir disk;
  // Listed as a design when the place was looked at; a pipe since. Opening it as a file would
  // wait for a writer that may never come.
  const fs::path pipe = disk.path() / "rose.dst";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Found record = new_found(pipe, FoundKind::Design, "dst", 10, 0);
  record.summary = Summary{};
  test::add_record(app.shared(), record);

  auto picture = app.call("picture", fmt::format(R"({{"path":"{}","size":4096}})", pipe.native()));
  auto answer = picture->wait();
  if (picture->answers().empty()) {
    // Lets the waiting read go on, so the test ends.
    int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    picture->wait();
  }
  EXPECT_EQ(answer.kind, Kind::Error);
  EXPECT_EQ(answer.text, "the file is empty");
  app.settle();
  EXPECT_EQ(picture->answers().size(), 1u);
}

}  // namespace
}  // namespace skein

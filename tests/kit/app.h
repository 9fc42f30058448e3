#pragma once
// The application back end without a shell: recording fakes of the desktop, of a call's answer
// channel and of the page's events, task threads the test owns, and a scan that waits until the
// test lets it go, over a shared state in a scratch data folder.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/command.h"
#include "backend/desktop.h"
#include "backend/shared.h"
#include "kit/files.h"

namespace skein::test {

// How long a test waits for another thread before it fails.
inline constexpr std::chrono::seconds kWaitLimit{30};

// Every answer given to one call, so a test sees a second answer as well as none.
class RecordingReply final : public Reply {
 public:
  struct Answer {
    enum class Kind { Value, Bytes, Error } kind;
    std::string text;  // the JSON of a value, or the error text
    std::vector<std::uint8_t> bytes;
  };

  void value(std::string json) override;
  void bytes(std::vector<std::uint8_t> data) override;
  void error(std::string text) override;

  std::vector<Answer> answers();
  // Waits for the first answer; fails the test when none comes in time.
  Answer wait();

 private:
  void add(Answer answer);

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

class RecordingEvents final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  void emit(std::string_view name, std::string_view payload) override;

  std::vector<Event> events();
  int count(std::string_view name);
  // Waits until `n` events of that name have come; false when they don't in time.
  bool wait_for(std::string_view name, int n);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Dialog answers come from queues, in order; an empty queue answers as a cancelled dialog.
class FakeDesktop final : public Desktop {
 public:
  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::filesystem::path> pick_save_path(const SaveDialog& dialog) override;
  Result<void> open_uri(const std::string& uri) override;
  Result<void> show_item(const std::filesystem::path& file) override;

  void answer_folder(std::optional<std::filesystem::path> folder);
  void answer_save_path(std::optional<std::filesystem::path> file);
  // Every later open_uri fails with this system text.
  void fail_opening(std::string error);
  // Runs inside each dialog while it is open, on the dialog's thread.
  void while_dialog_open(std::function<void()> check);

  int folder_picks();
  std::vector<SaveDialog> save_dialogs();
  std::vector<std::string> opened();
  std::vector<std::filesystem::path> shown();

 private:
  std::mutex lock_;
  std::deque<std::optional<std::filesystem::path>> folders_;
  std::deque<std::optional<std::filesystem::path>> save_paths_;
  std::optional<std::string> open_error_;
  std::function<void()> during_dialog_;
  int folder_picks_ = 0;
  std::vector<SaveDialog> save_dialogs_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> shown_;
};

// Threads started through it are joined when it goes, those started by its threads included.
class OwnedThreads {
 public:
  OwnedThreads() = default;
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;
  ~OwnedThreads() { join_all(); }

  void start(std::function<void()> body);
  void join_all();

 private:
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

// Holds every scan's walk while closed, so calls can be made while a scan runs.
class ScanGate {
 public:
  void pass();
  void open();
  void close();
  // Waits until `n` walks have begun; false when they don't in time.
  bool wait_walks(int n);
  int walks();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int walks_ = 0;
};

// The records replaced whole under the state lock, as a scan installs them.
void set_records(Shared& shared, std::vector<Found> records);
// One record more, installed the same way.
void add_record(Shared& shared, Found record);

// A shared state over a scratch data folder, with the fakes. Its scan walks no disk: it finds
// the jobs set in `jobs` that lie under the places it was given, each a shown design record.
// What the handle starts on a thread (a command's task, a scan) runs at once on the calling
// thread unless `task_threads` is set.
class TestApp {
 public:
  explicit TestApp(std::vector<std::filesystem::path> places = {});
  ~TestApp();

  Shared& shared() { return *handle.shared; }
  // Answers of the call; a task's answer may still be to come (RecordingReply::wait).
  std::shared_ptr<RecordingReply> call(std::string name,
                                       std::optional<std::string> args = std::string("{}"));
  // The one answer of an event-loop call; fails the test when there is not exactly one.
  RecordingReply::Answer answer(std::string name,
                                std::optional<std::string> args = std::string("{}"));
  // Runs tasks and scans on threads of their own from now on.
  void task_threads();
  // Waits for every scan and task thread to end; the gate must be open.
  void settle();

  ScratchDir data;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<ScanGate> gate = std::make_shared<ScanGate>();
  std::shared_ptr<std::vector<std::filesystem::path>> jobs =
      std::make_shared<std::vector<std::filesystem::path>>();
  AppHandle handle = make_app_handle(std::make_shared<Shared>(), events, desktop);

 private:
  std::shared_ptr<OwnedThreads> threads_ = std::make_shared<OwnedThreads>();
  std::shared_ptr<std::atomic<bool>> threaded_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace skein::test

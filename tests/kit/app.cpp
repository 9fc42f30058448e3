/*
 * Stands in for the replies, events, desktop, threads and scan steps around the app, so that tests
 * can run commands and look at what came out. The recorders and fakes keep their data behind a
 * lock and hand out copies, and those that can be waited on signal a condition after each change.
 * TestApp wires them into a handle. Work runs on the calling thread until task_threads() is
 * called; from then on it runs on owned threads, which settle() or the destructor joins.
 */
#include "kit/app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/paths.h"

namespace skein::test {

namespace fs = std::filesystem;

void RecordingReply::value(std::string json) {
  add({Answer::Kind::Value, std::move(json), {}});
}

void RecordingReply::bytes(std::vector<std::uint8_t> data) {
  add({Answer::Kind::Bytes, {}, std::move(data)});
}

void RecordingReply::error(std::string text) {
  add({Answer::Kind::Error, std::move(text), {}});
}

// Appends and never replaces, so a command that answers twice is seen to have done so. The lock is
// released before the notice, so a woken waiter need not block on it again.
void RecordingReply::add(Answer answer) {
  {
    std::lock_guard hold(lock_);
    answers_.push_back(std::move(answer));
  }
  changed_.notify_all();
}

std::vector<RecordingReply::Answer> RecordingReply::answers() {
  std::lock_guard hold(lock_);
  return answers_;
}

RecordingReply::Answer RecordingReply::wait() {
  std::unique_lock hold(lock_);
  // The condition is tested before sleeping, so an answer that came earlier returns at once. On a
  // timeout the test is marked failed but goes on, with an Error answer in hand.
  if (!changed_.wait_for(hold, kWaitLimit, [&] { return !answers_.empty(); })) {
    ADD_FAILURE() << "no answer came";
    return {Answer::Kind::Error, "no answer", {}};
  }
  // The answer stays in the list: calling wait() again gives the same first answer, not the next
  // one.
  return answers_.front();
}

void RecordingEvents::emit(std::string_view name, std::string_view payload) {
  {
    std::lock_guard hold(lock_);
    // Copies both views into strings, since the text behind them need not outlive the call.
    events_.push_back({std::string(name), std::string(payload)});
  }
  changed_.notify_all();
}

std::vector<RecordingEvents::Event> RecordingEvents::events() {
  std::lock_guard hold(lock_);
  return events_;
}

int RecordingEvents::count(std::string_view name) {
  std::lock_guard hold(lock_);
  return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                        [&](const Event& e) { return e.name == name; }));
}

bool RecordingEvents::wait_for(std::string_view name, int n) {
  std::unique_lock hold(lock_);
  // Counts events since the recorder was made, not since this call. After two "x" events, waiting
  // for 2 returns at once and a third needs n = 3.
  return changed_.wait_for(hold, kWaitLimit, [&] {
    return std::count_if(events_.begin(), events_.end(),
                         [&](const Event& e) { return e.name == name; }) >= n;
  });
}

std::optional<fs::path> FakeDesktop::pick_folder() {
  std::function<void()> check;
  std::optional<fs::path> answer;
  {
    std::lock_guard hold(lock_);
    folder_picks_ += 1;
    // The check is copied out and run after the lock is released, so it may call this object's own
    // methods, such as folder_picks(), without waiting on a lock its thread already holds. The
    // pick is counted first, so the check sees it.
    check = during_dialog_;
    // With nothing queued the result is empty, the same as when a test queued an empty answer.
    if (!folders_.empty()) {
      answer = std::move(folders_.front());
      folders_.pop_front();
    }
  }
  if (check) check();
  return answer;
}

std::optional<fs::path> FakeDesktop::pick_save_path(const SaveDialog& dialog) {
  std::function<void()> check;
  std::optional<fs::path> answer;
  {
    std::lock_guard hold(lock_);
    // Recorded before the check runs, so the check can already find this dialog in save_dialogs().
    save_dialogs_.push_back(dialog);
    check = during_dialog_;
    if (!save_paths_.empty()) {
      answer = std::move(save_paths_.front());
      save_paths_.pop_front();
    }
  }
  if (check) check();
  return answer;
}

Result<void> FakeDesktop::open_uri(const std::string& uri) {
  std::lock_guard hold(lock_);
  // The address is noted even when opening is set to fail, so a test can see what was tried.
  opened_.push_back(uri);
  if (open_error_) return fail(*open_error_);
  return {};
}

Result<void> FakeDesktop::show_item(const fs::path& file) {
  std::lock_guard hold(lock_);
  shown_.push_back(file);
  return {};
}

void FakeDesktop::answer_folder(std::optional<fs::path> folder) {
  std::lock_guard hold(lock_);
  folders_.push_back(std::move(folder));
}

void FakeDesktop::answer_save_path(std::optional<fs::path> file) {
  std::lock_guard hold(lock_);
  save_paths_.push_back(std::move(file));
}

void FakeDesktop::fail_opening(std::string error) {
  std::lock_guard hold(lock_);
  // Stays set: every later open_uri() fails with the same text.
  open_error_ = std::move(error);
}

void FakeDesktop::while_dialog_open(std::function<void()> check) {
  std::lock_guard hold(lock_);
  // One check serves both kinds of dialog and stays for later ones; an empty function removes it.
  during_dialog_ = std::move(check);
}

int FakeDesktop::folder_picks() {
  std::lock_guard hold(lock_);
  return folder_picks_;
}

std::vector<SaveDialog> FakeDesktop::save_dialogs() {
  std::lock_guard hold(lock_);
  return save_dialogs_;
}

std::vector<std::string> FakeDesktop::opened() {
  std::lock_guard hold(lock_);
  return opened_;
}

std::vector<fs::path> FakeDesktop::shown() {
  std::lock_guard hold(lock_);
  return shown_;
}

void OwnedThreads::start(std::function<void()> body) {
  std::lock_guard hold(lock_);
  threads_.emplace_back(std::move(body));
}

void OwnedThreads::join_all() {
  // A thread may start another (a scan asked for meanwhile), so the list is taken again.
  for (;;) {
    std::thread next;
    {
      std::lock_guard hold(lock_);
      if (threads_.empty()) return;
      // Moved out under the lock but joined without it: the thread being joined may itself call
      // start(), which needs the lock, and neither would ever finish. As the list is looked at
      // again only after the join, whatever that thread started is already in it.
      next = std::move(threads_.back());
      threads_.pop_back();
    }
    if (next.joinable()) next.join();
  }
}

void ScanGate::pass() {
  std::unique_lock hold(lock_);
  // Counted before the wait, so wait_walks() can tell that a walk has arrived while it is still
  // held at the gate.
  walks_ += 1;
  changed_.notify_all();
  changed_.wait(hold, [&] { return open_; });
}

void ScanGate::open() {
  {
    std::lock_guard hold(lock_);
    open_ = true;
  }
  changed_.notify_all();
}

// Holds back walks that come later, and also one that was waiting but had not yet woken after
// open(), since it tests the flag again.
void ScanGate::close() {
  std::lock_guard hold(lock_);
  open_ = false;
}

bool ScanGate::wait_walks(int n) {
  std::unique_lock hold(lock_);
  return changed_.wait_for(hold, kWaitLimit, [&] { return walks_ >= n; });
}

int ScanGate::walks() {
  std::lock_guard hold(lock_);
  return walks_;
}

// Swaps in a new list and leaves the old one untouched, so a reader that still holds the earlier
// pointer keeps a steady view.
void set_records(Shared& shared, std::vector<Found> records) {
  auto installed = std::make_shared<const std::vector<Found>>(std::move(records));
  std::lock_guard hold(shared.state_lock);
  shared.found = std::move(installed);
}

void add_record(Shared& shared, Found record) {
  // Held from reading the old list to storing the new one; otherwise two additions at once could
  // start from the same list and one would be lost. The list must already exist, as it is
  // dereferenced.
  std::lock_guard hold(shared.state_lock);
  std::vector<Found> records = *shared.found;
  records.push_back(std::move(record));
  shared.found = std::make_shared<const std::vector<Found>>(std::move(records));
}

TestApp::TestApp(std::vector<fs::path> places) {
  Shared& shared = *handle.shared;
  shared.log = std::make_shared<ActivityLog>();
  shared.network_log = make_network_log(shared.log);
  shared.data_dir = data.path();
  shared.places = std::move(places);
  // Captures the pointers, not the flag's present value, so a later task_threads() changes how
  // this same function behaves.
  handle.start_thread = [threads = threads_, threaded = threaded_](std::function<void()> work) {
    if (*threaded)
      threads->start(std::move(work));
    else
      work();
  };
  handle.steps.walk = [gate = gate, jobs = jobs](const ScanPlaces& places, ActivityLog&) {
    // The jobs are read only after the gate lets the walk through, so those added while it was
    // held are found. Each place gets a list, in order and even if empty, and a job under two
    // places lands in both.
    gate->pass();
    std::vector<JobList> lists;
    for (const fs::path& place : places.paths()) {
      JobList& found = lists.emplace_back();
      for (const fs::path& job : *jobs)
        if (path_lies_under(job.native(), place.native())) found.push_back(job);
    }
    return lists;
  };
  // The path's suffix plays no part: each file becomes a "dst" design with a default summary.
  handle.steps.file = [](const fs::path& p, const ScanOptions&, ActivityLog&) {
    Found f = new_found(p, FoundKind::Design, "dst", 1, 0);
    f.summary = Summary{};
    return f;
  };
}

TestApp::~TestApp() {
  // Must come before the join, or a walk held at a closed gate would keep its thread, and this
  // destructor, waiting forever.
  gate->open();
  threads_->join_all();
}

void TestApp::task_threads() {
  *threaded_ = true;
}

void TestApp::settle() {
  // Does not open the gate, so a test that closed it has to open it before calling this.
  threads_->join_all();
}

std::shared_ptr<RecordingReply> TestApp::call(std::string name, std::optional<std::string> args) {
  auto reply = std::make_shared<RecordingReply>();
  bool handled = handle_command(handle, {std::move(name), std::move(args), reply});
  EXPECT_TRUE(handled);
  return reply;
}

RecordingReply::Answer TestApp::answer(std::string name, std::optional<std::string> args) {
  // Kept for the failure message, because `name` is moved from on the next line.
  std::string shown = name;
  auto answers = call(std::move(name), std::move(args))->answers();
  // Looks once and does not wait, so it suits commands that answer before the call returns; for
  // work on other threads, use call() and then wait(). No answer and two answers both fail.
  if (answers.size() != 1) {
    ADD_FAILURE() << shown << " gave " << answers.size() << " answers";
    return {RecordingReply::Answer::Kind::Error, "no answer", {}};
  }
  return answers.front();
}

}  // namespace skein::test

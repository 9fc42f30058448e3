// Runs one scan of the given places into a data folder, exactly as the program does.
//   scan --data DIR PLACE...
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/setup.h"
#include "backend/shared.h"
#include "platform/paths.h"
#include "scan/activity.h"
#include "scan/data_folder.h"

namespace {

using namespace skein;

class Progress final : public EventSink {
 public:
  void emit(std::string_view name, std::string_view payload) override {
    std::lock_guard hold(lock_);
    if (name == "scan-progress") {
      fmt::print(stderr, "scan-progress {}\n", payload);
      auto at = payload.find("\"total\":");
      if (at != std::string_view::npos) files_ = std::stoull(std::string(payload.substr(at + 8)));
    } else if (name == "scan-done") {
      done_ = true;
      finished_.notify_all();
    }
  }
  std::uint64_t files() const { return files_; }
  void wait() {
    std::unique_lock hold(lock_);
    finished_.wait(hold, [&] { return done_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = false;
  std::uint64_t files_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data;
  std::vector<std::filesystem::path> places;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc)
      data = argv[++i];
    else
      places.emplace_back(arg);
  }
  if (data.empty() || places.empty()) {
    std::fputs("usage: scan --data DIR PLACE...\n", stderr);
    return 2;
  }
  // The tool writes where the program does, so it owns the folder as the program does, and
  // clears what an earlier run that was killed left half written.
  const auto start = std::chrono::system_clock::now();
  auto claim = claim_data_folder(data);
  if (!claim) {
    fmt::print(stderr, "{}\n", claim.error());
    return 1;
  }
  if (!*claim) {
    fmt::print(stderr, "another program uses the data folder {}\n", path_text(data));
    return 1;
  }
  if (std::size_t removed = remove_unfinished_writes(data, start))
    fmt::print(stderr, "removed {} temporary files of unfinished writes\n", removed);

  auto shared = std::make_shared<Shared>();
  shared->log = std::make_shared<ActivityLog>();
  shared->network_log = make_network_log(shared->log);
  shared->places = places;
  shared->data_dir = data;
  auto progress = std::make_shared<Progress>();
  AppHandle app = make_app_handle(shared, progress);

  auto began = std::chrono::steady_clock::now();
  start_scan(app);
  progress->wait();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::lock_guard hold(shared->state_lock);
  std::size_t shown = 0;
  for (const Found& f : *shared->found)
    shown += is_shown(f);
  fmt::print("{} files, {} records, {} shown, {:.2f} seconds\n", progress->files(),
             shared->found->size(), shown, seconds);

  // A failed save is an error event naming the file, as every save names it.
  const std::string index = path_text(index_file(data)) + ": ";
  bool saved = true;
  for (const ActivityEvent& e : activity_events(*shared->log)) {
    if (e.category != ActivityCategory::Errors || !e.detail.starts_with(index)) continue;
    fmt::print(stderr, "{}\n", e.user.value_or(e.detail));
    saved = false;
  }
  return saved ? 0 : 1;
}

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

#include "backend/shared.h"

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
  std::filesystem::create_directories(data);

  auto shared = std::make_shared<Shared>();
  shared->log = std::make_shared<ActivityLog>();
  shared->network_log = make_network_log(shared->log);
  shared->places = places;
  shared->data_dir = data;
  auto progress = std::make_shared<Progress>();
  AppHandle app = make_app_handle(shared, progress);

  auto start = std::chrono::steady_clock::now();
  start_scan(app);
  progress->wait();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::lock_guard hold(shared->state_lock);
  std::size_t shown = 0;
  for (const Found& f : *shared->found)
    shown += is_shown(f);
  fmt::print("{} files, {} records, {} shown, {:.2f} seconds\n", progress->files(),
             shared->found->size(), shown, seconds);
  return 0;
}

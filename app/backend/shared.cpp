/*
 * Carries a scan from its start to the saved index and keeps the shared state consistent while
 * several threads use it. start_scan marks the scan as running under the state lock, then hands a
 * copy of what it needs to a new thread. The finished scan comes back through its host, which
 * swaps in the records and takes a save turn under one hold of that lock. The file is written only
 * after the lock is let go, in the order of the turns.
 */
#include "backend/shared.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/paths.h"
#include "scan/data_folder.h"
#include "scan/index_file.h"

namespace skein {

namespace {

class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, std::string_view) override {}
};

class AppScanHost final : public ScanHost {
 public:
  explicit AppScanHost(AppHandle app) : app_(std::move(app)) {}

  void send_event(std::string_view name, std::string_view payload) override {
    try {
      app_.events->emit(name, payload);
    } catch (...) {
    }
  }

  // Filters against a copy of the places, then compares that copy with the live ones under the
  // lock that also covers the swap, so no place can change between check and swap. A retry only
  // narrows the records further; they are moved away only on the pass that succeeds.
  Installed install(std::vector<Found> records) override {
    Shared& s = *app_.shared;
    Installed result;
    std::optional<IndexChange> change;
    std::vector<std::filesystem::path> places;
    {
      std::lock_guard hold(s.state_lock);
      places = s.places;
    }
    for (;;) {
      // A place removed while the scan ran must not come back with this scan's records. They
      // are sorted out with no lock held, and again should the places change meanwhile.
      std::erase_if(records, [&](const Found& f) {
        return std::none_of(places.begin(), places.end(), [&](const std::filesystem::path& p) {
          return path_lies_under(f.path.native(), p.native());
        });
      });
      std::lock_guard hold(s.state_lock);
      if (s.places != places) {
        places = s.places;
        continue;
      }
      change.emplace(
          replace_found(s, std::make_shared<const std::vector<Found>>(std::move(records))));
      // Cleared in the same hold that shows the records. A start_scan beside it either sees the
      // flag still set and leaves a request, which is picked up here, or finds it clear and starts
      // its own scan.
      s.scanning = false;
      s.scan_places.reset();
      result.again = std::exchange(s.scan_requested, false);
      break;
    }
    const std::vector<Found>& installed = *change->records;
    result.shown =
        static_cast<std::size_t>(std::count_if(installed.begin(), installed.end(), is_shown));
    // Moves the change away, so the count above has to come first.
    result.saved = save_index(std::move(*change), *s.log).ok();
    return result;
  }

  void abandon() override {
    Shared& s = *app_.shared;
    std::lock_guard hold(s.state_lock);
    s.scanning = false;
    s.scan_requested = false;
    s.scan_places.reset();
  }

  void scan_again() override { start_scan(app_); }

 private:
  AppHandle app_;
};

}  // namespace

// The first turn gets 0, equal to next_, and goes at once; the second gets 1 and waits until the
// first one's end raises next_ to 1.
SaveTurns::Turn SaveTurns::take() {
  std::lock_guard hold(lock_);
  return Turn(*this, taken_++);
}

void SaveTurns::Turn::wait() {
  if (!turns_ || waited_) return;
  std::unique_lock hold(turns_->lock_);
  turns_->next_changed_.wait(hold, [&] { return turns_->next_ == n_; });
  waited_ = true;
}

void SaveTurns::Turn::end() {
  if (!turns_) return;
  wait();
  {
    std::lock_guard hold(turns_->lock_);
    turns_->next_ += 1;
  }
  // Every waiter sleeps on the one condition but only one holds the next number, so waking a
  // single thread could miss it.
  turns_->next_changed_.notify_all();
  turns_ = nullptr;
}

IndexChange replace_found(Shared& s, std::shared_ptr<const std::vector<Found>> records) {
  std::shared_ptr<const std::vector<Found>> replaced = std::exchange(s.found, records);
  return IndexChange{std::move(records), std::move(replaced), s.index_saves.take(),
                     index_file(s.data_dir)};
}

// The change is held by value: its turn ends when it is destroyed, after the write, whether that
// succeeded or not.
Result<void> save_index(IndexChange change, ActivityLog& log) {
  // Tens of thousands of records take milliseconds to free.
  change.replaced.reset();
  change.turn.wait();
  return save_json(change.file, *change.records, log);
}

void start_detached_thread(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // An exception that left a thread would end the program.
    }
  }).detach();
}

AppHandle make_app_handle(std::shared_ptr<Shared> shared, std::shared_ptr<EventSink> events,
                          std::shared_ptr<Desktop> desktop, StartThread start_thread) {
  AppHandle app;
  app.shared = std::move(shared);
  app.events = events ? std::move(events) : std::make_shared<NoEvents>();
  app.desktop = desktop ? std::move(desktop) : make_absent_desktop();
  app.start_thread = start_thread ? std::move(start_thread) : StartThread(start_detached_thread);
  return app;
}

std::shared_ptr<const NetworkLog> make_network_log(std::shared_ptr<ActivityLog> log) {
  return std::make_shared<const NetworkLog>(
      [log = std::move(log)](std::string detail, std::optional<std::string> user) {
        activity_push(*log, ActivityCategory::Network, ActivityLevel::Info, std::move(detail),
                      std::move(user));
      });
}

void start_scan(const AppHandle& app) {
  Shared& s = *app.shared;
  ScanRequest request;
  {
    std::lock_guard hold(s.state_lock);
    if (s.scanning) {
      s.scan_requested = true;
      return;
    }
    s.scanning = true;
    request.places = std::make_shared<ScanPlaces>(s.places);
    // The scan and the shared state hold the same object, so a place removed from it here reaches
    // the running scan.
    s.scan_places = request.places;
    request.data_dir = s.data_dir;
  }
  request.log = s.log;
  request.host = std::make_shared<AppScanHost>(app);
  request.steps = app.steps;
  try {
    app.start_thread([request = std::move(request)]() mutable { run_scan(std::move(request)); });
  } catch (const std::system_error& e) {
    {
      // Without this undoing, later calls would only leave a request for a scan that never ran.
      std::lock_guard hold(s.state_lock);
      s.scanning = false;
      s.scan_places.reset();
    }
    activity_push(*s.log, ActivityCategory::Scan, ActivityLevel::Error,
                  fmt::format("couldn't start the scan: {}", e.what()));
  }
}

}  // namespace skein

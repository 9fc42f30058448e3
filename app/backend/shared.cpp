#include "backend/shared.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/paths.h"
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

  bool install(std::vector<Found> records) override {
    Shared& s = *app_.shared;
    // Freed once the lock is let go: tens of thousands of records take milliseconds to free.
    std::shared_ptr<const std::vector<Found>> replaced;
    std::lock_guard hold(s.state_lock);
    // A place removed while the scan ran must not come back with this scan's records.
    std::erase_if(records, [&](const Found& f) {
      return std::none_of(s.places.begin(), s.places.end(), [&](const std::filesystem::path& p) {
        return path_lies_under(f.path.native(), p.native());
      });
    });
    save_json(s.data_dir / "index.json", records, *s.log);
    replaced =
        std::exchange(s.found, std::make_shared<const std::vector<Found>>(std::move(records)));
    s.scanning = false;
    bool again = s.scan_requested;
    s.scan_requested = false;
    return again;
  }

  void abandon() override {
    Shared& s = *app_.shared;
    std::lock_guard hold(s.state_lock);
    s.scanning = false;
    s.scan_requested = false;
  }

  void scan_again() override { start_scan(app_); }

 private:
  AppHandle app_;
};

}  // namespace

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
    request.places = s.places;
    request.data_dir = s.data_dir;
  }
  request.log = s.log;
  request.host = std::make_shared<AppScanHost>(app);
  request.steps = app.steps;
  try {
    app.start_thread([request = std::move(request)]() mutable { run_scan(std::move(request)); });
  } catch (const std::system_error& e) {
    {
      std::lock_guard hold(s.state_lock);
      s.scanning = false;
    }
    activity_push(*s.log, ActivityCategory::Scan, ActivityLevel::Error,
                  fmt::format("couldn't start the scan: {}", e.what()));
  }
}

}  // namespace skein

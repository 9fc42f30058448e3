#pragma once
// The application's one piece of shared state, and the one way a scan is started.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/handoff/handoff.h"
#include "src/scan/activity.h"
#include "src/scan/found.h"
#include "app/src/main/desktop.h"
#include "app/src/main/scan_steps.h"
#include "src/scan/scan.h"

namespace skein {

// Events from the back end to the page; the shell delivers them, tests record them. A failure
// to deliver is the sink's own and is never reported back.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string_view payload) = 0;
};

// The hand-off server's logging hook: a developer detail and an optional user text.
using NetworkLog = std::function<void(std::string detail, std::optional<std::string> user)>;

struct Shared {
  std::shared_ptr<ActivityLog> log;
  std::shared_ptr<Handoff> handoff = std::make_shared<Handoff>();
  std::shared_ptr<const NetworkLog> network_log;

  // Guards the fields below. The activity log's lock may be taken while it is held, never
  // the other way round.
  std::mutex state_lock;
  std::vector<std::filesystem::path> places;
  std::vector<Found> found;
  std::filesystem::path data_dir;
  bool scanning = false;
  // A scan asked for while one ran: one more runs after it (a flag, not a queue).
  bool scan_requested = false;
};

// What threads and commands hold to reach the shared state and the page.
struct AppHandle {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<EventSink> events;
  ScanSteps steps = default_scan_steps();
  // Starts a detached thread; empty for std::thread. A seam for a system that refuses.
  std::function<void(std::function<void()>)> spawn;
  // The native dialogs, the opener and the file manager.
  std::shared_ptr<Desktop> desktop;
  // Runs a command's work on the shell's asynchronous task threads (add_place, save_picture).
  std::function<void(std::function<void()>)> run_task;
};

std::shared_ptr<const NetworkLog> make_network_log(std::shared_ptr<ActivityLog> log);

// Starts a look through the places unless one runs; then the request is remembered and one
// more scan follows the running one.
void start_scan(const AppHandle& app);

}  // namespace skein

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

#include "backend/desktop.h"
#include "backend/scan_steps.h"
#include "handoff/handoff.h"
#include "scan/activity.h"
#include "scan/found.h"
#include "scan/scan.h"

namespace skein {

// Events from the back end to the page; the shell delivers them, tests record them. A failure
// to deliver is the sink's own and is never reported back.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string_view payload) = 0;
};

struct Shared {
  std::shared_ptr<ActivityLog> log;
  std::shared_ptr<Handoff> handoff = std::make_shared<Handoff>();
  std::shared_ptr<const NetworkLog> network_log;

  // Guards the fields below. The activity log's lock may be taken while it is held, never
  // the other way round.
  std::mutex state_lock;
  std::vector<std::filesystem::path> places;
  // Replaced whole, never changed in place: a reader may keep the records it took under the
  // lock and read them after letting it go. Never null.
  std::shared_ptr<const std::vector<Found>> found = std::make_shared<const std::vector<Found>>();
  std::filesystem::path data_dir;
  bool scanning = false;
  // A scan asked for while one ran: one more runs after it (a flag, not a queue).
  bool scan_requested = false;
};

// Starts the work on a thread of its own that nobody waits for: the scan, the hand-off
// listener, and the commands that read files, draw, unpack or wait on the desktop. Throws when
// the system refuses a thread.
using StartThread = std::function<void(std::function<void()>)>;

// The program's own: a detached std::thread whose work's exceptions end with it.
void start_detached_thread(std::function<void()> work);

// What threads and commands hold to reach the shared state, the page and the desktop. Made by
// make_app_handle, so every field is there.
struct AppHandle {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<EventSink> events;
  // The native dialogs, the opener and the file manager.
  std::shared_ptr<Desktop> desktop;
  StartThread start_thread;
  ScanSteps steps = default_scan_steps();

 private:
  AppHandle() = default;
  friend AppHandle make_app_handle(std::shared_ptr<Shared>, std::shared_ptr<EventSink>,
                                   std::shared_ptr<Desktop>, StartThread);
};

// A handle on `shared`. What isn't given is filled in: events go nowhere, the desktop cancels
// its dialogs and opens nothing, threads are detached std::threads.
AppHandle make_app_handle(std::shared_ptr<Shared> shared, std::shared_ptr<EventSink> events = {},
                          std::shared_ptr<Desktop> desktop = {}, StartThread start_thread = {});

std::shared_ptr<const NetworkLog> make_network_log(std::shared_ptr<ActivityLog> log);

// Starts a look through the places unless one runs; then the request is remembered and one
// more scan follows the running one.
void start_scan(const AppHandle& app);

}  // namespace skein

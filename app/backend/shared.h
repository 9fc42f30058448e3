#pragma once
// The application's one piece of shared state, and the one way a scan is started.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/desktop.h"
#include "backend/scan_steps.h"
#include "common/result.h"
#include "drawing/picture_helper.h"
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

// Saves of one file reach the disk one at a time, in the order in which their turns were
// taken. A turn is taken together with the state it saves, under the lock that guards that
// state, so the file always ends as the last state, while the lock is held only to take it.
// Its own lock is held only inside take, wait and end, and nothing else is taken under it.
class SaveTurns {
 public:
  class Turn {
   public:
    Turn(Turn&& other) noexcept
        : turns_(std::exchange(other.turns_, nullptr)), n_(other.n_), waited_(other.waited_) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    // A turn given up unused still waits for the saves before it, so none after it can pass.
    ~Turn() { end(); }

    // Waits until every save before this one has ended; call it with no lock held.
    void wait();
    // Lets the next save go; a turn that has not waited waits first.
    void end();

   private:
    friend class SaveTurns;
    Turn(SaveTurns& turns, std::uint64_t n) : turns_(&turns), n_(n) {}

    SaveTurns* turns_;
    std::uint64_t n_;
    bool waited_ = false;
  };

  Turn take();

 private:
  std::mutex lock_;
  std::condition_variable next_changed_;
  std::uint64_t taken_ = 0;
  std::uint64_t next_ = 0;
};

struct Shared {
  std::shared_ptr<ActivityLog> log;
  std::shared_ptr<Handoff> handoff = std::make_shared<Handoff>();
  std::shared_ptr<const NetworkLog> network_log;
  // What drawing one picture for the page may take in the picture helper; set before any
  // command runs.
  std::chrono::milliseconds picture_time = kPictureTimeLimit;

  // Held by a change of the places from reading them until places.json holds the change and
  // they are changed, so the places are always as the file says (set-up's command-line folders
  // aside, which reach the file with the next change). Taken before the state lock, and held
  // across the save of the small places.json only.
  std::mutex places_change;
  // Turns of the saves of index.json, each taken under the state lock with the records saved.
  SaveTurns index_saves;

  // Guards the fields below. The activity log's lock may be taken while it is held, never
  // the other way round. Nobody writes a file while holding it.
  std::mutex state_lock;
  std::vector<std::filesystem::path> places;
  // Replaced whole, never changed in place: a reader may keep the records it took under the
  // lock and read them after letting it go. Never null.
  std::shared_ptr<const std::vector<Found>> found = std::make_shared<const std::vector<Found>>();
  std::filesystem::path data_dir;
  bool scanning = false;
  // A scan asked for while one ran: one more runs after it (a flag, not a queue).
  bool scan_requested = false;
  // The places of the scan under way, which a removed place leaves at once; none while no scan
  // runs.
  std::shared_ptr<ScanPlaces> scan_places;
};

// The records that took the place of the shown ones, and the turn of their save to the index,
// taken with them.
struct IndexChange {
  std::shared_ptr<const std::vector<Found>> records;
  std::shared_ptr<const std::vector<Found>> replaced;  // freed once the state lock is let go
  SaveTurns::Turn turn;
  std::filesystem::path file;
};

// Shows the records in place of the found ones and takes the turn of their save; called with
// the state lock held.
IndexChange replace_found(Shared& s, std::shared_ptr<const std::vector<Found>> records);

// Saves the change's records to the index once every save before it has ended, with no lock
// held; the replaced records are freed first.
Result<void> save_index(IndexChange change, ActivityLog& log);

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

#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "common/text.h"
#include "drawing/picture_helper.h"
#include "machfile/dispatch.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/thread_priority.h"
#include "platform/whole_file.h"
#include "scan/libraries.h"
#include "scan/picture_cache.h"

namespace skein {

namespace {

struct JobResult {
  std::size_t index;
  std::vector<Found> records;
};

// Results from the workers to the scan thread, in completion order. Closes once every sender
// has said it is done.
class ResultChannel {
 public:
  void add_sender() {
    std::lock_guard hold(lock_);
    senders_ += 1;
  }

  // A quick job's result would otherwise wake the receiver once each, costing the workers more
  // than the job; the receiver looks by itself every few milliseconds, and is woken at once
  // only when a progress step's worth waits.
  void send(JobResult result) {
    bool wake;
    {
      std::lock_guard hold(lock_);
      queue_.push_back(std::move(result));
      wake = queue_.size() >= kProgressEvery;
    }
    if (wake) ready_.notify_one();
  }

  void close_sender() {
    {
      std::lock_guard hold(lock_);
      senders_ -= 1;
    }
    ready_.notify_one();
  }

  // The next result; none when none came within `patience`, or when none will come, which
  // drained() then says.
  std::optional<JobResult> receive(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    std::unique_lock hold(lock_);
    while (queue_.empty() && senders_ > 0 && std::chrono::steady_clock::now() < until)
      ready_.wait_for(hold, std::chrono::milliseconds(10));
    if (queue_.empty()) return std::nullopt;
    JobResult r = std::move(queue_.front());
    queue_.pop_front();
    return r;
  }

  bool drained() {
    std::lock_guard hold(lock_);
    return queue_.empty() && senders_ == 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<JobResult> queue_;
  int senders_ = 0;
};

struct WorkerShare {
  const JobList& jobs;
  const std::vector<std::size_t>& place_of;  // the index of the place each job lies under
  const ScanPlaces& places;
  std::atomic<std::size_t> next{0};
  ResultChannel& channel;
  const ScanSteps& steps;
  // Some file may be drawn by a picture helper: artwork, a working file, a zip.
  bool pictures = false;
};

bool may_need_picture_helper(const std::filesystem::path& path) {
  auto extension = lowered_file_extension(path.native());
  return !extension || !is_machine_extension(*extension);
}

void scan_worker(WorkerShare& share, ScanOptions options, std::shared_ptr<ActivityLog> log) {
  try {
    enter_background_mode();
    // The helper's start (tens of milliseconds) overlaps the designs read before its first job.
    if (share.pictures) start_picture_helper();
    for (;;) {
      std::size_t i = share.next.fetch_add(1);
      if (i >= share.jobs.size()) break;
      const std::size_t place = share.place_of[i];
      // Its records would be thrown away.
      if (share.places.removed(place)) continue;
      options.unwanted = share.places.removal(place);
      const std::filesystem::path& path = share.jobs[i];
      try {
        std::vector<Found> records;
        if (is_zip_job(path))
          records = share.steps.zip(path, options, *log);
        else
          records.push_back(share.steps.file(path, options, *log));
        share.channel.send({i, std::move(records)});
      } catch (...) {
        // An inspection that stops on an internal fault costs its own file, not the scan.
        activity_push(*log, ActivityCategory::Errors, ActivityLevel::Error,
                      fmt::format("{}: the inspection stopped on this file", path_text(path)));
      }
    }
  } catch (...) {
  }
  share.channel.close_sender();
}

// What is left to look at: the jobs of the places not removed, and how many of them are done.
// A removed place's jobs leave the count, done or not, and its records are let go.
class Left {
 public:
  Left(const ScanPlaces& places, std::vector<std::size_t> starts)
      : places_(places),
        starts_(std::move(starts)),
        done_in_(starts_.size() - 1, 0),
        dropped_(starts_.size() - 1, false),
        total_(starts_.back()) {}

  std::uint64_t done() const { return done_; }
  std::uint64_t total() const { return total_; }
  bool dropped(std::size_t place) const { return dropped_[place]; }

  void add(std::size_t place) {
    done_in_[place] += 1;
    done_ += 1;
  }

  // Drops the places removed since the last look; whether there were any.
  bool drop_removed(std::vector<std::optional<std::vector<Found>>>& slots) {
    bool any = false;
    for (std::size_t k = 0; k < dropped_.size(); ++k) {
      if (dropped_[k] || !places_.removed(k)) continue;
      dropped_[k] = true;
      any = true;
      total_ -= starts_[k + 1] - starts_[k];
      done_ -= done_in_[k];
      for (std::size_t i = starts_[k]; i < starts_[k + 1]; ++i)
        slots[i].reset();
    }
    return any;
  }

 private:
  const ScanPlaces& places_;
  std::vector<std::size_t> starts_;  // place k's jobs are those from starts_[k] to starts_[k + 1]
  std::vector<std::uint64_t> done_in_;
  std::vector<bool> dropped_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
};

// How soon the scan thread notices a removed place while no result comes.
constexpr std::chrono::milliseconds kRemovalNoticed{100};

std::vector<Found> collect(std::vector<std::optional<std::vector<Found>>>& slots) {
  std::size_t count = 0;
  for (const auto& slot : slots)
    if (slot) count += slot->size();
  std::vector<Found> records;
  records.reserve(count);
  for (auto& slot : slots)
    if (slot)
      for (Found& f : *slot)
        records.push_back(std::move(f));
  return records;
}

void run(ScanRequest& request, bool& installed) {
  // File systems stamp a file with a coarse clock that may run a little behind this one, so a
  // picture written just after the start can carry an earlier time: the prune leaves a margin.
  const auto started = std::chrono::system_clock::now() - kPruneMargin;
  ActivityLog& log = *request.log;
  ScanHost& host = *request.host;

  const ScanPlaces& places = *request.places;
  std::vector<JobList> lists = request.steps.walk(places, log);
  JobList jobs;
  std::vector<std::size_t> place_of;
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    starts.push_back(jobs.size());
    for (std::filesystem::path& job : lists[k]) {
      jobs.push_back(std::move(job));
      place_of.push_back(k);
    }
  }
  starts.push_back(jobs.size());
  lists.clear();
  const std::size_t n = jobs.size();

  // The options name the cache folder even when it can't be made; writes then fail and log.
  ScanOptions options = scan_options(request.data_dir);
  const std::filesystem::path& thumbs = *options.thumbs;
  std::error_code made;
  std::filesystem::create_directories(thumbs, made);
  if (made)
    activity_push(log, ActivityCategory::Thumbnails, ActivityLevel::Error,
                  fmt::format("cache {}: {}", path_text(thumbs), system_error_text(made.value())));
  options.side = kScanPictureSide;
  options.reuse = true;
  options.pictures_written = std::make_shared<std::atomic<bool>>(false);

  prepare_libraries();
  constexpr int kWorkers = 2;
  ResultChannel channel;
  WorkerShare share{jobs,
                    place_of,
                    places,
                    {},
                    channel,
                    request.steps,
                    std::any_of(jobs.begin(), jobs.end(), may_need_picture_helper)};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    channel.add_sender();
    try {
      workers.emplace_back(scan_worker, std::ref(share), options, request.log);
    } catch (const std::system_error& e) {
      activity_push(log, ActivityCategory::Scan, ActivityLevel::Error,
                    fmt::format("couldn't start a scan worker: {}", e.what()));
      channel.close_sender();
    }
  }
  // Without any worker the scan thread does the work itself rather than install an empty index.
  if (workers.empty()) {
    channel.add_sender();
    scan_worker(share, options, request.log);
  }

  std::vector<std::optional<std::vector<Found>>> slots(n);
  Left left(places, std::move(starts));
  auto report = [&] {
    host.send_event("scan-progress", progress_payload(left.done(), left.total()));
  };
  // The page counts anew at once when a place goes, unless nothing is left to count.
  auto drop_removed = [&] {
    if (left.drop_removed(slots) && left.total() > 0) report();
  };
  for (;;) {
    std::optional<JobResult> r = channel.receive(kRemovalNoticed);
    drop_removed();
    if (!r) {
      if (channel.drained()) break;
      continue;
    }
    // A job under a place removed while it was inspected.
    if (left.dropped(place_of[r->index])) continue;
    slots[r->index] = std::move(r->records);
    left.add(place_of[r->index]);
    if (left.done() == left.total() || left.done() % kProgressEvery == 0) report();
  }
  for (std::thread& t : workers)
    t.join();
  drop_removed();

  std::vector<Found> records = collect(slots);

  // The pictures were written without a flush each; the index that names them is flushed, so
  // they go to the disk first, together. One that doesn't make it reads as not whole at the
  // next look and is drawn again, so a failure here changes nothing else.
  if (options.pictures_written->load()) (void)flush_file_system(thumbs);
  std::unordered_set<std::string> kept = pictures_named(records);

  Installed result = host.install(std::move(records));
  installed = true;
  // Designs are ready only once the next start finds them; a failed save has told the user why
  // they won't.
  if (result.saved)
    activity_push(log, ActivityCategory::Scan, ActivityLevel::Info,
                  fmt::format("scan done: {} of {} shown", result.shown, left.total()),
                  fmt::format("{} designs ready", result.shown));
  else
    activity_push(
        log, ActivityCategory::Scan, ActivityLevel::Info,
        fmt::format("scan done: {} of {} shown, the index not saved", result.shown, left.total()));
  std::size_t pruned = prune_picture_cache(thumbs, kept, started);
  activity_push(
      log, ActivityCategory::Thumbnails, ActivityLevel::Info,
      fmt::format("cache {}: removed {} {} that no record names", decode_lossy(thumbs.native()),
                  pruned, pruned == 1 ? "picture" : "pictures"));
  host.send_event("scan-done", "null");
  if (result.again) host.scan_again();
}

}  // namespace

ScanPlaces::ScanPlaces(std::vector<std::filesystem::path> places) : paths_(std::move(places)) {
  for (std::size_t k = 0; k < paths_.size(); ++k)
    removed_.push_back(std::make_shared<std::atomic<bool>>(false));
}

void ScanPlaces::remove(const std::filesystem::path& place) {
  for (std::size_t k = 0; k < paths_.size(); ++k)
    if (same_path(paths_[k].native(), place.native())) removed_[k]->store(true);
}

bool ScanPlaces::removed(std::size_t index) const {
  return index < removed_.size() && removed_[index]->load();
}

std::shared_ptr<const std::atomic<bool>> ScanPlaces::removal(std::size_t index) const {
  if (index >= removed_.size()) return nullptr;
  return removed_[index];
}

bool is_zip_job(const std::filesystem::path& path) {
  auto name = path_file_name(path.native());
  if (!name) return false;
  auto ext = file_extension(*name);
  return ext && equals_ascii_ignoring_case(*ext, "zip");
}

std::string progress_payload(std::uint64_t done, std::uint64_t total) {
  return fmt::format("{{\"done\":{},\"total\":{}}}", done, total);
}

void run_scan(ScanRequest request) {
  bool installed = false;
  try {
    run(request, installed);
    return;
  } catch (...) {
  }
  // Whatever stopped the scan, the flag must not stay set or no later scan could start.
  try {
    if (!installed) {
      request.host->abandon();
      request.host->send_event("scan-done", "null");
    }
  } catch (...) {
  }
}

}  // namespace skein

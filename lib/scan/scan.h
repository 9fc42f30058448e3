#pragma once
// One complete look through the places: the walk, two background workers that inspect one
// file each at a time, progress to the page, and the result installed at the end.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "scan/activity.h"
#include "scan/found.h"
#include "scan/scan_options.h"

namespace skein {

inline constexpr std::uint32_t kScanPictureSide = 256;
inline constexpr std::uint64_t kProgressEvery = 25;
// Cached pictures no record names are removed at the end of a scan only when they were written
// this long before it began.
inline constexpr std::chrono::seconds kPruneMargin{2};

struct Installed {
  bool saved = true;      // index.json holds the records; when not, the save has said why
  bool again = false;     // a scan was asked for meanwhile, so one more runs
  std::size_t shown = 0;  // the shown records among those installed
};

// What a scan needs of the program around it; the scan knows nothing of the shell.
class ScanHost {
 public:
  virtual ~ScanHost() = default;
  // A page event by name with its JSON payload; a failure to deliver is the host's own.
  virtual void send_event(std::string_view name, std::string_view payload) = 0;
  // Replaces the records and clears the scanning flag, then saves the index. Records under no
  // current place are dropped, not installed.
  virtual Installed install(std::vector<Found> records) = 0;
  // A scan that ends without a result still clears the scanning flag.
  virtual void abandon() = 0;
  // Starts the scan that was asked for while this one ran.
  virtual void scan_again() = 0;
};

using JobList = std::vector<std::filesystem::path>;

// The places one scan looks through, in the user's order, and which of them the program has
// removed since it began. The scan does no more work under a removed place and keeps nothing
// it found there, since its records would be dropped at the install anyway. Marking and asking
// take no lock, so the scan asks before every job.
class ScanPlaces {
 public:
  explicit ScanPlaces(std::vector<std::filesystem::path> places);

  const std::vector<std::filesystem::path>& paths() const { return paths_; }
  // Marks each of the scan's places that is the same path as `place`; from any thread.
  void remove(const std::filesystem::path& place);
  // False for an index past the places.
  bool removed(std::size_t index) const;
  // Set once the place is removed, for work that looks for itself as it goes; none for an
  // index past the places.
  std::shared_ptr<const std::atomic<bool>> removal(std::size_t index) const;

 private:
  std::vector<std::filesystem::path> paths_;
  std::vector<std::shared_ptr<std::atomic<bool>>> removed_;
};

// The steps a scan runs, given by the program so the scan itself can be tested on its own and
// knows nothing of zips.
struct ScanSteps {
  // One list per place, in the places' order; a place removed meanwhile is walked no further.
  std::function<std::vector<JobList>(const ScanPlaces&, ActivityLog&)> walk;
  std::function<Found(const std::filesystem::path&, const ScanOptions&, ActivityLog&)> file;
  std::function<std::vector<Found>(const std::filesystem::path&, const ScanOptions&, ActivityLog&)>
      zip;
};

struct ScanRequest {
  std::shared_ptr<ScanPlaces> places;  // copied under the state lock; never null
  std::filesystem::path data_dir;
  std::shared_ptr<ActivityLog> log;
  std::shared_ptr<ScanHost> host;
  ScanSteps steps;
};

// The scan thread's whole body; catches everything and always clears the scanning flag.
void run_scan(ScanRequest request);

// "{"done":d,"total":n}"
std::string progress_payload(std::uint64_t done, std::uint64_t total);

// Whether a path is a zip job: its file name's extension is "zip" in any ASCII case.
bool is_zip_job(const std::filesystem::path& path);

}  // namespace skein

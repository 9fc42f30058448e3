#pragma once
// One complete look through the places: the walk, two background workers that inspect one
// file each at a time, progress to the page, and the result installed at the end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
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
  bool saved = true;   // index.json holds the records; when not, the save has said why
  bool again = false;  // a scan was asked for meanwhile, so one more runs
};

// What a scan needs of the program around it; the scan knows nothing of the shell.
class ScanHost {
 public:
  virtual ~ScanHost() = default;
  // A page event by name with its JSON payload; a failure to deliver is the host's own.
  virtual void send_event(std::string_view name, std::string_view payload) = 0;
  // Replaces the records and clears the scanning flag, then saves the index.
  virtual Installed install(std::vector<Found> records) = 0;
  // A scan that ends without a result still clears the scanning flag.
  virtual void abandon() = 0;
  // Starts the scan that was asked for while this one ran.
  virtual void scan_again() = 0;
};

using JobList = std::vector<std::filesystem::path>;

// The steps a scan runs, given by the program so the scan itself can be tested on its own and
// knows nothing of zips.
struct ScanSteps {
  std::function<JobList(std::span<const std::filesystem::path>, ActivityLog&)> walk;
  std::function<Found(const std::filesystem::path&, const ScanOptions&, ActivityLog&)> file;
  std::function<std::vector<Found>(const std::filesystem::path&, const ScanOptions&, ActivityLog&)>
      zip;
};

struct ScanRequest {
  std::vector<std::filesystem::path> places;  // copied under the state lock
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

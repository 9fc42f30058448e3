#include "src/scan/inspect.h"
#include "src/scan/scan.h"
#include "src/scan/walk.h"

namespace skein {

ScanSteps default_scan_steps() {
  ScanSteps steps;
  steps.walk = [](std::span<const std::filesystem::path> places, ActivityLog& log) {
    return walk_places(places, log);
  };
  steps.file = inspect_file;
  // Zips are listed by their own inspector; until it is wired in, a zip yields no record.
  steps.zip = [](const std::filesystem::path&, const ScanOptions&, ActivityLog&) {
    return std::vector<Found>{};
  };
  return steps;
}

}  // namespace skein

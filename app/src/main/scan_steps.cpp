/*
 * Fills a ScanSteps with the real walk, loose-file and zip functions; AppHandle takes this set as
 * the default for its steps.
 */
#include "app/src/main/scan_steps.h"

#include "src/scan/inspect.h"
#include "src/scan/inspect_zip.h"
#include "src/scan/walk.h"

namespace skein {

ScanSteps default_scan_steps() {
  ScanSteps steps;
  steps.walk = [](std::span<const std::filesystem::path> places, ActivityLog& log) {
    return walk_places(places, log);
  };
  steps.file = inspect_file;
  steps.zip = inspect_zip;
  return steps;
}

}  // namespace skein

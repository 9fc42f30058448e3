#include "backend/scan_steps.h"

#include "scan/inspect.h"
#include "scan/inspect_zip.h"
#include "scan/walk.h"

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

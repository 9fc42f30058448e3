#include "backend/scan_steps.h"

#include "scan/inspect.h"
#include "scan/inspect_zip.h"
#include "scan/walk.h"

namespace skein {

ScanSteps default_scan_steps() {
  ScanSteps steps;
  steps.walk = [](const ScanPlaces& places, ActivityLog& log) {
    std::vector<JobList> lists;
    for (std::size_t k = 0; k < places.paths().size(); ++k) {
      if (places.removed(k))
        lists.emplace_back();
      else
        lists.push_back(walk_place(places.paths()[k], log, [&] { return places.removed(k); }));
    }
    return lists;
  };
  steps.file = inspect_file;
  steps.zip = inspect_zip;
  return steps;
}

}  // namespace skein

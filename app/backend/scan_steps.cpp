/*
 * Fills a new set of scan steps per call, so changing one leaves later calls unaffected.
 */
#include "backend/scan_steps.h"

#include "scan/inspect.h"
#include "scan/inspect_zip.h"
#include "scan/walk.h"

namespace skein {

ScanSteps default_scan_steps() {
  ScanSteps steps;
  steps.walk = walk_places;
  steps.file = inspect_file;
  steps.zip = inspect_zip;
  return steps;
}

}  // namespace skein

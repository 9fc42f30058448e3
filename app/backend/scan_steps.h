#pragma once
// The steps a real scan runs: the walk, the loose-file inspection and the zip inspection.

#include "scan/scan.h"

namespace skein {

ScanSteps default_scan_steps();

}  // namespace skein

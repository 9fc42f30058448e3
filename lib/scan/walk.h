#pragma once
// The first step of a scan: the files below the places that the scan will inspect.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "scan/activity.h"
#include "scan/scan.h"

namespace skein {

// Designs, artwork, zips and other programs' files: one list per place in the places' order,
// each in the order the file system lists them. A file under two places is listed once per
// place. A place removed before its turn is not walked, and one removed meanwhile no further
// (as `walk_place` stops). Never fails: what can't be listed is logged and left out.
std::vector<JobList> walk_places(const ScanPlaces& places, ActivityLog& log);

// One place's files, as above. Once `stop` says so (the place was removed meanwhile) the walk
// goes no further, lists what it found before and logs no count, which would be no one's.
std::vector<std::filesystem::path> walk_place(const std::filesystem::path& place, ActivityLog& log,
                                              const std::function<bool()>& stop = {});

}  // namespace skein

#pragma once
// The first step of a scan: the files below the places that the scan will inspect.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "scan/activity.h"

namespace skein {

// Designs, artwork, zips and other programs' files, place by place in the places' order and
// within a place in the order the file system lists them. A file under two places is listed
// once per place. Never fails: what can't be listed is logged and left out.
std::vector<std::filesystem::path> walk_places(std::span<const std::filesystem::path> places,
                                               ActivityLog& log);

// One place's files, as above. Once `stop` says so (the place was removed meanwhile) the walk
// goes no further, lists what it found before and logs no count, which would be no one's.
std::vector<std::filesystem::path> walk_place(const std::filesystem::path& place, ActivityLog& log,
                                              const std::function<bool()>& stop = {});

}  // namespace skein

#pragma once
// The first step of a scan: the files below the places that the scan will inspect.

#include <filesystem>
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

}  // namespace skein

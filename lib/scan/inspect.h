#pragma once
// Inspecting one loose file into its index record.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "scan/activity.h"
#include "scan/found.h"
#include "scan/scan_options.h"

namespace skein {

// The largest loose files read, by kind; a file of exactly the cap is read.
inline constexpr std::uint64_t kDesignCap = 8'388'608;
inline constexpr std::uint64_t kArtworkCap = 16'777'216;
inline constexpr std::uint64_t kListedCap = 268'435'456;

// The cap of a loose file whose record is of `kind` ("design", "artwork" or "listed"). Drawing
// its picture again and handing it on refuse what the scan refuses, so a file replaced by a huge
// one since the scan is never read whole.
std::uint64_t loose_file_cap(std::string_view kind);

// Turns one loose file (not a zip) into its record: a design, an artwork or another program's
// file. Never fails: a file that can't be read or shown carries the reason in the record.
Found inspect_file(const std::filesystem::path& path, const ScanOptions& options, ActivityLog& log);

}  // namespace skein

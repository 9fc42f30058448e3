#pragma once
// Inspecting one loose file into its index record.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "archive/zip.h"
#include "common/result.h"
#include "common/sizes.h"
#include "drawing/read_error.h"
#include "scan/activity.h"
#include "scan/found.h"
#include "scan/scan_options.h"

namespace skein {

// The largest loose file of another program read; a file of exactly the cap is read. Loose
// designs and artwork keep the caps they have in a zip (kDesignCap, kArtworkCap).
inline constexpr std::uint64_t kListedCap = 256 * kMiB;

// The cap of a loose file whose record is of `kind` (a design, artwork or listed). Drawing
// its picture again and handing it on refuse what the scan refuses, so a file replaced by a huge
// one since the scan is never read whole.
std::uint64_t loose_file_cap(FoundKind kind);

// The whole contents of a loose file whose record is of `kind`, within its kind's cap, or the
// refusal the scan records for it (empty, too large, unreadable).
Result<std::vector<std::uint8_t>, ReadError> read_loose_file(const std::filesystem::path& path,
                                                             FoundKind kind);

// Turns one loose file (not a zip) into its record: a design, an artwork or another program's
// file. Never fails: a file that can't be read or shown carries the reason in the record.
Found inspect_file(const std::filesystem::path& path, const ScanOptions& options, ActivityLog& log);

}  // namespace skein

#pragma once
// Inspecting one loose file into its index record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "src/art.h"
#include "src/design.h"
#include "src/read_error.h"
#include "src/scan/activity.h"
#include "src/scan/found.h"
#include "src/scan/picture_cache.h"
#include "src/scan/times.h"

namespace skein {

// The largest loose files read, by kind; a file of exactly the cap is read.
inline constexpr std::uint64_t kDesignCap = 8'388'608;
inline constexpr std::uint64_t kArtworkCap = 16'777'216;
inline constexpr std::uint64_t kListedCap = 268'435'456;

// FNV-1a 64 with the length mixed into the offset basis; never 0, since 0 stands for content
// that was never read.
std::uint64_t content_fingerprint(std::span<const std::uint8_t> bytes);

// Turns one loose file (not a zip) into its record: a design, an artwork or another program's
// file. Never fails: a file that can't be read or shown carries the reason in the record.
Found inspect_file(const std::filesystem::path& path, const ScanOptions& options, ActivityLog& log);

// What reading a design's or an artwork's bytes gave: one of the three, or none when the bytes
// were never there to read.
struct ReadOutcome {
  std::optional<Design> design;
  std::optional<ArtFacts> art;
  std::optional<ReadError> refusal;
};

// Fingerprints the bytes into the record and reads them as artwork or as a design of the format.
ReadOutcome read_contents(Found& record, std::span<const std::uint8_t> bytes, bool artwork,
                          const std::string& format);

// Finishes a loose file's or a zip member's record from what its read gave: the summary,
// picture and log line of a design or an artwork, or the refusal.
void finish_record(Found& record, const ReadOutcome& outcome, const ScanOptions& options,
                   const std::optional<std::filesystem::path>& cache, const std::string& label,
                   const std::string& name, ActivityLog& log);

// A design's facts as its record keeps them.
Summary design_summary(const Design& design);

// Records a refusal in the record's three error fields and logs it once (files, warn) as
// "{label}: {key} {detail}", with the user text "{name} {words}".
void refuse(Found& record, const ReadError& error, const std::string& label,
            const std::string& name, ActivityLog& log);

// The path's file name as text (invalid UTF-8 shown as U+FFFD); the whole path when it has no
// file name (a root, or a path ending in "..").
std::string display_name(const std::filesystem::path& path);

}  // namespace skein

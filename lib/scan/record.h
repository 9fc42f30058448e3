#pragma once
// What a loose file's and a zip member's records share once their bytes are in hand: the
// fingerprint, the read as a design or an artwork, its picture (which the picture command
// draws again the same way), the finished record and the refusal.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "drawing/art.h"
#include "drawing/design.h"
#include "drawing/draw.h"
#include "drawing/picture_helper.h"
#include "drawing/read_error.h"
#include "scan/activity.h"
#include "scan/found.h"
#include "scan/picture_cache.h"
#include "scan/scan_options.h"

namespace skein {

// FNV-1a 64 with the length mixed into the offset basis; never 0, since 0 stands for content
// that was never read.
std::uint64_t content_fingerprint(std::span<const std::uint8_t> bytes);

// What reading a design's or an artwork's bytes gave: one of the three, or none when the bytes
// were never there to read.
struct ReadOutcome {
  std::optional<Design> design;
  std::optional<ArtFacts> art;
  std::optional<ReadError> refusal;
};

// Reads the bytes as artwork or as a design of the format. A design whose cached picture is
// reused is read `facts_only`, without the polylines that only its drawing needs.
ReadOutcome read_contents(std::span<const std::uint8_t> bytes, bool artwork,
                          const std::string& format, bool facts_only = false);

// What draws the picture of the design or the artwork read, for the scan's cache and the
// picture command alike; built over a reference, so the outcome must outlive it. A refusal
// has no picture, with no reason; a design read for its facts only has no polylines to draw.
// `time` bounds the drawing of artwork.
RenderPng render_outcome_png(const ReadOutcome& outcome, std::uint32_t side,
                             std::chrono::milliseconds time = kPictureTimeLimit);

// Finishes a loose file's or a zip member's record from what its read gave: the summary,
// picture and log line of a design or an artwork, or the refusal. The cache is the one the
// read was told of: a reused picture is taken as it is. `picture_time` bounds the drawing of
// artwork.
void finish_record(Found& record, const ReadOutcome& outcome, const ScanOptions& options,
                   const CachedPicture& cache, const std::string& label, const std::string& name,
                   ActivityLog& log, std::chrono::milliseconds picture_time = kPictureTimeLimit);

// Records a refusal in the record's three error fields and logs it once (files, warn) as
// "{label}: {key} {detail}", with the user text "{name} {words}".
void refuse(Found& record, const ReadError& error, const std::string& label,
            const std::string& name, ActivityLog& log);

// The path's file name as text (invalid UTF-8 shown as U+FFFD); the whole path when it has no
// file name (a root, or a path ending in "..").
std::string display_name(const std::filesystem::path& path);

}  // namespace skein

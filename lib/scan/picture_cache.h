#pragma once
// The cache of drawn pictures in the data folder's thumbs folder. A picture is named only from
// what is known before a file is read (its path, size, modification time and, in a zip, the
// member's name), so an unchanged file finds its picture without being read for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "drawing/draw.h"
#include "scan/activity.h"
#include "scan/found.h"
#include "scan/scan_options.h"

namespace skein {

// "path|bytes|modified" and, when inner is not empty, "|inner". The path is its lossy UTF-8
// text; modified is its shortest round-trip decimal, never in exponent form.
std::string thumb_key_text(const std::filesystem::path& path, std::uint64_t bytes, double modified,
                           std::string_view inner);

// FNV-1a 64 of the key text.
std::uint64_t thumb_key(const std::filesystem::path& path, std::uint64_t bytes, double modified,
                        std::string_view inner);

// The key as 16 lower-case hexadecimal digits followed by ".png".
std::string thumb_file_name(std::uint64_t key);

// None when there is no thumbs folder. Touches no file.
std::optional<std::filesystem::path> thumb_path(const std::optional<std::filesystem::path>& thumbs,
                                                const std::filesystem::path& path,
                                                std::uint64_t bytes, double modified,
                                                std::string_view inner);

// Where a record's picture is cached, and whether the picture there is reused, so nothing is
// drawn. Decided once, before the file is read: a design whose picture is reused is read for
// its facts only.
struct CachedPicture {
  std::optional<std::filesystem::path> path;  // none: not cached
  bool reused = false;
};

// The picture at the cache path is reused when pictures are made, reuse is on and the file is a
// whole PNG. Anything else there (empty, cut short) is drawn and written anew.
CachedPicture cached_picture(const ScanOptions& options,
                             std::optional<std::filesystem::path> cache_path);

// Fills the record's picture: the reused one, else draws (timed into thumb_ms) and writes the
// picture whole, without a flush of its own (the options' pictures_written tells the scan). A
// failed write is logged, never returned; so is a drawing that fails with a reason.
void render_and_cache(const ScanOptions& options, const CachedPicture& cache, ActivityLog& log,
                      Found& record, const RenderPng& render);

// Logs a picture that failed for a reason (it crashed or overran its limits) as a damaged file
// is told: the file's place (`shown`) and the reason, with the user's words where given. A
// helper that ended on the file is an error of the drawing, not of the file.
void log_no_picture(ActivityLog& log, const std::string& shown, const std::string& reason,
                    std::optional<std::string> user = std::nullopt);

// Whether a name has the form the cache gives its pictures (thumb_file_name).
bool is_cache_file_name(std::string_view name);

// The file names of the records' cached pictures.
std::unordered_set<std::string> pictures_named(std::span<const Found> records);

// Removes from the thumbs folder the pictures that no name of `kept` names and that were
// written before `before`, so a picture drawn meanwhile stays; files of other names are never
// touched. The number removed.
std::size_t prune_picture_cache(const std::filesystem::path& thumbs,
                                const std::unordered_set<std::string>& kept,
                                std::chrono::system_clock::time_point before);

}  // namespace skein

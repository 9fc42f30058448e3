#pragma once
// The reading options of one scan.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "drawing/picture_helper.h"
#include "listed/project_key.h"

namespace skein {

// What reading and drawing a zip's artwork may take in all: bytes alone don't bound it, for a
// few small members can each take seconds to draw, and the largest take a second each to read.
// A member read when the time runs out gets no picture; the artwork after it is refused unread.
inline constexpr std::chrono::milliseconds kZipPicturesTime{5000};

// Each worker holds its own copy.
struct ScanOptions {
  std::optional<std::filesystem::path> thumbs;  // where pictures are cached; none: not cached
  std::uint32_t side = 256;                     // 0: no pictures at all
  bool reuse = true;                            // an existing picture file is used as it is
  // Opens sealed project files; loaded once per scan from the data folder, since a key read
  // per file would cost a file read per project.
  std::optional<ProjectKey> project_key;
  // Set once a picture has been written. Pictures are written whole but not flushed one by
  // one, since each can be drawn again: the scan makes those it wrote durable together, before
  // it saves the index. None where no scan follows up (a single inspection).
  std::shared_ptr<std::atomic<bool>> pictures_written;
  // Set once the inspection's result is no longer wanted (its place was removed during the
  // scan): a long inspection then stops early. None where it is always wanted.
  std::shared_ptr<const std::atomic<bool>> unwanted;
  // What drawing one picture in the helper may take, and what one zip's artwork may take to
  // read and draw in all.
  std::chrono::milliseconds picture_time = kPictureTimeLimit;
  std::chrono::milliseconds zip_pictures_time = kZipPicturesTime;
};

// Whether the inspection's result is no longer wanted.
bool unwanted(const ScanOptions& options);

// The options every scan runs with, for the data folder given.
ScanOptions scan_options(const std::filesystem::path& data_folder);

}  // namespace skein

/*
 * Names, checks, fills and prunes the cache of drawn pictures. thumb_path hashes a file's key into
 * a file name, cached_picture decides whether the picture at that path can stand, and
 * render_and_cache acts on that decision: it takes the picture or draws and writes a new one.
 * Because size and modification time are part of the key, a changed file gets a new name, and its
 * old picture stays on disk until prune_picture_cache removes it.
 */
#include "scan/picture_cache.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "codec/png.h"
#include "common/hash.h"
#include "common/text.h"
#include "drawing/picture_helper.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/random_access.h"
#include "platform/whole_file.h"
#include "scan/times.h"

namespace skein {

namespace {

void append_shortest_fixed(std::string& out, double value) {
  // The shortest fixed form of the smallest subnormal is about 330 characters.
  std::array<char, 400> buffer;
  // Every character counts, since the text is hashed: writing the same time in another form would
  // rename the picture and cause it to be drawn again. 1700000000.5 gives just those 12
  // characters.
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) {
    out += '0';
    return;
  }
  out.append(buffer.data(), end);
}

// Checks the file's two ends only, so a reused picture costs a few small reads: a renamed
// file whose data never reached the disk before a crash is empty or cut short, and so lacks
// its closing chunk.
bool is_whole_png(const std::filesystem::path& file) {
  auto opened = RandomAccessFile::open(file);
  if (!opened) return false;
  const RandomAccessFile& f = opened.value();
  // This test must come before the reads: in a shorter file, f.size() - tail.size() would wrap
  // round to a huge offset.
  if (f.size() < kPngSignature.size() + kPngEnd.size()) return false;
  std::array<std::uint8_t, kPngSignature.size()> head{};
  std::array<std::uint8_t, kPngEnd.size()> tail{};
  auto read_head = f.read_at(0, head);
  auto read_tail = f.read_at(f.size() - tail.size(), tail);
  return read_head && *read_head == head.size() && head == kPngSignature && read_tail &&
         *read_tail == tail.size() && tail == kPngEnd;
}

}  // namespace

std::string thumb_key_text(const std::filesystem::path& path, std::uint64_t bytes, double modified,
                           std::string_view inner) {
  std::string text = path_text(path);
  text += '|';
  text += fmt::format("{}", bytes);
  text += '|';
  append_shortest_fixed(text, modified);
  // A file /d/a.zip of 10 bytes with time 2.5 has the key "/d/a.zip|10|2.5", and its member x.pes
  // has "/d/a.zip|10|2.5|x.pes", so members of one zip get separate pictures.
  if (!inner.empty()) {
    text += '|';
    text += inner;
  }
  return text;
}

std::uint64_t thumb_key(const std::filesystem::path& path, std::uint64_t bytes, double modified,
                        std::string_view inner) {
  return fnv1a64(thumb_key_text(path, bytes, modified, inner));
}

std::string thumb_file_name(std::uint64_t key) {
  return fmt::format("{:016x}.png", key);
}

std::optional<std::filesystem::path> thumb_path(const std::optional<std::filesystem::path>& thumbs,
                                                const std::filesystem::path& path,
                                                std::uint64_t bytes, double modified,
                                                std::string_view inner) {
  if (!thumbs) return std::nullopt;
  return *thumbs / thumb_file_name(thumb_key(path, bytes, modified, inner));
}

CachedPicture cached_picture(const ScanOptions& options,
                             std::optional<std::filesystem::path> cache_path) {
  // The cheap conditions come first, so the disk is touched only when a picture could be reused.
  // The result is worked out before the return moves cache_path away.
  const bool reused = options.side != 0 && cache_path && options.reuse && is_whole_png(*cache_path);
  return {std::move(cache_path), reused};
}

void render_and_cache(const ScanOptions& options, const CachedPicture& cache, ActivityLog& log,
                      Found& record, const RenderPng& render) {
  if (options.side == 0) return;
  if (cache.reused) {
    record.thumb = cache.path;
    return;
  }
  auto start = std::chrono::steady_clock::now();
  Result<PngBytes, std::string> png = render();
  record.thumb_ms = ms_since(start);
  // An error with empty text has no reason to tell, so nothing is logged and the record simply
  // gets no picture.
  if (!png && !png.error().empty()) {
    std::string shown = path_text(record.path);
    if (record.inner) shown = fmt::format("{} \u203a {}", shown, *record.inner);
    const std::string name = record.name.value_or(file_name_text(record.path).value_or(shown));
    log_no_picture(log, shown, png.error(),
                   fmt::format("{} has no picture: {}", name, png.error()));
  }
  // Without a cache path the drawing has still been run and timed, but its bytes are dropped here.
  if (!png || !cache.path) return;
  auto written = write_file_whole(
      *cache.path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()),
      Flush::ByCaller);
  if (!written.ok()) {
    activity_push(log, ActivityCategory::Thumbnails, ActivityLevel::Error,
                  fmt::format("{}: {}", path_text(*cache.path), written.error().text()));
    return;
  }
  // Set only after the write succeeded, so the record never names a picture that failed to reach
  // its file.
  record.thumb = cache.path;
  if (options.pictures_written) options.pictures_written->store(true, std::memory_order_relaxed);
}

void log_no_picture(ActivityLog& log, const std::string& shown, const std::string& reason,
                    std::optional<std::string> user) {
  activity_push(log, ActivityCategory::Thumbnails,
                helper_ended(reason) ? ActivityLevel::Error : ActivityLevel::Warn,
                fmt::format("{}: no picture: {}", shown, reason), std::move(user));
}

bool is_cache_file_name(std::string_view name) {
  // The size test (16 digits and 4 for ".png") runs first and keeps begin() + kDigits in range.
  // Upper-case digits are refused because thumb_file_name writes lower-case ones.
  constexpr std::size_t kDigits = 16;
  return name.size() == kDigits + 4 && name.ends_with(".png") &&
         std::all_of(name.begin(), name.begin() + kDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::unordered_set<std::string> pictures_named(std::span<const Found> records) {
  std::unordered_set<std::string> names;
  names.reserve(records.size());
  // Bare file names are collected, without their folder, because that is the form
  // prune_picture_cache compares.
  for (const Found& f : records)
    if (f.thumb)
      if (auto name = path_file_name(f.thumb->native())) names.emplace(*name);
  return names;
}

std::size_t prune_picture_cache(const std::filesystem::path& thumbs,
                                const std::unordered_set<std::string>& kept,
                                std::chrono::system_clock::time_point before) {
  return remove_old_files(
      thumbs,
      [&](std::string_view name) {
        // With an empty kept set, every name of the cache's form passes, and only the time limit
        // then spares a picture.
        return is_cache_file_name(name) && !kept.contains(std::string(name));
      },
      before);
}

}  // namespace skein

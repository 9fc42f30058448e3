#include "scan/record.h"

#include <utility>

#include <fmt/format.h>

#include "common/hash.h"
#include "common/text.h"
#include "platform/paths.h"
#include "scan/picture_cache.h"

namespace skein {

std::uint64_t content_fingerprint(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = fnv1a64(bytes, kFnvOffsetBasis ^ static_cast<std::uint64_t>(bytes.size()));
  return h == 0 ? 1 : h;
}

void refuse(Found& record, const ReadError& error, const std::string& label,
            const std::string& name, ActivityLog& log) {
  std::string detail = error.stored_detail();
  std::string key(error_key(error.kind));
  std::string words = error_words(error.kind);
  activity_push(log, ActivityCategory::Files, ActivityLevel::Warn,
                fmt::format("{}: {} {}", label, key, detail), fmt::format("{} {}", name, words));
  record.error = std::move(words);
  record.error_key = std::move(key);
  record.error_detail = std::move(detail);
}

ReadOutcome read_contents(Found& record, std::span<const std::uint8_t> bytes, bool artwork,
                          const std::string& format, bool picture_reused) {
  ReadOutcome outcome;
  record.fingerprint = content_fingerprint(bytes);
  if (artwork) {
    auto read = read_svg_art(bytes);
    if (read)
      outcome.art = std::move(read).value();
    else
      outcome.refusal = std::move(read).error();
  } else {
    // A rescan needs the design's summary, not the polylines that only drawing uses.
    outcome.picture_reused = picture_reused;
    auto read = picture_reused ? build_design_facts(bytes, format) : build_design(bytes, format);
    if (read)
      outcome.design = std::move(read).value();
    else
      outcome.refusal = std::move(read).error();
  }
  return outcome;
}

void finish_record(Found& record, const ReadOutcome& outcome, const ScanOptions& options,
                   const std::optional<std::filesystem::path>& cache, const std::string& label,
                   const std::string& name, ActivityLog& log,
                   std::chrono::milliseconds picture_time) {
  if (const auto& design = outcome.design) {
    record.summary = design_summary(*design);
    if (outcome.picture_reused && cache)
      record.thumb = *cache;
    else
      render_and_cache(options, cache, log, record, render_design_png(*design, options.side));
    activity_push(
        log, ActivityCategory::Files, ActivityLevel::Debug,
        fmt::format("{}: {} stitches, {} threads, {:.0f} x {:.0f} mm", label, design->stitches,
                    design->blocks.size(), design->width(), design->height()));
  } else if (const auto& art = outcome.art) {
    render_and_cache(options, cache, log, record, render_art_png(*art, options.side, picture_time));
    activity_push(log, ActivityCategory::Files, ActivityLevel::Debug,
                  fmt::format("{}: artwork, {} shapes, {} colors, {:.0f} x {:.0f} mm", label,
                              art->shapes, art->colors.size(), art->width_mm, art->height_mm));
    record.art = art_from_facts(*art);
  } else if (outcome.refusal) {
    refuse(record, *outcome.refusal, label, name, log);
  }
}

std::string display_name(const std::filesystem::path& path) {
  return file_name_text(path).value_or(path_text(path));
}

}  // namespace skein

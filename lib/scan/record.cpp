/*
 * Turns the bytes of one design or artwork into the parts of its record. read_contents fills one
 * member of a ReadOutcome, which finish_record then takes on. A refusal goes to refuse and ends
 * there; a design or artwork has its picture made through the callable from render_outcome_png,
 * then gets a debug log line. The results live in the caller's record, outcome and log.
 */
#include "scan/record.h"

#include <utility>

#include <fmt/format.h>

#include "common/hash.h"
#include "common/text.h"
#include "platform/paths.h"
#include "scan/picture_cache.h"

namespace skein {

std::uint64_t content_fingerprint(std::span<const std::uint8_t> bytes) {
  // The size changes the starting state, so 3 bytes start from the basis XOR 3.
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
  // The strings are moved only now, because the log call above still formats all three.
  record.error = std::move(words);
  record.error_key = std::move(key);
  record.error_detail = std::move(detail);
}

ReadOutcome read_contents(std::span<const std::uint8_t> bytes, bool artwork,
                          const std::string& format, bool facts_only) {
  ReadOutcome outcome;
  // Artwork ignores both format and facts_only.
  if (artwork) {
    auto read = read_svg_art(bytes);
    if (read)
      outcome.art = std::move(read).value();
    else
      outcome.refusal = std::move(read).error();
  } else {
    auto read = facts_only ? build_design_facts(bytes, format) : build_design(bytes, format);
    if (read)
      outcome.design = std::move(read).value();
    else
      outcome.refusal = std::move(read).error();
  }
  return outcome;
}

RenderPng render_outcome_png(const ReadOutcome& outcome, std::uint32_t side,
                             std::chrono::milliseconds time) {
  if (outcome.design) return render_design_png(*outcome.design, side);
  if (outcome.art) return render_art_png(*outcome.art, side, time);
  // finish_record never calls this one, since it returns first on a refusal or an empty outcome.
  return []() -> Result<PngBytes, std::string> { return fail(std::string()); };
}

void finish_record(Found& record, const ReadOutcome& outcome, const ScanOptions& options,
                   const CachedPicture& cache, const std::string& label, const std::string& name,
                   ActivityLog& log, std::chrono::milliseconds picture_time) {
  if (outcome.refusal) {
    refuse(record, *outcome.refusal, label, name, log);
    return;
  }
  // An empty outcome leaves the record as it came, with no error and no log line.
  if (!outcome.design && !outcome.art) return;
  if (outcome.design) record.summary = design_summary(*outcome.design);
  // After a facts_only read the cache must hold the picture to reuse, as there are no polylines to
  // draw.
  render_and_cache(options, cache, log, record,
                   render_outcome_png(outcome, options.side, picture_time));
  if (const auto& design = outcome.design) {
    // Sizes are rounded for the log only: a width of 99.6 shows as 100.
    activity_push(
        log, ActivityCategory::Files, ActivityLevel::Debug,
        fmt::format("{}: {} stitches, {} threads, {:.0f} x {:.0f} mm", label, design->stitches,
                    design->blocks.size(), design->width(), design->height()));
  } else if (const auto& art = outcome.art) {
    activity_push(log, ActivityCategory::Files, ActivityLevel::Debug,
                  fmt::format("{}: artwork, {} shapes, {} colors, {:.0f} x {:.0f} mm", label,
                              art->shapes, art->colors.size(), art->width_mm, art->height_mm));
    record.art = art_from_facts(*art);
  }
}

std::string display_name(const std::filesystem::path& path) {
  return file_name_text(path).value_or(path_text(path));
}

}  // namespace skein

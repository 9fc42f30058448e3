/*
 * Turns a loose file into its index record. A file whose extension is listed goes one way, where
 * its contents yield a fingerprint, perhaps a project summary, and a picture. Any other file is
 * read within its kind's cap, parsed as artwork or a design, and handed with its outcome or
 * refusal to the shared finishing step. Size and modification time are taken first, because both
 * the record and the path of its cached picture are built from them.
 */
#include "scan/inspect.h"

#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "drawing/art.h"
#include "drawing/design.h"
#include "drawing/read_error.h"
#include "listed/listed.h"
#include "listed/project.h"
#include "listed/workfile_picture.h"
#include "machfile/dispatch.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/random_access.h"
#include "scan/picture_cache.h"
#include "scan/record.h"
#include "scan/times.h"

namespace skein {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Metadata {
  std::uint64_t bytes = 0;
  double modified = 0;
};

// A failed status gives size 0 and time 0 instead of an error. The record is still made, and
// read_loose_file asks for the status again, so the reason for the failure comes from there.
Metadata read_metadata(const fs::path& path) {
  auto status = file_status(path);
  if (!status) return {};
  return {status.value().size,
          modified_time(status.value().modified_seconds, status.value().modified_nanoseconds)};
}

// An empty, oversized or unreadable file still gets its record, without a fingerprint, summary or
// picture. A project that can't be read loses its summary alone, and the picture is still tried.
Found inspect_listed(const fs::path& path, std::string extension, Metadata meta,
                     const ScanOptions& options, ActivityLog& log) {
  Found record = new_found(path, FoundKind::Listed, extension, meta.bytes, meta.modified);
  auto cache =
      cached_picture(options, thumb_path(options.thumbs, path, meta.bytes, meta.modified, ""));
  auto start = Clock::now();
  const std::uint64_t cap = loose_file_cap(FoundKind::Listed);
  if (meta.bytes > 0 && meta.bytes <= cap) {
    // A file that grew past the cap since it was measured counts as one that couldn't be read.
    auto bytes = read_file_within(path, cap);
    if (bytes) {
      const std::vector<std::uint8_t>& contents = bytes.value();
      record.fingerprint = content_fingerprint(contents);
      if (extension == "cvp") {
        if (auto project = read_project_file(contents, options.project_key))
          record.summary = project->summary;
      }
      // Taken before the picture is drawn, so it covers reading, the fingerprint and the project
      // summary but no drawing.
      record.read_ms = ms_since(start);
      render_and_cache(options, cache, log, record, [&] {
        return workfile_picture_png(contents, extension, options.side, options.project_key,
                                    options.picture_time);
      });
    }
  }
  const ListedKind* row = find_listed(extension);
  activity_push(
      log, ActivityCategory::Files, ActivityLevel::Debug,
      fmt::format("{}: {}, listed", path_text(path), row ? row->program : std::string_view()));
  return record;
}

}  // namespace

// Kinds other than Listed and Artwork fall through to the design cap.
std::uint64_t loose_file_cap(FoundKind kind) {
  if (kind == FoundKind::Listed) return kListedCap;
  if (kind == FoundKind::Artwork) return kArtworkCap;
  return kDesignCap;
}

// The measured size settles the empty and too-large refusals before any content is read; a size
// equal to the cap passes.
Result<std::vector<std::uint8_t>, ReadError> read_loose_file(const fs::path& path, FoundKind kind) {
  const std::uint64_t cap = loose_file_cap(kind);
  auto status = file_status(path);
  if (!status) return fail(ReadError::unreadable(status.error().text()));
  std::uint64_t size = status.value().size;
  if (size == 0) return fail(ReadError::of(ErrorKind::Empty));
  if (size > cap) return fail(ReadError::too_large(size));
  // The file may have changed since it was measured.
  auto bytes = read_file_within(path, cap);
  // This test has to come first: the two below dereference `system`, which they count on once the
  // size is ruled out as the cause.
  if (!bytes && bytes.error().too_large()) return fail(ReadError::too_large(bytes.error().size));
  // A pipe or a device put in the file's place since it was measured reads as the walk finds
  // one, by its size of 0.
  if (!bytes && bytes.error().system->code == kNotARegularFile)
    return fail(ReadError::of(ErrorKind::Empty));
  if (!bytes) return fail(ReadError::unreadable(bytes.error().system->text()));
  return std::move(bytes).value();
}

// The listed extensions are tried first, so an extension known both there and to the machine
// formats is handled as listed.
Found inspect_file(const fs::path& path, const ScanOptions& options, ActivityLog& log) {
  Metadata meta = read_metadata(path);
  if (auto listed = listed_extension(path.native()))
    return inspect_listed(path, std::move(*listed), meta, options, log);

  auto extension = lowered_file_extension(path.native());
  bool artwork = extension && *extension == "svg";
  // Stays empty for a missing or unknown extension. Such a file is still read as a design, and
  // read_contents gets the empty format.
  std::string format;
  if (artwork || (extension && is_machine_extension(*extension))) format = *extension;
  Found record = new_found(path, artwork ? FoundKind::Artwork : FoundKind::Design,
                           std::move(format), meta.bytes, meta.modified);
  auto cache =
      cached_picture(options, thumb_path(options.thumbs, path, meta.bytes, meta.modified, ""));
  std::string label = path_text(path);
  std::string name = display_name(path);

  auto start = Clock::now();
  ReadOutcome outcome;
  // The contents live in this block only: a large file's memory goes back once it is parsed.
  {
    auto contents = read_loose_file(path, record.kind);
    if (!contents) {
      outcome.refusal = std::move(contents).error();
    } else {
      record.fingerprint = content_fingerprint(contents.value());
      outcome = read_contents(contents.value(), artwork, record.format, cache.reused);
    }
  }
  // Covers reading and parsing, or the failed read; finish_record comes after it.
  record.read_ms = ms_since(start);

  finish_record(record, outcome, options, cache, label, name, log, options.picture_time);
  return record;
}

}  // namespace skein

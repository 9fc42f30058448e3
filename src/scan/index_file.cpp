/*
 * Builds the JSON text of scan records and of place lists by appending to one string, then writes
 * it to a file. Paths go into the JSON as their native bytes, so an item whose path isn't valid
 * UTF-8 is left out and counted instead of spoiling the document. The save functions return
 * nothing: left-out items and failed writes show up only in the activity log.
 */
#include "src/scan/index_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "engine/src/common/text.h"
#include "platform/whole_file.h"
#include "src/scan/json_write.h"

namespace skein {

namespace {

// For log messages only, where a lossy path is good enough. The JSON gets the exact bytes, since a
// replaced character would name a different file.
std::string path_text(const std::filesystem::path& path) {
  return decode_lossy(path.native());
}

// Null stands for no text, which keeps it apart from an empty string.
void write_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text)
    write_json_string(out, *text);
  else
    out += "null";
}

void write_text_list(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    write_json_string(out, list[i]);
  }
  out += ']';
}

// The keys are part of the stored format: found_read.h declares the readers for stored records, so
// a key renamed here has to change there as well. Colors are written as decimal numbers, 0xFF8000
// as 16744448.
void write_summary(std::string& out, const Summary& s) {
  out += "{\"width_mm\":";
  write_json_f32(out, s.width_mm);
  out += ",\"height_mm\":";
  write_json_f32(out, s.height_mm);
  out += ",\"stitches\":";
  write_json_u64(out, s.stitches);
  out += ",\"threads\":[";
  for (std::size_t i = 0; i < s.threads.size(); ++i) {
    const Thread& t = s.threads[i];
    // The comma goes in front of each thread but the first, so an empty list stays "[]".
    out += i ? ",{\"color\":" : "{\"color\":";
    write_json_u64(out, t.color);
    out += ",\"name\":";
    write_json_string(out, t.name);
    out += ",\"stitches\":";
    write_json_u64(out, t.stitches);
    out += t.stand_in ? ",\"stand_in\":true}" : ",\"stand_in\":false}";
  }
  out += "],\"color_stops\":";
  write_json_u64(out, s.color_stops);
  out += ",\"trims\":";
  write_json_u64(out, s.trims);
  out += ",\"jumps\":";
  write_json_u64(out, s.jumps);
  out += '}';
}

void write_art(std::string& out, const Art& a) {
  out += "{\"width_mm\":";
  write_json_f32(out, a.width_mm);
  out += ",\"height_mm\":";
  write_json_f32(out, a.height_mm);
  out += ",\"shapes\":";
  write_json_u64(out, a.shapes);
  out += ",\"colors\":[";
  for (std::size_t i = 0; i < a.colors.size(); ++i) {
    if (i) out += ',';
    write_json_u64(out, a.colors[i]);
  }
  out += "],\"gradients\":";
  write_json_bool(out, a.gradients);
  out += ",\"text\":";
  write_json_bool(out, a.text);
  out += '}';
}

void write_alphabet(std::string& out, const Alphabet& a) {
  out += "{\"chars\":";
  write_text_list(out, a.chars);
  out += ",\"entries\":";
  write_text_list(out, a.entries);
  out += ",\"formats\":";
  write_text_list(out, a.formats);
  out += ",\"styles\":";
  write_text_list(out, a.styles);
  out += '}';
}

// Tests the two fields that hold file system paths. A bad thumbnail path rejects the whole record,
// not just the thumbnail.
bool writable(const Found& f) {
  return is_valid_utf8(f.path.native()) && (!f.thumb || is_valid_utf8(f.thumb->native()));
}

// One warning covers the whole save, however many items were dropped, and a count of 0 logs
// nothing. The caller passes both word forms, so 1 gives "1 record" and 3 gives "3 records".
void report_left_out(const std::filesystem::path& file, std::size_t count, std::string_view one,
                     std::string_view many, ActivityLog& log) {
  if (count == 0) return;
  activity_push(log, ActivityCategory::Files, ActivityLevel::Warn,
                fmt::format("{}: left out {} {} whose path is not valid UTF-8", path_text(file),
                            count, count == 1 ? one : many));
}

void write_out(const std::filesystem::path& file, std::string_view text, ActivityLog& log) {
  // The error stops here, in the log; the callers are not told that the file wasn't written.
  auto written = write_file_whole(file, text, Flush::BeforeRename);
  if (!written)
    activity_push(log, ActivityCategory::Errors, ActivityLevel::Error,
                  fmt::format("{}: {}", path_text(file), written.error().text()));
}

}  // namespace

// Writes one record as an object with a fixed set of keys, using null for parts the record lacks.
// It doesn't check the paths, so a caller other than index_json has to make sure they are valid
// UTF-8.
void write_found(std::string& out, const Found& f) {
  out += "{\"path\":";
  write_json_string(out, f.path.native());
  out += ",\"kind\":";
  write_json_string(out, f.kind);
  out += ",\"format\":";
  write_json_string(out, f.format);
  out += ",\"bytes\":";
  write_json_u64(out, f.bytes);
  out += ",\"modified\":";
  write_json_f64(out, f.modified);
  out += ",\"read_ms\":";
  write_json_f64(out, f.read_ms);
  out += ",\"thumb_ms\":";
  write_json_f64(out, f.thumb_ms);
  out += ",\"thumb\":";
  if (f.thumb)
    write_json_string(out, f.thumb->native());
  else
    out += "null";
  out += ",\"summary\":";
  if (f.summary)
    write_summary(out, *f.summary);
  else
    out += "null";
  out += ",\"art\":";
  if (f.art)
    write_art(out, *f.art);
  else
    out += "null";
  out += ",\"inner\":";
  write_optional_text(out, f.inner);
  out += ",\"name\":";
  write_optional_text(out, f.name);
  out += ",\"zip_folder\":";
  write_json_string(out, f.zip_folder);
  out += ",\"formats\":";
  write_text_list(out, f.formats);
  out += ",\"alphabet\":";
  if (f.alphabet)
    write_alphabet(out, *f.alphabet);
  else
    out += "null";
  out += ",\"docs\":";
  write_text_list(out, f.docs);
  out += ",\"fingerprint\":";
  write_json_u64(out, f.fingerprint);
  out += ",\"error\":";
  write_optional_text(out, f.error);
  out += ",\"error_key\":";
  write_optional_text(out, f.error_key);
  out += ",\"error_detail\":";
  write_optional_text(out, f.error_detail);
  out += '}';
}

std::string index_json(std::span<const Found> records, std::size_t& left_out) {
  // Reset first, so a count left in the caller's variable isn't added to.
  left_out = 0;
  std::string out;
  // A record with a summary of eight threads takes about a kilobyte.
  out.reserve(2 + records.size() * 1024);
  out += '[';
  bool first = true;
  for (const Found& f : records) {
    if (!writable(f)) {
      ++left_out;
      continue;
    }
    // A flag is used instead of the index because records can be skipped: with the first one left
    // out, an index test would put a comma right after the bracket.
    if (!first) out += ',';
    first = false;
    write_found(out, f);
  }
  out += ']';
  return out;
}

// Follows the same rules as index_json, with bare path strings as elements; no places gives "[]".
std::string places_json(std::span<const std::filesystem::path> places, std::size_t& left_out) {
  left_out = 0;
  std::string out = "[";
  bool first = true;
  for (const auto& place : places) {
    if (!is_valid_utf8(place.native())) {
      ++left_out;
      continue;
    }
    if (!first) out += ',';
    first = false;
    write_json_string(out, place.native());
  }
  out += ']';
  return out;
}

// The warning is logged before the write, so it appears even if the write then fails. When each
// record is left out, the file is still written, holding an empty array.
void save_json(const std::filesystem::path& file, std::span<const Found> records,
               ActivityLog& log) {
  std::size_t left_out = 0;
  std::string text = index_json(records, left_out);
  report_left_out(file, left_out, "record", "records", log);
  write_out(file, text, log);
}

// The same sequence for places; the type of the span picks the overload.
void save_json(const std::filesystem::path& file, std::span<const std::filesystem::path> places,
               ActivityLog& log) {
  std::size_t left_out = 0;
  std::string text = places_json(places, left_out);
  report_left_out(file, left_out, "place", "places", log);
  write_out(file, text, log);
}

}  // namespace skein

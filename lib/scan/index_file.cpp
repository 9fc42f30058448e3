/*
 * Writes the design records and the places as JSON arrays and saves each as one file. save_json
 * builds the whole text in memory first, logs how many entries were left out, and then passes the
 * text to write_out, which logs and returns a failure. A record is written by walking its Stored
 * table, and overload resolution on write_value picks the form of each field, down through
 * optionals, lists and nested records.
 */
#include "scan/index_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "scan/index_fields.h"
#include "scan/json_write.h"

namespace skein {

namespace {

void write_value(std::string& out, const std::string& text) {
  write_json_string(out, text);
}
void write_value(std::string& out, FoundKind kind) {
  write_json_string(out, found_kind_name(kind));
}
void write_value(std::string& out, const std::filesystem::path& path) {
  write_json_string(out, path.native());
}
void write_value(std::string& out, std::uint64_t value) {
  write_json_u64(out, value);
}
void write_value(std::string& out, std::uint32_t value) {
  write_json_u64(out, value);
}
void write_value(std::string& out, float value) {
  write_json_f32(out, value);
}
void write_value(std::string& out, double value) {
  write_json_f64(out, value);
}
void write_value(std::string& out, bool value) {
  write_json_bool(out, value);
}
// Declared before their bodies because they call one another: a Found holds an optional Alphabet,
// itself a record that holds lists.
template <class T>
void write_value(std::string& out, const std::optional<T>& value);
template <class T>
void write_value(std::string& out, const std::vector<T>& list);
template <StoredRecord Record>
void write_value(std::string& out, const Record& record);

template <class T>
void write_value(std::string& out, const std::optional<T>& value) {
  if (value)
    write_value(out, *value);
  else
    out += "null";
}

template <class T>
void write_value(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    write_value(out, list[i]);
  }
  out += ']';
}

// `{"key":` for the first field and `,"key":` for each after it, made once.
template <StoredRecord Record>
const auto& key_texts() {
  static const auto texts = std::apply(
      [](const auto&... field) {
        // The elements of a braced list are evaluated left to right, so i is 0 for the first key
        // alone and the keys keep the table's order.
        std::size_t i = 0;
        return std::array<std::string, sizeof...(field)>{
            ((std::string(i++ == 0 ? "{\"" : ",\"") += field.key) += "\":")...};
      },
      Stored<Record>::fields);
  return texts;
}

// Every key, in the table's order.
template <StoredRecord Record>
void write_value(std::string& out, const Record& record) {
  const auto& keys = key_texts<Record>();
  std::apply(
      [&](const auto&... field) {
        // The comma fold runs field by field in order, each key before its value. An empty
        // optional writes null, so no key is left out.
        std::size_t i = 0;
        ((out += keys[i++], write_value(out, record.*field.member)), ...);
      },
      Stored<Record>::fields);
  // The opening brace came with the first key.
  out += '}';
}

// JSON text must be UTF-8 while a native path may hold other bytes, so a record with such a path
// is left out whole.
bool writable(const Found& f) {
  return is_valid_utf8(f.path.native()) && (!f.thumb || is_valid_utf8(f.thumb->native()));
}

void report_left_out(const std::filesystem::path& file, std::size_t count, std::string_view one,
                     std::string_view many, ActivityLog& log) {
  if (count == 0) return;
  activity_push(log, ActivityCategory::Files, ActivityLevel::Warn,
                fmt::format("{}: left out {} {} whose path is not valid UTF-8", path_text(file),
                            count, count == 1 ? one : many));
}

// `what` names the list as the user knows it.
Result<void> write_out(const std::filesystem::path& file, std::string_view text,
                       std::string_view what, ActivityLog& log) {
  auto written = write_file_whole(file, text, Flush::BeforeRename);
  if (written) return {};
  std::string error = written.error().text();
  std::string user = fmt::format("Couldn't save {}: {}", what, error);
  activity_push(log, ActivityCategory::Errors, ActivityLevel::Error,
                fmt::format("{}: {}", path_text(file), error), user);
  // Moved last, since the log entry above still needs the sentence.
  return fail(std::move(user));
}

}  // namespace

void write_found(std::string& out, const Found& f) {
  write_value(out, f);
}

std::string index_json(std::span<const Found> records, std::size_t& left_out) {
  left_out = 0;
  std::string out;
  // Two bytes for the brackets and an estimate for each record; a longer text still grows as
  // needed.
  out.reserve(2 + records.size() * kTypicalRecordBytes);
  out += '[';
  bool first = true;
  for (const Found& f : records) {
    if (!writable(f)) {
      ++left_out;
      continue;
    }
    // Rests on what was written, not on the position: if the first record is left out, the second
    // must not start with a comma.
    if (!first) out += ',';
    first = false;
    write_found(out, f);
  }
  out += ']';
  return out;
}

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

Result<void> save_json(const std::filesystem::path& file, std::span<const Found> records,
                       ActivityLog& log) {
  // The left-out warning is logged before the write, so it appears even when saving fails, and a
  // left-out record doesn't fail the save.
  std::size_t left_out = 0;
  std::string text = index_json(records, left_out);
  report_left_out(file, left_out, "record", "records", log);
  return write_out(file, text, "the list of designs", log);
}

Result<void> save_json(const std::filesystem::path& file,
                       std::span<const std::filesystem::path> places, ActivityLog& log) {
  std::size_t left_out = 0;
  std::string text = places_json(places, left_out);
  report_left_out(file, left_out, "place", "places", log);
  return write_out(file, text, "the list of places", log);
}

}  // namespace skein

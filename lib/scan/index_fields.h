#pragma once
// How each record of index.json is stored: one table per record of its keys in stored order,
// each with the member it holds and whether a stored object must have it. The writer and the
// reader both walk these tables, so a key is named once.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "common/sizes.h"
#include "drawing/design.h"
#include "scan/found.h"

namespace skein {

// A design's record with a summary of eight threads takes about this much of the file; a refused
// file's about half.
inline constexpr std::size_t kTypicalRecordBytes = kKiB;

template <class Record, class T>
struct StoredField {
  std::string_view key;
  T Record::*member;
  bool required;
};

// A key a stored object must hold, and one that takes its default when absent.
template <class Record, class T>
constexpr StoredField<Record, T> required(std::string_view key, T Record::*member) {
  return {key, member, true};
}
template <class Record, class T>
constexpr StoredField<Record, T> defaulted(std::string_view key, T Record::*member) {
  return {key, member, false};
}

// Specialised for each stored record: its name in errors, the values its array form needs at
// least, and its fields.
template <class Record>
struct Stored;

template <class Record>
concept StoredRecord = requires {
  Stored<Record>::fields;
};

template <>
struct Stored<Thread> {
  static constexpr std::string_view name = "Thread";
  static constexpr std::size_t min_values = 3;
  static constexpr auto fields =
      std::tuple{required("color", &Thread::color), required("name", &Thread::name),
                 required("stitches", &Thread::stitches), defaulted("stand_in", &Thread::stand_in)};
};

template <>
struct Stored<Summary> {
  static constexpr std::string_view name = "Summary";
  static constexpr std::size_t min_values = 7;
  static constexpr auto fields = std::tuple{required("width_mm", &Summary::width_mm),
                                            required("height_mm", &Summary::height_mm),
                                            required("stitches", &Summary::stitches),
                                            required("threads", &Summary::threads),
                                            required("color_stops", &Summary::color_stops),
                                            required("trims", &Summary::trims),
                                            required("jumps", &Summary::jumps)};
};

template <>
struct Stored<Art> {
  static constexpr std::string_view name = "Art";
  static constexpr std::size_t min_values = 6;
  static constexpr auto fields =
      std::tuple{required("width_mm", &Art::width_mm),   required("height_mm", &Art::height_mm),
                 required("shapes", &Art::shapes),       required("colors", &Art::colors),
                 required("gradients", &Art::gradients), required("text", &Art::text)};
};

template <>
struct Stored<Alphabet> {
  static constexpr std::string_view name = "Alphabet";
  static constexpr std::size_t min_values = 3;
  static constexpr auto fields =
      std::tuple{required("chars", &Alphabet::chars), required("entries", &Alphabet::entries),
                 required("formats", &Alphabet::formats), defaulted("styles", &Alphabet::styles)};
};

// path, format, bytes, modified, read_ms and thumb_ms must be there; the rest have defaults. Its
// array form holds every field.
template <>
struct Stored<Found> {
  static constexpr std::string_view name = "Found";
  static constexpr std::size_t min_values = 20;
  static constexpr auto fields = std::tuple{required("path", &Found::path),
                                            defaulted("kind", &Found::kind),
                                            required("format", &Found::format),
                                            required("bytes", &Found::bytes),
                                            required("modified", &Found::modified),
                                            required("read_ms", &Found::read_ms),
                                            required("thumb_ms", &Found::thumb_ms),
                                            defaulted("thumb", &Found::thumb),
                                            defaulted("summary", &Found::summary),
                                            defaulted("art", &Found::art),
                                            defaulted("inner", &Found::inner),
                                            defaulted("name", &Found::name),
                                            defaulted("zip_folder", &Found::zip_folder),
                                            defaulted("formats", &Found::formats),
                                            defaulted("alphabet", &Found::alphabet),
                                            defaulted("docs", &Found::docs),
                                            defaulted("fingerprint", &Found::fingerprint),
                                            defaulted("error", &Found::error),
                                            defaulted("error_key", &Found::error_key),
                                            defaulted("error_detail", &Found::error_detail)};
};

}  // namespace skein

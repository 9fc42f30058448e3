#pragma once
// The index record of one file or zip member, and the records nested in it. Field order is
// the order of the keys in the stored object.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/art.h"
#include "drawing/design.h"
#include "scan/found_kind.h"

namespace skein {

// An artwork's facts: ArtFacts without what drawing needs.
struct Art {
  float width_mm = 0;
  float height_mm = 0;
  std::uint64_t shapes = 0;
  std::vector<std::uint32_t> colors;  // 0xRRGGBB
  bool gradients = false;
  bool text = false;

  bool operator==(const Art&) const = default;
};

Art art_from_facts(const ArtFacts& facts);

// An alphabet found in a zip.
struct Alphabet {
  std::vector<std::string> chars;    // the letters, in letter order
  std::vector<std::string> entries;  // for each letter, the member that draws it
  std::vector<std::string> formats;
  std::vector<std::string> styles;  // names of the style folders

  bool operator==(const Alphabet&) const = default;
};

struct Found {
  std::filesystem::path path;  // for a zip's records, the zip itself
  FoundKind kind = FoundKind::Unknown;
  std::string format;  // lower-case extension, or "zip" for a whole zip
  std::uint64_t bytes = 0;
  double modified = 0;  // seconds since 1970
  double read_ms = 0;
  double thumb_ms = 0;
  std::optional<std::filesystem::path> thumb;  // set only once the picture file exists
  std::optional<Summary> summary;
  std::optional<Art> art;
  std::optional<std::string> inner;  // the member's full name inside the zip
  std::optional<std::string> name;   // when the name to show is not path's file name
  std::string zip_folder;
  std::vector<std::string> formats;  // in preference order
  std::optional<Alphabet> alphabet;
  std::vector<std::string> docs;
  std::uint64_t fingerprint = 0;  // 0: the content was not read
  std::optional<std::string> error;
  std::optional<std::string> error_key;
  std::optional<std::string> error_detail;

  bool operator==(const Found&) const = default;
};

Found new_found(const std::filesystem::path& path, FoundKind kind, std::string format,
                std::uint64_t bytes, double modified);

// Shown records are designs, artwork, alphabets and other programs' files; every other record
// stands for a refused file and carries the reason.
bool is_shown(const Found& found);

// The path that a command given `asked` by the page works on: `asked` itself, or the real path
// of the records when `asked` is their path's text (PathByText, platform/paths.h). Run under
// the state lock, before the command's own search of the records.
std::string record_path_for(std::span<const Found> records, std::string_view asked);

}  // namespace skein

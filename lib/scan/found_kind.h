#pragma once
// What an index record stands for, and the name index.json and the page know it by.

#include <cstdint>
#include <string_view>

namespace skein {

enum class FoundKind : std::uint8_t {
  Unknown = 0,   // "": a stored record whose kind is missing or none of these
  Design = 1,    // "design": a machine file, also one that failed to read
  Artwork = 2,   // "artwork": SVG
  Listed = 3,    // "listed": another program's file
  Alphabet = 4,  // "alphabet": a zip whose designs are the letters of a font
};

std::string_view found_kind_name(FoundKind kind);
// The kind a stored name stands for. An index may hold a name this version doesn't know: it
// reads as Unknown, which every rule treats as it treats a design.
FoundKind found_kind_named(std::string_view name);

}  // namespace skein

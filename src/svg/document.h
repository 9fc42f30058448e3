#pragma once
// Reads an SVG document (UTF-8 text) and walks what it draws for the artwork facts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/src/common/result.h"
#include "src/svg/text.h"

namespace skein::svg {

// Laying out a character costs the text layout about a kilobyte and some microseconds, and the
// renderer lays it out again for the picture, so a document whose text passes this is refused
// rather than read for seconds into gigabytes.
inline constexpr std::size_t kMaxTextCharacters = 100'000;
// Each segment of a path costs the walk and the renderer a few microseconds.
inline constexpr std::size_t kMaxPathSegments = 250'000;

struct Limits {
  std::uint64_t max_elements = 1'000'000;  // in the document and after `use` expansion
  unsigned max_depth = 512;                // nesting of the drawn tree, `use` included
  // Characters of text, in the document and after `use` expansion, tref copies included.
  std::size_t max_text_characters = kMaxTextCharacters;
  // Segments of one path, polyline or polygon; arcs count the curves they become.
  std::size_t max_path_segments = kMaxPathSegments;
};

// What the walk gathers: painted area per solid colour, and the counts and flags.
struct WalkState {
  std::unordered_map<std::uint32_t, float> areas;
  std::uint64_t shapes = 0;
  bool gradients = false;
  bool text = false;
};

struct Walked {
  WalkState state;
  double width_px = 0;
  double height_px = 0;
};

// Fails with the refusal's detail text.
Result<Walked> walk_svg(std::string_view document, const FontSet& fonts, const Limits& limits = {});

}  // namespace skein::svg

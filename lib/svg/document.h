#pragma once
// Reads an SVG document (UTF-8 text) and walks what it draws for the artwork facts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "svg/text.h"

namespace skein::svg {

// The renderer that draws the picture lays out one long text in time that grows far faster
// than its length (5,000 characters 0.6 s, 10,000 1.9 s, 20,000 10.7 s), and the facts lay it
// out too, so a document with more text than this is refused rather than read for minutes.
inline constexpr std::size_t kMaxTextCharacters = 10'000;
// Each segment of a path costs the walk and the renderer a few microseconds.
inline constexpr std::size_t kMaxPathSegments = 250'000;
// Elements, in the document and after `use` expansion. The parsed tree costs about 550 bytes an
// element and the renderer, which draws what is read, about 1.7 KB: 250,000 rectangles take the
// renderer 440 MiB and 6 s, 600,000 a gigabyte and minutes.
inline constexpr std::uint64_t kMaxElements = 250'000;
// Attributes and text nodes cost the parsed tree about 240 and 140 bytes each. A traced
// bitmap of 240,000 one-unit rectangles holds 1.2 million attributes; five to an element at the
// element limit leave room for it.
inline constexpr std::uint64_t kMaxAttributes = 1'250'000;
// Text nodes, CDATA sections, comments and instructions: two to an element at its limit, the
// white space before and after each.
inline constexpr std::uint64_t kMaxTextNodes = 500'000;

struct Limits {
  std::uint64_t max_elements = kMaxElements;
  std::uint64_t max_attributes = kMaxAttributes;
  std::uint64_t max_text_nodes = kMaxTextNodes;
  unsigned max_depth = 512;  // nesting of the drawn tree, `use` included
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

#pragma once
// SVG artwork: its facts for the index, and what drawing it needs.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "drawing/read_error.h"
#include "svg/document.h"
#include "svg/input.h"

namespace skein {

struct ArtFacts {
  std::vector<std::uint32_t> colors;  // 0xRRGGBB, largest painted area first, at most 24
  std::uint64_t shapes = 0;           // visible paths with a fill or a stroke; never 0 here
  float width_mm = 0;
  float height_mm = 0;
  bool gradients = false;
  bool text = false;

  // What the renderer needs to draw the same artwork the facts describe: the SVG document
  // (inflated when it came compressed, valid UTF-8) and its size in CSS pixels.
  std::string svg;
  double width_px = 0;
  double height_px = 0;
};

Result<ArtFacts, ReadError> read_svg_art(std::span<const std::uint8_t> bytes);

namespace svg {
struct FontSet;
}

// The bounds a read keeps to; tests lower them to reach them with small inputs.
struct ArtLimits {
  std::size_t max_unpacked_bytes = svg::kMaxUnpackedBytes;
  std::uint64_t max_elements = svg::kMaxElements;
};

// read_svg_art with other limits or fonts (null: the system's fonts).
Result<ArtFacts, ReadError> read_svg_art_with(std::span<const std::uint8_t> bytes,
                                              const ArtLimits& limits, const svg::FontSet* fonts);

// The ranking of (colour, painted area): larger area first, then the smaller colour.
bool art_color_order(const std::pair<std::uint32_t, float>& a,
                     const std::pair<std::uint32_t, float>& b);

}  // namespace skein

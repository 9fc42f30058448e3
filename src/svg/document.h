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

struct Limits {
  std::uint64_t max_elements = 1'000'000;  // in the document and after `use` expansion
  unsigned max_depth = 512;                // nesting of the drawn tree, `use` included
  // Letters that position lists, rotate or textLength place one by one; the rest of the text
  // is laid out in runs.
  std::size_t max_placed_letters = 1'000'000;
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

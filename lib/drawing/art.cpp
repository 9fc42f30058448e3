/*
 * Turns the bytes of an SVG, plain or gzipped, into the facts of ArtFacts. read_svg_art_with
 * inflates if needed, checks the encoding, walks the document, and then fills the facts from the
 * walk's totals. A failed stage ends the read with a damaged error, while a document without
 * shapes is Blank.
 */
#include "drawing/art.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "common/text.h"
#include "svg/document.h"
#include "svg/input.h"

namespace skein {

namespace {

// 96 CSS pixels per inch over 25.4 mm per inch, so 96 px gives 25.4 mm.
constexpr float kPxPerMm = 3.7795277f;
constexpr std::size_t kMaxColors = 24;

// The total order of 32-bit floats: bits as a signed integer, lower 31 bits flipped when negative.
std::int32_t total_order_key(float f) {
  // The flip puts -2 below -1, since negative floats grow in magnitude as their bits rise. NaN
  // gets a fixed place too, so the sort keeps a strict order.
  auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

}  // namespace

bool art_color_order(const std::pair<std::uint32_t, float>& a,
                     const std::pair<std::uint32_t, float>& b) {
  std::int32_t ka = total_order_key(a.second), kb = total_order_key(b.second);
  if (ka != kb) return ka > kb;
  return a.first < b.first;
}

Result<ArtFacts, ReadError> read_svg_art_with(std::span<const std::uint8_t> bytes,
                                              const ArtLimits& limits, const svg::FontSet* fonts) {
  try {
    // Plain text is read where it lies, and copied for drawing only once its tree is gone.
    std::string inflated;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool gzipped = svg::is_gzip(bytes);
    if (gzipped) {
      auto unpacked = svg::unpack_svg(bytes, limits.max_unpacked_bytes);
      if (!unpacked) return fail(ReadError::damaged(std::move(unpacked).error()));
      inflated = std::move(unpacked).value();
      // Taken only after the move into inflated, which must outlive this view.
      text = inflated;
    }
    if (!is_valid_utf8(text))
      return fail(ReadError::damaged("provided data has not an UTF-8 encoding"));
    svg::Limits walk_limits;
    walk_limits.max_elements = limits.max_elements;
    auto walked = svg::walk_svg(text, fonts ? *fonts : svg::system_fonts(), walk_limits);
    if (!walked) return fail(ReadError::damaged(std::move(walked).error()));
    svg::WalkState& state = walked->state;
    if (state.shapes == 0) return fail(ReadError::of(ErrorKind::Blank));

    std::vector<std::pair<std::uint32_t, float>> ranked(state.areas.begin(), state.areas.end());
    // The sort's middle iterator must not pass the end when there are fewer colours than the
    // limit.
    std::size_t keep = std::min(ranked.size(), kMaxColors);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                      ranked.end(), art_color_order);
    ArtFacts facts;
    facts.colors.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i)
      facts.colors.push_back(ranked[i].first);
    facts.shapes = state.shapes;
    facts.gradients = state.gradients;
    facts.text = state.text;
    facts.width_px = walked->width_px;
    facts.height_px = walked->height_px;
    facts.width_mm = static_cast<float>(walked->width_px) / kPxPerMm;
    facts.height_mm = static_cast<float>(walked->height_px) / kPxPerMm;
    // The move leaves text without its bytes when gzipped, so nothing may read text after this.
    // Plain input belongs to the caller and is copied.
    facts.svg = gzipped ? std::move(inflated) : std::string(text);
    return facts;
  } catch (...) {
    // Anything thrown inside, a failed allocation included, becomes an error value here.
    return fail(ReadError::damaged("the SVG reader stopped on this file"));
  }
}

Result<ArtFacts, ReadError> read_svg_art(std::span<const std::uint8_t> bytes) {
  return read_svg_art_with(bytes, ArtLimits{}, nullptr);
}

}  // namespace skein

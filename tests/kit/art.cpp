/*
 * Turns SVG text into artwork facts through the SVG reader, or fills them in directly from a given
 * size.
 */
#include "kit/art.h"

#include <gtest/gtest.h>

#include "kit/svg.h"

namespace skein::test {

Result<ArtFacts, ReadError> read_art(std::string_view doc) {
  auto bytes = as_bytes(doc);
  return read_svg_art(bytes);
}

ArtFacts art_facts(std::string_view doc) {
  auto r = read_art(doc);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().detail);
  // EXPECT_TRUE lets the test run on, so a refusal still needs a value here.
  return r.ok() ? std::move(r).value() : ArtFacts{};
}

ArtFacts art_of(std::string svg, double width_px, double height_px) {
  ArtFacts a;
  a.svg = std::move(svg);
  a.width_px = width_px;
  a.height_px = height_px;
  return a;
}

}  // namespace skein::test

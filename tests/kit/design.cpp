/*
 * Builds designs from plain polylines and generates synthetic ones of a chosen size. The
 * generators only place points and colours; `design_of` then derives the blocks, stitch counts and
 * bounds, so those agree with the points. A polyline's block number is an index into the colour
 * list. The output depends on nothing but the arguments.
 */
#include "kit/design.h"

#include <algorithm>

namespace skein::test {

Design design_of(std::vector<Polyline> lines, std::vector<std::uint32_t> colors) {
  Design d;
  d.format = "test";
  for (std::uint32_t c : colors)
    d.blocks.push_back({c, "", 0, false});
  // Starts from the extremes of float, so the first point replaces all four bounds.
  d.min_x = d.min_y = 3.4028235e38f;
  d.max_x = d.max_y = -3.4028235e38f;
  for (const Polyline& line : lines) {
    for (const Point& p : line.points) {
      d.min_x = std::min(d.min_x, p.x);
      d.min_y = std::min(d.min_y, p.y);
      d.max_x = std::max(d.max_x, p.x);
      d.max_y = std::max(d.max_y, p.y);
      ++d.stitches;
    }
    // A line whose block has no colour still counts in the design's total, but in no block.
    if (line.block < d.blocks.size()) d.blocks[line.block].stitches += line.points.size();
  }
  if (lines.empty()) d.min_x = d.min_y = d.max_x = d.max_y = 0;
  d.polylines = std::move(lines);
  return d;
}

namespace {

constexpr float kFillStitch = 3.0f, kRowSpacing = 0.4f, kFillWidth = 90.0f;
constexpr float kSatinWidth = 5.0f, kSatinStep = 0.4f, kSatinLength = 90.0f, kSatinPitch = 6.0f;

void fill_region(std::vector<Polyline>& out, std::uint64_t block, float x0, float y0,
                 std::size_t stitches) {
  Polyline line{{}, block};
  // Both ends of a row get a stitch: 90 / 3 + 1 = 31 points.
  const std::size_t per_row = static_cast<std::size_t>(kFillWidth / kFillStitch) + 1;
  for (std::size_t i = 0; i < stitches; ++i) {
    const std::size_t row = i / per_row, k = i % per_row;
    // Odd rows run backwards so the thread turns at the edge: point 30 is at x0 + 90 in row 0, and
    // point 31 is at the same x in row 1.
    const std::size_t along = row % 2 == 0 ? k : per_row - 1 - k;
    line.points.push_back({x0 + along * kFillStitch, y0 + row * kRowSpacing});
  }
  if (line.points.size() >= 2) out.push_back(std::move(line));
}

// Satin columns side by side, each its own run: the machine jumps between columns.
void satin_region(std::vector<Polyline>& out, std::uint64_t block, float x0, float y0,
                  std::size_t stitches) {
  // Gives 225 points a column. A column left with a single point is dropped, as one point draws no
  // line, so the total can fall short of `stitches`.
  const std::size_t per_column = static_cast<std::size_t>(kSatinLength / kSatinStep);
  for (std::size_t column = 0, i = 0; i < stitches; ++column) {
    Polyline line{{}, block};
    const float left = x0 + column * kSatinPitch;
    for (std::size_t k = 0; k < per_column && i < stitches; ++k, ++i) {
      float y = y0 + k * kSatinStep;
      line.points.push_back({k % 2 == 0 ? left : left + kSatinWidth, y});
    }
    if (line.points.size() >= 2) out.push_back(std::move(line));
  }
}

}  // namespace

Design fill_and_satin_design(std::size_t stitches, std::size_t colors) {
  static constexpr std::uint32_t kPalette[] = {0xC92A2A, 0x2B8A3E, 0x1971C2, 0xE67700,
                                               0x862E9C, 0x0C8599, 0xA61E4D, 0x1D2B36};
  std::vector<Polyline> lines;
  std::vector<std::uint32_t> block_colors;
  // `colors` must not be 0. The last colour takes the remainder: 1000 stitches in 3 colours become
  // 333, 333 and 334.
  const std::size_t per_color = stitches / colors;
  for (std::size_t c = 0; c < colors; ++c) {
    block_colors.push_back(kPalette[c % 8]);
    // Two regions to a row, so fills stand on the left and satin on the right; colour 3 starts at
    // (180, 100).
    const float x0 = static_cast<float>(c % 2) * 180.0f;
    const float y0 = static_cast<float>(c / 2) * 100.0f;
    const std::size_t n = c + 1 == colors ? stitches - per_color * (colors - 1) : per_color;
    if (c % 2 == 0)
      fill_region(lines, c, x0, y0, n);
    else
      satin_region(lines, c, x0, y0, n);
  }
  return design_of(std::move(lines), std::move(block_colors));
}

Design crossing_design(std::size_t stitches) {
  constexpr float kSide = 8.0f;
  std::uint32_t state = 12345;
  // Steps a 32-bit generator that wraps on overflow. Its top 24 bits fit a float exactly, so the
  // result is at least 0 and below the side.
  const auto along = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f * kSide;
  };
  Polyline run{{}, 0};
  run.points.reserve(stitches);
  for (std::size_t i = 0; i < stitches; ++i) {
    // Left and right sides in turn, then top and bottom, so the stitches cross both ways.
    const bool across = (i / 2) % 2 == 0, far = i % 2 == 1;
    const float edge = far ? kSide : 0.0f, t = along();
    run.points.push_back(across ? Point{edge, t} : Point{t, edge});
  }
  return design_of({std::move(run)}, {0x1971C2});
}

}  // namespace skein::test

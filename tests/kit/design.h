#pragma once
// Drawable designs made by hand, for drawing tests and benchmarks.

#include <cstdint>
#include <vector>

#include "drawing/design.h"

namespace skein::test {

// A design of these polylines, one block per colour, its bounds taken from every point.
Design design_of(std::vector<Polyline> lines, std::vector<std::uint32_t> colors);

// A design as digitisers make them: in each colour either a fill (rows of 3 mm stitches
// 0.4 mm apart) or satin columns (zigzags 0.4 mm apart across a 5 mm column), one region per
// colour in a grid; about `stitches` stitches in all.
Design fill_and_satin_design(std::size_t stitches, std::size_t colors);

// One run of stitches that all cross one 8 mm square, each from a point on one side of the
// square to a point on the opposite side: the worst shape for a stroker whose time grows with
// the path's self-crossings. The points are the same for the same count.
Design crossing_design(std::size_t stitches);

}  // namespace skein::test

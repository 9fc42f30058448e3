#pragma once
// cairo's picture of a design: every polyline stroked whole, in list order, in the style and at
// the scale and offset of draw_design. The drawing's own raster is compared with it, and
// measured against it.

#include <cstdint>

#include "drawing/design.h"
#include "drawing/draw.h"

namespace skein::test {

// shift_x moves every point right by that many pixels, to show that a misplaced picture is
// told apart.
RgbaPicture cairo_picture(const Design& design, std::uint32_t side, double shift_x = 0);

}  // namespace skein::test

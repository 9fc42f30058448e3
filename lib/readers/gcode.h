#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Reads the whole text from where the cursor stands: straight-line moves become stitches,
// M0/M1 colour changes, M2/M30 ends, and "Thread #rrggbb" comments threads.
Result<void> read_gcode(ByteCursor& in, StitchPattern& out);

}  // namespace skein

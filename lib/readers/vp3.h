/*
 * Turns VP3 colour blocks into threads and stitches, reading from the cursor's position.
 */
#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

Result<void> read_vp3(ByteCursor& in, StitchPattern& out);

}  // namespace skein

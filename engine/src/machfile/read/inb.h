#pragma once

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

// Sets its own start (8192); never fails: an unknown control ends the stitches.
Result<void> read_inb(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Sets its own start (8192); never fails: an unknown control ends the stitches.
Result<void> read_inb(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

// Sets its own start (256): 2-byte stitches with 0x80 escapes for jumps and needles.
Result<void> read_bro(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Sets its own start (256): 2-byte stitches with 0x80 escapes for jumps and needles.
Result<void> read_bro(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Moves 286 bytes on from where the cursor stands, then reads 9-byte stitch records. Adds no
// end command.
Result<void> read_spx(ByteCursor& in, StitchPattern& out);

}  // namespace skein

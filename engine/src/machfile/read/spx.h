#pragma once

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

// Moves 286 bytes on from where the cursor stands, then reads 9-byte stitch records. Adds no
// end command.
Result<void> read_spx(ByteCursor& in, StitchPattern& out);

}  // namespace skein

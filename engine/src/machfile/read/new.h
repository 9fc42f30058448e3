#pragma once

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

// Reads 3-byte records from where the cursor stands (past the 2-byte header). Never fails.
Result<void> read_new_stitches(ByteCursor& in, StitchPattern& out);

}  // namespace skein

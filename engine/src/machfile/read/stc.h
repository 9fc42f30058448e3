#pragma once

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

// Reads 3-byte records from where the cursor stands (past the 40-byte header). Never fails.
Result<void> read_stc_stitches(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include <vector>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

// Succeeds with true when the bytes were this format.
Result<bool> read_u01_stitches(ByteCursor& in, StitchPattern& out, bool dat_mode);
Result<void> read_dat(ByteCursor& in, StitchPattern& out);

}  // namespace skein

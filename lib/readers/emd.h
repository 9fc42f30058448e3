#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Sets its own start (48); never fails: an unknown escape ends the stitches.
Result<void> read_emd(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Sets its own start (512); never fails: an unknown code ends the stitches.
Result<void> read_ksm(ByteCursor& in, StitchPattern& out);

}  // namespace skein

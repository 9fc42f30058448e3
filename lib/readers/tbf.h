#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Sets its own positions: the name at 131, the needle order at 266, threads from 526 and
// stitches from 1536.
Result<void> read_tbf(ByteCursor& in, StitchPattern& out);

}  // namespace skein

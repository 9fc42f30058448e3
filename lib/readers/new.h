#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Steps over the 2-byte header, then reads 3-byte records. Fails only on a file shorter than
// its header.
Result<void> read_new(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

// Sets its own start (213): a stitch count, then absolute 8-byte records.
Result<void> read_max(ByteCursor& in, StitchPattern& out);

}  // namespace skein

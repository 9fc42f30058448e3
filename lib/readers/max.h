#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Sets its own start (213): a stitch count, then absolute 8-byte records.
Result<void> read_max(ByteCursor& in, StitchPattern& out);

}  // namespace skein

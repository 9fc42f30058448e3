#pragma once

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

// Never fails: a record cut short ends the stitches.
Result<void> read_mit(ByteCursor& in, StitchPattern& out);

}  // namespace skein

#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Never fails: a record cut short ends the stitches.
Result<void> read_mit(ByteCursor& in, StitchPattern& out);

}  // namespace skein

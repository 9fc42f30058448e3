#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Both read records from the cursor's position to the first unknown control; they never fail.
Result<void> read_10o(ByteCursor& in, StitchPattern& out);
Result<void> read_100(ByteCursor& in, StitchPattern& out);

}  // namespace skein

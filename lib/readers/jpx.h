#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"
#include "readers/read_options.h"

namespace skein {

// The file's colour entries are never real colours: the options say whether a file that has
// them is refused or drawn in substitute colours.
Result<void> read_jpx(ByteCursor& in, StitchPattern& out, const ReadOptions& options);

}  // namespace skein

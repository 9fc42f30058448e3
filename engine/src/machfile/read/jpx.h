#pragma once

#include "engine/src/machfile/read/read_options.h"
#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

// The file's colour entries are never real colours: the options say whether a file that has
// them is refused or drawn in substitute colours.
Result<void> read_jpx(ByteCursor& in, StitchPattern& out, const ReadOptions& options);

}  // namespace skein

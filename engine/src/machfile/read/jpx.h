#pragma once

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

// The file's colour entries are never real colours. With `random_colors_allowed` the reader
// makes no threads, so the design is drawn in substitute colours; without it, a file that has
// colour entries is refused.
Result<void> read_jpx(ByteCursor& in, StitchPattern& out, bool random_colors_allowed);

}  // namespace skein

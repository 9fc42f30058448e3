#pragma once

#include <vector>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

Result<void> read_jpx(ByteCursor& in, StitchPattern& out, bool random_colors_allowed);

}  // namespace skein

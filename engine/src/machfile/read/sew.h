#pragma once

#include <vector>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

Result<void> read_sew(ByteCursor& in, StitchPattern& out);

}  // namespace skein

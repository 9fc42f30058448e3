/*
 * Declares the reader that the routing table calls directly for zxy.
 */
#pragma once

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

Result<void> read_zxy(ByteCursor& in, StitchPattern& out);

}  // namespace skein

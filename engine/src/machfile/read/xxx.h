/*
 * Declares the reader that the routing table calls directly for xxx.
 */
#pragma once

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

Result<void> read_xxx(ByteCursor& in, StitchPattern& out);

}  // namespace skein

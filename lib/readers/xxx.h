/*
 * Reads XXX stitches, then the colours behind them, setting its own positions.
 */
#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

Result<void> read_xxx(ByteCursor& in, StitchPattern& out);

}  // namespace skein

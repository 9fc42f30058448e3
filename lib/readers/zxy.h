/*
 * Reads ZXY stitch records from where the header length points, setting its own positions.
 */
#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

Result<void> read_zxy(ByteCursor& in, StitchPattern& out);

}  // namespace skein

/*
 * Declares the header reader and the stitch decoders that the routing table combines, several of
 * them shared between extensions.
 */
#pragma once

#include <vector>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

Result<void> read_dst_header(ByteCursor& in, StitchPattern& out);
// Serves dst after a header, exy from byte 256 and tap from byte 0.
Result<void> read_dst_stitches(ByteCursor& in, StitchPattern& out);
Result<void> read_fxy_stitches(ByteCursor& in, StitchPattern& out);
Result<void> read_dsb_stitches(ByteCursor& in, StitchPattern& out);
Result<void> read_exp_stitches(ByteCursor& in, StitchPattern& out);

}  // namespace skein

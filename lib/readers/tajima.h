#pragma once
// The Tajima family (the 512-byte DST text header and three 3-byte record layouts) and the
// 2-byte EXP records.

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// Adds the header's TC lines as threads; leaves the cursor 512 bytes on (or at the end).
Result<void> read_dst_header(ByteCursor& in, StitchPattern& out);

// The record decoders read until their data ends or a byte they don't take, then append an
// end: they cannot fail. The DST decoder also puts trims in front of long runs of jumps.
void read_dst_stitches(ByteCursor& in, StitchPattern& out);
void read_fxy_stitches(ByteCursor& in, StitchPattern& out);
void read_dsb_stitches(ByteCursor& in, StitchPattern& out);
void read_exp_stitches(ByteCursor& in, StitchPattern& out);

// STX: a header whose third word gives where the EXP records start.
Result<void> read_stx(ByteCursor& in, StitchPattern& out);

}  // namespace skein

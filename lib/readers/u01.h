#pragma once

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

enum class U01Mode { U01, Dat };

// 3-byte records [control, dy, dx] from the cursor's position. Succeeds with true when the
// bytes were this format; in DAT mode a control byte without bit 7 answers false at once and
// leaves the records decoded so far in the pattern, without an end.
Result<bool> read_u01_stitches(ByteCursor& in, StitchPattern& out, U01Mode mode);

// Steps over the 256-byte header, then reads the records.
Result<void> read_u01(ByteCursor& in, StitchPattern& out);

// Tries the U01-like variant from 0 and, when the file turns out not to be one, reads the
// second variant from 256 onto what the first attempt left.
Result<void> read_dat(ByteCursor& in, StitchPattern& out);

}  // namespace skein

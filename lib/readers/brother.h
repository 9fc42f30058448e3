#pragma once
// The Brother family: PES (a header, perhaps with threads, in front of a PEC block), bare PEC
// blocks, and the PHB and PHC containers around a PEC stitch list.

#include <span>
#include <vector>

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// 65 rows; a PEC colour byte b selects row b mod 65.
std::span<const PaletteEntry> brother_palette();

// A PES whose PEC offset leads into its own header has no PEC block and is read from its stitch
// segments instead.
Result<void> read_pes(ByteCursor& in, StitchPattern& out);
Result<void> read_phb(ByteCursor& in, StitchPattern& out);
Result<void> read_phc(ByteCursor& in, StitchPattern& out);

// The header of PES versions 5 to 10, from just after the PEC offset; appends the threads it
// lists (none when the header has no thread list).
Result<void> read_pes_header_v5(ByteCursor& in, std::vector<PatternThread>& pes_threads,
                                int version);

// A PEC block from its first byte; `pes_threads` (may be null) are the threads a PES header
// listed, which take precedence over the block's palette colours.
Result<void> read_pec(ByteCursor& in, StitchPattern& out,
                      const std::vector<PatternThread>* pes_threads);

// A bare PEC file: its 8-byte "#PEC0001" label, then the block.
Result<void> read_pec_file(ByteCursor& in, StitchPattern& out);

// Decodes PEC stitch records until the end code or the end of the data, then appends an end.
void read_pec_stitches(ByteCursor& in, StitchPattern& out);

// A colour change to a thread equal to the one before becomes a stop, and the repeated thread
// leaves the list.
void duplicate_colors_as_stops(StitchPattern& out);

// Colours equal in their low 24 bits and the four texts equal, an absent text equal only to an
// absent one.
bool same_thread(const PatternThread& a, const PatternThread& b);

}  // namespace skein

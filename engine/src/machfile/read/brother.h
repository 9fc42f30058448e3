/*
 * Declares the pes, phb and phc readers, and the two steps that pec_file runs in order.
 */
#pragma once

#include <vector>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

Result<void> read_pes(ByteCursor& in, StitchPattern& out);
Result<void> read_phb(ByteCursor& in, StitchPattern& out);
Result<void> read_phc(ByteCursor& in, StitchPattern& out);
// pes_threads may be null: pec_file passes nullptr.
Result<void> read_pec(ByteCursor& in, StitchPattern& out,
                      const std::vector<PatternThread>* pes_threads);
void duplicate_colors_as_stops(StitchPattern& out);

}  // namespace skein

/*
 * Unpacks a HUS design into palette threads, stitches and an end.
 */
#pragma once

#include <span>

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

std::span<const PaletteEntry> hus_palette();

Result<void> read_hus(ByteCursor& in, StitchPattern& out);

}  // namespace skein

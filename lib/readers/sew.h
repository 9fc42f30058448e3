/*
 * Lets callers read a SEW design and look up its palette.
 */
#pragma once

#include <span>

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

std::span<const PaletteEntry> sew_palette();

Result<void> read_sew(ByteCursor& in, StitchPattern& out);

}  // namespace skein

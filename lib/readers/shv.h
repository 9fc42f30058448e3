/*
 * Lets callers read an SHV design and look up its palette.
 */
#pragma once

#include <span>

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

std::span<const PaletteEntry> shv_palette();

Result<void> read_shv(ByteCursor& in, StitchPattern& out);

}  // namespace skein

/*
 * Reads JEF embroidery files into a pattern and exposes their thread palette.
 */
#pragma once

#include <span>

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

std::span<const PaletteEntry> jef_palette();

Result<void> read_jef(ByteCursor& in, StitchPattern& out);

}  // namespace skein

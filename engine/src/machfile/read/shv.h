/*
 * Declares the shv reader and a palette returned as a non-owning view.
 */
#pragma once

#include <span>

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

std::span<const PaletteEntry> shv_palette();

Result<void> read_shv(ByteCursor& in, StitchPattern& out);

}  // namespace skein

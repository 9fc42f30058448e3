/*
 * Declares the hus reader and a palette returned as a non-owning view.
 */
#pragma once

#include <span>

#include "engine/src/pattern/cursor.h"
#include "engine/src/pattern/pattern.h"

namespace skein {

std::span<const PaletteEntry> hus_palette();

Result<void> read_hus(ByteCursor& in, StitchPattern& out);

}  // namespace skein

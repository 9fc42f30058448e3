#pragma once

#include <span>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

std::span<const PaletteEntry> sew_palette();

Result<void> read_sew(ByteCursor& in, StitchPattern& out);

}  // namespace skein

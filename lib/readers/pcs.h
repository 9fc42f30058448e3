#pragma once

#include <cstdint>
#include <span>

#include "pattern/cursor.h"
#include "pattern/pattern.h"

namespace skein {

// pcd, pcq and pcs: RGB thread records, then 9-byte records with little-endian coordinates.
Result<void> read_pcs(ByteCursor& in, StitchPattern& out);
// pcm: indices into a fixed 16-colour palette, then 9-byte records with big-endian coordinates.
Result<void> read_pcm(ByteCursor& in, StitchPattern& out);

// The 16 colours a PCM palette index stands for.
std::span<const std::uint32_t, 16> pcm_palette();

}  // namespace skein

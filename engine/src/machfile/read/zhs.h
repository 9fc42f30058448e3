/*
 * Declares the reader that the routing table calls directly for zhs.
 */
#pragma once

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

Result<void> read_zhs(ByteCursor& in, StitchPattern& out);

}  // namespace skein

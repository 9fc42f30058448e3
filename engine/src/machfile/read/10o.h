/*
 * Declares the two readers that the routing table names for 10o and 100.
 */
#pragma once

#include <vector>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

Result<void> read_10o(ByteCursor& in, StitchPattern& out);
Result<void> read_100(ByteCursor& in, StitchPattern& out);

}  // namespace skein

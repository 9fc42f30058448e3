/*
 * Hands back not_read_yet() without touching the cursor or pattern.
 */
#include "engine/src/machfile/read/spx.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_spx(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

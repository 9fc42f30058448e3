/*
 * Hands back not_read_yet() without touching the cursor or pattern.
 */
#include "engine/src/machfile/read/vp3.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_vp3(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

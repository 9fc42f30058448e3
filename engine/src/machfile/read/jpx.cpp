/*
 * Hands back not_read_yet() whatever the cursor, pattern or flag holds.
 */
#include "engine/src/machfile/read/jpx.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_jpx(ByteCursor&, StitchPattern&, bool) {
  return not_read_yet();
}

}  // namespace skein

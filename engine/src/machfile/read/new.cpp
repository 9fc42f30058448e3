/*
 * Hands back not_read_yet(), leaving the cursor where new_file put it.
 */
#include "engine/src/machfile/read/new.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_new_stitches(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

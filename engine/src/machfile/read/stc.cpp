/*
 * Hands back not_read_yet(), leaving the cursor where stc_file put it.
 */
#include "engine/src/machfile/read/stc.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_stc_stitches(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

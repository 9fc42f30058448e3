/*
 * Both functions hand back not_read_yet(), which converts to Result<bool> as well as Result<void>.
 */
#include "engine/src/machfile/read/u01.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<bool> read_u01_stitches(ByteCursor&, StitchPattern&, bool) {
  return not_read_yet();
}
Result<void> read_dat(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

/*
 * Defines read_sew, which hands back not_read_yet() and ignores its arguments.
 */
#include "engine/src/machfile/read/sew.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_sew(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

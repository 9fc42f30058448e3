/*
 * Defines read_shv, which hands back not_read_yet() and ignores its arguments.
 */
#include "engine/src/machfile/read/shv.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_shv(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

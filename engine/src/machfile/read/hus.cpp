/*
 * Defines read_hus, which hands back not_read_yet() and ignores its arguments.
 */
#include "engine/src/machfile/read/hus.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_hus(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

/*
 * Both readers hand back not_read_yet() and leave cursor and pattern untouched.
 */
#include "engine/src/machfile/read/10o.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_10o(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_100(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

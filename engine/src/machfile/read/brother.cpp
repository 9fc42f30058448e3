/*
 * The four readers hand back not_read_yet() and ignore their arguments, read_pec's thread list
 * included; duplicate_colors_as_stops has an empty body.
 */
#include "engine/src/machfile/read/brother.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_pes(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_phb(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_phc(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_pec(ByteCursor&, StitchPattern&, const std::vector<PatternThread>*) {
  return not_read_yet();
}
void duplicate_colors_as_stops(StitchPattern&) {}

}  // namespace skein

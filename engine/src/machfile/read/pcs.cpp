/*
 * Both readers hand back not_read_yet(); read_pcs serves pcd, pcq and pcs alike.
 */
#include "engine/src/machfile/read/pcs.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_pcs(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_pcm(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

/*
 * Header and stitch functions alike hand back not_read_yet() and leave cursor and pattern
 * untouched; the dst, dsb and dsz routes call read_dst_header before their stitch function.
 */
#include "engine/src/machfile/read/tajima.h"

#include "engine/src/machfile/dispatch.h"

namespace skein {

Result<void> read_dst_header(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_dst_stitches(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_fxy_stitches(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_dsb_stitches(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}
Result<void> read_exp_stitches(ByteCursor&, StitchPattern&) {
  return not_read_yet();
}

}  // namespace skein

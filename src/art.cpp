/*
 * Answers each read with a "damaged" error, whatever the bytes hold.
 */
#include "src/art.h"

namespace skein {

Result<ArtFacts, ReadError> read_svg_art(std::span<const std::uint8_t>) {
  return fail(ReadError::damaged("FALLBACK: a format this build doesn't read yet"));
}

}  // namespace skein

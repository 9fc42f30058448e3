#pragma once
// Writes JEF files for tests and benchmarks.

#include <cstdint>
#include <vector>

#include "kit/bytes.h"

namespace skein::test {

class JefStitches {
 public:
  JefStitches& stitch(int dx, int dy);  // in file units, y up as the file stores it negated
  JefStitches& jump(int dx, int dy);
  JefStitches& color_change();
  JefStitches& end();
  JefStitches& raw(std::initializer_list<std::uint8_t> bytes);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A header with the colour indices, the stitch data straight after it.
std::vector<std::uint8_t> jef_file(const std::vector<std::uint32_t>& color_indices,
                                   const JefStitches& stitches);

// Rows of fill stitches 0.4 mm apart with a little wobble, as a digitiser's fill comes out, in
// a few colours: compresses as real designs do, neither trivially nor not at all. The same seed
// gives the same file.
std::vector<std::uint8_t> jef_fill_design(int stitches, unsigned seed);

}  // namespace skein::test

/*
 * Measures how far two RGBA pictures differ, judges that against fixed limits and puts it into
 * words.
 */
#include "kit/picture_difference.h"

#include <algorithm>
#include <cstdlib>

namespace skein::test {

namespace {

constexpr int kPixelTolerance = 40;
constexpr double kMeanTolerance = 5.1;

}  // namespace

// `b` must have at least as many pixels as `a`, whose size drives the loop.
Difference difference(const RgbaPicture& a, const RgbaPicture& b) {
  Difference d;
  double sum = 0, alpha = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    // Pixels fully transparent in both are skipped, so empty background cannot dilute the mean.
    if (a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0) continue;
    ++d.drawn;
    // Signed, so gains and losses cancel; positive means `a` is more opaque.
    alpha += int{a.pixels[i + 3]} - int{b.pixels[i + 3]};
    for (int c = 0; c < 4; ++c) {
      const int e = std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]});
      d.largest = std::max(d.largest, e);
      sum += e;
    }
  }
  d.mean = d.drawn ? sum / (4.0 * d.drawn) : 0;
  d.lean = d.drawn ? alpha / d.drawn : 0;
  return d;
}

bool alike(const Difference& d) {
  return d.largest <= kPixelTolerance && d.mean <= kMeanTolerance;
}

std::string describe(const Difference& d) {
  return "largest " + std::to_string(d.largest) + ", mean " + std::to_string(d.mean) +
         ", alpha leaning by " + std::to_string(d.lean) + " over " + std::to_string(d.drawn) +
         " pixels";
}

}  // namespace skein::test

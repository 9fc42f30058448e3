#pragma once
// How far apart two pictures of one size are, and whether the eye could tell them apart.

#include <cstddef>
#include <string>

#include "drawing/draw.h"

namespace skein::test {

struct Difference {
  int largest = 0;  // over every channel of every pixel
  double mean = 0;  // over the channels of pixels drawn in either picture
  double lean = 0;  // the mean of the first picture's alpha less the second's
  std::size_t drawn = 0;
};

Difference difference(const RgbaPicture& a, const RgbaPicture& b);

// Tolerance, per colour channel of a premultiplied pixel, out of 255. Two rasterisers estimate
// an edge pixel's coverage differently (cairo on 15 sample rows with exact spans, ours on an
// 8 × 8 grid of samples), so single edge pixels differ by up to about 1/8 of full strength; 40
// (1/6) at one anti-aliased edge pixel is below what the eye tells apart, while a picture
// shifted by half a pixel differs by 120 or more. The mean over the drawn pixels must stay
// within 2%, so the edges can't all lean one way.
bool alike(const Difference& d);

std::string describe(const Difference& d);

}  // namespace skein::test

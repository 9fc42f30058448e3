#pragma once
// One opaque colour composited over a row of premultiplied RGBA pixels through each pixel's
// coverage: which of its kSamples × kSamples sample points a shape covers, as one byte per
// sample row (bit i for sample column i), or how many of them. The colour is R, G, B and 255;
// the result is rounded as cairo's image surfaces round it.

#include <cstdint>

namespace skein {

// Sample points per pixel along each axis: 64 samples give coverage within about 1/16 of the
// exact area along a straight edge, and one sample row of a pixel fits one byte.
inline constexpr int kSamples = 8;

// Composites one pixel through its coverage, `count` samples of 64.
void blend_pixel(std::uint8_t* p, int count, const std::uint32_t color[4]);

// Composites pixels from to to - 1 of one picture row through the set bits of their eight
// sample rows, `side` bytes apart. Blocks of pixels may go on past `to` within the row: those
// pixels must be covered by nothing or be painted over afterwards.
void blend_bits(const std::uint8_t* sample_rows, std::uint8_t* out, const std::uint32_t color[4],
                int from, int to, int side);

// Composites pixels from to to - 1 of one picture row through their coverage counts, counts[0]
// for pixel `from`; the counts go on as zeros past `to` for at least 15 more pixels.
void blend_counts(const std::uint8_t* counts, std::uint8_t* out, const std::uint32_t color[4],
                  int from, int to, int side);

// Composites pixels from to to - 1 of one picture row with the same coverage, `count` samples
// of 64.
void blend_evenly(std::uint8_t* out, int from, int to, int count, const std::uint32_t color[4]);

}  // namespace skein

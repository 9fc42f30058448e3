/*
 * Resizes a picture with a Lanczos filter, one axis at a time. The entry point checks the sizes
 * and picks the sample type and channel count; for each axis a table of source positions and
 * weights is then worked out once and shared by all lines. The first pass writes a float picture,
 * which the second reads and turns into the final samples. Running out of memory at any step gives
 * no picture.
 */
#include "src/listed/images/resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace skein {
namespace {

constexpr double kSupport = 3.0;

// The limit at 0 is 1; the division alone would give NaN there.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Falls below zero between 1 and 2 from the centre, so a weighted sum can leave the range of the
// samples.
double lanczos3(double x) {
  return std::abs(x) < kSupport ? sinc(x) * sinc(x / kSupport) : 0.0;
}

// The source taps of every output position along one axis: a first index and normalised
// weights, all output positions' weights in one array.
struct Taps {
  // Source index of the first tap, counted in positions, not samples.
  std::vector<std::uint32_t> first;
  // Smaller near the edges, where part of the filter falls outside the picture.
  std::vector<std::uint32_t> count;
  // Where this position's weights start in the shared array.
  std::vector<std::size_t> at;
  std::vector<float> weights;
};

// Works out the taps for scaling `from` positions to `to`; both must be above 0. From 100 to 50,
// the ratio is 2 and the support 6, so output 10 is centred at 21 and takes the 12 source
// positions 15 to 26.
Taps make_taps(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  const double ratio = static_cast<double>(from) / to;
  // Shrinking widens the filter by the ratio, so that no source position is skipped; enlarging
  // keeps it at its own width.
  const double scale = std::max(ratio, 1.0);
  const double support = kSupport * scale;
  taps.first.resize(to);
  taps.count.resize(to);
  taps.at.resize(to);
  // Rounding both ends outwards adds less than 2 to the width, so this is room enough for the
  // weights.
  taps.weights.reserve(static_cast<std::size_t>(to * (2 * support + 2)));
  for (std::uint32_t i = 0; i < to; ++i) {
    // Centres are measured from the picture's edge, with each position's middle at its index plus
    // a half.
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    // Cuts the range to the picture but keeps at least one tap. From 4 to 2, output 0 would span
    // -5 to 7 and is left with 0 to 4, the end not included.
    const std::int64_t start = std::clamp<std::int64_t>(lo, 0, from - 1);
    const std::int64_t end = std::clamp<std::int64_t>(hi, start + 1, from);
    taps.first[i] = static_cast<std::uint32_t>(start);
    taps.at[i] = taps.weights.size();
    double sum = 0;
    for (std::int64_t s = start; s < end; ++s)
      sum += lanczos3((s + 0.5 - centre) / scale);
    for (std::int64_t s = start; s < end; ++s) {
      double w = lanczos3((s + 0.5 - centre) / scale);
      // Dividing by the sum makes the weights add up to 1, so a flat colour stays flat even where
      // taps were cut off. A sum of 0 leaves the first tap the whole weight.
      taps.weights.push_back(static_cast<float>(sum != 0 ? w / sum : (s == start ? 1.0 : 0.0)));
    }
    taps.count[i] = static_cast<std::uint32_t>(end - start);
  }
  return taps;
}

// One pass of the filter along one axis. A picture is seen as `lines` lines of `length`
// positions; `pos_step` and `line_step` are the distances (in samples) between neighbouring
// positions and lines, so the same pass runs across rows or down columns.
// The channel count is a template argument so that the sums over channels are unrolled.
template <std::size_t channels, class In, class Out, class Store>
void filter_pass(const In* in, std::size_t in_pos_step, std::size_t in_line_step, Out* out,
                 std::size_t out_pos_step, std::size_t out_line_step, std::size_t lines,
                 const Taps& taps, Store store) {
  const std::size_t length = taps.first.size();
  std::array<float, channels> acc;
  for (std::size_t line = 0; line < lines; ++line) {
    const In* src = in + line * in_line_step;
    Out* dst = out + line * out_line_step;
    for (std::size_t i = 0; i < length; ++i) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const float* w = taps.weights.data() + taps.at[i];
      // The weights follow each other in memory, while the source moves on by a whole step per
      // tap: one pixel across, one row down.
      const In* p = src + taps.first[i] * in_pos_step;
      for (std::uint32_t t = 0; t < taps.count[i]; ++t, p += in_pos_step)
        for (std::size_t c = 0; c < channels; ++c)
          acc[c] += w[t] * static_cast<float>(p[c]);
      Out* o = dst + i * out_pos_step;
      for (std::size_t c = 0; c < channels; ++c)
        o[c] = store(acc[c]);
    }
  }
}

// Sample must match the layout's sample size and `ch` its channel count, since both buffers are
// read as plain arrays of it.
template <class Sample, std::size_t ch>
void resample(const DecodedImage& in, DecodedImage& out) {
  const float top = static_cast<float>(std::numeric_limits<Sample>::max());
  const Taps across = make_taps(in.width, out.width);
  const Taps down = make_taps(in.height, out.height);
  const auto* src = reinterpret_cast<const Sample*>(in.pixels.data());
  auto* dst = reinterpret_cast<Sample*>(out.pixels.data());
  // Values between the passes stay unrounded and may lie outside the sample range; only the second
  // pass rounds and limits them.
  auto keep = [](float v) { return v; };
  // For 8-bit samples, 260.3 becomes 255 and -4.2 becomes 0; a plain cast couldn't hold either.
  auto clamp = [top](float v) { return static_cast<Sample>(std::clamp(std::round(v), 0.0f, top)); };

  // The pass order that keeps the float picture between the passes smaller: across first
  // leaves out.width × in.height, down first in.width × out.height.
  const std::size_t in_w = in.width, in_h = in.height, out_w = out.width, out_h = out.height;
  // From 1000 × 500 to 100 × 400, across first keeps 50,000 pixels and down first 400,000, so
  // across runs first.
  if (out_w * in_h <= in_w * out_h) {
    std::vector<float> middle(out_w * in_h * ch);
    filter_pass<ch>(src, ch, in_w * ch, middle.data(), ch, out_w * ch, in_h, across, keep);
    filter_pass<ch>(middle.data(), out_w * ch, ch, dst, out_w * ch, ch, out_w, down, clamp);
  } else {
    std::vector<float> middle(in_w * out_h * ch);
    filter_pass<ch>(src, in_w * ch, ch, middle.data(), in_w * ch, ch, in_w, down, keep);
    filter_pass<ch>(middle.data(), ch, in_w * ch, dst, ch, out_w * ch, out_h, across, clamp);
  }
}

}  // namespace

std::optional<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                            std::uint32_t height) {
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return std::nullopt;
  auto size = image_bytes(width, height, image.layout);
  auto have = image_bytes(image.width, image.height, image.layout);
  // The passes index by width and height alone, so a buffer of another length must be refused
  // here.
  if (!size || !have || *have != image.pixels.size()) return std::nullopt;
  try {
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.layout = image.layout;
    out.pixels.resize(*size);
    const bool deep = layout_sample_bytes(image.layout) == 2;
    switch (layout_channels(image.layout)) {
      case 1:
        deep ? resample<std::uint16_t, 1>(image, out) : resample<std::uint8_t, 1>(image, out);
        break;
      case 2:
        deep ? resample<std::uint16_t, 2>(image, out) : resample<std::uint8_t, 2>(image, out);
        break;
      case 3:
        deep ? resample<std::uint16_t, 3>(image, out) : resample<std::uint8_t, 3>(image, out);
        break;
      default:
        deep ? resample<std::uint16_t, 4>(image, out) : resample<std::uint8_t, 4>(image, out);
        break;
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace skein

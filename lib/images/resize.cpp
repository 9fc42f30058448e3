/*
 * Shrinks or enlarges a picture with a Lanczos filter, split into a pass along rows and a pass
 * down columns. make works out which source positions feed each output position on both axes.
 * add_row then resamples one source row to the output width in line_ and adds it, weighted, to the
 * output rows it reaches in sums_, with the weights gathered in totals_. finish divides the sums
 * by those totals and rounds them to samples, so it needs the full count of source rows first.
 * resize_lanczos3 drives the same steps over a picture held whole.
 */
#include "images/resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace skein {
namespace {

constexpr double kSupport = 3.0;
// Weights are kept when an axis has at most this many taps; a picture thousands of times
// larger than its fitted size computes them as it goes instead.
constexpr std::uint64_t kStoredTaps = std::uint64_t{1} << 22;
// Steps of the kernel table per unit of distance; between steps it is linear, which is well
// within a float's precision of the kernel itself.
constexpr int kTableSteps = 1 << 14;

double sinc(double x) {
  // The limit at zero is 1; computing it would divide zero by zero.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  return std::abs(x) < kSupport ? sinc(x) * sinc(x / kSupport) : 0.0;
}

const std::vector<double>& kernel_table() {
  // Built on first use and shared by later calls; the language makes this initialisation
  // thread-safe.
  static const std::vector<double> table = [] {
    // The table has 3 * 16384 + 2 = 49154 entries. A distance below 3 gives an index of at most
    // 49151, so reading the entry after it stays inside.
    std::vector<double> t(static_cast<std::size_t>(kSupport * kTableSteps) + 2);
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i] = lanczos3(static_cast<double>(i) / kTableSteps);
    return t;
  }();
  return table;
}

double lanczos3_from_table(double x) {
  x = std::abs(x);
  if (x >= kSupport) return 0.0;
  const std::vector<double>& table = kernel_table();
  const double at = x * kTableSteps;
  const auto i = static_cast<std::size_t>(at);
  const double frac = at - static_cast<double>(i);
  return table[i] + (table[i + 1] - table[i]) * frac;
}

// Finds the range of source positions under the filter for each output position, then stores the
// weights if there are few enough. Both sizes must be above zero: `to` is a divisor and from - 1
// would wrap.
LanczosRows::Axis make_axis(std::uint32_t from, std::uint32_t to) {
  LanczosRows::Axis axis;
  axis.from = from;
  axis.ratio = static_cast<double>(from) / to;
  axis.scale = std::max(axis.ratio, 1.0);
  const double support = kSupport * axis.scale;
  axis.first.resize(to);
  axis.end.resize(to);
  std::uint64_t taps = 0;
  for (std::uint32_t i = 0; i < to; ++i) {
    // Positions are measured at pixel centres. Going from 100 to 10, the ratio is 10 and the
    // support 30, so output 5 is centred on 55 and takes sources 25 to 84.
    const double centre = (i + 0.5) * axis.ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    // Taps beyond the picture's edges are cut off, and at least one is kept. Dividing by the sum
    // of the weights makes up for those lost.
    const std::int64_t start = std::clamp<std::int64_t>(lo, 0, from - 1);
    const std::int64_t end = std::clamp<std::int64_t>(hi, start + 1, from);
    axis.first[i] = static_cast<std::uint32_t>(start);
    axis.end[i] = static_cast<std::uint32_t>(end);
    taps += static_cast<std::uint64_t>(end - start);
  }
  // Leaving weights empty is the sign, read by weight and across, that weights must be computed on
  // the fly.
  if (taps > kStoredTaps) return axis;

  // Normalised, so that the weights of each output position sum to one.
  axis.at.resize(to);
  axis.weights.reserve(static_cast<std::size_t>(taps));
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * axis.ratio;
    axis.at[i] = axis.weights.size();
    double sum = 0;
    for (std::uint32_t s = axis.first[i]; s < axis.end[i]; ++s)
      sum += lanczos3((s + 0.5 - centre) / axis.scale);
    for (std::uint32_t s = axis.first[i]; s < axis.end[i]; ++s) {
      const double w = lanczos3((s + 0.5 - centre) / axis.scale);
      // If the weights cancel out to zero, the first tap takes the whole weight, so that they
      // still sum to one.
      axis.weights.push_back(
          static_cast<float>(sum != 0 ? w / sum : (s == axis.first[i] ? 1.0 : 0.0)));
    }
  }
  return axis;
}

template <class Sample>
void store(const std::vector<double>& sums, const std::vector<double>& totals,
           std::size_t row_samples, DecodedImage& out) {
  const double top = static_cast<double>(std::numeric_limits<Sample>::max());
  auto* dst = reinterpret_cast<Sample*>(out.pixels.data());
  for (std::size_t y = 0; y < totals.size(); ++y) {
    const double total = totals[y];
    for (std::size_t i = 0; i < row_samples; ++i) {
      const double v = total != 0 ? sums[y * row_samples + i] / total : 0.0;
      // The filter has negative lobes, so a result can overshoot the sample range near sharp
      // edges. With 8-bit samples, 260.3 becomes 255 and -4.2 becomes 0; converting them unclamped
      // would be undefined.
      dst[y * row_samples + i] = static_cast<Sample>(std::clamp(std::round(v), 0.0, top));
    }
  }
}

}  // namespace

// The source must lie within the output position's taps. Stored weights are already normalised
// while computed ones are raw kernel values, so callers that mix in either kind must divide by the
// total they used.
double LanczosRows::Axis::weight(std::uint32_t out, std::uint32_t source) const {
  if (!weights.empty()) return weights[at[out] + (source - first[out])];
  return lanczos3_from_table((source + 0.5 - (out + 0.5) * ratio) / scale);
}

std::optional<LanczosRows> LanczosRows::make(std::uint32_t in_width, std::uint32_t in_height,
                                             std::uint32_t out_width, std::uint32_t out_height,
                                             PixelLayout layout) {
  if (in_width == 0 || in_height == 0 || out_width == 0 || out_height == 0) return std::nullopt;
  // Both sizes are checked here, which lets finish use image_bytes for the output without testing
  // it again.
  if (!image_bytes(in_width, in_height, layout) || !image_bytes(out_width, out_height, layout))
    return std::nullopt;
  try {
    LanczosRows rows;
    rows.layout_ = layout;
    rows.across_ = make_axis(in_width, out_width);
    rows.down_ = make_axis(in_height, out_height);
    const std::size_t channels = layout_channels(layout);
    rows.line_.resize(std::size_t{out_width} * channels);
    // A double for each output sample, usually the largest allocation here: 800 x 600 with 3
    // channels takes 1,440,000 doubles, or 11,520,000 bytes.
    rows.sums_.resize(std::size_t{out_width} * out_height * channels);
    rows.totals_.resize(out_height);
    return rows;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Resamples one source row to the output width into line_. Sample type and channel count are
// template parameters, so the inner loops have a fixed length.
template <class Sample, std::size_t channels>
void LanczosRows::across(std::span<const std::uint8_t> row) {
  const auto* src = reinterpret_cast<const Sample*>(row.data());
  const std::size_t length = across_.first.size();
  const bool stored = !across_.weights.empty();
  for (std::size_t x = 0; x < length; ++x) {
    std::array<double, channels> acc{};
    double total = 0;
    const std::uint32_t first = across_.first[x];
    const std::uint32_t end = across_.end[x];
    const Sample* p = src + std::size_t{first} * channels;
    if (stored) {
      const float* w = across_.weights.data() + across_.at[x];
      for (std::uint32_t s = first; s < end; ++s, ++w, p += channels)
        for (std::size_t c = 0; c < channels; ++c)
          acc[c] += *w * static_cast<double>(p[c]);
      // Stored weights were normalised in make_axis, so no total has to be gathered.
      total = 1.0;
    } else {
      for (std::uint32_t s = first; s < end; ++s, p += channels) {
        const double w = across_.weight(static_cast<std::uint32_t>(x), s);
        total += w;
        for (std::size_t c = 0; c < channels; ++c)
          acc[c] += w * static_cast<double>(p[c]);
      }
    }
    double* out = line_.data() + x * channels;
    // Kept unrounded and unclamped, so that the pass down the columns does not build on rounding
    // errors.
    for (std::size_t c = 0; c < channels; ++c)
      out[c] = total != 0 ? acc[c] / total : 0.0;
  }
}

void LanczosRows::add_row(std::span<const std::uint8_t> row) {
  if (next_row_ >= down_.from) return;
  const std::uint32_t y = next_row_++;
  // The row has already been counted, so a short one still takes its place in the order. It adds
  // neither samples nor weight, and the output rows it would reach are averaged over their other
  // taps.
  if (row.size() < std::size_t{across_.from} * layout_pixel_bytes(layout_)) return;
  const bool deep = layout_sample_bytes(layout_) == 2;
  switch (layout_channels(layout_)) {
    case 1:
      deep ? across<std::uint16_t, 1>(row) : across<std::uint8_t, 1>(row);
      break;
    case 2:
      deep ? across<std::uint16_t, 2>(row) : across<std::uint8_t, 2>(row);
      break;
    case 3:
      deep ? across<std::uint16_t, 3>(row) : across<std::uint8_t, 3>(row);
      break;
    default:
      deep ? across<std::uint16_t, 4>(row) : across<std::uint8_t, 4>(row);
      break;
  }
  // Output rows reach source rows in order, so those whose taps end before this row are done.
  const std::uint32_t out_rows = static_cast<std::uint32_t>(down_.first.size());
  // Both ends of the tap ranges rise with the output row, so next_out_ just moves forward and the
  // loop below can stop at the first row that starts later. Going from 100 rows to 10, source row
  // 40 reaches output rows 1 to 6: row 0 ended at 35 and row 7 starts at 45.
  while (next_out_ < out_rows && down_.end[next_out_] <= y)
    ++next_out_;
  const std::size_t n = line_.size();
  for (std::uint32_t i = next_out_; i < out_rows && down_.first[i] <= y; ++i) {
    const double w = down_.weight(i, y);
    if (w == 0) continue;
    double* sum = sums_.data() + std::size_t{i} * n;
    for (std::size_t k = 0; k < n; ++k)
      sum[k] += w * line_[k];
    totals_[i] += w;
  }
}

std::optional<DecodedImage> LanczosRows::finish() const {
  // Counts the rows given, not their contents. Nothing is changed here, so a later call gives the
  // same picture again.
  if (next_row_ < down_.from) return std::nullopt;
  try {
    DecodedImage out;
    out.width = static_cast<std::uint32_t>(across_.first.size());
    out.height = static_cast<std::uint32_t>(down_.first.size());
    out.layout = layout_;
    out.pixels.resize(*image_bytes(out.width, out.height, layout_));
    if (layout_sample_bytes(layout_) == 2)
      store<std::uint16_t>(sums_, totals_, line_.size(), out);
    else
      store<std::uint8_t>(sums_, totals_, line_.size(), out);
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                            std::uint32_t height) {
  auto have = image_bytes(image.width, image.height, image.layout);
  // The pixel count must match the stated size exactly, or the row spans below could run past the
  // vector.
  if (!have || *have != image.pixels.size()) return std::nullopt;
  auto rows = LanczosRows::make(image.width, image.height, width, height, image.layout);
  if (!rows) return std::nullopt;
  const std::size_t stride = std::size_t{image.width} * layout_pixel_bytes(image.layout);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows->add_row(std::span(image.pixels).subspan(y * stride, stride));
  return rows->finish();
}

}  // namespace skein

#include "src/listed/images/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

namespace skein {
namespace {

constexpr double kSupport = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  return std::abs(x) < kSupport ? sinc(x) * sinc(x / kSupport) : 0.0;
}

// The source taps of every output position along one axis: a first index and normalised
// weights, all output positions' weights in one array.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::size_t> at;
  std::vector<float> weights;
};

Taps make_taps(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  const double ratio = static_cast<double>(from) / to;
  const double scale = std::max(ratio, 1.0);
  const double support = kSupport * scale;
  taps.first.resize(to);
  taps.count.resize(to);
  taps.at.resize(to);
  taps.weights.reserve(static_cast<std::size_t>(to * (2 * support + 2)));
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t start = std::clamp<std::int64_t>(lo, 0, from - 1);
    const std::int64_t end = std::clamp<std::int64_t>(hi, start + 1, from);
    taps.first[i] = static_cast<std::uint32_t>(start);
    taps.at[i] = taps.weights.size();
    double sum = 0;
    for (std::int64_t s = start; s < end; ++s)
      sum += lanczos3((s + 0.5 - centre) / scale);
    for (std::int64_t s = start; s < end; ++s) {
      double w = lanczos3((s + 0.5 - centre) / scale);
      taps.weights.push_back(static_cast<float>(sum != 0 ? w / sum : (s == start ? 1.0 : 0.0)));
    }
    taps.count[i] = static_cast<std::uint32_t>(end - start);
  }
  return taps;
}

template <class Sample>
void resample(const DecodedImage& in, DecodedImage& out) {
  const std::size_t channels = layout_channels(in.layout);
  const float top = static_cast<float>(std::numeric_limits<Sample>::max());
  const Taps across = make_taps(in.width, out.width);
  const Taps down = make_taps(in.height, out.height);
  const auto* src = reinterpret_cast<const Sample*>(in.pixels.data());
  auto* dst = reinterpret_cast<Sample*>(out.pixels.data());

  // First across every source row, into floats, then down each column.
  std::vector<float> middle(std::size_t{out.width} * in.height * channels);
  std::vector<float> acc(channels);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const Sample* row = src + std::size_t{y} * in.width * channels;
    float* mid = middle.data() + std::size_t{y} * out.width * channels;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const float* w = across.weights.data() + across.at[x];
      const Sample* p = row + std::size_t{across.first[x]} * channels;
      for (std::uint32_t t = 0; t < across.count[x]; ++t, p += channels)
        for (std::size_t c = 0; c < channels; ++c)
          acc[c] += w[t] * p[c];
      std::memcpy(mid + std::size_t{x} * channels, acc.data(), channels * sizeof(float));
    }
  }
  const std::size_t mid_stride = std::size_t{out.width} * channels;
  std::vector<float> line(mid_stride);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    const float* w = down.weights.data() + down.at[y];
    for (std::uint32_t t = 0; t < down.count[y]; ++t) {
      const float* mid = middle.data() + (std::size_t{down.first[y]} + t) * mid_stride;
      const float wt = w[t];
      for (std::size_t i = 0; i < mid_stride; ++i)
        line[i] += wt * mid[i];
    }
    Sample* row = dst + std::size_t{y} * mid_stride;
    for (std::size_t i = 0; i < mid_stride; ++i)
      row[i] = static_cast<Sample>(std::clamp(std::round(line[i]), 0.0f, top));
  }
}

}  // namespace

std::optional<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                            std::uint32_t height) {
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return std::nullopt;
  auto size = image_bytes(width, height, image.layout);
  auto have = image_bytes(image.width, image.height, image.layout);
  if (!size || !have || *have != image.pixels.size()) return std::nullopt;
  try {
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.layout = image.layout;
    out.pixels.resize(*size);
    if (layout_sample_bytes(image.layout) == 2)
      resample<std::uint16_t>(image, out);
    else
      resample<std::uint8_t>(image, out);
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace skein

#pragma once
// Lanczos resampling of a decoded picture, in its own layout.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "images/image.h"

namespace skein {

// Resamples to width × height with the Lanczos filter of support 3 (widened by the scale
// when shrinking, so every source pixel counts). None when a size is 0 or memory runs out.
std::optional<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                            std::uint32_t height);

// The same resampling fed one source row at a time, top to bottom, so that a decoder never
// holds the source whole: memory is the output's sums and one row, whatever the source's size.
class LanczosRows {
 public:
  // None when a size is 0 or either picture passes the decoder limit.
  static std::optional<LanczosRows> make(std::uint32_t in_width, std::uint32_t in_height,
                                         std::uint32_t out_width, std::uint32_t out_height,
                                         PixelLayout layout);

  // The next source row: `in_width` pixels in the layout. Rows past the last are ignored.
  void add_row(std::span<const std::uint8_t> row);
  // The picture, once every source row has come; none before.
  std::optional<DecodedImage> finish() const;

  // The source taps of every output position along one axis.
  struct Axis {
    std::uint32_t from = 0;
    std::vector<std::uint32_t> first;  // by output position: its first source position
    std::vector<std::uint32_t> end;    // and one past its last
    double ratio = 1;                  // source positions per output position
    double scale = 1;                  // how much the filter is widened
    // The weights of every tap in order, when they take little memory; computed as needed
    // otherwise.
    std::vector<float> weights;
    std::vector<std::size_t> at;  // by output position: its first weight

    double weight(std::uint32_t out, std::uint32_t source) const;
  };

 private:
  LanczosRows() = default;
  template <class Sample, std::size_t channels>
  void across(std::span<const std::uint8_t> row);

  PixelLayout layout_ = PixelLayout::Rgba8;
  Axis across_;
  Axis down_;
  std::uint32_t next_row_ = 0;
  std::uint32_t next_out_ = 0;  // the first output row a later source row can still reach
  std::vector<double> line_;    // the current source row resampled across
  std::vector<double> sums_;    // by output row and position: the weighted sums so far
  std::vector<double> totals_;  // by output row: the weights summed so far
};

}  // namespace skein

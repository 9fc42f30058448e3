#pragma once
// Small pictures of every kind the system decodes, written for tests with the libraries'
// encoders (BMP by hand), and compound files written with the structured-storage writer.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skein::test {

using Bytes = std::vector<std::uint8_t>;

// A w × h RGB picture whose pixel (x, y) is (x * 40, y * 40, 200), wrapping at 256.
Bytes test_rgb(std::uint32_t w, std::uint32_t h);

Bytes jpeg_of_rgb(const Bytes& rgb, std::uint32_t w, std::uint32_t h, int quality = 95);
Bytes jpeg_of_gray(const Bytes& gray, std::uint32_t w, std::uint32_t h);
// A lossless WebP; with alpha when `rgba` holds four bytes a pixel.
Bytes webp_lossless(const Bytes& pixels, std::uint32_t w, std::uint32_t h, bool rgba);
// A GIF of one frame at (left, top) on a screen of sw × sh, indices into the given palette.
Bytes gif_of_indices(const Bytes& indices, std::uint32_t w, std::uint32_t h,
                     const std::vector<std::uint32_t>& palette, int transparent = -1,
                     std::uint32_t sw = 0, std::uint32_t sh = 0, std::uint32_t left = 0,
                     std::uint32_t top = 0);
// A BMP with the 40-byte info header, 24 bits per pixel, rows from the bottom.
Bytes bmp24(const Bytes& rgb, std::uint32_t w, std::uint32_t h);

// A PNG of w × h in the given depth and colour type whose every row is `row` (its pixels, the
// filter byte left out), of which only the first `rows_held` are in its data. The data is
// compressed as it is made, so a picture of millions of rows costs little memory to write.
Bytes png_of_rows(std::uint32_t w, std::uint32_t h, std::uint8_t bit_depth, std::uint8_t color_type,
                  const Bytes& row, std::uint64_t rows_held);
// The first bytes of a lossless WebP claiming w × h, with no picture data after them.
Bytes webp_lossless_header(std::uint32_t w, std::uint32_t h);
// A compound file with these streams at the root, written by the library's writer.
Bytes compound_file(const std::vector<std::pair<std::string, Bytes>>& streams,
                    const std::vector<std::string>& storages = {});

// The icon stream of a working file: four bytes, then a zlib stream of the picture.
Bytes icon_stream(const Bytes& picture);

}  // namespace skein::test

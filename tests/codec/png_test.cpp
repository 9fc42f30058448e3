/*
 * Encodes small pictures to PNG, decodes them again with a test helper and compares size, format
 * and pixels; the division that turns premultiplied colour back into straight colour is also
 * tested by itself. The encoder takes pixels, width, height and layout, and must refuse dimensions
 * that don't fit the number of bytes.
 */
#include "codec/png.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/png.h"

namespace skein {
namespace {

TEST(EncodePng, PremultipliedColourIsDividedBackByAlpha) {
  // Transparent, opaque, half-covered, and a colour above its alpha (clipped, never wrapped).
  std::vector<std::uint8_t> pixels = {0,   0,  0, 0,   201, 42, 42, 255,
                                      100, 50, 0, 128, 200, 10, 1,  100};
  auto png = encode_png(pixels, 2, 2, PixelLayout::Rgba8Premultiplied);
  ASSERT_TRUE(png);
  auto back = test::decode_png(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->bit_depth, 8);
  EXPECT_EQ(back->color_type, 6);
  // A channel becomes c * 255 / alpha, rounded: at alpha 128, 100 gives 199.2 and 50 gives 99.6;
  // at alpha 100, 10 gives 25.5 and so 26, while 200 would give 510 and stops at 255.
  std::vector<std::uint8_t> straight = {0,   0,   0, 0,   201, 42, 42, 255,
                                        199, 100, 0, 128, 255, 26, 3,  100};
  EXPECT_EQ(back->rgba, straight);
}

TEST(EncodePng, StraightPixelsAreStoredAsGiven) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 7 * 3 * 4; ++i)
    pixels.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  auto png = encode_png(pixels, 7, 3, PixelLayout::Rgba8);
  ASSERT_TRUE(png);
  auto back = test::decode_png(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 7u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->rgba, pixels);

  // Level and filters change how the data is packed, so the pixels must come back the same.
  PngSettings thorough;
  thorough.zlib_level = 9;
  thorough.adaptive_filters = true;
  auto other = encode_png(pixels, 7, 3, PixelLayout::Rgba8, thorough);
  ASSERT_TRUE(other);
  EXPECT_EQ(test::decode_png(*other)->rgba, pixels);
}

TEST(EncodePng, RefusesSizesThatDoNotMatchThePixels) {
  // Sixteen bytes are four pixels: 3 × 1 would need 12 bytes and 2 × 3 would need 24.
  std::vector<std::uint8_t> four(16);
  EXPECT_FALSE(encode_png(four, 0, 4, PixelLayout::Rgba8));
  EXPECT_FALSE(encode_png(four, 4, 0, PixelLayout::Rgba8Premultiplied));
  EXPECT_FALSE(encode_png(four, 3, 1, PixelLayout::Rgba8));
  EXPECT_FALSE(encode_png(four, 2, 3, PixelLayout::Rgba8Premultiplied));
  EXPECT_TRUE(encode_png(four, 2, 2, PixelLayout::Rgba8Premultiplied));
  EXPECT_EQ(png_pixel_bytes(3, 5, PixelLayout::Rgba8), 60u);
}

TEST(Unpremultiply, RoundsToTheNearestStraightValue) {
  EXPECT_EQ(unpremultiply(0, 0), 0);
  EXPECT_EQ(unpremultiply(9, 0), 0);
  EXPECT_EQ(unpremultiply(77, 255), 77);
  EXPECT_EQ(unpremultiply(1, 2), 128);  // 127.5 rounds up
  EXPECT_EQ(unpremultiply(64, 128), 128);
  EXPECT_EQ(unpremultiply(3, 1), 255);
  // Adding 127 rounds the division by 255 to the nearest: 1 at alpha 2 becomes 128, and (256 +
  // 127) / 255 is 1 again.
  for (int a = 1; a < 256; ++a)
    for (int c = 0; c <= a; ++c) {
      // Multiplying back must land on the premultiplied value again.
      int back =
          (unpremultiply(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a)) * a + 127) /
          255;
      ASSERT_EQ(back, c) << c << "/" << a;
    }
}

}  // namespace
}  // namespace skein

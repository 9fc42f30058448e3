#include <gtest/gtest.h>

#include <cstring>

#include "codec/png.h"
#include "images/image.h"
#include "images/resize.h"
#include "kit/bytes.h"
#include "kit/heap.h"
#include "kit/images.h"

namespace skein {
namespace {

using test::Bytes;

TEST(DecodeImage, EachFormatIsRecognisedFromItsContent) {
  const Bytes rgb = test::test_rgb(5, 3);
  auto png = encode_png(rgb, 5, 3, PixelLayout::Rgb8);
  ASSERT_TRUE(png);
  struct Case {
    const char* what;
    Bytes file;
    PixelLayout layout;
    bool exact;
  };
  const Case cases[] = {
      {"png", *png, PixelLayout::Rgb8, true},
      {"bmp", test::bmp24(rgb, 5, 3), PixelLayout::Rgb8, true},
      {"webp", test::webp_lossless(rgb, 5, 3, false), PixelLayout::Rgb8, true},
      {"jpeg", test::jpeg_of_rgb(rgb, 5, 3), PixelLayout::Rgb8, false},
  };
  for (const auto& c : cases) {
    auto image = decode_image(c.file);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(image->width, 5u) << c.what;
    EXPECT_EQ(image->height, 3u) << c.what;
    EXPECT_EQ(image->layout, c.layout) << c.what;
    if (c.exact) {
      EXPECT_EQ(image->pixels, rgb) << c.what;
    } else {
      ASSERT_EQ(image->pixels.size(), rgb.size());
      for (std::size_t i = 0; i < rgb.size(); ++i)
        EXPECT_NEAR(image->pixels[i], rgb[i], 24) << c.what << " at " << i;
    }
  }
  EXPECT_FALSE(decode_image(Bytes{'G', 'I', 'F', '8', '8', 'a'}));
  EXPECT_FALSE(decode_image(Bytes{}));
}

TEST(DecodeImage, GreyJpegStaysGrey) {
  Bytes gray(4 * 4, 128);
  auto image = decode_image(test::jpeg_of_gray(gray, 4, 4));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->layout, PixelLayout::Gray8);
  for (auto v : image->pixels)
    EXPECT_NEAR(v, 128, 2);
}

TEST(DecodeImage, PngKeepsDeepAndGreyLayouts) {
  const std::vector<std::uint16_t> deep = {0x0102, 0xFFFE, 0x8000, 0x0001};
  std::vector<std::uint8_t> bytes(deep.size() * 2);
  std::memcpy(bytes.data(), deep.data(), bytes.size());
  auto png = encode_png(bytes, 2, 1, PixelLayout::GrayAlpha16);
  ASSERT_TRUE(png);
  auto image = decode_png(*png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->layout, PixelLayout::GrayAlpha16);
  EXPECT_EQ(image->pixels, bytes);
}

TEST(DecodeImage, GifFirstFramePlacedOnItsScreenWithTransparency) {
  // A 2 × 1 frame at (1, 1) on a 3 × 2 screen; index 1 is transparent.
  auto gif = test::gif_of_indices({0, 1}, 2, 1, {0xFF0000, 0x00FF00}, 1, 3, 2, 1, 1);
  auto image = decode_image(gif);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->layout, PixelLayout::Rgba8);
  Bytes want(3 * 2 * 4, 0);
  want[(1 * 3 + 1) * 4 + 0] = 255;
  want[(1 * 3 + 1) * 4 + 3] = 255;
  EXPECT_EQ(image->pixels, want);
}

TEST(DecodeImage, WebpWithAlphaIsRgba) {
  Bytes rgba = {1, 2, 3, 4, 250, 251, 252, 253};
  auto image = decode_image(test::webp_lossless(rgba, 2, 1, true));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->layout, PixelLayout::Rgba8);
  EXPECT_EQ(image->pixels, rgba);
}

// A BMP built by hand: file header, a header of the given size, then the rest.
test::ByteBuilder bmp_head(std::uint32_t header_size, std::int32_t w, std::int32_t h,
                           std::uint16_t bpp, std::uint32_t compression, std::uint32_t offset) {
  test::ByteBuilder b;
  b.text("BM").u32le(0).u32le(0).u32le(offset);
  b.u32le(header_size).i32le(w).i32le(h).u16le(1).u16le(bpp).u32le(compression);
  b.u32le(0).u32le(0).u32le(0).u32le(0).u32le(0);
  return b;
}

TEST(DecodeBmp, DepthsAndHeaders) {
  {  // 1 bit, two palette entries, bottom-up, rows padded to 4 bytes.
    auto b = bmp_head(40, 3, 2, 1, 0, 54 + 8);
    b.bytes({0, 0, 255, 0, 255, 0, 0, 0});  // red, blue (BGRx)
    b.bytes({0b10100000, 0, 0, 0}).bytes({0b01000000, 0, 0, 0});
    auto image = decode_bmp(b);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->layout, PixelLayout::Rgb8);
    Bytes want = {255, 0, 0,   0,   0, 255, 255, 0, 0,     // top row: 0 1 0
                  0,   0, 255, 255, 0, 0,   0,   0, 255};  // bottom row: 1 0 1
    EXPECT_EQ(image->pixels, want);
  }
  {  // 32 bits with an alpha mask in a v4 header, top-down.
    test::ByteBuilder b;
    b.text("BM").u32le(0).u32le(0).u32le(14 + 108);
    b.u32le(108).i32le(1).i32le(-1).u16le(1).u16le(32).u32le(3);
    b.u32le(0).u32le(0).u32le(0).u32le(0).u32le(0);
    b.u32le(0x00FF0000).u32le(0x0000FF00).u32le(0x000000FF).u32le(0xFF000000);
    b.pad_to(14 + 108);
    b.u32le(0x80102030);
    auto image = decode_bmp(b);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->layout, PixelLayout::Rgba8);
    EXPECT_EQ(image->pixels, (Bytes{0x10, 0x20, 0x30, 0x80}));
  }
  {  // 16 bits, default 5-5-5.
    auto b = bmp_head(40, 1, 1, 16, 0, 54);
    b.u16le(0x7C00).u16le(0);
    auto image = decode_bmp(b);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (Bytes{255, 0, 0}));
  }
  {  // The 12-byte core header with a three-byte palette.
    test::ByteBuilder b;
    b.text("BM").u32le(0).u32le(0).u32le(14 + 12 + 6);
    b.u32le(12).u16le(1).u16le(1).u16le(1).u16le(8);
    b.bytes({1, 2, 3, 4, 5, 6}).bytes({1, 0, 0, 0});
    auto image = decode_bmp(b);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (Bytes{6, 5, 4}));
  }
}

TEST(DecodeBmp, AlphaMaskAfterAV2Header) {
  // The 52-byte header holds three masks; with alpha bit fields the fourth follows it.
  test::ByteBuilder b;
  b.text("BM").u32le(0).u32le(0).u32le(14 + 52 + 4);
  b.u32le(52).i32le(1).i32le(1).u16le(1).u16le(32).u32le(6);
  b.u32le(0).u32le(0).u32le(0).u32le(0).u32le(0);
  b.u32le(0x000000FF).u32le(0x0000FF00).u32le(0x00FF0000);
  test::ByteBuilder header_only = b;
  EXPECT_FALSE(decode_bmp(header_only));
  b.u32le(0xFF000000).u32le(0x40302010);
  auto image = decode_bmp(b);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (Bytes{0x10, 0x20, 0x30, 0x40}));
}

TEST(DecodeBmp, Refusals) {
  // RLE compression, an unknown header size, an unknown depth, pixels past the end, no width.
  auto rle = bmp_head(40, 1, 1, 8, 1, 54);
  rle.fill(8);
  EXPECT_FALSE(decode_bmp(rle));
  auto odd = bmp_head(44, 1, 1, 24, 0, 58);
  odd.fill(8);
  EXPECT_FALSE(decode_bmp(odd));
  auto depth = bmp_head(40, 1, 1, 2, 0, 54);
  depth.fill(16);
  EXPECT_FALSE(decode_bmp(depth));
  auto cut = bmp_head(40, 2, 2, 24, 0, 54);
  cut.fill(15);
  EXPECT_FALSE(decode_bmp(cut));
  auto none = bmp_head(40, 0, 1, 24, 0, 54);
  none.fill(4);
  EXPECT_FALSE(decode_bmp(none));
}

TEST(DecodeImage, PicturesOverTheMemoryLimitAreRefusedFromTheHeader) {
  // 16384 × 16384 RGB needs 768 MiB; the header alone says so, and no pixel data follows.
  auto big = bmp_head(40, 16384, 16384, 24, 0, 54);
  EXPECT_FALSE(decode_bmp(big));
  // The limit sits at 512 MiB of output pixels, which 8192 × 8192 16-bit RGBA just reaches.
  EXPECT_TRUE(image_bytes(8192, 8192, PixelLayout::Rgba16));
  EXPECT_FALSE(image_bytes(0x100000000ull, 1, PixelLayout::Gray8));
}

// Time goes by the pixel, so a picture is refused by its pixels and its sides as well as its
// bytes: one row or column of half a billion grey pixels fits in 512 MiB but took a minute.
TEST(DecodeImage, PicturesOfTooManyPixelsOrTooLongASideAreRefusedWithAReason) {
  struct Case {
    std::uint64_t width, height;
    const char* refusal;  // none: allowed
  } cases[] = {
      {8192, 8192, nullptr},
      {32768, 2048, nullptr},
      {2048, 32768, nullptr},
      {8192, 8193, "the picture is 8192 x 8193 pixels, more than 67108864 in all"},
      {32769, 1, "the picture is 32769 x 1 pixels, longer than 32768 on a side"},
      {1, 536'000'000, "the picture is 1 x 536000000 pixels, longer than 32768 on a side"},
      {536'000'000, 1, "the picture is 536000000 x 1 pixels, longer than 32768 on a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto refusal = image_size_refusal(c.width, c.height);
    EXPECT_EQ(refusal.has_value(), c.refusal != nullptr);
    if (c.refusal && refusal) {
      EXPECT_EQ(*refusal, c.refusal);
    }
    EXPECT_EQ(image_bytes(c.width, c.height, PixelLayout::Gray8).has_value(), c.refusal == nullptr);
  }
  // The decoders refuse from the header: a BMP claiming 40000 × 1 holds no pixel data at all.
  EXPECT_FALSE(decode_bmp(bmp_head(40, 40000, 1, 24, 0, 54)));
}

// Every buffer a decoder holds at once counts against the limits, and the count is made from
// the header, before any of them is taken. Both pictures here are now past the pixel limit
// (within the byte limit, as RGBA and RGB, they once passed its first check).
#if SKEIN_HEAP_PEAK
TEST(DecodeImage, WhatAPictureNeedsInAllIsCheckedBeforeAnythingIsTaken) {
  // A GIF whose screen is 512 MiB in RGBA and whose frame's indices would come on top.
  test::ByteBuilder gif;
  gif.text("GIF89a").u16le(16384).u16le(8192).u8(0x80).u8(0).u8(0);
  gif.bytes({0, 0, 0, 255, 255, 255});
  gif.u8(0x2C).u16le(0).u16le(0).u16le(16384).u16le(8192).u8(0);
  gif.u8(2).u8(2).bytes({0x4C, 0x01}).u8(0).u8(0x3B);
  ASSERT_TRUE(image_size_refusal(16384, 8192));

  // A lossless WebP, which the library decodes into a whole picture of its own beside ours.
  const Bytes webp = test::webp_lossless_header(16383, 8000);
  ASSERT_TRUE(image_size_refusal(16383, 8000));

  struct Case {
    const char* what;
    const Bytes& file;
  } cases[] = {{"gif", gif.data()}, {"webp", webp}};
  for (const Case& c : cases) {
    test::HeapPeak heap;
    EXPECT_FALSE(decode_image(c.file)) << c.what;
    EXPECT_LT(heap.peak(), std::size_t{16} << 20) << c.what;
  }
}
#endif  // SKEIN_HEAP_PEAK

TEST(ResizeLanczos3, FlatPicturesStayFlatAndSizesAreExact) {
  DecodedImage flat{64, 32, PixelLayout::Rgba8, Bytes(64 * 32 * 4, 0)};
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 10;
    flat.pixels[i + 1] = 200;
    flat.pixels[i + 2] = 255;
    flat.pixels[i + 3] = 128;
  }
  auto small = resize_lanczos3(flat, 7, 3);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 7u);
  EXPECT_EQ(small->height, 3u);
  for (std::size_t i = 0; i < small->pixels.size(); i += 4) {
    EXPECT_EQ(small->pixels[i], 10);
    EXPECT_EQ(small->pixels[i + 1], 200);
    EXPECT_EQ(small->pixels[i + 2], 255);
    EXPECT_EQ(small->pixels[i + 3], 128);
  }
  std::vector<std::uint16_t> deep(16 * 16, 40000);
  DecodedImage grey{16, 16, PixelLayout::Gray16, Bytes(16 * 16 * 2)};
  std::memcpy(grey.pixels.data(), deep.data(), grey.pixels.size());
  auto g = resize_lanczos3(grey, 1, 5);
  ASSERT_TRUE(g);
  std::vector<std::uint16_t> back(5);
  std::memcpy(back.data(), g->pixels.data(), 10);
  for (auto v : back)
    EXPECT_EQ(v, 40000);
}

TEST(ResizeLanczos3, AHalfAndHalfEdgeStaysInPlace) {
  // Left half black, right half white, shrunk by 4: the middle column is grey, the ends clean.
  DecodedImage edge{16, 1, PixelLayout::Gray8, Bytes(16, 0)};
  for (int x = 8; x < 16; ++x)
    edge.pixels[x] = 255;
  auto out = resize_lanczos3(edge, 4, 1);
  ASSERT_TRUE(out);
  EXPECT_LT(out->pixels[0], 16);
  EXPECT_LT(out->pixels[1], 40);
  EXPECT_GT(out->pixels[2], 215);
  EXPECT_GT(out->pixels[3], 239);
}

}  // namespace
}  // namespace skein

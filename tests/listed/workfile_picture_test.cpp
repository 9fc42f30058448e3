/*
 * Checks how a preview picture is found in working files and turned into a fitted PNG. The
 * extension chooses the way in: icon streams of a compound file, the first PNG embedded in the
 * bytes, or the preview chunk of a project. The first tests stop at the decoded picture; the later
 * ones go on to scaling and encoding, both in this process and through the picture helper, whose
 * answers must agree. Test pictures differ in width, so a width alone tells which one was used.
 * Where the heap can be measured, two tests bound the memory taken for very large pictures.
 */
#include "listed/workfile_picture.h"

#include <gtest/gtest.h>

#include "kit/heap.h"
#include "kit/images.h"
#include "kit/png.h"
#include "kit/project.h"
#include "listed/compound_file.h"

namespace skein {
namespace {

using test::Bytes;

// Gives no bytes if encoding fails, so the test using it fails on its own expectations.
Bytes png_of(std::uint32_t w, std::uint32_t h) {
  auto png = encode_png(test::test_rgb(w, h), w, h, PixelLayout::Rgb8);
  return png ? *png : Bytes{};
}

// Reads without a project key; the sealed project test calls `workfile_picture` itself to pass
// one.
std::optional<DecodedImage> picture(const Bytes& file, std::string_view ext) {
  return workfile_picture(file, ext, std::nullopt);
}

// The longer side becomes `side` and the other follows, rounded to the nearest: 100 × 256 / 300 is
// 85.33, so 85. A side is kept at 1 or more: 1 × 256 / 1000 is 0.256, which would round to 0. With
// side 1000 the 300 × 100 picture stays as it is.
TEST(FitWithin, KeepsAspectRoundsAndNeverEnlarges) {
  struct Case {
    std::uint32_t w, h, side, want_w, want_h;
  };
  const Case cases[] = {
      {300, 100, 256, 256, 85}, {300, 100, 300, 300, 100}, {300, 100, 1000, 300, 100},
      {1, 1000, 256, 1, 256},   {100, 300, 256, 85, 256},  {3, 2, 2, 2, 1},  // 1.33 → 1
      {4, 3, 2, 2, 2},                                                       // 1.5 → 2
  };
  for (const auto& c : cases) {
    auto f = fit_within(c.w, c.h, c.side);
    EXPECT_EQ(f.width, c.want_w) << c.w << "x" << c.h << "@" << c.side;
    EXPECT_EQ(f.height, c.want_h) << c.w << "x" << c.h << "@" << c.side;
  }
}

TEST(WorkfilePicture, CompoundFileIconStreams) {
  // The two icons are 6 and 3 pixels wide. Width 6 below means TRUEVIEW_ICON was taken, and 3
  // means DESIGN_ICON.
  const Bytes good = test::icon_stream(png_of(6, 4));
  const Bytes bmp = test::icon_stream(test::bmp24(test::test_rgb(3, 3), 3, 3));

  auto both = test::compound_file({{"TRUEVIEW_ICON", good}, {"DESIGN_ICON", bmp}});
  auto image = picture(both, "EMB");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 6u);

  // A plain picture, not zlib-compressed, in TRUEVIEW_ICON: DESIGN_ICON is used.
  Bytes plain = {0, 0, 0, 0};
  Bytes raw = png_of(6, 4);
  plain.insert(plain.end(), raw.begin(), raw.end());
  // The picture data begins after four bytes, and each entry fails at a later step: no zlib data,
  // a zlib header cut after one byte, a header that fails its check (0x7800 is 30720, which leaves
  // 30 when divided by 31, not 0), and data packed as an icon that is no picture.
  for (const Bytes& broken : {plain, Bytes{1, 2, 3, 4, 0x78}, Bytes{1, 2, 3, 4, 0x78, 0x00},
                              test::icon_stream(Bytes{'n', 'o', 'p', 'e'})}) {
    auto file = test::compound_file({{"TRUEVIEW_ICON", broken}, {"DESIGN_ICON", bmp}});
    auto fallback = picture(file, "Art");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->width, 3u);
  }
  // DESIGN_ICON is enough by itself; it does not need a failed TRUEVIEW_ICON before it.
  EXPECT_TRUE(picture(test::compound_file({{"DESIGN_ICON", good}}), "jan"));
  // A storage of the name is not a stream.
  EXPECT_FALSE(picture(test::compound_file({}, {"TRUEVIEW_ICON"}), "emb"));
  EXPECT_FALSE(picture(test::compound_file({{"OTHER", good}}), "emb"));
}

TEST(WorkfilePicture, CompoundHeaderIsCheckedStrictly) {
  const Bytes file = test::compound_file({{"TRUEVIEW_ICON", test::icon_stream(png_of(2, 2))}});
  ASSERT_TRUE(compound_header_ok(file));
  EXPECT_TRUE(picture(file, "emb"));
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // Each row changes one byte of a file that was just accepted. The sector sizes are stored as
  // powers of two, so 10 would mean 1024 bytes and 7 would mean mini sectors of 128.
  const Case cases[] = {{"signature", 0, 0xD1},
                        {"byte order", 28, 0xFF},
                        {"version", 26, 5},
                        {"sector size", 30, 10},
                        {"mini sector size", 32, 7}};
  for (const auto& c : cases) {
    Bytes bad = file;
    bad[c.at] = c.value;
    EXPECT_FALSE(compound_header_ok(bad)) << c.what;
    // The picture is refused too, which ties the header check to the reading of the streams.
    EXPECT_FALSE(picture(bad, "emb")) << c.what;
  }
  // One byte short of the 512-byte header.
  EXPECT_FALSE(picture(Bytes(file.begin(), file.begin() + 511), "emb"));
}

TEST(WorkfilePicture, FirstEmbeddedPngOfPulseFiles) {
  Bytes first = png_of(2, 3);
  Bytes second = png_of(5, 5);
  // The leading bytes show that the PNG is searched for and need not start the file.
  Bytes file = {'j', 'u', 'n', 'k'};
  file.insert(file.end(), first.begin(), first.end());
  file.insert(file.end(), second.begin(), second.end());
  auto image = picture(file, "JDX");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);

  // The first PNG damaged: the later sound one is not tried.
  Bytes damaged = file;
  // Past the four junk bytes, offset 20 of a PNG is the highest byte of the height in its header.
  // The flip turns 3 into 0xFF000003 and also breaks the header's checksum, while the signature
  // that the search finds stays whole.
  damaged[4 + 20] ^= 0xFF;
  EXPECT_FALSE(picture(damaged, "pxf"));
  // Only PNG is decoded there.
  EXPECT_FALSE(picture(test::bmp24(test::test_rgb(2, 2), 2, 2), "jdx"));
  // Seven of the eight signature bytes: the search must not read past the end to complete a match.
  EXPECT_FALSE(picture(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, "jdx"));
}

TEST(WorkfilePicture, ProjectPreview) {
  Bytes meta = test::project_chunk("META", "{}");
  Bytes prev = test::project_chunk("PREV", test::webp_lossless(test::test_rgb(4, 2), 4, 2, false));
  // The preview comes before META here, so the order of the two chunks does not matter.
  Bytes chunks = prev;
  chunks.insert(chunks.end(), meta.begin(), meta.end());
  Bytes file = test::plain_project(chunks);
  auto image = picture(file, "cvp");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 4u);
  // The same bytes give no picture under `corvane`, though that extension is also listed as a
  // project.
  EXPECT_FALSE(picture(file, "corvane"));
  EXPECT_FALSE(picture(test::plain_project(meta), "cvp"));

  auto key = test::test_project_key();
  Bytes sealed = test::sealed_project(chunks, key);
  // Without the key a sealed project has no picture; with it, the same bytes give one.
  EXPECT_FALSE(picture(sealed, "cvp"));
  EXPECT_TRUE(workfile_picture(sealed, "cvp", ProjectKey::from_bytes(key)));
}

TEST(WorkfilePicture, OtherExtensionsHaveNone) {
  // The content is a sound PNG, so only the extension can be the reason that no picture is found,
  // even for `png` itself.
  Bytes png = png_of(2, 2);
  for (std::string_view ext : {"jef+", "be", "", "pngx", "png", "eof"})
    EXPECT_FALSE(picture(png, ext)) << ext;
}

TEST(WorkfilePicturePng, FitsAndEncodesInTheOwnLayout) {
  Bytes file = {'x'};
  Bytes inner = png_of(300, 100);
  file.insert(file.end(), inner.begin(), inner.end());
  auto png = workfile_picture_png_in_process(file, "jdx", 256, std::nullopt);
  ASSERT_TRUE(png);
  auto back = test::decode_png(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 256u);
  EXPECT_EQ(back->height, 85u);
  EXPECT_EQ(back->color_type, 2);  // RGB, as decoded

  // The side equals the picture's width, so nothing is scaled and the pixels can be compared
  // exactly.
  auto same = workfile_picture_png_in_process(file, "jdx", 300, std::nullopt);
  ASSERT_TRUE(same);
  back = test::decode_png(*same);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 300u);
  EXPECT_EQ(back->height, 100u);
  // Byte 28 is the red of pixel 7 in the top row: 7 × 40 is 280, which wraps to 24.
  EXPECT_EQ(back->rgba[4 * 7], 7 * 40 % 256);  // unchanged pixels

  // Grey goes in and colour type 0, grey, comes out. The 1 × 1000 picture also takes the smallest
  // width: 0.256 is raised to 1.
  auto gray = workfile_picture_png_in_process(
      test::compound_file(
          {{"DESIGN_ICON", test::icon_stream(test::jpeg_of_gray(Bytes(1000, 90), 1, 1000))}}),
      "emb", 256, std::nullopt);
  ASSERT_TRUE(gray);
  back = test::decode_png(*gray);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1u);
  EXPECT_EQ(back->height, 256u);
  EXPECT_EQ(back->color_type, 0);
  // A bare PNG is no compound file, and under `emb` it is not searched for.
  EXPECT_FALSE(workfile_picture_png_in_process(png_of(2, 2), "emb", 256, std::nullopt));
}

// A picture far taller than wide is resampled as it is decoded, so it costs the fitted picture
// and a row, not the whole picture and the filter's weights for it (gigabytes before).
// Decoded in the picture helper, the picture is the one decoded here, byte for byte, the
// sealed project's with the key sent along.
TEST(WorkfilePicturePng, TheHelperGivesThePictureDecodedHere) {
  Bytes jdx = {'P', 'U', 'L', 'S'};
  Bytes inner = png_of(300, 100);
  jdx.insert(jdx.end(), inner.begin(), inner.end());
  Bytes prev = test::project_chunk("PREV", test::webp_lossless(test::test_rgb(4, 2), 4, 2, false));
  Bytes meta = test::project_chunk("META", "{}");
  prev.insert(prev.end(), meta.begin(), meta.end());
  auto key = test::test_project_key();
  Bytes sealed = test::sealed_project(prev, key);
  struct Case {
    const Bytes* file;
    const char* extension;
    std::optional<ProjectKey> key;
  } cases[] = {{&jdx, "jdx", std::nullopt},
               {&jdx, "JDX", std::nullopt},
               {&sealed, "cvp", ProjectKey::from_bytes(key)}};
  // The result made in this process is asserted first, so two failures cannot pass as agreement.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    auto here = workfile_picture_png_in_process(*c.file, c.extension, 256, c.key);
    auto there = workfile_picture_png(*c.file, c.extension, 256, c.key);
    ASSERT_TRUE(here);
    ASSERT_TRUE(there) << there.error();
    EXPECT_EQ(*there, *here);
  }
  // No picture, and nothing to say of it.
  auto none = workfile_picture_png(sealed, "cvp", 256, std::nullopt);
  // An empty error means that there was no picture to show. A refusal carries its reason in the
  // same place, as the next test checks.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "");
}

// A picture claiming more pixels or a longer side than the decoders take is refused from its
// header, with the reason, here and in the helper alike.
TEST(WorkfilePicturePng, APictureTooLargeInPixelsIsRefusedWithTheReason) {
  struct Case {
    std::uint32_t width, height;
    const char* reason;
  } cases[] = {
      {1, 536'000'000, "the picture is 1 x 536000000 pixels, longer than 32768 on a side"},
      {536'000'000, 1, "the picture is 536000000 x 1 pixels, longer than 32768 on a side"},
      {9000, 9000, "the picture is 9000 x 9000 pixels, more than 67108864 in all"},
  };
  // The first two pictures break the limit on a side. The third has sides well under 32768, but
  // 9000 × 9000 is 81,000,000 pixels, over the limit of 67,108,864.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Bytes file = {'x'};
    // Only one row of at most 16 bytes stands behind the claimed size, so the file stays small and
    // the refusal has to come from the header.
    Bytes inner = test::png_of_rows(c.width, c.height, 8, 0, Bytes(std::min(c.width, 16u), 9), 1);
    file.insert(file.end(), inner.begin(), inner.end());
    auto here = workfile_picture_png_in_process(file, "jdx", 256, std::nullopt);
    ASSERT_FALSE(here);
    EXPECT_EQ(here.error(), c.reason);
    auto there = workfile_picture_png(file, "jdx", 256, std::nullopt);
    ASSERT_FALSE(there);
    EXPECT_EQ(there.error(), c.reason);
  }
  // A refused TRUEVIEW_ICON still leaves the DESIGN_ICON picture.
  const Bytes tall = test::png_of_rows(1, 536'000'000, 8, 0, Bytes{9}, 1);
  auto file = test::compound_file({{"TRUEVIEW_ICON", test::icon_stream(tall)},
                                   {"DESIGN_ICON", test::icon_stream(png_of(3, 2))}});
  auto fallback = workfile_picture_png_in_process(file, "emb", 256, std::nullopt);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(test::decode_png(*fallback)->width, 3u);
  // With no second icon to fall back on, the reason for refusing the first is what the caller
  // gets.
  file = test::compound_file({{"TRUEVIEW_ICON", test::icon_stream(tall)}});
  auto refused = workfile_picture_png_in_process(file, "emb", 256, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the picture is 1 x 536000000 pixels, longer than 32768 on a side");
}

#if SKEIN_HEAP_PEAK
TEST(WorkfilePicturePng, AVeryTallPictureIsFittedRowByRow) {
  // 2048 × 32768 grey, the longest side allowed: 64 MiB whole.
  constexpr std::uint32_t kWide = 2048, kTall = 32768;
  // At one byte a pixel, 2048 × 32768 is 67,108,864 pixels, exactly the most allowed, so the
  // picture passes both limits and is really decoded.
  Bytes file = {'x'};
  Bytes inner = test::png_of_rows(kWide, kTall, 8, 0, Bytes(kWide, 90), kTall);
  file.insert(file.end(), inner.begin(), inner.end());
  ASSERT_LT(file.size(), 400'000u);

  test::HeapPeak heap;
  auto png = workfile_picture_png_in_process(file, "jdx", 256, std::nullopt);
  // A quarter of the whole picture's 64 MiB, so holding it all at once would fail here.
  EXPECT_LT(heap.peak(), std::size_t{16} << 20);
  ASSERT_TRUE(png);
  auto back = test::decode_png(*png);
  ASSERT_TRUE(back);
  // 2048 × 256 / 32768 is exactly 16.
  EXPECT_EQ(back->width, 16u);
  EXPECT_EQ(back->height, 256u);
  // An even grey must stay 90 in every row, at the top and bottom edges too, where the filter has
  // fewer source rows to draw on.
  for (std::uint32_t y = 0; y < back->height; ++y)
    ASSERT_EQ(back->at(0, y)[0], 90) << y;
}

// A header claiming 8190 × 8190 16-bit RGBA, just within the decoder limit, over a few rows of
// data: nothing the size of the picture is taken before the data runs out.
TEST(WorkfilePicturePng, AHugeHeaderOverLittleDataTakesLittleMemory) {
  Bytes file = {'x'};
  // 8190 × 8190 is 67,076,100 pixels, and at 8 bytes each the whole picture would take about 512
  // MiB. Three rows of data follow, so decoding starts and then runs out.
  Bytes inner = test::png_of_rows(8190, 8190, 16, 6, Bytes(8190 * 8, 0x40), 3);
  file.insert(file.end(), inner.begin(), inner.end());
  ASSERT_LT(file.size(), 2000u);
  test::HeapPeak heap;
  // Running out of rows gives no picture at all, not one with the missing part left blank.
  EXPECT_FALSE(workfile_picture_png_in_process(file, "jdx", 256, std::nullopt));
  EXPECT_LT(heap.peak(), std::size_t{16} << 20);
}
#endif  // SKEIN_HEAP_PEAK

}  // namespace
}  // namespace skein

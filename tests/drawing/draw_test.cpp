#include "drawing/draw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "drawing/picture_helper.h"
#include "kit/art.h"
#include "kit/corpus.h"
#include "kit/design.h"
#include "kit/png.h"
#include "platform/file.h"

namespace skein {
namespace {

using test::decode_png;
using test::DecodedPng;
using test::design_of;

constexpr std::uint32_t kRed = 0xC92A2A, kBlue = 0x1971C2;

Polyline line(std::vector<Point> points, std::uint64_t block = 0) {
  return Polyline{std::move(points), block};
}

DecodedPng decoded(const std::optional<PngBytes>& png) {
  EXPECT_TRUE(png.has_value());
  if (!png) return {};
  auto d = decode_png(*png);
  EXPECT_TRUE(d.has_value());
  return d ? *d : DecodedPng{};
}

DecodedPng drawn(const Design& d, std::uint32_t side) {
  return decoded(draw_design(d, side));
}
DecodedPng drawn(const std::optional<RgbaPicture>& p) {
  EXPECT_TRUE(p.has_value());
  return p ? decoded(encode_picture(*p)) : DecodedPng{};
}
DecodedPng drawn(const Result<PngBytes, std::string>& p) {
  EXPECT_TRUE(p.ok());
  return p ? decoded(*p) : DecodedPng{};
}

// Inclusive pixel bounds of everything with alpha of at least `min_alpha`.
struct Box {
  int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max();
  int x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Box painted(const DecodedPng& p, int min_alpha = 1) {
  Box b;
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x)
      if (p.at(x, y)[3] >= min_alpha) {
        b.x0 = std::min<int>(b.x0, x);
        b.y0 = std::min<int>(b.y0, y);
        b.x1 = std::max<int>(b.x1, x);
        b.y1 = std::max<int>(b.y1, y);
      }
  return b;
}

int alpha_sum_down(const DecodedPng& p, std::uint32_t x) {
  int sum = 0;
  for (std::uint32_t y = 0; y < p.height; ++y)
    sum += p.at(x, y)[3];
  return sum;
}

// Straight colour as stored; anti-aliased edge pixels keep their colour within rounding.
void expect_color(const DecodedPng& p, std::uint32_t x, std::uint32_t y, std::uint32_t rgb,
                  int tolerance = 2) {
  const std::uint8_t* px = p.at(x, y);
  ASSERT_GT(px[3], 0) << "at " << x << "," << y;
  EXPECT_NEAR(px[0], (rgb >> 16) & 0xFF, tolerance) << "red at " << x << "," << y;
  EXPECT_NEAR(px[1], (rgb >> 8) & 0xFF, tolerance) << "green at " << x << "," << y;
  EXPECT_NEAR(px[2], rgb & 0xFF, tolerance) << "blue at " << x << "," << y;
}

bool all_transparent(const DecodedPng& p) {
  for (std::uint8_t b : p.rgba)
    if (b != 0) return false;
  return true;
}

TEST(FitDesign, ScaleAndCentringFollowTheLargerSide) {
  struct Row {
    float min_x, min_y, max_x, max_y;
    std::uint32_t side;
    double scale, offset_x, offset_y;
  } rows[] = {
      // 100 mm at 256: 2.3552 px/mm, centred both ways.
      {0, 0, 100, 100, 256, 2.3552, 10.24, 10.24},
      // Off the origin and wider than tall: the short side is centred too.
      {10, 20, 110, 70, 256, 2.3552, 10.24 - 23.552, 69.12 - 47.104},
      // 0.05 mm across scales as 0.1 mm: 9.2 × side.
      {0, 0, 0.05f, 0.05f, 100, 920, (100 - 0.05f * 920.0) / 2, (100 - 0.05f * 920.0) / 2},
      // A point: nothing to measure, the floor again.
      {5, 5, 5, 5, 10, 92, 10 / 2.0 - 5 * 92, 10 / 2.0 - 5 * 92},
  };
  for (const Row& r : rows) {
    Design d;
    d.min_x = r.min_x, d.min_y = r.min_y, d.max_x = r.max_x, d.max_y = r.max_y;
    DesignFit fit = fit_design(d, r.side);
    EXPECT_NEAR(fit.scale, r.scale, 1e-9) << r.max_x;
    EXPECT_NEAR(fit.offset_x, r.offset_x, 1e-4) << r.max_x;
    EXPECT_NEAR(fit.offset_y, r.offset_y, 1e-4) << r.max_x;
  }

  // A NaN height is passed over for the scale; the width decides.
  Design tall_nan;
  tall_nan.max_x = 50;
  tall_nan.min_y = std::numeric_limits<float>::infinity();
  tall_nan.max_y = std::numeric_limits<float>::infinity();
  EXPECT_NEAR(fit_design(tall_nan, 100).scale, 92.0 / 50, 1e-12);
}

TEST(StrokeWidth, IsAThirdOfAMillimetreWithAFloor) {
  EXPECT_NEAR(stroke_width(2.3552), 0.82432, 1e-12);
  EXPECT_DOUBLE_EQ(stroke_width(0.5888), 0.6);
  EXPECT_DOUBLE_EQ(stroke_width(0), 0.6);
  EXPECT_NEAR(stroke_width(100), 35, 1e-12);
}

TEST(DrawDesign, AStrokeCoversItsWidthAcrossTheLine) {
  // A 100 mm line across the middle; the alpha down one column adds up to the stroke width.
  Design d = design_of({line({{0, 50}, {100, 50}})}, {kRed});
  struct Row {
    std::uint32_t side;
    double width;
  } rows[] = {{256, 0.82432}, {64, 0.6}, {1024, 0.35 * 0.92 * 1024 / 100}};
  for (const Row& r : rows) {
    DecodedPng p = drawn(d, r.side);
    ASSERT_EQ(p.width, r.side);
    ASSERT_EQ(p.height, r.side);
    // cairo samples coverage on a coarse grid, so a thin line is within a tenth of a pixel.
    EXPECT_NEAR(alpha_sum_down(p, r.side / 2), r.width * 255, 0.1 * 255) << r.side;
    // Round caps reach half the width past each end.
    const double end = 0.04 * r.side, cap = r.width / 2;
    Box b = painted(p);
    EXPECT_EQ(b.x0, static_cast<int>(std::floor(end - cap))) << r.side;
    EXPECT_EQ(b.x1, static_cast<int>(std::floor(r.side - end + cap))) << r.side;
    // The edge pixels keep the thread's colour once alpha is divided back.
    expect_color(p, r.side / 2, r.side / 2, kRed, 3);
    expect_color(p, r.side / 2, r.side / 2 - 1, kRed, 3);
  }
}

TEST(DrawDesign, FitsIntoNinetyTwoPercentCentredWithoutFlipping) {
  // A 50 × 100 mm frame, top edge red and the rest blue, at side 200: 1.84 px/mm, the frame
  // spans x 54..146 and y 8..192; the top of the design stays at the top of the picture.
  Design d = design_of(
      {line({{0, 0}, {50, 0}}, 0), line({{50, 0}, {50, 100}, {0, 100}, {0, 0}}, 1)}, {kRed, kBlue});
  DecodedPng p = drawn(d, 200);
  Box b = painted(p, 128);
  EXPECT_NEAR(b.x0, 54, 1);
  EXPECT_NEAR(b.x1, 146, 1);
  EXPECT_NEAR(b.y0, 8, 1);
  EXPECT_NEAR(b.y1, 192, 1);
  expect_color(p, 100, 8, kRed);
  expect_color(p, 100, 191, kBlue);
  expect_color(p, 54, 100, kBlue);
  EXPECT_EQ(p.at(100, 100)[3], 0);
  EXPECT_EQ(p.at(0, 0)[3], 0);
}

TEST(DrawDesign, LaterPolylinesPaintOverEarlierOnes) {
  Design d = design_of({line({{0, 5}, {10, 5}}, 0), line({{5, 0}, {5, 10}}, 1)}, {kRed, kBlue});
  DecodedPng p = drawn(d, 100);
  expect_color(p, 50, 50, kBlue);
  expect_color(p, 20, 50, kRed);
  EXPECT_EQ(p.at(50, 50)[3], 255);
}

TEST(DrawDesign, ABlockPastTheListIsDrawnInSlate) {
  // 1 mm wide at side 64: a stroke 20 pixels thick, so its middle is opaque.
  Design d = design_of({line({{0, 0}, {1, 0}}, 0), line({{0, 1}, {1, 1}}, 7)}, {kRed});
  DecodedPng p = drawn(d, 64);
  EXPECT_EQ(p.at(32, 3)[3], 255);
  expect_color(p, 32, 3, kRed, 0);
  EXPECT_EQ(p.at(32, 60)[3], 255);
  expect_color(p, 32, 60, 0x1D2B36, 0);
}

TEST(DrawDesign, PolylinesThatMakeNoPathArePassedOver) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Design d = design_of({line({{0, 0}, {10, 0}})}, {kRed});
  d.polylines.push_back(line({{0, 10}, {nan, 5}, {10, 10}}));
  d.polylines.push_back(line({{0, 10}, {10, inf}}));
  d.polylines.push_back(line({{5, 5}}));
  d.polylines.push_back(line({}));
  d.max_y = 10;
  DecodedPng p = drawn(d, 100);
  Box b = painted(p);
  ASSERT_FALSE(b.empty());
  EXPECT_LE(b.y1, 6);  // only the top line is drawn
  EXPECT_EQ(p.at(50, 50)[3], 0);
}

TEST(DrawDesign, LinesToFarPointsKeepTheirDirection) {
  // Jump points far outside a 10 mm design centred on the origin (9.2 px/mm at side 100, the
  // origin at pixel 50, 50): the rasteriser would misplace such lines; cut to the picture
  // first, they cross it where they should.
  for (float far : {1e4f, 1e6f, 1e9f, 3e38f}) {
    Design d = design_of({line({{-5, -5}, {5, 5}})}, {kRed});
    d.polylines.push_back(line({{-4, 0}, {far, 0}}));          // along the middle row
    d.polylines.push_back(line({{far, -far}, {-far, -far}}));  // wholly above the picture
    // Both ends far away, crossing the picture along x + y = 0. At 3e38 mm the ends carry no
    // digits for where the line crosses, so only the row is checked there.
    if (far < 1e10f) d.polylines.push_back(line({{-far, far}, {far, -far}}));
    DecodedPng p = drawn(d, 100);
    for (std::uint32_t x : {20u, 60u, 99u})
      EXPECT_GT(p.at(x, 50)[3], 100) << far << " at " << x;
    if (far < 1e10f) {
      EXPECT_GT(p.at(77, 22)[3], 100) << far;  // (3, -3) mm
      EXPECT_GT(p.at(22, 77)[3], 100) << far;  // (-3, 3) mm
    }
    EXPECT_EQ(p.at(99, 10)[3], 0) << far;
    EXPECT_EQ(p.at(10, 99)[3], 0) << far;
    EXPECT_EQ(p.at(50, 0)[3], 0) << far;
  }
}

TEST(DrawDesign, NoPolylinesGiveATransparentSquare) {
  Design d = design_of({}, {kRed});
  DecodedPng p = drawn(d, 48);
  EXPECT_EQ(p.width, 48u);
  EXPECT_EQ(p.height, 48u);
  EXPECT_EQ(p.color_type, 6);
  EXPECT_EQ(p.bit_depth, 8);
  EXPECT_TRUE(all_transparent(p));
}

TEST(DrawingSides, ZeroAndOversizedSidesGiveNone) {
  Design d = design_of({line({{0, 0}, {10, 10}})}, {kRed});
  const Design* letters[] = {&d};
  ArtFacts art;
  art.svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  art.width_px = art.height_px = 10;

  EXPECT_FALSE(draw_design(d, 0));
  EXPECT_FALSE(draw_art(art, 0));
  for (std::uint32_t side : {kMaxPictureSide + 1, 0xFFFFFFFFu, kMaxRasterSide + 1}) {
    EXPECT_FALSE(draw_design(d, side)) << side;
    EXPECT_FALSE(draw_alphabet_sample(letters, side)) << side;
    EXPECT_FALSE(draw_art(art, side)) << side;
  }

  // The alphabet row does not refuse side 0; it has nothing to draw on.
  auto empty = draw_alphabet_sample(letters, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0u);
  EXPECT_TRUE(empty->pixels.empty());
  EXPECT_FALSE(encode_picture(*empty));

  // The smallest picture is still a picture.
  EXPECT_EQ(drawn(d, 1).width, 1u);
  DecodedPng one = drawn(draw_art(art, 1));
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.height, 1u);
}

TEST(FitAlphabet, OneScaleForTheRowAndEachLetterCentredOnTheMiddle) {
  auto box = [](float w, float h, float x = 0, float y = 0) {
    Design d;
    d.min_x = x, d.min_y = y, d.max_x = x + w, d.max_y = y + h;
    return d;
  };
  // One letter: no gap; the height limit of 55.2% decides.
  Design tall = box(10, 20, 3, 4);
  const Design* one[] = {&tall};
  auto fits = fit_alphabet(one, 100);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_NEAR(fits[0].scale, 2.76, 1e-12);
  EXPECT_NEAR(fits[0].offset_x, (100 - 10 * 2.76) / 2 - 3 * 2.76, 1e-9);
  EXPECT_NEAR(fits[0].offset_y, 50 - 14 * 2.76, 1e-9);

  // Three letters, one of zero width: widths 10 + 0.1 + 5, gaps of 0.15 × 4 mm; the row's
  // width decides.
  Design a = box(10, 4), b = box(0, 2, 7, 1), c = box(5, 3);
  const Design* row[] = {&a, &b, &c};
  fits = fit_alphabet(row, 200);
  ASSERT_EQ(fits.size(), 3u);
  const double total = 15.1 + 2 * 0.6, s = 0.92 * 200 / total;
  for (const DesignFit& f : fits)
    EXPECT_DOUBLE_EQ(f.scale, s);
  const double x0 = (200 - total * s) / 2;
  EXPECT_NEAR(fits[0].offset_x, x0, 1e-9);
  EXPECT_NEAR(fits[1].offset_x, x0 + 10.6 * s - 7 * s, 1e-9);
  EXPECT_NEAR(fits[2].offset_x, x0 + (10.6 + 0.7) * s, 1e-9);
  EXPECT_NEAR(fits[0].offset_y, 100 - 2 * s, 1e-9);
  EXPECT_NEAR(fits[1].offset_y, 100 - 2 * s, 1e-9);
  EXPECT_NEAR(fits[2].offset_y, 100 - 1.5 * s, 1e-9);

  // A NaN width takes 0.1 mm and a NaN height is passed over.
  Design odd;
  odd.min_x = odd.max_x = std::numeric_limits<float>::infinity();
  odd.max_y = 2;
  const Design* with_odd[] = {&a, &odd};
  fits = fit_alphabet(with_odd, 100);
  EXPECT_DOUBLE_EQ(fits[0].scale, 0.92 * 100 / (10.1 + 0.6));
}

TEST(DrawAlphabetSample, LettersOfDifferentHeightsShareTheMiddleLine) {
  // Two vertical strokes, 10 mm and 20 mm tall, 2 mm apart in their own designs' space.
  Design shorter = design_of({line({{0, 0}, {0, 10}})}, {kRed});
  Design taller = design_of({line({{5, 30}, {5, 50}})}, {kBlue});
  const Design* letters[] = {&shorter, &taller};
  auto picture = draw_alphabet_sample(letters, 200);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 200u);
  EXPECT_EQ(picture->height, 200u);
  ASSERT_EQ(picture->pixels.size(), 200u * 200 * 4);
  DecodedPng p = drawn(picture);

  // Row: 0.1 + 0.1 mm of letters and one 3 mm gap; the tallest letter limits the scale.
  const double s = 0.92 * 200 * 0.6 / 20;
  const double x0 = (200 - 3.2 * s) / 2, x1 = x0 + 3.1 * s;
  auto column_box = [&](double x) {
    Box b;
    for (std::uint32_t y = 0; y < p.height; ++y)
      if (p.at(static_cast<std::uint32_t>(x), y)[3] >= 128) {
        b.y0 = std::min<int>(b.y0, y);
        b.y1 = std::max<int>(b.y1, y);
      }
    return b;
  };
  Box left = column_box(x0), right = column_box(x1);
  expect_color(p, static_cast<std::uint32_t>(x0), 100, kRed);
  expect_color(p, static_cast<std::uint32_t>(x1), 100, kBlue);
  EXPECT_NEAR(left.y0, 100 - 5 * s, 1.5);
  EXPECT_NEAR(left.y1, 100 + 5 * s, 1.5);
  EXPECT_NEAR(right.y0, 100 - 10 * s, 1.5);
  EXPECT_NEAR(right.y1, 100 + 10 * s, 1.5);
  // 55.2% of the side at most.
  EXPECT_LE(right.y1 - right.y0 + 1, 0.552 * 200 + stroke_width(s) + 1);

  EXPECT_FALSE(draw_alphabet_sample({}, 100));
}

TEST(DrawArt, FitsTheArtworkAtItsOwnSizeAndClipsOnlyAtThePicture) {
  // 100 × 50 px filled red, with a blue square wholly outside its own size on the right.
  ArtFacts art = test::art_of(
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
      "<rect width='100' height='50' fill='#c92a2a'/>"
      "<rect x='100' y='0' width='50' height='50' fill='#1971c2'/></svg>",
      100, 50);
  auto picture = draw_art(art, 200);
  ASSERT_TRUE(picture);
  DecodedPng p = drawn(picture);
  // 0.92 × 200 / 100 = 1.84 px per CSS pixel: the red covers columns 8 to 191 and rows 54 to
  // 145; the blue begins at column 192.
  Box red;
  for (std::uint32_t y = 0; y < 200; ++y)
    for (std::uint32_t x = 0; x < 192; ++x)
      if (p.at(x, y)[3] == 255) {
        red.x0 = std::min<int>(red.x0, x), red.x1 = std::max<int>(red.x1, x);
        red.y0 = std::min<int>(red.y0, y), red.y1 = std::max<int>(red.y1, y);
      }
  EXPECT_EQ(red.x0, 8);
  EXPECT_EQ(red.y0, 54);
  EXPECT_EQ(red.y1, 145);
  expect_color(p, 100, 100, kRed, 0);
  expect_color(p, 196, 100, kBlue, 0);
  EXPECT_EQ(p.at(100, 50)[3], 0);
  EXPECT_EQ(p.at(100, 150)[3], 0);

  // The premultiplied picture holds the same colour times its alpha.
  auto in_process = draw_art_in_process(art, 200);
  ASSERT_TRUE(in_process);
  const std::uint8_t* px = in_process->pixels.data() + (100 * 200 + 100) * 4;
  EXPECT_EQ(px[0], 0xC9);
  EXPECT_EQ(px[3], 255);
}

TEST(DrawArt, SemiTransparentPaintIsPremultipliedInThePicture) {
  ArtFacts art = test::art_of(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<rect width='10' height='10' fill='#ff8000' fill-opacity='0.5'/></svg>",
      10, 10);
  auto in_process = draw_art_in_process(art, 50);
  ASSERT_TRUE(in_process);
  const std::uint8_t* px = in_process->pixels.data() + (25 * 50 + 25) * 4;
  EXPECT_NEAR(px[3], 128, 1);
  EXPECT_NEAR(px[0], 128, 1);
  EXPECT_NEAR(px[1], 64, 1);
  EXPECT_EQ(px[2], 0);
  DecodedPng p = drawn(draw_art(art, 50));
  expect_color(p, 25, 25, 0xFF8000, 2);
  EXPECT_NEAR(p.at(25, 25)[3], 128, 1);
}

TEST(DrawArt, ADocumentTheRendererCantLoadGivesNone) {
  EXPECT_FALSE(draw_art(test::art_of("<svg", 10, 10), 64));
  EXPECT_FALSE(draw_art(test::art_of("", 10, 10), 64));
  // Sizes that give no scale draw nothing rather than fail.
  auto nothing =
      draw_art(test::art_of("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                            "<rect width='10' height='10'/></svg>",
                            std::nan(""), 10),
               32);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(all_transparent(drawn(nothing)));
}

TEST(RenderCallbacks, GiveWhatTheDrawingsGive) {
  Design d = design_of({line({{0, 0}, {10, 10}})}, {kRed});
  RenderPng design_png = render_design_png(d, 256);
  auto design = design_png();
  ASSERT_TRUE(design);
  EXPECT_EQ(*design, *draw_design(d, 256));
  EXPECT_EQ(decoded(*design).width, 256u);
  EXPECT_FALSE(render_design_png(d, 0)());

  ArtFacts art = test::art_of(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20'>"
      "<circle cx='5' cy='10' r='5' fill='red'/></svg>",
      10, 20);
  RenderPng art_png = render_art_png(art, 256);
  auto png = art_png();
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, encode_picture(*draw_art_in_process(art, 256)));
  EXPECT_FALSE(render_art_png(art, 0)());
  EXPECT_FALSE(render_art_png(test::art_of("not svg", 1, 1), 256)());
}

TEST(Drawing, APictureIsTheSameAfterOthersOfOtherSizesOnTheSameThread) {
  // Each thread keeps its buffers from one drawing to the next; what one drawing leaves in
  // them must never show in the next, whatever its size.
  const Design fill = test::fill_and_satin_design(3000, 4);
  const Design dense = test::crossing_design(2000);
  const auto first = draw_design(fill, 256);
  ASSERT_TRUE(first);
  ASSERT_TRUE(draw_design(dense, 1600));
  ASSERT_TRUE(draw_design_picture(dense, 97));
  ASSERT_TRUE(draw_design(fill, 512));
  EXPECT_EQ(draw_design(fill, 256), first);
}

TEST(DrawDesign, DrawsEveryCorpusJef) {
  std::filesystem::path dir = SKEIN_CORPUS_DIR "/jef";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << test::no_corpus(dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    auto bytes = read_file_within(entry.path(), 1 << 26);
    ASSERT_TRUE(bytes.ok());
    auto d = build_design(bytes.value(), "jef");
    ASSERT_TRUE(d.ok()) << entry.path();
    DecodedPng p = drawn(*d, 256);
    Box b = painted(p);
    ASSERT_FALSE(b.empty()) << entry.path();
    // The larger side spans 92% of the picture.
    EXPECT_NEAR(std::max(b.x1 - b.x0, b.y1 - b.y0), 0.92 * 256, 3) << entry.path();
  }
}

}  // namespace
}  // namespace skein

namespace skein {
namespace {

std::string chained_masks(int count) {
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<mask id='m0'><rect width='10' height='10' fill='white'/></mask>";
  for (int i = 1; i < count; ++i)
    svg += "<mask id='m" + std::to_string(i) +
           "'><rect width='10' height='10' fill='white' mask='url(#m" + std::to_string(i - 1) +
           ")'/></mask>";
  svg += "<rect width='10' height='10' fill='red' mask='url(#m" + std::to_string(count - 1) +
         ")'/></svg>";
  return svg;
}

// Drawn in the helper, the picture is the one drawn here, byte for byte; a document that
// overflows the renderer's stack costs its own picture, with the reason, and the next artwork
// is drawn again. A sanitizer's report of the overflow takes the helper seconds, so the crash
// is given time it can't run out of first.
TEST(DrawArt, TheHelperDrawsAsHereAndSurvivesADocumentThatCrashesTheRenderer) {
  ArtFacts art = test::art_of(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20'>"
      "<circle cx='5' cy='10' r='5' fill='red' opacity='0.5'/></svg>",
      10, 20);
  auto here = draw_art_in_process(art, 64);
  ASSERT_TRUE(here);
  auto there = draw_art(art, 64);
  ASSERT_TRUE(there) << there.error();
  EXPECT_EQ(*there, encode_picture(*here));

  auto crashed = draw_art(test::art_of(chained_masks(3000), 10, 10), 64, std::chrono::minutes(2));
  ASSERT_FALSE(crashed);
  EXPECT_TRUE(crashed.error().starts_with("the drawing crashed (signal") ||
              crashed.error().starts_with("the drawing stopped (exit status"))
      << crashed.error();
  // It is told as the helper's end, which a drawing past its time or memory is not.
  EXPECT_TRUE(helper_ended(crashed.error()));
  EXPECT_FALSE(helper_ended("the drawing took more than 5 seconds"));

  auto again = draw_art(art, 64);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, encode_picture(*here));
  // A document the renderer refuses has no picture and nothing to say of it.
  auto refused = draw_art(test::art_of("not svg", 1, 1), 64);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "");
}

}  // namespace
}  // namespace skein

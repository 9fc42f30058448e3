// Pictures drawn and artwork read on several threads at once, as the scan's two workers do.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "codec/png.h"
#include "drawing/art.h"
#include "drawing/draw.h"
#include "kit/art.h"
#include "kit/design.h"
#include "kit/svg.h"
#include "svg/text.h"

namespace skein {
namespace {

TEST(DrawingThreads, DrawingAtOnceGetsWhatOneThreadGets) {
  const Design d = test::fill_and_satin_design(4000, 3);
  const ArtFacts art = test::art_of(
      "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'>"
      "<path d='M0 0 L30 20 L0 20 Z' fill='teal' stroke='black'/></svg>",
      30, 20);
  // Both baselines are drawn before any thread starts, so the workers' pictures are compared byte
  // for byte with ones made without competition.
  const auto design_png = draw_design(d, 128);
  const auto art_png = draw_art(art, 128);
  ASSERT_TRUE(design_png);
  ASSERT_TRUE(art_png);
  std::vector<std::thread> threads;
  // One slot per thread: each worker writes only its own element, so the counts need no lock.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // The baseline is known to hold a picture, so an empty result counts as a mismatch too.
        if (draw_design(d, 128) != design_png) ++mismatches[t];
        auto picture = draw_art(art, 128);
        if (!picture || *picture != *art_png) ++mismatches[t];
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(DrawingThreads, ArtworkReadAtOnceSharesTheFonts) {
  auto bytes =
      test::as_bytes(test::svg_doc(R"(<text x="5" y="40" font-size="30" fill="teal">Aa</text>
      <text x="5" y="90" font-size="30" stroke="navy" fill="none">Bb</text>)"));
  auto first = read_svg_art(bytes);
  // Checked ahead of the read's own result, so a machine without fonts fails with this message.
  ASSERT_TRUE(svg::system_fonts().has_fonts)
      << "no fonts are installed (scripts/install-deps installs some)";
  ASSERT_TRUE(first.ok());
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        auto r = read_svg_art(bytes);
        // Adds 1 for a matching read and 0 otherwise, so five good rounds give 5; a failed read
        // stops at ok() and is never dereferenced.
        same[t] += r.ok() && r->colors == first->colors && r->shapes == first->shapes;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(same, (std::vector<int>{5, 5, 5, 5}));
  // Matching reads could all be equally empty; this pins the count at one shape per text element,
  // not per letter.
  EXPECT_EQ(first->shapes, 2u);
}

}  // namespace
}  // namespace skein

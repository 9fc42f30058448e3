// The design drawing against cairo's stroker drawing the same polylines in the same style: the
// pictures must agree within what the eye can't tell apart, and a picture shifted by half a
// pixel must not.
#include "drawing/stroke_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drawing/draw.h"
#include "kit/cairo_stroke.h"
#include "kit/design.h"
#include "kit/picture_difference.h"

namespace skein {
namespace {

using test::alike;
using test::cairo_picture;
using test::describe;
using test::design_of;
using test::Difference;
using test::difference;

// The same numbers on every run, so a failure can be redrawn.
struct Numbers {
  std::uint32_t state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  }
};

Design random_walk(std::size_t points, float size, float step) {
  Numbers n{7};
  Polyline walk{{{size / 2, size / 2}}, 0};
  for (std::size_t i = 1; i < points; ++i) {
    Point p = walk.points.back();
    p.x = std::clamp(p.x + n.next(-step, step), 0.0f, size);
    p.y = std::clamp(p.y + n.next(-step, step), 0.0f, size);
    walk.points.push_back(p);
  }
  return design_of({walk}, {0x862E9C});
}

// Stitches one by one in three colours, some of no length at all (a dot of the stroke's width).
Design single_stitches(std::size_t count, float size) {
  Numbers n{99};
  std::vector<Polyline> lines;
  for (std::size_t i = 0; i < count; ++i) {
    const Point a{n.next(0, size), n.next(0, size)};
    const Point b = i % 7 == 0 ? a : Point{a.x + n.next(-4, 4), a.y + n.next(-4, 4)};
    lines.push_back({{a, b}, i % 3});
  }
  return design_of(std::move(lines), {0xC92A2A, 0x2B8A3E, 0xE67700});
}

// A design whose bounds leave out polylines that run off the picture, and one far jump.
Design running_off() {
  Design d = design_of({{{{0, 0}, {20, 20}}, 0},
                        {{{10, 2}, {-30, 8}, {10, 14}}, 1},
                        {{{5, 18}, {5, 60}, {18, 60}, {18, -40}}, 0},
                        {{{15, 5}, {1e6f, 5e5f}}, 1}},
                       {0x0C8599, 0xA61E4D});
  d.min_x = d.min_y = 0;
  d.max_x = d.max_y = 20;
  return d;
}

// One run out and back at a slant, again and again, each return a little lower: its strokes lie
// over each other along most of their length without meeting exactly, so a raster that adds up
// the coverage of a polyline's parts instead of taking their union darkens their edges.
Design back_over_itself() {
  Polyline run{{}, 0};
  for (int i = 0; i < 40; ++i)
    run.points.push_back({i % 2 == 0 ? 0.0f : 20.0f, 0.05f * static_cast<float>(i)});
  return design_of({run}, {0x2B8A3E});
}

struct Case {
  std::string name;
  Design design;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"fill and satin", test::fill_and_satin_design(6000, 4)});
  all.push_back({"satin column", test::fill_and_satin_design(400, 2)});
  all.push_back({"random walk", random_walk(3000, 40, 3)});
  all.push_back({"small random walk", random_walk(300, 4, 1)});
  all.push_back({"single stitches", single_stitches(300, 50)});
  all.push_back({"running off the picture", running_off()});
  all.push_back({"crossing one square", test::crossing_design(400)});
  all.push_back({"back over itself at a slant", back_over_itself()});
  return all;
}

TEST(StrokeRaster, DrawsWhatCairoDrawsWithinTheTolerance) {
  for (const Case& c : cases()) {
    // The zoom view's size too, where strokes are several pixels wide and their insides are
    // painted whole.
    for (std::uint32_t side : {64u, 97u, 128u, 256u, 333u, 512u, 1600u}) {
      auto ours = draw_design_picture(c.design, side);
      ASSERT_TRUE(ours.has_value());
      const Difference d = difference(*ours, cairo_picture(c.design, side));
      EXPECT_TRUE(alike(d)) << c.name << " at " << side << ": " << describe(d);
      EXPECT_GT(d.drawn, 0u) << c.name << " at " << side;
    }
  }
}

TEST(StrokeRaster, APictureShiftedByHalfAPixelIsToldApart) {
  for (const Case& c : cases()) {
    if (c.name == "crossing one square") continue;  // a solid block: only its edges move
    for (std::uint32_t side : {64u, 256u, 512u}) {
      auto ours = draw_design_picture(c.design, side);
      ASSERT_TRUE(ours.has_value());
      const Difference d = difference(*ours, cairo_picture(c.design, side, 0.5));
      EXPECT_FALSE(alike(d)) << c.name << " at " << side << ": " << describe(d);
    }
  }
}

TEST(StrokeRaster, APolylineOverItselfIsPaintedOnce) {
  // Twice along the same line in a half-transparent picture would darken a painted-twice
  // stroke's edge pixels; one shape keeps them as one pass leaves them.
  Design once = design_of({{{{0, 5}, {10, 5}}, 0}}, {0x1971C2});
  Design thrice = design_of({{{{0, 5}, {10, 5}, {0, 5}, {10, 5}}, 0}}, {0x1971C2});
  const auto a = draw_design_picture(once, 128), b = draw_design_picture(thrice, 128);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pixels, b->pixels);
}

TEST(StrokeRaster, CutSegmentKeepsThePartInsideTheBox) {
  PixelPoint a{-10, 5}, b{30, 5};
  ASSERT_TRUE(cut_segment(a, b, {0, 20}));
  EXPECT_EQ(a, (PixelPoint{0, 5}));
  EXPECT_EQ(b, (PixelPoint{20, 5}));
  PixelPoint c{-10, -5}, e{30, -5};
  EXPECT_FALSE(cut_segment(c, e, {0, 20}));
}

}  // namespace
}  // namespace skein

/*
 * Checks the geometry behind SVG attributes: path data parsed into an outline, transform lists,
 * lengths and view boxes. An outline is read through two parallel lists, operations and points,
 * which differ in length because a close adds no point and a curve adds its control points. Most
 * tests run a table of short inputs against values worked out by hand, with the input as the
 * failure message. Malformed path data keeps its valid start, while a malformed transform, length
 * or view box gives no value.
 */
#include "svg/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace skein::svg {
namespace {

// Starts inside out, so the first point sets all four sides; an outline without points leaves it
// infinite.
struct Box {
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
};

// The box of the outline's end points (and control points): enough for lines and for curves
// whose control points lie inside.
Box points_box(const Outline& o) {
  Box b;
  for (Point p : o.points) {
    b.x1 = std::min(b.x1, p.x);
    b.y1 = std::min(b.y1, p.y);
    b.x2 = std::max(b.x2, p.x);
    b.y2 = std::max(b.y2, p.y);
  }
  return b;
}

TEST(SvgPathData, EveryCommandRelativeAndAbsolute) {
  Outline o;
  // The pair after "m5 5" is an implied relative line: from (1, 1) the move reaches (6, 6) and the
  // line (16, 16). H and V keep the other coordinate, so H0 goes from (35, 35) to (0, 35). Ten
  // operations leave nine points, as z adds none.
  parse_path_data("M10 20 L30 40 h5 v-5 H0 V0 l1,1 m5 5 10 10 z", o);
  using Op = Outline::Op;
  ASSERT_EQ(o.ops, (std::vector<Op>{Op::Move, Op::Line, Op::Line, Op::Line, Op::Line, Op::Line,
                                    Op::Line, Op::Move, Op::Line, Op::Close}));
  std::vector<std::pair<double, double>> want = {{10, 20}, {30, 40}, {35, 40}, {35, 35}, {0, 35},
                                                 {0, 0},   {1, 1},   {6, 6},   {16, 16}};
  ASSERT_EQ(o.points.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(o.points[i].x, want[i].first) << i;
    EXPECT_DOUBLE_EQ(o.points[i].y, want[i].second) << i;
  }
}

TEST(SvgPathData, CompactNumbersAndFlags) {
  Outline o;
  // "1.5.5" is two numbers; arc flags need no separators; "-1-2" is two numbers.
  parse_path_data("M1.5.5l-1-2a1 1 0 01 2 0", o);
  // Only a lower bound, because the arc adds control points of its own. Its "01" is two flags, 0
  // and 1, and the end (2, 0) is relative to (0.5, -1.5), giving (2.5, -1.5).
  ASSERT_GE(o.points.size(), 3u);
  EXPECT_DOUBLE_EQ(o.points[0].x, 1.5);
  EXPECT_DOUBLE_EQ(o.points[0].y, 0.5);
  EXPECT_DOUBLE_EQ(o.points[1].x, 0.5);
  EXPECT_DOUBLE_EQ(o.points[1].y, -1.5);
  EXPECT_DOUBLE_EQ(o.points.back().x, 2.5);
  EXPECT_DOUBLE_EQ(o.points.back().y, -1.5);
}

TEST(SvgPathData, CurvesEndWhereTheyShould) {
  struct Row {
    const char* d;
    double x, y;
  } rows[] = {
      {"M0 0 C1 1 2 1 3 0 S5 -1 6 0", 6, 0}, {"M0 0 c1 1 2 1 3 0 s2 -1 3 0", 6, 0},
      {"M0 0 Q1 1 2 0 T4 0", 4, 0},          {"M0 0 q1 1 2 0 t2 0", 4, 0},
      {"M0 0 A5 5 0 1 1 10 0", 10, 0},       {"M0 0 a5 5 0 1 1 10 0", 10, 0},
  };
  for (const Row& r : rows) {
    Outline o;
    parse_path_data(r.d, o);
    ASSERT_FALSE(o.points.empty()) << r.d;
    // The last point is a curve's end, after its control points. In the relative rows the second
    // curve counts from the first one's end: 3 + 3 = 6.
    EXPECT_NEAR(o.points.back().x, r.x, 1e-9) << r.d;
    EXPECT_NEAR(o.points.back().y, r.y, 1e-9) << r.d;
  }
  // A half circle of radius 5 above the chord reaches y = -5 at most through its control points.
  Outline arc;
  parse_path_data("M0 0 A5 5 0 0 1 10 0", arc);
  Box b = points_box(arc);
  EXPECT_NEAR(b.x1, 0, 1e-9);
  EXPECT_NEAR(b.x2, 10, 1e-9);
  EXPECT_LT(b.y1, -5 + 1e-9);
  // A single cubic for the half circle would have control points at 4/3 of the radius, about
  // -6.67, so the bound of -6.7 admits one curve as well as two quarters.
  EXPECT_GT(b.y1, -5 * 1.34);
}

TEST(SvgPathData, StopsAtTheFirstFaultKeepingWhatCameBefore) {
  struct Row {
    const char* d;
    std::size_t ops;
  } rows[] = {
      {"M0 0 L10 10 L20", 2}, {"L10 10", 0},          {"M0 0 z5 5 L1 1", 2},
      {"M0 0 X 1 1", 1},      {"M0 0 H10 #", 2},      {"M0 0 A1 1 0 2 0 5 5", 1},
      {"10 10", 0},           {"M 1e999 0 L 0 0", 2},
  };
  for (const Row& r : rows) {
    Outline o;
    parse_path_data(r.d, o);
    // An incomplete command adds nothing, and data that doesn't open with a move gives an empty
    // outline. Numbers after z are a fault, so the later L1 1 is never reached. An arc flag of 2
    // is a fault too, but an overflowing 1e999 isn't: both its operations stay.
    EXPECT_EQ(o.ops.size(), r.ops) << r.d;
  }
}

TEST(SvgTransform, ListsCompose) {
  auto m = parse_transform("translate(10,20) scale(2) rotate(90)");
  ASSERT_TRUE(m);
  // The last entry applies first: (1, 0) turns to (0, 1), doubles to (0, 2) and moves to (10, 22).
  Point p = apply(*m, {1, 0});
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, 22, 1e-12);
  auto around = parse_transform("rotate(180 5 5)");
  ASSERT_TRUE(around);
  // The two extra numbers are the centre of rotation, so the origin lands opposite (5, 5).
  p = apply(*around, {0, 0});
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, 10, 1e-12);
  auto skew = parse_transform(" skewX(45),skewY(0) matrix(1 0 0 1 1 1)");
  ASSERT_TRUE(skew);
  p = apply(*skew, {0, 1});  // moved to (1, 2) first, then slanted by its height
  EXPECT_NEAR(p.x, 3, 1e-12);
  EXPECT_NEAR(p.y, 2, 1e-12);
  // A wrong number of arguments, an unknown name or an unclosed bracket each give no matrix;
  // rotate takes one number or three, not two.
  for (const char* bad :
       {"rotate(1 2)", "scale()", "translate(1 2 3)", "spin(3)", "matrix(1)", "scale(2"})
    EXPECT_FALSE(parse_transform(bad)) << bad;
  // A scale of zero still parses; only its inverse is missing.
  EXPECT_FALSE(parse_transform("scale(0)")->invertible());
}

TEST(SvgLength, EveryUnitInCssPixels) {
  // Font size 20 in a viewport of 200 by 100. An ex counts as half an em, so 2ex is 20. A
  // percentage on neither axis is taken of sqrt((200² + 100²) / 2), about 158.11.
  LengthContext ctx{20, 200, 100};
  struct Row {
    const char* text;
    Axis axis;
    double px;
  } rows[] = {
      {"12", Axis::X, 12},
      {"12px", Axis::X, 12},
      {"1in", Axis::X, 96},
      {"2.54cm", Axis::X, 96},
      {"25.4mm", Axis::X, 96},
      {"72pt", Axis::X, 96},
      {"1pc", Axis::X, 16},
      {"2em", Axis::X, 40},
      {"2ex", Axis::X, 20},
      {"50%", Axis::X, 100},
      {"50%", Axis::Y, 50},
      {" 3E1 ", Axis::X, 30},
      {"100%", Axis::Other, std::sqrt(25000.0)},
  };
  for (const Row& r : rows) {
    auto l = parse_length(r.text);
    ASSERT_TRUE(l) << r.text;
    EXPECT_NEAR(to_px(*l, ctx, r.axis), r.px, 1e-9) << r.text;
  }
  // The renderer knows none of the newer units, so a length in them is invalid.
  for (const char* bad :
       {"", "px", "1 px", "1furlong", "--1", "101.6Q", "1rem", "1ch", "1cap", "1vw", "1lh"})
    EXPECT_FALSE(parse_length(bad)) << bad;
}

TEST(SvgViewBox, AspectRatioPlacesTheBox) {
  // The default fits the whole box at the smaller scale, 5, and centres it: 50 wide with 25 spare
  // on each side, so the corner is at x = 75. Slice takes the larger scale, 10, and overflows to y
  // = 200; none scales each axis by itself, by 10 and 5.
  ViewBox box{0, 0, 10, 20};
  struct Row {
    const char* aspect;
    Point corner;  // where (10, 20) lands in a 100 × 100 viewport
  } rows[] = {
      {"", {75, 100}},
      {"xMinYMin", {50, 100}},
      {"xMaxYMax meet", {100, 100}},
      {"xMinYMin slice", {100, 200}},
      {"none", {100, 100}},
  };
  for (const Row& r : rows) {
    Point p = apply(view_box_matrix(box, r.aspect, 100, 100), {10, 20});
    EXPECT_NEAR(p.x, r.corner.x, 1e-9) << r.aspect;
    EXPECT_NEAR(p.y, r.corner.y, 1e-9) << r.aspect;
  }
  // Three numbers are too few, and commas separate as well as spaces.
  EXPECT_FALSE(parse_view_box("0 0 10"));
  EXPECT_TRUE(parse_view_box("0,0,10,10"));
}

}  // namespace
}  // namespace skein::svg

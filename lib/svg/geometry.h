#pragma once
// SVG geometry: lengths, transforms, view boxes and path outlines, in 64-bit floats.

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace skein::svg {

// x' = a·x + c·y + e, y' = b·x + d·y + f (the SVG matrix order).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Matrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // This matrix applied after `inner`: (this · inner).
  Matrix operator*(const Matrix& inner) const;
  bool invertible() const;
};

struct Point {
  double x = 0, y = 0;
};

Point apply(const Matrix& m, Point p);

// Reads a transform list; nullopt when it is malformed (the attribute is then ignored).
std::optional<Matrix> parse_transform(std::string_view text);

// The units the renderer knows; a length in any other (Q, ch, rem, cap, vw …) is invalid there,
// so it is here too.
enum class Unit { None, Px, In, Cm, Mm, Pt, Pc, Em, Ex, Percent };

struct Length {
  double value = 0;
  Unit unit = Unit::None;
};

std::optional<Length> parse_length(std::string_view text);

// What relative units resolve against.
struct LengthContext {
  double font_size = 12;  // CSS pixels
  double viewport_w = 0;
  double viewport_h = 0;
};

enum class Axis { X, Y, Other };

double to_px(const Length& length, const LengthContext& ctx, Axis axis);

struct ViewBox {
  double x = 0, y = 0, w = 0, h = 0;
};

// Nullopt when absent or malformed; a width or height of 0 or less is kept (it disables drawing).
std::optional<ViewBox> parse_view_box(std::string_view text);

// The matrix that maps `box` into a viewport of w × h under a preserveAspectRatio value.
Matrix view_box_matrix(const ViewBox& box, std::string_view aspect, double w, double h);

// A path outline in absolute coordinates: every segment is a move, a line, a cubic curve or a
// close, as a drawing library takes them.
struct Outline {
  enum class Op : unsigned char { Move, Line, Cubic, Close };
  std::vector<Op> ops;
  std::vector<Point> points;  // 1 per Move and Line, 3 per Cubic, 0 per Close

  void move_to(Point p);
  void line_to(Point p);
  void cubic_to(Point c1, Point c2, Point p);
  void close();
  void clear();
  // True when some segment draws (more than a lone move).
  bool draws() const;
};

// Appends the outline of SVG path data; drawing stops at the first error, keeping what came
// before it. Reading also stops once the outline holds more than max_segments segments (moves
// and closes included).
void parse_path_data(std::string_view d, Outline& out,
                     std::size_t max_segments = std::numeric_limits<std::size_t>::max());

void add_ellipse(Outline& out, double cx, double cy, double rx, double ry);
void add_rect(Outline& out, double x, double y, double w, double h, double rx, double ry);
// Points of polyline and polygon; an odd last coordinate is dropped. Reading stops as
// parse_path_data's does past max_segments.
void add_points(Outline& out, std::string_view points, bool closed,
                std::size_t max_segments = std::numeric_limits<std::size_t>::max());

}  // namespace skein::svg

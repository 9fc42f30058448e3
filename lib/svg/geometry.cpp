/*
 * Turns SVG attribute text into numbers, matrices and outlines, and builds outlines for the basic
 * shapes. The text readers share Scanner, a cursor that steps over one number, flag or separator
 * at a time and stays put when a read fails. Transforms, lengths and view boxes are refused as a
 * whole on bad input, while path data and point lists keep what was read before the fault. Path
 * commands, arcs and shapes all end in the same few Outline calls, so quadratics and arcs are
 * turned into cubics here.
 */
#include "svg/geometry.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "common/text.h"

namespace skein::svg {

namespace {

// Form feed counts but vertical tab does not, unlike std::isspace, and the locale has no say.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A cursor over attribute text with the SVG number grammar.
struct Scanner {
  std::string_view s;
  // Index of the next unread byte; a failed number() or flag() leaves it where it was.
  std::size_t i = 0;

  bool done() const { return i >= s.size(); }
  // The end of the text reads as '\0', so callers can compare with a wanted character without
  // testing done() first.
  char peek() const { return i < s.size() ? s[i] : '\0'; }
  void skip_space() {
    while (i < s.size() && is_space(s[i]))
      ++i;
  }
  // Takes one comma at most, so in "1,,2" the second comma stays and makes the next number() fail.
  void skip_space_comma() {
    skip_space();
    if (i < s.size() && s[i] == ',') {
      ++i;
      skip_space();
    }
  }
  // sign? (digits ('.' digits?)? | '.' digits) (e sign? digits)?
  std::optional<double> number() {
    std::size_t start = i;
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t digits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      ++j;
      ++digits;
    }
    if (j < s.size() && s[j] == '.') {
      ++j;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
        ++j;
        ++digits;
      }
    }
    // A sign or a point without digits is no number.
    if (digits == 0) return std::nullopt;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      // The exponent is taken only if a digit follows. In "2em" the 'e' is left alone, so the
      // value is 2 and parse_length still sees the unit "em".
      std::size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
        while (k < s.size() && s[k] >= '0' && s[k] <= '9')
          ++k;
        j = k;
      }
    }
    std::size_t from = start;
    // std::from_chars accepts a leading minus but not a plus.
    if (s[from] == '+') ++from;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data() + from, s.data() + j, v);
    if (ec == std::errc::result_out_of_range) {
      // Past the double range: an infinity of the right sign, which later checks refuse.
      v = s[start] == '-' ? -HUGE_VAL : HUGE_VAL;
    } else if (ec != std::errc() || p != s.data() + j) {
      return std::nullopt;
    }
    i = j;
    return v;
  }
  // An arc flag: a lone '0' or '1', which may be written without a separator.
  std::optional<bool> flag() {
    // Reads a single character, so "0110,5" in an arc gives the flags 0 and 1 and then the number
    // 10.
    if (i < s.size() && (s[i] == '0' || s[i] == '1')) return s[i++] == '1';
    return std::nullopt;
  }
};

}  // namespace

Matrix Matrix::operator*(const Matrix& m) const {
  return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
          b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
}

bool Matrix::invertible() const {
  double det = a * d - b * c;
  // An infinite or NaN a, b, c or d shows up in the determinant; e and f take no part in it, so
  // they are tested separately.
  return std::isfinite(det) && det != 0 && std::isfinite(e) && std::isfinite(f);
}

Point apply(const Matrix& m, Point p) {
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// Multiplies the listed functions from left to right into one matrix. Empty text gives the
// identity, and one bad function discards the whole list.
std::optional<Matrix> parse_transform(std::string_view text) {
  Scanner sc{text};
  Matrix result;
  sc.skip_space();
  while (!sc.done()) {
    std::size_t name_start = sc.i;
    while (!sc.done() && std::isalpha(static_cast<unsigned char>(sc.peek())))
      ++sc.i;
    // Names are compared in lower case, which is why skewX is matched as "skewx" below.
    std::string name = ascii_lowered(text.substr(name_start, sc.i - name_start));
    sc.skip_space();
    if (sc.peek() != '(') return std::nullopt;
    ++sc.i;
    double v[6];
    int n = 0;
    sc.skip_space();
    // At the end of the text peek() gives '\0', so an unclosed list leaves through the failed
    // number() rather than looping on.
    while (sc.peek() != ')') {
      // Must come before the store below, as v holds six values.
      if (n == 6) return std::nullopt;
      auto num = sc.number();
      if (!num) return std::nullopt;
      v[n++] = *num;
      sc.skip_space_comma();
    }
    ++sc.i;
    Matrix m;
    if (name == "matrix" && n == 6) {
      m = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      m = Matrix::translate(v[0], n == 2 ? v[1] : 0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      // A single factor scales both axes, whereas a single translate offset leaves y at 0.
      m = Matrix::scale(v[0], n == 2 ? v[1] : v[0]);
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      double r = v[0] * std::numbers::pi / 180;
      Matrix rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
      // The rightmost matrix acts first: the centre moves to the origin, the turn happens there,
      // and the centre moves back. With rotate(90 10 0) the point (10, 0) therefore stays in
      // place.
      m = n == 3 ? Matrix::translate(v[1], v[2]) * rot * Matrix::translate(-v[1], -v[2]) : rot;
    } else if (name == "skewx" && n == 1) {
      m = {1, 0, std::tan(v[0] * std::numbers::pi / 180), 1, 0, 0};
    } else if (name == "skewy" && n == 1) {
      m = {1, std::tan(v[0] * std::numbers::pi / 180), 0, 1, 0, 0};
    } else {
      return std::nullopt;
    }
    // Later functions act on the point first: "translate(10) scale(2)" takes x = 1 to 2 and then
    // to 12.
    result = result * m;
    sc.skip_space_comma();
  }
  return result;
}

std::optional<Length> parse_length(std::string_view text) {
  Scanner sc{text};
  sc.skip_space();
  auto v = sc.number();
  if (!v) return std::nullopt;
  // The unit must touch the number. In "12 px" the unit comes out empty, and the leftover "px"
  // then fails the done() test; spaces around the whole value are fine.
  std::size_t unit_start = sc.i;
  while (!sc.done() && !is_space(sc.peek()))
    ++sc.i;
  std::string unit = ascii_lowered(text.substr(unit_start, sc.i - unit_start));
  sc.skip_space();
  if (!sc.done()) return std::nullopt;
  static constexpr struct {
    std::string_view name;
    Unit unit;
  } kUnits[] = {{"", Unit::None}, {"px", Unit::Px},    {"in", Unit::In}, {"cm", Unit::Cm},
                {"mm", Unit::Mm}, {"pt", Unit::Pt},    {"pc", Unit::Pc}, {"em", Unit::Em},
                {"ex", Unit::Ex}, {"%", Unit::Percent}};
  for (const auto& u : kUnits)
    if (u.name == unit) return Length{*v, u.unit};
  return std::nullopt;
}

// Absolute units go by 96 pixels to the inch, so 72pt and 2.54cm both give 96. The axis matters
// only for percentages.
double to_px(const Length& l, const LengthContext& ctx, Axis axis) {
  switch (l.unit) {
    case Unit::None:
    case Unit::Px:
      return l.value;
    case Unit::In:
      return l.value * 96;
    case Unit::Cm:
      return l.value * 96 / 2.54;
    case Unit::Mm:
      return l.value * 96 / 25.4;
    case Unit::Pt:
      return l.value * 96 / 72;
    case Unit::Pc:
      return l.value * 16;
    case Unit::Em:
      return l.value * ctx.font_size;
    case Unit::Ex:
      // An ex is taken as half the font size; no font is measured.
      return l.value * ctx.font_size / 2;
    case Unit::Percent: {
      // Lengths along neither axis use the root mean square of the two sides: a 100 × 700 viewport
      // gives a base of 500, so 10% is 50.
      double base =
          axis == Axis::X ? ctx.viewport_w
          : axis == Axis::Y
              ? ctx.viewport_h
              : std::sqrt((ctx.viewport_w * ctx.viewport_w + ctx.viewport_h * ctx.viewport_h) / 2);
      return l.value / 100 * base;
    }
  }
  return l.value;
}

std::optional<ViewBox> parse_view_box(std::string_view text) {
  Scanner sc{text};
  double v[4];
  sc.skip_space();
  for (double& x : v) {
    auto n = sc.number();
    // An overflowing number arrives from number() as an infinity and is refused here.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    x = *n;
    sc.skip_space_comma();
  }
  if (!sc.done()) return std::nullopt;
  return ViewBox{v[0], v[1], v[2], v[3]};
}

// The width and height of the box are divisors, so the caller has to rule out zero first. An empty
// aspect value means centred on both axes and scaled to fit.
Matrix view_box_matrix(const ViewBox& box, std::string_view aspect, double w, double h) {
  double sx = w / box.w;
  double sy = h / box.h;
  std::string_view align = "xmidymid";
  bool slice = false;
  std::string lowered = ascii_lowered(aspect);
  // The words are views into `lowered`, which has to outlive `align`.
  std::string_view rest = lowered;
  auto word = [&]() {
    while (!rest.empty() && is_space(rest.front()))
      rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && !is_space(rest[n]))
      ++n;
    std::string_view w = rest.substr(0, n);
    rest.remove_prefix(n);
    return w;
  };
  std::string_view first = word();
  // A leading "defer" is skipped and has no effect on the result.
  if (first == "defer") first = word();
  if (!first.empty()) {
    align = first;
    // Any second word other than "slice", or none, keeps the whole box visible.
    slice = word() == "slice";
  }
  if (align == "none") {
    return {sx, 0, 0, sy, -box.x * sx, -box.y * sy};
  }
  // The smaller scale fits the box inside the viewport; the larger one covers it. A 100 × 50 box
  // in 200 × 200 has scales 2 and 4, so it is drawn at 2, or at 4 with slice.
  double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  double tx = -box.x * s;
  double ty = -box.y * s;
  // What is left over on each axis, negative where a slice overflows. The box above leaves 100 in
  // height, so "mid" shifts it down by 50; with slice the width has -200 and shifts by -100.
  double spare_w = w - box.w * s;
  double spare_h = h - box.h * s;
  // The eight characters split as in "xmidymid", with the axis words at 1 and 5. "min" needs no
  // shift, and an unknown word gets none either.
  if (align.size() == 8) {
    std::string_view ax = align.substr(1, 3);
    std::string_view ay = align.substr(5, 3);
    if (ax == "mid") tx += spare_w / 2;
    if (ax == "max") tx += spare_w;
    if (ay == "mid") ty += spare_h / 2;
    if (ay == "max") ty += spare_h;
  }
  return {s, 0, 0, s, tx, ty};
}

// Each of these methods adds to ops and points together, because readers such as the marker code
// find an op's points by counting through the ops before it.
void Outline::move_to(Point p) {
  ops.push_back(Op::Move);
  points.push_back(p);
}
void Outline::line_to(Point p) {
  ops.push_back(Op::Line);
  points.push_back(p);
}
void Outline::cubic_to(Point c1, Point c2, Point p) {
  ops.push_back(Op::Cubic);
  points.push_back(c1);
  points.push_back(c2);
  points.push_back(p);
}
void Outline::close() {
  ops.push_back(Op::Close);
}
void Outline::clear() {
  ops.clear();
  points.clear();
}
// A close counts as drawing, so a move followed by a close gives true.
bool Outline::draws() const {
  for (Op op : ops)
    if (op != Op::Move) return true;
  return false;
}

namespace {

// The endpoint arc of SVG as cubic curves, each spanning at most a quarter turn.
void arc_to(Outline& out, Point p0, double rx, double ry, double angle, bool large, bool sweep,
            Point p) {
  if (p0.x == p.x && p0.y == p.y) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    out.line_to(p);
    return;
  }
  double phi = angle * std::numbers::pi / 180;
  double cs = std::cos(phi), sn = std::sin(phi);
  double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
  // Half the chord, turned into the ellipse's own axes; the centre is found in that frame and
  // turned back below.
  double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too short to span the end points grow in proportion until they just reach. From (0, 0)
  // to (20, 0) with radii of 5, lambda is 100 / 25 = 4, so both become 10.
  if (lambda > 1) {
    double r = std::sqrt(lambda);
    rx *= r;
    ry *= r;
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Rounding can push the quotient just below zero, notably after the radii were enlarged, and the
  // square root would then be NaN.
  double k = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two such ellipses pass through both points, one centre on either side of the chord; the flags
  // together choose the side.
  if (large == sweep) k = -k;
  double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  double cx = cs * cx1 - sn * cy1 + (p0.x + p.x) / 2;
  double cy = sn * cx1 + cs * cy1 + (p0.y + p.y) / 2;
  auto angle_of = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double t1 = angle_of(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = angle_of((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // atan2 gives at most half a turn either way, so the sign is made to follow the sweep flag. With
  // sweep set, -π/2 becomes 3π/2, which is drawn as three quarter turns.
  if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
  if (sweep && dt < 0) dt += 2 * std::numbers::pi;
  if (!std::isfinite(dt) || !std::isfinite(cx) || !std::isfinite(cy)) {
    out.line_to(p);
    return;
  }
  // The small subtraction keeps rounding from adding a curve to an exact quarter turn, and the
  // minimum of 1 keeps a tiny arc from dividing by zero.
  int n = static_cast<int>(std::ceil(std::fabs(dt) / (std::numbers::pi / 2) - 1e-9));
  n = std::max(n, 1);
  double step = dt / n;
  // Control point distance for a circular arc of `step`, as a share of the tangent. It is negative
  // when the arc runs backwards, which turns the control points the right way.
  double kappa = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double t) {
    double x = rx * std::cos(t), y = ry * std::sin(t);
    return Point{cs * x - sn * y + cx, sn * x + cs * y + cy};
  };
  auto deriv = [&](double t) {
    double x = -rx * std::sin(t), y = ry * std::cos(t);
    return Point{cs * x - sn * y, sn * x + cs * y};
  };
  double t = t1;
  Point from = p0;
  for (int i = 0; i < n; ++i) {
    double t2 = t + step;
    // The last curve ends on p itself, not on a computed point, so rounding doesn't open a gap
    // before the next segment.
    Point to = i + 1 == n ? p : at(t2);
    Point d1 = deriv(t), d2 = deriv(t2);
    out.cubic_to({from.x + kappa * d1.x, from.y + kappa * d1.y},
                 {to.x - kappa * d2.x, to.y - kappa * d2.y}, to);
    from = to;
    t = t2;
  }
}

}  // namespace

// Each turn of the loop reads one command's numbers and only then appends, so a curve cut short
// leaves no partial segment. The limit counts ops already in `out`, and an arc may pass it by
// several at once.
void parse_path_data(std::string_view d, Outline& out, std::size_t max_segments) {
  Scanner sc{d};
  // The current point starts at the origin, which makes a leading relative move absolute.
  // last_ctrl is read only when `prev` is a curve of the same family.
  Point cur, start, last_ctrl;
  char prev = 0;  // the previous command, upper case, for smooth curves
  char cmd = 0;
  bool have_start = false;
  sc.skip_space();
  while (!sc.done() && out.ops.size() <= max_segments) {
    std::size_t at = sc.i;
    char c = sc.peek();
    // Without a new letter the previous command repeats with the next numbers.
    if (std::isalpha(static_cast<unsigned char>(c))) {
      cmd = c;
      ++sc.i;
      sc.skip_space();
    } else if (cmd == 0) {
      return;
    }
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    bool rel = cmd != up;
    if (!have_start && up != 'M') return;
    auto num = [&]() -> std::optional<double> {
      auto v = sc.number();
      if (v) sc.skip_space_comma();
      return v;
    };
    auto pt = [&]() -> std::optional<Point> {
      auto x = num();
      if (!x) return std::nullopt;
      auto y = num();
      if (!y) return std::nullopt;
      // Relative points count from `cur`, which the cases update only after the whole segment is
      // read; all three points of a relative cubic thus share one base.
      return rel ? Point{cur.x + *x, cur.y + *y} : Point{*x, *y};
    };
    switch (up) {
      case 'M': {
        auto p = pt();
        if (!p) return;
        out.move_to(*p);
        cur = start = *p;
        have_start = true;
        // "M0 0 10 0 10 10" gives one move and two lines, and the case of the letter carries over.
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        up = 'M';
        break;
      }
      case 'L': {
        auto p = pt();
        if (!p) return;
        out.line_to(*p);
        cur = *p;
        break;
      }
      case 'H':
      case 'V': {
        auto v = num();
        if (!v) return;
        Point p = cur;
        if (up == 'H')
          p.x = rel ? cur.x + *v : *v;
        else
          p.y = rel ? cur.y + *v : *v;
        out.line_to(p);
        cur = p;
        break;
      }
      case 'C':
      case 'S': {
        Point c1;
        if (up == 'C') {
          auto p = pt();
          if (!p) return;
          c1 = *p;
        } else {
          // The control point is the previous one mirrored through the current point; after any
          // other command it is the current point.
          c1 = (prev == 'C' || prev == 'S')
                   ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y}
                   : cur;
        }
        auto c2 = pt();
        if (!c2) return;
        auto p = pt();
        if (!p) return;
        out.cubic_to(c1, *c2, *p);
        last_ctrl = *c2;
        cur = *p;
        break;
      }
      case 'Q':
      case 'T': {
        Point q;
        if (up == 'Q') {
          auto p = pt();
          if (!p) return;
          q = *p;
        } else {
          q = (prev == 'Q' || prev == 'T') ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y}
                                           : cur;
        }
        auto p = pt();
        if (!p) return;
        // Raises the quadratic to an equal cubic, each control point two thirds of the way to q.
        // From (0, 0) through (3, 3) to (6, 0) they are (2, 2) and (4, 2).
        out.cubic_to({cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y)},
                     {p->x + 2.0 / 3 * (q.x - p->x), p->y + 2.0 / 3 * (q.y - p->y)}, *p);
        // Keeps the quadratic's own control point, not a cubic one, since a following T mirrors
        // this.
        last_ctrl = q;
        cur = *p;
        break;
      }
      case 'A': {
        auto rx = num();
        if (!rx) return;
        auto ry = num();
        if (!ry) return;
        auto angle = num();
        if (!angle) return;
        auto large = sc.flag();
        if (!large) return;
        sc.skip_space_comma();
        auto sweep = sc.flag();
        if (!sweep) return;
        sc.skip_space_comma();
        auto p = pt();
        if (!p) return;
        arc_to(out, cur, *rx, *ry, *angle, *large, *sweep, *p);
        cur = *p;
        break;
      }
      case 'Z': {
        out.close();
        // Drawing may go on from here without a new move, as have_start stays set.
        cur = start;
        sc.skip_space_comma();
        // A close takes no numbers: one after it is a fault, not a repeat.
        if (!sc.done() && !std::isalpha(static_cast<unsigned char>(sc.peek()))) return;
        break;
      }
      default:
        return;
    }
    prev = up;
    if (sc.i == at) return;  // every step reads something, or the data has ended
  }
}

void add_ellipse(Outline& out, double cx, double cy, double rx, double ry) {
  // The same factor arc_to computes for a quarter turn, 4/3 · tan(π/8).
  constexpr double k = 0.5522847498307936;
  out.move_to({cx + rx, cy});
  out.cubic_to({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  out.cubic_to({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  out.cubic_to({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  out.cubic_to({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  out.close();
}

void add_rect(Outline& out, double x, double y, double w, double h, double rx, double ry) {
  // Radii stop at half the side, so opposite corners meet but don't cross: a width of 10 turns an
  // rx of 8 into 5. If either radius ends at zero or below, all corners are square.
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    out.move_to({x, y});
    out.line_to({x + w, y});
    out.line_to({x + w, y + h});
    out.line_to({x, y + h});
    out.close();
    return;
  }
  constexpr double k = 0.5522847498307936;
  double kx = k * rx, ky = k * ry;
  out.move_to({x + rx, y});
  out.line_to({x + w - rx, y});
  out.cubic_to({x + w - rx + kx, y}, {x + w, y + ry - ky}, {x + w, y + ry});
  out.line_to({x + w, y + h - ry});
  out.cubic_to({x + w, y + h - ry + ky}, {x + w - rx + kx, y + h}, {x + w - rx, y + h});
  out.line_to({x + rx, y + h});
  out.cubic_to({x + rx - kx, y + h}, {x, y + h - ry + ky}, {x, y + h - ry});
  out.line_to({x, y + ry});
  out.cubic_to({x, y + ry - ky}, {x + rx - kx, y}, {x + rx, y});
  out.close();
}

void add_points(Outline& out, std::string_view points, bool closed, std::size_t max_segments) {
  Scanner sc{points};
  sc.skip_space();
  bool first = true;
  while (!sc.done() && out.ops.size() <= max_segments) {
    auto x = sc.number();
    if (!x) break;
    sc.skip_space_comma();
    auto y = sc.number();
    if (!y) break;
    sc.skip_space_comma();
    if (first)
      out.move_to({*x, *y});
    else
      out.line_to({*x, *y});
    first = false;
  }
  // With no point read there is nothing to close, so `out` stays as it was.
  if (closed && !first) out.close();
}

}  // namespace skein::svg
